// Date serials and date texts: CStr of a Date and the date patterns of Format.
#include <cmath>

#include "platform/runtime/internal.h"
#include "platform/runtime/runtime.h"

namespace norvik::rt {

using detail::OutBuf;

namespace {

// Serial 0 is midnight of this day, so 1900-01-01 is serial 2 and 2.5 is noon of that day.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kDayMs = 86400000;
constexpr double kFirstSerial = -657434.0;  // 100-01-01
constexpr double kEndSerial = 2958466.0;    // 10000-01-01

// Date and time of a serial; the time rounded to whole seconds or milliseconds.
bool partsOf(double serial, bool toSeconds, QDate &date, QTime &time) {
  if (!std::isfinite(serial) || serial < kFirstSerial || serial >= kEndSerial) return false;
  const double day = std::trunc(serial);
  // The fraction is a magnitude, so a negative serial still has a time counted forward from
  // midnight: -1.25 gives day -1 and 0.25, which is 1899-12-29 06:00.
  const double frac = std::fabs(serial - day);
  const qint64 unit = toSeconds ? 1000 : 1;
  // Rounding happens in the chosen unit and is scaled back to milliseconds. With toSeconds,
  // 0.999999 becomes 86400 seconds, a full day, which the next step carries into the following
  // day.
  qint64 ms = std::llround(frac * double(kDayMs / unit)) * unit;
  qint64 days = qint64(day);
  if (ms >= kDayMs) {  // the time counts forward from the day's start, whatever the sign
    ms -= kDayMs;
    ++days;
  }
  date = kEpoch.addDays(days);
  time = QTime::fromMSecsSinceStartOfDay(int(ms));
  // The carry can push the last valid day over the limit: 2958465.999999 in whole seconds lands on
  // 10000-01-01 and is refused here, though it passed the range check above.
  return date.isValid() && date.year() <= 9999;
}

bool is(QStringView a, const char *b) {
  return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Writes the magnitude of v, padded with zeros to at least width digits; longer numbers are not
// cut. The digits are collected from the right and put out in reverse, and the n == 0 test makes
// zero give one digit.
void putNumber(OutBuf &out, int v, int width) {
  char buf[16];
  int n = 0;
  for (unsigned u = unsigned(std::abs(v)); u > 0 || n == 0; u /= 10) buf[n++] = char('0' + u % 10);
  for (int k = n; k < width; ++k) out.put(u'0');
  while (n > 0) out.put(char16_t(buf[--n]));
}

// On the epoch day only the time is written, even at midnight, so serial 0.5 shows just noon. On
// other days a midnight time is left out. Callers pass whole seconds, so a leftover fraction
// cannot force a midnight time to appear.
void putGeneral(OutBuf &out, const QDate &d, const QTime &t) {
  const Regional &r = regional();
  const bool hasTime = t.msecsSinceStartOfDay() != 0;
  if (d == kEpoch) {
    out.put(r.names.toString(t, r.longTime));
    return;
  }
  out.put(r.names.toString(d, r.shortDate));
  if (hasTime) {
    out.put(u' ');
    out.put(r.names.toString(t, r.longTime));
  }
}

qsizetype runLength(QStringView s, qsizetype i) {
  const QChar c = s[i].toLower();
  qsizetype k = i;
  while (k < s.size() && s[k].toLower() == c) ++k;
  return k - i;
}

bool startsWithCi(QStringView s, qsizetype i, const char *what) {
  const QLatin1String w(what);
  return s.size() - i >= w.size() && s.mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Length of an AM/PM token at i (AM/PM, A/P, AMPM), 0 when none.
qsizetype ampmToken(QStringView s, qsizetype i) {
  // The length also tells putCustom which form was found: 5 for AM/PM, 4 for the regional texts, 3
  // for A/P.
  if (startsWithCi(s, i, "am/pm")) return 5;
  if (startsWithCi(s, i, "ampm")) return 4;
  if (startsWithCi(s, i, "a/p")) return 3;
  return 0;
}

// Calls f(kind, position, length) for every token: kind 0 literal text, 1 date token.
template <typename F>
void scan(QStringView s, F &&f) {
  // A run longer than its cap is split into several tokens: seven d's give one of length 6 and one
  // of length 1. Each branch leaves i on the last character used, because the loop adds one more.
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'"') {
      qsizetype j = s.indexOf(u'"', i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (j < 0) j = s.size();
      f(0, i + 1, j - i - 1);
      i = j;
      continue;
    }
    if (c == u'\\') {
      if (i + 1 < s.size()) f(0, i + 1, 1);
      ++i;
      continue;
    }
    const char16_t lc = c.toLower().unicode();
    qsizetype len = 0;
    switch (lc) {
      case u'd':
        len = std::min<qsizetype>(runLength(s, i), 6);
        break;
      case u'm':
      case u'y':
        len = std::min<qsizetype>(runLength(s, i), 4);
        break;
      case u'h':
      case u'n':
      case u's':
      case u'w':
        len = std::min<qsizetype>(runLength(s, i), 2);
        break;
      case u'q':
      case u'c':
        len = 1;
        break;
      case u't':
        // Fewer than five t's are no token, and each then passes as a literal character.
        len = runLength(s, i) >= 5 ? 5 : 0;
        break;
      case u'a':
        len = ampmToken(s, i);
        break;
      default:
        break;
    }
    if (len > 0) {
      f(1, i, len);
      i += len - 1;
    } else {
      f(0, i, 1);
    }
  }
}

// Returns the text before the first ';' that is neither quoted nor escaped. A backslash inside
// quotes is an ordinary character, as in scan.
QStringView firstSection(QStringView p) {
  bool quoted = false;
  for (qsizetype i = 0; i < p.size(); ++i) {
    if (p[i] == u'"')
      quoted = !quoted;
    else if (!quoted && p[i] == u'\\')
      ++i;
    else if (!quoted && p[i] == u';')
      return p.left(i);
  }
  return p;
}

void putCustom(OutBuf &out, const QDate &d, const QTime &t, QStringView pattern) {
  const Regional &r = regional();
  const QStringView s = firstSection(pattern);
  // A first pass looks for an AM/PM token, since it usually stands after the hour it changes.
  bool twelveHours = false;
  scan(s, [&](int kind, qsizetype i, qsizetype) {
    if (kind == 1 && s[i].toLower() == u'a') twelveHours = true;
  });
  bool afterHour = false;
  scan(s, [&](int kind, qsizetype i, qsizetype len) {
    if (kind == 0) {
      const QStringView lit = s.mid(i, len);
      if (lit.size() == 1 && lit[0] == u'/')
        out.put(r.dateSeparator.unicode());
      else if (lit.size() == 1 && lit[0] == u':')
        out.put(r.timeSeparator.unicode());
      else
        out.put(lit);
      return;
    }
    const QChar c = s[i];
    const char16_t lc = c.toLower().unicode();
    // An m or mm means minutes only when the previous date token was an hour. Literals return
    // before the flag is cleared, so in "hh:mm" the colon does not break the link, while in "hh:nn
    // mm" the mm is the month.
    const bool wasAfterHour = afterHour;
    afterHour = false;
    switch (lc) {
      case u'd':
        if (len <= 2)
          putNumber(out, d.day(), int(len));
        else if (len == 3)
          out.put(r.names.dayName(d.dayOfWeek(), QLocale::ShortFormat));
        else if (len == 4)
          out.put(r.names.dayName(d.dayOfWeek(), QLocale::LongFormat));
        else if (len == 5)
          out.put(r.names.toString(d, r.shortDate));
        else
          out.put(r.names.toString(d, r.longDate));
        break;
      case u'w':
        if (len == 1) {
          // Qt numbers Monday 1 to Sunday 7; this turns it into Sunday 1 to Saturday 7.
          putNumber(out, d.dayOfWeek() % 7 + 1, 1);
        } else {
          const int jan1 = QDate(d.year(), 1, 1).dayOfWeek() % 7 + 1;  // Sunday = 1
          // Week 1 holds January 1 and weeks start on Sunday. In 2024 January 1 is a Monday, so
          // jan1 is 2: January 6 gives 6 / 7 + 1 = 1 and Sunday January 7 gives 7 / 7 + 1 = 2.
          putNumber(out, (d.dayOfYear() + jan1 - 2) / 7 + 1, 1);
        }
        break;
      case u'm':
        if (wasAfterHour && len <= 2)
          putNumber(out, t.minute(), int(len));
        else if (len <= 2)
          putNumber(out, d.month(), int(len));
        else if (len == 3)
          out.put(r.names.monthName(d.month(), QLocale::ShortFormat));
        else
          out.put(r.names.monthName(d.month(), QLocale::LongFormat));
        break;
      case u'q':
        putNumber(out, (d.month() - 1) / 3 + 1, 1);
        break;
      case u'y':
        if (len == 1)
          putNumber(out, d.dayOfYear(), 1);
        else if (len <= 3)
          putNumber(out, d.year() % 100, 2);
        else
          putNumber(out, d.year(), 4);
        break;
      case u'h': {
        int h = t.hour();
        // Hours 0 and 12 both show as 12, and 15 shows as 3.
        if (twelveHours) h = h % 12 == 0 ? 12 : h % 12;
        putNumber(out, h, int(len));
        afterHour = true;
        break;
      }
      case u'n':
        putNumber(out, t.minute(), int(len));
        break;
      case u's':
        putNumber(out, t.second(), int(len));
        break;
      case u'c':
        putGeneral(out, d, t);
        break;
      case u't':
        out.put(r.names.toString(t, r.longTime));
        break;
      case u'a': {
        const bool pm = t.hour() >= 12;
        if (len == 4) {
          out.put(pm ? r.names.pmText() : r.names.amText());
        } else {
          // The case of the token's first letter decides the case of the whole text.
          const bool upper = c.isUpper();
          QString text = len == 5 ? QStringLiteral("AM") : QStringLiteral("A");
          if (pm) text[0] = u'P';
          out.put(upper ? text : text.toLower());
        }
        break;
      }
      default:
        break;
    }
  });
}

// Names match in any case; a pattern that is no known name goes to putCustom.
void putDate(OutBuf &out, const QDate &d, const QTime &t, QStringView pattern) {
  const Regional &r = regional();
  if (pattern.isEmpty() || is(pattern, "General Date"))
    putGeneral(out, d, t);
  else if (is(pattern, "Long Date"))
    out.put(r.names.toString(d, r.longDate));
  else if (is(pattern, "Short Date"))
    out.put(r.names.toString(d, r.shortDate));
  else if (is(pattern, "Long Time"))
    out.put(r.names.toString(t, r.longTime));
  else if (is(pattern, "Medium Date"))
    putCustom(out, d, t, u"dd-mmm-yy");
  else if (is(pattern, "Medium Time"))
    putCustom(out, d, t, u"hh:nn AMPM");
  else if (is(pattern, "Short Time"))
    putCustom(out, d, t, u"hh:nn");
  else
    putCustom(out, d, t, pattern);
}

}  // namespace

namespace detail {

// The pattern compiler uses this to send a whole pattern to writeDateSerial, so the names must
// match those putDate handles.
bool isNamedDateFormat(QStringView p) {
  for (const char *name : {"General Date", "Long Date", "Medium Date", "Short Date", "Long Time",
                           "Medium Time", "Short Time"}) {
    if (is(p, name)) return true;
  }
  return false;
}

// Quoted or escaped letters do not count. The section parser asks this only for sections without
// digit placeholders.
bool hasDateTokens(QStringView section) {
  bool any = false;
  scan(section, [&](int kind, qsizetype, qsizetype) { any = any || kind == 1; });
  return any;
}

// A serial outside the date range is written as a plain number instead of failing.
void writeDateSerial(OutBuf &out, double serial, QStringView pattern) {
  QDate d;
  QTime t;
  if (!partsOf(serial, true, d, t)) {
    writeGeneral(out, serial, 15, regional().decimal.unicode(), false);
    return;
  }
  putDate(out, d, t, pattern);
}

}  // namespace detail

double toOleDate(const QDateTime &dt) {
  if (!dt.isValid()) return 0.0;
  const double days = double(kEpoch.daysTo(dt.date()));
  const double frac = double(dt.time().msecsSinceStartOfDay()) / double(kDayMs);
  // Before the epoch the time is subtracted, the form partsOf reads back: 1899-12-29 06:00 is -1 -
  // 0.25 = -1.25, whereas -0.75 would mean 18:00 on the epoch day.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime fromOleDate(double serial) {
  QDate d;
  QTime t;
  // Milliseconds are kept here, and a serial out of range gives an invalid QDateTime.
  if (!partsOf(serial, false, d, t)) return {};
  return QDateTime(d, t);
}

QString generalDate(double serial) {
  OutBuf out;
  detail::writeDateSerial(out, serial, u"General Date");
  return out.toString();
}

QString formatDate(const QDateTime &dt, QStringView pattern) {
  if (!dt.isValid()) return {};
  const QTime t = dt.time();
  OutBuf out;
  // Milliseconds are dropped, not rounded: 10:00:59.900 prints as 10:00:59, while the serial
  // overload rounds to 10:01:00.
  putDate(out, dt.date(), QTime(t.hour(), t.minute(), t.second()), pattern);
  return out.toString();
}

QString formatDate(double serial, QStringView pattern) {
  OutBuf out;
  detail::writeDateSerial(out, serial, pattern);
  return out.toString();
}

}  // namespace norvik::rt
