#pragma once
// Traffic logs of sessions (StartLog / StopLog, LogInterface): every write, read and clear of
// the session as a line in a text file $XDG_STATE_HOME/Quelvar/QvrIOUtils/<instance name>.log
// (the name reduced to letters, digits, blanks, '.', '-' and '_'). Long transfers are shown by
// their first bytes and their length.
#include <QString>

#include <cstdint>

namespace norvik::io {

class Session;

// Starts a log of the session under the instance name; returns its cookie (> 0).
int32_t startTrafficLog(Session &session, const QString &instanceName);
// Ends the log of that cookie; an unknown cookie does nothing.
void stopTrafficLog(int32_t cookie);
// The file a log of that instance name is written to.
QString trafficLogPath(const QString &instanceName);

}  // namespace norvik::io
