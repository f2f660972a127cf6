/*
 * Fills in the request that turns the shared Find Instrument window into the oscilloscope one and
 * passes it to the base class constructor.
 */
#include "addins/scope/panels/find_instrument.h"

#include "addins/scope/core/scope_addin.h"
#include "platform/io/manager.h"
#include "platform/ui/ui.h"

namespace norvik::scope {

namespace {

addin::FindRequest requestOf(AddinModule &module) {
  addin::FindRequest r;
  r.models = module.utilities.modelList().split(QLatin1Char(','));
  r.instrumentClass = QStringLiteral("Oscilloscope");
  r.connectButtons = false;
  r.okCaption = QStringLiteral("OK");
  r.okIsDefault = true;
  // Both callbacks hold the module by reference, so the module must outlive the window.
  r.releaseSession = [&module] { module.utilities.releaseSession(); };
  r.noConnection = [&module] {
    // The message also tells where instruments that are not listed come from.
    module.errors().handleError(QStringLiteral("Inside GetWaveformData, Error "),
                                CErrorHandler::kLogOnly, 115,
                                ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    // The handler call above is log-only, so this box does the showing and adds the configuration
    // hint below text 115.
    ui::services().messageBox(
        module.string(115) + QStringLiteral("\r\n\r\n") + io::configurationHint(),
        ui::vbOKOnly | ui::vbCritical, module.family().deliverable);
  };
  return r;
}

}  // namespace

frmFindInstrument::frmFindInstrument(AddinModule &module, QWidget *owner)
    : addin::frmFindInstrument(requestOf(module), owner) {}

}  // namespace norvik::scope
