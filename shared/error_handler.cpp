/*
 * Reports a procedure's error to the user and, in the Host variant, also appends it to a text log.
 * handleError takes the error, builds the technical text, writes the log and only then looks up
 * the localized text and shows the box that sendType selects. Names passed to addToStack go into
 * the next log record, and a successful write clears them. Handlers share one static slot for the
 * message lookup, which has to be filled before localized texts can be found.
 */
#include "shared/error_handler.h"

#include "platform/automation/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace norvik {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A function-local static exists from its first use, so the lookup can be set even during static
// initialisation. Until then it is empty, which handleError treats like a message that was not
// found.
CErrorHandler::MessageLookup &lookupSlot() {
  static CErrorHandler::MessageLookup lookup;
  return lookup;
}

// Folder for the support log when the program's folder cannot take it.
QString stateFolder() {
  // An unset, empty or relative XDG_STATE_HOME gives way to the home folder, so the result is then
  // ~/.local/state/norvik.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/norvik");
}

// Decides without creating anything. The folder must be writable even if the log already exists,
// and something other than a regular file under the log's name rules the folder out.
bool folderTakesLog(const QString &folder, const QString &file) {
  const QFileInfo dir(folder);
  if (!dir.isDir() || !dir.isWritable()) return false;
  const QFileInfo log(file);
  return !log.exists() || (log.isFile() && log.isWritable());
}

// The error current at the call: the exception in flight inside a catch block, else the
// thread's error record.
ErrorInfo currentError() {
  HRESULT hr = S_OK;
  // Outside a catch block there is no current exception; hr stays S_OK and the thread's record
  // alone decides.
  if (std::exception_ptr ex = std::current_exception()) hr = errorToHresult(ex);
  std::optional<ErrorInfo> info = getErrorInfo();
  // With an exception in flight the record counts only if its code is the same. If E_FAIL is in
  // flight and the record still holds E_NOTIMPL from earlier, the result is E_FAIL with the
  // standard text for that code.
  if (info && (hr == S_OK || info->hr == hr)) return *info;
  ErrorInfo e;
  if (hr != S_OK) {
    e.hr = hr;
    e.description = hresultText(hr);
  }
  return e;
}

}  // namespace

void CErrorHandler::setMessageLookup(MessageLookup lookup) { lookupSlot() = std::move(lookup); }

CErrorHandler::CErrorHandler() : CErrorHandler(Options{}) {}

// Empty options are filled from the running application first, because the log path and the help
// file name are built from them. A program named "host" gets Errorhost.txt and host.hlp.
CErrorHandler::CErrorHandler(Options options) : options_(std::move(options)) {
  if (options_.programTitle.isEmpty()) options_.programTitle = QCoreApplication::applicationName();
  if (options_.programFolder.isEmpty())
    options_.programFolder = QCoreApplication::applicationDirPath();
  if (options_.programName.isEmpty())
    options_.programName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  logPath_ = makeFilePath();
  // Add-ins start with logging off, so addToStack records nothing for them.
  saveLogToFile_ = options_.variant == Variant::Host;
  helpFileName_ = options_.programName + QStringLiteral(".hlp");
}

// Appends a closing record even if no error occurred. It uses the UI services and the date
// formatting, so the handler must be destroyed before those are.
CErrorHandler::~CErrorHandler() {
  if (saveLogToFile_ && options_.variant == Variant::Host)
    saveStackToFile(QStringLiteral("End of Program"));
}

QString CErrorHandler::makeFilePath() const {
  QString folder = options_.programFolder;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QString fileName = QStringLiteral("Error") + options_.programName + QStringLiteral(".txt");
  const QString inProgramFolder = folder + fileName;
  if (folderTakesLog(folder, inProgramFolder)) return inProgramFolder;
  // A program folder that cannot take the log: the user's state folder, same file name.
  return stateFolder() + QLatin1Char('/') + fileName;
}

void CErrorHandler::addToStack(const QString &procedureName) {
  if (!saveLogToFile_) return;
  // Copies from the oldest slot down, so no name is overwritten before it has moved. The newest
  // ends at index 0 and the oldest drops out.
  for (int i = kStackSize - 1; i > 0; --i) stack_[i] = stack_[i - 1];
  stack_[0] = procedureName;
}

QStringList CErrorHandler::stack() const { return QStringList(stack_.begin(), stack_.end()); }

void CErrorHandler::clearStack() {
  for (QString &s : stack_) s.clear();
}

void CErrorHandler::saveStackToFile(const QString &procedureName) {
  if (options_.variant == Variant::AddIn) {
    clearStack();
    return;
  }
  // A failed write keeps the stack and is not reported again: no box, no second attempt.
  if (writeRecord(procedureName)) clearStack();
}

bool CErrorHandler::writeRecord(const QString &text) {
  // The system's short date and long time formats.
  const QDateTime now = ui::services().now();
  QString record = QStringLiteral("New stack,") + options_.programTitle +
                   rt::formatDate(now, u"Short Date") + QStringLiteral("  ") +
                   rt::formatDate(now, u"Long Time") + kCrLf;
  // Prints the oldest entry first and numbers by age: after A and then B were added, the lines
  // read "2: A" and "1: B". Entries shorter than two characters, which includes unused slots, are
  // skipped.
  for (int i = kStackSize; i >= 1; --i) {
    const QString &entry = stack_[i - 1];
    if (entry.size() > 1) record += QString::number(i) + QStringLiteral(": ") + entry + kCrLf;
  }
  record += QStringLiteral("Error in procedure ") + text + kCrLf;

  const QByteArray bytes = rt::toAnsi(record);
  // The fallback folder may not exist yet on first use, and opening a file does not create
  // folders.
  QDir().mkpath(QFileInfo(logPath_).absolutePath());
  QFile file(logPath_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    qCWarning(lcShared).noquote() << "Support log" << logPath_
                                  << "cannot be opened:" << file.errorString();
    return false;
  }
  // The length is compared in converted bytes, not characters. The flush belongs to the test
  // because QFile buffers, so a full disk may show only then.
  const bool ok = file.write(bytes) == bytes.size() && file.flush();
  if (!ok)
    qCWarning(lcShared).noquote() << "Support log" << logPath_
                                  << "cannot be written:" << file.errorString();
  file.close();
  return ok;
}

QString CErrorHandler::technicalText(const QString &procedureName, const ErrorInfo &error) {
  const int32_t number = error.number();
  // A number that is not negative gets a leading space where the minus sign would be: 53 becomes "
  // 53", and -5 stays "-5".
  const QString numberText =
      number < 0 ? QString::number(number) : QStringLiteral(" ") + QString::number(number);
  return QStringLiteral("Error in ") + procedureName + kCrLf + numberText + QStringLiteral(",  ") +
         error.description + kCrLf + QStringLiteral("Error Source; ") + error.source;
}

// Call it inside the catch block to have the exception itself considered; elsewhere only the
// thread's error record is seen.
void CErrorHandler::handleError(const QString &procedureName, int32_t sendType, int32_t msgTag) {
  handleError(procedureName, sendType, msgTag, currentError());
}

void CErrorHandler::handleError(const QString &procedureName, int32_t sendType, int32_t msgTag,
                                const ErrorInfo &error) {
  const QString technical = technicalText(procedureName, error);
  // The record is written before the lookup and the box, so it exists even if one of those throws
  // or the user leaves the box open.
  if (saveLogToFile_ && options_.variant == Variant::Host)
    saveStackToFile(procedureName + QStringLiteral(", ") + technical);

  try {
    QString localized;
    // A tag of 0 or less means no localized text; the boxes below then show an empty first part.
    if (msgTag > 0) {
      const MessageLookup &lookup = lookupSlot();
      std::optional<QString> row = lookup ? lookup(msgTag) : std::nullopt;
      if (!row) {
        if (options_.variant == Variant::Host)
          throw ComError::runtime(
              rterr::kResourceNotFound,
              QStringLiteral("Resource with identifier '%1' not found").arg(msgTag));
        row = QString();  // the add-in build shows an empty row
      }
      localized = *row + kCrLf + kCrLf;
    }
    // The help message has its own box with a Help button and ignores sendType.
    if (msgTag == kHelpMessageId) {
      showHelpMessage(localized);
      return;
    }
    const int32_t style = ui::vbOKOnly | ui::vbCritical;
    switch (sendType) {
      case kShowMessage:
        ui::services().messageBox(localized, style, options_.programTitle, helpFileName_, 1);
        break;
      case kShowMessageAndDetails:
        ui::services().messageBox(localized + kCrLf + kCrLf + technical + kCrLf, style,
                                  options_.programTitle, helpFileName_, 1);
        break;
      case kShowDetails:
        ui::services().messageBox(technical, style, options_.programTitle, helpFileName_, 1);
        break;
      // An unknown sendType shows no box, but a Host has logged the error by now.
      default:
        break;
    }
  } catch (const std::exception &e) {
    // A ComError carries its text as a QString; other exceptions offer only what(), read in the
    // local encoding.
    const QString what = dynamic_cast<const ComError *>(&e)
                             ? static_cast<const ComError &>(e).description()
                             : QString::fromLocal8Bit(e.what());
    // The variants show the same two lines in opposite order.
    const QString text = options_.variant == Variant::Host
                             ? QStringLiteral("Error Handler failed") + kCrLf + what
                             : what + kCrLf + QStringLiteral("Error Handler failed");
    ui::services().messageBox(text, ui::vbOKOnly, {}, {}, 0);
  }
}

void CErrorHandler::showHelpMessage(const QString &text) {
  ui::services().messageBox(text, ui::vbOKOnly | ui::vbCritical | ui::vbMsgBoxHelpButton,
                            options_.programTitle, helpFileName_, 0);
}

}  // namespace norvik
