// MUtilities of the older add-ins: connection and identification, firmware check, run control,
// the serial rate of an address, source operands, axis descriptions, the maximum-points check
// and the transfer-time estimate.
#include "addins/common/utilities.h"
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/log.h"
#include "platform/automation/errors.h"
#include "platform/io/manager.h"
#include "platform/io/scoped_settings.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <cmath>

namespace norvik::legacy {

namespace {

// Talks to the instrument over the module's shared session and turns settings and replies into
// what a capture needs. isConnected opens and identifies the session and saves its address; the
// run control, points checks and time estimate work on that session afterwards. getAvailablePoints
// leads through the source operand and acquisition type to timeForWaveform, which asks the user
// before a long transfer. Some functions log a failure and go on, while others let it reach the
// caller, as this one does for a null session.
io::Session &need(io::Session *s) {
  if (!s) throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("No instrument session"));
  return *s;
}

ErrorInfo errorOf(const QString &text) { return ErrorInfo{E_FAIL, {}, text, {}, 0}; }

// Replaces the first "#" of text by value.
QString fill(const QString &text, const QString &value) {
  // Only the first mark is replaced and the value is not searched again, so a filled text can
  // itself be a value: "# seconds" with 45 gives "45 seconds", which then goes into the loading
  // message.
  const qsizetype at = text.indexOf(QLatin1Char('#'));
  return at < 0 ? text : text.left(at) + value + text.mid(at + 1);
}

}  // namespace

namespace MUtilities {

// Returns true once the first reply contains the family's model prefix; later steps may fail
// without changing that. model and maxPoints keep the caller's values when their field is missing
// or cannot be read, and maxPoints may be null.
bool isConnected(LegacyModule &m, const QString &address, bool showError, QString &model,
                 bool *maxPoints) {
  CErrorHandler &eh = m.errors();
  const QString label = QStringLiteral("isConnected, Error ");
  QString reply;
  // Cleared first so that a reason left here belongs to this attempt; a wrong model leaves it
  // empty.
  m.connectFailure.clear();
  try {
    // A session whose instrument went away since the last capture is opened anew.
    reply = io::askOnSession(m.session, address, [](io::Session &s) {
      io::ScopedSettings kept(s);
      kept.setTimeout(500);
      return s.query(u"*idn?");
    });
  } catch (const std::exception &e) {
    qCInfo(lcLegacy) << "connection to" << address << "failed:" << e.what();
    m.connectFailure = addin::reasonOf(e);
    if (showError) eh.handleError(label, CErrorHandler::kShowMessage, kMsgNoConnection);
    return false;
  }
  io::Session &s = *m.session;
  if (!reply.contains(m.family().modelPrefix, Qt::CaseInsensitive)) {
    // The session of a wrong model is dropped so that later steps cannot use it. The message
    // appears even when showError is false, unlike the one for a failed connection.
    m.session.reset();
    eh.handleError(label, CErrorHandler::kShowMessage, kMsgWrongModel,
                   errorOf(m.string(kMsgWrongModel)));
    return false;
  }
  if (address.contains(QLatin1String("COM"), Qt::CaseInsensitive)) {
    // Serial lines end both directions with a line feed (10), set before the next query relies on
    // it.
    s.setReadTerminator(10);
    s.setWriteTerminator(10);
  }
  // The second identification and the settings write do not change the result.
  QStringList fields;
  if (!attempt([&] {
        s.output(QStringView(u"*idn?"));
        fields = s.enterFields();
      }))
    qCInfo(lcLegacy) << "second identification failed at" << address;
  // The *IDN? reply is maker, model, serial number, firmware, so index 1 is the model and index 3
  // the revision.
  if (fields.size() > 1) model = fields[1].trimmed();
  // The comparison can throw on a revision with too many parts; attempt keeps that from undoing
  // the connection.
  if (maxPoints && fields.size() > 3 &&
      !attempt([&] { *maxPoints = checkFirmwareVersion(fields[3]); }))
    qCInfo(lcLegacy) << "firmware revision not comparable:" << fields[3];
  // setRunStopMode reads this address back when it has to restart an instrument and no session is
  // left.
  if (!attempt([&] { m.saveSetting(m.family().menuName, address); }))
    qCWarning(lcLegacy) << "the address could not be saved";
  return true;
}

// Known revisions are decided by the two lists, the older one first; only a revision found in
// neither goes to compareVersions.
bool checkFirmwareVersion(const QString &revision) {
  const QStringList newer = QStringLiteral("A.01.50,I.01.gd,I.01.gf").split(QLatin1Char(','));
  const QStringList older = QStringLiteral("A.01.01,A.01.20").split(QLatin1Char(','));
  for (const QString &o : older)
    if (revision.contains(o, Qt::CaseInsensitive)) return false;
  for (const QString &n : newer)
    if (revision.contains(n, Qt::CaseInsensitive)) return true;
  return compareVersions(revision, newer[1]);
}

bool compareVersions(QString revision, const QString &reference) {
  // The line feed goes before the carriage return, since a reply ending in both has the line feed
  // last. A leftover line end would make the last part compare as greater.
  if (revision.endsWith(QLatin1Char('\n'))) revision.chop(1);
  if (revision.endsWith(QLatin1Char('\r'))) revision.chop(1);
  const QStringList rev = revision.toUpper().split(QLatin1Char('.'));
  const QStringList ref = reference.toUpper().split(QLatin1Char('.'));
  for (qsizetype i = 0; i < rev.size(); ++i) {
    // A revision with more parts than the reference fails at the first missing part.
    if (i >= ref.size()) throw ComError::runtime(rterr::kSubscriptOutOfRange);
    if (QString::compare(rev[i], ref[i], Qt::CaseSensitive) > 0) return true;
  }
  return false;
}

// Called with true before a capture and false after it, also by getChannelWaveform when a transfer
// fails. Errors are only logged, so the caller cannot tell from here whether the instrument
// obeyed.
void setRunStopMode(LegacyModule &m, bool stopping) {
  try {
    if (stopping) {
      io::Session &s = need(m.session.get());
      bool ok = false;
      const int v = s.query(u"OPER?").trimmed().toInt(&ok);
      // A reply that is no number from 0 to 255 is refused, so a garbled one cannot be taken for a
      // running state.
      if (!ok || v < 0 || v > 255) throw ComError::runtime(rterr::kTypeMismatch);
      // Once a pass of the capture found the instrument running, it is run again at the end,
      // even when a later pass finds it stopped (by the capture itself).
      if ((v & 8) != 0) {
        // Set before the stop command, so the instrument is run again even if sending that command
        // throws. A reply of 9 has bit 8 set and counts as running; 1 does not.
        m.runFlag = true;
        s.output(QStringView(u":STOP"));
      }
    } else if (m.runFlag) {
      // An instrument that closed the connection during the capture is run again on a
      // connection opened anew for it.
      const QString address = m.session ? m.session->address() : m.setting(m.family().menuName);
      io::askOnSession(m.session, address, [](io::Session &again) {
        again.output(QStringView(u":Run"));
        return QString();
      });
    }
  } catch (const std::exception &) {
    m.errors().handleError(QStringLiteral("SetRunStopMode, model# = "), CErrorHandler::kLogOnly,
                           -1);
  }
}

// Sets baud in every case: 9600 unless a serial address gives a rate. "COM1,baud=19200" gives
// 19200. A rate too large for the result type is logged and returns false, with baud still 9600.
bool isRS232(LegacyModule &m, const QString &address, int32_t &baud) {
  baud = 9600;
  if (!address.contains(QLatin1String("COM"), Qt::CaseInsensitive)) return false;
  const qsizetype b = address.indexOf(QLatin1String("baud"), 0, Qt::CaseInsensitive);
  if (b >= 0) {
    const QString rest = address.mid(b + 1);
    const qsizetype eq = rest.indexOf(QLatin1Char('='));
    if (eq >= 0) {
      const auto v = rt::toLong(rt::val(QStringView(rest).mid(eq + 1)));
      if (!v) {
        m.errors().handleError(QStringLiteral("isRS232, instrument address = ") + address,
                               CErrorHandler::kLogOnly, -1, errorOf(QStringLiteral("Overflow")));
        return false;
      }
      baud = *v;
    }
  }
  return true;
}

namespace {
// The part of a source setting that names the source: what comes before its first "-".
QString sourcePart(const QString &source) {
  // An empty setting means channel 1, and "2-x" gives "2".
  return (source.isEmpty() ? QStringLiteral("1") : source).section(QLatin1Char('-'), 0, 0);
}
}  // namespace

// source is both input and result; sourcePart returns a new string, so the call can overwrite
// source while reading the name.
void getSourceOperand(QString &source, int32_t &number) {
  addin::getSourceOperand(sourcePart(source), source, number);
}

// The answer is the text "True" or "False", which callers compare literally. A POD operand gives
// "False" even while averaging, and so does a failed query or a null session. The waveform
// transfer picks two-byte samples on "True".
QString isAveragedOrMath(io::Session *session, const QString &operand) {
  try {
    const QString reply = need(session).query(u":ACQuire:TYPE?");
    const QString op = operand.toUpper();
    if (!op.contains(QLatin1String("POD")) &&
        (reply.contains(QLatin1String("AVER"), Qt::CaseInsensitive) ||
         op.contains(QLatin1String("FUNC")) || op.contains(QLatin1String("MATH"))))
      return QStringLiteral("True");
  } catch (const std::exception &e) {
    qCInfo(lcLegacy) << "acquisition type query failed:" << e.what();
  }
  return QStringLiteral("False");
}

QString getXYDescription(io::Session *session, const QString &source) {
  return addin::getXYDescription(session, sourcePart(source));
}

// Builds axis names by source, then appends the mode text: source "1" starts with "sec,Volt
// (1),x,y (1)".
QString getJorvoXYDescription(const LegacyModule &m, const QString &source,
                              const std::array<double, 11> &preamble) {
  const QString text = sourcePart(source);
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  QString d;
  const QString up = text.toUpper();
  if (ok) {
    const QString n = rt::numberText(v);
    d = QStringLiteral("sec,Volt (") + n + QStringLiteral("),x,y (") + n + QLatin1Char(')');
  } else if (up.contains(QLatin1String("POD1"))) {
    d = QStringLiteral("sec,y,sec,Pod1");
  } else if (up.contains(QLatin1String("POD2"))) {
    d = QStringLiteral("sec,y,sec,Pod2");
  } else {
    d = QStringLiteral("sec,Volt,x,y ") + rt::numberText(rt::val(text));
  }
  QString mode = m.string(1116);
  // The second preamble field picks the words; 2 also adds the fourth field, and other values
  // leave the mode text as it is.
  switch (int(preamble[1])) {
    case 2:
      mode += QStringLiteral(", ") + m.string(1113) + QStringLiteral(" -") + rt::str(preamble[3]);
      break;
    case 0:
      mode += QStringLiteral(", ") + m.string(1114);
      break;
    case 1:
      mode += QStringLiteral(", ") + m.string(1115);
      break;
    default:
      break;
  }
  return d + QLatin1Char(',') + mode;
}

// Yes changes the instrument's setup, No goes on with it unchanged. abort is written only on
// Cancel, so the caller must set it beforehand.
void checkMaxPointsSetup(LegacyModule &m, bool &abort) {
  io::Session &s = need(m.session.get());
  if (addin::maxPointsSetUp(s)) return;
  const int32_t answer =
      ui::msgBox(addin::maxPointsSetupQuestion(), ui::vbQuestion | ui::vbYesNoCancel, kTitle);
  if (answer == ui::vbCancel) {
    abort = true;
  } else if (answer == ui::vbYes) {
    addin::setUpForMaxPoints(s);
  }
}

void getAvailablePoints(LegacyModule &m, const QString &source, bool &abort) {
  io::Session &s = need(m.session.get());
  QString operand = source;
  int32_t number = 0;
  getSourceOperand(operand, number);
  s.output(QStringLiteral(":Waveform:Source ") + operand.mid(1));
  s.output(QStringView(u":Waveform:points? MAX"));
  bool ok = false;
  const double n = s.enterText().trimmed().toDouble(&ok);
  // Without a readable count no estimate is possible, so this throws to the caller, whereas
  // timeForWaveform swallows its own errors.
  if (!ok) throw ComError::runtime(rterr::kTypeMismatch);
  const auto points = rt::toLong(n);
  if (!points) throw ComError::runtime(rterr::kOverflow);
  // Such sources are sent as two-byte words instead of single bytes, hence the doubled time.
  const bool doubled = isAveragedOrMath(&s, operand) == QLatin1String("True");
  timeForWaveform(m, *points, s.address(), doubled, abort);
}

// Time is a fixed overhead plus a cost per point. At 9600 baud, 100000 points take 3 + 100000 *
// 0.00235 = 238 seconds; without a serial line about 7.
int32_t estimateSeconds(int32_t points, const QString &address, int32_t baud, bool serial) {
  double rate = 0.000065, overhead = 0.5;
  if (serial) {
    overhead = 3;
    if (baud < 0 || baud > 96000)
      rate = 0.0007;
    else if (baud <= 3000)
      rate = 0.0025;
    else if (baud <= 11000)
      rate = 0.00235;
    else if (baud <= 24000)
      rate = 0.001185;
    else if (baud <= 48000)
      rate = 0.0007;
    else
      rate = 0.00054;
  }
  (void)address;
  return int32_t(rt::roundHalfEven(overhead + double(points) * rate));
}

// Sets abort on each path: false for short transfers and after an error, otherwise by the user's
// answer.
void timeForWaveform(LegacyModule &m, int32_t points, const QString &address, bool doubled,
                     bool &abort) {
  try {
    m.errors().addToStack(QStringLiteral("timeForWaveform, number points = ") +
                          rt::str(double(points)));
    int32_t baud = 9600;
    const bool serial = isRS232(m, address, baud);
    int64_t seconds = estimateSeconds(points, address, baud, serial);
    if (doubled) seconds *= 2;
    // Transfers estimated below 6 seconds start without a question.
    if (seconds < 6) {
      abort = false;
      return;
    }
    int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    QString time;
    if (minutes >= 1) {
      // Up to 20 seconds over are dropped and more count as a full minute: 80 seconds show as 1
      // minute, 238 as 4.
      if (rest > 20) ++minutes;
      time = fill(QStringLiteral("# Minutes"), QString::number(minutes));
    } else {
      time = fill(QStringLiteral("# seconds"), QString::number(seconds));
    }
    const QString line1 =
        fill(QStringLiteral("Loading the data will take approximately # "), time) +
        QStringLiteral("\r\n\r\n");
    const QString line2 =
        points < 1000000
            ? fill(m.string(kMsgThousandPoints), rt::numberText(double(points) / 1000))
            : fill(m.string(kMsgMillionPoints), rt::Format(double(points) / 1000000, u"#.0"));
    const int32_t answer = ui::msgBox(line1 + line2, ui::vbInformation | ui::vbOKCancel, kTitle);
    // Fewer than 10 points abort whatever the answer. The question does come up for them on a
    // serial line with doubled time: 3 seconds become 6.
    abort = answer == ui::vbCancel || points < 10;
  } catch (const std::exception &) {
    m.errors().handleError(QStringLiteral("timeForImage, address = ") + address,
                           CErrorHandler::kLogOnly, -1);
    abort = false;
  }
}

// Maps the points text to an index from 0 to 5. 300 gives 1 and 5000 gives 4, while empty,
// negative, larger or unknown input falls back to 0; text containing MAX or ALL gives 5.
int numberPointsIndex(const QString &text) {
  if (text.trimmed().isEmpty()) return 0;
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (ok) {
    if (v < 0) return 0;
    if (v <= 175) return 0;
    if (v <= 325) return 1;
    if (v <= 750) return 2;
    if (v <= 1500) return 3;
    if (v <= 5000) return 4;
    return 0;
  }
  const QString up = text.toUpper();
  if (up.contains(QLatin1String("MAX")) || up.contains(QLatin1String("ALL"))) return 5;
  return 0;
}

}  // namespace MUtilities
}  // namespace norvik::legacy
