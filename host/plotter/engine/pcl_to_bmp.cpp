#include "host/plotter/engine/pcl_to_bmp.h"

#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/log.h"
#include "host/plotter/engine/plotter_numbers.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace norvik::plotter {

namespace {

constexpr std::uint8_t kEsc = 27;

enum State : int {
  SeekEscape = 1,
  EscapeSeen = 2,
  CommandGroup = 3,
  RasterSeekEscape = 4,
  RasterEscapeSeen = 5,
  RasterCommandGroup = 6,
  Done = 7,
};

// Bytes a compressed row may take: its byte counter is a 16-bit number.
constexpr int kMaxPackBitsRowBytes = 32767;

// A buffer of `bytes` for the rows, not zero-filled. A large raster whose height the dump declared
// starts at a 2 MiB boundary inside a slightly larger allocation, marked for huge pages: every
// fresh page costs a fault when it is first written, and a page-sized raster spans more than a
// thousand 4 KiB pages. The room before and after it is never written, so it costs no memory.
QByteArray rowBuffer(qint64 bytes, bool filledWhole) {
  constexpr qint64 kHugePage = qint64(2) << 20;
  if (!filledWhole || bytes < 2 * kHugePage) return QByteArray(qsizetype(bytes), Qt::Uninitialized);
  const qint64 span = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  QByteArray buf(qsizetype(span + kHugePage), Qt::Uninitialized);
  const auto at = reinterpret_cast<quintptr>(buf.data());
  const qint64 lead = qint64((kHugePage - at % kHugePage) % kHugePage);
  // Without huge pages (switched off, or none to be had) the buffer works all the same.
  madvise(buf.data() + lead, size_t(span), MADV_HUGEPAGE);
  if (lead > 0) buf.remove(0, qsizetype(lead));  // moves the start, copies nothing
  buf.resize(qsizetype(bytes));
  return buf;
}

// Set bits of each byte value (a generic x86-64 build calls a library function for popcount).
constexpr auto kOnes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = std::uint8_t(std::popcount(unsigned(v)));
  return t;
}();

}  // namespace

clsPclToBMP::clsPclToBMP() : life_(std::make_shared<const int>(0)) {}

clsPclToBMP::~clsPclToBMP() = default;

PlotSurface *clsPclToBMP::pictureBox() const {
  return box_ && !boxLife_.expired() ? box_ : nullptr;
}

void clsPclToBMP::setPictureBox(PlotSurface *box) {
  box_ = box;
  boxLife_ = box ? box->lifeToken() : std::weak_ptr<const int>();
}

void clsPclToBMP::report(const QString &lead, const QString &description) {
  qCInfo(lcPlotter).noquote() << "PCL decoder:" << lead << description;
  if (!errorReporter_) return;
  const std::function<void(const QString &)> reporter = errorReporter_;
  reporter(lead + QStringLiteral("\r\nError: ") + description);
}

std::uint8_t clsPclToBMP::byteAt(qint64 pos) const {
  if (pos < 0 || pos > last_)
    throw Failure{QStringLiteral("The data end in the middle of a command."), true};
  return data_[pos];
}

std::int32_t clsPclToBMP::readNumber() {
  qint64 v = 0;
  for (;;) {
    const std::uint8_t c = byteAt(pos_);
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 2147483647) throw Failure{errorDescription(rterr::kOverflow)};
    ++pos_;
  }
  return std::int32_t(v);
}

bool clsPclToBMP::ensureRow(qint64 y) {
  const qint64 need = (y + 1) * stride_;
  if (need > kMaxRasterBytes) return false;
  if (rows_.size() < need) {
    // Room for every row the limits allow (the declared height when there is one), in one step;
    // past that (limits raised meanwhile) it doubles.
    qint64 rows = std::max<qint64>(isClipHeight_ && clipHeight_ > 0 ? clipHeight_ : maxHeight_, 1);
    rows = std::max(rows, std::max<qint64>(y + 1, rows_.size() / std::max<qint64>(stride_, 1) * 2));
    const qint64 bytes = std::min(rows * stride_, kMaxRasterBytes / stride_ * stride_);
    if (rows_.isEmpty()) {
      rows_ = rowBuffer(bytes, isClipHeight_ && clipHeight_ > 0);
    } else {
      rows_.reserve(qsizetype(bytes));
      rows_.resize(qsizetype(bytes));
    }
  }
  // Rows start white; a row the data skip over stays so.
  for (; rowsReady_ <= y; ++rowsReady_)
    std::memset(rows_.data() + rowsReady_ * stride_, 0, size_t(stride_));
  return true;
}

bool clsPclToBMP::ensureStride(qint64 bytes) {
  if (bytes <= stride_) return true;
  const qint64 rows = rowsReady_;
  const qint64 capacityRows = stride_ > 0 ? qint64(rows_.size()) / stride_ : 0;
  qint64 next = std::max(bytes, stride_ * 2);
  if (rows * next > kMaxRasterBytes) next = bytes;
  if (rows * next > kMaxRasterBytes) return false;
  // Widened in place: the buffer grows, then the rows move to the wider stride from the last.
  const qint64 total = std::min(std::max(capacityRows, rows) * next, kMaxRasterBytes / next * next);
  if (rows_.size() < total) {
    rows_.reserve(qsizetype(total));
    rows_.resize(qsizetype(total));
  }
  char *base = rows_.data();
  for (qint64 r = rows - 1; r >= 0; --r) {
    std::memmove(base + r * next, base + r * stride_, size_t(stride_));
    std::memset(base + r * next + stride_, 0, size_t(next - stride_));
  }
  stride_ = next;
  return true;
}

void clsPclToBMP::pclToRaster() {
  // A new buffer, sized for the limits in force (it grows when they were raised).
  const QByteArray pcl = pclData_;
  data_ = reinterpret_cast<const std::uint8_t *>(pcl.constData());
  last_ = pcl.size() - 1;
  pos_ = 0;
  state_ = SeekEscape;
  method_ = 0;
  errNum_ = 0;
  dataEnd_ = PclDataEnd::Stopped;
  rowFault_ = {};
  const qint64 widthBytes = (qint64(std::max(maxWidth_, 0)) + 7) / 8;
  stride_ = std::clamp<qint64>(std::max<qint64>(widthBytes, rasterWidth_), 1, 8192);
  rows_ = QByteArray();
  rowsReady_ = 0;

  bool escapeSeen = false;
  try {
    while (pos_ <= last_ && state_ != Done) {
      switch (state_) {
        case SeekEscape:
          while (byteAt(pos_) != kEsc && pos_ != last_) ++pos_;
          if (pos_ == last_) {
            state_ = Done;
            if (!escapeSeen) errNum_ = 2;
            fault(PclDataEnd::RanOut);
            break;
          }
          escapeSeen = true;
          ++pos_;
          state_ = EscapeSeen;
          break;
        case EscapeSeen:
          state_ = byteAt(pos_) == '*' ? CommandGroup : SeekEscape;
          ++pos_;
          break;
        case CommandGroup: {
          state_ = SeekEscape;
          const std::uint8_t c = byteAt(pos_);
          if (c == 'r') {
            ++pos_;
            if (byteAt(pos_) == 'A') {
              ++pos_;
              state_ = RasterSeekEscape;
            }
            const std::int32_t n = readNumber();
            const std::uint8_t f = byteAt(pos_);
            if (f == 'A') {
              ++pos_;
              state_ = RasterSeekEscape;
            } else if (f == 'T') {
              clipHeight_ = n;
              isClipHeight_ = true;
              if (n > maxHeight_) {
                errNum_ = 4;
                state_ = Done;
              }
              ++pos_;
            } else if (f == 'S') {
              clipWidth_ = n;
              isClipWidth_ = true;
              if (n > maxWidth_) {
                errNum_ = 5;
                state_ = Done;
              }
              ++pos_;
            }
          } else if (c == 'b') {
            ++pos_;
            rowCommand();
          }
          break;
        }
        case RasterSeekEscape:
          while (byteAt(pos_) != kEsc && pos_ != last_) ++pos_;
          // Past the last byte without an escape the data ran out between commands.
          if (data_[pos_] == kEsc) state_ = RasterEscapeSeen;
          ++pos_;
          break;
        case RasterEscapeSeen:
          state_ = byteAt(pos_) == '*' ? RasterCommandGroup : RasterSeekEscape;
          ++pos_;
          break;
        case RasterCommandGroup: {
          const std::uint8_t c = byteAt(pos_);
          if (c == 'b') {
            state_ = SeekEscape;
            ++pos_;
            rowCommand();
          } else if (c == 'r') {
            state_ = SeekEscape;
            ++pos_;
            readNumber();
            const std::uint8_t f = byteAt(pos_);
            if (f == 'B' || f == 'C') {
              state_ = Done;
            } else if (f == 'T' || f == 'A' || f == 'S' || f == 'F') {
              ++pos_;
              state_ = RasterSeekEscape;
            }
          } else if (c == 't') {
            ++pos_;
            readNumber();
            if (byteAt(pos_) == 'R') {
              ++pos_;
              state_ = RasterSeekEscape;
            }
          } else {
            state_ = Done;
          }
          break;
        }
        default:
          state_ = Done;
          break;
      }
    }
  } catch (const Failure &f) {
    if (f.dataEnded) fault(PclDataEnd::CutInCommand);
    finishRaster();
    data_ = nullptr;
    report(QStringLiteral("PCL to Raster "), f.description);
    return;
  }
  // The loop also ends when the data run out: between two commands, or just after an escape
  // character or "ESC *", which is a command cut off.
  const bool inCommand = state_ == EscapeSeen || state_ == CommandGroup ||
                         state_ == RasterEscapeSeen || state_ == RasterCommandGroup;
  if (pos_ > last_ && inCommand)
    fault(PclDataEnd::CutInCommand);
  else if (pos_ > last_)
    fault(PclDataEnd::RanOut);
  finishRaster();
  data_ = nullptr;
  if (pos_ > last_ && inCommand)
    report(QStringLiteral("PCL to Raster "),
           QStringLiteral("The data end in the middle of a command."));
}

void clsPclToBMP::fault(PclDataEnd kind, const PclRowFault &row) {
  // A cut or a misfit row, once met, is what the caller has to know: nothing after it replaces it.
  if (isDataCut()) return;
  dataEnd_ = kind;
  if (kind == PclDataEnd::CutInRow || kind == PclDataEnd::RowMisfit) rowFault_ = row;
}

void clsPclToBMP::rowCut() {
  // The row keeps what arrived of it; the parse ends, as the data have. A compressed row whose
  // last run reaches past its declared bytes to the end of the data is a misfit, not a cut.
  const PclRowFault row{rasterHeight_, rowDeclared_, last_ + 1 - rowStart_};
  state_ = Done;
  pos_ = last_ + 1;
  if (row.held >= row.declared) {
    fault(PclDataEnd::RowMisfit, row);
    throw Failure{
        QStringLiteral("Row %1 declares %2 bytes, but its last run goes on to the end of the data.")
            .arg(row.row)
            .arg(row.declared)};
  }
  fault(PclDataEnd::CutInRow, row);
  throw Failure{QStringLiteral("The data end in the middle of row %1: %2 of its %3 bytes arrived.")
                    .arg(row.row)
                    .arg(row.held)
                    .arg(row.declared)};
}

void clsPclToBMP::checkRowEnd() {
  // A whole row is followed by the next command. When it is not, and the bytes the row took hold
  // the start of a command, the row declared more bytes than it holds (or its runs reached past
  // its count) and the rows after it would be read from the wrong place. Other bytes after a row
  // (padding) are passed over by the search for the next escape, as always.
  if (state_ == Done || pos_ > last_ || data_[pos_] == kEsc) return;
  const auto *from = data_ + rowStart_;
  const auto *command =
      static_cast<const std::uint8_t *>(memmem(from, size_t(pos_ - rowStart_), "\x1b*", 2));
  if (!command) return;
  const PclRowFault row{rasterHeight_, rowDeclared_, command - from};
  fault(PclDataEnd::RowMisfit, row);
  throw Failure{QStringLiteral("Row %1 declares %2 bytes, but the next command begins after %3.")
                    .arg(row.row)
                    .arg(row.declared)
                    .arg(row.held)};
}

void clsPclToBMP::rowCommand() {
  std::int32_t n = readNumber();
  const std::uint8_t f = byteAt(pos_);
  if (f == 'm' || f == 'M') {
    if (n == 0) {
      method_ = 0;
    } else if (n == 2) {
      method_ = 2;
    } else {
      errNum_ = 3;
      state_ = Done;
    }
    if (f == 'm' && state_ != Done) {
      ++pos_;
      n = readNumber();
    }
  }
  if (state_ != Done && byteAt(pos_) == 'W') {
    isRasterData_ = true;
    state_ = RasterSeekEscape;
    ++pos_;
    buildRaster(n);
  }
}

void clsPclToBMP::buildRaster(std::int32_t n) {
  try {
    if (rasterHeight_ == INT32_MAX) throw Failure{errorDescription(rterr::kOverflow)};
    ++rasterHeight_;
    if (isClipHeight_ && rasterHeight_ > clipHeight_) {
      --rasterHeight_;  // rows beyond the declared height end the raster, without an error
      state_ = Done;
      return;
    }
    if (rasterHeight_ > maxHeight_) {
      errNum_ = 4;
      state_ = Done;
      return;
    }
    const qint64 y = qint64(rasterHeight_) - 1;
    if (!ensureRow(y)) {
      errNum_ = 4;
      state_ = Done;
      return;
    }
    rowStart_ = pos_;
    rowDeclared_ = n;
    if (method_ == 0)
      decodeUnencoded(y, n);
    else
      decodePackBits(y, n);
    checkRowEnd();
  } catch (const Failure &f) {
    report(QStringLiteral("Build Raster "), f.description);
  }
}

void clsPclToBMP::decodeUnencoded(qint64 y, std::int32_t n) {
  if (qint64(n) * 8 > maxWidth_) {
    errNum_ = 5;
    state_ = Done;
    return;
  }
  qint64 k = n;
  if (isClipWidth_ && n > clipWidth_) k = std::max<qint64>(clipWidth_, 0);
  if (!ensureStride(k)) {
    errNum_ = 5;
    state_ = Done;
    return;
  }
  if (k > rasterWidth_) rasterWidth_ = std::int32_t(k);
  const qint64 available = last_ - pos_ + 1;
  const qint64 m = std::clamp<qint64>(available, 0, k);
  if (m > 0) std::memcpy(rows_.data() + y * stride_, data_ + pos_, size_t(m));
  if (available < n) rowCut();
  pos_ += n;  // the clipped bytes are passed over
  if (pos_ > last_) state_ = Done;
}

void clsPclToBMP::decodePackBits(qint64 y, std::int32_t n) {
  qint64 r = 0;         // row length so far
  qint64 written = 0;   // bytes stored in the row
  qint64 consumed = 0;  // stream bytes of this row
  auto count = [&](qint64 k) {
    consumed += k;
    if (consumed > kMaxPackBitsRowBytes) throw Failure{errorDescription(rterr::kOverflow)};
  };
  while (consumed < n) {
    if (pos_ > last_) rowCut();
    const std::uint8_t h = data_[pos_];
    ++pos_;
    count(1);
    if (h == 128) continue;  // no operation
    if (h < 128) {
      const qint64 len = qint64(h) + 1;  // literal run
      r += len;
      if (r * 8 > maxWidth_) {
        errNum_ = 5;
        state_ = Done;
        return;
      }
      if (isClipWidth_ && r > clipWidth_) r = std::max<qint64>(clipWidth_, 0);
      if (!ensureStride(r)) {
        errNum_ = 5;
        state_ = Done;
        return;
      }
      if (r > rasterWidth_) rasterWidth_ = std::int32_t(r);
      const qint64 available = last_ - pos_ + 1;
      qint64 m = std::min(len, available);
      const bool overflow = consumed + m > kMaxPackBitsRowBytes;
      if (overflow) m = kMaxPackBitsRowBytes - consumed;
      const qint64 stored = std::clamp<qint64>(r - written, 0, m);
      std::memcpy(rows_.data() + y * stride_ + written, data_ + pos_, size_t(stored));
      written += stored;
      pos_ += m;
      count(m + (overflow ? 1 : 0));
      if (m < len && !overflow) rowCut();
      if (pos_ > last_) {
        if (consumed < n) rowCut();
        state_ = Done;
        return;
      }
    } else {
      qint64 len = 257 - qint64(h);  // repeat run
      r += len;
      if (isClipWidth_ && r > clipWidth_) {
        const qint64 clip = std::max<qint64>(clipWidth_, 0);
        len -= r - clip;
        r = clip;
      }
      if (r * 8 > maxWidth_) {
        errNum_ = 5;
        state_ = Done;
        return;
      }
      if (!ensureStride(r)) {
        errNum_ = 5;
        state_ = Done;
        return;
      }
      if (r > rasterWidth_) rasterWidth_ = std::int32_t(r);
      if (pos_ > last_) rowCut();
      const std::uint8_t b = data_[pos_];
      ++pos_;
      count(1);
      len = std::clamp<qint64>(len, 0, r - written);
      std::memset(rows_.data() + y * stride_ + written, b, size_t(len));
      written += len;
    }
  }
}

void clsPclToBMP::finishRaster() {
  // rasterHeight rows of rasterWidth bytes; rows never decoded stay white. The rows close up to
  // their width inside the decoding buffer, which then becomes the raster.
  const qint64 w = std::max(rasterWidth_, 0), h = std::max(rasterHeight_, 0);
  const qint64 rows = std::min(h, rowsReady_);
  if (w * h > kMaxRasterBytes) {
    rasterData_ = QByteArray();
  } else if (w > stride_) {
    // A width set from outside beyond any decoded row: the rows are spread into a new buffer.
    QByteArray out(qsizetype(w * h), '\0');
    for (qint64 y = 0; y < rows; ++y)
      std::memcpy(out.data() + y * w, rows_.constData() + y * stride_, size_t(stride_));
    rasterData_ = out;
  } else {
    if (w < stride_)
      for (qint64 y = 1; y < rows; ++y)
        std::memmove(rows_.data() + y * w, rows_.constData() + y * stride_, size_t(w));
    if (rows_.size() < w * h) {
      rows_.reserve(qsizetype(w * h));
      rows_.resize(qsizetype(w * h));
    } else {
      rows_.resize(qsizetype(w * h));
    }
    if (rows < h) std::memset(rows_.data() + rows * w, 0, size_t((h - rows) * w));
    // What the limits reserved beyond the raster goes back when it is most of the buffer (room
    // never written costs no memory, and giving it back copies the raster).
    const qint64 spare = rows_.capacity() - rows_.size();
    if (spare > 64 * 1024 && spare > rows_.size()) rows_.squeeze();
    rasterData_ = std::move(rows_);
  }
  rows_ = QByteArray();
  rowsReady_ = 0;
}

QImage clsPclToBMP::rasterImage() const {
  const qint64 rowBytes = rasterWidth_, h = rasterHeight_;
  if (rowBytes <= 0 || h <= 0 || rowBytes * 8 > 32767 || h > 32767 ||
      qint64(rasterData_.size()) < rowBytes * h)
    return QImage();
  // The image keeps a shared copy of the bytes alive for as long as it needs them.
  auto *keep = new QByteArray(rasterData_);
  QImage img(
      reinterpret_cast<const uchar *>(keep->constData()), int(rowBytes * 8), int(h),
      qsizetype(rowBytes), QImage::Format_Mono,
      [](void *p) { delete static_cast<QByteArray *>(p); }, keep);
  if (img.isNull()) {
    delete keep;
    return img;
  }
  img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  img.setDotsPerMeterX(3780);
  img.setDotsPerMeterY(3780);
  return img;
}

namespace {

// Rows [j0, j1) of a 1-bit picture shrunk to `size` (narrower and lower than the picture) as grey
// levels into dst, a row every `stride` bytes: each pixel is the grey of the share of black in
// the area it covers. Target column i covers the source columns from edge[i] up to edge[i + 1]
// (those x with x * W / w == i), row j the rows from j * h / H up to (j + 1) * h / H. A row's
// count of black pixels before each edge (the running count at the edge's byte and the bits of
// that byte left of it) is summed over the band; a pixel's count is the difference of its edges'.
void shrinkMonoRows(const QImage &mono, QSize size, int j0, int j1, uchar *dst, qsizetype stride) {
  const int w = mono.width(), h = mono.height(), W = size.width(), H = size.height();
  const bool whiteIsZero = mono.color(0) == qRgb(255, 255, 255);
  std::vector<int> edge(static_cast<size_t>(W) + 1);
  for (int i = 0; i <= W; ++i) edge[size_t(i)] = int((qint64(i) * w + W - 1) / W);
  const int bytes = (w + 7) / 8;
  std::vector<int> before(static_cast<size_t>(bytes) + 1);  // black pixels before each byte
  std::vector<uchar> line(static_cast<size_t>(bytes));      // the row, 1 black
  std::vector<int> sum(static_cast<size_t>(W) + 1);
  for (int j = j0; j < j1; ++j, dst += stride) {
    const int y0 = int(qint64(j) * h / H), y1 = int(qint64(j + 1) * h / H);
    std::fill(sum.begin(), sum.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const uchar *src = mono.constScanLine(y);
      int running = 0;
      for (int c = 0; c < bytes; ++c) {
        const uchar b = whiteIsZero ? src[c] : uchar(~src[c]);
        line[size_t(c)] = b;
        before[size_t(c)] = running;
        running += kOnes[b];
      }
      before[size_t(bytes)] = running;
      for (int i = 0; i <= W; ++i) {
        const int x = edge[size_t(i)], c = x >> 3, bit = x & 7;
        // The bits of the edge's byte left of it (none at a byte's start, where x may be w).
        const int part = bit ? kOnes[line[size_t(c)] & (0xFF00u >> bit) & 0xFFu] : 0;
        sum[size_t(i)] += before[size_t(c)] + part;
      }
    }
    const int rows = y1 - y0;
    for (int i = 0; i < W; ++i) {
      const int area = (edge[size_t(i) + 1] - edge[size_t(i)]) * rows;
      const int count = sum[size_t(i) + 1] - sum[size_t(i)];
      dst[i] = uchar(area > 0 ? 255 - (255 * count + area / 2) / area : 255);
    }
  }
}

}  // namespace

QImage scaleMonoPicture(const QImage &mono, QSize size) {
  const int w = mono.width(), h = mono.height(), W = size.width(), H = size.height();
  if (mono.isNull() || W <= 0 || H <= 0 || mono.format() != QImage::Format_Mono) return QImage();
  // Grey levels only: one byte a pixel, a quarter of what a 32-bit picture would take.
  QImage out(size, QImage::Format_Grayscale8);
  if (out.isNull()) return out;
  out.setDotsPerMeterX(3780);
  out.setDotsPerMeterY(3780);
  if (W < w && H < h) {
    shrinkMonoRows(mono, size, 0, H, out.bits(), out.bytesPerLine());
    return out;
  }
  // Growing in either direction: the nearest source pixel.
  const bool whiteIsZero = mono.color(0) == qRgb(255, 255, 255);
  std::vector<int> xs(static_cast<size_t>(W));
  for (int i = 0; i < W; ++i) xs[size_t(i)] = int(qint64(i) * w / W);
  for (int j = 0; j < H; ++j) {
    const uchar *line = mono.constScanLine(int(qint64(j) * h / H));
    uchar *dst = out.scanLine(j);
    for (int i = 0; i < W; ++i) {
      const int x = xs[size_t(i)];
      const bool black = (((line[x >> 3] >> (7 - (x & 7))) & 1) != 0) == whiteIsZero;
      dst[i] = black ? 0 : 255;
    }
  }
  return out;
}

void drawPictureSmooth(QPainter &painter, const QRectF &target, const QImage &picture) {
  if (picture.isNull() || target.isEmpty()) return;
  const QTransform &t = painter.worldTransform();
  const bool mono = picture.format() == QImage::Format_Mono && picture.colorCount() == 2 &&
                    picture.color(0) == qRgb(255, 255, 255) && picture.color(1) == qRgb(0, 0, 0);
  const QPaintEngine *engine = painter.paintEngine();
  if (mono && engine && engine->type() == QPaintEngine::Raster && t.type() <= QTransform::TxScale &&
      t.m11() > 0 && t.m22() > 0) {
    // The device pixels whose centres the target covers (a centre on the far edge is outside).
    const QRectF device = t.mapRect(target);
    auto first = [](double edge) { return int(std::ceil(edge - 0.5)); };
    const QRect pixels(QPoint(first(device.left()), first(device.top())),
                       QPoint(first(device.right()) - 1, first(device.bottom()) - 1));
    if (!pixels.isEmpty() && pixels.width() < picture.width() &&
        pixels.height() < picture.height()) {
      // In bands of rows, through one small buffer: a page-sized grey picture would be as much
      // fresh memory again, whose first touch costs more than the averaging.
      constexpr int kBand = 64;
      QImage band(pixels.width(), std::min(kBand, pixels.height()), QImage::Format_Grayscale8);
      if (!band.isNull()) {
        painter.save();
        painter.resetTransform();
        for (int j = 0; j < pixels.height(); j += kBand) {
          const int rows = std::min(kBand, pixels.height() - j);
          shrinkMonoRows(picture, pixels.size(), j, j + rows, band.bits(), band.bytesPerLine());
          painter.drawImage(QPoint(pixels.left(), pixels.top() + j), band,
                            QRect(0, 0, pixels.width(), rows));
        }
        painter.restore();
        return;
      }
    }
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, picture);
  painter.restore();
}

void clsPclToBMP::runPendingEvents(const PlotSurface *box) {
  const std::weak_ptr<const int> self = life_;
  if (pendingEvents_) {
    const std::function<void()> events = pendingEvents_;
    events();
    if (self.expired()) throw Aborted{};
  }
  if (box_ != box || boxLife_.expired()) throw Aborted{};
  if (cancelCheck_) {
    const std::function<bool()> check = cancelCheck_;
    const bool cancel = check();
    if (self.expired() || cancel) throw Aborted{};
  }
}

void clsPclToBMP::fillPictureBox() {
  try {
    PlotSurface *box = pictureBox();
    if (!box) throw Failure{errorDescription(rterr::kObjectNotSet)};
    box->setBackColor(0xFFFFFF);
    box->setForeColor(0);
    box->cls();

    // Local copies: handlers that run between rows may change the properties.
    const QByteArray raster = rasterData_;
    const qint64 rowBytes = rasterWidth_;
    const qint64 w = rowBytes * 8, h = rasterHeight_;
    if (w <= 0 || h <= 0) throw Failure{QStringLiteral("The data hold no raster image.")};
    const QSize boxSize = box->size();
    const double bw = boxSize.width(), bh = boxSize.height();
    if (bw <= 0 || bh <= 0) throw Failure{errorDescription(rterr::kDivisionByZero)};

    qint64 tw = w, th = h;
    if (isPBoxScaled_) {
      // Only ever shrunk, keeping the raster's shape.
      if (double(h) / bh >= double(w) / bw) {
        if (bh < h) {
          th = qint64(bh);
          tw = detail::toInt32(double(w) / double(h) * bh);
        }
      } else if (bw < w) {
        tw = qint64(bw);
        th = detail::toInt32(double(h) / double(w) * bw);
      }
    }
    if (tw > 32767 || th > 32767) throw Failure{errorDescription(rterr::kInvalidPropertyValue)};
    // A surface that can become the raster at its own size does so in one step.
    const QImage mono = tw == w && th == h ? rasterImage() : QImage();
    const bool whole = !mono.isNull() && box->paintRaster(mono);
    if (!whole) box->resize(QSize(int(tw), int(th)));

    const SurfaceScale saved = box->scale();
    box->setScaleMode(ScaleMode::Pixel);
    box->setScaleWidth(double(w));
    box->setScaleHeight(double(h));

    const auto *bits = reinterpret_cast<const std::uint8_t *>(raster.constData());
    const qint64 size = raster.size();
    if (whole) runPendingEvents(box);
    for (qint64 y = 0; !whole && y < h; ++y) {
      const qint64 off = y * rowBytes;
      if (off < size) box->paintRasterRow(int(y), bits + off, int(std::min(rowBytes, size - off)));
      runPendingEvents(box);
    }
    box->setScale(saved);
    box_ = nullptr;
  } catch (const Failure &f) {
    report(QStringLiteral("Fill PictureBox "), f.description);
  } catch (const PlotterError &e) {
    report(QStringLiteral("Fill PictureBox "), e.description());
  } catch (const Aborted &) {
    // Closed or cancelled while pending events ran: touch nothing more.
  }
}

}  // namespace norvik::plotter
