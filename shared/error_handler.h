#pragma once
// CErrorHandler: the error reporter of the host and of the add-ins that carry it. Keeps the
// names of the last 15 procedures that announced themselves (while support logging is on),
// shows a trapped error in a message box by display mode, and appends the kept names and the
// error to a support log.
#include "platform/automation/error.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace norvik {

class CErrorHandler {
 public:
  enum class Variant {
    Host,   // full class: logging starts on, errors and the end of the program are logged
    AddIn,  // add-in build: logging starts off and the support log is never written
  };
  struct Options {
    Variant variant = Variant::Host;
    QString programTitle;   // title of the message boxes; empty: the application's name
    QString programFolder;  // folder of the support log; empty: the application's folder
    QString programName;    // program file name without extension; empty: the application's
  };
  // Text of a string-table row, or nullopt when the table has no such row.
  using MessageLookup = std::function<std::optional<QString>(int32_t id)>;

  // How handleError shows an error; every error is logged either way.
  enum SendType : int32_t {
    kLogOnly = 0,                // no message box
    kShowMessage = 1,            // the string-table row
    kShowMessageAndDetails = 2,  // the row, then the technical text
    kShowDetails = 3,            // the technical text alone
  };

  static constexpr int kStackSize = 15;
  static constexpr int32_t kHelpMessageId = 111;

  // Installs the string-table lookup of this program or add-in. Until one is installed every
  // lookup fails.
  static void setMessageLookup(MessageLookup lookup);

  CErrorHandler();
  explicit CErrorHandler(Options options);
  ~CErrorHandler();
  CErrorHandler(const CErrorHandler &) = delete;
  CErrorHandler &operator=(const CErrorHandler &) = delete;

  // Pushes a procedure name while logging is on (the oldest of 15 is dropped).
  void addToStack(const QString &procedureName);
  // Appends one record (the kept names, then "Error in procedure " and the text) to the support
  // log and empties the stack. The add-in build writes nothing and only empties the stack.
  void saveStackToFile(const QString &procedureName);
  // Reports the current error: the exception being handled when called from a catch block,
  // otherwise the thread's error info (number 0 and empty texts when there is none).
  void handleError(const QString &procedureName, int32_t sendType = kLogOnly, int32_t msgTag = 0);
  // Reports the given error.
  void handleError(const QString &procedureName, int32_t sendType, int32_t msgTag,
                   const ErrorInfo &error);

  bool saveLogToFile() const { return saveLogToFile_; }
  void saveLogToFile(bool on) { saveLogToFile_ = on; }
  QString helpFileName() const { return helpFileName_; }
  void helpFileName(const QString &fileName) { helpFileName_ = fileName; }

  // Full path of the support log, fixed at creation.
  QString logPath() const { return logPath_; }
  Variant variant() const { return options_.variant; }
  // Entries 1 (newest) to 15 (oldest).
  QStringList stack() const;

  // The technical text of an error: "Error in " + procedure, number and description, source.
  static QString technicalText(const QString &procedureName, const ErrorInfo &error);

 private:
  QString makeFilePath() const;
  void clearStack();
  bool writeRecord(const QString &text);
  void showHelpMessage(const QString &text);

  Options options_;
  QString logPath_;
  std::array<QString, kStackSize> stack_;
  bool saveLogToFile_ = true;
  QString helpFileName_;
};

}  // namespace norvik
