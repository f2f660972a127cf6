/*
 * Implements two property pages for the control, one for its connection settings and one for
 * exchanging commands, and wraps each in an automation object that a host can drive. The host
 * passes in the selected controls, which fills the page; edits then mark the page changed, and
 * applying writes the settings back by member name. busy_ separates the page's own filling of its
 * widgets from the user's edits, so loading does not count as a change. The wrapper and the page
 * widget can end in either order, which is why the wrapper checks the page before forwarding a
 * call.
 */
#include "controls/wendra/control/pages.h"
#include "controls/wendra/log.h"
#include "platform/automation/errors.h"

#include "controls/wendra/control/comm_procedures.h"
#include "controls/wendra/control/dialogs.h"
#include "controls/wendra/control/resources.h"
#include "controls/wendra/control/wendra_object.h"
#include "controls/wendra/control/widgets.h"
#include "platform/ui/ui.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvik::wendra {

namespace {

// Terminator list positions.
enum TerminatorEntry { kEntryLinefeed = 0, kEntryNone = 1, kEntryReturn = 2, kEntryNull = 3 };

// The string id of each status bit's description, by bit number.
constexpr int kBitDescription[8] = {419, 419, 419, 428, 429, 430, 431, 419};

// The control's own widget behind a selected control, for what it keeps outside its members by
// name; null for another implementation of the control.
QvrWendra *widgetOf(const ComPtr<IDispatch> &control) {
  // The query yields null for a control that does not offer IWendraSite, so callers have to test
  // the result before use.
  auto site = query<IWendraSite>(control);
  return site ? site->widget() : nullptr;
}

}  // namespace

// The signal goes out once, on the step from unchanged to changed. Handlers can therefore call
// this at each keystroke without flooding the host.
void WendraPage::markChanged() {
  if (changed_) return;
  changed_ = true;
  emit changedMarked();
}

// ---- Connection Properties ---------------------------------------------------------------------

SessionProperties::SessionProperties(QWidget *parent) : WendraPage(parent) {
  // Held until the end of the constructor, so that setting up the widgets cannot mark a fresh page
  // as changed.
  busy_ = true;
  setObjectName(QStringLiteral("SessionProperties"));
  setWindowTitle(QStringLiteral("Connection Properties"));
  setProperty("tag", 433);
  auto *layout = new QVBoxLayout(this);

  auto *frame2 =
      named(new QGroupBox(QStringLiteral("Address"), this), QStringLiteral("Frame2"), 434);
  auto *address = new QHBoxLayout(frame2);
  address->addWidget(label(frame2, "Label21", "Address:", 435));
  txtAddress = named(new QLineEdit(frame2), QStringLiteral("txtAddress"), 437);
  address->addWidget(txtAddress, 1);
  DiscoverBtn = named(new QPushButton(QStringLiteral("&Find Address..."), frame2),
                      QStringLiteral("DiscoverBtn"), 436);
  address->addWidget(DiscoverBtn);
  layout->addWidget(frame2);

  auto *io = new QGridLayout;
  io->addWidget(label(this, "lblTimeout", "Select the I/O Timeout (in milliseconds):", 400), 0, 0);
  txtTimeout = named(new QLineEdit(this), QStringLiteral("txtTimeout"));
  io->addWidget(txtTimeout, 0, 1);
  io->addWidget(
      label(this, "lblReadWriteTerminator", "Select the Read/Write Termination Character:", 401), 1,
      0);
  ReadWriteTerminatorCombo =
      named(new QComboBox(this), QStringLiteral("ReadWriteTerminatorCombo"), 402);
  // These entries are provisional: setSelectedControls clears them. Their order differs from
  // TerminatorEntry, where position 0 is the linefeed, so an index must not be interpreted before
  // that refill.
  ReadWriteTerminatorCombo->addItems({QStringLiteral("(CR)"), QStringLiteral("(None)"),
                                      QStringLiteral("(LF)"), QStringLiteral("(CR + LF)"),
                                      QStringLiteral("(NULL)")});
  // Wide enough for its longest entry ("ANSI Character Code 59, ";"" and its translations).
  ReadWriteTerminatorCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  io->addWidget(ReadWriteTerminatorCombo, 1, 1);
  layout->addLayout(io);

  // The Status Register Enable helper: the ticked bits make the value in "New Value:", which
  // is kept with the control and, on Apply, sent to a connected instrument as "*SRE <value>".
  auto *frame1 = named(new QGroupBox(QStringLiteral("Status Register Enable Helper"), this),
                       QStringLiteral("Frame1"), 415);
  auto *bits = new QGridLayout(frame1);
  bits->addWidget(label(frame1, "Label1", "Bit:", 416), 0, 0);
  bits->addWidget(label(frame1, "Label2", "Description", 417), 0, 1);
  bits->addWidget(label(frame1, "Label3", "Enabled", 418), 0, 2);
  for (int row = 0; row < 8; ++row) {
    // The highest bit is shown first: row 0 is bit 7 and row 7 is bit 0. Names count by row and
    // string ids by bit, so row 1 holds bit 6 with the number label "Label5", id 426, and the
    // description label "Label13".
    const int bit = 7 - row;
    auto *number = named(new QLabel(QString::number(bit), frame1),
                         QStringLiteral("Label%1").arg(4 + row), 420 + bit);
    auto *description =
        named(new QLabel(frame1), QStringLiteral("Label%1").arg(12 + row), kBitDescription[bit]);
    // Gives the description a text even when no resource object is found later. Bits 0, 1, 2 and 7
    // share string 419.
    description->setText(resourceText(nullptr, kBitDescription[bit]));
    // Register is indexed by bit number and not by row, which lets the value be computed without
    // knowing the layout.
    Register[bit] = named(new QCheckBox(frame1), QStringLiteral("Register%1").arg(bit));
    bits->addWidget(number, row + 1, 0);
    bits->addWidget(description, row + 1, 1);
    bits->addWidget(Register[bit], row + 1, 2);
  }
  // Grid row 0 holds the headings and rows 1 to 8 the bits, so the result goes into row 9.
  bits->addWidget(label(frame1, "Label20", "New Value:", 432), 9, 0);
  CurrentSREField = named(new QLineEdit(frame1), QStringLiteral("CurrentSREField"));
  // The value is derived from the check boxes alone; typing here would have no effect on what is
  // applied.
  CurrentSREField->setReadOnly(true);
  bits->addWidget(CurrentSREField, 9, 1);
  showStatusRegisterEnable();
  layout->addWidget(frame1);
  layout->addStretch(1);

  // activated is emitted for the user's choice and not for setCurrentIndex. Picking the entry that
  // is already in force leaves the page unchanged.
  connect(ReadWriteTerminatorCombo, &QComboBox::activated, this, [this](int index) {
    if (index != savedIndex_ && !busy_) markChanged();
  });
  // Text changes are ignored only while the page is busy and no search is running. Loading the
  // address is thus not a change, whereas an address that arrives from a search is one even if
  // busy_ is set.
  connect(txtAddress, &QLineEdit::textChanged, this, [this] {
    if (!(busy_ && !discovering_)) markChanged();
  });
  connect(txtTimeout, &QLineEdit::textChanged, this, [this] {
    if (!busy_) markChanged();
  });
  connect(DiscoverBtn, &QPushButton::clicked, this, [this] { discover(); });
  // toggled is also emitted when code changes a box, so the value field follows while the page is
  // being filled; busy_ holds back only the change mark.
  for (QCheckBox *bit : Register)
    connect(bit, &QCheckBox::toggled, this, [this] {
      showStatusRegisterEnable();
      if (!busy_) markChanged();
    });
  discovering_ = false;
  busy_ = false;
}

// Fills the page from the control. The list has to be rebuilt before the terminator is selected,
// since the selection works by position. Without a control the page keeps what it shows, and a
// failure is passed on to the caller.
void SessionProperties::setSelectedControls(const std::vector<ComPtr<IDispatch>> &controls) {
  selected_ = controls;
  const ComPtr<IDispatch> c = control();
  if (!c) return;
  busy_ = true;
  try {
    ReadWriteTerminatorCombo->clear();
    int32_t country = get(c, u"CountryCode").toLong();
    bool usedFallback = false;
    resource_ = getResourceObject(country, usedFallback);
    if (resource_) {
      localizeControls(this, resource_);
    } else {
      // The four strings land at positions 0 to 3, the positions TerminatorEntry names: 403
      // becomes kEntryLinefeed and 406 becomes kEntryNull.
      for (int id = 403; id <= 406; ++id)
        ReadWriteTerminatorCombo->addItem(resourceText(nullptr, id));
    }
    txtTimeout->setText(get(c, u"Timeout").toString());
    const int16_t t = get(c, u"ReadWriteTerminator").toInteger();
    int index;
    // The control reports its terminator as a character code, with -1 for none. The codes without
    // a fixed entry get one of their own below.
    switch (t) {
      case -1:
        index = kEntryNone;
        break;
      case 13:
        index = kEntryReturn;
        break;
      case 10:
        index = kEntryLinefeed;
        break;
      case 0:
        index = kEntryNull;
        break;
      default:
        // Adds an entry at position 4, behind the four fixed ones. For code 59 the text is built
        // from the number 59 and the character ';' between quotes. Because applyChanges has no
        // case for position 4, such a terminator survives an Apply untouched.
        ReadWriteTerminatorCombo->insertItem(
            4, resourceText(resource_, kStrAnsiCode) + QString::number(t) +
                   resourceText(resource_, kStrCommaBlank) + resourceText(resource_, kStrQuote) +
                   QChar(char16_t(uint8_t(t))) + resourceText(resource_, kStrQuote));
        index = 4;
    }
    ReadWriteTerminatorCombo->setCurrentIndex(index);
    // The page keeps the list as wide as its widest entry, so that no entry is cut.
    ReadWriteTerminatorCombo->setMinimumWidth(ReadWriteTerminatorCombo->sizeHint().width());
    // The baseline for the activated handler, which compares the user's pick with it.
    savedIndex_ = int16_t(index);
    txtAddress->setText(get(c, u"Address").toString());
    const QvrWendra *widget = widgetOf(c);
    // The value is kept by the widget and not by a member of the control, so an implementation
    // without that widget starts with all boxes cleared.
    const uint8_t sre = widget ? widget->statusRegisterHelper() : 0;
    // Each box takes its own bit: for 48, which is 16 + 32, boxes 5 and 4 are ticked and the rest
    // are cleared.
    for (int bit = 0; bit < 8; ++bit) Register[bit]->setChecked(sre & (1u << bit));
  } catch (...) {
    // busy_ must not stay set after a failure, or later edits of the timeout, terminator and check
    // boxes would no longer mark the page as changed.
    busy_ = false;
    throw;
  }
  busy_ = false;
}

// The reverse of the loop that ticks the boxes: boxes 4 and 5 give 16 + 32 = 48. Eight boxes cover
// 0 to 255, so the result always fits the byte.
uint8_t SessionProperties::statusRegisterEnable() const {
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (Register[bit]->isChecked()) value |= uint8_t(1u << bit);
  return value;
}

void SessionProperties::showStatusRegisterEnable() {
  CurrentSREField->setText(QString::number(statusRegisterEnable()));
}

// Runs the shared search with this page as the window, so the procedure can reach txtAddress by
// its name. discovering_ is set first because the textChanged handler consults it while the search
// runs.
void SessionProperties::discover() {
  discovering_ = true;
  const QString before = txtAddress->text();
  setCursor(Qt::WaitCursor);
  comm::findAddress(this, control(), resource_);
  unsetCursor();
  // If the textChanged handler has already marked the page, this second call does nothing, because
  // markChanged acts only on an unchanged page.
  if (txtAddress->text().compare(before, Qt::CaseInsensitive) != 0) markChanged();
  discovering_ = false;
}

// Writes the settings in a fixed order: timeout, terminator, status register value, and the
// address last, after disconnecting. A ComError stops the sequence where it occurs; values written
// before it stay in the control. Without a control nothing happens.
void SessionProperties::applyChanges() {
  const ComPtr<IDispatch> c = control();
  if (!c) return;
  try {
    // The text goes over as typed; the page does no check of its own on it.
    put(c, u"Timeout", Variant(txtTimeout->text()));
    const int index = ReadWriteTerminatorCombo->currentIndex();
    switch (index) {
      case kEntryLinefeed:
        put(c, u"ReadWriteTerminator", Variant(int16_t(10)));
        break;
      case kEntryNone:
        // No terminator is written as an empty Variant, although reading it back gives -1.
        put(c, u"ReadWriteTerminator", Variant());
        break;
      case kEntryReturn:
        put(c, u"ReadWriteTerminator", Variant(int16_t(13)));
        break;
      case kEntryNull:
        put(c, u"ReadWriteTerminator", Variant(int16_t(0)));
        break;
      default:
        break;  // an "ANSI Character Code" entry, or none, keeps the terminator
    }
    // The entry just applied becomes the new baseline, so picking it again does not mark the page.
    savedIndex_ = int16_t(index);
    // A new Status Register Enable value goes to the instrument while the control still talks
    // to it, and stays with the control.
    const uint8_t sre = statusRegisterEnable();
    // Nothing is sent when the value equals the stored one or when the control has no widget
    // behind it. With boxes 4 and 5 newly ticked, a connected instrument receives "*SRE 48".
    if (QvrWendra *widget = widgetOf(c); widget && widget->statusRegisterHelper() != sre) {
      if (get(c, u"IsConnected").toBool())
        call(c, u"Output", {Variant(QStringLiteral("*SRE %1").arg(sre))});
      // Stored only after the output has succeeded. If sending raises, the old value remains and
      // the next Apply finds the difference again and retries. For an unconnected control the
      // value is stored without being sent.
      widget->setStatusRegisterHelper(sre);
    }
    // The connection belongs to the old address, so it ends before the new one is written. This
    // also happens when the address is the same, so applying any change leaves the control
    // disconnected.
    if (get(c, u"IsConnected").toBool()) call(c, u"Disconnect");
    put(c, u"Address", Variant(txtAddress->text()));
    // Comes last, so a page whose Apply broke off with an exception still counts as changed.
    clearChanged();
  } catch (const ComError &e) {
    // The page stays changed, so the user can correct the value and apply again.
    logFailure("apply the connection properties");
    ui::msgBox(e.description(), ui::vbOKOnly | ui::vbExclamation, windowTitle(), kWendraHelpFile,
               kWendraHelpContext);
  }
}

// ---- Instrument Communications page --------------------------------------------------------

InstrumentCommPage::InstrumentCommPage(QWidget *parent) : WendraPage(parent) {
  busy_ = true;
  setObjectName(QStringLiteral("InstrumentCommPage"));
  setWindowTitle(QStringLiteral("Instrument Discovery/Communications"));
  setProperty("tag", 216);
  auto *layout = new QVBoxLayout(this);
  auto *state = new QHBoxLayout;
  // As in the dialog, the object names are what the comm procedures search for. This page has no
  // address field or connect buttons, only labels that show the state.
  auto *connectImage = named(new QLabel(this), QStringLiteral("ConnectImage"));
  connectImage->setPixmap(connectionPicture(true));
  auto *disconnectImage = named(new QLabel(this), QStringLiteral("DisconnectImage"));
  disconnectImage->setPixmap(connectionPicture(false));
  CommMessage = label(this, "CommMessage", "Not Connected");
  lblAddressString = label(this, "lblAddressString", "");
  state->addWidget(connectImage);
  state->addWidget(disconnectImage);
  state->addWidget(CommMessage);
  state->addWidget(label(this, "lblAddress", "Address:"));
  state->addWidget(lblAddressString, 1);
  layout->addLayout(state);

  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Command for Output"), this), 0, 0);
  CommandCombo = named(new QComboBox(this), QStringLiteral("CommandCombo"));
  CommandCombo->setEditable(true);
  // Typed commands enter the list through the comm procedures and not through the combo box
  // itself, which keeps duplicates out.
  CommandCombo->setInsertPolicy(QComboBox::NoInsert);
  OutputBtn = button(this, "OutputBtn", "&Output");
  grid->addWidget(CommandCombo, 1, 0);
  grid->addWidget(OutputBtn, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Res&ults from Enter"), this), 2, 0);
  ResultsBox = named(new QPlainTextEdit(this), QStringLiteral("ResultsBox"));
  EnterBtn = button(this, "EnterBtn", "&Enter");
  ClearBtn = button(this, "ClearBtn", "Clear &Device");
  grid->addWidget(ResultsBox, 3, 0, 2, 1);
  grid->addWidget(EnterBtn, 3, 1);
  grid->addWidget(ClearBtn, 4, 1, Qt::AlignTop);
  layout->addLayout(grid, 1);

  auto *additional = named(new QGroupBox(QStringLiteral("Common Commands"), this),
                           QStringLiteral("AdditionalFrame"));
  auto *common = new QHBoxLayout(additional);
  ReadSTBBtn = button(additional, "ReadSTBBtn", "*&STB?");
  RSTBtn = button(additional, "RSTBtn", "*&RST");
  IDNBTN = button(additional, "IDNBTN", "*&IDN?");
  TSTBtn = button(additional, "TSTBtn", "*&TST?");
  ErrBtn = button(additional, "ErrBtn", "S&YST::ERR?");
  for (QPushButton *b : {ReadSTBBtn, RSTBtn, IDNBTN, TSTBtn, ErrBtn}) common->addWidget(b);
  layout->addWidget(additional);

  if (CommandCombo->lineEdit()) CommandCombo->lineEdit()->installEventFilter(this);
  using namespace comm;
  // control() is asked at each click, so the buttons work on the current selection even when it is
  // replaced after the page was built.
  connect(OutputBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { outputCommand(this, control()); }); });
  connect(EnterBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { enterResult(this, control()); }); });
  connect(ClearBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { clearDevice(this, control()); }); });
  connect(TSTBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { selfTest(this, control()); }); });
  connect(RSTBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { resetInstrument(this, control()); }); });
  connect(IDNBTN, &QPushButton::clicked, this,
          [this] { busyPointer([&] { queryIdentity(this, control()); }); });
  connect(ErrBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { readErrorQueue(this, control()); }); });
  connect(ReadSTBBtn, &QPushButton::clicked, this,
          [this] { busyPointer([&] { queryStatusByte(this, control()); }); });
  ResultsBox->clear();
  CommandCombo->setEditText(QString());
  busy_ = false;
}

// Like its namesake in the communications dialog, it expects work that handles its own failures,
// since the pointer is restored only after a normal return.
template <class F>
void InstrumentCommPage::busyPointer(F &&work) {
  setCursor(Qt::WaitCursor);
  work();
  unsetCursor();
}

// Takes the language from the control's country code before the state is shown, because
// updateConnectionWidgets needs the resource object for its message.
void InstrumentCommPage::setSelectedControls(const std::vector<ComPtr<IDispatch>> &controls) {
  selected_ = controls;
  const ComPtr<IDispatch> c = control();
  if (!c) return;
  busy_ = true;
  attempt("fill the communications page", [&] {
    int32_t country = get(c, u"CountryCode").toLong();
    bool usedFallback = false;
    resource_ = getResourceObject(country, usedFallback);
    if (resource_) localizeWindow(this, resource_);
    lblAddressString->setText(get(c, u"Address").toString());
    comm::updateConnectionWidgets(this, resource_, get(c, u"IsConnected").toBool());
  });
  busy_ = false;
}

// Ends the control's connection together with the page. The page is passed along so that its
// pictures and message can follow the new state.
void InstrumentCommPage::terminate() {
  if (const ComPtr<IDispatch> c = control()) comm::disconnectInstrument(this, c, resource_);
}

// Return or Enter sends the command and is consumed, so it does not travel on to the surrounding
// window, where it could press a default button. Other events take the normal path.
bool InstrumentCommPage::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      busyPointer([&] { comm::outputCommand(this, control()); });
      return true;
    }
  }
  return WendraPage::eventFilter(watched, event);
}

// ---- page objects ------------------------------------------------------------------------------

namespace {

// One class serves both pages; the interface id given at creation tells them apart. It deletes the
// page along with itself, but the page may also be destroyed earlier by a Qt parent, so it is held
// through a QPointer.
class PageObject : public Dispatchable<PageObject, IWendraPropertyPage> {
 public:
  PageObject(WendraPage *page, QUuid iid) : page_(page), iid_(iid) {}
  // Harmless when a Qt parent has already destroyed the page: the QPointer is null by then, and
  // deleting null does nothing.
  ~PageObject() override { delete page_.data(); }
  // The table is built at the first call and shared by all page objects. It exposes Apply and
  // Changed by name; the other operations go through the C++ interface.
  static const DispatchTable<PageObject> &dispatchTable() {
    static const auto table =
        DispatchTable<PageObject>(QStringLiteral("PropertyPage"))
            .method(QStringLiteral("Apply"), [](PageObject &p) { p.apply(); })
            .get(QStringLiteral("Changed"), [](PageObject &p) { return p.isPageDirty(); });
    return table;
  }
  void *queryInterface(const QUuid &iid) override {
    // The page's own id is answered with the dispatch interface, and all other ids are left to the
    // base class.
    if (iid == iid_) return static_cast<IDispatch *>(this);
    return Dispatchable::queryInterface(iid);
  }
  // Returns null once the widget is gone, unlike the calls below, which raise an error in that
  // case.
  WendraPage *page() override { return page_; }
  void setObjects(const std::vector<ComPtr<IDispatch>> &controls) override {
    pageOrFail().setSelectedControls(controls);
  }
  void apply() override { pageOrFail().applyChanges(); }
  bool isPageDirty() override { return pageOrFail().changed(); }
  void terminate() override { pageOrFail().terminate(); }

 private:
  // The common gate for forwarded calls: a call that arrives after the widget's destruction
  // becomes an "object not set" error instead of an access through a null pointer.
  WendraPage &pageOrFail() {
    if (!page_) throw ComError::runtime(rterr::kObjectNotSet);
    return *page_;
  }
  QPointer<WendraPage> page_;
  QUuid iid_;
};

}  // namespace

// The page is created without a parent, so until a host gives it one, the wrapper alone is
// responsible for deleting it.
ComPtr<IUnknown> createSessionPropertiesPage() {
  return ComPtr<IUnknown>(makeObject<PageObject>(new SessionProperties, kSessionPropertiesIid));
}

ComPtr<IUnknown> createInstrumentCommPage() {
  return ComPtr<IUnknown>(makeObject<PageObject>(new InstrumentCommPage, kInstrumentCommPageIid));
}

}  // namespace norvik::wendra
