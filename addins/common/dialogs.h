#pragma once
// What the add-ins' dialogs share: the holder that keeps a module's dialog window while the
// add-in is loaded, and the frame of a tabbed dialog with OK and Cancel below the tabs.
#include <QDialog>

#include <memory>

class QPushButton;
class QTabWidget;

namespace norvik::addin {

// A module's dialog window, kept (hidden) between captures. Every held window is destroyed
// before the application object goes, as a window cannot be destroyed after it; a holder that
// outlives the application object lets its window go.
class HeldDialog {
 public:
  HeldDialog() = default;
  HeldDialog(const HeldDialog &) = delete;
  HeldDialog &operator=(const HeldDialog &) = delete;
  ~HeldDialog();

  QDialog *get() const { return dialog_.get(); }
  // Holds `d` in place of the window held now, which is destroyed; nullptr: holds none.
  void reset(std::unique_ptr<QDialog> d = nullptr);

 private:
  // The post routine: destroys every held window.
  static void destroyAll();

  std::unique_ptr<QDialog> dialog_;
  bool tracked_ = false;
};

// The same for a window of type D.
template <class D>
class DialogHolder {
 public:
  D *get() const { return static_cast<D *>(held_.get()); }
  D &operator*() const { return *get(); }
  explicit operator bool() const { return held_.get() != nullptr; }
  void reset(std::unique_ptr<D> d = nullptr) { held_.reset(std::move(d)); }

 private:
  HeldDialog held_;
};

// Lays out a tabbed dialog: the tabs (with stretch factor `tabsStretch`) above a row with OK
// and Cancel at its right end.
void layOutTabsAndButtons(QDialog *dialog, QTabWidget *tabs, QPushButton *ok, QPushButton *cancel,
                          int tabsStretch = 0);

}  // namespace norvik::addin
