#include "platform/settings/log.h"

// Info and debug messages stay off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcSettings, "norvik.settings", QtWarningMsg)
