#pragma once
// The Find Instrument window of the oscilloscope builds: the shared window with this add-in's
// supported models (its model table, split at ","), the class "Oscilloscope", no connect
// buttons (OK takes the selected supported instrument) and message 115 when none is selected.
#include "addins/common/find_instrument.h"

namespace norvik::scope {

class AddinModule;

class frmFindInstrument : public addin::frmFindInstrument {
  Q_OBJECT
 public:
  explicit frmFindInstrument(AddinModule &module, QWidget *owner = nullptr);
};

}  // namespace norvik::scope
