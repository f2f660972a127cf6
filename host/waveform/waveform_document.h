#pragma once
// The waveform document as the host shell and the print preview drive it.
//
// A waveform document is a QWidget (objectName "frmChart") that also implements IWaveformDocument;
// the shell finds the interface with dynamic_cast. It asks the main window for what lies outside it
// through IWaveformHost, handed over at creation.
//
// IWaveformDocument
//   setData(preamble, yData, xyData)  takes one waveform: the 11-value preamble (numeric array), the
//                        samples (Byte, Integer, Single or Double array, kept in their type; digital
//                        sources are held as bytes); xyData is accepted and never read. Draws both
//                        charts, resets the cursors to the first and last sample, picks the view,
//                        beeps and appends the source's suffix to the caption.
//   setXYunits / xyUnits  the units text "x unit,y unit,x caption,y caption[,mode caption,mode text]";
//                        default "sec,Volt"; read at the next setData or view change.
//   setTimeCapture / timeCapture   the capture time text (empty until set).
//   scopePreamble / scopeData      copies of the preamble and of the samples as held.
//   isScopeBIN / setScopeBIN       the samples are values in units read from an instrument file.
//   isDirty / setDirty             unsaved changes; the shell clears it after opening a file.
//   setErrorHandler      the main window's error handler; the document reports to it.
//   caption / setCaption the window caption: the file path, or "Waveform<n>" until saved.
//   save(path)           writes the range between the cursors by the path's extension; true when the
//                        file was written. Only then do the caption (= path) and isDirty change.
//   loadFileRawText / loadFileText(path, cancel)   read a raw delimited text file (".txt" / ".csv",
//                        ".prn"); cancel is set when the file was refused (after the invalid-file
//                        message) and left as given when no file exists at path.
//   loadFileBinary(path, cancel, noOfWaveforms, lastKnownByte)   reads the program's own ".bin" or,
//                        failing that, the waveform at lastKnownByte of an instrument's binary file;
//                        sets noOfWaveforms and advances lastKnownByte for the next waveform.
//   copyToClipboard()    puts the document's picture and the text of the cursor range on the
//                        clipboard as one entry (asks first above 50,001 points).
//   formPicture()        the picture of the whole document window (read-outs and chart), for the
//                        print preview and the clipboard.
//   printFrm(showDialog) prints through the main window's print dialog; failures are ignored.
// Closing the widget with unsaved changes asks "Do you want to save the changes you made to ...";
// Yes calls IWaveformHost::saveAs() and the window stays open when the document is still unsaved
// afterwards (Save As cancelled or failed); Cancel keeps it open.
//
// IWaveformHost (implemented by the main window)
//   saveAs()             the main window's Save As command on the active document.
//   showChartPopup(pos)  the chart popup menu at a global position.
//   printDocument(showDialog)  the print dialog's printToPrinter.
//   loadString(id)       a row of the host string table (empty when missing).
//   localizeForm(w)      replaces captions of controls whose "tag" holds a string id.
//   setStatusText(text)  the first panel of the main window's status bar.
//   showWait(text) / hideWait()   the wait window shown while long records are saved.
#include "platform/automation/variant.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <span>
#include <cstdint>

class QWidget;

namespace norvik {
class CErrorHandler;
}

namespace norvik::waveform {

using PreambleValues = std::array<double, 11>;

class IWaveformHost {
 public:
  virtual ~IWaveformHost() = default;
  virtual void saveAs() = 0;
  virtual void showChartPopup(const QPoint &globalPos) = 0;
  virtual void printDocument(bool showDialog) = 0;
  virtual QString loadString(int id) = 0;
  virtual void localizeForm(QWidget &form) = 0;
  virtual void setStatusText(const QString &text) = 0;
  virtual void showWait(const QString &text) = 0;
  virtual void hideWait() = 0;
};

class IWaveformDocument {
 public:
  virtual ~IWaveformDocument() = default;

  virtual void setData(const Variant &preamble, const Variant &yData, const Variant &xyData) = 0;
  virtual void setXYunits(const QString &units) = 0;
  virtual QString xyUnits() const = 0;
  virtual void setTimeCapture(const QString &timeStamp) = 0;
  virtual QString timeCapture() const = 0;
  virtual PreambleValues scopePreamble() const = 0;
  virtual Variant scopeData() const = 0;
  virtual bool isScopeBIN() const = 0;
  virtual void setScopeBIN(bool value) = 0;
  virtual bool isDirty() const = 0;
  virtual void setDirty(bool dirty) = 0;
  virtual void setErrorHandler(CErrorHandler *handler) = 0;
  virtual QString caption() const = 0;
  virtual void setCaption(const QString &caption) = 0;

  virtual bool save(const QString &fullFilePath) = 0;
  virtual void loadFileRawText(const QString &filePath, bool &cancel) = 0;
  virtual void loadFileText(const QString &filePath, bool &cancel) = 0;
  virtual void loadFileBinary(const QString &filePath, bool &cancel, int32_t &noOfWaveforms,
                              int32_t &lastKnownByte) = 0;

  virtual void copyToClipboard() = 0;
  virtual QImage formPicture() = 0;
  virtual void printFrm(bool showDialog) = 0;
};

// A new waveform document widget (it implements IWaveformDocument). `host` may be null (tests): the
// document then uses its built-in English texts and does without the main window's services.
QWidget *createWaveformDocument(IWaveformHost *host, QWidget *parent = nullptr);

// The interface of a widget when it is a waveform document, else null.
IWaveformDocument *waveformDocument(QWidget *w);

// QVB export of the chosen documents' preambles and samples (Byte or Integer arrays give columns);
// reports a failure to the error handler ("Error saving file") and returns false.
bool saveDataQvb(const QString &path, std::span<const Variant> preambles,
                 std::span<const Variant> data, CErrorHandler *errorHandler);

}  // namespace norvik::waveform
