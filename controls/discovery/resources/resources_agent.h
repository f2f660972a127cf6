#pragma once
// The discovery control's resource agent: chooses the language resource object for a category
// and country code (a language module found by the resource manager, else the built-in English
// one) and applies its texts and font to the control and its windows.
//
// Markup: a widget's dynamic property "tag" holds items separated by ";", each a field name,
// "=" and a string id, or a bare string id: "304", "Caption=312", "Text=320". Fields:
//   caption      window title, group box title, current tab of a tab widget, label or button text
//   text         the text of a combo box or a text box (QLineEdit, QTextEdit, QPlainTextEdit)
//   tooltiptext  the tool tip of any widget
//   text_column  a column header of a list view (set by the agent from the column tags)
//   font_only    the font only
// A bare id takes the widget's default field: "text" for combo and text boxes, "font_only" for
// list views, "caption" otherwise. Every field but text_column also sets the font: the
// resource's face, and the widget's size rounded to whole points plus the size step (once per
// widget, however many of its items set the font). Tagged
// widgets inside one whose font is set keep their own font (they get theirs from their markup);
// untagged ones follow it as Qt passes fonts on.
//
// A window (any top-level widget) is walked: every widget on it with a "tag" gets its markup
// applied. A list view (QTreeView, QTableView and their item widgets) also takes each column
// header's text from the id in the header's data under kColumnTagRole, then the font.
// Widgets without a "tag" (the inner parts of composite widgets) are left alone.
//
// Failures while applying never reach the caller: they are reported in message boxes (through
// the UI seam) naming the agent's procedure, and the walk goes on with the next widget.
#include "servers/locale/qvrlocale.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace norvik::discovery {

// Header data role that holds a list-view column's string id.
constexpr int kColumnTagRole = Qt::UserRole + 0x7A6;
// Name of the dynamic property that holds a widget's markup.
inline constexpr char kTagProperty[] = "tag";

class CQvrResourcesAgent {
 public:
  struct TagItem {
    QString field;  // lower case; empty for a bare id
    QString id;     // as written
    bool operator==(const TagItem &) const = default;
  };

  // Makes `resources` the current resource and updates the size step. An object without
  // IQvrResource is runtime error 13 and changes nothing.
  void useResource(const ComPtr<IUnknown> &resources);

  // The resource object for the category and country: 0 gives the built-in English resource; any
  // other code a language module of that country whose font this machine can show, else the
  // built-in English resource. Asking again for the current resource's country keeps it.
  ComPtr<locale::IQvrResource> loadResourcesForObject(const QString &categoryId,
                                                      int32_t countryCode);

  // Applies the widget's "tag" markup (a widget without one is left alone; a window without
  // one still has its widgets walked).
  void setResourceValuesForObject(QWidget *ctrl);
  void setResourceValuesWithMarkupString(QWidget *ctrl, const QString &markupString);
  void setResourceValuesForSubordinateObjects(const QList<QWidget *> &ctrlList);

  // The markup's items in order: lower case, blanks at both ends removed, empty items skipped.
  static QList<TagItem> parseTagOfObject(const QString &markup);
  // The widgets on a window or control, depth first, without other windows and their widgets.
  static QList<QWidget *> controlsOf(QWidget *window);

  ComPtr<locale::IQvrResource> resource() const { return current_; }
  int16_t sizeStep() const { return sizeStep_; }

 private:
  struct Target {
    QWidget *widget = nullptr;
    int column = -1;  // a list view's column header when >= 0
  };
  // fontSet: the widget's font was set already in this application of its markup.
  void setResourceValueForField(const Target &target, QString field, int16_t id, bool &fontSet);
  void setFont(QWidget *w, bool &fontSet);
  QString text(int16_t id);
  void updateSizeStep();

  ComPtr<locale::IQvrResource> current_;
  int16_t lastFontSize_ = 8;
  int16_t sizeStep_ = 0;
};

}  // namespace norvik::discovery
