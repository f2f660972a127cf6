#pragma once
// The general purpose I/O control as a component: members of _QvrWendra by name with their
// DISPIDs, the events of __QvrWendra to the containers' sinks, and IWendraSite for the
// container's own work (embedding the widget, loading and saving through a property bag, the
// property pages it names).
//
// Members: OnSRQEnabled 0x68030000, CountryCode 0x68030001, IsConnected 0x68030002, IO
// 0x68030003 (get, put, put by reference), Timeout 0x68030004, ReadWriteTerminator 0x68030005,
// Address 0x68030006, Enter 0x60030007, Output 0x60030008, Disconnect 0x60030009,
// ShowConnectDialog 0x6003000a, ShowInstrumentCommDialog 0x6003000b, ReadBytes 0x6003000c,
// WriteBytes 0x6003000d, Connect 0x60030011, About -552, FindInstrumentAddresses 0x60030013,
// WriteIEEEBlock 0x60030015, ReadIEEEBlock 0x60030016. Events: OnSRQ(StatusRegister) 1,
// OnDisconnect(Address) 2.
#include "controls/wendra/control/qvrwendra.h"
#include "platform/automation/dispatch.h"

#include <QPointer>
#include <QUuid>

#include <vector>

namespace norvik::wendra {

// Identity of the control class and its type library.
inline const QUuid kWendraClsid{QStringLiteral("{1C98F162-068A-11D4-98C2-00108301CB39}")};
inline const QString kWendraProgId = QStringLiteral("QvrWendraLib.QvrWendra");
inline const QUuid kWendraLibId{QStringLiteral("{1C98F15C-068A-11D4-98C2-00108301CB39}")};
inline const QUuid kWendraInterfaceIid{QStringLiteral("{64068D21-072F-11D4-98C2-00108301CB39}")};
inline const QUuid kWendraEventsIid{QStringLiteral("{64068D24-072F-11D4-98C2-00108301CB39}")};
inline const QUuid kByteOrderTypeId{QStringLiteral("{64068D22-072F-11D4-98C2-00108301CB39}")};
inline const QUuid kBlockTypeTypeId{QStringLiteral("{64068D23-072F-11D4-98C2-00108301CB39}")};
inline const QString kWendraDescription =
    QStringLiteral("Quelvar Wendra General Purpose I/O Control");

// What a container does with the control besides calling its members.
class IWendraSite : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{8C1F4A52-6E3B-4D97-A2C8-5B0E9D7F3A64}")); }
  // The widget to embed; the container may reparent it. Null once the container deleted it.
  virtual QvrWendra *widget() = 0;
  virtual void initNew() = 0;                           // InitProperties
  virtual void load(const ComPtr<IDispatch> &bag) = 0;  // ReadProperties
  virtual void save(const ComPtr<IDispatch> &bag) = 0;  // WriteProperties
  // The property pages the control names, in order, and the page of a property (null when the
  // property has none).
  virtual std::vector<QUuid> propertyPages() = 0;
  virtual QUuid pageOfProperty(const QString &name) = 0;
  virtual int advise(ComPtr<IDispatch> sink) = 0;
  virtual int advise(EventSource::Handler handler) = 0;
  virtual void unadvise(int cookie) = 0;
};

class WendraObject : public Dispatchable<WendraObject, IWendraSite> {
 public:
  // owns: the object deletes the widget when it goes.
  WendraObject(QvrWendra *widget, bool owns);
  ~WendraObject() override;
  // An object that calls the widget by name without owning it.
  static ComPtr<IDispatch> about(QvrWendra *widget);

  static const DispatchTable<WendraObject> &dispatchTable();
  void *queryInterface(const QUuid &iid) override;

  QvrWendra *widget() override { return ctl_; }
  void initNew() override { ctl().initProperties(); }
  void load(const ComPtr<IDispatch> &bag) override { ctl().readProperties(bag); }
  void save(const ComPtr<IDispatch> &bag) override { ctl().writeProperties(bag); }
  std::vector<QUuid> propertyPages() override;
  QUuid pageOfProperty(const QString &name) override;
  int advise(ComPtr<IDispatch> sink) override { return ctl().events().advise(std::move(sink)); }
  int advise(EventSource::Handler h) override { return ctl().events().advise(std::move(h)); }
  void unadvise(int cookie) override { ctl().events().unadvise(cookie); }

  // The widget, or runtime error 91 once the container deleted it.
  QvrWendra &ctl() const;

 private:
  QPointer<QvrWendra> ctl_;
  bool owns_;
};

// A new control (the class factory's product).
ComPtr<IUnknown> createWendra();

}  // namespace norvik::wendra
