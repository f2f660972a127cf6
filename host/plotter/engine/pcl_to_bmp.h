#pragma once
// clsPclToBMP: decodes the raster subset of a PCL printer dump (start and end of raster graphics,
// source raster height and width, compression methods 0 (unencoded) and 2 (PackBits), rows of
// raster data) into a 1-bit raster, and paints that raster into a PlotSurface.
//
// pclToRaster parses pclData into rasterData: rasterHeight rows of rasterWidth bytes each, row y
// at index y * rasterWidth, bits are pixels (1 black, most significant bit leftmost). Every row
// sits at its own place, zero-filled past its data, so a blank or short row never shifts the rows
// after it. errNum tells the outcome (0 none, 2 no escape before the last byte, 3 unknown
// compression method, 4 too many rows, 5 a row too wide).
//
// fillPictureBox paints rasterData into pictureBox() one row at a time, running the pending-events
// seam after each row; it stops at once when the decoder or the box is destroyed meanwhile or the
// cancel check says so.
//
// Failures (data cut off in a command or a row, a row whose byte count does not match the bytes
// it holds, a number above 2,147,483,647, a compressed row of more than 32,767 bytes, nothing to
// paint) go to the error reporter as the message text "<lead>\r\nError: <description>", the lead
// being "PCL to Raster ", "Build Raster " or "Fill PictureBox ".
//
// dataEnd() tells how the data of the last parse ended, so that a caller can refuse a dump that
// was cut short: isDataCut() is true after a cut or a misfit row, and rowFault() names the row.
#include "host/plotter/engine/plot_surface.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace norvik::plotter {

// A 1-bit picture (1 black) at another size as 8-bit grey, read bit by bit: where it shrinks,
// each pixel is the grey of the share of black in the area it covers; where it grows, the
// nearest pixel. A null image when either size is empty.
QImage scaleMonoPicture(const QImage &mono, QSize size);

// Draws `picture` smoothly into `target` (painter coordinates), as QPainter::drawImage does with
// smooth pixmap transformation. A black-on-white 1-bit picture that shrinks on a raster device
// (an image: a page, a print preview) is first averaged to the device pixels it covers
// (scaleMonoPicture) and drawn unscaled: the same greys the window shows, in a fraction of the
// time Qt takes to sample a page-sized 1-bit picture pixel by pixel.
void drawPictureSmooth(QPainter &painter, const QRectF &target, const QImage &picture);

// How the data of a parse ended. The first fault met is kept; what the parse meets after it
// does not hide it.
enum class PclDataEnd {
  Stopped,       // a command or a limit ended the parse: an end of raster graphics, another
                 // command that ends it, a row past the declared height, errNum 3 to 5
  RanOut,        // the data ended between two commands (no end of raster graphics came)
  CutInCommand,  // the data ended in the middle of a command or its number
  CutInRow,      // the data ended in the middle of a row: part of its declared bytes is missing
  RowMisfit,     // a row does not end where its byte count says: the next command begins inside
                 // it, or its last compressed run reaches past its count to the end of the data
};

// The row of a CutInRow or RowMisfit end: its number (1 the first row of the raster), the bytes
// it declared and the bytes it held (for a misfit: up to the command that begins inside it).
struct PclRowFault {
  std::int32_t row = 0;
  qint64 declared = 0;
  qint64 held = 0;
};

class clsPclToBMP {
 public:
  // Largest decoding buffer; with the default limits a raster needs at most 6,600 x 825 bytes.
  static constexpr qint64 kMaxRasterBytes = qint64(256) << 20;

  clsPclToBMP();
  ~clsPclToBMP();
  clsPclToBMP(const clsPclToBMP &) = delete;
  clsPclToBMP &operator=(const clsPclToBMP &) = delete;

  void pclToRaster();
  void fillPictureBox();
  // rasterData as a 1-bit picture of rasterWidth * 8 by rasterHeight pixels (1 black), made over
  // the raster's own bytes without copying them; a null image when there is no raster.
  QImage rasterImage() const;

  const QByteArray &rasterData() const { return rasterData_; }
  void setRasterData(const QByteArray &d) { rasterData_ = d; }
  const QByteArray &pclData() const { return pclData_; }
  void setPclData(const QByteArray &d) { pclData_ = d; }
  PlotSurface *pictureBox() const;
  void setPictureBox(PlotSurface *box);
  bool isRasterData() const { return isRasterData_; }
  void setIsRasterData(bool v) { isRasterData_ = v; }
  bool isClipWidth() const { return isClipWidth_; }
  void setIsClipWidth(bool v) { isClipWidth_ = v; }
  bool isClipHeight() const { return isClipHeight_; }
  void setIsClipHeight(bool v) { isClipHeight_ = v; }
  // True shrinks the raster to fit the box; false sizes the box to the raster.
  bool isPBoxScaled() const { return isPBoxScaled_; }
  void setIsPBoxScaled(bool v) { isPBoxScaled_ = v; }
  std::int32_t dataLength() const { return dataLength_; }
  void setDataLength(std::int32_t v) { dataLength_ = v; }
  std::int32_t rasterWidth() const { return rasterWidth_; }
  void setRasterWidth(std::int32_t v) { rasterWidth_ = v; }
  std::int32_t rasterHeight() const { return rasterHeight_; }
  void setRasterHeight(std::int32_t v) { rasterHeight_ = v; }
  std::int32_t clipWidth() const { return clipWidth_; }
  void setClipWidth(std::int32_t v) { clipWidth_ = v; }
  std::int32_t clipHeight() const { return clipHeight_; }
  void setClipHeight(std::int32_t v) { clipHeight_ = v; }
  std::int32_t maxHeight() const { return maxHeight_; }
  void setMaxHeight(std::int32_t v) { maxHeight_ = v; }
  std::int32_t maxWidth() const { return maxWidth_; }
  void setMaxWidth(std::int32_t v) { maxWidth_ = v; }
  std::int32_t errNum() const { return errNum_; }
  void setErrNum(std::int32_t v) { errNum_ = v; }

  PclDataEnd dataEnd() const { return dataEnd_; }
  bool isDataCut() const { return dataEnd_ >= PclDataEnd::CutInCommand; }
  const PclRowFault &rowFault() const { return rowFault_; }

  void setPendingEvents(std::function<void()> f) { pendingEvents_ = std::move(f); }
  void setCancelCheck(std::function<bool()> f) { cancelCheck_ = std::move(f); }
  void setErrorReporter(std::function<void(const QString &message)> f) {
    errorReporter_ = std::move(f);
  }

 private:
  struct Failure {
    QString description;
    bool dataEnded = false;  // the data ended before the command was whole
  };
  struct Aborted {};

  std::uint8_t byteAt(qint64 pos) const;
  std::int32_t readNumber();
  void rowCommand();
  void buildRaster(std::int32_t n);
  void decodeUnencoded(qint64 y, std::int32_t n);
  void decodePackBits(qint64 y, std::int32_t n);
  bool ensureRow(qint64 y);
  bool ensureStride(qint64 bytes);
  [[noreturn]] void rowCut();
  void checkRowEnd();
  void fault(PclDataEnd kind, const PclRowFault &row = {});
  void finishRaster();
  void report(const QString &lead, const QString &description);
  void runPendingEvents(const PlotSurface *box);

  QByteArray rasterData_;
  QByteArray pclData_;
  PlotSurface *box_ = nullptr;
  std::weak_ptr<const int> boxLife_;
  bool isRasterData_ = false;
  bool isClipWidth_ = false;
  bool isClipHeight_ = false;
  bool isPBoxScaled_ = false;
  std::int32_t dataLength_ = 0;
  std::int32_t rasterWidth_ = 0;
  std::int32_t rasterHeight_ = 0;
  std::int32_t clipWidth_ = -1;
  std::int32_t clipHeight_ = -1;
  std::int32_t maxHeight_ = 6600;
  std::int32_t maxWidth_ = 6600;
  std::int32_t errNum_ = 0;
  PclDataEnd dataEnd_ = PclDataEnd::Stopped;
  PclRowFault rowFault_;

  // Parser state.
  const std::uint8_t *data_ = nullptr;
  qint64 last_ = -1;
  qint64 pos_ = 0;
  int state_ = 1;
  int method_ = 0;
  qint64 rowStart_ = 0;           // stream position of the current row's first byte
  std::int32_t rowDeclared_ = 0;  // the byte count the current row declared
  // Rows at a fixed stride while decoding, in one buffer that becomes rasterData: sized once for
  // the rows the limits allow, not zero-filled (each row is cleared when it is started).
  QByteArray rows_;
  qint64 rowsReady_ = 0;  // rows cleared so far
  qint64 stride_ = 0;

  std::function<void()> pendingEvents_;
  std::function<bool()> cancelCheck_;
  std::function<void(const QString &)> errorReporter_;
  std::shared_ptr<const int> life_;
};

}  // namespace norvik::plotter
