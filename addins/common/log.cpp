#include "addins/common/log.h"

namespace norvik::addin {

// Info and debug messages stay off unless QT_LOGGING_RULES turns them on.
const QLoggingCategory &lcAddin() {
  static const QLoggingCategory category("norvik.addin", QtWarningMsg);
  return category;
}

}  // namespace norvik::addin
