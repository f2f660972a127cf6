#pragma once
// The discovery control's built-in English language resource: IQvrResource over the control's
// own string table. It serves whenever no language module serves the user's country.
#include "servers/locale/qvrlocale.h"

#include <utility>
#include <vector>

namespace norvik::discovery {

// The built-in English texts by string id, in ascending order of id. The language modules
// carry the same ids.
const std::vector<std::pair<int32_t, QString>> &englishStrings();

class CQvrResourcesDefault : public Dispatchable<CQvrResourcesDefault, locale::IQvrResource> {
 public:
  static ComPtr<locale::IQvrResource> create();
  static const DispatchTable<CQvrResourcesDefault> &dispatchTable();

  QString FontName() override { return QStringLiteral("Arial"); }
  int32_t FontSize() override { return 8; }
  int32_t CodePage() override { return locale::kCharsetDefault; }
  // The text of the id; an id without text is E_FAIL.
  QString LoadResString(int32_t id) override;
  // The control's picture and data resources: the Qt resources ":/QvrDiscovery/pictures/<id>"
  // and ":/QvrDiscovery/data/<id>" (any format Qt reads, for pictures). Missing: E_FAIL.
  QImage LoadResPicture(int32_t id, int32_t format) override;
  Variant LoadResData(int32_t id, int32_t format) override;
  QString Mask(int32_t) override { throw ComError(E_NOTIMPL); }
  QString Language() override { return QStringLiteral("English US"); }
  int32_t CountryCode() override { return locale::kCountryEnglish; }
  int16_t PrimaryLanguageID() override { return 1; }
  int16_t SecondaryLanguageID() override { return 0; }
  QString Version() override { return QStringLiteral("1.0.0.0"); }
  QString HelpfileName() override { return QStringLiteral(".\\Help\\QvrDiscovery.hlp"); }
};

}  // namespace norvik::discovery
