#pragma once
// QvrDiscoveryCtl: lists the instruments on the GPIB, serial, LAN and USB buses through the I/O
// manager, identifies them with "*IDN?", marks the host's supported models in bold, and connects
// to the chosen one; the host hands it a CIOSettings object and reads the answer back from it.
//
// As a widget it raises its events as Qt signals; DiscoveryControlObject (below) is the same
// control as a component (members by name with their fixed DISPIDs, events of the component
// model, IQvrResourceClient, property bag).
#include "controls/discovery/control/globals.h"
#include "controls/discovery/control/iosettings.h"
#include "platform/automation/events.h"
#include "servers/locale/qvrlocale.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <map>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvik::discovery {

class WaitForm;

inline const QUuid kDiscoveryCtlClsid{QStringLiteral("{CC2CD0E4-7135-11D4-98C5-080009C12B46}")};
inline const QString kDiscoveryCtlProgId = QStringLiteral("QvrDiscovery.QvrDiscoveryCtl");
inline const QUuid kDiscoveryCtlIid{QStringLiteral("{802DB2D6-90EA-11D4-98E1-00108301CB39}")};
inline const QUuid kDiscoveryCtlEventsIid{QStringLiteral("{802DB2D7-90EA-11D4-98E1-00108301CB39}")};
inline const QUuid kDiscoveryLibId{QStringLiteral("{CC2CD0DE-7135-11D4-98C5-080009C12B46}")};
inline const QString kDiscoveryHelpFile = QStringLiteral("QvrDiscovery.hlp");

// Columns of the instrument list.
enum InstrColumn { kColType = 0, kColName = 1, kColManufacturer = 2, kColAddress = 3 };
// Item data of a row: the listed address it was identified for, and its small icon (0 or 1).
constexpr int kListAddressRole = Qt::UserRole + 1;
constexpr int kSmallIconRole = Qt::UserRole + 2;

class QvrDiscoveryCtl : public QWidget {
  Q_OBJECT
 public:
  explicit QvrDiscoveryCtl(QWidget *parent = nullptr);
  ~QvrDiscoveryCtl() override;

  // IOSettingInfo put: host, manager, bus search, list layout, identification of an open session.
  void setIOSettingInfo(const ComPtr<ICIOSettings> &settings);
  // IOSettingInfo get: with the connect buttons hidden, first replaces IOObject by a session on
  // the selected bold row (or none).
  ComPtr<ICIOSettings> IOSettingInfo();
  bool ConnectButtonsVisible() const { return connectButtonsVisible_; }
  void setConnectButtonsVisible(bool on);
  bool SupportInstrumentsLabelVisible() const { return supportLabelVisible_; }
  void setSupportInstrumentsLabelVisible(bool on);
  // Resets a serial session after a failed identification; never fails.
  void DropHandshake(const ComPtr<IUnknown> &ioInstrument);

  // Resource client.
  QString CategoryId() const { return kDiscoveryCategoryId; }
  int32_t CountryCode() const;
  void LoadResources(int32_t countryCode);
  void putref_Resources(const ComPtr<IUnknown> &resources);
  ComPtr<locale::IQvrResource> Resources() const;

  // Property bag of the container (any object with ReadProperty / WriteProperty).
  void initNew();
  void readProperties(const ComPtr<IDispatch> &bag);
  void writeProperties(const ComPtr<IDispatch> &bag);

  // The per-bus searches in order; the wait window calls it back.
  void searchAllBuses();

  // The event sinks of the component model (Disconnect, SupportedModelSelected(suppModel)).
  EventSource &events() { return events_; }
  // The serial settings per listed port (by address), for hosts and tests.
  ComPtr<io::IRS232Settings> comSettings(const QString &port) const;
  bool allModels() const { return allModels_; }

  // The user's actions (also reached through the buttons and lists).
  void identifySelected();
  void connectSelected();
  void disconnectSelected();
  void showAdvanced();
  void instrumentClicked();
  void instrumentDoubleClicked();

 signals:
  void Disconnect();
  void SupportedModelSelected(bool suppModel);

 protected:
  void showEvent(QShowEvent *e) override;

 private:
  void applyTexts();
  void setHostCaption(const QString &host);
  void searchBuses();
  void searchBus(const QString &pattern, const QString &failurePrefix);
  void searchCOM();
  void addAddress(const QString &address);
  void loadRS232Template();
  void identifyInstrument(const QString &listAddress, const QString &openAddress,
                          bool markConnected);
  QTreeWidgetItem *findListItem(const QString &address) const;
  bool isModelSupported(const QString &model) const;
  void showConnectionState(bool connected);
  void applyColumnWidths();
  QTreeWidgetItem *selectedRow() const;
  static bool isBold(const QTreeWidgetItem *row);
  void setBold(QTreeWidgetItem *row);
  void setSmallIcon(QTreeWidgetItem *row, int icon);
  void raiseSupportedModelSelected(bool supported);

  ComPtr<ICIOSettings> ioSettingInfo_;
  ComPtr<io::IIOManager> ioManager_;
  std::map<QString, ComPtr<io::IRS232Settings>> comSettings_;
  QSet<QString> comPorts_;  // addresses the serial search listed
  ComPtr<io::IRS232Settings> rs232Template_;
  bool connectButtonsVisible_ = true;
  bool supportLabelVisible_ = true;
  bool allModels_ = false;
  QString connectedHost_;
  int32_t labelFontSize_ = 8;
  QPointer<WaitForm> waitForm_;
  EventSource events_;

  QGroupBox *frame1_, *identifiedFrame_;
  QListWidget *addressList_;
  QLabel *hostLabel_, *supportLabel_, *connectedMsg_, *notConnectedMsg_;
  QPushButton *identifyBtn_, *advancedBtn_, *connectBtn_, *disconnectBtn_;
  QTreeWidget *instrList_;
};

// The control as a component. Members of _QvrDiscoveryCtl with their DISPIDs: DropHandshake
// 0x60030007, IOSettingInfo 0x68030005 (get, put, put by reference), ConnectButtonsVisible
// 0x68030004, SupportInstrumentsLabelVisible 0x68030003, QvrResourceClient_CategoryId 0x68030002,
// QvrResourceClient_CountryCode 0x68030001, QvrResourceClient_LoadResources 0x6003001d,
// QvrResourceClient_Resources 0x68030000. Events: Disconnect (1), SupportedModelSelected (2).
class IDiscoveryControlSite : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{0F3D8E61-27B4-4C5A-9D18-6E2B7A4C9F05}")); }
  virtual QvrDiscoveryCtl *widget() = 0;  // null once the container deleted it
  virtual void initNew() = 0;
  virtual void load(const ComPtr<IDispatch> &bag) = 0;
  virtual void save(const ComPtr<IDispatch> &bag) = 0;
  virtual int advise(ComPtr<IDispatch> sink) = 0;
  virtual int advise(EventSource::Handler handler) = 0;
  virtual void unadvise(int cookie) = 0;
};

class DiscoveryControlObject : public Dispatchable<DiscoveryControlObject, IDiscoveryControlSite,
                                                   locale::IQvrResourceClient> {
 public:
  DiscoveryControlObject();
  ~DiscoveryControlObject() override;
  static const DispatchTable<DiscoveryControlObject> &dispatchTable();

  QvrDiscoveryCtl *widget() override { return ctl_; }
  void initNew() override { ctl().initNew(); }
  void load(const ComPtr<IDispatch> &bag) override { ctl().readProperties(bag); }
  void save(const ComPtr<IDispatch> &bag) override { ctl().writeProperties(bag); }
  int advise(ComPtr<IDispatch> sink) override { return ctl().events().advise(std::move(sink)); }
  int advise(EventSource::Handler h) override { return ctl().events().advise(std::move(h)); }
  void unadvise(int cookie) override { ctl().events().unadvise(cookie); }

  QString CategoryId() override { return ctl().CategoryId(); }
  int32_t CountryCode() override { return ctl().CountryCode(); }
  ComPtr<IDispatch> Resources() override;
  void putref_Resources(const ComPtr<IDispatch> &resource) override {
    ctl().putref_Resources(resource);
  }
  void LoadResources(int32_t countryCode) override { ctl().LoadResources(countryCode); }

  // The widget, or runtime error 91 once the container deleted it.
  QvrDiscoveryCtl &ctl() const;

 private:
  QPointer<QvrDiscoveryCtl> ctl_;
};

ComPtr<IUnknown> createDiscoveryControl();
// Registers the control and CIOSettings for creation in this process.
void registerDiscoveryClasses();

}  // namespace norvik::discovery
