#pragma once
// Resource-string localization: texts by row number, and windows whose controls carry row
// numbers in their "tag" property get the texts of those rows when they load.
#include <QString>

class QWidget;

namespace norvik::host {

// Dynamic property that holds a control's string id (a text or a number).
inline constexpr const char *kTagProperty = "tag";
// Dynamic property that overrides the control type localizeTexts treats a widget as
// ("Label", "Menu", "TabStrip", "ComboBox", "SSTab", "Toolbar", "ListView" or anything else).
inline constexpr const char *kControlTypeProperty = "controlType";
// Item data role that holds the own tag of a tab (QTabBar::tabData is used as well) or of a
// list header column (QTreeWidget header item data).
inline constexpr int kTagRole = 0x0100 + 0x7A9;  // Qt::UserRole + 1961

// The text of row id; throws ComError (runtime error 326) when the table holds no such row.
QString LoadResString(int id);

// Replaces the window's caption and its controls' texts by table rows, as their tags say.
// Never fails: a tag that leads to no row leaves the control as designed.
void localizeTexts(QWidget *window);

// result = text with its first "#" replaced by value (text unchanged when it has none).
// result may be the same object as text.
void fillPlaceholder(const QString &text, const QString &value, QString &result);

// The control type localizeTexts sees for a widget (see kControlTypeProperty).
QString controlTypeName(const QWidget *w);

}  // namespace norvik::host
