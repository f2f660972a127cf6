#pragma once
// Instrument helpers the add-in generations share: the session a procedure needs, and the
// command operand and axis description of an oscilloscope source setting.
#include "platform/io/session.h"

#include <QString>

#include <span>

namespace norvik::addin {

// The session a step works on; a missing session fails with error 91.
io::Session &need(io::Session *s);

// Why a step failed, in the error's own words (an I/O error's message, a COM error's
// description).
QString reasonOf(const std::exception &e);
// A message with the reason of a failure on a line of its own under it; the message alone when
// there is no reason.
QString withReason(const QString &message, const QString &reason);

// The command operand and source number of the source named by `piece` (the part of the source
// setting that names it, "1" for an empty setting): a channel number gives " Channel<n>" (channel
// 1 outside 1 to 4) and n, "POD1" and "POD2" give the pods and 8 or 16, "MATH" gives
// `mathOperand` (" Func" when empty) and 5, "FUNC" gives " Func" and 5; any other text is kept in
// capitals and leaves the number alone. A channel number outside the 32-bit range is error 6.
void getSourceOperand(const QString &piece, QString &source, int32_t &number,
                      const QString &mathOperand = {});

// The axis description of the source named by `piece` (see getSourceOperand): "sec,Volt,sec,ch<n>"
// for a channel, the pod (or its bit `bit` when it is 0 or more) for "POD1" and "POD2", and for
// a math function the description of the operation that `mathQuery` reports; empty for any
// other source.
QString getXYDescription(io::Session *session, const QString &piece, int16_t bit = -1,
                         QStringView mathQuery = u":FUNCtion:OPERation?");

// How an oscilloscope is asked for, and set to, what a maximum-points capture needs: the main time
// base, and a normal acquisition or an average of one.
struct MaxPointsDialect {
  QStringView timebaseQuery;         // its reply names "Main" (in any case) for the main time base
  QStringView acquisitionQuery;      // its reply contains:
  QStringView normalMark;            // for a normal acquisition
  QStringView averageMark;           // for an average, whose count "ACQuire:COUNt?" then gives
  QStringView setMainTimebase;       // the commands that set the main time base
  QStringView setNormalAcquisition;  // and a normal acquisition
};
inline constexpr MaxPointsDialect kTimebaseModeAndAcquireType{
    u":timebase:Mode?",    u":ACQuire:TYPE?",    u"NORM", u"AVER",
    u"TIMebase:MODE Main", u":ACQuire:TYPE Norm"};

// The points text for a number of points handed over as text: a number gives its step (" 100" up
// to 175, middle[0] up to 325, middle[1] up to 750, " 1000" up to 1500, " 2000" up to 5000), other
// text with "MAX" or "ALL" in it (in any case) gives " MAX"; anything else gives an empty text.
inline constexpr const char16_t *kMiddlePoints[2] = {u" 250", u" 500"};
QString pointsStep(const QString &text, std::span<const char16_t *const, 2> middle = kMiddlePoints);

// Whether the oscilloscope is set up to capture its maximum number of points. Asks the
// instrument.
bool maxPointsSetUp(io::Session &s, const MaxPointsDialect &dialect = kTimebaseModeAndAcquireType);

// The question put to the user when it is not (answered Yes, No or Cancel).
QString maxPointsSetupQuestion();

// Sets the main time base and a normal acquisition, and digitizes once.
void setUpForMaxPoints(io::Session &s,
                       const MaxPointsDialect &dialect = kTimebaseModeAndAcquireType);

}  // namespace norvik::addin
