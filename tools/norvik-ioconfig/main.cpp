// norvik-ioconfig: the I/O library's resource list, from the command line. Lists, adds, tests
// and removes the LAN instruments that Find Instrument lists and the COM ports mapped to serial
// devices, and switches the broadcast search for LAN instruments on or off. Everything lives in
// the per-user settings under "Quelvar\QvrIOUtils" (see platform/io/README.md).
#include "platform/io/address.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace norvik;

const QString kKey = QStringLiteral("Quelvar\\QvrIOUtils");
const QString kLan = QStringLiteral("LAN Resources");
// Read directly in this program, but changed through io::serialports::setDevicePath().
const QString kSerial = QStringLiteral("Serial Ports");
const QString kSearch = QStringLiteral("LAN Search");

// Exit codes: 2 when the command line itself is wrong, 1 when a well-formed command could not be
// carried out. Success is 0.
constexpr int kUsage = 2, kFailed = 1;

void usage(FILE *to) {
  std::fputs(
      "Usage: norvik-ioconfig list\n"
      "       norvik-ioconfig add NAME ADDRESS\n"
      "       norvik-ioconfig add COMn DEVICE\n"
      "       norvik-ioconfig test NAME|COMn|ADDRESS [--timeout MS]\n"
      "       norvik-ioconfig remove NAME|COMn\n"
      "       norvik-ioconfig broadcast on|off\n"
      "\n"
      "The instruments that Find Instrument lists besides GPIB and USB:\n"
      "  list       the LAN instruments, the COM ports and whether the broadcast search is on\n"
      "  add        a LAN instrument under a name of your choice, its ADDRESS one of\n"
      "               TCPIP0::HOST::inst0::INSTR      (VXI-11)\n"
      "               TCPIP0::HOST::PORT::SOCKET      (raw socket, e.g. port 5025)\n"
      "             or a COM port (COM1 to COM256) on a serial device under /dev,\n"
      "             e.g. add COM3 /dev/ttyUSB0; an existing entry of that name is replaced\n"
      "  test       sends *IDN? and prints the reply\n"
      "  remove     the LAN instrument or COM port of that name\n"
      "  broadcast  on: Find Instrument also lists the LAN instruments that answer a\n"
      "             broadcast on every network of this computer; off (the default): it\n"
      "             sends nothing onto the network\n"
      "  --help     this text\n",
      to);
}

// Returns the exit code, so a caller can report and leave in one statement.
int usageError(const QString &text) {
  std::fprintf(stderr, "norvik-ioconfig: %s\n", qPrintable(text));
  std::fputs("Try 'norvik-ioconfig --help'.\n", stderr);
  return kUsage;
}

int failure(const QString &text) {
  std::fprintf(stderr, "norvik-ioconfig: %s\n", qPrintable(text));
  return kFailed;
}

// Results go to stdout while errors and notes go to stderr, so a script can read the output alone.
void out(const QString &text) { std::printf("%s\n", qPrintable(text)); }

// "COM7" (any letter case) as 7; nullopt for any other name.
std::optional<int> comNumber(const QString &name) {
  // At most three digits, so toInt() cannot overflow. The range check below then drops COM0 and
  // COM257 to COM999, while COM007 passes as 7.
  static const QRegularExpression re(QStringLiteral("^COM([0-9]{1,3})$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(name);
  if (!m.hasMatch()) return std::nullopt;
  const int n = m.captured(1).toInt();
  if (n < 1 || n > 256) return std::nullopt;
  return n;
}

// A name of the LAN list: printable, no leading or trailing blanks, at most 64 characters.
bool validName(const QString &name) {
  if (name.isEmpty() || name.size() > 64 || name.trimmed() != name) return false;
  // Control characters fail isPrint(). A tab or line feed in a name would break the one line per
  // entry, split by a tab, that list() prints.
  return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isPrint(); });
}

// The stored entry of that name (names are matched without regard to letter case).
std::optional<std::pair<QString, QString>> lanEntry(const QString &name) {
  // The pair holds the name as it was stored, not as it was typed. add() and remove() pass that
  // spelling to deleteSetting().
  for (const auto &e : settings::getAllSettings(kKey, kLan))
    if (e.first.compare(name, Qt::CaseInsensitive) == 0) return e;
  return std::nullopt;
}

bool broadcastOn() {
  const QString v = settings::getSetting(kKey, kSearch, QStringLiteral("Broadcast")).trimmed();
  // Anything but these two spellings counts as off, a missing or empty value included.
  return v == u"1" || v.compare(u"True", Qt::CaseInsensitive) == 0;
}

int list() {
  auto lan = settings::getAllSettings(kKey, kLan);
  // Pairs compare by name first, in plain character order: "Zeta" comes before "alpha".
  std::sort(lan.begin(), lan.end());
  out(QStringLiteral("LAN instruments:"));
  if (lan.empty()) out(QStringLiteral("  (none; add one with: norvik-ioconfig add NAME ADDRESS)"));
  for (const auto &[name, address] : lan) out(QStringLiteral("  %1\t%2").arg(name, address));
  out(QStringLiteral("Serial ports:"));
  // Collected as numbers so that COM2 sorts before COM10, which text order would reverse. Stored
  // names that comNumber() refuses are left out.
  std::vector<std::pair<int, QString>> ports;
  for (const auto &[name, device] : settings::getAllSettings(kKey, kSerial))
    if (const auto n = comNumber(name)) ports.emplace_back(*n, device);
  std::sort(ports.begin(), ports.end());
  if (ports.empty()) out(QStringLiteral("  (none mapped; COMn is /dev/ttyS<n-1>)"));
  for (const auto &[n, device] : ports) out(QStringLiteral("  COM%1\t%2").arg(n).arg(device));
  out(QStringLiteral("Broadcast search: %1")
          .arg(broadcastOn() ? QStringLiteral("on") : QStringLiteral("off")));
  return 0;
}

int add(const QString &name, const QString &value) {
  // A COM name makes this a serial mapping whatever the value is, so a LAN address given for COM3
  // is refused as a device path.
  if (const auto n = comNumber(name)) {
    // The same rule as the library applies when it reads the table: a clean path under /dev.
    if (!value.startsWith(u"/dev/") || QDir::cleanPath(value) != value)
      return usageError(QStringLiteral("\"%1\" is no device path under /dev (for example "
                                       "/dev/ttyUSB0)")
                            .arg(value));
    // Only a note, not an error: the adapter may be unplugged now and the mapping still wanted.
    if (!QFileInfo::exists(value))
      std::fprintf(stderr, "norvik-ioconfig: note: %s does not exist now\n", qPrintable(value));
    // No result is taken from this call, so the path is read back below to find out whether it was
    // stored.
    io::serialports::setDevicePath(*n, value);
    if (io::serialports::devicePath(*n) != value)
      return failure(
          QStringLiteral("the settings could not be written (%1)").arg(settings::storePath()));
    out(QStringLiteral("COM%1 is %2").arg(*n).arg(value));
    return 0;
  }
  // Reached only when comNumber() refused the name. COM0 and COM300 stop here, and so does
  // "Comet", which keeps LAN names from looking like serial ports.
  if (name.startsWith(u"COM", Qt::CaseInsensitive))
    return usageError(QStringLiteral("serial ports are COM1 to COM256, not \"%1\"").arg(name));
  if (!validName(name))
    return usageError(QStringLiteral("\"%1\" is no usable name (1 to 64 printable characters, "
                                     "no leading or trailing blanks)")
                          .arg(name));
  io::Address a;
  try {
    // Parsed to check it and learn its kind; what gets saved is the text as typed.
    a = io::parseAddress(value);
  } catch (const io::IoError &e) {
    return usageError(QStringLiteral("\"%1\" is no address: %2").arg(value, e.message()));
  }
  // An address can parse and still not belong in this list, such as GPIB0::7::INSTR.
  if (a.kind != io::AddressKind::Vxi11 && a.kind != io::AddressKind::Socket)
    return usageError(QStringLiteral("\"%1\" is no LAN address (TCPIP0::HOST::inst0::INSTR or "
                                     "TCPIP0::HOST::PORT::SOCKET)")
                          .arg(value));
  // One entry per name: a name given again replaces its address.
  if (const auto old = lanEntry(name)) settings::deleteSetting(kKey, kLan, old->first);
  // The old entry went under its own spelling, so adding "scope" over a stored "Scope" leaves one
  // entry, in the new spelling.
  if (!settings::saveSetting(kKey, kLan, name, value))
    return failure(
        QStringLiteral("the settings could not be written (%1)").arg(settings::storePath()));
  out(QStringLiteral("%1 is %2").arg(name, value));
  return 0;
}

int remove(const QString &name) {
  if (const auto n = comNumber(name)) {
    // Stored keys are compared by number, so an entry written as "com7" or "COM07" counts as COM7
    // too.
    bool mapped = false;
    for (const auto &[key, device] : settings::getAllSettings(kKey, kSerial))
      if (comNumber(key) == n) mapped = true;
    if (!mapped) return failure(QStringLiteral("COM%1 is not mapped").arg(*n));
    io::serialports::setDevicePath(*n, QString());
    out(QStringLiteral("COM%1 removed").arg(*n));
    return 0;
  }
  const auto entry = lanEntry(name);
  if (!entry) return failure(QStringLiteral("no LAN instrument is named \"%1\"").arg(name));
  if (!settings::deleteSetting(kKey, kLan, entry->first))
    return failure(
        QStringLiteral("the settings could not be written (%1)").arg(settings::storePath()));
  out(QStringLiteral("%1 removed").arg(entry->first));
  return 0;
}

int test(const QString &what, int timeoutMs) {
  QString address = what;
  // A listed name wins. Any other text, such as COM3 or a full address, is used as the address
  // itself.
  if (const auto entry = lanEntry(what)) address = entry->second.trimmed();
  try {
    // The result is dropped: this only tells bad input (exit code 2) from an instrument that
    // cannot be reached (exit code 1).
    io::parseAddress(address);
  } catch (const io::IoError &e) {
    return usageError(QStringLiteral("\"%1\" is neither a listed name nor an address: %2")
                          .arg(what, e.message()));
  }
  try {
    const auto session = io::Manager::instance().open(address, timeoutMs);
    // open() got the limit for opening the session; this sets the same limit for the query.
    session->setTimeout(timeoutMs);
    const QString reply = session->query(u"*IDN?").trimmed();
    // A reply of nothing but blanks or a line end is empty once trimmed and counts as a failure.
    if (reply.isEmpty()) return failure(QStringLiteral("%1 answered nothing").arg(address));
    out(QStringLiteral("%1: %2").arg(address, reply));
    return 0;
  } catch (const io::IoError &e) {
    return failure(QStringLiteral("%1: %2").arg(address, e.message()));
  }
}

int broadcast(const QString &state) {
  // "ON" and "On" work as well. The state is stored as 1 or 0, and broadcastOn() reads 1 as on.
  const QString s = state.toLower();
  if (s != u"on" && s != u"off")
    return usageError(QStringLiteral("broadcast takes on or off, not \"%1\"").arg(state));
  if (!settings::saveSetting(kKey, kSearch, QStringLiteral("Broadcast"),
                             s == u"on" ? QStringLiteral("1") : QStringLiteral("0")))
    return failure(
        QStringLiteral("the settings could not be written (%1)").arg(settings::storePath()));
  out(QStringLiteral("Broadcast search: %1").arg(s));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Must exist before arguments() is called, which gives the command line as QStrings with the
  // program name first.
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // A bare call is an error, with the text on stderr and exit code 2; asking for help prints the
  // same text on stdout and succeeds.
  if (args.isEmpty()) {
    usage(stderr);
    return kUsage;
  }
  // Looked for among all words before anything else is parsed, so "add --help" shows the text
  // instead of a complaint about missing arguments.
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    usage(stdout);
    return 0;
  }
  int timeoutMs = io::Session::kDefaultTimeout;
  // The option and its value are taken out wherever they stand, before the command is read and
  // words are counted. "--timeout 500 test scope" and "test scope --timeout 500" both leave "test
  // scope". Other commands accept the option too, but only test() is given the value.
  if (const qsizetype t = args.indexOf(QStringLiteral("--timeout")); t >= 0) {
    bool ok = false;
    // As the last word, --timeout has no value: ok stays false and the call is refused without
    // reading past the end of the list.
    const int v = t + 1 < args.size() ? args[t + 1].toInt(&ok) : 0;
    if (!ok || v < 1 || v > 600000)
      return usageError(QStringLiteral("--timeout takes milliseconds from 1 to 600000"));
    timeoutMs = v;
    args.remove(t, 2);
  }
  const QString command = args.takeFirst();
  // Counts the words left after the command. The exact count is what makes args[0] and args[1]
  // valid below, so a name with blanks must be quoted in the shell.
  const auto need = [&](qsizetype n) { return args.size() == n; };
  if (command == u"list") {
    if (!need(0)) return usageError(QStringLiteral("list takes no arguments"));
    return list();
  }
  if (command == u"add") {
    if (!need(2)) return usageError(QStringLiteral("add takes a name and an address"));
    return add(args[0], args[1]);
  }
  if (command == u"remove") {
    if (!need(1)) return usageError(QStringLiteral("remove takes the name of one entry"));
    return remove(args[0]);
  }
  if (command == u"test") {
    if (!need(1)) return usageError(QStringLiteral("test takes a name or an address"));
    return test(args[0], timeoutMs);
  }
  if (command == u"broadcast") {
    if (!need(1)) return usageError(QStringLiteral("broadcast takes on or off"));
    return broadcast(args[0]);
  }
  // Commands are matched in lower case only, so "List" ends here as well.
  return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}
