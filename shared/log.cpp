#include "shared/log.h"

// Info and debug messages stay off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcShared, "norvik.shared", QtWarningMsg)
