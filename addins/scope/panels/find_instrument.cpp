#include "addins/scope/panels/find_instrument.h"

#include "addins/scope/core/scope_addin.h"

#include <QCloseEvent>

namespace norvik::scope {

frmFindInstrument::frmFindInstrument(AddinModule &module, QWidget *owner) : QDialog(owner), module_(module) {}
frmFindInstrument::~frmFindInstrument() = default;
void frmFindInstrument::okClicked() {}
void frmFindInstrument::cancelClicked() { cancel_ = true; reject(); }
void frmFindInstrument::closeEvent(QCloseEvent *e) { QDialog::closeEvent(e); }
void frmFindInstrument::SetupDiscoveryControl() {}

}  // namespace norvik::scope
