// Cutting a plotter byte stream into the command list (clsPlotterSimulator::convertBinaryToStringCmds).
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/log.h"
#include "host/plotter/engine/plotter_numbers.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "platform/runtime/runtime.h"

#include <string>

namespace norvik::plotter {

namespace {

constexpr char kLabelTerminator = 3;

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

constexpr int pair(char a, char b) { return (int(a) << 8) | int(b); }

// Both characters upper-case letters and the pair one of the mnemonic table.
bool isSupportedMnemonic(char a, char b) {
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  switch (pair(a, b)) {
    case pair('V', 'S'):
    case pair('P', 'A'):
    case pair('D', 'F'):
    case pair('L', 'B'):
    case pair('P', 'U'):
    case pair('P', 'D'):
    case pair('S', 'P'):
    case pair('S', 'R'):
    case pair('D', 'R'):
    case pair('I', 'P'):
    case pair('S', 'M'):
    case pair('C', 'P'):
    case pair('S', 'C'):
    case pair('L', 'T'):
    case pair('S', 'I'):
      return true;
    default:
      return false;
  }
}

bool startsWithCrLf(const char *b, const char *e) {
  return e - b >= 2 && b[0] == '\r' && b[1] == '\n';
}

// Pending text closed by a terminator: one leading CR LF and the leading blanks go.
QByteArrayView cleanAtTerminator(const std::string &s) {
  const char *b = s.data(), *e = b + s.size();
  if (startsWithCrLf(b, e)) b += 2;
  while (b < e && *b == ' ') ++b;
  return QByteArrayView(b, e - b);
}

// Pending text closed by the next mnemonic: one leading and one trailing CR LF, one leading CR,
// one leading LF, and the blanks at both ends go.
QByteArrayView cleanAtMnemonic(const std::string &s) {
  const char *b = s.data(), *e = b + s.size();
  if (startsWithCrLf(b, e)) b += 2;
  if (e - b >= 2 && e[-2] == '\r' && e[-1] == '\n') e -= 2;
  if (b < e && *b == '\r') ++b;
  if (b < e && *b == '\n') ++b;
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  return QByteArrayView(b, e - b);
}

}  // namespace

QString clsPlotterSimulator::generalDateText(const QDateTime &t) {
  return rt::formatDate(t, u"General Date");
}

void clsPlotterSimulator::convertBinaryToStringCmds() {
  // A failure leaves the list replaced by the empty one.
  auto fail = [&](int number) {
    HPGL2CommandArray empty;
    empty.appendEmpty(kCommandListCapacity);
    cmds_ = std::move(empty);
    raise(number);
  };
  if (data_.isEmpty()) fail(rterr::kTypeMismatch);  // no byte array to cut
  if (data_.at(0) == '#') {
    // A block header: both bytes become terminators, so the first ends an empty command.
    data_[0] = ';';
    if (data_.size() < 2) fail(rterr::kSubscriptOutOfRange);
    data_[1] = ';';
  }

  // The list takes no more bytes than the stream, and a length byte for each command of two
  // bytes or more: room that stays unused is never touched.
  HPGL2CommandArray elems;
  elems.reserveBytes(data_.size() + data_.size() / 2 + 64);
  elems.append(QStringLiteral(" "));
  elems.append(QStringLiteral("DF"));
  qsizetype j = 2;
  // Plots longer than the usual capacity are kept whole: the list grows.
  auto store = [&](QByteArrayView text) {
    if (text.size() < 2) return;
    elems.appendAnsi(text);
    ++j;
  };

  // A shared copy: the stream may be replaced while a progress report runs.
  const QByteArray bytes = data_;
  const char *d = bytes.constData();
  const qsizetype last = data_.size() - 1;  // N
  std::string pending;
  pending.reserve(64);
  char terminator = ';';
  qsizetype lastSc = 0;

  qsizetype nextReport = kCutReportBytes;
  for (qsizetype i = 0; i <= last - 1;) {
    if (i >= nextReport) {
      nextReport = i + kCutReportBytes;
      const std::weak_ptr<const int> self = life_;
      try {
        progress(i, last + 1);
      } catch (const Aborted &) {
        if (!self.expired()) cmds_ = HPGL2CommandArray{};  // nothing half-cut stays
        throw;
      }
    }
    const char b1 = d[i], b2 = d[i + 1];
    if (b1 == 0 && b2 == 0) break;
    const char u1 = upper(b1), u2 = upper(b2);
    if (u1 == terminator || u1 == ';') {
      store(cleanAtTerminator(pending));
      pending.assign(1, b2);
      bool lb = false, sc = false;
      if (i + 2 <= last) {
        const char u3 = upper(d[i + 2]);
        lb = u2 == 'L' && u3 == 'B';
        sc = u2 == 'S' && u3 == 'C';
      }
      terminator = lb ? kLabelTerminator : ';';
      if (sc) lastSc = j;
      i += 2;
    } else if (terminator != kLabelTerminator && isSupportedMnemonic(u1, u2)) {
      store(cleanAtMnemonic(pending));
      pending.assign(1, b1);
      terminator = (u1 == 'L' && u2 == 'B') ? kLabelTerminator : ';';
      if (u1 == 'S' && u2 == 'C') lastSc = j;
      i += 1;
    } else {
      pending.push_back(b1);
      i += 1;
    }
  }
  // A pending command that nothing closed is dropped.

  if (lastSc > 0) {
    bool readable = true;
    std::int32_t xmin = 0, ymin = 0;
    try {
      const QString sc = lastSc < elems.size() ? elems.at(lastSc) : QString();
      const QStringView rest = sc.size() > 2 ? QStringView(sc).sliced(2) : QStringView();
      const detail::Fields f(rest);
      if (f.size() < 3) raise(rterr::kSubscriptOutOfRange);
      const auto x = detail::parseNumber(f[0]);
      const auto y = detail::parseNumber(f[2]);
      if (!x || !y) raise(rterr::kTypeMismatch);
      xmin = detail::toInt32(*x);
      ymin = detail::toInt32(*y);
    } catch (const std::exception &) {
      logFailure();
      readable = false;
    }
    if (readable && includeTimeStamp_) {
      const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
      elems.append(QStringLiteral("PU"));
      elems.append(QStringLiteral("DR1,0"));
      elems.append(QStringLiteral("SP1"));
      elems.append(QStringLiteral("SR.6,1.2"));
      elems.append(QStringLiteral("PA%1,%2").arg(xmin).arg(ymin));
      elems.append(QStringLiteral("LB") + generalDateText(now));
    } else if (!readable) {
      elems.appendEmpty(6);  // the stamp's places, left empty
    }
  } else if (j < kCommandListCapacity) {
    // A list that did not outgrow its usual capacity keeps that many elements.
    elems.appendEmpty(kCommandListCapacity - j);
  }
  cmds_ = std::move(elems);
}

}  // namespace norvik::plotter
