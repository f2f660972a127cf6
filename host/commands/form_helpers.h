#pragma once
// Small helpers the commands and their dialogs share.
#include "host/shell/localize.h"
#include "host/commands/log.h"

#include <QString>
#include <QWidget>

namespace norvik::hostcmd {

// Gives a control the string id its text comes from.
inline void tag(QWidget *w, int id) { w->setProperty(host::kTagProperty, QString::number(id)); }

}  // namespace norvik::hostcmd
