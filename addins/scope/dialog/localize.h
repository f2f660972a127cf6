#pragma once
// Texts of the add-in's string table for its forms and messages: lookup with a default,
// "#" placeholders, and the localization of a form whose controls carry string ids in their
// "tag" (and "tooltipTag") properties.
#include <QString>

#include <cstdint>

class QWidget;

namespace norvik::scope {

class AddinModule;

namespace MLocalize {

// Entry `id` of the add-in's string table, or `defaultText` when it is missing or empty.
QString getResString(const AddinModule &module, int32_t id, const QString &defaultText);

// result = text with its first "#" replaced by value (text unchanged without "#").
void fillPlaceholder(const QString &text, const QString &value, QString &result);

// Replaces the captions of `form` and of every descendant that carries a non-empty "tag" by
// the table's entries, and gives those controls the form's font (entries 20 and 21, default
// size 8 points). A tab widget's tabs take the entries tag, tag + 1, ... and are made current
// in turn (the last one stays current).
void localizeDialog(const AddinModule &module, QWidget *form);

}  // namespace MLocalize
}  // namespace norvik::scope
