/*
 * Turns a reported error into the text a user reads, and takes such a text apart again.
 * formatMessage composes a short message and a details text, drawing on systemText for the code's
 * meaning and closing the details with a help reference line. parseOutHelpInfo later finds such
 * lines by the same kHelpTitle and kContextTitle, so writer and parser must change together. The
 * parser reads only up to the last line feed, which is why every piece of details has to end in CR
 * LF. Apart from constants, nothing is kept between calls.
 */
#include "servers/errors/formatting.h"

#include "platform/automation/error.h"
#include "platform/ui/ui.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>

namespace norvik::errors {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Texts of the system's message table for the codes programs of the suite meet, in the wording
// of the platform the product was written for. Win32 codes are found both bare and as
// 0x8007xxxx.
const QHash<uint32_t, QString> &win32Texts() {
  // Built on the first call and kept for the rest of the run; C++ makes the initialisation of a
  // function-local static thread safe, and lookups only read it.
  static const QHash<uint32_t, QString> t{
      {0, QStringLiteral("The operation completed successfully.")},
      {1, QStringLiteral("Incorrect function.")},
      {2, QStringLiteral("The system cannot find the file specified.")},
      {3, QStringLiteral("The system cannot find the path specified.")},
      {4, QStringLiteral("The system cannot open the file.")},
      {5, QStringLiteral("Access is denied.")},
      {6, QStringLiteral("The handle is invalid.")},
      {8, QStringLiteral("Not enough storage is available to process this command.")},
      {14, QStringLiteral("Not enough storage is available to complete this operation.")},
      {21, QStringLiteral("The device is not ready.")},
      {31, QStringLiteral("A device attached to the system is not functioning.")},
      {32, QStringLiteral(
               "The process cannot access the file because it is being used by another process.")},
      {80, QStringLiteral("The file exists.")},
      {87, QStringLiteral("The parameter is incorrect.")},
      {110, QStringLiteral("The system cannot open the device or file specified.")},
      {122, QStringLiteral("The data area passed to a system call is too small.")},
      {126, QStringLiteral("The specified module could not be found.")},
      {127, QStringLiteral("The specified procedure could not be found.")},
      {183, QStringLiteral("Cannot create a file when that file already exists.")},
      {1460, QStringLiteral("This operation returned because the timeout period expired.")},
  };
  return t;
}

// COM and automation codes. The interface-specific ones (0x8004xxxx) are listed for the lookup;
// the details never show them. The GPIB server's own codes 0x80040500 to 0x80040503 and the
// I/O control's 0x80040000 + n have no system text.
const QHash<uint32_t, QString> &comTexts() {
  static const QHash<uint32_t, QString> t{
      {0x80004001u, QStringLiteral("Not implemented")},
      {0x80004002u, QStringLiteral("No such interface supported")},
      {0x80004003u, QStringLiteral("Invalid pointer")},
      {0x80004004u, QStringLiteral("Operation aborted")},
      {0x80004005u, QStringLiteral("Unspecified error")},
      {0x8000FFFFu, QStringLiteral("Catastrophic failure")},
      {0x80020001u, QStringLiteral("Unknown interface.")},
      {0x80020003u, QStringLiteral("Member not found.")},
      {0x80020004u, QStringLiteral("Parameter not found.")},
      {0x80020005u, QStringLiteral("Type mismatch.")},
      {0x80020006u, QStringLiteral("Unknown name.")},
      {0x80020007u, QStringLiteral("No named arguments.")},
      {0x80020008u, QStringLiteral("Bad variable type.")},
      {0x80020009u, QStringLiteral("Exception occurred.")},
      {0x8002000Au, QStringLiteral("Out of present range.")},
      {0x8002000Bu, QStringLiteral("Invalid index.")},
      {0x8002000Cu, QStringLiteral("Unknown language.")},
      {0x8002000Du, QStringLiteral("Memory is locked.")},
      {0x8002000Eu, QStringLiteral("Invalid number of parameters.")},
      {0x8002000Fu, QStringLiteral("Parameter not optional.")},
      {0x80020010u, QStringLiteral("Invalid callee.")},
      {0x80020011u, QStringLiteral("Does not support a collection.")},
      {0x80020012u, QStringLiteral("Division by zero.")},
      {0x80020013u, QStringLiteral("Buffer too small")},
      {0x80040110u,
       QStringLiteral("Class does not support aggregation (or class object is remote)")},
      {0x80040111u, QStringLiteral("ClassFactory cannot supply requested class")},
      {0x80040112u, QStringLiteral("Class is not licensed for use")},
      {0x80040150u, QStringLiteral("Could not read key from registry")},
      {0x80040151u, QStringLiteral("Could not write key to registry")},
      {0x80040152u, QStringLiteral("Could not find the key in the registry")},
      {0x80040153u, QStringLiteral("Invalid value for registry")},
      {0x80040154u, QStringLiteral("Class not registered")},
      {0x80040155u, QStringLiteral("Interface not registered")},
      {0x800401F0u, QStringLiteral("CoInitialize has not been called.")},
      {0x800401F3u, QStringLiteral("Invalid class string")},
      {0x800401F5u, QStringLiteral("Application not found")},
      {0x800401F8u, QStringLiteral("DLL for class not found")},
      {0x800401F9u, QStringLiteral("Error in the DLL")},
      {0x800401FDu, QStringLiteral("Object is not connected to server")},
      {0x80080005u, QStringLiteral("Server execution failed")},
  };
  return t;
}

}  // namespace

std::optional<QString> systemText(HRESULT code) {
  // Failure codes are negative as signed values while the tables are keyed by unsigned ones, so
  // the lookup works on the same bits taken as unsigned.
  const uint32_t u = uint32_t(code);
  if (isRuntimeError(code)) {
    // Runtime errors read as the runtime words them; a number it has no text for has none.
    const int n = int(u & 0xFFFFu);
    const QString text = runtimeErrorText(n);
    // n lies between 0 and 65535, so -1 can't be a real number and its text is the one given for
    // unknown numbers. Getting that text back means n has none of its own.
    if (text == runtimeErrorText(-1)) return std::nullopt;
    return text + kCrLf;
  }
  if (auto it = comTexts().constFind(u); it != comTexts().cend()) return *it + kCrLf;
  // The start value is in no table, so a code of neither Win32 form falls through to nullopt. For
  // example, 5 and 0x80070005 both become 5 and read "Access is denied.", while 0x80040500 keeps
  // the start value and finds nothing.
  uint32_t win32 = std::numeric_limits<uint32_t>::max();
  if (u <= 0xFFFFu)
    win32 = u;
  else if ((u & 0xFFFF0000u) == 0x80070000u)
    win32 = u & 0xFFFFu;
  if (auto it = win32Texts().constFind(win32); it != win32Texts().cend()) return *it + kCrLf;
  return std::nullopt;
}

FormattedMessage formatMessage(const ErrorReport &r, const QString &defaultHelpFile) {
  FormattedMessage m;
  m.shortMessage = r.description + kCrLf;
  if (!r.function.isEmpty()) m.shortMessage += QStringLiteral("Function: ") + r.function + kCrLf;

  // "%ld, (0x%lx)" of a 32-bit code.
  m.details = QStringLiteral("Error Number: %1, (0x%2)")
                  .arg(r.errorCode)
                  .arg(uint32_t(r.errorCode), 0, 16) +
              kCrLf;
  // 0x80070005 has facility 7 and gets its system text. 0x80040154 has facility 4, so its text is
  // left out here although systemText knows it.
  if (facilityOf(r.errorCode) != kFacilityInterface) {
    if (auto text = systemText(r.errorCode); text && !text->isEmpty()) m.details += *text;
  }
  if (!r.description.isEmpty()) m.details += r.description + kCrLf;
  if (!r.function.isEmpty()) m.details += QStringLiteral("Function: ") + r.function + kCrLf;
  if (r.lineNumber > 0)
    m.details += QStringLiteral("Line: ") + QString::number(r.lineNumber) + QStringLiteral(",   ");
  if (!r.fileName.isEmpty()) m.details += QStringLiteral("File: ") + r.fileName;
  // Line and file share one text line, and this ends it whichever of them was given. When both are
  // missing, an empty line remains in the details.
  m.details += kCrLf;

  m.helpFile = r.helpFile.isEmpty() ? defaultHelpFile : r.helpFile;
  m.helpContext = r.helpContext;
  // Written even when no help file is known, giving "Help File: , Context: 0", which the parser
  // reads as the default help file. With "zk.hlp" and 12 it gives "Help File: zk.hlp, Context:
  // 12".
  m.details += kHelpTitle + m.helpFile + kContextTitle + QString::number(m.helpContext) + kCrLf;
  return m;
}

QString priorErrorText(const QString &source, const QString &description) {
  // The details already end in CR LF, so the leading one here makes an empty line before the prior
  // error.
  return kCrLf + QStringLiteral("Prior Error:") + kCrLf + QStringLiteral("COM Object:  ") + source +
         kCrLf + description + kCrLf;
}

int32_t leadingLong(QStringView text) {
  qsizetype i = 0;
  auto isSpace = [](QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
  };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  // The increment consumes either sign, but only a minus sets the flag. Only one sign is taken, so
  // "+-5" reads as 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  // The negative range reaches one further, to 2147483648, which a 32-bit integer can't hold as a
  // positive number; hence the 64-bit arithmetic.
  const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                 : int64_t(std::numeric_limits<int32_t>::max());
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    // Limiting after each digit keeps the next multiplication far inside 64 bits however many
    // digits follow. "4294967296" passes the limit at its last digit and reads as 2147483647.
    if (value > limit) value = limit;  // out of range reads as the range's end
  }
  return int32_t(negative ? -value : value);
}

ParsedDetails parseOutHelpInfo(const QString &details, const QString &defaultHelpFile) {
  static const QString op = QStringLiteral("CZKStdError::ParseOutHelpInfo");
  ParsedDetails out;
  // The box doesn't end the parse: an empty text simply leaves the loop at once with empty
  // results.
  if (details.size() < 2) assertBox(op, QStringLiteral("Invalid string length!"));

  const qsizetype t = kHelpTitle.size();
  qsizetype pos = 0;
  for (;;) {
    const qsizetype lf = details.indexOf(u'\n', pos);
    if (lf < 0) break;  // text after the last line feed is not looked at
    qsizetype length = lf - pos;
    // The length test keeps an empty line from looking at the character before its own start,
    // which for the first line would be index -1.
    if (length > 0 && details[lf - 1] == u'\r') --length;
    const QStringView line = QStringView(details).mid(pos, length);
    // Must move on before the checks below, because their continue statements would otherwise read
    // the same line forever.
    pos = lf + 1;

    // The cut text serves only for display and for recognising the title; the help reference is
    // read from the full line, so a long file name isn't shortened.
    const QStringView shown = line.left(kShownLineLength);
    if (!shown.startsWith(kHelpTitle)) {
      out.shownDetails += shown.toString() + kCrLf;
      continue;
    }
    // The line starts with the title, so this means it holds nothing else. It is dropped from both
    // the shown text and the help list.
    if (line.size() <= t) {
      assertBox(op, QStringLiteral("lLineLength <= lHelpTitleLength"));
      continue;
    }
    // The file name ends at the first comma of its own line.
    const qsizetype comma = line.indexOf(u',', t);
    if (comma < 0) continue;
    const QStringView name = line.mid(t, comma - t);
    // In "Help File: , Context: 5" the comma follows the title directly, so the default file is
    // entered with context 0 and the 5 isn't read.
    if (name.isEmpty()) {
      out.help.push_back({defaultHelpFile, 0});
    } else {
      // kContextTitle begins with the comma itself, so its length counts from there. In "Help
      // File: zk.hlp, Context: 12" the comma is at 17 and the number at 17 + 11 = 28. The
      // characters skipped aren't compared with the title, and a line that ends before the number
      // gives context 0.
      const qsizetype number = comma + kContextTitle.size();
      out.help.push_back(
          {name.toString(), number < line.size() ? leadingLong(line.mid(number)) : 0});
    }
  }
  return out;
}

bool isLocalHelpFileName(const QString &name) {
  if (name.trimmed().isEmpty()) return false;
  for (QChar c : name) {
    if (c.category() == QChar::Other_Control) return false;
  }
  // A scheme ("http:", "file:", "mailto:") makes an address; a single letter before the colon
  // is a drive, which stays a (foreign) local name.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
  if (scheme.match(name).hasMatch()) return false;
  return !name.contains(QStringLiteral("://"));
}

QString assertText(const QString &operation, const QString &complaint, int line) {
  return QStringLiteral("Function: ") + operation + QStringLiteral(",  Line: ") +
         QString::number(line) + QLatin1Char('\n') + complaint;
}

void assertBox(const QString &operation, const QString &complaint, ::norvik::SourceLocation where) {
  // The default argument in the declaration supplies the location, so the line shown is that of
  // the failed check and not of this function.
  ui::msgBox(assertText(operation, complaint, int(where.line())), ui::vbOKOnly, kAssertTitle);
}

}  // namespace norvik::errors
