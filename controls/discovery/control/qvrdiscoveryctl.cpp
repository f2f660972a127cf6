/*
 * Searches the buses of a host for addresses, asks the chosen instruments for their identity and
 * opens a session to one of them. setIOSettingInfo starts the flow: it stores the settings object,
 * gets the I/O manager of its host and fills the address list. identifySelected turns addresses
 * into instrument rows, and connectSelected puts an open session into the settings object. The
 * steps share ioSettingInfo_ and ioManager_, so the settings come first. In a row, bold type means
 * it may be connected and kSmallIconRole records whether it is. DiscoveryControlObject offers the
 * widget to callers by member name.
 */
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "controls/discovery/log.h"
#include "platform/automation/errors.h"

#include "controls/discovery/control/forms.h"
#include "controls/discovery/control/globals.h"
#include "platform/components/components.h"
#include "platform/io/rs232.h"
#include "platform/ui/ui.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <memory>

namespace norvik::discovery {

namespace {

// A cell of the instrument list; its tool tip shows the whole text where the column cuts it.
void setCell(QTreeWidgetItem *row, int column, const QString &text) {
  row->setText(column, text);
  row->setToolTip(column, text);
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The flag lets
// release() end the wait cursor early, before a message box, without the destructor restoring a
// second time.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { release(); }
  void release() {
    if (active) QApplication::restoreOverrideCursor();
    active = false;
  }
  bool active = true;
};

// A green disc 10 pixels wide with a margin of 3 on every side of the 16-pixel square.
QIcon connectedIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 160, 0));
  p.setPen(Qt::NoPen);
  p.drawEllipse(3, 3, 10, 10);
  return QIcon(pm);
}

}  // namespace

// Builds the widgets with their English texts and string ids first, because applyTexts() and
// initNew() at the end work on the finished widgets.
QvrDiscoveryCtl::QvrDiscoveryCtl(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QvrDiscoveryCtl"));
  auto *grid = new QGridLayout(this);

  frame1_ = tagged<QGroupBox>(this, "Frame1", QStringLiteral("300"),
                              QStringLiteral("Select Address(es)"));
  auto *left = new QVBoxLayout(frame1_);
  addressList_ = tagged<QListWidget>(frame1_, "availableAddressList", QString());
  // An invalid QVariant removes a dynamic property, so the list carries no tag, not even the empty
  // one that tagged() gave it.
  addressList_->setProperty(kTagProperty, QVariant());
  addressList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  hostLabel_ =
      tagged<QLabel>(frame1_, "hostLabel", QStringLiteral("301"), QStringLiteral("My Computer"));
  identifyBtn_ = tagged<QPushButton>(frame1_, "identifyInstrumentBtn", QStringLiteral("302"),
                                     QStringLiteral("Identify Instrument(s)"));
  advancedBtn_ = tagged<QPushButton>(frame1_, "advancedBtn", QStringLiteral("311"),
                                     QStringLiteral("Advanced..."));
  left->addWidget(hostLabel_);
  left->addWidget(addressList_, 1);
  left->addWidget(identifyBtn_);
  left->addWidget(advancedBtn_);

  identifiedFrame_ = tagged<QGroupBox>(this, "IdentifiedInstrumentsFrame", QStringLiteral("303"),
                                       QStringLiteral("Identified Instruments"));
  auto *right = new QGridLayout(identifiedFrame_);
  instrList_ = tagged<QTreeWidget>(identifiedFrame_, "instrListView", QString());
  instrList_->setColumnCount(4);
  instrList_->setRootIsDecorated(false);
  instrList_->setSelectionMode(QAbstractItemView::SingleSelection);
  instrList_->header()->setStretchLastSection(false);
  instrList_->setHeaderLabels({QStringLiteral("Instrument Type"), QStringLiteral("Name"),
                               QStringLiteral("Manufacturer"), QStringLiteral("Address")});
  // Columns are not widgets and cannot carry the tag property, so their string ids are kept in the
  // header data under a role of their own.
  const char *columnIds[] = {"319", "321", "322", "323"};
  for (int c = 0; c < 4; ++c)
    instrList_->model()->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(columnIds[c]),
                                       kColumnTagRole);
  connectBtn_ = tagged<QPushButton>(identifiedFrame_, "connectBtn", QStringLiteral("309"),
                                    QStringLiteral("Connect"));
  disconnectBtn_ = tagged<QPushButton>(identifiedFrame_, "disconnectBtn", QStringLiteral("310"),
                                       QStringLiteral("Disconnect"));
  // There is no row to act on yet; identifying or clicking a supported instrument enables the
  // buttons.
  connectBtn_->setEnabled(false);
  disconnectBtn_->setEnabled(false);
  supportLabel_ =
      tagged<QLabel>(identifiedFrame_, "supportInstrumentsLabel", QStringLiteral("308"),
                     QStringLiteral("Instrument(s) with Instrument Type in bold are supported."));
  supportLabel_->setWordWrap(true);
  connectedMsg_ = tagged<QLabel>(identifiedFrame_, "ConnectedMsg", QStringLiteral("351"),
                                 QStringLiteral("Connected"));
  notConnectedMsg_ = tagged<QLabel>(identifiedFrame_, "NotConnectedMsg", QStringLiteral("352"),
                                    QStringLiteral("Not Connected"));
  right->addWidget(instrList_, 0, 0, 1, 4);
  right->addWidget(supportLabel_, 1, 0, 1, 4);
  right->addWidget(connectedMsg_, 2, 0);
  right->addWidget(notConnectedMsg_, 2, 1);
  right->addWidget(connectBtn_, 2, 2);
  right->addWidget(disconnectBtn_, 2, 3);

  grid->addWidget(frame1_, 0, 0);
  grid->addWidget(identifiedFrame_, 0, 1);
  // Column 0 has no stretch, so extra width goes to the instrument side.
  grid->setColumnStretch(1, 2);

  connect(identifyBtn_, &QPushButton::clicked, this, &QvrDiscoveryCtl::identifySelected);
  // A double click does the same as the button: it identifies all selected addresses, not just the
  // one clicked.
  connect(addressList_, &QListWidget::itemDoubleClicked, this, &QvrDiscoveryCtl::identifySelected);
  connect(advancedBtn_, &QPushButton::clicked, this, &QvrDiscoveryCtl::showAdvanced);
  connect(connectBtn_, &QPushButton::clicked, this, &QvrDiscoveryCtl::connectSelected);
  connect(disconnectBtn_, &QPushButton::clicked, this, &QvrDiscoveryCtl::disconnectSelected);
  connect(instrList_, &QTreeWidget::itemClicked, this, &QvrDiscoveryCtl::instrumentClicked);
  connect(instrList_, &QTreeWidget::itemDoubleClicked, this,
          &QvrDiscoveryCtl::instrumentDoubleClicked);

  // Default resources, shared with the windows of this control.
  resetResourcesAgent();
  // The resource object must be in place before applyTexts() and the font size below, which both
  // read it through resource().
  setResource(resourcesAgent().loadResourcesForObject(kDiscoveryCategoryId, 0));
  applyTexts();
  addressList_->setFont(QFont(QStringLiteral("Arial"), 8));
  allModels_ = false;
  labelFontSize_ = resource()->FontSize();
  initNew();
}

QvrDiscoveryCtl::~QvrDiscoveryCtl() = default;

// Brings the visible texts and the shared name of this computer in line with the resources in use.
// Whoever replaces the resource object has to call this afterwards.
void QvrDiscoveryCtl::applyTexts() {
  resourcesAgent().setResourceValuesForObject(this);
  resourcesAgent().setResourceValuesForSubordinateObjects(CQvrResourcesAgent::controlsOf(this));
  setMyComputer(resource()->LoadResString(301));
}

void QvrDiscoveryCtl::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  for (QLabel *l : {connectedMsg_, notConnectedMsg_}) {
    QFont f = l->font();
    // Computed from the stored size, not from the label's present font, so showing the control
    // repeatedly does not make the labels grow: a stored size of 8 gives 13 each time.
    f.setPointSize(labelFontSize_ + 5);
    l->setFont(f);
  }
  showConnectionState(false);
  // The shares depend on the width of the list's viewport, so they are worked out again whenever
  // the control is shown.
  applyColumnWidths();
}

// ---- Properties -------------------------------------------------------------------------------

void QvrDiscoveryCtl::initNew() {
  setConnectButtonsVisible(true);
  setSupportInstrumentsLabelVisible(true);
}

// The defaults of true match initNew(), so a bag without these names gives the same look as a new
// control. Both values are read before either is applied; an error while reading changes nothing.
void QvrDiscoveryCtl::readProperties(const ComPtr<IDispatch> &bag) {
  const bool buttons =
      call(bag, u"ReadProperty", {Variant(QStringLiteral("ConnectButtonsVisible")), Variant(true)})
          .toBool();
  const bool label =
      call(bag, u"ReadProperty",
           {Variant(QStringLiteral("SupportInstrumentsLabelVisible")), Variant(true)})
          .toBool();
  setSupportInstrumentsLabelVisible(label);
  setConnectButtonsVisible(buttons);
}

void QvrDiscoveryCtl::writeProperties(const ComPtr<IDispatch> &bag) {
  // No default is passed, so PropertyBag stores both values even when they are true.
  call(bag, u"WriteProperty",
       {Variant(QStringLiteral("ConnectButtonsVisible")), Variant(connectButtonsVisible_)});
  call(bag, u"WriteProperty",
       {Variant(QStringLiteral("SupportInstrumentsLabelVisible")), Variant(supportLabelVisible_)});
}

void QvrDiscoveryCtl::setConnectButtonsVisible(bool on) {
  connectButtonsVisible_ = on;
  disconnectBtn_->setVisible(on);
  connectBtn_->setVisible(on);
  // Hiding the buttons hides both state labels as well. Showing the buttons leaves the labels
  // alone; the next showConnectionState() picks the right one.
  if (!on) {
    connectedMsg_->hide();
    notConnectedMsg_->hide();
  }
}

void QvrDiscoveryCtl::setSupportInstrumentsLabelVisible(bool on) {
  supportLabelVisible_ = on;
  supportLabel_->setVisible(on);
}

// At most one of the two labels is visible, and neither while the buttons are hidden.
void QvrDiscoveryCtl::showConnectionState(bool connected) {
  connectedMsg_->setVisible(connectButtonsVisible_ && connected);
  notConnectedMsg_->setVisible(connectButtonsVisible_ && !connected);
}

// ---- Resources --------------------------------------------------------------------------------

int32_t QvrDiscoveryCtl::CountryCode() const { return resource()->CountryCode(); }

void QvrDiscoveryCtl::LoadResources(int32_t countryCode) {
  setResource(resourcesAgent().loadResourcesForObject(kDiscoveryCategoryId, countryCode));
  applyTexts();
}

// The interface is tested before anything changes, so a wrong object leaves the old resources in
// use. The agent and the shared resource must then both be given the new object, because
// applyTexts() takes texts from both.
void QvrDiscoveryCtl::putref_Resources(const ComPtr<IUnknown> &resources) {
  auto r = query<locale::IQvrResource>(resources);
  if (!r) throw ComError::runtime(rterr::kTypeMismatch);
  resourcesAgent().useResource(resources);
  setResource(r);
  applyTexts();
}

ComPtr<locale::IQvrResource> QvrDiscoveryCtl::Resources() const { return resource(); }

// ---- Settings object and bus search ----------------------------------------------------------

void QvrDiscoveryCtl::setHostCaption(const QString &host) {
  // Nothing is put between text 306 and the host name, so any space has to be part of the string.
  identifiedFrame_->setTitle(resText(306) + host);
  hostLabel_->setText(host);
}

// The order matters: the host is settled before its manager is fetched, and the manager before the
// search, which works through ioManager_. An empty host is replaced in the settings object itself,
// so its owner sees the name too. An unreachable host throws to the caller before the search
// begins.
void QvrDiscoveryCtl::setIOSettingInfo(const ComPtr<ICIOSettings> &settings) {
  if (!settings) throw ComError::runtime(rterr::kObjectNotSet);
  ioSettingInfo_ = settings;
  if (settings->SelectedHost().isEmpty()) settings->setSelectedHost(myComputer());
  setHostCaption(settings->SelectedHost());
  ioManager_ = managerForHost(settings->SelectedHost());
  searchBuses();

  try {
    // A key "*" among the supported models means that every instrument may be connected. This must
    // be known before identifyInstrument() runs below, since it decides on bold type and on silent
    // instruments. If the test fails, allModels_ keeps its former value.
    allModels_ = collectionHasKey(settings->SupportedModels(), QStringLiteral("*"));
    applyColumnWidths();
  } catch (const std::exception &) {
    logFailure();
  }
  ComPtr<io::IIO> session;
  try {
    session = settings->IOObject();
  } catch (const std::exception &) {
    logFailure();
  }
  if (!session) return;
  try {
    // The session handed in belongs to the selected host. Recording that lets connectSelected()
    // recognise it and keep it when the same instrument is chosen. The identification then opens
    // the address anew to ask for the model and marks the row as connected.
    connectedHost_ = settings->SelectedHost();
    const QString address = session->address();
    identifyInstrument(address, address, true);
  } catch (const std::exception &) {
    logFailure();
  }
  raiseSupportedModelSelected(true);
}

// More than a read when the Connect buttons are hidden: with no button to open a session, it is
// opened here for the selected bold row. The old session is given up first, so a row that is not
// bold leaves the settings without one. Each such call opens again, and a failure to open reaches
// the caller.
ComPtr<ICIOSettings> QvrDiscoveryCtl::IOSettingInfo() {
  if (!connectButtonsVisible_ && ioSettingInfo_) {
    ioSettingInfo_->setIOObject(nullptr);
    QTreeWidgetItem *row = selectedRow();
    if (row && isBold(row)) ioSettingInfo_->setIOObject(ioManager_->open(row->text(kColAddress)));
  }
  return ioSettingInfo_;
}

void QvrDiscoveryCtl::applyColumnWidths() {
  // Percentages for type, name, manufacturer and address. The first set gives the type column
  // nothing, because that column is hidden when all models are supported.
  static const float widthsAll[] = {0, 23, 46, 34};
  static const float widthsListed[] = {38, 15, 30, 20};
  const float *w = allModels_ ? widthsAll : widthsListed;
  const int total = instrList_->viewport()->width();
  QHeaderView *header = instrList_->header();
  // Where an entry does not fit its column's share ("TCPIP0::..." and remote addresses are
  // long), every column gets what its heading and its longest entry need, and the room left is
  // shared out by the shares. Only when the entries need more than the list has does the list
  // scroll sideways.
  const QAbstractItemView *view = instrList_;  // the tree view's own hint is not public
  const auto visible = [&](int c) { return !(c == kColType && allModels_); };
  int need[4] = {};
  int needed = 0;
  for (int c = 0; c < 4; ++c) {
    if (!visible(c)) continue;
    need[c] = std::max(
        {view->sizeHintForColumn(c), header->sectionSizeHint(c), header->minimumSectionSize()});
    needed += need[c];
  }
  // The columns' shares of the list's width (adding up to 103 percent, the last column taking
  // what the others leave), as long as every heading and entry fits them.
  int widths[4] = {};
  int used = 0;
  bool fits = true;
  for (int c = 0; c < kColAddress; ++c) {
    widths[c] = int(float(total) * w[c] / 100.0f);
    if (!visible(c)) continue;
    used += widths[c];
    fits = fits && need[c] <= widths[c];
  }
  // With a list 400 wide and the second set, the first three columns get 152, 60 and 120, and the
  // address gets the remaining 68.
  widths[kColAddress] = std::max(header->minimumSectionSize(), total - used);
  fits = fits && need[kColAddress] <= widths[kColAddress];
  if (!fits && needed <= total) {
    // Each column what it needs, and the room left by the shares: no column keeps room to
    // spare while another one is cut.
    float shares = 0;
    for (int c = 0; c < 4; ++c)
      if (visible(c)) shares += w[c];
    // For example, needs of 100, 90, 80 and 110 in a list 400 wide leave 20 to spare. Shares of
    // 38, 15 and 30 out of 103 add 7, 2 and 5, giving 107, 92 and 85; the address gets the
    // remaining 116. The fractions cut off by int() thus go to the last column.
    const int spare = total - needed;
    int given = 0;
    for (int c = 0; c < kColAddress; ++c) {
      if (!visible(c)) continue;
      widths[c] = need[c] + int(float(spare) * w[c] / shares);
      given += widths[c];
    }
    widths[kColAddress] = total - given;  // the last column ends at the list's edge
  } else if (!fits) {
    for (int c = 0; c < 4; ++c) widths[c] = need[c];  // the list scrolls sideways
  }
  for (int c = 0; c < 4; ++c)
    instrList_->setColumnWidth(c, visible(c) ? widths[c] : int(float(total) * w[c] / 100.0f));
  instrList_->setColumnHidden(kColType, allModels_);
}

// The search runs from the callback of the wait window, so the window has to be set up with this
// control before it is shown. The list is emptied first; what it holds afterwards was found by
// this search.
void QvrDiscoveryCtl::searchBuses() {
  addressList_->clear();
  {
    auto wait = std::make_unique<WaitForm>(this);
    waitForm_ = wait.get();
    wait->setCallbackId(this, 1);
    ui::services().runModal(*wait);
    // A modal runner that returned before the window became active leaves the search to do.
    if (wait->callbackDue()) wait->activate();
  }
  // The block above has destroyed the window, so the pointer to it must not be kept.
  waitForm_ = nullptr;
  if (addressList_->count() == 0) {
    identifyBtn_->setEnabled(false);
  } else {
    identifyBtn_->setEnabled(true);
    // Selecting the first address gives the Identify button something to work on at once.
    addressList_->setCurrentRow(0);
  }
}

// Each of these searches reports its own errors, so a bus that fails does not keep the next from
// being searched. Their order is also the order of the address list.
void QvrDiscoveryCtl::searchAllBuses() {
  searchBus(QStringLiteral("GPIB*"), resText(327) + resText(326));
  searchCOM();
  searchBus(QStringLiteral("TCPIP*"), resText(324) + QStringLiteral("::") + resText(326));
  searchBus(QStringLiteral("USB*"), resText(324) + QStringLiteral("::") + resText(326));
}

void QvrDiscoveryCtl::searchBus(const QString &pattern, const QString &failurePrefix) {
  try {
    for (const ComPtr<io::IIO> &s : ioManager_->find(pattern)->sessions()) {
      const QString a = s->address();
      // Entries without "::" are left out: "GPIB0::7::INSTR" is listed, a bare "GPIB0" is not.
      if (a.contains(QStringLiteral("::"), Qt::CaseInsensitive)) addAddress(a);
    }
  } catch (const std::exception &e) {
    // Addresses added before the failure stay in the list.
    showError(failurePrefix + describe(e));
  }
}

// Takes the first configuration object that offers the RS-232 interface and skips the others;
// without one, newly created settings serve. The result is kept, so searchCOM() calls this just
// while there is no template.
void QvrDiscoveryCtl::loadRS232Template() {
  ComPtr<IDispatch> objects = ioSettingInfo_ ? ioSettingInfo_->IOConfigurationObjects() : nullptr;
  if (objects) {
    const int32_t n = collectionCount(objects);
    for (int32_t i = 1; i <= n && !rs232Template_; ++i) {
      const Variant item = collectionItem(objects, i);
      if (!item.isObject()) continue;
      rs232Template_ = query<io::IRS232Settings>(item.toUnknown());
    }
  }
  if (!rs232Template_) rs232Template_ = io::createRs232Settings();
}

void QvrDiscoveryCtl::searchCOM() {
  try {
    if (!rs232Template_) loadRS232Template();
    // Both collections are rebuilt by every search, so values the user chose for a port earlier go
    // back to those of the template.
    comSettings_.clear();
    comPorts_.clear();
    for (const ComPtr<io::IIO> &s : ioManager_->find(QStringLiteral("COM*"))->sessions()) {
      const QString a = s->address();
      addAddress(a);
      comPorts_.insert(a);
      // Every port gets an object of its own, filled from the template. Sharing the template would
      // let a change for one port alter the others.
      auto port = io::createRs232Settings();
      port->setBaudRate(rs232Template_->baudRate());
      port->setDataBits(rs232Template_->dataBits());
      port->setHandshake(rs232Template_->handshake());
      port->setParity(rs232Template_->parity());
      // The map holds one settings object for a port; an address reported twice ends the COM
      // search with an error message.
      if (comSettings_.count(a)) throw ComError::runtime(rterr::kDuplicateKey);
      comSettings_[a] = port;
    }
  } catch (const std::exception &e) {
    showError(resText(325) + resText(326) + describe(e));
  }
}

// An entry of the address list; its tool tip shows the whole address when the list is narrow.
void QvrDiscoveryCtl::addAddress(const QString &address) {
  // Constructing the item with the list as parent also inserts it, and the list owns it from then
  // on.
  auto *item = new QListWidgetItem(address, addressList_);
  item->setToolTip(address);
}

// Null for a port the last search did not find. Otherwise the pointer leads to the object in the
// map, so changes made through it count for later identifications.
ComPtr<io::IRS232Settings> QvrDiscoveryCtl::comSettings(const QString &port) const {
  auto it = comSettings_.find(port);
  return it == comSettings_.end() ? nullptr : it->second;
}

// ---- Identification ---------------------------------------------------------------------------

void QvrDiscoveryCtl::identifySelected() {
  // Works through the selected addresses from top to bottom. A serial port first shows its
  // settings window, and cancelling that skips the port; other addresses are opened as they stand.
  // identifyInstrument() handles a failed instrument itself, so the loop goes on with the next
  // one, while an error in the settings step ends it.
  BusyCursor busy;
  std::unique_ptr<ComSettingsForm> form;
  try {
    const int n = addressList_->count();
    for (int i = 0; i < n; ++i) {
      QListWidgetItem *entry = addressList_->item(i);
      // The count is taken once, but the events handled during the loop may change the list;
      // item() gives null beyond its end.
      if (!entry || !entry->isSelected()) continue;
      const QString address = entry->text();
      if (comPorts_.contains(address)) {
        auto it = comSettings_.find(address);
        if (it == comSettings_.end())
          throw ComError::runtime(rterr::kInvalidCall,
                                  QStringLiteral("No serial settings for %1").arg(address));
        // One window serves several ports as long as the user cancels; after an accepted one it is
        // destroyed and made anew for the next port.
        if (!form) form = std::make_unique<ComSettingsForm>(this);
        form->setWindowTitle(address + QStringLiteral(" ") + resText(305));
        form->setRS232Settings(it->second);
        // Passes the texts in use to the window, so it appears in the language of the control.
        putRef(form->resourceClient(), u"Resources", Variant(query<IDispatch>(resource())));
        const int result = ui::services().runModal(*form);
        ui::services().doEvents();
        if (result == QDialog::Accepted && !form->Cancelled) {
          auto chosen = form->RS232Settings();
          // Copied into the port's own object, not exchanged for it, so the map keeps the choice
          // and the next window for this port starts with it.
          it->second->setBaudRate(chosen->baudRate());
          it->second->setDataBits(chosen->dataBits());
          it->second->setHandshake(chosen->handshake());
          it->second->setParity(chosen->parity());
          form.reset();
          // The port name identifies the row and the built address opens the port. Identifying the
          // port again with other settings therefore finds the same row.
          identifyInstrument(address, buildSerialAddress(address, it->second), false);
        }
      } else {
        identifyInstrument(address, address, false);
      }
    }
    // Raised once after the loop, for the row that is then current, not for each instrument.
    if (instrList_->topLevelItemCount() > 0) {
      QTreeWidgetItem *row = selectedRow();
      raiseSupportedModelSelected(row && isBold(row));
    }
  } catch (const std::exception &e) {
    // The wait cursor has to go before the message box, which waits for the user.
    busy.release();
    showError(describe(e));
  }
}

QTreeWidgetItem *QvrDiscoveryCtl::findListItem(const QString &address) const {
  for (int i = 0; i < instrList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = instrList_->topLevelItem(i);
    // Compares the address kept under the role, not the visible one: for a serial port the cell
    // shows the address with its settings.
    if (row->data(kColAddress, kListAddressRole).toString().compare(address, Qt::CaseInsensitive) ==
        0)
      return row;
  }
  return nullptr;
}

// An entry matches as a part of the model, with regard to letter case: "AB12" supports "AB1234"
// but not "ab1234". A "*" is compared as plain text here; its meaning of all models lies in
// allModels_. A failure while reading the collection leaves the answer found so far.
bool QvrDiscoveryCtl::isModelSupported(const QString &model) const {
  bool supported = false;
  try {
    ComPtr<IDispatch> models = ioSettingInfo_ ? ioSettingInfo_->SupportedModels() : nullptr;
    if (!models) return false;
    const int32_t n = collectionCount(models);
    for (int32_t i = 1; i <= n; ++i) {
      const Variant v = collectionItem(models, i);
      // The first entry that is not a text ends the scan; later entries are not looked at.
      if (v.type() != VarType::String) break;
      if (model.contains(v.toString(), Qt::CaseSensitive)) supported = true;
    }
  } catch (const std::exception &) {
    logFailure();
  }
  return supported;
}

void QvrDiscoveryCtl::identifyInstrument(const QString &listAddress, const QString &openAddress,
                                         bool markConnected) {
  QTreeWidgetItem *row = nullptr;
  // Declared outside the try block so that the handler can release the serial lines of a session
  // that was opened.
  ComPtr<io::IIO> session;
  try {
    row = findListItem(listAddress);
    session = ioManager_->open(openAddress);
    session->output(Variant(QStringLiteral("*IDN?")));
    QString model, maker;
    try {
      Variant answer{SafeArray(VarType::String, 5)};
      session->enter(answer, QStringLiteral("K"));
      // The reply to "*IDN?" begins with the manufacturer, then the model: "Maker,M1,0,1.0" gives
      // "Maker" from element 0 and "M1" from element 1.
      model = answer.array().get(1).toString().trimmed();
      maker = answer.array().get(0).toString().trimmed();
    } catch (const std::exception &) {
      logFailure();
      // When all models are supported, a silent instrument is still listed and can be connected.
      // Otherwise the error goes on to the outer handler.
      if (!allModels_) throw;
      model = QStringLiteral("Did Not Respond to *IDN?");
      maker = QStringLiteral("???");
    }
    const bool supported = isModelSupported(model);
    const QString typeText = ioSettingInfo_ ? ioSettingInfo_->InstrumentClass() : QString();
    // A row that was not supported before and now is gets replaced by a new one at the top, which
    // carries the type text. In the other cases an existing row is updated where it stands and
    // keeps its connection mark.
    if (!row || (!isBold(row) && supported)) {
      if (row) delete row;
      row = new QTreeWidgetItem;
      row->setText(kColType, supported ? typeText : QString());
      row->setData(kColAddress, kSmallIconRole, 0);
      instrList_->insertTopLevelItem(0, row);
      if (!instrList_->currentItem()) instrList_->setCurrentItem(row);
    }
    row->setData(kColAddress, kListAddressRole, listAddress);
    setCell(row, kColName, model);
    setCell(row, kColManufacturer, maker);
    setCell(row, kColAddress, openAddress);
    // Bold type is what later allows connecting; with all models supported, every row that gets
    // this far receives it.
    if (supported || allModels_) {
      setBold(row);
      instrList_->setCurrentItem(row);
      connectBtn_->setEnabled(true);
      // An updated row may already be the connected one, so the labels and the Disconnect button
      // follow its stored mark.
      if (row->data(kColAddress, kSmallIconRole).toInt() == 0) {
        showConnectionState(false);
        disconnectBtn_->setEnabled(false);
      } else {
        showConnectionState(true);
        disconnectBtn_->setEnabled(true);
      }
    }
    if (markConnected) {
      setSmallIcon(row, 1);
      disconnectBtn_->setEnabled(true);
      showConnectionState(true);
    }
  } catch (const std::exception &) {
    showError(resText(328) + listAddress + QStringLiteral("\r\n\r\n") + resText(329));
    // Looked up again because the pointer from the try block may belong to a row that was never
    // inserted in the list.
    row = findListItem(listAddress);
    if (!row) {
      row = new QTreeWidgetItem;
      row->setData(kColAddress, kSmallIconRole, 0);
      // Failed instruments are added at the end, while newly identified ones go to the top.
      instrList_->addTopLevelItem(row);
      if (!instrList_->currentItem()) instrList_->setCurrentItem(row);
    }
    row->setData(kColAddress, kListAddressRole, listAddress);
    setCell(row, kColName, QStringLiteral("???"));
    setCell(row, kColManufacturer, QStringLiteral("???"));
    setCell(row, kColAddress, openAddress);
    // Null when opening itself failed; there are then no lines to release.
    if (session) DropHandshake(session);
  }
  // Done after success and failure alike, since both put new texts into the cells.
  applyColumnWidths();
}

QTreeWidgetItem *QvrDiscoveryCtl::selectedRow() const { return instrList_->currentItem(); }

// The font of the type cell is the record of whether a row may be connected. IOSettingInfo(), the
// click handlers and identifySelected() all decide by it, so bold type must not be used for looks
// alone.
bool QvrDiscoveryCtl::isBold(const QTreeWidgetItem *row) {
  return row && row->font(kColType).bold();
}

void QvrDiscoveryCtl::setBold(QTreeWidgetItem *row) {
  // Fonts belong to single cells, so all four are set for the whole row to appear bold.
  for (int c = 0; c < 4; ++c) {
    QFont f = row->font(c);
    f.setBold(true);
    row->setFont(c, f);
  }
}

void QvrDiscoveryCtl::setSmallIcon(QTreeWidgetItem *row, int icon) {
  // The number under the role is the state the other methods read; the icon merely displays it.
  row->setData(kColAddress, kSmallIconRole, icon);
  // The mark shows in the first visible column.
  const int column = allModels_ ? kColName : kColType;
  // Both possible places are cleared first, because the mark moves from one column to the other
  // when allModels_ changes.
  row->setIcon(kColType, QIcon());
  row->setIcon(kColName, QIcon());
  if (icon == 1) row->setIcon(column, connectedIcon());
}

// Reports the same event twice: as a Qt signal for C++ users and through events_ for those
// connected by member name.
void QvrDiscoveryCtl::raiseSupportedModelSelected(bool supported) {
  emit SupportedModelSelected(supported);
  Variant args[] = {Variant(supported)};
  events_.fire(u"SupportedModelSelected", std::span<Variant>(args));
}

// Starts from the state of an unconnected row and corrects it if the row is marked as connected.
// Without a current row, no event is raised.
void QvrDiscoveryCtl::instrumentClicked() {
  disconnectBtn_->setEnabled(false);
  showConnectionState(false);
  QTreeWidgetItem *row = selectedRow();
  if (!row) return;
  bool value = false;
  if (isBold(row)) {
    connectBtn_->setEnabled(true);
    if (row->data(kColAddress, kSmallIconRole).toInt() != 0) {
      disconnectBtn_->setEnabled(true);
      showConnectionState(true);
    }
    value = true;
  } else {
    connectBtn_->setEnabled(false);
    showConnectionState(false);
  }
  raiseSupportedModelSelected(value);
}

void QvrDiscoveryCtl::instrumentDoubleClicked() {
  QTreeWidgetItem *row = selectedRow();
  // Follows the conditions of the Connect button: it must be shown, and the row must be bold.
  if (connectButtonsVisible_ && row && isBold(row)) connectSelected();
}

// ---- Connecting -------------------------------------------------------------------------------

void QvrDiscoveryCtl::connectSelected() {
  // Declared outside the try block so that the error message can name the address.
  QString address;
  try {
    QTreeWidgetItem *row = selectedRow();
    if (!row || !ioSettingInfo_) return;
    QString current;
    // Both addresses are put in capitals, so a difference in letter case alone does not open a
    // second session.
    if (auto s = ioSettingInfo_->IOObject()) current = s->address().toUpper();
    address = row->text(kColAddress).toUpper();
    const QString host = ioSettingInfo_->SelectedHost();
    // Two different names may both mean this computer. The test for an empty connectedHost_ is
    // needed because isLocalHost() takes an empty name for this computer, and here empty means
    // that nothing is connected.
    const bool sameHost =
        host == connectedHost_ ||
        (!connectedHost_.isEmpty() && isLocalHost(host) && isLocalHost(connectedHost_));
    // Connecting the instrument that is already connected keeps its session. The same address on
    // another host is another instrument and is opened.
    if (!sameHost || address != current) {
      ioSettingInfo_->setIOObject(ioManager_->open(address));
      // Set after the open has succeeded; if it throws, the former session, host and row marks
      // remain.
      connectedHost_ = host;
    }
    // One row at a time carries the mark, so all are cleared before the selected one receives it.
    for (int i = 0; i < instrList_->topLevelItemCount(); ++i)
      setSmallIcon(instrList_->topLevelItem(i), 0);
    disconnectBtn_->setEnabled(true);
    showConnectionState(true);
    setSmallIcon(row, 1);
  } catch (const std::exception &) {
    showError(resText(328) + address);
  }
}

void QvrDiscoveryCtl::disconnectSelected() {
  if (QTreeWidgetItem *row = selectedRow()) setSmallIcon(row, 0);
  disconnectBtn_->setEnabled(false);
  showConnectionState(false);
  // The session is given up before the events are raised, so a listener that asks for it already
  // finds none. Clearing connectedHost_ makes the next Connect open a session anew.
  if (ioSettingInfo_) ioSettingInfo_->setIOObject(nullptr);
  connectedHost_.clear();
  emit Disconnect();
  events_.fire(u"Disconnect");
}

// Lets the user choose another host and, if it differs from the present one, starts over with the
// buses of that host.
void QvrDiscoveryCtl::showAdvanced() {
  if (!ioSettingInfo_) return;
  AdvancedForm form(this);
  form.Init(ioSettingInfo_);
  ui::services().runModal(form);
  ui::services().doEvents();
  const QString chosen = form.m_selectedHost;
  const QString current = ioSettingInfo_->SelectedHost();
  // An empty choice is excluded because isLocalHost() would take it for this computer.
  const bool same =
      chosen == current || (!chosen.isEmpty() && isLocalHost(chosen) && isLocalHost(current));
  // A window left without choosing a host (close box before any Add) changes nothing.
  if (same || !form.m_mgr) return;
  BusyCursor busy;
  ioSettingInfo_->setSelectedHost(chosen);
  setHostCaption(chosen);
  // Must be replaced before searchBuses(), which would otherwise list the addresses of the former
  // host.
  ioManager_ = form.m_mgr;
  // The rows describe instruments of the former host; their addresses could mean other instruments
  // on the new one.
  instrList_->clear();
  searchBuses();
  connectBtn_->setEnabled(false);
  disconnectBtn_->setEnabled(false);
  showConnectionState(false);
}

// Changes the serial handshake first, then switches both lines off and waits 50 ms. Sessions
// without the serial interface are left alone. Errors are logged and go no further, since
// identifyInstrument() calls this while it is handling a failure.
void QvrDiscoveryCtl::DropHandshake(const ComPtr<IUnknown> &ioInstrument) {
  try {
    auto serial = query<io::IIOSerial>(ioInstrument);
    if (!serial) return;
    serial->setSerialHandshake(1);
    serial->setSerialLineB(false);
    serial->setSerialLineA(false);
    ui::services().sleep(50);
  } catch (...) {
    logFailure();
  }
}

// ---- Component --------------------------------------------------------------------------------

DiscoveryControlObject::DiscoveryControlObject() : ctl_(new QvrDiscoveryCtl) {}

// A widget with a parent is deleted by that parent, so just one without a parent is deleted here.
// The pointer is already null if the widget went first.
DiscoveryControlObject::~DiscoveryControlObject() {
  if (ctl_ && !ctl_->parent()) delete ctl_.data();
}

// The table's handlers reach the widget through here, so a call after its destruction gives an
// "object not set" error instead of using a dead pointer.
QvrDiscoveryCtl &DiscoveryControlObject::ctl() const {
  if (!ctl_) throw ComError::runtime(rterr::kObjectNotSet);
  return *ctl_;
}

ComPtr<IDispatch> DiscoveryControlObject::Resources() {
  return query<IDispatch>(ctl().Resources());
}

const DispatchTable<DiscoveryControlObject> &DiscoveryControlObject::dispatchTable() {
  using D = DiscoveryControlObject;
  // The put and putRef forms share this handler: assigning the settings by either one starts the
  // bus search.
  auto putSettings = [](D &d, const Variant &v) {
    ComPtr<ICIOSettings> s = query<ICIOSettings>(v.toObject());
    if (!s) throw ComError::runtime(rterr::kTypeMismatch);
    d.ctl().setIOSettingInfo(s);
  };
  auto putResources = [](D &d, const Variant &v) { d.ctl().putref_Resources(v.toUnknown()); };
  static const auto t =
      DispatchTable<D>(QStringLiteral("QvrDiscoveryCtl"))
          .method(QStringLiteral("DropHandshake"),
                  [](D &d, const Variant &io) {
                    ComPtr<IUnknown> u;
                    try {
                      u = io.toUnknown();
                    } catch (const ComError &) {
                      // An argument that is no object is ignored, in keeping with DropHandshake(),
                      // which does not report errors either.
                      return;
                    }
                    d.ctl().DropHandshake(u);
                  },
                  {.dispid = 0x60030007})
          .get(QStringLiteral("IOSettingInfo"),
               [](D &d) {
                 auto s = d.ctl().IOSettingInfo();
                 return s ? Variant(ComPtr<IDispatch>(s)) : Variant(ComPtr<IDispatch>());
               },
               {.dispid = 0x68030005})
          .put(QStringLiteral("IOSettingInfo"), putSettings)
          .putRef(QStringLiteral("IOSettingInfo"), putSettings)
          .property(
              QStringLiteral("ConnectButtonsVisible"),
              [](D &d) { return d.ctl().ConnectButtonsVisible(); },
              [](D &d, bool v) { d.ctl().setConnectButtonsVisible(v); }, {.dispid = 0x68030004})
          .property(
              QStringLiteral("SupportInstrumentsLabelVisible"),
              [](D &d) { return d.ctl().SupportInstrumentsLabelVisible(); },
              [](D &d, bool v) { d.ctl().setSupportInstrumentsLabelVisible(v); },
              {.dispid = 0x68030003})
          .get(QStringLiteral("QvrResourceClient_CategoryId"), [](D &d) { return d.CategoryId(); },
               {.dispid = 0x68030002})
          .get(QStringLiteral("QvrResourceClient_CountryCode"),
               [](D &d) { return d.CountryCode(); }, {.dispid = 0x68030001})
          .method(QStringLiteral("QvrResourceClient_LoadResources"),
                  [](D &d, int32_t c) { d.LoadResources(c); }, {.dispid = 0x6003001d})
          .get(QStringLiteral("QvrResourceClient_Resources"),
               [](D &d) { return Variant(d.Resources()); }, {.dispid = 0x68030000})
          .putRef(QStringLiteral("QvrResourceClient_Resources"), putResources)
          // The resource-client members under their interface names, for containers that call them so.
          .get(QStringLiteral("CategoryId"), [](D &d) { return d.CategoryId(); })
          .get(QStringLiteral("CountryCode"), [](D &d) { return d.CountryCode(); })
          .method(QStringLiteral("LoadResources"), [](D &d, int32_t c) { d.LoadResources(c); })
          .get(QStringLiteral("Resources"), [](D &d) { return Variant(d.Resources()); })
          .putRef(QStringLiteral("Resources"), putResources);
  return t;
}

ComPtr<IUnknown> createDiscoveryControl() {
  return ComPtr<IUnknown>(makeObject<DiscoveryControlObject>());
}

// Registers within the process the same two classes, under the same ids, that the module file
// lists, so both ways of creating them lead to the same factories.
void registerDiscoveryClasses() {
  components::registerInProcessClass(kDiscoveryCtlClsid, kDiscoveryCtlProgId,
                                     [] { return createDiscoveryControl(); });
  components::registerInProcessClass(kIOSettingsClsid, kIOSettingsProgId,
                                     [] { return ComPtr<IUnknown>(CIOSettings::create()); });
}

}  // namespace norvik::discovery
