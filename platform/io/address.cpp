/*
 * Turns the text of an instrument address into an Address, and serial settings to and from their
 * text. parseAddress handles remote addresses first, then splits the text at "::" and lets the
 * start of the first field choose the branch; serial ports go on through parseSerialTail to
 * parseSerialSettings. Malformed input ends in failArgument with the reason in the message.
 * matchesPattern stands apart and compares two strings without parsing them. The functions share
 * no mutable state.
 */
#include "platform/io/address.h"

#include "platform/io/io_error.h"

#include <QStringList>

namespace norvik::io {

namespace {

constexpr int kMaxAddressLength = 1024;

// Nine digits at most keep the result of number within an int (999,999,999 is the largest);
// leading zeros count too. Only ASCII digits pass, which the subtraction of '0' in number relies
// on.
bool isDigits(QStringView s) {
  if (s.isEmpty() || s.size() > 9) return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// A whole number of at most 9 digits, or -1.
int number(QStringView s) {
  if (!isDigits(s)) return -1;
  int v = 0;
  for (QChar c : s) v = v * 10 + (c.unicode() - u'0');
  return v;
}

// Splits "GPIB12" into ("GPIB", 12); a prefix without a number gives 0. -1 when the tail is
// not a number.
int splitPrefix(QStringView field, QStringView prefix) {
  // The prefix is cut off by length alone, so the caller must have matched it already. "COM3" with
  // "COM" leaves "3"; "COMX" leaves "X" and gives -1.
  QStringView rest = field.mid(prefix.size());
  if (rest.isEmpty()) return 0;
  return number(rest);
}

[[noreturn]] void bad(QStringView text, const QString &why) {
  failArgument(QStringLiteral("Invalid address \"%1\": %2").arg(text.left(200).toString(), why));
}

bool isHostChar(QChar c) {
  return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' ||
         c == u']' || c == u'%';
}

void parseSerialTail(QStringView text, Address &a, const QStringList &fields, int from) {
  // Optional "INSTR" (ASRL) then an optional settings field.
  int i = from;
  // "INSTR" is skipped only behind ASRL and only ahead of the settings; in "COM1::INSTR" it is
  // taken for a settings field and refused for its missing '='.
  if (a.prefix == u"ASRL" && i < fields.size() &&
      fields[i].compare(u"INSTR", Qt::CaseInsensitive) == 0)
    ++i;
  if (i < fields.size()) {
    if (!fields[i].contains(u'=')) bad(text, QStringLiteral("unexpected \"%1\"").arg(fields[i]));
    a.serial = parseSerialSettings(fields[i]);
    a.serialSettingsGiven = true;
    ++i;
  }
  if (i < fields.size()) bad(text, QStringLiteral("unexpected \"%1\"").arg(fields[i]));
}

}  // namespace

int handshakeCode(Handshake h) {
  // The codes start at 1 but the enumeration at 0, so a cast cannot replace the switch.
  switch (h) {
    case Handshake::None:
      return 1;
    case Handshake::XonXoff:
      return 2;
    case Handshake::RtsCts:
      return 3;
    case Handshake::DtrDsr:
      return 4;
  }
  return 1;
}

Handshake handshakeFromCode(int code) {
  switch (code) {
    case 2:
      return Handshake::XonXoff;
    case 3:
      return Handshake::RtsCts;
    case 4:
      return Handshake::DtrDsr;
    default:
      return Handshake::None;
  }
}

QString handshakeText(Handshake h) {
  switch (h) {
    case Handshake::None:
      return {};
    case Handshake::XonXoff:
      return QStringLiteral("XON_XOFF");
    case Handshake::RtsCts:
      return QStringLiteral("RTS_CTS");
    case Handshake::DtrDsr:
      return QStringLiteral("DTR_DSR");
  }
  return {};
}

QString parityText(Parity p) {
  switch (p) {
    case Parity::None:
      return QStringLiteral("NONE");
    case Parity::Odd:
      return QStringLiteral("ODD");
    case Parity::Even:
      return QStringLiteral("EVEN");
  }
  return {};
}

SerialSettings parseSerialSettings(QStringView text, const SerialSettings &defaults) {
  // Starts from the defaults and overwrites only what the text names; when a key comes twice, the
  // later value wins.
  SerialSettings s = defaults;
  if (text.size() > kMaxAddressLength) failArgument(QStringLiteral("Serial settings are too long"));
  const auto badSetting = [&](const QString &why) -> void {
    failArgument(
        QStringLiteral("Invalid serial settings \"%1\": %2").arg(text.left(200).toString(), why));
  };
  for (QStringView item : text.split(u',')) {
    item = item.trimmed();
    if (item.isEmpty()) continue;
    const qsizetype eq = item.indexOf(u'=');
    if (eq < 0) badSetting(QStringLiteral("\"%1\" is not KEY=VALUE").arg(item.toString()));
    const QStringView key = item.left(eq).trimmed();
    const QStringView value = item.mid(eq + 1).trimmed();
    if (key.compare(u"BAUD", Qt::CaseInsensitive) == 0) {
      if (value.isEmpty()) continue;
      const int v = number(value);
      // number gives -1 for text that is no number, so this one range check refuses "fast", "0"
      // and "5000000" alike.
      if (v < 1 || v > 4000000)
        badSetting(QStringLiteral("baud rate \"%1\"").arg(value.toString()));
      s.baudRate = v;
    } else if (key.compare(u"PARITY", Qt::CaseInsensitive) == 0) {
      if (value.isEmpty()) continue;
      if (value.compare(u"NONE", Qt::CaseInsensitive) == 0)
        s.parity = Parity::None;
      else if (value.compare(u"ODD", Qt::CaseInsensitive) == 0)
        s.parity = Parity::Odd;
      else if (value.compare(u"EVEN", Qt::CaseInsensitive) == 0)
        s.parity = Parity::Even;
      else
        badSetting(QStringLiteral("parity \"%1\"").arg(value.toString()));
    } else if (key.compare(u"SIZE", Qt::CaseInsensitive) == 0) {
      if (value.isEmpty()) continue;
      const int v = number(value);
      if (v < 5 || v > 8) badSetting(QStringLiteral("data bits \"%1\"").arg(value.toString()));
      s.dataBits = v;
    } else if (key.compare(u"HANDSHAKE", Qt::CaseInsensitive) == 0) {
      // Unlike for the other keys, an empty value is a choice here: it sets None whatever the
      // defaults hold. serialSettingsText writes None as an empty value, so its text reads back
      // unchanged.
      if (value.isEmpty() || value.compare(u"NONE", Qt::CaseInsensitive) == 0)
        s.handshake = Handshake::None;
      else if (value.compare(u"XON_XOFF", Qt::CaseInsensitive) == 0)
        s.handshake = Handshake::XonXoff;
      else if (value.compare(u"RTS_CTS", Qt::CaseInsensitive) == 0)
        s.handshake = Handshake::RtsCts;
      else if (value.compare(u"DTR_DSR", Qt::CaseInsensitive) == 0)
        s.handshake = Handshake::DtrDsr;
      else
        badSetting(QStringLiteral("handshake \"%1\"").arg(value.toString()));
    } else {
      badSetting(QStringLiteral("unknown setting \"%1\"").arg(key.toString()));
    }
  }
  return s;
}

QString serialSettingsText(const SerialSettings &s) {
  return QStringLiteral("BAUD=%1,PARITY=%2,SIZE=%3,HANDSHAKE=%4")
      .arg(s.baudRate)
      .arg(parityText(s.parity))
      .arg(s.dataBits)
      .arg(handshakeText(s.handshake));
}

Address parseAddress(QStringView text, const QStringList &customPrefixes) {
  if (text.size() > kMaxAddressLength) bad(text, QStringLiteral("too long"));
  Address a;
  a.text = text.toString();
  const QStringView t = text.trimmed();
  if (t.isEmpty()) bad(text, QStringLiteral("empty"));

  if (t.startsWith(u"visa://", Qt::CaseInsensitive)) {
    const QStringView rest = t.mid(7);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash <= 0 || slash + 1 >= rest.size())
      bad(text, QStringLiteral("expected visa://HOST/ADDRESS"));
    a.kind = AddressKind::Remote;
    a.prefix = QStringLiteral("VISA");
    a.remoteHost = rest.left(slash).toString();
    a.remoteAddress = rest.mid(slash + 1).toString();
    return a;
  }

  a.fields = t.toString().split(QStringLiteral("::"));
  for (QString &f : a.fields) f = f.trimmed();
  const QString first = a.fields[0].toUpper();

  // The built-in kinds are tried before the custom ones, so a custom prefix that begins with GPIB,
  // TCPIP, ASRL, COM or USB is never reached.
  const auto has = [&](QStringView p) { return first.startsWith(p); };

  if (has(u"GPIB")) {
    a.kind = AddressKind::Gpib;
    a.prefix = QStringLiteral("GPIB");
    // Fields end at "::" or at a comma ("GPIB2,5" is board 2, address 5).
    QStringList f;
    for (const QString &part : a.fields)
      for (const QString &piece : part.split(u',')) f << piece.trimmed();
    a.board = splitPrefix(f[0].toUpper(), u"GPIB");
    if (a.board < 0 || a.board > 99) bad(text, QStringLiteral("bad board number"));
    f.removeFirst();
    // A lone "INSTR" stays and fails below as a primary address, so "GPIB0::INSTR" is not taken
    // for the board itself.
    if (f.size() > 1 && f.last().compare(u"INSTR", Qt::CaseInsensitive) == 0) f.removeLast();
    // "GPIB0" alone (with its number) names the board itself.
    if (f.isEmpty()) {
      // Four characters mean a bare "GPIB", which names no board. Otherwise primary stays -1, the
      // mark of a board address.
      if (first.size() == 4)
        bad(text, QStringLiteral("expected GPIB[board]::address or a board name GPIBn"));
      return a;
    }
    if (f.size() > 2) bad(text, QStringLiteral("expected GPIB[board]::address[::secondary]"));
    a.primary = number(f[0]);
    if (a.primary < 0 || a.primary > 30)
      bad(text, QStringLiteral("primary address must be 0 to 30"));
    if (f.size() == 2) {
      a.secondary = number(f[1]);
      // Both ranges are stored as written: 96 stays 96 and does not become 0, so users of the
      // field must expect either form.
      if (a.secondary < 0 || (a.secondary > 30 && (a.secondary < 96 || a.secondary > 126)))
        bad(text, QStringLiteral("secondary address must be 0 to 30 or 96 to 126"));
    }
    return a;
  }
  if (has(u"TCPIP")) {
    a.prefix = QStringLiteral("TCPIP");
    a.board = splitPrefix(first, u"TCPIP");
    if (a.board < 0 || a.board > 99) bad(text, QStringLiteral("bad interface number"));
    if (a.fields.size() < 2 || a.fields[1].isEmpty()) bad(text, QStringLiteral("no host"));
    a.host = a.fields[1];
    for (QChar c : a.host)
      if (!isHostChar(c)) bad(text, QStringLiteral("bad host name"));
    if (a.host.startsWith(u'[') && a.host.endsWith(u']')) a.host = a.host.mid(1, a.host.size() - 2);
    // The last field decides between the two LAN kinds. "TCPIP::host::5025" without SOCKET is a
    // VXI-11 address whose device name is "5025".
    const QString last = a.fields.last().toUpper();
    if (last == u"SOCKET") {
      if (a.fields.size() != 4) bad(text, QStringLiteral("expected TCPIP[n]::host::port::SOCKET"));
      const int p = number(a.fields[2]);
      if (p < 1 || p > 65535) bad(text, QStringLiteral("port must be 1 to 65535"));
      a.kind = AddressKind::Socket;
      a.port = uint16_t(p);
      return a;
    }
    a.kind = AddressKind::Vxi11;
    // With prefix, host and "INSTR" gone, at most the device name may remain. A trailing "::"
    // leaves an empty name, which is refused below.
    QStringList f = a.fields.mid(2);
    if (!f.isEmpty() && f.last().compare(u"INSTR", Qt::CaseInsensitive) == 0) f.removeLast();
    if (f.size() > 1) bad(text, QStringLiteral("expected TCPIP[n]::host[::device]::INSTR"));
    a.device = f.isEmpty() ? QStringLiteral("inst0") : f[0];
    if (a.device.isEmpty()) bad(text, QStringLiteral("empty device name"));
    return a;
  }
  if (has(u"ASRL") || has(u"COM")) {
    a.kind = AddressKind::Serial;
    a.prefix = has(u"ASRL") ? QStringLiteral("ASRL") : QStringLiteral("COM");
    a.board = splitPrefix(first, a.prefix);
    // splitPrefix gives 0 for a missing number, so plain "COM" is refused here, while "GPIB::5"
    // means board 0.
    if (a.board < 1 || a.board > 256) bad(text, QStringLiteral("port number must be 1 to 256"));
    parseSerialTail(text, a, a.fields, 1);
    return a;
  }
  if (has(u"USB")) {
    a.kind = AddressKind::Usb;
    a.prefix = QStringLiteral("USB");
    a.board = splitPrefix(first, u"USB");
    if (a.board < 0 || a.board > 99) bad(text, QStringLiteral("bad interface number"));
    QStringList f = a.fields.mid(1);
    if (!f.isEmpty() && f.last().compare(u"INSTR", Qt::CaseInsensitive) == 0) f.removeLast();
    if (f.size() < 3 || f.size() > 4)
      bad(text, QStringLiteral("expected USB[n]::vendor::product::serial[::INSTR]"));
    a.usbVendor = f[0];
    a.usbProduct = f[1];
    a.usbSerial = f[2];
    return a;
  }
  // The first listed prefix that fits wins, so a longer prefix such as "SIMX" has to stand ahead
  // of "SIM" in the list.
  for (const QString &p : customPrefixes) {
    if (first.startsWith(p)) {
      a.kind = AddressKind::Custom;
      a.prefix = p;
      a.board = splitPrefix(first, p);
      if (a.board < 0) bad(text, QStringLiteral("bad interface number"));
      return a;
    }
  }
  bad(text, QStringLiteral("unknown kind of address"));
}

bool matchesPattern(QStringView s, QStringView p) {
  // Iterative glob with backtracking on the last '*'.
  qsizetype si = 0, pi = 0, star = -1, mark = 0;
  // A '*' first stands for nothing. On a mismatch the scan returns to just behind the last '*' and
  // lets it take one more character: with "GPIB0" and "G*0" the star takes "", "P", "PI" and "PIB"
  // before '0' fits. Earlier stars need no retry, as they already matched the shortest run that
  // works.
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi].toUpper() == s[si].toUpper())) {
      ++si;
      ++pi;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = si;
    } else if (star >= 0) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  // An empty string matches only an empty pattern or one made of stars alone.
  return pi == p.size();
}

}  // namespace norvik::io
