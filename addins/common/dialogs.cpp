// The held dialog windows and the tabbed dialog frame.
#include "addins/common/dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace norvik::addin {

namespace {

// The holders with a window: their windows go before the application object does.
std::vector<HeldDialog *> &withDialogs() {
  static std::vector<HeldDialog *> list;
  return list;
}

}  // namespace

void HeldDialog::destroyAll() {
  const std::vector<HeldDialog *> list = std::move(withDialogs());
  withDialogs().clear();
  for (HeldDialog *h : list) {
    h->tracked_ = false;
    h->dialog_.reset();
  }
}

HeldDialog::~HeldDialog() {
  if (tracked_) {
    auto &list = withDialogs();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // Without the application object a window cannot be destroyed any more.
  if (!QCoreApplication::instance()) (void)dialog_.release();
}

void HeldDialog::reset(std::unique_ptr<QDialog> d) {
  if (d && !tracked_) {
    if (withDialogs().empty()) qAddPostRoutine(destroyAll);
    withDialogs().push_back(this);
    tracked_ = true;
  }
  dialog_ = std::move(d);
}

void layOutTabsAndButtons(QDialog *dialog, QTabWidget *tabs, QPushButton *ok, QPushButton *cancel,
                          int tabsStretch) {
  auto *layout = new QVBoxLayout(dialog);
  layout->addWidget(tabs, tabsStretch);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

}  // namespace norvik::addin
