#pragma once
// The resource class of a language module: answers IQvrResource from the module's language
// record and string table.
#include "servers/locale/languages/language_data.h"
#include "servers/locale/qvrlocale.h"

namespace norvik::locale {

// What LoadResString answers for an id that has no text.
extern const QString kMissingResourceText;

class LanguageResources : public Dispatchable<LanguageResources, IQvrResource> {
 public:
  explicit LanguageResources(const LanguageModuleData &data) : data_(data) {}

  static const DispatchTable<LanguageResources> &dispatchTable();
  QString typeName() override { return data_.className; }

  QString FontName() override { return data_.record.fontFaceName; }
  int32_t FontSize() override { return data_.record.fontSize; }
  int32_t CodePage() override { return data_.record.characterSet; }
  // The text exactly as stored (any characters, no length limit); kMissingResourceText for an
  // id without text.
  QString LoadResString(int32_t id) override;
  QImage LoadResPicture(int32_t, int32_t) override { throw ComError(E_NOTIMPL); }
  Variant LoadResData(int32_t, int32_t) override { throw ComError(E_NOTIMPL); }
  QString Mask(int32_t) override { throw ComError(E_NOTIMPL); }
  QString Language() override { return data_.record.languageName; }
  int32_t CountryCode() override { return data_.record.countryCode; }
  int16_t PrimaryLanguageID() override { return data_.record.primaryLanguageId; }
  int16_t SecondaryLanguageID() override { return data_.record.sublanguageId; }
  QString Version() override { return data_.record.version; }
  QString HelpfileName() override { return data_.record.helpFile; }

 private:
  const LanguageModuleData &data_;
};

}  // namespace norvik::locale
