#pragma once
// The command procedures that the Instrument Communications window and the communications
// property page share. They find the window's widgets by object name ("txtAddress",
// "CommandCombo", "ResultsBox", "ConnectBtn", ...) and call the control by member name, so they
// serve any window that has (some of) those widgets and any object that has the control's
// members.
//
// Each procedure that talks to the control reports its own failure in a message box (an
// exclamation sign, OK, the control's help file and context 750) and returns; the window stays
// open.
#include "platform/automation/dispatch.h"
#include "platform/io/interfaces.h"
#include "servers/locale/qvrlocale.h"

#include <QString>

class QWidget;

namespace norvik::wendra::comm {

using Resource = ComPtr<locale::IQvrResource>;

// The commands of the common-command buttons.
inline const QString kCmdStatusByte = QStringLiteral("*STB?");
inline const QString kCmdReset = QStringLiteral("*RST");
inline const QString kCmdIdentify = QStringLiteral("*IDN?");
inline const QString kCmdSelfTest = QStringLiteral("*TST?");
inline const QString kCmdErrorQueue = QStringLiteral("SYST:ERR?");
// The time-out the self test allows for its answer.
constexpr int32_t kSelfTestTimeoutMs = 20000;

// Message box titles and prompts of the procedures.
inline const QString kTitleDiscoverFailed = QStringLiteral("Discover Failed");
inline const QString kTitleFailedToConnect = QStringLiteral("Failed to Connect");
inline const QString kTitleIoFailure = QStringLiteral("I/O Failure");
inline const QString kPromptCouldNotConnect = QStringLiteral("Couldn't connect to ");
inline const QString kPromptNoCommand = QStringLiteral("No message in 'Command' field.");

void findAddress(QWidget *controls, const ComPtr<IDispatch> &control, const Resource &resource);
void connectToAddress(QWidget *controls, const ComPtr<IDispatch> &control,
                      const Resource &resource);
void disconnectInstrument(QWidget *controls, const ComPtr<IDispatch> &control,
                          const Resource &resource);
void outputCommand(QWidget *controls, const ComPtr<IDispatch> &control);
void enterResult(QWidget *controls, const ComPtr<IDispatch> &control);
void clearDevice(QWidget *controls, const ComPtr<IDispatch> &control);
// "*TST?" with a 20 s time-out; the session's own time-out is back afterwards, also on failure.
void selfTest(QWidget *controls, const ComPtr<IDispatch> &control);
void resetInstrument(QWidget *controls, const ComPtr<IDispatch> &control);
void queryIdentity(QWidget *controls, const ComPtr<IDispatch> &control);
void readErrorQueue(QWidget *controls, const ComPtr<IDispatch> &control);
void queryStatusByte(QWidget *controls, const ComPtr<IDispatch> &control);

// Sends the command through the control and records it in the history (these raise).
void writeCommand(const ComPtr<IDispatch> &control, QWidget *controls, const QString &command);
// Puts the command at the top of "CommandCombo" unless an entry equals it in any letter case.
void addCommandToHistory(QWidget *controls, const QString &command);
// Reads one response through the control (format "K" when none is given), appends it to
// "ResultsBox" and returns it.
QString readResponse(const ComPtr<IDispatch> &control, QWidget *controls,
                     const QString &format = {});
// Appends a line to a text box: a line break first unless the text ends in one (also when the
// box is empty), then the value's text; the caret goes to the end.
void appendResult(const Variant &value, QWidget *textBox);
// Buttons, pictures and message for the state; widgets the window lacks are passed over.
void updateConnectionWidgets(QWidget *controls, const Resource &resource, bool connected);

}  // namespace norvik::wendra::comm
