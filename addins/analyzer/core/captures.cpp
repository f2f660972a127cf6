// The capture procedures of the Nuvra, Quessa, Rindal and Tulvo add-ins.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "addins/analyzer/log.h"
#include "addins/common/content_end.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"
#include "shared/stopwatch.h"
#include "shared/capture_types.h"

namespace norvik::analyzer::capture {

namespace {

// Each capture procedure sends its plot or print command over the module's session, reads the
// output to its end, pads it with zero bytes and stores it in the contract object. The data is
// assigned only after a complete read, so a cut plot is reported and sets Cancel instead of being
// delivered in part. need guards the access to the session: without one it throws, and the
// caller's handler deals with it. Timeouts and terminators belong to the session, which can
// outlast a capture, so a changed value stays in force until it is set again.
io::Session &need(AnalyzerModule &m) {
  if (!m.session)
    throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("No instrument session"));
  return *m.session;
}

// The fallback is for a value that is not stored; stored text that parseBool cannot read counts as
// false, whatever the fallback.
bool storedBool(const AnalyzerModule &m, const QString &name, const QString &fallback) {
  const QString v = settings::getSetting(m.settingsKey, m.family().section, name, fallback);
  return rt::parseBool(v.trimmed()).value_or(false);
}

}  // namespace

QByteArray readPlot(io::Session &s, int32_t firstByteMs) {
  return addin::readPlotOutput(s, std::chrono::milliseconds(firstByteMs), size_t(kMaxReadOn));
}

// Works in place and keeps the length, so with pen '3' "SP2;" becomes "SP3;" and "SP 2;" becomes
// "SP 3;". Pen 0 is left alone, because SP0 puts the pen away and draws nothing.
void setPenColor(QByteArray &bytes, char pen) {
  // The bound makes the byte after "SP" readable; the byte behind a space needs its own test
  // below.
  for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != 'S' || bytes[i + 1] != 'P') continue;
    if (bytes[i + 2] == ' ') {
      if (i + 3 < bytes.size() && bytes[i + 3] != '0') bytes[i + 3] = pen;
    } else if (bytes[i + 2] != '0') {
      bytes[i + 2] = pen;
    }
  }
}

// The result is placed between quotes in a CMT command, so a quote or semicolon left in it would
// end the text early: "R1;'x" becomes "R1x".
QString safeComment(const QString &comment) {
  QString out;
  for (QChar c : comment) {
    // Printable ASCII without the quote that ends the text and the separators of commands.
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7f && u != '\'' && u != '"' && u != ';') out += c;
  }
  if (out != comment) qCWarning(lcAnalyzer) << "comment characters removed:" << comment;
  return out;
}

void nuvra(AnalyzerModule &m, INorvik &o) {
  const bool append = storedBool(m, kAppendValue, QStringLiteral("0"));
  storedBool(m, kTraceAllValue, QStringLiteral("1"));
  const bool t1 = storedBool(m, kTrace1Value, QStringLiteral("0"));
  const bool t2 = storedBool(m, kTrace2Value, QStringLiteral("0"));
  // Trace 1 wins if both are stored as chosen; with neither, all traces are plotted.
  const QString cmd = t1   ? QStringLiteral("PL1")
                      : t2 ? QStringLiteral("PL2")
                           : QStringLiteral("PLA");
  // Sets one of the two flags and clears the other, so that a flag from before cannot contradict
  // the choice; the other bits stay.
  o.ActionType = append ? (o.ActionType | kActionAppend) & ~kActionNewDocument
                        : (o.ActionType & ~kActionAppend) | kActionNewDocument;
  try {
    QByteArray plot;
    io::Session &s = need(m);
    try {
      s.setTimeout(5000);
      s.output(cmd);
    } catch (const std::exception &e) {
      QString d = QString::fromLocal8Bit(e.what());
      if (auto *ce = dynamic_cast<const ComError *>(&e)) d = ce->info().description;
      ui::msgBox(QStringLiteral("Error: ") + d, ui::vbOKOnly, QString());
      // A command that cannot be sent does not set Cancel: the data becomes 50001 zero bytes. The
      // reset below destroys the session that s refers to, so s must not be used after it.
      o.HPGL2Data = bytes(QByteArray(50001, '\0'));
      m.session.reset();  // the next capture connects anew
      return;
    }
    plot = readPlot(s, 5000);
    // The zero byte the read after the last one leaves, and another zero byte.
    plot.append(2, '\0');
    // Only a single appended trace is recolored; a plot of all traces keeps its own pens.
    if (cmd != QLatin1String("PLA") && append) {
      const QString pen = settings::getSetting(m.settingsKey, m.family().section, kPenColorValue,
                                               QStringLiteral("1 - Black"));
      // Takes the digit in front of the color name; the test for empty text protects at(0).
      if (!pen.isEmpty()) setPenColor(plot, pen.at(0).toLatin1());
    }
    o.HPGL2Data = bytes(QByteArrayView(plot));
  } catch (const io::IoError &e) {
    reportCut(QStringLiteral("Nuvra plot"), m.session->address(), e);
    o.Cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "Nuvra plot failed:" << e.what();
    o.Cancel = true;
  }
}

void quessa(AnalyzerModule &m, INorvik &o) {
  // A failed identification leaves no earlier model behind.
  o.ConnectedModel.clear();
  QString reply;
  // need is inside the attempt, so a missing session is treated like a missing answer and ends in
  // the message below.
  if (!attempt([&] { reply = need(m).query(u"OUTPIDEN").trimmed(); }))
    qCInfo(lcAnalyzer) << "no answer to OUTPIDEN";
  // Exactly four fields mean that the second is the model: "A,6211,0,1" gives "6211". Any other
  // reply is cut at its first period.
  const QStringList fields = reply.split(QLatin1Char(','));
  if (!reply.isEmpty())
    o.ConnectedModel = fields.size() == 4 ? fields[1] : reply.split(QLatin1Char('.')).value(0);
  if (o.ConnectedModel.isEmpty()) {
    o.Cancel = true;
    ui::msgBox(QStringLiteral("Unable to communicate with instruement. Check IO settings or "
                              "connections"),
               ui::vbCritical, kTitle);
    return;
  }
  bool supported = false;
  // Searches the whole reply, not just ConnectedModel, so the test does not depend on how the
  // reply was split.
  for (const QString &model : m.family().supported.split(QLatin1Char(' ')))
    if (reply.contains(model, Qt::CaseInsensitive)) {
      supported = true;
      break;
    }
  if (!supported) {
    ui::msgBox(QStringLiteral("Found the ") + o.ConnectedModel +
                   QStringLiteral("\r\n\r\nThis instrument is not supported."),
               ui::vbCritical, kTitle);
    o.Cancel = true;
    return;
  }
  try {
    io::Session &s = need(m);
    s.output(QStringView(u"OUTPPLOT"));
    s.setTimeout(20000);
    QByteArray plot = readPlot(s, 20000);
    plot.append(2, '\0');
    o.HPGL2Data = bytes(QByteArrayView(plot));
  } catch (const io::IoError &e) {
    reportCut(QStringLiteral("Quessa plot"), m.session->address(), e);
    o.Cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "Quessa plot failed:" << e.what();
    o.Cancel = true;
  }
}

void rindal(AnalyzerModule &m, INorvik &o) {
  // Stays true if the setting cannot be read, which makes the plotter image the default.
  bool plotter = true;
  attempt([&] { plotter = storedBool(m, kHpgl2ImageValue, QStringLiteral("True")); });
  o.ActionType = kActionNewDocument;
  const QString text = safeComment(o.comment());
  // The comment is optional: an empty one is not sent, and a failure to send it does not stop the
  // capture.
  if (!text.isEmpty())
    if (!attempt([&] { need(m).output(QStringLiteral("CMT'") + text + QLatin1Char('\'')); }))
      qCWarning(lcAnalyzer) << "comment not sent";
  if (plotter) {
    try {
      io::Session &s = need(m);
      s.setTimeout(15000);
      s.setReadTerminator(-1);
      s.output(QStringView(u"CPYM1"));
      s.output(QStringView(u"COPY"));
      QByteArray plot = readPlot(s, 15000);
      plot.append(4, '\0');
      o.HPGL2Data = bytes(QByteArrayView(plot));
    } catch (const io::IoError &e) {
      reportCut(QStringLiteral("Rindal plot"), m.session->address(), e);
      o.Cancel = true;
    } catch (const std::exception &e) {
      qCWarning(lcAnalyzer) << "Rindal plot failed:" << e.what();
      o.Cancel = true;
    }
    o.DataType = kDataHpgl2;
  } else {
    // Taken as a pointer before need can throw, so that the handler below can still tell whether
    // there is a session to restore.
    io::Session *s = m.session.get();
    try {
      need(m);
      s->setReadTerminator(-1);
      s->setTimeout(15000);
      s->output(QStringView(u"CPYM3"));
      s->output(QStringView(u"COPY"));
      QByteArray dump = addin::readToContentEnd(
          *s, addin::pclDumpEnd(), std::chrono::milliseconds(15000), size_t(kMaxReadOn));
      dump.append(2, '\0');
      o.HPPCLData = bytes(QByteArrayView(dump));
      // Puts the session back to its values for ordinary queries; the handler repeats this for a
      // failed dump.
      s->setTimeout(10000);
      s->setReadTerminator(10);
    } catch (const std::exception &e) {
      // One handler with a cast serves both kinds of error, so the restoring below follows either.
      // An IoError comes from using the session, so s is not null in that branch.
      if (dynamic_cast<const io::IoError *>(&e))
        reportCut(QStringLiteral("Rindal printer image"), s->address(), e);
      else
        qCWarning(lcAnalyzer) << "Rindal printer image failed:" << e.what();
      o.Cancel = true;
      if (s)
        attempt([&] {
          s->setTimeout(10000);
          s->setReadTerminator(10);
        });
    }
    // Set after a failed dump too, so the type matches the chosen image either way.
    o.DataType = kDataPcl;
  }
}

void tulvo(AnalyzerModule &m, INorvik &o) {
  try {
    io::Session &s = need(m);
    s.setTimeout(5000);
    // Set before the command is sent, so that the plot request itself ends with a line feed.
    s.setWriteTerminator(10);
    s.output(QStringView(u"PL0,0,10900,7650"));
    // The analyzer needs a second to start plotting.
    modTime::delay(1000);
    // The wait for the first byte starts after the delay, so the analyzer has about 1000 + 5000 =
    // 6000 ms from the command to begin.
    QByteArray plot = readPlot(s, 5000);
    // The zero byte the read after the last one leaves, and five more.
    plot.append(6, '\0');
    o.HPGL2Data = bytes(QByteArrayView(plot));
  } catch (const io::IoError &e) {
    reportCut(QStringLiteral("Tulvo plot"), m.session->address(), e);
    o.Cancel = true;
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "Tulvo plot failed:" << e.what();
    o.Cancel = true;
  }
}

}  // namespace norvik::analyzer::capture
