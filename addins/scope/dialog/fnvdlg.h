#pragma once
// The capture dialog of the oscilloscope add-in: one per loaded add-in, hidden (never destroyed)
// by OK and Cancel so that its controls keep their state between showings.
#include <QDialog>

namespace norvik::scope {

class AddinModule;

class FNVdlgFenwy : public QDialog {
  Q_OBJECT
 public:
  explicit FNVdlgFenwy(AddinModule &module, QWidget *parent = nullptr);
  ~FNVdlgFenwy() override;

 private:
  AddinModule &module_;
};

}  // namespace norvik::scope
