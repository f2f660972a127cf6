#pragma once
// The texts of an error report: the short message, the details text with its help reference
// lines, the shown details and the help list parsed out of them, the system texts of error
// codes, and the library's assertion box.
#include "platform/automation/hresult.h"
#include "platform/automation/source_location.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace norvik::errors {

// String table of the library.
inline const QString kLibraryName = QStringLiteral("ZKErrorUtilities");     // 100
inline const QString kDefaultTitle = QStringLiteral("ZK Error Utilities");  // 101
inline const QString kHelpTitle = QStringLiteral("Help File: ");            // 102
inline const QString kContextTitle = QStringLiteral(", Context: ");         // 103

// A details line longer than this shows cut to it.
constexpr qsizetype kShownLineLength = 256;

// What a program reports.
struct ErrorReport {
  int32_t errorCode = 0;
  QString description = {};
  QString function = {};
  int32_t lineNumber = 0;
  QString fileName = {};
  int32_t helpContext = 0;
  QString helpFile = {};
};

struct FormattedMessage {
  QString shortMessage;  // Description, CR LF, and "Function: " + Function + CR LF when given
  QString
      details;  // error number, system text, description, function, line and file, help reference
  QString helpFile;  // the report's help file, or the default one
  int32_t helpContext = 0;
};

// The system's message text for a code, as the platform's message service gives it (ending in
// its own CR LF), or nullopt when it has none.
std::optional<QString> systemText(HRESULT code);

// The facility of a code (bits 16 to 28); 4 is the interface-specific facility, whose codes mean
// what their interface says and have no system text in the details.
constexpr int32_t facilityOf(HRESULT code) { return int32_t((uint32_t(code) >> 16) & 0x1FFFu); }
constexpr int32_t kFacilityInterface = 4;

// Composes the short message and the details of a report.
FormattedMessage formatMessage(const ErrorReport &report, const QString &defaultHelpFile);

// The lines that report an earlier error, appended to the details.
QString priorErrorText(const QString &source, const QString &description);

struct HelpReference {
  QString helpFile;
  int32_t helpContext = 0;
  bool operator==(const HelpReference &) const = default;
};

struct ParsedDetails {
  QString shownDetails;             // the details without their help reference lines
  std::vector<HelpReference> help;  // in the order of the details
};

// Takes the help reference lines ("Help File: NAME, Context: N") out of a details text, line by
// line: a line ends at a line feed (a carriage return just before it belongs to the line end),
// each line shows cut to 256 characters, a help file name ends at the first comma of its own
// line, and a reference line without a comma is dropped without an entry. An empty name stands
// for the default help file with context 0. Text after the last line feed is not looked at.
ParsedDetails parseOutHelpInfo(const QString &details, const QString &defaultHelpFile);

// The number that a C-library string-to-long conversion reads at the start of `text` (blanks,
// a sign, decimal digits), limited to the 32-bit range; 0 when there is none.
int32_t leadingLong(QStringView text);

// Whether a help file name from an error text may be handed to the help launcher: a local file
// name, not an address with a scheme ("http:", "file:") and no control characters.
bool isLocalHelpFileName(const QString &name);

// The library's assertion box: a message box titled "ASSERT ZKStdError" with the text
// "Function: " + operation + ",  Line: " + line of the check + LF + complaint. The operation goes
// on after it.
inline const QString kAssertTitle = QStringLiteral("ASSERT ZKStdError");
QString assertText(const QString &operation, const QString &complaint, int line);
void assertBox(const QString &operation, const QString &complaint,
               ::norvik::SourceLocation where = ::norvik::SourceLocation::current());

}  // namespace norvik::errors
