#pragma once
// The component interfaces of the I/O library, by their interface ids. Sessions, the manager,
// the utilities object, reader, writer and collection are objects of platform/automation:
// callable by member name (IDispatch) and, inside one program, through these typed interfaces.
// Every member throws ComError on failure (I/O failures 0x80040500, time-outs 0x80040501).
#include "platform/automation/dispatch.h"
#include "platform/automation/events.h"
#include "platform/automation/variant.h"

#include <QString>
#include <QUuid>

namespace norvik::io {

class Session;
class IRead;
class IWrite;
class IInitialize;
class IIOCollection;

// Class ids and ProgIDs.
inline const QUuid kManagerClsid{QStringLiteral("{AFF8D8E1-CE0D-11D3-98BB-00108301CB39}")};
inline const QUuid kUtilitiesClsid{QStringLiteral("{AFF8D8E2-CE0D-11D3-98BB-00108301CB39}")};
inline const QUuid kReaderClsid{QStringLiteral("{AFF8D8DF-CE0D-11D3-98BB-00108301CB39}")};
inline const QUuid kWriterClsid{QStringLiteral("{AFF8D8E0-CE0D-11D3-98BB-00108301CB39}")};
inline const QUuid kSerialSessionClsid{QStringLiteral("{AFF8D8DB-CE0D-11D3-98BB-00108301CB39}")};
inline const QUuid kSocketSessionClsid{QStringLiteral("{7D2C40A1-5B3E-4F6A-9C21-3E8B5A0D4C17}")};
inline const QUuid kRs232SettingsClsid{QStringLiteral("{D13BFE71-79A8-48FF-B8FE-D62A56D3513E}")};
inline const QUuid kRs232ControlClsid{QStringLiteral("{4B7E1C2D-8A63-4D0F-B5E9-6C1A2F3D8E40}")};
inline const QString kManagerProgId = QStringLiteral("QvrIOUtils.QvrIOManager");
inline const QString kUtilitiesProgId = QStringLiteral("QvrIOUtils.QvrUtilsObject");
inline const QString kReaderProgId = QStringLiteral("QvrIOUtils.QvrRead");
inline const QString kWriterProgId = QStringLiteral("QvrIOUtils.QvrWrite");
inline const QString kSerialSessionProgId = QStringLiteral("QvrIOUtils.SerialIO");
inline const QString kSocketSessionProgId = QStringLiteral("QvrIOUtils.SocketIO");
inline const QString kRs232SettingsProgId = QStringLiteral("QvrRS232.RS232Settings");
inline const QString kRs232ControlProgId = QStringLiteral("QvrRS232.QvrRS232Ctl");
// The help file named in the errors of the library.
inline const QString kHelpFile = QStringLiteral("QvrIOUtils.hlp");

// The session: one instrument conversation.
class IIO : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8EE-CE0D-11D3-98BB-00108301CB39}")); }
  virtual QString vendor() = 0;
  virtual QString description() = 0;
  virtual QString version() = 0;
  virtual QString progId() = 0;
  virtual bool logInterface() = 0;
  virtual void setLogInterface(bool on) = 0;
  virtual QString instanceName() = 0;
  virtual void setInstanceName(const QString &name) = 0;
  virtual bool isValidAddress(const QString &address) = 0;
  virtual void clear() = 0;
  // Opens the session (on `address` when given, else on the one it has).
  virtual void connect(const Variant &address = Variant::missing()) = 0;
  virtual QString address() = 0;
  // Reads the next reply into result by the format: "K" (text; into an array, the
  // comma-separated fields converted to its element type), "I1" (block of bytes), "I2BE"
  // (block of 16-bit big-endian integers).
  virtual void enter(Variant &result, const QString &format) = 0;
  virtual void find(const QString &expression, int32_t &count, Variant &addresses) = 0;
  virtual ComPtr<IInitialize> initializer() = 0;
  virtual QString interfaceType() = 0;
  virtual void output(const Variant &value) = 0;
  virtual ComPtr<IRead> read() = 0;
  virtual int32_t bufferSize() = 0;
  virtual void setBufferSize(int32_t n) = 0;
  // Raw read with the count rule (see session.h); `bytes` is a Byte array (made when empty).
  virtual void readBytes(int32_t &count, Variant &bytes) = 0;
  virtual int16_t readTerminator() = 0;
  virtual void setReadTerminator(int16_t t) = 0;
  virtual void query(const Variant &command, Variant &result) = 0;
  virtual int32_t timeout() = 0;
  virtual void setTimeout(int32_t ms) = 0;
  virtual ComPtr<IWrite> createWrite() = 0;
  virtual void writeBytes(int32_t count, const Variant &bytes) = 0;
  virtual int16_t writeTerminator() = 0;
  virtual void setWriteTerminator(int16_t t) = 0;
};

// The members later sessions add beyond IIO; answered by every session of this library.
class IIO2 : public virtual IIO {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8FC-CE0D-11D3-98BB-00108301CB39}")); }
};

// GPIB sessions (served by the GPIB I/O server): IIO and the members of the GPIB bus. A
// server that does not offer a member fails it with E_NOTIMPL.
class IIOGpib : public virtual IIO2 {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8EF-CE0D-11D3-98BB-00108301CB39}")); }
  virtual bool attentionAsserted() { notImplemented(); }
  virtual bool autoCheckErrors() { notImplemented(); }
  virtual void setAutoCheckErrors(bool) { notImplemented(); }
  virtual int16_t boardNumber() { notImplemented(); }
  virtual void setBoardNumber(int16_t) { notImplemented(); }
  virtual void triggerAddresses(const Variant &) { notImplemented(); }
  // Service requests: mechanism 1 polling (WaitForSRQ, SerialPoll), 2 the SRQ event of
  // IIOEvents.
  virtual void enableSRQEvent(int32_t) { notImplemented(); }
  virtual void disableSRQEvent(int32_t) { notImplemented(); }
  virtual void flushStatusQueue() { notImplemented(); }
  virtual void controlRequest(int32_t, int32_t) { notImplemented(); }
  virtual void statusRequest(int32_t, int32_t &) { notImplemented(); }
  virtual void goToLocal() { notImplemented(); }
  virtual void localLockout() { notImplemented(); }
  virtual void passControl(int16_t) { notImplemented(); }
  virtual int16_t primaryAddress() { notImplemented(); }
  virtual void setPrimaryAddress(int16_t) { notImplemented(); }
  virtual void remoteEnable() { notImplemented(); }
  virtual bool remote() { notImplemented(); }
  virtual void setRemote(bool) { notImplemented(); }
  virtual int16_t secondaryAddress() { notImplemented(); }
  virtual void setSecondaryAddress(int16_t) { notImplemented(); }
  virtual void sendCommand(const Variant &, int32_t) { notImplemented(); }
  virtual uint8_t serialPoll() { notImplemented(); }
  virtual int32_t t1Delay() { notImplemented(); }
  virtual void setT1Delay(int32_t) { notImplemented(); }
  virtual void trigger() { notImplemented(); }
  virtual uint8_t waitForSRQ(int32_t) { notImplemented(); }

 private:
  [[noreturn]] static void notImplemented() {
    throw ComError(E_NOTIMPL, QStringLiteral("Not Implemented"));
  }
};

// The serial view of a session: handshake code (1 none, 2 XON/XOFF, 3 RTS/CTS, 4 DTR/DSR),
// line A (DTR) and line B (RTS).
class IIOSerial : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8F0-CE0D-11D3-98BB-00108301CB39}")); }
  virtual int32_t serialHandshake() = 0;
  virtual void setSerialHandshake(int32_t code) = 0;
  virtual bool serialLineA() = 0;
  virtual void setSerialLineA(bool on) = 0;
  virtual bool serialLineB() = 0;
  virtual void setSerialLineB(bool on) = 0;
};

// A whole reply read at once (IIO.Read, IBinaryRead.ReadBinary) and its converter.
class IDataFormat : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{9E7E879D-565E-4AE6-82A3-A1CF6F0FC11E}")); }
  // 6 8-bit unsigned, 7 16-bit signed, 8 32-bit signed, 9 32-bit float, 10 64-bit float.
  virtual void setElementType(int32_t code) = 0;
  virtual void setBigEndian(bool on) = 0;
  // The data of the reply's definite-length block as an array (lower bound 0).
  virtual Variant value() = 0;
};

class IRead : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{D15F3A1B-AEEF-4A35-A570-79076ECE5857}")); }
  virtual void setData(const QByteArray &buffer) = 0;
  virtual QByteArray data() = 0;
  virtual ComPtr<IDataFormat> dataFormat() = 0;
};

class IBinaryRead : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D901-CE0D-11D3-98BB-00108301CB39}")); }
  virtual ComPtr<IRead> readBinary() = 0;
};

class IWrite : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{97E50DB1-644E-4D93-867D-A0D7F9DE3F83}")); }
  virtual void setSession(ComPtr<IIO> session) = 0;
  virtual ComPtr<IIO> session() = 0;
};

class IInitialize : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8FD-CE0D-11D3-98BB-00108301CB39}")); }
  virtual void close() = 0;
  virtual void initialize() = 0;
};

// The sessions that Find returned; walked with For Each, or in C++ through sessions().
class IIOCollection : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{464F4244-2458-4157-BCBD-F0F845347ABC}")); }
  virtual std::vector<ComPtr<IIO>> sessions() = 0;
};

class IIOManager : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8F8-CE0D-11D3-98BB-00108301CB39}")); }
  virtual ComPtr<IIO> open(const QString &address) = 0;
  virtual ComPtr<IIOCollection> find(const QString &pattern) = 0;
};

class IIOUtilities : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{6AC7BA99-D32A-4C83-A976-486C83244C36}")); }
  virtual void output(const ComPtr<IIO> &session, const Variant &value) = 0;
  virtual void enter(const ComPtr<IIO> &session, Variant &result, const QString &format) = 0;
  virtual int32_t startLog(const ComPtr<IIO> &session, const QString &instanceName) = 0;
  virtual void stopLog(int32_t cookie) = 0;
  // The command followed by a definite-length block of the array's elements: element type 1
  // Byte, 2 16-bit, 3 32-bit, 4 Single, 5 Double (0: the array's own type); byte order 1 big
  // endian, 2 little endian.
  virtual QByteArray makeIEEEBlock(const Variant &data, int32_t elementType, int32_t byteOrder,
                                   const QString &command) = 0;
};

// The event side of a session (IIOEvents: SRQ(source, status byte)). Sinks advise here.
class IIOEvents : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{AFF8D8F4-CE0D-11D3-98BB-00108301CB39}")); }
  virtual EventSource &events() = 0;
};

// Sessions of this library answer this interface with their typed session core.
class ISessionCore : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{3E1B6C5A-2F47-4B8D-9A0E-71C4D2B9F613}")); }
  virtual Session &core() = 0;
};

// RS-232 settings: codes as the settings control and the serial address use them.
class IRS232Settings : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{56FED3AD-8CDB-45A2-9BCC-2FB10FEF533A}")); }
  virtual int32_t parity() = 0;  // 1 none, 2 odd, 3 even
  virtual void setParity(int32_t v) = 0;
  virtual int32_t baudRate() = 0;
  virtual void setBaudRate(int32_t v) = 0;
  virtual int32_t dataBits() = 0;
  virtual void setDataBits(int32_t v) = 0;
  virtual int32_t handshake() = 0;  // 1 none, 2 XON/XOFF, 3 RTS/CTS, 4 DTR/DSR
  virtual void setHandshake(int32_t v) = 0;
};

// ---- Typed entry points ---------------------------------------------------------------------
// A new manager (the same object as one made by its ProgID).
ComPtr<IIOManager> createManager();
ComPtr<IIOUtilities> createUtilities();
// Opens a session for the address (Manager.Open).
ComPtr<IIO> openSession(const QString &address);
// Registers the library's classes in this process, so that creation by ProgID or class id
// finds them without the module file. Idempotent; runs when the library is loaded.
void registerInProcessClasses();

}  // namespace norvik::io
