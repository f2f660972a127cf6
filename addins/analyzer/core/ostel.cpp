// The Ostel add-in's capture: the analyzer cannot plot over the bus, so the plot is built here
// from its ten annotation lines and its trace dumps as HP-GL/2 (scale, grid, axis numbers,
// labels, traces, marker), or only its traces for appending to a plot in the host.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "platform/automation/attempt.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace norvik::analyzer {

// ---- frmProgressBar --------------------------------------------------------------------------

frmProgressBar::frmProgressBar() : QWidget(nullptr, Qt::Dialog) {
  setObjectName(QStringLiteral("frmProgressBar"));
  setWindowTitle(QStringLiteral("Progress"));
  auto *l = new QVBoxLayout(this);
  lblProgress = new QLabel(QStringLiteral("Initiating Communication"), this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setVisible(false);
  l->addWidget(lblProgress);
  l->addWidget(ProgressBar1);
  resize(320, 90);
}

void frmProgressBar::setProgressMessage(const QString &text) {
  lblProgress->setText(text);
  lblProgress->repaint();
}

void frmProgressBar::showProgressBar(int PBmin, int PBmax, int PBstart) {
  ProgressBar1->setRange(PBmin, PBmax);
  ProgressBar1->setValue(PBstart);
  ProgressBar1->setVisible(true);
  show();
}

int frmProgressBar::pbValue() const { return ProgressBar1->value(); }

void frmProgressBar::setPBvalue(int v) { ProgressBar1->setValue(v); }

void frmProgressBar::closeProgressBar() {
  ui::doEvents();
  hide();
}

namespace ostel {

namespace {

// The number texts of the plot: T with a blank before values of zero and above and no 0 before
// the point, F the general number text (the level numbers on the left axis).
QString T(double x) { return rt::str(x); }
QString F(double x) { return rt::numberText(x); }

using Annotation = std::array<QString, 10>;
using Trace = std::array<double, 1002>;

// The number after `word` in the line (0 when the word is not there).
double valAfter(const QString &line, const QString &word) {
  const qsizetype at = line.indexOf(word);
  return at < 0 ? 0 : rt::val(QStringView(line).sliced(at + word.size()));
}

void readAnnotation(io::Session &s, Annotation &lines) {
  s.output(QStringView(u"D7T4"));
  for (QString &line : lines) line = s.enterText();
}

// One dump of 1,002 levels in one reply; a value missing from the reply keeps its old one.
void readTrace(io::Session &s, Trace &trace) {
  const QString reply = s.enterText();
  const QStringList values = reply.split(QLatin1Char(','));
  for (qsizetype i = 0; i < values.size() && i < qsizetype(trace.size()); ++i)
    trace[size_t(i)] = rt::val(values[i]);
}

void makeGrid(QByteArray &b, double ref, double s, QString &bottomText, QString &topText) {
  appendCommand(
      b, QStringLiteral("SC-300,1100,") + T(ref - 12 * s) + QLatin1Char(',') + T(ref + 2 * s));
  appendCommand(b, QStringLiteral("PU"));
  appendCommand(b, QStringLiteral("SP1"));
  for (int i = 0; i <= 10; ++i) {
    const double y = (i * s + ref) - 10 * s;
    appendCommand(b, QStringLiteral("PU"));
    appendCommand(b, QStringLiteral("PA-10,") + T(y));
    appendCommand(b, QStringLiteral("PD"));
    appendCommand(b, QStringLiteral("PA1001,") + T(y));
  }
  appendCommand(b, QStringLiteral("SR1,1.9"));
  appendCommand(b, QStringLiteral("PU"));
  for (int i = 0; i <= 10; i += 2) {
    appendCommand(b, QStringLiteral("PA-100,") + T((ref - 1) - i * s));
    appendCommand(b, QStringLiteral("LB") + F(ref - i * s));
  }
  appendCommand(b, QStringLiteral("PU"));
  for (int i = 0; i <= 10; ++i) {
    const double x = 100 * i;
    // The middle line reaches below the grid by a fifth of a division.
    const double e = i == 5 ? rt::roundHalfEven(0.2 * s) : 0;
    appendCommand(b, QStringLiteral("SP1"));
    appendCommand(b, QStringLiteral("PU"));
    appendCommand(b, QStringLiteral("PA") + T(x) + QLatin1Char(',') + T(ref));
    appendCommand(b, QStringLiteral("PD"));
    appendCommand(b, QStringLiteral("PA") + T(x) + QLatin1Char(',') + T(ref - 10 * s - e));
  }
  appendCommand(b, QStringLiteral("PU"));
  bottomText = T(ref - 10 * s);
  topText = T(ref);
}

void makeLabels(QByteArray &b, const Annotation &a, double ref, double s) {
  auto label = [&](const char *x, double y, int line) {
    appendCommand(b, QStringLiteral("PA") + QLatin1String(x) + QLatin1Char(',') + T(y));
    appendCommand(b, QStringLiteral("LB") + labelText(a[size_t(line - 1)]));
  };
  appendCommand(b, QStringLiteral("SR1.04,1.8"));
  appendCommand(b, QStringLiteral("SP1"));
  appendCommand(b, QStringLiteral("PU"));
  // Two rows above the grid and two below it.
  const double y1 = ref + s, y2 = ref + s / 2;
  const double y3 = (ref - 10 * s) - s / 2, y4 = (ref - 10 * s) - s;
  label("0", y1, 1);
  label("500", y1, 2);
  label("0", y2, 3);
  label("300", y2, 4);
  appendCommand(b, QStringLiteral("PU"));
  label("680", y2, 5);
  appendCommand(b, QStringLiteral("PU"));
  label("0", y3, 6);
  label("500", y3, 7);
  label("0", y4, 8);
  label("300", y4, 9);
  appendCommand(b, QStringLiteral("PU"));
  label("680", y4, 10);
  appendCommand(b, QStringLiteral("PU"));
}

void drawTrace(QByteArray &b, const Trace &trace, int pen) {
  // Each level rounded down to hundredths.
  auto v = [&](int i) { return std::floor(100 * trace[size_t(i)]) / 100; };
  appendCommand(b, QStringLiteral("SP") + T(pen));
  appendCommand(b, QStringLiteral("PA0,") + T(v(0)));
  appendCommand(b, QStringLiteral("PD"));
  for (int i = 1; i <= 1000; ++i)
    appendCommand(b, QStringLiteral("PA") + T(i) + QLatin1Char(',') + T(v(i)));
  appendCommand(b, QStringLiteral("PU"));
}

void drawMarker(QByteArray &b, const Annotation &a, double bottom, double top) {
  const double level = rt::val(a[4]);
  if (!a[1].contains(QLatin1String("MARKER"))) return;
  const double mk = valAfter(a[1], QStringLiteral("MARKER"));
  double x = 0;
  if (a[5].contains(QLatin1String("CENTER"))) {
    const double center = valAfter(a[5], QStringLiteral("CENTER"));
    const double span = valAfter(a[6], QStringLiteral("SPAN"));
    if (span == 0) {
      qCInfo(lcAnalyzer) << "span 0: no marker";
      return;
    }
    x = (mk - center) / (span / 1000) + 500;
  } else {
    const double start = valAfter(a[5], QStringLiteral("START"));
    const double stop = valAfter(a[6], QStringLiteral("STOP"));
    if (stop == start) {
      qCInfo(lcAnalyzer) << "start equals stop: no marker";
      return;
    }
    x = (mk - start) / ((stop - start) / 1000);
  }
  appendCommand(b, QStringLiteral("SP5"));
  appendCommand(b, QStringLiteral("PU"));
  appendCommand(b, QStringLiteral("SMOPA") + T(x) + QLatin1Char(',') + T(level));
  appendCommand(b, QStringLiteral("SM"));
  appendCommand(b, QStringLiteral("SP5"));
  appendCommand(b, QStringLiteral("PU"));
  appendCommand(b, QStringLiteral("PA") + T(x) + QLatin1Char(',') + T(top));
  appendCommand(b, QStringLiteral("PD"));
  appendCommand(b, QStringLiteral("PA") + T(x) + QLatin1Char(',') + T(bottom));
  appendCommand(b, QStringLiteral("PU"));
}

}  // namespace

void appendCommand(QByteArray &buffer, const QString &command) {
  buffer += rt::toAnsi(command);
  buffer += command.startsWith(QLatin1String("LB")) ? char(3) : ';';
}

QString labelText(const QString &line) {
  QString out;
  out.reserve(line.size());
  for (QChar c : line) {
    const char16_t u = c.unicode();
    // The label terminator, line ends and other control characters would end the label or
    // start commands in the plotter; a ';' ends a command in the host's plotter even in a label.
    if (u < 0x20 || u == 0x7f) continue;
    out += u == ';' ? QLatin1Char(',') : c;
  }
  if (out != line.trimmed()) qCInfo(lcAnalyzer) << "annotation made plain:" << line;
  return out;
}

void buildPlot(AnalyzerModule &m, io::Session &s, QByteArray &buffer, Traces traces,
               frmProgressBar &progress) {
  bool changedUnit = false;
  try {
    progress.showProgressBar(0, 20, 1);
    buffer = QByteArray(" ;");
    appendCommand(buffer, QStringLiteral("DF;DF"));
    appendCommand(buffer, QStringLiteral("IP0,1,10739,6911"));
    appendCommand(buffer, QStringLiteral("SR1.046050,1.800000"));
    progress.setProgressMessage(QStringLiteral("Getting Labels"));
    progress.setPBvalue(2);
    s.setReadTerminator(10);
    s.setWriteTerminator(10);
    Annotation labels, levels;
    readAnnotation(s, labels);
    levels = labels;
    if (labels[0].contains(QLatin1Char('V'))) {
      // The reference is in a volt unit: the grid is drawn in dBm.
      progress.setProgressMessage(QStringLiteral("Setting Ref to dBm"));
      progress.setPBvalue(3);
      s.output(QStringView(u"RLDM"));
      changedUnit = true;
      readAnnotation(s, levels);
    }
    const double ref = rt::val(levels[0].split(QLatin1Char(' ')).value(1));
    const double step = rt::val(labels[2]);
    progress.setPBvalue(4);
    progress.setProgressMessage(QStringLiteral("Making Grid"));
    QString bottomText, topText;
    makeGrid(buffer, ref, step, bottomText, topText);
    progress.setPBvalue(5);
    progress.setProgressMessage(QStringLiteral("Making Labels"));
    makeLabels(buffer, labels, ref, step);
    int pen = 1;
    Trace trace{};
    for (int t = 0; t < 2; ++t) {
      if (!(t == 0 ? traces.a : traces.b)) continue;
      progress.setProgressMessage(t == 0 ? QStringLiteral("Getting Trace A")
                                         : QStringLiteral("Getting Trace B"));
      s.output(t == 0 ? QStringView(u"TA1") : QStringView(u"TB1"));
      s.output(t == 0 ? QStringView(u"D3T4") : QStringView(u"D4T4"));
      progress.setPBvalue(progress.pbValue() + 1);
      readTrace(s, trace);
      progress.setPBvalue(progress.pbValue() + 4);
      ++pen;
      drawTrace(buffer, trace, pen);
    }
    progress.setPBvalue(17);
    progress.setProgressMessage(QStringLiteral("Making Marker"));
    drawMarker(buffer, labels, rt::val(bottomText), rt::val(topText));
    if (changedUnit) {
      changedUnit = false;
      s.output(QStringView(u"RVV"));
    }
    progress.setPBvalue(19);
    progress.setProgressMessage(QStringLiteral("Creating HPGL2 data"));
    m.saveSetting(kPenValue, rt::numberText(pen + 1));
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "Ostel plot stopped:" << e.what();
    // The analyzer keeps the reference unit it had.
    if (changedUnit && !attempt([&] { s.output(QStringView(u"RVV")); }))
      qCWarning(lcAnalyzer) << "reference unit not set back";
    // A plot that stopped half way is no plot.
    throw;
  }
}

void appendPlot(AnalyzerModule &m, io::Session &s, QByteArray &buffer, Traces traces,
                frmProgressBar &progress) {
  // Not two zero bytes: the host appends these bytes to its plot and would stop reading there.
  buffer = QByteArray(" ;");
  if (!attempt([&] {
        progress.showProgressBar(0, 20, 1);
        s.setReadTerminator(10);
        s.setWriteTerminator(10);
      }))
    qCWarning(lcAnalyzer) << "session set-up for the append failed";
  int stored = 3;
  attempt([&] { stored = int(rt::val(m.setting(kPenValue, QStringLiteral("3")))); });
  // Pens 1 to 7 draw, in turn; pen 0 (or a negative number) would draw nothing.
  int pen = stored % 7;
  if (pen <= 0) pen += 7;
  Trace trace{};
  for (int t = 0; t < 2; ++t) {
    attempt([&] { progress.setPBvalue(progress.pbValue() + 2); });
    if (!(t == 0 ? traces.a : traces.b)) continue;
    try {
      progress.setProgressMessage(t == 0 ? QStringLiteral("Getting Trace A")
                                         : QStringLiteral("Getting Trace B"));
      s.output(t == 0 ? QStringView(u"TA1") : QStringView(u"TB1"));
      s.output(t == 0 ? QStringView(u"D3T4") : QStringView(u"D4T4"));
      readTrace(s, trace);
    } catch (const std::exception &e) {
      // A trace that did not arrive is not drawn from what was read before; the analyzer goes
      // back to its front panel all the same.
      qCWarning(lcAnalyzer) << "trace dump failed:" << e.what();
      attempt([&] { returnToLocal(s); });
      throw;
    }
    drawTrace(buffer, trace, pen);
    attempt([&] { progress.setPBvalue(progress.pbValue() + 7); });
    pen = pen % 7 + 1;
  }
  if (!attempt([&] { m.saveSetting(kPenValue, rt::numberText(pen)); }))
    qCWarning(lcAnalyzer) << "next pen not stored";
  try {
    returnToLocal(s);
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "analyzer not given back to local:" << e.what();
  }
}

void returnToLocal(io::Session &s) {
  const io::Address a = io::Manager::instance().parse(s.address());
  if (a.kind != io::AddressKind::Gpib || a.primary < 0)
    throw io::IoError(io::IoCode::Failure, s.address() + QStringLiteral(" is no GPIB device"));
  // Unlisten, the analyzer's listen address, go to local.
  const std::array<uint8_t, 3> command{63, uint8_t(32 + a.primary), 1};
  s.sendBusCommand(command);
}

}  // namespace ostel

namespace capture {

void ostel(AnalyzerModule &m, INorvik &o) {
  FVR_Dlg &dialog = m.dialog();
  const ostel::Traces traces{dialog.traceChecked(0), dialog.traceChecked(1)};
  const bool append = dialog.appendChosen();
  o.ActionType = append ? (o.ActionType | 2) & ~1 : (o.ActionType & ~2) | 1;
  if (!m.session) {
    o.Cancel = true;
    return;
  }
  frmProgressBar progress;
  try {
    QByteArray plot;
    if (append)
      ostel::appendPlot(m, *m.session, plot, traces, progress);
    else
      ostel::buildPlot(m, *m.session, plot, traces, progress);
    o.HPGL2Data = bytes(QByteArrayView(plot));
    attempt([&] { progress.setPBvalue(19); });
  } catch (const std::exception &e) {
    // The analyzer's annotation or a trace did not arrive: nothing of the plot is delivered.
    reportCut(append ? QStringLiteral("Ostel trace") : QStringLiteral("Ostel plot"),
              m.session->address(), e);
    o.Cancel = true;
  }
  progress.closeProgressBar();
}

}  // namespace capture

}  // namespace norvik::analyzer
