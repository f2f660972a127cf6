/*
 * Claims the single-instance guard before a window is built, so a start that loses the claim ends
 * with a notice and a null result, while the winner gets its window.
 */
#include "host/shell/startup.h"
#include "host/shell/log.h"

#include "host/shell/dialogs.h"
#include "host/shell/localize.h"
#include "host/shell/settings_keys.h"
#include "host/shell/single_instance.h"
#include "host/shell/string_table.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

namespace norvik::host {

bool welcomeSwitchedOff() {
  try {
    const QString v = settings::getSetting(appKey(), settingsSection(), kWelcomeOffValue);
    // Text that does not parse as a boolean counts as false, so the welcome window is shown.
    return rt::parseBool(v).value_or(false);
  } catch (const std::exception &) {
    logFailure();
    return false;
  }
}

std::unique_ptr<MainWindow> startHost(SingleInstance &guard, HostEnvironment env) {
  if (!guard.claim()) {
    QString notice;
    // A failed lookup leaves the notice empty, but the box and the activation request still
    // follow.
    try {
      notice = LoadResString(MSG_AlreadyOpen);
    } catch (const std::exception &) {
      logFailure();
    }
    ui::msgBox(notice, ui::vbExclamation, QString::fromLatin1(kProgramTitle));
    guard.activateRunning();
    return nullptr;
  }
  auto window = std::make_unique<MainWindow>(std::move(env));
  guard.setWindow(window.get());
  window->show();
  if (!welcomeSwitchedOff()) {
    frmWelcome welcome(window.get(), window->errorHandler());
    ui::services().runModal(welcome);
  }
  return window;
}

}  // namespace norvik::host
