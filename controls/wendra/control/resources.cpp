/*
 * Supplies the texts and fonts of the control's windows and chooses the resource object they come
 * from. A table of ids and English texts, built on first use and sorted by id, backs the built-in
 * resource object, which searches it by bisection. getResourceObject tries the resource manager
 * and otherwise creates the built-in object. The localizing procedures take the object they are
 * given, collect a window's widgets, read the string id in each tag and set text and font.
 * Failures stay local: a widget without a usable text does not stop the rest.
 */
#include "controls/wendra/control/resources.h"
#include "controls/wendra/log.h"
#include "platform/automation/errors.h"

#include "controls/discovery/resources/resources_default.h"
#include "platform/components/components.h"
#include "platform/ui/ui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace norvik::wendra {

namespace {

const QString kLocaleSource = QStringLiteral("QvrLocaleUS");

// Raises code 0x800A0000 + 438 = 0x800A01B6 with `what` as the description. Because it is marked
// noreturn, functions with a return type can end in this call without returning a value.
[[noreturn]] void notImplemented(const QString &what) {
  throw ComError(hresult(0x800A0000u + 438), what, kLocaleSource);
}

// The discovery control asks for these ids: they keep the discovery control's meaning.
bool isDiscoveryId(int32_t id) { return (id >= 300 && id < 400) || (id >= 450 && id < 500); }

std::vector<std::pair<int32_t, QString>> buildTable() {
  std::vector<std::pair<int32_t, QString>> t = {
      {100, QStringLiteral("OK")},
      {101, QStringLiteral("&Cancel")},
      {102, QStringLiteral("&Help")},
      {103, QStringLiteral("Close")},
      {104, QStringLiteral("&Close Window")},
      {105, QStringLiteral("&OK")},
      {150, QStringLiteral("Quelvar Wendra General Purpose I/O Control")},
      {151, QStringLiteral("Version 2.0 (2000)")},
      {152, QStringLiteral(
                "I/O ActiveX control for communicating with instruments over GPIB or RS-232.")},
      {153, QStringLiteral("Copyright (c) 2000 Quelvar Technologies. All rights reserved. "
                           "This program is protected by copyright law; unauthorized copying or "
                           "distribution of it, or of any part of it, is not permitted.")},
      {154, QStringLiteral("About Quelvar Wendra I/O Control")},
      {155, QStringLiteral("&System Info...")},
      {200, QStringLiteral("&Find Address...")},
      {201, QStringLiteral("&Connect")},
      {202, QStringLiteral("D&isconnect")},
      {203, QStringLiteral("Command")},
      {204, QStringLiteral("Co&mmand for Output")},
      {205, QStringLiteral("&Output")},
      {206, QStringLiteral("Res&ults from Enter")},
      {207, QStringLiteral("&Enter")},
      {208, QStringLiteral("Clear &Device")},
      {209, QStringLiteral("Common Commands")},
      {210, QStringLiteral("*&STB?")},
      {211, QStringLiteral("*&RST")},
      {212, QStringLiteral("*&IDN?")},
      {213, QStringLiteral("*&TST?")},
      {214, QStringLiteral("SYST::ERR?")},
      {215, QStringLiteral("Instrument Communications")},
      {216, QStringLiteral("Instrument Communications")},
      {218, QStringLiteral("Connected")},
      {219, QStringLiteral("Not Connected")},
      {220, QStringLiteral("&Address:")},
      {250, QStringLiteral("Find Address")},
      {251, QStringLiteral("&Set Instrument Address and Close")},
      {252, QStringLiteral("&Cancel")},
      {400, QStringLiteral("Timeout (in Milliseconds)")},
      {401, QStringLiteral("ReadWriteTerminator")},
      {402, QStringLiteral("4")},
      {403, QStringLiteral("Linefeed (ANSI Code 10)")},
      {404, QStringLiteral("(None)")},
      {405, QStringLiteral("Carriage Return (ANSI Code 13)")},
      {406, QStringLiteral("NULL (ANSI Code 0)")},
      {410, QStringLiteral("ANSI Character Code ")},
      {411, QStringLiteral("\"")},
      {412, QStringLiteral(", ")},
      {415, QStringLiteral("Build the Status Register Enable Helper")},
      {416, QStringLiteral("Bit:")},
      {417, QStringLiteral("Description:")},
      {418, QStringLiteral("Enabled:")},
      {419, QStringLiteral("Not Used (No Standard)")},
      {420, QStringLiteral("0")},
      {421, QStringLiteral("1")},
      {422, QStringLiteral("2")},
      {423, QStringLiteral("3")},
      {424, QStringLiteral("4")},
      {425, QStringLiteral("5")},
      {426, QStringLiteral("6")},
      {427, QStringLiteral("7")},
      {428, QStringLiteral("Questionable Data")},
      {429, QStringLiteral("Message Available")},
      {430, QStringLiteral("Standard Event")},
      {431, QStringLiteral("Request Service")},
      {432, QStringLiteral("New Value")},
      {433, QStringLiteral("Connection Properties")},
      {434, QStringLiteral("Address")},
      {435, QStringLiteral("Address:")},
      {436, QStringLiteral("&Find Address...")},
      {437, QStringLiteral("GPIB0::22")},
      {750, QStringLiteral("Couldn't connect to ")},
      {751, QStringLiteral("Failed to Connect")},
      {752, QStringLiteral("I/O Failure")},
      {753, QStringLiteral("The country code specified has no resource file associated with it, "
                           "the default code (1) will be used instead.")},
      {754, QStringLiteral("ReadWriteTerminator Property accepts only ASCII character codes "
                           "(0-255)")},
      {755, QStringLiteral("Not Connected To Instrument")},
      {756, QStringLiteral("The fixed-size array that was passed in is not big enough for the "
                           "number of elements received: ")},
      {757, QStringLiteral("The array that was passed in could not be used to retrieve the data "
                           "from the instrument.  Try declaring it as a pure variant, ex: \"dim "
                           "result\"")},
      {1000, kWendraHelpFile},
  };
  // The literal entries above leave 300 to 399 and 450 to 499 free, so the appended texts cannot
  // clash with them. Keep new entries out of those ranges, or one id would stand in the table
  // twice.
  for (const auto &entry : discovery::englishStrings())
    if (isDiscoveryId(entry.first)) t.push_back(entry);
  // LoadResString finds ids by binary search, which needs ascending order. The discovery texts
  // were appended behind id 1000, so without this sort lookups would miss ids that are present.
  std::sort(t.begin(), t.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  return t;
}

// Reads the string id through its text form, so the number 402 and the text " 402 " both give 402.
// A missing tag and one that is not a decimal number both give 0, which callers take as "no id"; 0
// therefore cannot serve as a string id.
int32_t tagOf(const QWidget *w) {
  const QVariant tag = w->property("tag");
  if (!tag.isValid()) return 0;
  bool ok = false;
  const int id = tag.toString().trimmed().toInt(&ok);
  return ok ? id : 0;
}

// The widgets on `parent`, depth first, without windows and without what a self-localizing
// control holds.
void collect(QWidget *parent, QList<QWidget *> &out) {
  // children() holds direct children and also objects that are not widgets, such as layouts, hence
  // the cast. The recursion below reaches the deeper levels, with a parent listed before its
  // children.
  for (QObject *o : parent->children()) {
    auto *w = qobject_cast<QWidget *>(o);
    // Skipping a window here also skips its whole subtree, so a dialog parented to this window has
    // to be localized by a call of its own.
    if (!w || w->isWindow()) continue;
    out << w;
    // The property is read after the widget has joined the list, so it holds back the widget's
    // children but not the widget itself.
    if (!w->property(kOwnTextsProperty).toBool()) collect(w, out);
  }
}

// Covers the kinds of widget that have a caption. Any other kind raises an error, which leaves the
// caller's step for that widget before its font is set.
void setCaption(QWidget *w, const QString &text) {
  if (auto *label = qobject_cast<QLabel *>(w)) return label->setText(text);
  if (auto *button = qobject_cast<QAbstractButton *>(w)) return button->setText(text);
  if (auto *box = qobject_cast<QGroupBox *>(w)) return box->setTitle(text);
  throw ComError::runtime(rterr::kNoSuchMember);
}

}  // namespace

// The table is built by the first call and lives until the program ends, so callers may keep the
// reference. Initialization of a local static is thread-safe in C++.
const std::vector<std::pair<int32_t, QString>> &englishStrings() {
  static const auto table = buildTable();
  return table;
}

ComPtr<locale::IQvrResource> CQvrLocaleUS::create() {
  return ComPtr<locale::IQvrResource>(makeObject<CQvrLocaleUS>());
}

const DispatchTable<CQvrLocaleUS> &CQvrLocaleUS::dispatchTable() {
  static const auto table = [] {
    DispatchTable<CQvrLocaleUS> t(QStringLiteral("CQvrLocaleUS"));
    return locale::addResourceMembers(t);
  }();
  return table;
}

// The cast matters because the pointer leaves as void*: it must be the address of the IDispatch
// base, which the caller will assume it to be. Other ids go to the base class.
void *CQvrLocaleUS::queryInterface(const QUuid &iid) {
  if (iid == kLocaleUSIid) return static_cast<IDispatch *>(this);
  return Dispatchable::queryInterface(iid);
}

QString CQvrLocaleUS::LoadResString(int32_t id) {
  const auto &table = englishStrings();
  // lower_bound yields the first entry whose id is not below the wanted one, so a gap in the ids
  // still gives a position. For 217 it stops at 218, and the comparison of ids below turns that
  // into the error; the end check must come first, since an id above 1000 leaves nothing to
  // dereference.
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const auto &e, int32_t v) { return e.first < v; });
  if (it == table.end() || it->first != id)
    notImplemented(QStringLiteral("Can't Find Resource String"));
  return it->second;
}

QImage CQvrLocaleUS::LoadResPicture(int32_t, int32_t) {
  notImplemented(QStringLiteral("LoadResPicture() not implemented!"));
}

Variant CQvrLocaleUS::LoadResData(int32_t, int32_t) {
  notImplemented(QStringLiteral("LoadResData() not implemented!"));
}

QString CQvrLocaleUS::Mask(int32_t) { notImplemented(QStringLiteral("Mask() not implemented!")); }

ComPtr<locale::IQvrResource> getResourceObject(int32_t &countryCode, bool &usedFallback) {
  // Set from the requested code alone, so for this country the flag stays true even when the
  // resource manager delivers an object.
  usedFallback = countryCode == locale::kCountryEnglishAlt;
  ComPtr<locale::IQvrResource> resource;
  attempt("ask the resource manager for the control's resources", [&] {
    const ComPtr<IDispatch> manager =
        components::createObject<IDispatch>(locale::kResourceManagerProgId);
    // The manager is called by member name with the control's category and the country code.
    const Variant r =
        call(manager, u"Resource", {Variant(locale::kIoControlCategoryText), Variant(countryCode)});
    // The answer may be an object without the resource interface. `resource` is then empty and the
    // check below treats it like a manager that could not be created.
    resource = query<locale::IQvrResource>(r.toUnknown());
  });
  if (!resource) {
    resource = CQvrLocaleUS::create();
    usedFallback = true;
  }
  return resource;
}

// Matches the whole code, not a language part of it: 1041 gets the Shift-JIS set, while a
// neighbour such as 1040 falls to the default.
int32_t charsetFor(int32_t countryCode) {
  switch (countryCode) {
    case 1041:
      return locale::kCharsetShiftJis;
    case 1042:
      return 129;
    case 1028:
      return locale::kCharsetChineseBig5;
    case 2052:
      return locale::kCharsetGb2312;
    default:
      return locale::kCharsetDefault;
  }
}

void setControlFont(QWidget *widget, int32_t countryCode, const QString &fontName,
                    int32_t fontSize) {
  if (!widget) return;
  widget->setProperty("Charset", charsetFor(countryCode));
  // Starting from the widget's present font keeps its weight, slant and other attributes. An empty
  // name or a size of 0 or less leaves that attribute as it was, and Qt accepts only point sizes
  // above 0.
  QFont f = widget->font();
  if (!fontName.isEmpty()) f.setFamily(fontName);
  if (fontSize > 0) f.setPointSize(fontSize);
  widget->setFont(f);
}

// Tries the given object, then the built-in table, logging each failure. An id that neither knows,
// such as 217 with no resource, comes back as an empty string, so callers need no error handling
// for a missing text.
QString resourceText(const ComPtr<locale::IQvrResource> &resource, int32_t id) {
  if (resource) {
    try {
      return resource->LoadResString(id);
    } catch (const std::exception &) {
      logFailure("read a text of the resource object");
    }
  }
  try {
    return CQvrLocaleUS().LoadResString(id);
  } catch (const std::exception &) {
    logFailure("read a built-in text");
    return {};
  }
}

void localizeControls(QWidget *window, const ComPtr<locale::IQvrResource> &resource) {
  if (!window || !resource) return;
  QString fontName;
  // These values remain if the font cannot be read: with no name and size 0, setControlFont leaves
  // face and size alone, and the texts are still set.
  int32_t fontSize = 0, country = locale::kCountryEnglishAlt;
  attempt("read the resource's font", [&] {
    fontName = resource->FontName();
    fontSize = resource->FontSize();
    country = resource->CountryCode();
  });
  QList<QWidget *> widgets;
  collect(window, widgets);
  for (QWidget *w : widgets) {
    const int32_t id = tagOf(w);
    if (id == 0) continue;
    // Each widget has its own attempt, so an id the resource lacks costs that widget its text and
    // the loop goes on.
    attempt("localize a control", [&] {
      if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // The text at the tag's id is a count. Tag 402 reads "4", so ids 403 to 406 become items 0
        // to 3, from "Linefeed (ANSI Code 10)" to "NULL (ANSI Code 0)". Adding an entry means
        // raising the count and keeping the ids consecutive.
        const int n = Variant(resource->LoadResString(id)).toLong();
        for (int k = 1; k <= n; ++k) combo->insertItem(k - 1, resource->LoadResString(id + k));
        // Leaves the lambda, not the loop, and passes over setControlFont, so a combo box gets no
        // font of its own here.
        return;
      }
      const QString text = resource->LoadResString(id);
      // Editors are tested first because setCaption does not know them. The plain text setters
      // keep characters such as "<" from being read as markup.
      if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
      else if (auto *edit = qobject_cast<QTextEdit *>(w))
        edit->setPlainText(text);
      else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        plain->setPlainText(text);
      else
        setCaption(w, text);
      setControlFont(w, country, fontName, fontSize);
    });
  }
}

void localizeWindow(QWidget *window, const ComPtr<locale::IQvrResource> &resource) {
  if (!window || !resource) return;
  localizeControls(window, resource);
  attempt("localize a window's caption", [&] {
    // A window without an id keeps its title. If the title's text cannot be loaded, the font step
    // below is passed over too, as both share one attempt.
    if (const int32_t id = tagOf(window)) window->setWindowTitle(resource->LoadResString(id));
    // Qt passes a window's font on to children for attributes they have not set themselves, so
    // untagged widgets can pick it up as well.
    setControlFont(window, resource->CountryCode(), resource->FontName(), resource->FontSize());
  });
}

void showHelpContext(const QString &helpFile, int32_t contextId) {
  ui::services().openHelp(helpFile, contextId);
}

}  // namespace norvik::wendra
