#pragma once
// Texts and fonts of the general purpose I/O control: its string table, the built-in English
// resource object CQvrLocaleUS, the choice of the resource object for a country code, and the
// procedures that put texts and fonts on the control's windows.
//
// Windows mark a localizable widget by its string id in the dynamic property "tag" (decimal text
// or a number); a window's own "tag" holds the id of its caption. A widget whose property
// "ownTexts" is true (a hosted control that localizes itself) is left alone with everything on it.
#include "servers/locale/qvrlocale.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

namespace norvik::wendra {

inline const QUuid kLocaleUSClsid{QStringLiteral("{1C98F169-068A-11D4-98C2-00108301CB39}")};
inline const QUuid kLocaleUSIid{QStringLiteral("{64068D25-072F-11D4-98C2-00108301CB39}")};
// The help file named in the control's errors and opened by its Help buttons.
inline const QString kWendraHelpFile = QStringLiteral("QvrWendra.hlp");
// Every error the control raises carries this help context.
constexpr int32_t kWendraHelpContext = 750;
// Name of the dynamic property that marks a hosted control which localizes itself.
inline constexpr char kOwnTextsProperty[] = "ownTexts";

// String ids used by code (the windows' own ids sit in their "tag" properties).
enum StringId : int32_t {
  kStrOk = 100,
  kStrAboutTitle = 150,
  kStrAboutVersion = 151,
  kStrAboutCaption = 154,
  kStrConnected = 218,
  kStrNotConnected = 219,
  kStrTerminatorEntries = 402,
  kStrAnsiCode = 410,
  kStrQuote = 411,
  kStrCommaBlank = 412,
  kStrErrorFirst = 750,  // 750 to 757: the error texts
  kStrHelpFile = 1000,
};

// The control's string table, in ascending order of id. The texts handed to the discovery
// control (ids 300 to 399 and 450 to 499) are the discovery control's own, id for id.
const std::vector<std::pair<int32_t, QString>> &englishStrings();

// The built-in English resource object. Its errors carry the source "QvrLocaleUS".
class CQvrLocaleUS : public Dispatchable<CQvrLocaleUS, locale::IQvrResource> {
 public:
  static ComPtr<locale::IQvrResource> create();
  static const DispatchTable<CQvrLocaleUS> &dispatchTable();
  void *queryInterface(const QUuid &iid) override;

  QString FontName() override { return QStringLiteral("Arial"); }
  int32_t FontSize() override { return 8; }
  int32_t CodePage() override { return locale::kCharsetDefault; }
  // An id the table lacks is error 438 "Can't Find Resource String".
  QString LoadResString(int32_t id) override;
  QImage LoadResPicture(int32_t id, int32_t format) override;  // error 438
  Variant LoadResData(int32_t id, int32_t format) override;    // error 438
  QString Mask(int32_t id) override;                           // error 438
  QString Language() override { return QStringLiteral("English"); }
  int32_t CountryCode() override { return locale::kCountryEnglishAlt; }
  int16_t PrimaryLanguageID() override { return 1; }
  int16_t SecondaryLanguageID() override { return 0; }
  QString Version() override { return QStringLiteral("1.0.0.0"); }
  QString HelpfileName() override { return QStringLiteral("QvrSeltra.hlp"); }
};

// The resource object for the country: the resource manager's object of the control's category,
// else CQvrLocaleUS (usedFallback is then true, as it is for country code 1).
ComPtr<locale::IQvrResource> getResourceObject(int32_t &countryCode, bool &usedFallback);

// The character set of a country's font: 1041 -> 128, 1042 -> 129, 1028 -> 136, 2052 -> 134,
// any other -> 1.
int32_t charsetFor(int32_t countryCode);
// Sets the widget's font face and size; its character set goes to the dynamic property
// "Charset" (Qt chooses glyphs by script itself). Never fails.
void setControlFont(QWidget *widget, int32_t countryCode, const QString &fontName,
                    int32_t fontSize);
// Puts the texts of the tagged widgets on `window` (not the window's own caption): a combo box
// gets the n texts after its id, n being the text of its id; a text box its text and the font;
// any other widget its caption and the font. A widget that cannot take its text is skipped.
void localizeControls(QWidget *window, const ComPtr<locale::IQvrResource> &resource);
// localizeControls, then the window's caption from its own tag and its font.
void localizeWindow(QWidget *window, const ComPtr<locale::IQvrResource> &resource);
// Opens the help file at the context through the UI seam.
void showHelpContext(const QString &helpFile, int32_t contextId);
// A text of the resource; the built-in English text when there is no resource or it lacks one.
QString resourceText(const ComPtr<locale::IQvrResource> &resource, int32_t id);

}  // namespace norvik::wendra
