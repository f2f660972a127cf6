#pragma once
// CIOSettings: the connection request and its answer that a host form and the discovery control
// pass between them: supported models, instrument class, per-interface configuration objects,
// remote hosts, the selected host and the open session. Saves and restores itself through a
// property bag (keys "IOSettingSelectedHost", "IOSettingConnectionName", "IOSettingNumHosts",
// "IOSettingHost1", ...), reopening the saved session on restore.
#include "controls/discovery/control/propertybag.h"
#include "platform/io/interfaces.h"

#include <QUuid>

namespace norvik::discovery {

inline const QUuid kIOSettingsClsid{QStringLiteral("{CC2CD0E0-7135-11D4-98C5-080009C12B46}")};
inline const QString kIOSettingsProgId = QStringLiteral("QvrDiscovery.CIOSettings");

class ICIOSettings : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{802DB2CB-90EA-11D4-98E1-00108301CB39}")); }
  // Collections are held by reference: the one given is the one returned.
  virtual ComPtr<IDispatch> SupportedModels() = 0;
  virtual void setSupportedModels(const ComPtr<IDispatch> &models) = 0;
  virtual QString AutomationServerVersion() = 0;
  virtual void setAutomationServerVersion(const QString &v) = 0;
  virtual QString InstrumentClass() = 0;
  virtual void setInstrumentClass(const QString &v) = 0;
  virtual ComPtr<IDispatch> Hosts() = 0;
  virtual void setHosts(const ComPtr<IDispatch> &hosts) = 0;
  virtual ComPtr<io::IIO> IOObject() = 0;
  virtual void setIOObject(const ComPtr<io::IIO> &session) = 0;
  virtual QString SelectedHost() = 0;
  virtual void setSelectedHost(const QString &host) = 0;
  virtual ComPtr<IDispatch> IOConfigurationObjects() = 0;
  virtual void setIOConfigurationObjects(const ComPtr<IDispatch> &objects) = 0;
  // Restores from the bag (any object with ReadProperty); failures end silently with this
  // computer as selected host and no session.
  virtual void ReadProperties(const ComPtr<IDispatch> &propBag) = 0;
  // Saves into the bag (any object with WriteProperty); nothing without a session.
  virtual void WriteProperties(const ComPtr<IDispatch> &propBag) = 0;
};

class CIOSettings : public Dispatchable<CIOSettings, ICIOSettings> {
 public:
  static ComPtr<ICIOSettings> create();
  static const DispatchTable<CIOSettings> &dispatchTable();

  ComPtr<IDispatch> SupportedModels() override { return supportedModels_; }
  void setSupportedModels(const ComPtr<IDispatch> &m) override { supportedModels_ = m; }
  QString AutomationServerVersion() override { return serverVersion_; }
  void setAutomationServerVersion(const QString &v) override { serverVersion_ = v; }
  QString InstrumentClass() override { return instrumentClass_; }
  void setInstrumentClass(const QString &v) override { instrumentClass_ = v; }
  ComPtr<IDispatch> Hosts() override { return hosts_; }
  void setHosts(const ComPtr<IDispatch> &h) override { hosts_ = h; }
  ComPtr<io::IIO> IOObject() override { return session_; }
  void setIOObject(const ComPtr<io::IIO> &s) override { session_ = s; }
  QString SelectedHost() override { return selectedHost_; }
  void setSelectedHost(const QString &h) override { selectedHost_ = h; }
  ComPtr<IDispatch> IOConfigurationObjects() override { return configObjects_; }
  void setIOConfigurationObjects(const ComPtr<IDispatch> &o) override { configObjects_ = o; }
  void ReadProperties(const ComPtr<IDispatch> &propBag) override;
  void WriteProperties(const ComPtr<IDispatch> &propBag) override;

  // The time-out of the "*IDN?" probe that proves a restored session answers.
  static constexpr int32_t kProbeTimeoutMs = 1000;

 private:
  ComPtr<IDispatch> supportedModels_, hosts_, configObjects_;
  QString serverVersion_, instrumentClass_, selectedHost_;
  ComPtr<io::IIO> session_;
};

}  // namespace norvik::discovery
