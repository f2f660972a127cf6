/*
 * Looks up texts in the linked data set and publishes the resource members by name.
 */
#include "servers/locale/languages/language_resources.h"

namespace norvik::locale {

const QString kMissingResourceText =
    QStringLiteral("The specified resource name cannot be found in the image file.");

const DispatchTable<LanguageResources> &LanguageResources::dispatchTable() {
  static const auto table = [] {
    DispatchTable<LanguageResources> t(QStringLiteral("LanguageResources"));
    // The helper returns a reference to the local t; the lambda's deduced return type copies it,
    // so the static table does not dangle.
    return addResourceMembers(t);
  }();
  return table;
}

// The first match wins, and an unknown id yields ordinary text, not an error.
QString LanguageResources::LoadResString(int32_t id) {
  for (const StringEntry &e : data_.strings)
    if (e.id == id) return QString::fromUtf8(e.utf8);
  return kMissingResourceText;
}

}  // namespace norvik::locale
