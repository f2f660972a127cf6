#pragma once
// QvrWendra: the general purpose I/O control. It holds an instrument address, the I/O time-out
// and a read/write terminator, opens a session for the address through the I/O manager, and
// offers formatted reads and writes, raw bytes, IEEE 488.2 definite-length blocks, an address
// search and the instrument's service requests as the event OnSRQ. Its Find Address and
// Instrument Communications dialogs and its about box come with it (dialogs.h), and two
// property pages (pages.h). On a form it shows its 36 x 32 picture.
//
// Members that talk to the instrument connect first when no session is held (to Address).
//
// Errors are ComError. The control's own errors are 0x80040000 + n with the texts of its string
// table: 0x800402f1 (no resource object), 0x800402f2 (a terminator outside 0 to 255),
// 0x800402f4 (a block larger than the caller's array), 0x800402f5 (a variable that cannot take
// a block), 0x800403eb (no session for the address). Every error raised by a member carries the
// help file "QvrWendra.hlp" and help context 750; errors of the session or the manager keep
// their own number, source and description.
//
// Events are Qt signals and, for a component's containers, events of events() (OnSRQ
// (StatusRegister), OnDisconnect(Address)). A property put emits propertyChanged(name).
#include "platform/automation/collection.h"
#include "platform/automation/events.h"
#include "platform/io/interfaces.h"
#include "servers/locale/qvrlocale.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QDialog;

namespace norvik::wendra {

class InstrumentCommunicationsDlg;
class InstrumentConnectDlg;

// The control's own errors.
constexpr HRESULT kErrNoResource = hresult(0x800402F1u);
constexpr HRESULT kErrTerminator = hresult(0x800402F2u);
constexpr HRESULT kErrArrayTooSmall = hresult(0x800402F4u);
constexpr HRESULT kErrArrayUnusable = hresult(0x800402F5u);
constexpr HRESULT kErrConnect = hresult(0x800403EBu);
inline const QString kWendraErrorSource = QStringLiteral("QuelvarGenericIOLib.QvrWendra");
inline const QString kConnectErrorSource = QStringLiteral("QuelvarGenericIOCtl");

// Byte orders and element types of blocks.
enum IOControl_ByteOrder : int32_t { IOControl_BigEndian = 1, IOControl_LittleEndian = 2 };
enum IOControl_BlockType : int32_t {
  IOControl_Byte = 1,
  IOControl_Short = 2,
  IOControl_Long = 3,
  IOControl_Float = 4,
  IOControl_Double = 5,
};

// Values of a new control.
inline const QString kDefaultAddress = QStringLiteral("GPIB0::22");
constexpr int16_t kDefaultTerminator = 10;
constexpr int32_t kDefaultTimeoutMs = 5000;
constexpr int32_t kDefaultCountryCode = 1;
// The size of the control's picture, which a newly placed control takes once.
constexpr int kPictureWidth = 36;
constexpr int kPictureHeight = 32;

class QvrWendra : public QWidget {
  Q_OBJECT
 public:
  explicit QvrWendra(QWidget *parent = nullptr);
  ~QvrWendra() override;

  // --- container side: persistence (a bag with ReadProperty and WriteProperty) --------------
  void initProperties();
  void readProperties(const ComPtr<IDispatch> &bag);
  void writeProperties(const ComPtr<IDispatch> &bag) const;
  bool resized() const { return resized_; }
  QSize sizeHint() const override;
  // The control called by member name (an object that refers to this widget, for the dialogs
  // and pages, which reach the control by name).
  ComPtr<IDispatch> dispatch();

  // --- properties ---------------------------------------------------------------------------
  QString Address() const { return address_; }
  void setAddress(const QString &address);
  Variant ReadWriteTerminator();
  void setReadWriteTerminator(const Variant &value);
  Variant Timeout();
  void setTimeout(const Variant &value);
  ComPtr<io::IIO> IO() const { return io_; }
  // Nothing drops the session (no close, no event); a session is taken over with its settings.
  void setIO(const ComPtr<io::IIO> &session);
  bool IsConnected() const;
  int32_t CountryCode() const { return countryCode_; }
  void setCountryCode(int32_t code);
  bool OnSRQEnabled() const { return onSrqEnabled_; }
  void setOnSRQEnabled(bool on);
  // The bits ticked in the Status Register Enable helper of the Connection Properties page,
  // kept with the control's properties.
  uint8_t statusRegisterHelper() const { return statusRegisterHelper_; }
  void setStatusRegisterHelper(uint8_t bits) { statusRegisterHelper_ = bits; }
  ComPtr<locale::IQvrResource> resource() const { return resource_; }

  // --- methods ------------------------------------------------------------------------------
  void Enter(Variant &result, const QString &format = QStringLiteral("K"));
  void Output(const QString &text);
  void Disconnect();
  // An empty address connects to Address.
  void Connect(const QString &address = {});
  Variant ReadBytes(int32_t count);
  void WriteBytes(const Variant &bytes);
  ComPtr<Collection> FindInstrumentAddresses(const QString &expression);
  void WriteIEEEBlock(const QString &command, const Variant &array, int32_t byteOrder,
                      int32_t dataSize);
  void ReadIEEEBlock(Variant &result, int32_t byteOrder, int32_t dataSize);
  void ShowConnectDialog();
  void ShowInstrumentCommDialog(const ComPtr<io::IIO> &session = {});
  void About();

  // The last dialogs shown (null before the first).
  InstrumentConnectDlg *connectDialog() const;
  InstrumentCommunicationsDlg *commDialog() const;

  EventSource &events() { return events_; }

  // The event ids of the control's event interface.
  static constexpr int32_t kOnSrqDispId = 1;
  static constexpr int32_t kOnDisconnectDispId = 2;

 signals:
  void OnSRQ(int16_t statusRegister);
  void OnDisconnect(const QString &address);
  void propertyChanged(const QString &name);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void notify(const QString &name);
  void LoadResources(int32_t countryCode);
  void ensureConnected();
  // Runs a read of the session; after a time-out the session is cleared, then the error goes on.
  template <class F>
  auto clearingAfterTimeout(F &&read) -> decltype(read());
  io::IIOManager &manager();
  // Takes a session: `fromOutside` takes its terminator and time-out, else gives it the
  // control's. Whatever fails, fails before the control holds the session.
  void attachSession(const ComPtr<io::IIO> &session, bool fromOutside);
  void holdSession(const ComPtr<io::IIO> &session);
  void serviceRequest(std::span<Variant> args);
  void raiseOnDisconnect(const QString &address);
  [[noreturn]] void raiseOwn(HRESULT hr, int32_t textIndex, const QString &suffix = {}) const;

  QString address_;
  Variant terminator_;
  int32_t timeout_ = kDefaultTimeoutMs;
  QString errorText_[8];
  QPointer<InstrumentCommunicationsDlg> commDlg_;
  bool resized_ = false;
  ComPtr<locale::IQvrResource> resource_;
  QPointer<InstrumentConnectDlg> connectDlg_;
  bool onSrqEnabled_ = false;
  int32_t countryCode_ = kDefaultCountryCode;
  uint8_t statusRegisterHelper_ = 0;
  ComPtr<io::IIOManager> manager_;
  ComPtr<io::IIO> io_;
  ComPtr<io::IIOEvents> sessionEvents_;
  int sessionCookie_ = 0;
  QPixmap picture_;
  EventSource events_;
};

// The terminator a value gives, by the rules of ReadWriteTerminator: a number rounded to 16 bits
// (overflow is runtime error 6), an empty value or empty text -1; anything else, or a number
// outside 0 to 255 other than -1, is error 0x800402f2 with `text`.
int16_t terminatorOf(const Variant &value, const QString &text);

}  // namespace norvik::wendra
