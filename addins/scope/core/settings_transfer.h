#pragma once
// Setup transfers on the module session: the instrument's setup into a setup file, and a
// setup file back to the instrument.
#include <QString>

namespace norvik::scope {
class AddinModule;
namespace modSettings {
// Sends the setup of the file by the build's setup strategy (the standard one sends "Syst:Set "
// and the stored block). Refuses, with a message and
// without sending, a file of another kind, a damaged file, another family's model or no session.
void sendSettingsToScope(AddinModule &m, const QString &path);
// Reads the instrument's identification and setup and writes the setup file. A setup longer
// than the build's receive buffer is refused with a message and nothing is written.
void getSettingsFromScope(AddinModule &m, const QString &path);
}  // namespace modSettings
}  // namespace norvik::scope
