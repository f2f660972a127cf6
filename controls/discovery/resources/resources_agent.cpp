/*
 * Puts the texts and font of a chosen language resource on widgets. A resource is either handed in
 * or loaded by country code, and each choice recomputes the size step, the difference in font size
 * from the resource before it. Applying starts from a widget's markup, which is split into items;
 * each item looks up its text by id, sets it and then sets the font. A resource must be chosen
 * first, since text and font both fail without one. Errors while applying are caught per field,
 * per object or per list and shown in a message box.
 */
#include "controls/discovery/resources/resources_agent.h"
#include "controls/discovery/log.h"
#include "platform/automation/errors.h"

#include "controls/discovery/resources/resources_default.h"
#include "platform/components/components.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "servers/locale/fonts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

namespace norvik::discovery {

namespace {

const QString kGeneralFailure = QStringLiteral("General Failure");
const QString kObjectTitle = QStringLiteral("CQvrResourcesAgent.SetResourceValuesForObject");
const QString kSubordinateTitle =
    QStringLiteral("CQvrResourcesAgent.SetResourceValuesForSubordinateObjects");
const QString kFieldTitle = QStringLiteral("CQvrResourcesAgent.SetResourceValueForField");

enum class Kind { Window, Frame, TabbedFrame, ListView, ComboBox, TextBox, Other };

// The window test comes first, so a group box or list shown as a top-level window counts as a
// window and has its children walked. The item widgets of Qt match their view classes by
// inheritance.
Kind kindOf(QWidget *w) {
  if (w->isWindow()) return Kind::Window;
  if (qobject_cast<QGroupBox *>(w)) return Kind::Frame;
  if (qobject_cast<QTabWidget *>(w)) return Kind::TabbedFrame;
  if (qobject_cast<QTreeView *>(w) || qobject_cast<QTableView *>(w)) return Kind::ListView;
  if (qobject_cast<QComboBox *>(w)) return Kind::ComboBox;
  if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
      qobject_cast<QPlainTextEdit *>(w))
    return Kind::TextBox;
  return Kind::Other;
}

QAbstractItemModel *modelOf(QWidget *w) {
  auto *view = qobject_cast<QAbstractItemView *>(w);
  return view ? view->model() : nullptr;
}

// A string id written in markup, converted as the runtime's CInt does (13 or 6 when it is none).
int16_t stringId(const QString &text) { return Variant(text).toInteger(); }

// Used by the setters below to reject a field that a widget does not have. The throw ends in
// setResourceValueForField, which turns it into the "not supported" message.
[[noreturn]] void notSupported() { throw ComError::runtime(rterr::kNoSuchMember); }

void fieldMessage(const QString &type, const QString &field, const QString &what) {
  ui::services().messageBox(
      QStringLiteral("Control Name = %1\nProperty Name = %2\n%3\n").arg(type, field, what),
      ui::vbOKOnly | ui::vbCritical, kFieldTitle);
}

void setCaption(QWidget *w, const QString &text) {
  if (w->isWindow()) return w->setWindowTitle(text);
  if (auto *box = qobject_cast<QGroupBox *>(w)) return box->setTitle(text);
  if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
    // A tab widget without pages has current index -1, so there is no tab to name.
    if (tabs->currentIndex() < 0) notSupported();
    return tabs->setTabText(tabs->currentIndex(), text);
  }
  if (auto *label = qobject_cast<QLabel *>(w)) return label->setText(text);
  if (auto *button = qobject_cast<QAbstractButton *>(w)) return button->setText(text);
  notSupported();
}

void setText(QWidget *w, const QString &text) {
  if (auto *combo = qobject_cast<QComboBox *>(w)) {
    if (combo->isEditable()) return combo->setEditText(text);
    // On a combo box that is not editable this selects the entry with that text and changes
    // nothing when there is none.
    return combo->setCurrentText(text);
  }
  if (auto *line = qobject_cast<QLineEdit *>(w)) return line->setText(text);
  if (auto *edit = qobject_cast<QTextEdit *>(w)) return edit->setPlainText(text);
  if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) return plain->setPlainText(text);
  notSupported();
}

}  // namespace

// ---- Choosing the resource ------------------------------------------------------------------

void CQvrResourcesAgent::useResource(const ComPtr<IUnknown> &resources) {
  ComPtr<locale::IQvrResource> r = query<locale::IQvrResource>(resources);
  // The check comes before the assignment, so a refused object leaves the current resource and the
  // size step as they were.
  if (!r) throw ComError::runtime(rterr::kTypeMismatch);
  current_ = std::move(r);
  updateSizeStep();
}

ComPtr<locale::IQvrResource> CQvrResourcesAgent::loadResourcesForObject(const QString &categoryId,
                                                                        int32_t countryCode) {
  try {
    // Only the country is compared, not the category. The size step is still recomputed below and
    // becomes 0, because the font size has not changed since the last choice.
    if (current_ && countryCode == current_->CountryCode()) {
      // the current resource serves that country already
    } else if (countryCode == locale::kCountryEnglish) {
      current_ = CQvrResourcesDefault::create();
    } else {
      auto manager =
          components::createObject<locale::IQvrResourceManager>(locale::kResourceManagerClsid);
      ComPtr<locale::IQvrResource> r = manager->Resource(categoryId, countryCode);
      // A null resource and one whose font is not available both end in the built-in English
      // texts.
      current_ = r && manager->IsFontAvailable(r->FontName()) ? r : CQvrResourcesDefault::create();
    }
    updateSizeStep();
  } catch (const std::exception &) {
    logFailure();
    // No manager, no module for the country, a failing module: the built-in English texts.
    current_ = CQvrResourcesDefault::create();
    updateSizeStep();
  }
  return current_;
}

// The step is relative to the last resource because widgets already carry that one's size.
// Starting from 8, a resource of size 10 gives step 2, choosing it again gives 0, and going back
// to size 8 gives -2. Widgets must therefore be updated after each change of resource, or they
// miss a step.
void CQvrResourcesAgent::updateSizeStep() {
  const int16_t size = Variant(current_->FontSize()).toInteger();
  // The subtraction runs in 32 bits and is then narrowed with a range check. Both fields are
  // assigned after the conversions that can fail, so an error leaves them as they were.
  sizeStep_ = Variant(int32_t(size) - int32_t(lastFontSize_)).toInteger();
  lastFontSize_ = size;
}

// ---- Applying it ----------------------------------------------------------------------------

QList<CQvrResourcesAgent::TagItem> CQvrResourcesAgent::parseTagOfObject(const QString &markup) {
  // Blanks only, as the runtime's Trim removes them.
  QStringView text(markup);
  while (!text.isEmpty() && text.front() == u' ') text = text.mid(1);
  while (!text.isEmpty() && text.back() == u' ') text.chop(1);
  // Lower case lets the field names be compared with plain literals later on.
  const QString lower = text.toString().toLower();

  QList<TagItem> items;
  // " Caption=312;;320 " gives {caption, 312} and {empty, 320}. Only the ends of the whole markup
  // were trimmed, so a blank after a semicolon stays part of its item.
  for (QStringView item : QStringView(lower).split(u';', Qt::SkipEmptyParts)) {
    const qsizetype eq = item.indexOf(u'=');
    if (eq < 0)
      items.append({QString(), item.toString()});
    else
      items.append({item.left(eq).toString(), item.mid(eq + 1).toString()});
  }
  return items;
}

QList<QWidget *> CQvrResourcesAgent::controlsOf(QWidget *window) {
  QList<QWidget *> out;
  if (!window) return out;
  // A parent is listed before its children. Another window is skipped together with everything in
  // it.
  const std::function<void(QWidget *)> walk = [&](QWidget *parent) {
    for (QObject *child : parent->children()) {
      auto *w = qobject_cast<QWidget *>(child);
      if (!w || w->isWindow()) continue;
      out.append(w);
      walk(w);
    }
  };
  walk(window);
  return out;
}

void CQvrResourcesAgent::setResourceValuesForObject(QWidget *ctrl) {
  if (!ctrl) return;
  const QVariant tag = ctrl->property(kTagProperty);
  // An untagged window goes on with empty markup, which sets nothing on the window itself but
  // still leads to its widgets.
  if (!tag.isValid() && !ctrl->isWindow()) return;  // no tag: not a localized control
  setResourceValuesWithMarkupString(ctrl, tag.toString());
}

void CQvrResourcesAgent::setResourceValuesWithMarkupString(QWidget *ctrl,
                                                           const QString &markupString) {
  if (!ctrl) return;
  // A message box during the loop runs events that may delete the widget, so the guard is checked
  // again before each further use.
  QPointer<QWidget> guard(ctrl);
  try {
    const Kind kind = kindOf(ctrl);
    bool fontSet = false;  // the size step is added once however many items set the font
    for (const TagItem &item : parseTagOfObject(markupString)) {
      if (!guard) return;
      // The id is converted before the call, outside the handler for single fields. An id that is
      // no 16-bit number ends the work on this object in the catch below.
      setResourceValueForField({ctrl}, item.field, stringId(item.id), fontSet);
    }
    if (!guard) return;
    // The window's own items come before its children, so its font is in place when the tagged
    // widgets take their own step.
    if (kind == Kind::Window) {
      setResourceValuesForSubordinateObjects(controlsOf(ctrl));
    } else if (kind == Kind::ListView) {
      if (QAbstractItemModel *model = modelOf(ctrl)) {
        for (int column = 0; column < model->columnCount(); ++column) {
          const QString tag = model->headerData(column, Qt::Horizontal, kColumnTagRole).toString();
          setResourceValueForField({ctrl, column}, QStringLiteral("text_column"), stringId(tag),
                                   fontSet);
          if (!guard) return;
        }
      }
      // Gives the list its font even when it has no columns. If its own markup has set the font
      // already, fontSet makes this do nothing.
      setResourceValueForField({ctrl}, QStringLiteral("font_only"), 0, fontSet);
    }
  } catch (const std::exception &) {
    ui::services().messageBox(kGeneralFailure, ui::vbOKOnly, kObjectTitle);
  }
}

void CQvrResourcesAgent::setResourceValuesForSubordinateObjects(const QList<QWidget *> &ctrlList) {
  // A message box lets events run: a widget may go away meanwhile.
  QList<QPointer<QWidget>> ctrls(ctrlList.begin(), ctrlList.end());
  try {
    // The list from controlsOf is already flat, so each widget is handled alone, without
    // descending again. Most errors are caught inside the call, and the loop then goes on.
    for (const QPointer<QWidget> &ctrl : ctrls)
      if (ctrl) setResourceValuesForObject(ctrl);
  } catch (const std::exception &) {
    ui::services().messageBox(kGeneralFailure, ui::vbOKOnly, kSubordinateTitle);
  }
}

void CQvrResourcesAgent::setResourceValueForField(const Target &target, QString field, int16_t id,
                                                  bool &fontSet) {
  QWidget *w = target.widget;
  const bool column = target.column >= 0;
  // The type name serves the messages only; the choice of setter does not depend on it.
  const QString type = column ? QStringLiteral("columnheader")
                              : QString::fromLatin1(w->metaObject()->className()).toLower();
  if (field.isEmpty()) {
    switch (column ? Kind::Other : kindOf(w)) {
      case Kind::ComboBox:
      case Kind::TextBox:
        field = QStringLiteral("text");
        break;
      case Kind::ListView:
        field = QStringLiteral("font_only");
        break;
      default:
        field = QStringLiteral("caption");
        break;
    }
  }
  try {
    if (field == u"caption") {
      if (column) notSupported();
      // The text is looked up before the widget is touched, so a failing lookup changes neither
      // caption nor font. The other text fields work the same way.
      setCaption(w, text(id));
      setFont(w, fontSet);
    } else if (field == u"text") {
      if (column) notSupported();
      setText(w, text(id));
      setFont(w, fontSet);
    } else if (field == u"tooltiptext") {
      if (column) notSupported();
      w->setToolTip(text(id));
      setFont(w, fontSet);
    } else if (field == u"text_column") {
      QAbstractItemModel *model = column ? modelOf(w) : nullptr;
      // A model that does not accept header texts returns false, which is reported like an
      // unsupported field.
      if (!model || !model->setHeaderData(target.column, Qt::Horizontal, text(id), Qt::DisplayRole))
        notSupported();
    } else if (field == u"font_only") {
      if (column) notSupported();
      setFont(w, fontSet);
    } else {
      fieldMessage(type, field, QStringLiteral("Property is not recognized"));
    }
  } catch (const std::exception &) {
    // The error stops here, so the caller goes on with the next item of the same markup.
    fieldMessage(type, field, QStringLiteral("Property is not supported"));
  }
}

QString CQvrResourcesAgent::text(int16_t id) {
  if (!current_) throw ComError::runtime(rterr::kObjectNotSet);
  return current_->LoadResString(id);
}

void CQvrResourcesAgent::setFont(QWidget *w, bool &fontSet) {
  if (!current_) throw ComError::runtime(rterr::kObjectNotSet);
  if (fontSet) return;
  locale::installFontSubstitutions();
  // Qt hands a font on to the widgets inside; the tagged controls in there keep their own and
  // get the step once, from their own markup.
  for (QWidget *inner : controlsOf(w)) {
    // Without WA_SetFont the inner widget only inherits its font. Fixing all its attributes now,
    // before the outer font changes, keeps the step from counting twice: with size 8 and step 2 it
    // would otherwise inherit 10 and then go to 12.
    if (inner->property(kTagProperty).isValid() && !inner->testAttribute(Qt::WA_SetFont)) {
      QFont own = inner->font();
      own.setResolveMask(QFont::AllPropertiesResolved);
      inner->setFont(own);
    }
  }
  QFont font = w->font();
  double present = font.pointSizeF();
  // A font given in pixels has no point size and reports -1, so the size actually in use is taken
  // instead.
  if (present <= 0) present = QFontInfo(font).pointSizeF();
  // Halves round to the even number: 8.5 becomes 8 and 9.5 becomes 10, so with step 2 the results
  // are 10 and 12.
  const int size = int(rt::roundHalfEven(present)) + sizeStep_;
  font.setFamily(current_->FontName());
  // Qt needs a point size above 0; a present size of 6 with step -8 would give -2 and is raised to
  // 1.
  font.setPointSize(std::max(1, size));
  w->setFont(font);
  fontSet = true;
}

}  // namespace norvik::discovery
