// Regional settings: decimal and thousands separators, date and time patterns, currency.
#include <memory>

#include "platform/runtime/runtime.h"

namespace norvik::rt {

namespace {

QChar firstChar(const QString &s, QChar fallback) { return s.isEmpty() ? fallback : s.front(); }

// The first separator character of a date or time pattern, when it is an ordinary one.
QChar separatorOf(const QString &pattern, QChar fallback) {
  bool quoted = false;
  for (QChar c : pattern) {
    if (c == u'\'') quoted = !quoted;
    if (quoted || c.isLetterOrNumber() || c == u'\'') continue;
    if (c == u'/' || c == u'.' || c == u'-' || c == u':') return c;
    return fallback;
  }
  return fallback;
}

// Time patterns of QLocale carry the zone ("t"); the runtime's time texts never show it.
QString withoutZone(QString pattern) {
  pattern.remove(QStringLiteral(" t"));
  if (pattern.endsWith(u't') && !pattern.endsWith(QStringLiteral("'t"))) pattern.chop(1);
  return pattern.trimmed();
}

Regional &storage() {
  static Regional r = Regional::fromLocale(QLocale::system());
  return r;
}

}  // namespace

Regional Regional::fromLocale(const QLocale &l) {
  Regional r;
  r.decimal = firstChar(l.decimalPoint(), u'.');
  r.thousands = firstChar(l.groupSeparator(), u',');
  if (r.thousands == r.decimal) r.thousands = r.decimal == u',' ? u'.' : u',';
  r.list = r.decimal == u',' ? u';' : u',';
  r.shortDate = l.dateFormat(QLocale::ShortFormat);
  r.longDate = l.dateFormat(QLocale::LongFormat);
  r.longTime = withoutZone(l.timeFormat(QLocale::LongFormat));
  r.dateSeparator = separatorOf(r.shortDate, u'/');
  r.timeSeparator = separatorOf(r.longTime, u':');
  r.names = l;
  // Currency layout read off the locale's own text of 1 and -1.
  const QString sym = l.currencySymbol(QLocale::CurrencySymbol);
  r.currencySymbol = sym;
  const QString pos = l.toCurrencyString(1.0);
  const QString neg = l.toCurrencyString(-1.0);
  if (!sym.isEmpty()) {
    const qsizetype at = pos.indexOf(sym);
    r.currencyFirst = at <= 0 || at < pos.indexOf(u'1');
    if (r.currencyFirst)
      r.currencySpace =
          at >= 0 && pos.size() > at + sym.size() && pos.at(at + sym.size()).isSpace();
    else
      r.currencySpace = at > 0 && pos.at(at - 1).isSpace();
  }
  r.currencyNegativeParens = neg.startsWith(u'(');
  const QString digits = l.toCurrencyString(1.0);
  const qsizetype dp = digits.lastIndexOf(r.decimal);
  if (dp < 0) {
    r.currencyDigits = 0;
  } else {
    int n = 0;
    for (qsizetype i = dp + 1; i < digits.size() && digits.at(i).isDigit(); ++i) ++n;
    r.currencyDigits = n;
  }
  return r;
}

const Regional &regional() { return storage(); }

void setRegional(const Regional &r) { storage() = r; }

void resetRegional() { storage() = Regional::fromLocale(QLocale::system()); }

}  // namespace norvik::rt
