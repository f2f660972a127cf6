#pragma once
// The data set of one language module: the class it serves, its language record and its string
// table. The module code is the same for every language; each module links one data set.
#include <QString>
#include <QUuid>

#include <cstdint>
#include <span>

namespace norvik::locale {

// Fields in their declared order.
struct LanguageRecord {
  QString version;
  QString fontFaceName;
  QString languageName;
  QString helpFile;
  int32_t fontSize = 0;
  int32_t characterSet = 0;
  int32_t countryCode = 0;
  int16_t primaryLanguageId = 0;
  int16_t sublanguageId = 0;
};

// One text of the string table, stored as UTF-8.
struct StringEntry {
  int32_t id;
  const char *utf8;
};

struct LanguageModuleData {
  QString moduleName;  // "QvrDiscoveryResJP"
  QString className;   // "QvrDiscoveryJapaneseResources"
  QUuid clsid;
  QString progId;  // version-independent; the ".1" form is registered too
  QUuid typeLibId;
  LanguageRecord record;
  std::span<const StringEntry> strings;
};

// The data set linked into this module.
const LanguageModuleData &languageModuleData();

}  // namespace norvik::locale
