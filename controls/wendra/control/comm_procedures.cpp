/*
 * Carries out the actions of an instrument window: connecting, sending commands, reading answers
 * and showing the results. Each action receives the window's widgets and the control, drives the
 * control by member name (Output sends, Enter reads) and finds the widgets by object name. Nothing
 * is stored here: the connection belongs to the control, the command history and results to the
 * widgets. Actions turn exceptions into message boxes, whereas writeCommand and readResponse let
 * them pass and count on their caller to report them.
 */
#include "controls/wendra/control/comm_procedures.h"
#include "controls/wendra/log.h"
#include "platform/io/scoped_settings.h"
#include "platform/automation/errors.h"

#include "controls/wendra/control/resources.h"
#include "platform/ui/ui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

namespace norvik::wendra::comm {

namespace {

// Returns null for a null parent, an unknown name or a widget of another type, so each caller has
// to check or pass the result to a helper that accepts null. Renaming a widget in the form
// therefore disables its part without any error.
template <class W = QWidget>
W *child(QWidget *controls, const char *name) {
  if (!controls) return nullptr;
  return controls->findChild<W *>(QString::fromLatin1(name));
}

void failureBox(const QString &prompt, const QString &title) {
  ui::msgBox(prompt, ui::vbOKOnly | ui::vbExclamation, title, kWendraHelpFile, kWendraHelpContext);
}

QString describe(const std::exception &e) {
  // A ComError carries its own description; for other exceptions what() is read as text in the
  // local 8-bit encoding.
  if (const auto *c = dynamic_cast<const ComError *>(&e)) return c->description();
  return QString::fromLocal8Bit(e.what());
}

// Runs a procedure's body; a failure becomes its message box.
template <class F>
void reported(const QString &title, F &&body) {
  // A throw skips the rest of the body, so the callers put steps that depend on success after the
  // call that can fail. Exceptions not derived from std::exception pass through.
  try {
    body();
  } catch (const std::exception &e) {
    failureBox(describe(e), title);
  }
}

ComPtr<io::IIO> sessionOf(const ComPtr<IDispatch> &control) {
  ComPtr<io::IIO> s = query<io::IIO>(get(control, u"IO").toUnknown());
  // Turns a missing session into a runtime error, so callers can use the result without testing
  // it.
  if (!s) throw ComError::runtime(rterr::kObjectNotSet);
  return s;
}

bool isConnected(const ComPtr<IDispatch> &control) { return get(control, u"IsConnected").toBool(); }

// A null or unsupported widget gives an empty text, since qobject_cast yields null in both cases.
QString textOf(QWidget *w) {
  if (auto *line = qobject_cast<QLineEdit *>(w)) return line->text();
  if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentText();
  if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) return plain->toPlainText();
  return {};
}

void setText(QWidget *w, const QString &text) {
  if (auto *line = qobject_cast<QLineEdit *>(w)) line->setText(text);
  if (auto *label = qobject_cast<QLabel *>(w)) label->setText(text);
  if (auto *combo = qobject_cast<QComboBox *>(w)) combo->setEditText(text);
}

void queryAndShow(QWidget *controls, const ComPtr<IDispatch> &control, const QString &command) {
  reported(kTitleIoFailure, [&] {
    writeCommand(control, controls, command);
    // Enter writes its answer into the array element. The variable response is just the initial
    // value copied into it and stays empty, so the result must be taken from args[0].
    Variant response;
    Variant args[] = {response};
    callRef(control, u"Enter", args);
    appendResult(args[0], child(controls, "ResultsBox"));
  });
}

}  // namespace

void findAddress(QWidget *controls, const ComPtr<IDispatch> &control, const Resource &resource) {
  reported(kTitleDiscoverFailed, [&] {
    call(control, u"ShowConnectDialog");
    setText(child(controls, "txtAddress"), get(control, u"Address").toString());
    // The state shown follows from whether the control holds an IO object after the dialog, not
    // from how the dialog was closed.
    updateConnectionWidgets(controls, resource, !get(control, u"IO").isNothing());
  });
}

void connectToAddress(QWidget *controls, const ComPtr<IDispatch> &control,
                      const Resource &resource) {
  // Handles its failure itself rather than through reported, because the message has to name the
  // address.
  try {
    Variant args[] = {Variant(textOf(child(controls, "txtAddress")))};
    callRef(control, u"Connect", args);
    updateConnectionWidgets(controls, resource, true);
    setText(child(controls, "txtAddress"), get(control, u"Address").toString());
  } catch (const std::exception &) {
    logFailure("connect to the address of the window");
    QString address;
    // Reading the address can fail as well, so it is attempted separately; address then stays
    // empty and the message ends after the prompt.
    attempt([&] { address = get(control, u"Address").toString(); });
    failureBox(kPromptCouldNotConnect + address, kTitleFailedToConnect);
  }
}

void disconnectInstrument(QWidget *controls, const ComPtr<IDispatch> &control,
                          const Resource &resource) {
  reported(kTitleIoFailure, [&] {
    call(control, u"Disconnect");
    // Reached only if Disconnect succeeded; after a failure the widgets keep showing the connected
    // state.
    updateConnectionWidgets(controls, resource, false);
  });
}

void outputCommand(QWidget *controls, const ComPtr<IDispatch> &control) {
  auto *combo = child<QComboBox>(controls, "CommandCombo");
  const QString command = combo ? combo->currentText() : QString();
  // A missing combo box also ends here, because it yields an empty command, so combo is not null
  // in the body below.
  if (command.isEmpty()) {
    failureBox(kPromptNoCommand, QStringLiteral("Error"));
    return;
  }
  reported(kTitleIoFailure, [&] {
    writeCommand(control, controls, command);
    // Cleared after the command has gone out, so a failed one stays in place to be sent again. It
    // must be done here because addCommandToHistory puts the typed text back.
    combo->setEditText(QString());
  });
}

void enterResult(QWidget *controls, const ComPtr<IDispatch> &control) {
  reported(kTitleIoFailure, [&] { readResponse(control, controls); });
}

void clearDevice(QWidget *, const ComPtr<IDispatch> &control) {
  reported(kTitleIoFailure, [&] {
    // Connects on demand, since without a connection there may be no session to clear and
    // sessionOf would throw.
    if (!isConnected(control)) call(control, u"Connect");
    sessionOf(control)->clear();
  });
}

void selfTest(QWidget *controls, const ComPtr<IDispatch> &control) {
  reported(kTitleIoFailure, [&] {
    writeCommand(control, controls, kCmdSelfTest);
    const ComPtr<io::IIO> session = sessionOf(control);
    // The second element is the format argument of Enter, in the same position as in readResponse.
    Variant args[] = {Variant(), Variant(QStringLiteral("K"))};
    {
      // The inner block limits the changed timeout's holder to this one read: kept is destroyed
      // before the result is shown, and also when Enter throws. The session is declared outside,
      // so it outlives kept.
      io::ScopedSettings kept(*session);
      kept.setTimeout(kSelfTestTimeoutMs);
      callRef(control, u"Enter", args);
    }
    appendResult(args[0], child(controls, "ResultsBox"));
  });
}

void resetInstrument(QWidget *controls, const ComPtr<IDispatch> &control) {
  reported(kTitleIoFailure, [&] { writeCommand(control, controls, kCmdReset); });
}

void queryIdentity(QWidget *controls, const ComPtr<IDispatch> &control) {
  queryAndShow(controls, control, kCmdIdentify);
}

void readErrorQueue(QWidget *controls, const ComPtr<IDispatch> &control) {
  queryAndShow(controls, control, kCmdErrorQueue);
}

void queryStatusByte(QWidget *controls, const ComPtr<IDispatch> &control) {
  reported(kTitleIoFailure, [&] {
    writeCommand(control, controls, kCmdStatusByte);
    Variant args[] = {Variant(QString())};
    callRef(control, u"Enter", args);
    addCommandToHistory(controls, kCmdStatusByte);
    appendResult(Variant(args[0].toString()), child(controls, "ResultsBox"));
  });
}

void writeCommand(const ComPtr<IDispatch> &control, QWidget *controls, const QString &command) {
  // Output comes first, so a command that could not be sent throws here and does not enter the
  // history.
  call(control, u"Output", {Variant(command)});
  addCommandToHistory(controls, command);
}

void addCommandToHistory(QWidget *controls, const QString &command) {
  auto *combo = child<QComboBox>(controls, "CommandCombo");
  if (!combo) return;
  // Entries are compared without case, so *idn? is not added beside *IDN?; the existing entry
  // keeps its spelling and position.
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).compare(command, Qt::CaseInsensitive) == 0) return;
  // Inserting must not change what the user is typing.
  const QString typed = combo->currentText();
  // Newest commands go on top. Qt selects the first item inserted into an empty combo box, which
  // would overwrite the edit text; hence the text is saved before and restored after.
  combo->insertItem(0, command);
  combo->setEditText(typed);
}

QString readResponse(const ComPtr<IDispatch> &control, QWidget *controls, const QString &format) {
  // An empty format is passed as a missing argument, which the control can tell apart from an
  // empty text.
  Variant args[] = {Variant(QString()), format.isEmpty() ? Variant::missing() : Variant(format)};
  callRef(control, u"Enter", args);
  const QString text = args[0].toString();
  appendResult(Variant(text), child(controls, "ResultsBox"));
  return text;
}

void appendResult(const Variant &value, QWidget *textBox) {
  auto *box = qobject_cast<QPlainTextEdit *>(textBox);
  if (!box) return;
  QString text = box->toPlainText();
  // Starts a new line unless the text already ends with one: "A" followed by "B" gives two lines.
  // An empty box also receives the line break first.
  if (!text.endsWith(u'\n')) text += u'\n';
  text += value.toString();
  box->setPlainText(text);
  // setPlainText puts the cursor back at the start, so it is moved to the end to bring the newest
  // result into view.
  box->moveCursor(QTextCursor::End);
}

void updateConnectionWidgets(QWidget *controls, const Resource &resource, bool connected) {
  // The widget updates are split into separate attempts, so that a failure in one group does not
  // hold back the others.
  attempt([&] {
    if (auto *b = child(controls, "ConnectBtn")) b->setEnabled(!connected);
    if (auto *w = child(controls, "ConnectImage")) w->setVisible(connected);
    if (auto *w = child(controls, "DisconnectImage")) w->setVisible(!connected);
    if (auto *b = child(controls, "DisconnectBtn")) b->setEnabled(connected);
  });
  attempt([&] {
    // The focus goes to the button enabled in the step above; a disabled button could not take it,
    // so the order matters.
    if (auto *b = child(controls, connected ? "DisconnectBtn" : "ConnectBtn")) b->setFocus();
    QString message;
    // Without a resource the built-in English texts are used.
    if (resource)
      message = resource->LoadResString(connected ? kStrConnected : kStrNotConnected);
    else
      message = connected ? QStringLiteral("Communicating with Address:")
                          : QStringLiteral("Connect to Address:");
    if (auto *label = child<QLabel>(controls, "CommMessage")) label->setText(message);
  });
  attempt([&] {
    for (const char *name : {"ConnectImage", "DisconnectImage"})
      if (auto *w = child(controls, name)) w->update();
  });
}

}  // namespace norvik::wendra::comm
