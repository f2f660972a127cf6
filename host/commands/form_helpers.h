#pragma once
// Small helpers the commands and their dialogs share.
#include "host/shell/localize.h"

#include <QString>
#include <QWidget>

#include <exception>

namespace norvik::hostcmd {

// Runs one step of a procedure that skips a failing step; false when the step failed.
template <class F>
bool step(F &&f) {
  try {
    f();
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Gives a control the string id its text comes from.
inline void tag(QWidget *w, int id) { w->setProperty(host::kTagProperty, QString::number(id)); }

}  // namespace norvik::hostcmd
