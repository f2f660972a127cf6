// The discovery control against simulated instruments: GPIB and USB buses served by a test
// transport over loopback sockets, a serial port on a pseudo-terminal, and a raw LAN socket.
#include "controls/discovery/control/forms.h"
#include "controls/discovery/control/qvrdiscoveryctl.h"
#include "platform/automation/collection.h"
#include "platform/components/components.h"
#include "platform/io/gpib_servers.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/remote.h"
#include "platform/io/rs232.h"
#include "platform/io/serial/serial_transport.h"
#include "platform/io/socket/socket_transport.h"
#include "platform/settings/settings.h"
#include "testing/fake-gpib/fake_gpib.h"
#include "testing/main/loopback_sshd.h"
#include "testing/main/test_env.h"
#include "testing/sim/server.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace norvik;
using namespace norvik::discovery;

namespace {

// A bus of the test: lists its addresses for its pattern and opens them on loopback ports
// (socket addresses on their own port, serial ports on their pseudo-terminal).
class TestBus : public io::TransportFactory {
 public:
  explicit TestBus(QString prefix) : prefix_(std::move(prefix)) {}
  QStringList addresses;
  std::map<QString, uint16_t> ports;
  bool failFind = false;

  std::unique_ptr<io::Transport> open(const io::Address &a, io::Clock::time_point until) override {
    if (a.kind == io::AddressKind::Serial)
      return io::SerialTransport::open(io::serialports::devicePath(a.board), a.serial);
    auto it = ports.find(a.text.toUpper());
    if (a.kind == io::AddressKind::Socket && it == ports.end())
      return io::SocketTransport::connect(a.host, a.port, until);
    if (it == ports.end())
      throw io::IoError(io::IoCode::Failure, QStringLiteral("No instrument at ") + a.text);
    return io::SocketTransport::connect(QStringLiteral("127.0.0.1"), it->second, until);
  }
  QStringList find(QStringView pattern) override {
    if (!pattern.startsWith(prefix_, Qt::CaseInsensitive)) return {};
    if (failFind)
      throw io::IoError(io::IoCode::Failure, QStringLiteral("The bus driver is not loaded"));
    return addresses;
  }

 private:
  QString prefix_;
};

std::shared_ptr<sim::Instrument> instrumentWith(const QByteArray &idn) {
  auto in = std::make_shared<sim::Instrument>(sim::profile(QStringLiteral("scope")));
  in->setValue("idn", idn);
  return in;
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpib = std::make_shared<TestBus>(QStringLiteral("GPIB"));
    serial = std::make_shared<TestBus>(QStringLiteral("COM"));
    lan = std::make_shared<TestBus>(QStringLiteral("TCPIP"));
    usb = std::make_shared<TestBus>(QStringLiteral("USB"));
    auto &m = io::Manager::instance();
    m.setFactory(io::AddressKind::Gpib, gpib);
    m.setFactory(io::AddressKind::Serial, serial);
    m.setFactory(io::AddressKind::Socket, lan);
    m.setFactory(io::AddressKind::Usb, usb);

    scope = instrumentWith("QUELVAR,QX-S 3404,QS1234,2.10");
    gpibAddress = QStringLiteral("GPIB0::7::INSTR");
    gpib->addresses = {gpibAddress};
    gpib->ports[gpibAddress] = server.listen(scope);

    meter = instrumentWith("VOLTEK,SERIALMETER 9,77,1.0");
    io::serialports::setDevicePath(21, server.pty(meter));
    serial->addresses = {QStringLiteral("COM21")};

    generator = instrumentWith("OTHERCO,FUNCGEN 33,5,1.0");
    lanAddress = QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(generator));
    lan->addresses = {lanAddress};

    silent = instrumentWith("SILENT,NONE,0,0");
    silent->injectFault({.kind = sim::Fault::Kind::Silence, .command = {}, .times = -1});
    usbAddress = QStringLiteral("USB0::0x1234::0x5678::SN9::INSTR");
    usb->addresses = {usbAddress};
    usb->ports[usbAddress.toUpper()] = server.listen(silent);

    ctl = std::make_unique<QvrDiscoveryCtl>();
    ctl->resize(900, 400);
    ctl->show();
  }

  ComPtr<ICIOSettings> settings(std::initializer_list<QString> models) {
    auto s = CIOSettings::create();
    auto list = Collection::create();
    for (const QString &m : models) list->add(Variant(m), m);
    s->setSupportedModels(ComPtr<IDispatch>(list));
    s->setInstrumentClass(QStringLiteral("Oscilloscope"));
    auto rs = io::createRs232Settings();
    rs->setBaudRate(9600);
    rs->setDataBits(8);
    rs->setHandshake(4);
    rs->setParity(1);
    auto config = Collection::create();
    config->add(Variant(ComPtr<IDispatch>(rs)), QStringLiteral("RS232"));
    s->setIOConfigurationObjects(ComPtr<IDispatch>(config));
    return s;
  }

  template <class W>
  W *child(const char *name) {
    W *w = ctl->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QListWidget *addresses() { return child<QListWidget>("availableAddressList"); }
  QTreeWidget *instruments() { return child<QTreeWidget>("instrListView"); }
  QStringList addressTexts() {
    QStringList out;
    for (int i = 0; i < addresses()->count(); ++i) out << addresses()->item(i)->text();
    return out;
  }
  void select(const QStringList &which) {
    addresses()->clearSelection();
    for (int i = 0; i < addresses()->count(); ++i)
      if (which.contains(addresses()->item(i)->text())) addresses()->item(i)->setSelected(true);
  }
  QStringList row(int i) {
    QTreeWidgetItem *r = instruments()->topLevelItem(i);
    return {r->text(0), r->text(1), r->text(2), r->text(3),
            r->font(0).bold() ? QStringLiteral("bold") : QString()};
  }

  // GPIB through the I/O server of the component category (the test server module, registered
  // in this test's registry) instead of the test bus. `bus` is its list: addresses, each
  // optionally "=" and the loopback port of the instrument there.
  bool useCategoryGpibServer(const QString &bus) {
#ifdef FAKE_GPIB_MODULE
    io::Manager::instance().setFactory(io::AddressKind::Gpib, io::gpib::factory());
    const auto &module = components::loadModule(QStringLiteral(FAKE_GPIB_MODULE));
    if (!module.registerServer || module.registerServer() != S_OK) return false;
    qputenv("NORVIK_FAKE_GPIB", bus.toLocal8Bit());
    return true;
#else
    return false;
#endif
  }
  void TearDown() override {
    qunsetenv("NORVIK_FAKE_GPIB");
    io::remote::setLauncher({});
  }

  norvik::test::ScopedScriptedUi sui;
  sim::Server server;
  std::shared_ptr<TestBus> gpib, serial, lan, usb;
  std::shared_ptr<sim::Instrument> scope, meter, generator, silent;
  QString gpibAddress, lanAddress, usbAddress;
  std::unique_ptr<QvrDiscoveryCtl> ctl;
};

TEST_F(DiscoveryTest, ListsTheBusesInOrderAndLaysOutTheColumns) {
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  EXPECT_EQ(addressTexts(),
            (QStringList{gpibAddress, QStringLiteral("COM21"), lanAddress, usbAddress}));
  EXPECT_EQ(s->SelectedHost(), QStringLiteral("My Computer"));
  EXPECT_EQ(child<QGroupBox>("IdentifiedInstrumentsFrame")->title(),
            QStringLiteral("Identified Instruments on My Computer"));
  EXPECT_EQ(child<QLabel>("hostLabel")->text(), QStringLiteral("My Computer"));
  EXPECT_TRUE(child<QPushButton>("identifyInstrumentBtn")->isEnabled());
  EXPECT_EQ(addresses()->currentRow(), 0);
  ASSERT_EQ(sui.modals.size(), 1u);
  EXPECT_EQ(sui.modals[0].className, QStringLiteral("norvik::discovery::WaitForm"));
  EXPECT_EQ(sui.modals[0].windowTitle, QStringLiteral("Searching Busses"));
  EXPECT_TRUE(sui.messageBoxes.empty());
  // Listed-models widths: 38, 15, 30, 20 percent of the list's width.
  const int width = instruments()->viewport()->width();
  EXPECT_EQ(instruments()->columnWidth(0), int(float(width) * 38 / 100));
  // The column widths add up to 103 percent: the address column takes what is left, so
  // the list needs no horizontal scroll bar.
  EXPECT_EQ(instruments()->columnWidth(3), width - instruments()->columnWidth(0) -
                                               instruments()->columnWidth(1) -
                                               instruments()->columnWidth(2));
  EXPECT_FALSE(instruments()->isColumnHidden(0));
  // The serial port got its own copy of the host's serial settings.
  auto port = ctl->comSettings(QStringLiteral("COM21"));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->handshake(), 4);
}

TEST_F(DiscoveryTest, AFailingBusDoesNotStopTheOthers) {
  gpib->failFind = true;
  usb->addresses.clear();
  lan->addresses.clear();
  serial->addresses.clear();
  ctl->setIOSettingInfo(settings({}));
  EXPECT_TRUE(addressTexts().isEmpty());
  EXPECT_FALSE(child<QPushButton>("identifyInstrumentBtn")->isEnabled());
  ASSERT_EQ(sui.messageBoxes.size(), 1u);
  EXPECT_TRUE(sui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Failed to query GPIB ports\r\nError Description")))
      << sui.messageBoxes[0].prompt.toStdString();
  EXPECT_TRUE(sui.messageBoxes[0].prompt.contains(QStringLiteral("The bus driver is not loaded")));
  EXPECT_EQ(sui.messageBoxes[0].title, QStringLiteral("Error"));
  EXPECT_EQ(sui.messageBoxes[0].style & 0x70, 16);

  // A later search that finds addresses enables Identify again.
  gpib->failFind = false;
  lan->addresses = {lanAddress};
  ctl->setIOSettingInfo(settings({}));
  EXPECT_EQ(addressTexts(), (QStringList{gpibAddress, lanAddress}));
  EXPECT_TRUE(child<QPushButton>("identifyInstrumentBtn")->isEnabled());
}

TEST_F(DiscoveryTest, AComputerWithoutAGpibDriverHasNoGpibBoardsAndNoBox) {
  // The GPIB I/O server as installed, on computers without its driver library: this one, and
  // another one reached through norvik-iod (started directly instead of through ssh).
  io::Manager::instance().setFactory(io::AddressKind::Gpib, io::gpib::factory());
  fakegpib::installServer(QStringLiteral("/nonexistent/libgpib.so.0"));
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  EXPECT_TRUE(sui.messageBoxes.empty()) << sui.messageBoxes[0].prompt.toStdString();
  EXPECT_EQ(addressTexts(), (QStringList{QStringLiteral("COM21"), lanAddress, usbAddress}));

  io::remote::setLauncher([](const QString &) {
    return io::remote::Launch{QStringLiteral(NORVIK_IOD_PROGRAM), {QStringLiteral("--stdio")}};
  });
  sui.onModal([](QDialog &d) {
    QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("hostNameTextBox")),
                     QStringLiteral("bench-pc"));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("addHostBtn")), Qt::LeftButton);
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("OkButton")), Qt::LeftButton);
  });
  ctl->showAdvanced();
  ASSERT_EQ(s->SelectedHost(), QStringLiteral("bench-pc"));
  EXPECT_TRUE(sui.messageBoxes.empty()) << sui.messageBoxes[0].prompt.toStdString();
  for (const QString &a : addressTexts()) EXPECT_FALSE(a.contains(u"GPIB")) << a.toStdString();

  // A driver library that is there but does not load is reported, naming the computer.
  fakegpib::installServer(fakegpib::driverPath(QStringLiteral("no_receive")));
  ctl->setIOSettingInfo(settings({QStringLiteral("QX-S")}));
  ASSERT_EQ(sui.messageBoxes.size(), 1u);
  EXPECT_EQ(sui.messageBoxes[0].prompt,
            QStringLiteral("Failed to query GPIB ports\r\nError DescriptionSearching the GPIB "
                           "boards of %1 failed: Could not load NI-488.2 Library.")
                .arg(QSysInfo::machineHostName()));
  EXPECT_EQ(addressTexts(), (QStringList{QStringLiteral("COM21"), lanAddress, usbAddress}));
}

TEST_F(DiscoveryTest, IdentifiesAndMarksSupportedModels) {
  usb->ports.clear();  // the USB instrument cannot be opened
  ctl->setIOSettingInfo(settings({QStringLiteral("QX-S")}));
  QSignalSpy spy(ctl.get(), &QvrDiscoveryCtl::SupportedModelSelected);
  std::vector<bool> sunk;
  ctl->events().advise([&](QStringView name, std::span<Variant> args) {
    if (name == u"SupportedModelSelected") sunk.push_back(args[0].toBool());
  });
  select({gpibAddress, lanAddress, usbAddress});
  ctl->identifySelected();

  ASSERT_EQ(instruments()->topLevelItemCount(), 3);
  // Each new row goes on top; a failed one at the end.
  EXPECT_EQ(row(0), (QStringList{QString(), QStringLiteral("FUNCGEN 33"), QStringLiteral("OTHERCO"),
                                 lanAddress, QString()}));
  EXPECT_EQ(row(1), (QStringList{QStringLiteral("Oscilloscope"), QStringLiteral("QX-S 3404"),
                                 QStringLiteral("QUELVAR"), gpibAddress, QStringLiteral("bold")}));
  EXPECT_EQ(row(2), (QStringList{QString(), QStringLiteral("???"), QStringLiteral("???"),
                                 usbAddress, QString()}));
  EXPECT_EQ(instruments()->currentItem(), instruments()->topLevelItem(1));
  EXPECT_TRUE(child<QPushButton>("connectBtn")->isEnabled());
  ASSERT_EQ(sui.messageBoxes.size(), 1u);
  EXPECT_EQ(
      sui.messageBoxes[0].prompt,
      QStringLiteral("Failed to connect to instrument at ") + usbAddress +
          QStringLiteral("\r\n\r\nPlease check your settings and connections and try again."));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy[0][0].toBool());
  EXPECT_EQ(sunk, std::vector<bool>{true});

  // Identifying the LAN instrument again once it is supported moves its row to the top.
  generator->setValue("idn", "OTHERCO,QX-S 1202,5,1.0");
  select({lanAddress});
  ctl->identifySelected();
  ASSERT_EQ(instruments()->topLevelItemCount(), 3);
  EXPECT_EQ(row(0)[0], QStringLiteral("Oscilloscope"));
  EXPECT_EQ(row(0)[3], lanAddress);
  EXPECT_EQ(row(0)[4], QStringLiteral("bold"));

  // A click on an unsupported row disables Connect and tells the host.
  instruments()->setCurrentItem(instruments()->topLevelItem(2));
  ctl->instrumentClicked();
  EXPECT_FALSE(child<QPushButton>("connectBtn")->isEnabled());
  EXPECT_FALSE(sunk.back());
}

// In a narrow window the identified rows still show whole: every column is at least as wide as
// its heading and its entries, and the list scrolls sideways instead.
TEST_F(DiscoveryTest, ColumnsShowTheirWholeEntriesInANarrowList) {
  ctl->resize(560, 300);
  for (const char *models : {"QX-S", "*"}) {
    SCOPED_TRACE(models);
    ctl->setIOSettingInfo(settings({QString::fromLatin1(models)}));
    select({gpibAddress, lanAddress});
    ctl->identifySelected();
    QTreeWidget *list = instruments();
    ASSERT_GE(list->topLevelItemCount(), 2);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem *r = list->topLevelItem(i);
      for (int c = 0; c < 4; ++c) {
        if (list->isColumnHidden(c) || r->text(c).isEmpty()) continue;
        // The row's font over the list's, as the list draws it.
        const QFont font = r->font(c).resolve(list->font());
        const int text = QFontMetrics(font).horizontalAdvance(r->text(c));
        EXPECT_GT(list->visualRect(list->model()->index(i, c)).width(), text)
            << r->text(c).toStdString();
      }
    }
    for (int c = 0; c < 4; ++c) {
      if (list->isColumnHidden(c)) continue;
      const QString heading = list->headerItem()->text(c);
      EXPECT_GT(list->columnWidth(c),
                QFontMetrics(list->header()->font()).horizontalAdvance(heading))
          << heading.toStdString();
    }
  }
}

// Where the list has room for every entry but a column's share is too small for its entries
// (the Address column and a LAN address), the columns give the room they do not need to that
// column: everything shows whole and the list does not scroll sideways.
TEST_F(DiscoveryTest, TheAddressShowsWholeWhereTheListHasRoom) {
  ctl->resize(1000, 300);
  ctl->setIOSettingInfo(settings({QStringLiteral("QX-S")}));
  select({gpibAddress, lanAddress});
  ctl->identifySelected();
  QTreeWidget *list = instruments();
  ASSERT_GE(list->topLevelItemCount(), 2);
  const int width = list->viewport()->width();
  const QFontMetrics metrics(list->font());
  // The test's premise: the address does not fit a fifth of the list, but all of it fits.
  ASSERT_GT(metrics.horizontalAdvance(lanAddress), width * 20 / 100);
  int sum = 0;
  for (int c = 0; c < 4; ++c) sum += list->columnWidth(c);
  EXPECT_LE(sum, width);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem *r = list->topLevelItem(i);
    for (int c = 0; c < 4; ++c) {
      const QFont font = r->font(c).resolve(list->font());
      EXPECT_GT(list->columnWidth(c), QFontMetrics(font).horizontalAdvance(r->text(c)))
          << r->text(c).toStdString();
    }
  }
  // No column beside it keeps more than its share.
  EXPECT_LE(list->columnWidth(0), int(float(width) * 38 / 100));
}

TEST_F(DiscoveryTest, GpibInstrumentsThroughTheCategoryServerBesideTheOtherBuses) {
  auto counter = instrumentWith("COUNTCO,FREQ 5320,1,1.0");
  // Two instruments on board 0, an address where nothing answers, and a board without any
  // listener, which the server lists by its bare name.
  if (!useCategoryGpibServer(
          QStringLiteral("GPIB0::7::INSTR=%1;GPIB0::22::INSTR=%2;GPIB0::9::INSTR;GPIB1")
              .arg(gpib->ports[gpibAddress])
              .arg(server.listen(counter))))
    GTEST_SKIP() << "the test GPIB server is not in this build";
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  const QString counterAddress = QStringLiteral("GPIB0::22::INSTR"),
                deadAddress = QStringLiteral("GPIB0::9::INSTR");
  EXPECT_EQ(addressTexts(), (QStringList{gpibAddress, counterAddress, deadAddress,
                                         QStringLiteral("COM21"), lanAddress, usbAddress}));
  EXPECT_TRUE(sui.messageBoxes.empty());

  select({gpibAddress, counterAddress, deadAddress, lanAddress});
  ctl->identifySelected();
  ASSERT_EQ(instruments()->topLevelItemCount(), 4);
  EXPECT_EQ(row(0), (QStringList{QString(), QStringLiteral("FUNCGEN 33"), QStringLiteral("OTHERCO"),
                                 lanAddress, QString()}));
  EXPECT_EQ(row(1), (QStringList{QString(), QStringLiteral("FREQ 5320"), QStringLiteral("COUNTCO"),
                                 counterAddress, QString()}));
  EXPECT_EQ(row(2), (QStringList{QStringLiteral("Oscilloscope"), QStringLiteral("QX-S 3404"),
                                 QStringLiteral("QUELVAR"), gpibAddress, QStringLiteral("bold")}));
  EXPECT_EQ(row(3), (QStringList{QString(), QStringLiteral("???"), QStringLiteral("???"),
                                 deadAddress, QString()}));
  // Cut cells show their whole text as a tool tip.
  EXPECT_EQ(instruments()->topLevelItem(2)->toolTip(kColAddress), gpibAddress);
  EXPECT_EQ(instruments()->topLevelItem(3)->toolTip(kColName), QStringLiteral("???"));
  ASSERT_EQ(sui.messageBoxes.size(), 1u);
  EXPECT_TRUE(sui.messageBoxes[0].prompt.startsWith(
      QStringLiteral("Failed to connect to instrument at ") + deadAddress));

  // Connecting hands the host the server's own GPIB session.
  instruments()->setCurrentItem(instruments()->topLevelItem(2));
  child<QPushButton>("connectBtn")->click();
  ASSERT_TRUE(s->IOObject());
  EXPECT_TRUE(query<io::IIOGpib>(s->IOObject()));
  EXPECT_EQ(s->IOObject()->interfaceType(), QStringLiteral("GPIB"));
  EXPECT_EQ(s->IOObject()->address().toUpper(), gpibAddress);
}

// The control with a populated list, rendered and saved as a PNG file in the test's folder.
TEST_F(DiscoveryTest, ScreenshotOfAPopulatedList) {
  auto counter = instrumentWith("COUNTCO,FREQ 5320,1,1.0");
  if (!useCategoryGpibServer(QStringLiteral("GPIB0::7::INSTR=%1;GPIB0::22::INSTR=%2")
                                 .arg(gpib->ports[gpibAddress])
                                 .arg(server.listen(counter))))
    GTEST_SKIP() << "the test GPIB server is not in this build";
  ctl->resize(760, 420);
  ctl->setIOSettingInfo(settings({QStringLiteral("QX-S")}));
  select({gpibAddress, QStringLiteral("GPIB0::22::INSTR"), lanAddress});
  ctl->identifySelected();
  child<QPushButton>("connectBtn")->click();
  addresses()->setCurrentRow(0);
  QApplication::processEvents();

  const QImage shot = ctl->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), ctl->size() * shot.devicePixelRatio());
  // More than a blank surface: the list texts put many colours on it.
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8);
  const QString dir = norvik::test::makeTempDir(QStringLiteral("screenshots"));
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/discovery_control.png")));
}

TEST_F(DiscoveryTest, AllModelsModeMarksEveryRowAndSilenceIsNoError) {
  ctl->setIOSettingInfo(settings({QStringLiteral("*")}));
  EXPECT_TRUE(ctl->allModels());
  EXPECT_TRUE(instruments()->isColumnHidden(0));
  EXPECT_EQ(
      instruments()->columnWidth(1) + instruments()->columnWidth(2) + instruments()->columnWidth(3),
      instruments()->viewport()->width());
  select({usbAddress, gpibAddress});
  ctl->identifySelected();
  EXPECT_TRUE(sui.messageBoxes.empty());
  ASSERT_EQ(instruments()->topLevelItemCount(), 2);
  // Identified in list order, each new row on top. The failure text holds "*", so the silent
  // instrument's row also takes the instrument class.
  EXPECT_EQ(row(0),
            (QStringList{QStringLiteral("Oscilloscope"), QStringLiteral("Did Not Respond to *IDN?"),
                         QStringLiteral("???"), usbAddress, QStringLiteral("bold")}));
  EXPECT_EQ(row(1), (QStringList{QString(), QStringLiteral("QX-S 3404"), QStringLiteral("QUELVAR"),
                                 gpibAddress, QStringLiteral("bold")}));
  EXPECT_EQ(instruments()->currentItem(), instruments()->topLevelItem(0));
}

TEST_F(DiscoveryTest, SerialPortAsksForSettingsAndOpensTheSerialAddress) {
  auto s = settings({QStringLiteral("SERIALMETER")});
  ctl->setIOSettingInfo(s);
  // Cancel skips the port.
  sui.onModal([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click(); });
  select({QStringLiteral("COM21")});
  ctl->identifySelected();
  EXPECT_EQ(instruments()->topLevelItemCount(), 0);

  // OK takes the edited settings back into the port's entry and opens the serial address.
  QString caption;
  sui.onModal([&](QDialog &d) {
    auto &form = static_cast<ComSettingsForm &>(d);
    caption = form.windowTitle();
    EXPECT_EQ(form.RS232Settings()->handshake(), 4);
    form.RS232Settings()->setBaudRate(19200);
    form.RS232Settings()->setParity(3);
    form.findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
  });
  ctl->identifySelected();
  EXPECT_EQ(caption, QStringLiteral("COM21 Settings"));
  ASSERT_EQ(instruments()->topLevelItemCount(), 1);
  EXPECT_EQ(row(0),
            (QStringList{QStringLiteral("Oscilloscope"), QStringLiteral("SERIALMETER 9"),
                         QStringLiteral("VOLTEK"),
                         QStringLiteral("COM21::BAUD=19200,PARITY=EVEN,SIZE=8,HANDSHAKE=DTR_DSR"),
                         QStringLiteral("bold")}));
  EXPECT_EQ(ctl->comSettings(QStringLiteral("COM21"))->baudRate(), 19200);
  EXPECT_TRUE(sui.messageBoxes.empty());

  // The next identification of the port starts from the edited settings; the row is found by
  // the listed port name.
  sui.onModal([&](QDialog &d) {
    EXPECT_EQ(static_cast<ComSettingsForm &>(d).RS232Settings()->baudRate(), 19200);
    d.findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
  });
  ctl->identifySelected();
  EXPECT_EQ(instruments()->topLevelItemCount(), 1);
}

TEST_F(DiscoveryTest, SerialByTheSerialSearchAndRowsByTheWholeAddress) {
  // A LAN host whose name holds "COM" is no serial port; COM2 is not COM21.
  const QString comHost = QStringLiteral("TCPIP0::COMLAB::5025::SOCKET");
  lan->addresses = {comHost};
  lan->ports[comHost] = server.listen(generator);
  auto second = instrumentWith("VOLTEK,OTHERMETER 2,78,1.0");
  io::serialports::setDevicePath(2, server.pty(second));
  serial->addresses = {QStringLiteral("COM21"), QStringLiteral("COM2")};
  ctl->setIOSettingInfo(settings({QStringLiteral("METER")}));
  for (int i = 0; i < 2; ++i)
    sui.onModal(
        [](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("closeBtn"))->click(); });
  select({comHost, QStringLiteral("COM21"), QStringLiteral("COM2")});
  ctl->identifySelected();
  EXPECT_TRUE(sui.messageBoxes.empty());
  ASSERT_EQ(instruments()->topLevelItemCount(), 3);
  // Identified in list order (serial ports before LAN), each new row on top.
  EXPECT_EQ(row(0)[1], QStringLiteral("FUNCGEN 33"));
  EXPECT_EQ(row(0)[3], comHost);
  EXPECT_EQ(row(1)[1], QStringLiteral("OTHERMETER 2"));
  EXPECT_TRUE(row(1)[3].startsWith(QStringLiteral("COM2::BAUD=")));
  EXPECT_EQ(row(2)[1], QStringLiteral("SERIALMETER 9"));
  EXPECT_TRUE(row(2)[3].startsWith(QStringLiteral("COM21::BAUD=")));
  EXPECT_EQ(sui.modals.size(), 3u) << "the wait window and one settings window per serial port";
}

TEST_F(DiscoveryTest, BaudRateThatCannotBeExpressedIsNotOffered) {
  ComSettingsForm form;
  auto odd = io::createRs232Settings();
  odd->setBaudRate(110);
  form.setRS232Settings(odd);
  EXPECT_EQ(form.RS232Settings()->baudRate(), 9600);
  auto *box = form.findChild<QComboBox *>(QStringLiteral("baudCombo"));
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < box->count(); ++i)
    EXPECT_FALSE(baudRateText(box->itemData(i).toInt()).isEmpty());
}

TEST_F(DiscoveryTest, ConnectAndDisconnectWithTheirEvents) {
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  select({gpibAddress});
  ctl->identifySelected();
  auto *connectBtn = child<QPushButton>("connectBtn");
  auto *disconnectBtn = child<QPushButton>("disconnectBtn");
  EXPECT_TRUE(child<QLabel>("NotConnectedMsg")->isVisibleTo(ctl.get()));
  connectBtn->click();
  ASSERT_TRUE(s->IOObject());
  EXPECT_EQ(s->IOObject()->address(), gpibAddress.toUpper());
  EXPECT_TRUE(disconnectBtn->isEnabled());
  EXPECT_TRUE(child<QLabel>("ConnectedMsg")->isVisibleTo(ctl.get()));
  EXPECT_FALSE(child<QLabel>("NotConnectedMsg")->isVisibleTo(ctl.get()));
  EXPECT_EQ(instruments()->topLevelItem(0)->data(kColAddress, kSmallIconRole).toInt(), 1);

  // Connecting again to the same address on the same host keeps the session.
  io::IIO *first = s->IOObject().get();
  connectBtn->click();
  EXPECT_EQ(s->IOObject().get(), first);

  bool sawSession = true;
  int sunk = 0;
  ctl->events().advise([&](QStringView name, std::span<Variant>) {
    if (name == u"Disconnect") {
      ++sunk;
      sawSession = bool(s->IOObject());
    }
  });
  QSignalSpy spy(ctl.get(), &QvrDiscoveryCtl::Disconnect);
  disconnectBtn->click();
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(sunk, 1);
  EXPECT_FALSE(sawSession) << "the session is gone before the event";
  EXPECT_FALSE(disconnectBtn->isEnabled());
  EXPECT_TRUE(child<QLabel>("NotConnectedMsg")->isVisibleTo(ctl.get()));
  EXPECT_EQ(instruments()->topLevelItem(0)->data(kColAddress, kSmallIconRole).toInt(), 0);
}

TEST_F(DiscoveryTest, OpenSessionIsIdentifiedWhenTheSettingsArrive) {
  auto s = settings({QStringLiteral("NOT-THERE")});
  s->setIOObject(io::openSession(lanAddress));
  QSignalSpy spy(ctl.get(), &QvrDiscoveryCtl::SupportedModelSelected);
  ctl->setIOSettingInfo(s);
  ASSERT_EQ(instruments()->topLevelItemCount(), 1);
  EXPECT_EQ(row(0)[3], lanAddress);
  EXPECT_EQ(instruments()->topLevelItem(0)->data(kColAddress, kSmallIconRole).toInt(), 1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy[0][0].toBool()) << "raised with True even for an unsupported instrument";
}

TEST_F(DiscoveryTest, AnotherHostFailsWithMessage331AndChangesNothing) {
  // The host cannot be reached: the program that should reach it ends at once.
  io::remote::setLauncher([](const QString &) {
    return io::remote::Launch{QStringLiteral("/bin/false"), {}};
  });
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  sui.onModal([](QDialog &d) {
    auto *combo = d.findChild<QComboBox *>(QStringLiteral("hostCombo"));
    auto *close = d.findChild<QPushButton *>(QStringLiteral("OkButton"));
    QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("hostNameTextBox")),
                     QStringLiteral("  labhost "));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("addHostBtn")), Qt::LeftButton);
    // The refused name is not kept: neither in the list nor in the box.
    EXPECT_EQ(combo->findText(QStringLiteral("labhost")), -1);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("My Computer"));
    // A host typed into the box that cannot be reached keeps the window open.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("labhost"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    // Another name in the box, and Close closes.
    combo->setCurrentIndex(0);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
  });
  const int searches = int(sui.modals.size());
  ctl->showAdvanced();
  ASSERT_EQ(sui.messageBoxes.size(), 2u);
  // Message 331 with the name as typed, and on a second line why the host was not reached.
  const QString ended = QStringLiteral("\r\nThe connection to labhost ended");
  EXPECT_EQ(sui.messageBoxes[0].prompt, QStringLiteral("Could not connect to   labhost ") + ended);
  EXPECT_EQ(sui.messageBoxes[1].prompt, QStringLiteral("Could not connect to labhost") + ended);
  EXPECT_EQ(s->SelectedHost(), QStringLiteral("My Computer"));
  ASSERT_TRUE(s->Hosts());
  EXPECT_FALSE(collectionHasKey(s->Hosts(), QStringLiteral("labhost")));
  EXPECT_EQ(int(sui.modals.size()), searches + 1) << "no new search";
  EXPECT_EQ(addressTexts().size(), 4);

  // The local computer in other letter case is this computer: Close keeps the host list and
  // changes no host.
  sui.onModal([](QDialog &d) {
    d.findChild<QComboBox *>(QStringLiteral("hostCombo"))
        ->setEditText(QStringLiteral("MY COMPUTER"));
    d.findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
  });
  ctl->showAdvanced();
  ASSERT_TRUE(s->Hosts());
  EXPECT_EQ(collectionCount(s->Hosts()), 1);
  EXPECT_EQ(s->SelectedHost(), QStringLiteral("My Computer"));
  EXPECT_EQ(sui.messageBoxes.size(), 2u);
}

TEST_F(DiscoveryTest, AHostThatSshRefusesShowsSshsReasonInTheMessage) {
  norvik::test::LoopbackSshd sshd;
  if (!sshd.start("ASAN_OPTIONS=detect_leaks=0 exec " + QByteArray(NORVIK_IOD_PROGRAM) +
                  " --stdio"))
    GTEST_SKIP() << "no loopback sshd: " << sshd.why.toStdString();
  const QStringList options = sshd.clientOptions();
  io::remote::setLauncher(
      [options](const QString &host) { return io::remote::sshLaunch(host, options); });
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  const QString host = sshd.user + QStringLiteral("@127.0.0.1");
  struct Refusal {
    std::function<void()> spoil;
    QString reason;
  };
  // The key first (the host is still known), then the host key.
  const Refusal refusals[] = {
      {[&] { sshd.offerUnknownKey(); }, QStringLiteral("Permission denied (publickey)")},
      {[&] { sshd.forgetHostKey(); }, QStringLiteral("Host key verification failed")},
  };
  for (const Refusal &r : refusals) {
    r.spoil();
    sui.messageBoxes.clear();
    sui.onModal([&](QDialog &d) {
      QTest::keyClicks(d.findChild<QLineEdit *>(QStringLiteral("hostNameTextBox")), host);
      QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("addHostBtn")), Qt::LeftButton);
      auto *combo = d.findChild<QComboBox *>(QStringLiteral("hostCombo"));
      EXPECT_EQ(combo->findText(host), -1) << "a refused host is not kept";
      QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("OkButton")), Qt::LeftButton);
      EXPECT_FALSE(d.isVisible()) << "Close works with the host box as it was";
    });
    ctl->showAdvanced();
    ASSERT_EQ(sui.messageBoxes.size(), 1u) << r.reason.toStdString();
    const QString prompt = sui.messageBoxes[0].prompt;
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Could not connect to ") + host + u'\r'))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(r.reason)) << prompt.toStdString();
    EXPECT_EQ(s->SelectedHost(), QStringLiteral("My Computer"));
  }
}

TEST_F(DiscoveryTest, RemoteHostWindowSearchesAndConnectsThroughNorvikIod) {
  auto s = settings({QStringLiteral("QX-S")});
  ctl->setIOSettingInfo(s);
  // The other computer (norvik-iod started directly instead of through ssh) has a GPIB
  // instrument and a LAN instrument of its own.
  int launched = 0;
  io::remote::setLauncher([&](const QString &host) {
    ++launched;
    EXPECT_EQ(host, QStringLiteral("bench-pc"));
    return io::remote::Launch{QStringLiteral(NORVIK_IOD_PROGRAM), {QStringLiteral("--stdio")}};
  });
  auto far = instrumentWith("QUELVAR,QX-S 4204,FAR0001,3.00");
  auto farMeter = instrumentWith("VOLTEK,BENCHMETER 2,12,1.0");
  ASSERT_TRUE(useCategoryGpibServer(QStringLiteral("GPIB0::9::INSTR=%1").arg(server.listen(far))));
  const QString farLan =
      QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(server.listen(farMeter));
  settings::saveSetting(QStringLiteral("Quelvar\\QvrIOUtils"), QStringLiteral("LAN Resources"),
                        QStringLiteral("meter"), farLan);
  const QString farGpib = QStringLiteral("visa://bench-pc/GPIB0::9::INSTR");

  sui.onModal([](QDialog &d) {
    d.findChild<QLineEdit *>(QStringLiteral("hostNameTextBox"))
        ->setText(QStringLiteral("bench-pc"));
    d.findChild<QPushButton *>(QStringLiteral("addHostBtn"))->click();
    auto *combo = d.findChild<QComboBox *>(QStringLiteral("hostCombo"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("bench-pc"));
    // A name that would be an option of ssh is refused with message 331; the window stays.
    d.findChild<QLineEdit *>(QStringLiteral("hostNameTextBox"))
        ->setText(QStringLiteral("-oProxyCommand=touch x"));
    d.findChild<QPushButton *>(QStringLiteral("addHostBtn"))->click();
    combo->setCurrentIndex(combo->findText(QStringLiteral("bench-pc")));
    d.findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
  });
  ctl->showAdvanced();
  ASSERT_EQ(sui.messageBoxes.size(), 1u);
  EXPECT_EQ(sui.messageBoxes[0].prompt,
            QStringLiteral("Could not connect to -oProxyCommand=touch x\r\n\"-oProxyCommand=touch "
                           "x\" is not a host name (letters, digits, '.', '-', '_', optionally "
                           "user@ in front)"));
  EXPECT_EQ(launched, 1) << "one connection, made by Add and kept by Close";
  EXPECT_EQ(s->SelectedHost(), QStringLiteral("bench-pc"));
  ASSERT_TRUE(s->Hosts());
  EXPECT_TRUE(collectionHasKey(s->Hosts(), QStringLiteral("bench-pc")));
  EXPECT_EQ(child<QLabel>("hostLabel")->text(), QStringLiteral("bench-pc"));
  QStringList listed = addressTexts();
  listed.removeIf([](const QString &a) { return a.contains(u"/COM"); });  // the machine's own ports
  EXPECT_EQ(listed, (QStringList{farGpib, QStringLiteral("visa://bench-pc/") + farLan}));

  // Identify and Connect by clicks: the session is the one on the other computer.
  select({farGpib});
  child<QPushButton>("identifyInstrumentBtn")->click();
  ASSERT_EQ(instruments()->topLevelItemCount(), 1);
  EXPECT_EQ(row(0), (QStringList{QStringLiteral("Oscilloscope"), QStringLiteral("QX-S 4204"),
                                 QStringLiteral("QUELVAR"), farGpib, QStringLiteral("bold")}));
  child<QPushButton>("connectBtn")->click();
  ASSERT_TRUE(s->IOObject());
  EXPECT_EQ(s->IOObject()->address(), farGpib);
  EXPECT_TRUE(query<io::IIOGpib>(s->IOObject()));
  EXPECT_TRUE(child<QPushButton>("disconnectBtn")->isEnabled());

  // The address works wherever it is opened, as the add-ins open theirs.
  auto typed = io::Manager::instance().open(s->IOObject()->address());
  EXPECT_TRUE(typed->query(u"*IDN?").startsWith(QStringLiteral("QUELVAR,QX-S 4204")));
  EXPECT_EQ(launched, 1);
}

TEST_F(DiscoveryTest, ComponentByProgIdWithPropertyBag) {
  registerDiscoveryClasses();
  ComPtr<IDispatch> obj = components::createObject<IDispatch>(u"QvrDiscovery.QvrDiscoveryCtl");
  ASSERT_TRUE(obj);
  EXPECT_EQ(*obj->dispIdOfName(u"IOSettingInfo"), 0x68030005);
  EXPECT_EQ(*obj->dispIdOfName(u"DropHandshake"), 0x60030007);
  EXPECT_EQ(*obj->dispIdOfName(u"QvrResourceClient_LoadResources"), 0x6003001d);
  EXPECT_EQ(get(obj, u"QvrResourceClient_CategoryId").toString(),
            QStringLiteral("{A83D581A-7464-44c1-84F0-84CC109A7B99}"));
  auto site = query<IDiscoveryControlSite>(obj);
  ASSERT_TRUE(site);
  QvrDiscoveryCtl *w = site->widget();
  w->show();

  // A bag without the keys shows both; one that stored False hides buttons and labels.
  auto bag = PropertyBag::create();
  site->load(ComPtr<IDispatch>(bag));
  EXPECT_TRUE(get(obj, u"ConnectButtonsVisible").toBool());
  bag->WriteProperty(QStringLiteral("ConnectButtonsVisible"), Variant(false));
  site->load(ComPtr<IDispatch>(bag));
  EXPECT_FALSE(w->findChild<QPushButton *>(QStringLiteral("connectBtn"))->isVisibleTo(w));
  EXPECT_FALSE(w->findChild<QLabel *>(QStringLiteral("ConnectedMsg"))->isVisibleTo(w));
  EXPECT_FALSE(w->findChild<QLabel *>(QStringLiteral("NotConnectedMsg"))->isVisibleTo(w));
  auto saved = PropertyBag::create();
  site->save(ComPtr<IDispatch>(saved));
  EXPECT_EQ(saved->entries().size(), 2u);
  EXPECT_FALSE(saved->ReadProperty(QStringLiteral("ConnectButtonsVisible")).toBool());
  EXPECT_TRUE(saved->ReadProperty(QStringLiteral("SupportInstrumentsLabelVisible")).toBool());

  // With the buttons hidden, each read of IOSettingInfo opens a fresh session on the bold row.
  ComPtr<IDispatch> s = components::createObject<IDispatch>(u"QvrDiscovery.CIOSettings");
  auto models = Collection::create();
  models->add(Variant(QStringLiteral("QX-S")), QStringLiteral("QX-S"));
  putRef(s, u"SupportedModels", Variant(ComPtr<IDispatch>(models)));
  putRef(obj, u"IOSettingInfo", Variant(s));
  auto typed = query<ICIOSettings>(s);
  get(obj, u"IOSettingInfo");
  EXPECT_FALSE(typed->IOObject()) << "no row selected: no session";
  auto *list = w->findChild<QListWidget *>(QStringLiteral("availableAddressList"));
  list->clearSelection();
  list->item(0)->setSelected(true);
  w->identifySelected();
  get(obj, u"IOSettingInfo");
  ASSERT_TRUE(typed->IOObject());
  // The first session is held, so that a new one cannot take its freed address.
  const ComPtr<io::IIO> first = typed->IOObject();
  get(obj, u"IOSettingInfo");
  ASSERT_TRUE(typed->IOObject());
  EXPECT_NE(typed->IOObject().get(), first.get());
  EXPECT_EQ(typed->IOObject()->address(), gpibAddress);

  // DropHandshake on a session that is no serial one returns at once.
  call(obj, u"DropHandshake", {Variant(ComPtr<IDispatch>(typed->IOObject()))});
  EXPECT_TRUE(sui.sleeps.empty());
  delete w;
  EXPECT_THROW(get(obj, u"ConnectButtonsVisible"), ComError);
}

}  // namespace
