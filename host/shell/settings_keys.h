#pragma once
// Where the host keeps its values in the settings store: the sections and the value names that
// more than one place reads or writes. The spellings are those of existing stores.
#include "shared/product.h"

#include <QString>

namespace norvik::host {

// The host's key (shared/product.h), for the settings calls.
inline QString appKey() { return QString::fromLatin1(kSettingsKey); }

// Sections.
inline QString settingsSection() { return QString::fromLatin1(kSettingsSection); }
inline const QString kMenuSelectionSection = QStringLiteral("Menu Selection");

// Values of the "Settings" section.
// True: the welcome window is not shown at start.
inline const QString kWelcomeOffValue = QStringLiteral("Do not show msg");
// True: the hint of string-table row `messageId` is not shown again.
inline QString hintOffValue(int messageId) {
  return QStringLiteral("Do not show msg ") + QString::number(messageId);
}
// The instrument menu entry last checked (-1 none).
inline const QString kInstrumentMenuValue = QStringLiteral("Instrument Menu");
inline const QString kMainMaximizedValue = QStringLiteral("MainMaximized");

// Values of the "Menu Selection" section: the instrument entries hidden from the menu.
inline const QString kMenuListValue = QStringLiteral("Menu List");

}  // namespace norvik::host
