/*
 * Builds three Qt dialogs for an automation control that is reached by member name alone: one
 * picks an instrument from a search, one exchanges commands with it, and one shows the version.
 * The owner sets m_Resource, and ParentControl where the dialog has one, before load(), which
 * reads them. In the search dialog the choice travels from the discovery control's session to an
 * address, on which ParentControl is then told to connect. The terminal dialog holds no session
 * itself: its buttons hand the dialog and ParentControl to the comm procedures, which find the
 * widgets by object name.
 */
#include "controls/wendra/control/dialogs.h"
#include "controls/wendra/log.h"

#include "controls/discovery/control/iosettings.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "controls/wendra/control/comm_procedures.h"
#include "controls/wendra/control/resources.h"
#include "controls/wendra/control/widgets.h"
#include "platform/automation/collection.h"
#include "platform/io/rs232.h"
#include "platform/ui/ui.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvik::wendra {

namespace {

// Gives the failure boxes raised directly by these dialogs the same icon, help file and help
// context. The prompt comes first and the title second; both are plain strings, so swapping them
// compiles.
void failureBox(const QString &prompt, const QString &title) {
  ui::msgBox(prompt, ui::vbOKOnly | ui::vbExclamation, title, kWendraHelpFile, kWendraHelpContext);
}

// A ComError carries its description as a QString and is returned unchanged. For any other
// exception only the narrow what() text exists, which is decoded with the local 8-bit encoding.
QString describe(const std::exception &e) {
  if (const auto *c = dynamic_cast<const ComError *>(&e)) return c->description();
  return QString::fromLocal8Bit(e.what());
}

}  // namespace

// Draws the picture at run time, so no image resource is needed. The communications property page
// uses the same function, which keeps both windows' state pictures alike.
QPixmap connectionPicture(bool connected) {
  QPixmap p(24, 24);
  // A new QPixmap has undefined contents, so it is cleared first; the corners around the disc then
  // show the window behind it.
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(0x30, 0x30, 0x30));
  g.setBrush(connected ? QColor(0x20, 0xA0, 0x40) : QColor(0xC0, 0x30, 0x30));
  // The disc starts at 2 and is 20 wide, which leaves a margin of 2 pixels on each side of the
  // 24-pixel picture for the outline.
  g.drawEllipse(2, 2, 20, 20);
  g.setPen(QPen(Qt::white, 2));
  if (connected) {
    // The tick is two strokes that share the point (11, 16); the cross below runs between 8 and 16
    // in both directions, centred on 12. The shape tells the states apart even without the
    // colours.
    g.drawLine(7, 12, 11, 16);
    g.drawLine(11, 16, 17, 8);
  } else {
    g.drawLine(8, 8, 16, 16);
    g.drawLine(16, 8, 8, 16);
  }
  return p;
}

// ---- Find Address ------------------------------------------------------------------------------

InstrumentConnectDlg::InstrumentConnectDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("InstrumentConnectDlg"));
  setWindowTitle(QStringLiteral("Find Address"));
  setProperty("tag", 250);
  auto *layout = new QVBoxLayout(this);
  IOSetting1 = named(new discovery::QvrDiscoveryCtl(this), QStringLiteral("IOSetting1"));
  // The discovery control takes its texts from the resource object it is handed.
  IOSetting1->setProperty(kOwnTextsProperty, true);
  layout->addWidget(IOSetting1, 1);
  auto *buttons = new QHBoxLayout;
  ChooseBtn = button(this, "ChooseBtn", "&Set Instrument Address and Close", 251);
  CancelBtn = button(this, "CancelBtn", "&Cancel", 101);
  HelpBtn = button(this, "HelpBtn", "&Help", 102);
  buttons->addStretch(1);
  buttons->addWidget(ChooseBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  resize(760, 520);
  ChooseBtn->setDefault(true);

  // The discovery control decides whether the current selection may be used; this signal is what
  // enables the choose button again after load() has disabled it.
  connect(IOSetting1, &discovery::QvrDiscoveryCtl::SupportedModelSelected, this,
          [this](bool supported) { ChooseBtn->setEnabled(supported); });
  connect(ChooseBtn, &QPushButton::clicked, this, [this] { choose(); });
  // Dropping ParentControl releases this window's reference to the control, so a dismissed dialog
  // does not keep the control alive.
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    ParentControl = nullptr;
    reject();
  });
  connect(HelpBtn, &QPushButton::clicked, this,
          [] { showHelpContext(kWendraHelpFile, kConnectDlgHelpContext); });
}

InstrumentConnectDlg::~InstrumentConnectDlg() = default;

// Hands the discovery control a settings object made of two collections, the models and the
// per-interface configuration, and then prepares the buttons and texts. m_Resource has to be set
// by then, or the window keeps the texts given in the constructor.
void InstrumentConnectDlg::load() {
  try {
    const ComPtr<Collection> models = Collection::create();
    models->add(Variant(QStringLiteral("*")), QStringLiteral("*"));
    const ComPtr<Collection> configuration = Collection::create();
    const ComPtr<io::IRS232Settings> rs232 = io::createRs232Settings();
    rs232->setBaudRate(9600);
    rs232->setDataBits(8);
    rs232->setHandshake(4);
    rs232->setParity(1);
    // The serial settings are filed under the key "RS232", and the collection's entry holds them
    // as an IDispatch object.
    configuration->add(Variant(ComPtr<IDispatch>(rs232)), QStringLiteral("RS232"));
    const ComPtr<discovery::ICIOSettings> settings = discovery::CIOSettings::create();
    settings->setSupportedModels(ComPtr<IDispatch>(models));
    settings->setIOConfigurationObjects(ComPtr<IDispatch>(configuration));

    // The inner try exists for the pointer alone: it is restored before the exception reaches the
    // outer handler, which opens a message box and must not do so under the hourglass.
    setCursor(Qt::WaitCursor);
    try {
      IOSetting1->setIOSettingInfo(settings);
    } catch (...) {
      unsetCursor();
      throw;
    }
    unsetCursor();
    IOSetting1->setSupportInstrumentsLabelVisible(false);
    IOSetting1->setConnectButtonsVisible(false);
    // Comes after the settings are handed over, so whatever the discovery control signalled in the
    // meantime, the button starts disabled and waits for the next supported selection.
    ChooseBtn->setEnabled(false);
    if (m_Resource) {
      localizeWindow(this, m_Resource);
      // The discovery control gets the same resource object as the window, so both show their
      // texts in one language.
      IOSetting1->putref_Resources(m_Resource);
    }
  } catch (const std::exception &e) {
    // The window still opens: the user sees why the list is empty and can cancel.
    logFailure("prepare the Find Address window");
    ChooseBtn->setEnabled(false);
    failureBox(describe(e), comm::kTitleDiscoverFailed);
  }
}

// Turns the selected session into a plain address and has ParentControl connect to it. The window
// closes only on success; with no session, or after a failure, it stays open for another choice.
void InstrumentConnectDlg::choose() {
  // Stays null when the discovery control has no settings object or the settings hold no session;
  // both cases end in the message below.
  ComPtr<io::IIO> session;
  attempt("take the discovery control's selection", [&] {
    if (const ComPtr<discovery::ICIOSettings> s = IOSetting1->IOSettingInfo())
      session = s->IOObject();
  });
  if (!session) {
    failureBox(QStringLiteral("No valid Instrument is selected in the left-hand list"),
               QStringLiteral("No Valid Instrument"));
    return;
  }
  // Declared outside the try so that the failure message can name the address. It is still empty
  // if reading the address is what failed.
  QString address;
  try {
    address = session->address();
    // The local reference has to go as well as the one in the settings; while either is held, the
    // discovery control's session can stay open beside the one that the control is about to open.
    session = nullptr;
    // The control opens a session of its own on the address; the discovery control's goes.
    attempt("release the discovery control's session", [&] {
      if (const ComPtr<discovery::ICIOSettings> s = IOSetting1->IOSettingInfo())
        s->setIOObject(nullptr);
    });
    // An existing connection is dropped before the new one is made. If Connect then fails, the
    // control is therefore no longer connected to its earlier instrument.
    if (get(ParentControl, u"IsConnected").toBool()) call(ParentControl, u"Disconnect");
    Variant args[] = {Variant(address)};
    callRef(ParentControl, u"Connect", args);
  } catch (const std::exception &e) {
    logFailure("connect the control to the chosen instrument");
    failureBox(comm::kPromptCouldNotConnect + address + QStringLiteral("\n\n") + describe(e),
               comm::kTitleFailedToConnect);
    return;
  }
  // Reached only after Connect has returned. On failure ParentControl is kept, because a second
  // attempt from the open window needs it.
  ParentControl = nullptr;
  accept();
}

// Closing the window by its frame releases the control in the same way as the Cancel button.
void InstrumentConnectDlg::closeEvent(QCloseEvent *event) {
  ParentControl = nullptr;
  QDialog::closeEvent(event);
}

// ---- Instrument Communications ----------------------------------------------------------------

InstrumentCommunicationsDlg::InstrumentCommunicationsDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("InstrumentCommunicationsDlg"));
  setWindowTitle(QStringLiteral("Instrument Communications"));
  setProperty("tag", 215);
  auto *layout = new QVBoxLayout(this);

  auto *top = new QGridLayout;
  top->addWidget(label(this, "Label3", "&Address:", 220), 0, 0);
  // The object names are part of the contract with the comm procedures, which look widgets up by
  // them; renaming one here cuts it off from those procedures without a compile error.
  txtAddress = named(new QLineEdit(this), QStringLiteral("txtAddress"));
  top->addWidget(txtAddress, 0, 1);
  DiscoverBtn = button(this, "DiscoverBtn", "&Find Address...", 200);
  ConnectBtn = button(this, "ConnectBtn", "&Connect", 201);
  DisconnectBtn = button(this, "DisconnectBtn", "D&isconnect", 202);
  top->addWidget(DiscoverBtn, 0, 2);
  top->addWidget(ConnectBtn, 0, 3);
  top->addWidget(DisconnectBtn, 0, 4);
  // Both pictures are created up front, and comm::updateConnectionWidgets sets them for the
  // current state.
  ConnectImage = named(new QLabel(this), QStringLiteral("ConnectImage"));
  ConnectImage->setPixmap(connectionPicture(true));
  DisconnectImage = named(new QLabel(this), QStringLiteral("DisconnectImage"));
  DisconnectImage->setPixmap(connectionPicture(false));
  CommMessage = label(this, "CommMessage", "Communicating With Address: ");
  auto *state = new QHBoxLayout;
  state->addWidget(ConnectImage);
  state->addWidget(DisconnectImage);
  state->addWidget(CommMessage);
  state->addWidget(label(this, "lblAddress", "Address:"));
  state->addStretch(1);
  top->addLayout(state, 1, 0, 1, 5);
  layout->addLayout(top);

  auto *frame1 =
      named(new QGroupBox(QStringLiteral("Command"), this), QStringLiteral("Frame1"), 203);
  auto *commands = new QGridLayout(frame1);
  auto *label1 = label(frame1, "Label1", "Co&mmand for Output", 204);
  CommandCombo = named(new QComboBox(frame1), QStringLiteral("CommandCombo"));
  CommandCombo->setEditable(true);
  // Without NoInsert the combo box would add typed text by itself; the history is left to
  // comm::addCommandToHistory, which avoids entries that differ only in letter case.
  CommandCombo->setInsertPolicy(QComboBox::NoInsert);
  // The buddy makes the label's mnemonic, Alt+M, move the focus to the combo box.
  label1->setBuddy(CommandCombo);
  OutputBtn = button(frame1, "OutputBtn", "&Output", 205);
  auto *label2 = label(frame1, "Label2", "Res&ults from Enter", 206);
  ResultsBox = named(new QPlainTextEdit(frame1), QStringLiteral("ResultsBox"));
  label2->setBuddy(ResultsBox);
  EnterBtn = button(frame1, "EnterBtn", "&Enter", 207);
  ClearBtn = button(frame1, "ClearBtn", "Clear &Device", 208);
  commands->addWidget(label1, 0, 0);
  commands->addWidget(CommandCombo, 1, 0);
  commands->addWidget(OutputBtn, 1, 1);
  commands->addWidget(label2, 2, 0);
  commands->addWidget(ResultsBox, 3, 0, 2, 1);
  commands->addWidget(EnterBtn, 3, 1);
  commands->addWidget(ClearBtn, 4, 1, Qt::AlignTop);
  layout->addWidget(frame1, 1);

  auto *additional = named(new QGroupBox(QStringLiteral("Common Commands"), this),
                           QStringLiteral("AdditionalFrame"), 209);
  auto *common = new QHBoxLayout(additional);
  ReadSTBBtn = button(additional, "ReadSTBBtn", "*&STB?", 210);
  RSTBtn = button(additional, "RSTBtn", "*&RST", 211);
  IDNBTN = button(additional, "IDNBTN", "*&IDN?", 212);
  TSTBtn = button(additional, "TSTBtn", "*&TST?", 213);
  ErrBtn = button(additional, "ErrBtn", "S&YST::ERR?", 214);
  for (QPushButton *b : {ReadSTBBtn, RSTBtn, IDNBTN, TSTBtn, ErrBtn}) common->addWidget(b);
  layout->addWidget(additional);

  auto *bottom = new QHBoxLayout;
  HelpBtn = button(this, "HelpBtn", "&Help", 102);
  Command1 = button(this, "Command1", "&Close Window", 104);
  bottom->addStretch(1);
  bottom->addWidget(HelpBtn);
  bottom->addWidget(Command1);
  layout->addLayout(bottom);
  resize(620, 480);

  // The filter sits on both the combo box and its inner editor, so Return is caught whichever of
  // the two receives the key.
  CommandCombo->installEventFilter(this);
  if (CommandCombo->lineEdit()) CommandCombo->lineEdit()->installEventFilter(this);

  using namespace comm;
  // busy_ is raised for the whole address search, so that addressEdited does not drop the
  // connection while the search is at work. The handlers read ParentControl and m_Resource at the
  // click, which is why both can be assigned after construction.
  connect(DiscoverBtn, &QPushButton::clicked, this, [this] {
    busy_ = true;
    busyPointer([&] { findAddress(this, ParentControl, m_Resource); });
    busy_ = false;
  });
  connect(ConnectBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { connectToAddress(this, ParentControl, m_Resource); }); });
  connect(DisconnectBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { disconnectInstrument(this, ParentControl, m_Resource); }); });
  connect(OutputBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { outputCommand(this, ParentControl); }); });
  connect(EnterBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { enterResult(this, ParentControl); }); });
  connect(ClearBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { clearDevice(this, ParentControl); }); });
  connect(TSTBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { selfTest(this, ParentControl); }); });
  connect(RSTBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { resetInstrument(this, ParentControl); }); });
  connect(IDNBTN, &QPushButton::clicked, this,
          [this] { busyPointer([&] { queryIdentity(this, ParentControl); }); });
  connect(ErrBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { readErrorQueue(this, ParentControl); }); });
  connect(ReadSTBBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { queryStatusByte(this, ParentControl); }); });
  // textEdited reports only the user's typing. Text set by code, as in load(), does not come
  // through here and so cannot disconnect the control.
  connect(txtAddress, &QLineEdit::textEdited, this, [this](const QString &t) { addressEdited(t); });
  connect(HelpBtn, &QPushButton::clicked, this,
          [] { showHelpContext(kWendraHelpFile, kCommDlgHelpContext); });
  connect(Command1, &QPushButton::clicked, this, [this] { accept(); });
}

// The pointer is restored only when the work returns normally, so what is passed in has to deal
// with its own failures, as the comm procedures used here do.
template <class F>
void InstrumentCommunicationsDlg::busyPointer(F &&work) {
  setCursor(Qt::WaitCursor);
  work();
  unsetCursor();
}

void InstrumentCommunicationsDlg::load() {
  attempt("fill the Instrument Communications window", [&] {
    txtAddress->setText(get(ParentControl, u"Address").toString());
    comm::updateConnectionWidgets(this, m_Resource, get(ParentControl, u"IsConnected").toBool());
  });
  CommandCombo->setEditText(QString());
  ResultsBox->clear();
  if (m_Resource) localizeWindow(this, m_Resource);
}

// Runs at each keystroke. Typing two characters while connected disconnects at the first; at the
// second, with the connection gone, only the address is written. The control receives the whole
// text each time, including unfinished addresses.
void InstrumentCommunicationsDlg::addressEdited(const QString &text) {
  // Every edit of the address while connected drops the connection first.
  try {
    if (get(ParentControl, u"IsConnected").toBool() && !busy_)
      comm::disconnectInstrument(this, ParentControl, m_Resource);
    put(ParentControl, u"Address", Variant(text));
  } catch (const std::exception &e) {
    logFailure("take the address typed");
    failureBox(describe(e), comm::kTitleIoFailure);
  }
}

// Return and the keypad's Enter act like the Output button. Returning true consumes the key;
// otherwise the dialog would also see it and could press its default button.
bool InstrumentCommunicationsDlg::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      busyPointer([&] { comm::outputCommand(this, ParentControl); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- About box ---------------------------------------------------------------------------------

frmAbout &frmAbout::shared() {
  static QPointer<frmAbout> box;
  // The QPointer turns null when the dialog is destroyed, so the next call builds a new one
  // instead of returning a dangling reference. The box has no parent, and its constructor is
  // private, which leaves this as the way to obtain it.
  if (!box) box = new frmAbout;
  return *box;
}

frmAbout::frmAbout(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About MyApp"));
  setProperty("tag", 154);
  auto *layout = new QVBoxLayout(this);
  lblTitle = label(this, "lblTitle", "Application Title", 150);
  lblVersion = label(this, "lblVersion", "Version", 151);
  lblDescription = label(this, "lblDescription", "App Description", 152);
  lblDisclaimer = label(this, "lblDisclaimer", "Warning: ...", 153);
  for (QLabel *l : {lblDescription, lblDisclaimer}) l->setWordWrap(true);
  QFont title = lblTitle->font();
  title.setBold(true);
  lblTitle->setFont(title);
  // Makes a new separator at each call, because one widget cannot stand at two places in the
  // layout.
  auto line = [this] {
    auto *f = new QFrame(this);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
  };
  layout->addWidget(lblTitle);
  layout->addWidget(lblVersion);
  layout->addWidget(line());
  layout->addWidget(lblDescription);
  layout->addWidget(line());
  layout->addWidget(lblDisclaimer);
  cmdOK = button(this, "cmdOK", "OK", 100);
  cmdOK->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  layout->addLayout(buttons);
  resize(420, 260);
  connect(cmdOK, &QPushButton::clicked, this, [this] { accept(); });
}

// Without a resource object only the title texts are replaced, by the built-in component name; the
// description and disclaimer keep what the constructor gave them.
void frmAbout::load() {
  if (!m_Resource) {
    const QString component = resourceText(nullptr, kStrAboutTitle);
    setWindowTitle(QStringLiteral("About ") + component);
    lblTitle->setText(component);
  } else {
    localizeWindow(this, m_Resource);
  }
  // Written after both branches so that the number replaces whatever text the label had. With
  // version constants 2, 0 and 0 the label reads " 2.0.0", leading space included.
  lblVersion->setText(
      QStringLiteral(" %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
}

}  // namespace norvik::wendra
