// The capture procedures of the Sovra (plotter output in three read modes), the Vesko (the
// analyzer's plot file) and the Parvo (its screen as a GIF through its mass memory).
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/discovery/discovery.h"
#include "addins/common/content_end.h"
#include "platform/automation/attempt.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/ui/ui.h"
#include "shared/temp_file_name.h"

#include <QFile>

namespace norvik::analyzer::disco::capture {

namespace {

// The plot of the plain and windowed reads: everything the analyzer sends for the commands.
void readPlot(Variant &result, io::Session &s, bool &cancel,
              std::initializer_list<QStringView> cmds, const char *what) {
  try {
    for (QStringView c : cmds) s.output(c);
    s.setTimeout(20000);
    QByteArray plot = analyzer::capture::readPlot(s, 20000);
    plot.append(2, '\0');
    result = bytes(QByteArrayView(plot));
  } catch (const io::IoError &e) {
    reportCut(QString::fromLatin1(what), s.address(), e);
    cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << what << "failed:" << e.what();
    cancel = true;
  }
}

}  // namespace

void getPlotPlain(Variant &result, io::Session &s, bool &cancel) {
  readPlot(result, s, cancel, {u"OUTPPLOT"}, "plot");
}

void getPlotWindowed(Variant &result, io::Session &s, bool &cancel) {
  readPlot(result, s, cancel, {u"PLTPRTHPIB;PLTTYPHPGL", u"OUTPPLOT 250,596,10250,7796"},
           "windowed plot");
}

void getPlotChunked(Variant &result, io::Session &s, bool &cancel) {
  try {
    s.output(QStringView(u"OUTPPLOT"));
    s.setTimeout(10000);
    s.setReadTerminator(-1);
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "plot request failed:" << e.what();
    cancel = true;
    return;
  }
  try {
    // The first piece may take 10 s; the plot ends as plotter output does (addin::plotEnd), not
    // where the analyzer pauses between its pieces.
    result = bytes(QByteArrayView(analyzer::capture::readPlot(s, 10000)));
  } catch (const io::IoError &e) {
    reportCut(QStringLiteral("plot"), s.address(), e);
    cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "plot read failed:" << e.what();
    cancel = true;
  }
}

void getPlotFile(Variant &result, io::Session &s, bool &cancel) {
  constexpr qsizetype kBuffer = 100001;
  try {
    s.setTimeout(15000);
    s.output(QStringView(u"mmem:tran? 'data:screen.hgl'"));
    // The reply as it comes: a block ends after the length it declares (the line feed after it
    // is part of the reply), plain HP-GL where a plot ends.
    QByteArray file = addin::readPlotOutput(s, std::chrono::milliseconds(15000), size_t(kMaxReadOn),
                                            /*blocks=*/true);
    // The whole receive buffer: the reply, then zero bytes to its end.
    file.resize(std::max(kBuffer, file.size() + 1), '\0');
    result = bytes(QByteArrayView(file));
  } catch (const io::IoError &e) {
    reportCut(QStringLiteral("plot file"), s.address(), e);
    cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "plot file transfer failed:" << e.what();
    cancel = true;
  }
}

namespace {

// Writes the file; the reason of a failure, empty on success.
QString writeFile(const QString &filePath, const QByteArray &bytes) {
  QFile f(filePath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return f.errorString();
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    const QString why = f.errorString();
    f.close();
    return why;
  }
  f.close();
  if (f.error() != QFileDevice::NoError) return f.errorString();
  return {};
}

}  // namespace

void getScreenImage(io::Session *s, QString &filePath, bool &failed) {
  const QString name = QStringLiteral("NVSCR.GIF");
  QString path;
  filePath.clear();
  try {
    QString why;
    path = modTempFileName::makeTempFileName(QStringLiteral("qvr"), &why);
    if (path.isEmpty()) throw ComError::runtime(rterr::kPathFileAccess, why);
    if (!s)
      throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("The Parvo is not connected."));
    s->setTimeout(15000);
    s->setReadTerminator(-1);
    s->output(QStringView(u":MMEM:CAT? 'R:'"));
    const QString catalog = s->enterText();
    if (catalog.contains(name, Qt::CaseInsensitive)) {
      s->output(QStringLiteral("MMEM:DEL 'R:") + name + QLatin1Char('\''));
      ui::services().sleep(100);
      s->output(QStringView(u"*OPC?"));
      s->enterText();
    }
    s->output(QStringLiteral(":MMEM:STOR:SCR 'R:") + name + QLatin1Char('\''));
    s->output(QStringLiteral(":MMEM:DATA? 'R:") + name + QLatin1Char('\''));
    const QByteArray image = s->enterBlock();
    s->setTimeout(10000);
    s->setReadTerminator(10);
    why = writeFile(path, image);
    if (!why.isEmpty()) throw ComError::runtime(rterr::kPathFileAccess, why);
    filePath = path;
  } catch (const std::exception &e) {
    failed = true;
    qCWarning(lcAnalyzer) << "screen image failed:" << e.what();
    // No half-written or empty file stays behind.
    if (!path.isEmpty() && !QFile::remove(path) && QFile::exists(path))
      qCWarning(lcAnalyzer) << "temporary file" << path << "not removed";
    if (s)
      attempt([&] {
        s->setTimeout(10000);
        s->setReadTerminator(10);
      });
    ui::msgBox(QStringLiteral("Unable to load image file. \r\n") + errorText(e), ui::vbOKOnly,
               QString());
  }
}

}  // namespace norvik::analyzer::disco::capture
