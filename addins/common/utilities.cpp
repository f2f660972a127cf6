/*
 * Turns the source and points settings of an oscilloscope into command operands, source numbers
 * and axis texts, and prepares an instrument for a maximum-points capture. The text functions try
 * a number first and then search the capitalised text for keywords in a fixed order, so the first
 * match wins. They keep no state between calls. The functions that talk to the instrument use a
 * session the caller owns: maxPointsSetUp reports whether its state is already right, and
 * setUpForMaxPoints sends the commands that establish it.
 */
#include "addins/common/utilities.h"

#include "platform/automation/error.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/runtime/runtime.h"

namespace norvik::addin {

io::Session &need(io::Session *s) {
  if (!s) throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("No instrument session"));
  return *s;
}

// The concrete types are tried before what(), whose bytes are read in the local 8-bit encoding.
// Trimming turns a blank reason into an empty one, which withReason then leaves out.
QString reasonOf(const std::exception &e) {
  if (auto *ce = dynamic_cast<const ComError *>(&e)) return ce->info().description.trimmed();
  if (auto *io = dynamic_cast<const io::IoError *>(&e)) return io->message().trimmed();
  return QString::fromLocal8Bit(e.what()).trimmed();
}

QString withReason(const QString &message, const QString &reason) {
  return reason.isEmpty() ? message : message + QStringLiteral("\r\n") + reason;
}

void getSourceOperand(const QString &piece, QString &source, int32_t &number,
                      const QString &mathOperand) {
  const QString trimmed = piece.trimmed();
  bool ok = false;
  const double v = trimmed.toDouble(&ok);
  if (ok && !trimmed.isEmpty()) {
    const auto n = rt::toLong(v);
    if (!n) throw ComError::runtime(rterr::kOverflow);
    number = *n;
    // The operand falls back to channel 1, but number keeps the value as read: "7" gives "
    // Channel1" with number 7.
    source = QStringLiteral(" Channel%1").arg(number < 1 || number > 4 ? 1 : number);
    return;
  }
  const QString up = piece.toUpper();
  if (up.contains(QLatin1String("POD1"))) {
    source = QStringLiteral(" POD1");
    number = 8;
  } else if (up.contains(QLatin1String("POD2"))) {
    source = QStringLiteral(" POD2");
    number = 16;
  } else if (up.contains(QLatin1String("MATH")) && !mathOperand.isEmpty()) {
    // A caller's own operand has to be tested before the general MATH case below, which would
    // answer with " Func".
    source = mathOperand;
    number = 5;
  } else if (up.contains(QLatin1String("MATH")) || up.contains(QLatin1String("FUNC"))) {
    source = QStringLiteral(" Func");
    number = 5;
  } else {
    // number is not written here, so the caller must have given it a value beforehand.
    source = up;
  }
}

QString getXYDescription(io::Session *session, const QString &piece, int16_t bit,
                         QStringView mathQuery) {
  bool ok = false;
  const double v = piece.trimmed().toDouble(&ok);
  if (ok && !piece.trimmed().isEmpty())
    return QStringLiteral("sec,Volt,sec,ch") + rt::numberText(v);
  const QString up = piece.toUpper();
  if (up.contains(QLatin1String("POD1")))
    return bit < 0 ? QStringLiteral("sec,byte,sec,Pod1")
                   : QStringLiteral("sec,byte,sec,D%1").arg(bit);
  if (up.contains(QLatin1String("POD2")))
    return bit < 0 ? QStringLiteral("sec,byte,sec,Pod2")
                   : QStringLiteral("sec,byte,sec,D%1").arg(bit);
  if (up.contains(QLatin1String("FUNC")) || up.contains(QLatin1String("MATH"))) {
    // The session is needed from here on; channel and pod descriptions work with a null one. The
    // reply is searched in this order, and an operation with none of these names gets the neutral
    // labels.
    const QString r = need(session).query(mathQuery).toUpper();
    if (r.contains(QLatin1String("FFT"))) return QStringLiteral("Hz,dB,Hz,FFT-dB");
    if (r.contains(QLatin1String("DIFF"))) return QStringLiteral("sec,V/s,sec,DIFF-V/s");
    if (r.contains(QLatin1String("INT"))) return QStringLiteral("sec,Vs,sec,INT-Vs");
    if (r.contains(QLatin1String("MULT"))) return QStringLiteral("sec,V V,sec,MULT-VV");
    if (r.contains(QLatin1String("SUBT"))) return QStringLiteral("sec,V V,sec,SUBT-V");
    return QStringLiteral("sec,Volt,x-axis,y-axis");
  }
  return {};
}

QString pointsStep(const QString &text, std::span<const char16_t *const, 2> middle) {
  bool ok = false;
  const double x = text.trimmed().toDouble(&ok);
  if (ok && !text.trimmed().isEmpty()) {
    // The ranges join without a gap, upper ends included: 175 gives " 100", 175.5 gives middle[0].
    // A number below 0 or above 5000 gives an empty text.
    if (x >= 0 && x <= 175) return QStringLiteral(" 100");
    if (x > 175 && x <= 325) return QString::fromUtf16(middle[0]);
    if (x > 325 && x <= 750) return QString::fromUtf16(middle[1]);
    if (x > 750 && x <= 1500) return QStringLiteral(" 1000");
    if (x > 1500 && x <= 5000) return QStringLiteral(" 2000");
    return {};
  }
  const QString up = text.toUpper();
  if (up.contains(QLatin1String("MAX")) || up.contains(QLatin1String("ALL")))
    return QStringLiteral(" MAX");
  return {};
}

bool maxPointsSetUp(io::Session &s, const MaxPointsDialect &dialect) {
  const bool mainBase =
      s.query(dialect.timebaseQuery).contains(QLatin1String("Main"), Qt::CaseInsensitive);
  const QString type = s.query(dialect.acquisitionQuery);
  bool acqRight = false;
  // The marks are matched in the case given, unlike the time-base reply. An average passes at a
  // count of 1; a reply of "8", or one that is no number, gives false.
  if (type.contains(dialect.normalMark)) {
    acqRight = true;
  } else if (type.contains(dialect.averageMark)) {
    bool ok = false;
    const double n = s.query(u"ACQuire:COUNt?").trimmed().toDouble(&ok);
    acqRight = ok && n == 1;
  }
  return mainBase && acqRight;
}

QString maxPointsSetupQuestion() {
  const QString crlf = QStringLiteral("\r\n");
  return QStringLiteral("To capture the maximum number of points:") + crlf +
         QStringLiteral("The sweep mode must be set to Main.") + crlf +
         QStringLiteral("The trigger must be set to Normal or") + crlf +
         QStringLiteral("Average with 1 point.") + crlf + crlf +
         QStringLiteral("Click Yes to change scope settings and continue") + crlf +
         QStringLiteral("or No to continue with current settings.");
}

void setUpForMaxPoints(io::Session &s, const MaxPointsDialect &dialect) {
  s.output(dialect.setMainTimebase);
  s.output(dialect.setNormalAcquisition);
  // Sent last so that the digitize runs under the two settings above.
  s.output(QStringView(u":DIGITIZE"));
}

}  // namespace norvik::addin
