#pragma once
// Building the control's windows: each widget gets its control name as objectName and, when it
// has one, its string id in the dynamic property "tag" (see resources.h).
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace norvik::wendra {

template <class W>
W *named(W *w, const QString &name, int tag = 0) {
  w->setObjectName(name);
  if (tag) w->setProperty("tag", tag);
  return w;
}

inline QPushButton *button(QWidget *parent, const char *name, const char *text, int tag = 0) {
  return named(new QPushButton(QString::fromUtf8(text), parent), QString::fromLatin1(name), tag);
}

inline QLabel *label(QWidget *parent, const char *name, const char *text, int tag = 0) {
  return named(new QLabel(QString::fromUtf8(text), parent), QString::fromLatin1(name), tag);
}

}  // namespace norvik::wendra
