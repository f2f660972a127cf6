// The add-in's string-table lookup and form localization.
#include "addins/scope/dialog/localize.h"

#include "addins/scope/core/scope_addin.h"
#include "platform/runtime/runtime.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>

#include <optional>

namespace norvik::scope::MLocalize {

namespace {

// A text read as a 16-bit whole number (round half to even); nullopt when it is none.
std::optional<int16_t> integerOf(const QString &text) {
  // The whole text has to read as a number here, so a tag with trailing letters gives no id,
  // unlike in leadingNumberOf.
  const auto v = rt::parseNumber(QStringView(text));
  if (!v) return std::nullopt;
  return rt::toInteger(*v);
}

// The leading number of a text, rounded; nullopt when it overflows 16 bits.
std::optional<int16_t> leadingNumberOf(const QString &text) {
  return rt::toInteger(rt::val(QStringView(text)));
}

// A property that was never set comes back as an empty string, so callers treat an absent tag like
// an empty one.
QString tagOf(const QObject *o, const char *name) {
  const QVariant v = o->property(name);
  return v.isValid() ? v.toString() : QString();
}

// Caption of the controls that have one; nullopt for the others.
std::optional<QString> captionOf(QWidget *w) {
  // QAbstractButton covers push buttons, check boxes and radio buttons alike.
  if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
  if (auto *g = qobject_cast<QGroupBox *>(w)) return g->title();
  return std::nullopt;
}

void setCaption(QWidget *w, const QString &text) {
  if (auto *b = qobject_cast<QAbstractButton *>(w))
    b->setText(text);
  else if (auto *g = qobject_cast<QGroupBox *>(w))
    g->setTitle(text);
}

}  // namespace

QString getResString(const AddinModule &module, int32_t id, const QString &defaultText) {
  QString text;
  // The id arrives wider than 16 bits because callers may add to a tag: 32767 + 1 is not looked up
  // and yields the default.
  if (id >= -32768 && id <= 32767) text = module.string(id);
  return text.isEmpty() ? defaultText : text;
}

void fillPlaceholder(const QString &text, const QString &value, QString &result) {
  const qsizetype p = text.indexOf(QLatin1Char('#'));
  if (p < 0) {
    result = text;
    return;
  }
  // Later marks stay: "# of #" with value "3" becomes "3 of #".
  result = text.left(p) + value + text.mid(p + 1);
}

void localizeDialog(const AddinModule &module, QWidget *form) {
  if (!form) return;
  // A numeric tag without a table entry blanks the title, since the default is empty; a
  // non-numeric tag keeps it.
  if (const auto id = integerOf(tagOf(form, "tag")))
    form->setWindowTitle(getResString(module, *id, {}));

  QFont font = form->font();
  font.setFamily(getResString(module, 20, font.family()));
  // A missing entry 21 gives 8 points; one that is not a positive number leaves the form's size
  // alone.
  if (const auto size = integerOf(getResString(module, 21, QStringLiteral("8"))); size && *size > 0)
    font.setPointSize(*size);
  form->setFont(font);

  for (QWidget *w : form->findChildren<QWidget *>()) {
    const QString tag = tagOf(w, "tag");
    if (tag.isEmpty()) continue;
    w->setFont(font);
    if (auto *label = qobject_cast<QLabel *>(w)) {
      if (const auto id = integerOf(tag)) label->setText(getResString(module, *id, label->text()));
    } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
      const auto first = integerOf(tag);
      for (int i = 0; i < tabs->count(); ++i) {
        // Each change of page emits currentChanged, so handlers already connected run during
        // localization.
        tabs->setCurrentIndex(i);
        // With tag 100, the third tab takes entry 102.
        if (first) tabs->setTabText(i, getResString(module, *first + i, tabs->tabText(i)));
      }
    } else if (auto *strip = qobject_cast<QTabBar *>(w)) {
      for (int i = 0; i < strip->count(); ++i) {
        if (const auto id = integerOf(strip->tabData(i).toString()))
          strip->setTabText(i, getResString(module, *id, strip->tabText(i)));
        // The id is overwritten by its text, so a second pass normally finds no number here, while
        // the id in tabData survives.
        if (const auto id = integerOf(strip->tabToolTip(i)))
          strip->setTabToolTip(i, getResString(module, *id, {}));
      }
    } else {
      const auto n = leadingNumberOf(tag);
      if (n && *n > 0) {
        // Controls without a caption, such as line edits, still get the font above and the tooltip
        // below.
        if (const auto caption = captionOf(w)) setCaption(w, getResString(module, *n, *caption));
      }
      const auto tip = leadingNumberOf(tagOf(w, "tooltipTag"));
      if (tip && *tip > 0) w->setToolTip(getResString(module, *tip, {}));
    }
  }
}

}  // namespace norvik::scope::MLocalize
