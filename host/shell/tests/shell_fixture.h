#pragma once
// Test support for the host shell: add-in folders with scripted fake add-ins created in-process,
// and document doubles that record what the capture delivery writes into them.
#include "host/shell/document_factory.h"
#include "host/shell/main_window.h"
#include "host/plotter/document/screen_document.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/variant.h"
#include "testing/fake-addin/fake_addin.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <ostream>
#include <set>

// Readable texts in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace norvik::test {

// A folder laid out like the program's: <root>/Add_ins/<files>.
class AddInFolder {
 public:
  explicit AddInFolder(const QString &root);
  QString root() const { return root_; }
  QString addInDir() const { return root_ + QStringLiteral("/Add_ins"); }
  // An add-in file named fileName (contents irrelevant in-process) with its script.
  void add(const QString &fileName, const QJsonObject &script, bool registered = true);
  // Replaces the script of an add-in file.
  void setScript(const QString &fileName, const QJsonObject &script);
  // The calls recorded by the add-in of that file.
  QStringList calls(const QString &fileName) const;
  void clearCalls(const QString &fileName) const;

  // In-process creation: only registered files can be created; registration marks a file
  // registered unless it is listed as unregistrable.
  ComPtr<IDispatch> create(const QString &progId);
  void registerModule(const QString &path);
  void makeUnregistrable(const QString &fileName) { unregistrable_.insert(fileName.toLower()); }
  QStringList registrations;  // module paths handed to the registration
  QStringList creations;      // ProgIDs created
  host::HostEnvironment environment(host::DocumentFactory *documents);

 private:
  QString root_;
  std::set<QString> registered_;
  std::set<QString> unregistrable_;
};

// The waveform document double.
class WaveformDouble : public QWidget, public waveform::IWaveformDocument {
 public:
  explicit WaveformDouble(waveform::IWaveformHost *h) : host(h) {}
  void setData(const Variant &p, const Variant &y, const Variant &xy) override {
    preamble = p;
    ydata = y;
    xyData = xy;
    ++dataCalls;
  }
  void setXYunits(const QString &units) override { xyUnits_ = units; }
  QString xyUnits() const override { return xyUnits_; }
  void setTimeCapture(const QString &time) override { timeCapture_ = time; }
  QString timeCapture() const override { return timeCapture_; }
  waveform::PreambleValues scopePreamble() const override { return {}; }
  Variant scopeData() const override { return ydata; }
  bool isScopeBIN() const override { return false; }
  void setScopeBIN(bool) override {}
  bool isDirty() const override { return false; }
  void setDirty(bool) override {}
  void setErrorHandler(CErrorHandler *handler) override { errorHandler = handler; }
  QString caption() const override { return windowTitle(); }
  void setCaption(const QString &c) override { setWindowTitle(c); }
  bool save(const QString &) override { return false; }
  void loadFileRawText(const QString &, bool &) override {}
  void loadFileText(const QString &, bool &) override {}
  void loadFileBinary(const QString &, bool &, int32_t &, int32_t &) override {}
  void copyToClipboard() override {}
  QImage formPicture() override { return {}; }
  void printFrm(bool) override {}

  waveform::IWaveformHost *host = nullptr;
  QString xyUnits_, timeCapture_;
  Variant preamble, ydata, xyData;
  CErrorHandler *errorHandler = nullptr;
  int dataCalls = 0;
};

// The screen document double.
class ScreenDouble : public QWidget, public plotter::IScreenDocument {
 public:
  QByteArray HPGL2BinaryData() const override { return bytes; }
  void setHPGL2BinaryData(const QByteArray &b) override { bytes = b; }
  plotter::HPGL2CommandArray HPGL2StringCommands() const override {
    return plotter::HPGL2CommandArray::fromTexts(commands);
  }
  void setHPGL2StringCommands(const plotter::HPGL2CommandArray &c) override {
    commands = c.toStringList();
  }
  void Plot() override {
    ++plots;
    plotted = bytes;
  }
  void RefreshPlotter() override { ++refreshes; }
  bool LoadFileBMP(const QString &path) override {
    loadedPath = path;
    QFile f(path);
    loadedContents = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return !loadedContents.isEmpty();
  }
  bool PCLtoBMP(const QByteArray &pcl) override {
    this->pcl = pcl;
    return true;
  }
  bool isDirty() const override { return dirty; }
  void setDirty(bool d) override { dirty = d; }

  QByteArray bytes, plotted, pcl, loadedContents;
  QStringList commands;
  QString loadedPath;
  int plots = 0, refreshes = 0;
  bool dirty = false;
};

class DocumentDoubles : public host::DocumentFactory {
 public:
  QWidget *createWaveformDocument(waveform::IWaveformHost *host) override {
    return new WaveformDouble(host);
  }
  QWidget *createScreenDocument(QWidget *) override { return new ScreenDouble; }
  void setPlotterOptionFontName(QWidget *, const QString &fontName) override { fonts << fontName; }
  QStringList fonts;
};

// Builders of fake add-in scripts.
QJsonObject addInScript(const QString &menuName, const QString &version = QStringLiteral("4.2.1"));
QJsonObject withCaptures(QJsonObject script, const QJsonArray &captures);

}  // namespace norvik::test
