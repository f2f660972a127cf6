/*
 * Carries an instrument session for a form: address, terminator and time-out live in the control
 * and are pushed to, or taken from, the session it holds. Connect opens a session through the
 * manager, attachSession settles its settings and holdSession alone stores it and subscribes to
 * its events; Disconnect runs the way back. The I/O members call ensureConnected first, so a first
 * read or write opens the session. Service requests return through serviceRequest as OnSRQ. Member
 * bodies mostly run inside trapped, which may nest, since withHelp only overwrites the same two
 * help fields.
 */
#include "controls/wendra/control/qvrwendra.h"
#include "controls/wendra/log.h"

#include "controls/wendra/control/dialogs.h"
#include "controls/wendra/control/resources.h"
#include "controls/wendra/control/wendra_object.h"
#include "platform/io/io_error.h"
#include "platform/ui/ui.h"

#include <QPainter>
#include <QResizeEvent>

#include <exception>
#include <optional>

namespace norvik::wendra {

namespace {

// The control's error form: the error's own number, source and description, with the control's
// help file and context.
ComError withHelp(const ComError &e) {
  ErrorInfo info = e.info();
  info.helpFile = kWendraHelpFile;
  info.helpContext = kWendraHelpContext;
  return ComError(info);
}

// Runs a member's body; what it raises leaves in the control's error form.
template <class F>
auto trapped(F &&body) -> decltype(body()) {
  try {
    return body();
  } catch (const ComError &e) {
    throw withHelp(e);
  } catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so its handler has to stand before the general one, or
    // running out of memory would leave as E_FAIL.
    throw;
  } catch (const std::exception &e) {
    throw ComError(E_FAIL, QString::fromLocal8Bit(e.what()), {}, kWendraHelpFile,
                   kWendraHelpContext);
  }
}

// Service requests of a GPIB session: mechanism 2 is the session's SRQ event. Turning them off
// asks the session to disable that mechanism (a GPIB server refuses "enable mechanism 0").
void applyServiceRequests(const ComPtr<io::IIO> &session, bool on) {
  // A session without the GPIB interface is left alone without an error, so OnSRQEnabled can be
  // set for other kinds of session too.
  const ComPtr<io::IIOGpib> gpib = query<io::IIOGpib>(session);
  if (!gpib) return;
  constexpr int32_t kEventMechanism = 2;
  if (on)
    gpib->enableSRQEvent(kEventMechanism);
  else
    gpib->disableSRQEvent(kEventMechanism);
}

// Closes through the session's initializer. A null session or one without an initializer is passed
// over; an error of close() goes to the caller, who still has to let go of the session.
void closeSession(const ComPtr<io::IIO> &session) {
  if (!session) return;
  if (const ComPtr<io::IInitialize> init = session->initializer()) init->close();
}

QPixmap makePicture() {
  QPixmap p(kPictureWidth, kPictureHeight);
  p.fill(QColor(0xD4, 0xD0, 0xC8));
  QPainter g(&p);
  g.setPen(QColor(0x40, 0x40, 0x40));
  // An outline drawn with a one pixel pen reaches one pixel beyond the given width and height, so
  // 35 x 31 just fills the 36 x 32 picture.
  g.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
  g.setBrush(QColor(0x20, 0x50, 0x90));
  g.drawRect(4, 6, 28, 14);
  g.setPen(Qt::white);
  QFont f = g.font();
  f.setPixelSize(10);
  f.setBold(true);
  g.setFont(f);
  g.drawText(QRect(4, 6, 28, 14), Qt::AlignCenter, QStringLiteral("I/O"));
  g.setPen(QColor(0x40, 0x40, 0x40));
  // Five pins, at x = 8, 13, 18, 23 and 28, below the box.
  for (int x = 8; x <= 28; x += 5) g.drawLine(x, 22, x, 27);
  return p;
}

}  // namespace

int16_t terminatorOf(const Variant &value, const QString &text) {
  // t stays unset for a value of no accepted kind. The isEmpty test keeps an empty value out of
  // the numeric branch, so that it gives -1 and not a converted number.
  std::optional<int16_t> t;
  if (value.isNumeric() && !value.isEmpty())
    t = value.toInteger();
  else if (value.isEmpty() || (value.isString() && value.stringData()->isEmpty()))
    t = -1;
  // -1 is let through beside 0 to 255: 10 and 255 pass, 256 and -2 raise the error.
  if (!t || (*t != -1 && (*t < 0 || *t > 255)))
    throw ComError(kErrTerminator, text, kWendraErrorSource, kWendraHelpFile, kWendraHelpContext);
  return *t;
}

QvrWendra::QvrWendra(QWidget *parent)
    : QWidget(parent), terminator_(kDefaultTerminator), picture_(makePicture()) {
  setObjectName(QStringLiteral("QvrWendra"));
  address_ = kDefaultAddress;
  resize(kPictureWidth, kPictureHeight);
  // A control nobody initialised still speaks English.
  resource_ = CQvrLocaleUS::create();
  // errorText_[i] holds string kStrErrorFirst + i. The members below rely on the positions: 3 no
  // resource object, 4 bad terminator, 6 array too small, 7 unusable variable. Filling them here
  // gives errors a text before LoadResources has run.
  for (int i = 0; i < 8; ++i) errorText_[i] = resourceText(resource_, kStrErrorFirst + i);
}

// Ends the event subscription and releases the session. It does not go through Disconnect, so no
// close is requested here and no OnDisconnect is raised.
QvrWendra::~QvrWendra() { holdSession(nullptr); }

InstrumentConnectDlg *QvrWendra::connectDialog() const { return connectDlg_; }
InstrumentCommunicationsDlg *QvrWendra::commDialog() const { return commDlg_; }

QSize QvrWendra::sizeHint() const { return {kPictureWidth, kPictureHeight}; }

ComPtr<IDispatch> QvrWendra::dispatch() { return WendraObject::about(this); }

void QvrWendra::notify(const QString &name) { emit propertyChanged(name); }

// ---- resources ---------------------------------------------------------------------------------

void QvrWendra::LoadResources(int32_t countryCode) {
  trapped([&] {
    bool usedFallback = false;
    // The caller stores countryCode_ before the call; this only corrects it to the default when
    // the fallback was used. A caller that stored the code afterwards would undo that correction.
    resource_ = getResourceObject(countryCode, usedFallback);
    if (usedFallback) countryCode_ = kDefaultCountryCode;
    if (!resource_) {
      countryCode_ = kDefaultCountryCode;
      // No new texts can be loaded at this point, so the message comes from those loaded earlier.
      throw ComError(kErrNoResource, errorText_[3], kWendraErrorSource);
    }
    call(query<IDispatch>(resource_), u"LoadResString", {Variant(int32_t(kStrHelpFile))});
    for (int i = 0; i < 8; ++i)
      errorText_[i] = call(query<IDispatch>(resource_), u"LoadResString",
                           {Variant(int32_t(kStrErrorFirst + i))})
                          .toString();
  });
}

// Fills in the help file and context itself, so it can also be called outside trapped, as
// ReadIEEEBlock does. The suffix is appended directly to the text.
void QvrWendra::raiseOwn(HRESULT hr, int32_t textIndex, const QString &suffix) const {
  throw ComError(hr, errorText_[textIndex] + suffix, kWendraErrorSource, kWendraHelpFile,
                 kWendraHelpContext);
}

// ---- persistence -------------------------------------------------------------------------------

void QvrWendra::initProperties() {
  trapped([&] {
    address_ = kDefaultAddress;
    terminator_ = Variant(kDefaultTerminator);
    timeout_ = kDefaultTimeoutMs;
    statusRegisterHelper_ = 0;
    countryCode_ = kDefaultCountryCode;
    LoadResources(countryCode_);
    onSrqEnabled_ = false;
    // A new control has yet to snap to its picture; the next resize event does it.
    resized_ = false;
  });
}

void QvrWendra::readProperties(const ComPtr<IDispatch> &bag) {
  trapped([&] {
    auto read = [&](const char *key, Variant fallback) {
      return call(bag, u"ReadProperty", {Variant(QString::fromLatin1(key)), std::move(fallback)});
    };
    address_ = read("Address", Variant(kDefaultAddress)).toString();
    // Kept as the bag gave it, of whatever type, until ReadWriteTerminator is put or a session is
    // attached.
    terminator_ = read("ReadWriteTerminator", Variant(kDefaultTerminator));
    timeout_ = read("Timeout", Variant(kDefaultTimeoutMs)).toLong();
    statusRegisterHelper_ = read("StatusRegisterHelper", Variant(uint8_t(0))).toByte();
    countryCode_ = read("CountryCode", Variant(kDefaultCountryCode)).toLong();
    LoadResources(countryCode_);
    onSrqEnabled_ = read("OnSRQEnabled", Variant(false)).toBool();
    // The fallback is true, unlike the value of a new control: a stored control whose bag lacks
    // this entry keeps its size and does not snap.
    resized_ = read("resized", Variant(true)).toBool();
  });
}

void QvrWendra::writeProperties(const ComPtr<IDispatch> &bag) const {
  trapped([&] {
    // The fallback goes along so that a bag can leave out a value equal to it. Each one must
    // therefore match the fallback readProperties uses for the same name, or an omitted value
    // would come back changed.
    auto write = [&](const char *key, Variant value, Variant fallback) {
      call(bag, u"WriteProperty",
           {Variant(QString::fromLatin1(key)), std::move(value), std::move(fallback)});
    };
    write("Address", Variant(address_), Variant(kDefaultAddress));
    write("ReadWriteTerminator", terminator_, Variant(kDefaultTerminator));
    write("Timeout", Variant(timeout_), Variant(kDefaultTimeoutMs));
    write("StatusRegisterHelper", Variant(statusRegisterHelper_), Variant(uint8_t(0)));
    write("CountryCode", Variant(countryCode_), Variant(kDefaultCountryCode));
    write("OnSRQEnabled", Variant(onSrqEnabled_), Variant(false));
    write("resized", Variant(resized_), Variant(true));
  });
}

void QvrWendra::paintEvent(QPaintEvent *) {
  QPainter g(this);
  g.drawPixmap(0, 0, picture_);
}

void QvrWendra::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (resized_) return;
  // A newly placed control snaps once to its picture's size; later sizes stay.
  resized_ = true;
  // resized_ is already set, so the further resize event this call causes ends at the check above
  // and does not start another round.
  if (event->size() != picture_.size()) resize(picture_.size());
  update();
}

// ---- properties --------------------------------------------------------------------------------

void QvrWendra::setAddress(const QString &address) {
  // An address that differs only in case counts as the same: the stored spelling stays and no
  // change is announced.
  if (address.compare(address_, Qt::CaseInsensitive) == 0) return;
  if (!io_) {
    address_ = address;
    notify(QStringLiteral("Address"));
    return;
  }
  if (address.isEmpty()) {
    attempt("disconnect before the address is cleared", [&] { Disconnect(); });
    address_ = address;
    notify(QStringLiteral("Address"));
    return;
  }
  // address_ keeps the old address during the switch, so OnDisconnect reports the instrument being
  // left and Connect sees a different address. An error is held back until listeners have been
  // notified; address_ then still has its old value.
  std::optional<ComError> pending;
  try {
    Disconnect();
    Connect(address);
  } catch (const ComError &e) {
    pending = e;
  }
  notify(QStringLiteral("Address"));
  if (pending) throw withHelp(*pending);
  address_ = address;
  notify(QStringLiteral("Address"));
}

Variant QvrWendra::ReadWriteTerminator() {
  // While a session is held its write terminator counts, as it may have been changed through IO();
  // the stored value is refreshed from it.
  if (io_) terminator_ = Variant(io_->writeTerminator());
  return terminator_;
}

void QvrWendra::setReadWriteTerminator(const Variant &value) {
  // Checked before anything is touched, so a bad value leaves both the session and the stored
  // terminator as they were.
  const int16_t t = terminatorOf(value, errorText_[4]);
  if (io_) {
    io_->setWriteTerminator(t);
    io_->setReadTerminator(t);
  }
  terminator_ = Variant(t);
  notify(QStringLiteral("ReadWriteTerminator"));
}

Variant QvrWendra::Timeout() {
  return trapped([&] {
    if (io_) timeout_ = io_->timeout();
    return Variant(timeout_);
  });
}

void QvrWendra::setTimeout(const Variant &value) {
  trapped([&] {
    const int32_t ms = value.toLong();
    // The session is asked first: if it refuses the time-out, the stored value stays and no change
    // is announced.
    if (io_) io_->setTimeout(ms);
    timeout_ = ms;
    notify(QStringLiteral("Timeout"));
  });
}

void QvrWendra::setIO(const ComPtr<io::IIO> &session) {
  trapped([&] {
    if (!session) {
      holdSession(nullptr);
      return;
    }
    // The old session is closed, with its OnDisconnect, before the new one is examined; if
    // attachSession then fails, the control holds no session.
    if (IsConnected()) Disconnect();
    attachSession(session, true);
  });
}

// A held session with an empty address does not count as connected. Connect tries to reconnect
// such a session, while ensureConnected, which looks only at io_, uses it as it is.
bool QvrWendra::IsConnected() const { return io_ && !io_->address().isEmpty(); }

void QvrWendra::setCountryCode(int32_t code) {
  // Stored before the load, because LoadResources may replace it with the default code.
  countryCode_ = code;
  LoadResources(code);
  notify(QStringLiteral("CountryCode"));
}

void QvrWendra::setOnSRQEnabled(bool on) {
  // Without a session the value just waits; attachSession applies it to the next one.
  onSrqEnabled_ = on;
  // A refusal of the session reaches the caller as the session raised it.
  if (io_) applyServiceRequests(io_, on);
  notify(QStringLiteral("OnSRQEnabled"));
}

// ---- session life cycle ------------------------------------------------------------------------

io::IIOManager &QvrWendra::manager() {
  // Created at the first connect or address search and then kept.
  if (!manager_) manager_ = io::createManager();
  return *manager_;
}

void QvrWendra::holdSession(const ComPtr<io::IIO> &session) {
  // The old subscription has to end while its cookie and source are still at hand; otherwise the
  // former session would go on raising OnSRQ here. Nothing is closed: callers that want that do it
  // first.
  if (sessionEvents_) {
    sessionEvents_->events().unadvise(sessionCookie_);
    sessionEvents_ = nullptr;
    sessionCookie_ = 0;
  }
  io_ = session;
  if (!session) return;
  sessionEvents_ = query<io::IIOEvents>(session);
  if (sessionEvents_) {
    // The callback holds a QPointer, which turns null when the widget is destroyed, so an event
    // arriving late is dropped.
    QPointer<QvrWendra> self(this);
    sessionCookie_ =
        sessionEvents_->events().advise([self](QStringView name, std::span<Variant> args) {
          if (name.compare(u"SRQ", Qt::CaseInsensitive) != 0) return;
          if (self) self->serviceRequest(args);
        });
  }
}

void QvrWendra::attachSession(const ComPtr<io::IIO> &session, bool fromOutside) {
  int16_t t;
  int32_t ms;
  if (fromOutside) {
    // The session's write terminator is used for both directions: one that writes with 13 and
    // reads with 10 ends up with 13 for both.
    t = terminatorOf(Variant(session->writeTerminator()), errorText_[4]);
    ms = session->timeout();
    // Passed on even when off, since a session set up elsewhere may come with its service requests
    // enabled. A session the control opened itself is only asked to turn them on.
    applyServiceRequests(session, onSrqEnabled_);
    session->setWriteTerminator(t);
    session->setReadTerminator(t);
  } else {
    // A terminator read from the property bag is checked here, when it is first used.
    t = terminatorOf(terminator_, errorText_[4]);
    ms = timeout_;
    session->setWriteTerminator(t);
    session->setReadTerminator(t);
    session->setTimeout(ms);
    if (onSrqEnabled_) applyServiceRequests(session, true);
  }
  // Read before holdSession, because this call to the session could still fail, and a failure must
  // leave the control's state alone.
  const QString address = session->address();
  holdSession(session);
  terminator_ = Variant(t);
  timeout_ = ms;
  address_ = address;
  if (fromOutside) {
    notify(QStringLiteral("ReadWriteTerminator"));
    notify(QStringLiteral("Timeout"));
  }
}

void QvrWendra::Connect(const QString &address) {
  trapped([&] {
    // A copy, since address_ may change below before the address is used.
    QString use = address_;
    if (!address.isEmpty()) {
      if (address.compare(address_, Qt::CaseInsensitive) != 0) {
        notify(QStringLiteral("Address"));
        if (IsConnected()) Disconnect();
      } else if (IsConnected()) {
        // Already connected to the address asked for. With an empty argument this test is not
        // reached, and a held session is told to connect again.
        return;
      }
      use = address;
    }
    // Reached with a session when no address was passed, or when the held session has an empty
    // address and so does not count as connected.
    if (io_) {
      try {
        io_->connect(Variant(use));
        address_ = io_->address();
      } catch (const std::exception &) {
        logFailure("reconnect the session held");
        attempt("drop the session that did not reconnect", [&] { Disconnect(); });
      }
    }
    // Not an else: a session that failed to reconnect was dropped above, and a new one is opened
    // in its place within the same call.
    if (!IsConnected()) {
      const ComPtr<io::IIO> session = manager().open(use);
      if (!session) {
        holdSession(nullptr);
        throw ComError(kErrConnect,
                       QStringLiteral("Couldn't Connect to instrument at ") + use + u'.',
                       kConnectErrorSource);
      }
      try {
        attachSession(session, false);
      } catch (const std::exception &) {
        // The control opened it: it closes what it could not set up.
        attempt("close a session that could not be set up", [&] { closeSession(session); });
        throw;
      }
    }
    // The address as asked for replaces the session's own form of it, which attachSession has just
    // stored.
    address_ = use;
  });
}

void QvrWendra::Disconnect() {
  trapped([&] {
    if (!io_) return;
    // This second reference keeps the session object alive until the end, whatever happens to io_
    // meanwhile.
    const ComPtr<io::IIO> session = io_;
    std::exception_ptr closeError;
    try {
      closeSession(session);
    } catch (const std::exception &) {
      logFailure("close the session");
      closeError = std::current_exception();
    }
    // Let go even if closing failed, and before the event, so that a handler already finds the
    // control disconnected. The error of the close is passed on last.
    holdSession(nullptr);
    raiseOnDisconnect(address_);
    if (closeError) std::rethrow_exception(closeError);
  });
}

void QvrWendra::raiseOnDisconnect(const QString &address) {
  attempt("raise OnDisconnect", [&] {
    emit OnDisconnect(address);
    Variant args[] = {Variant(address)};
    events_.fire(u"OnDisconnect", std::span<Variant>(args));
  });
}

void QvrWendra::serviceRequest(std::span<Variant> args) {
  attempt("raise OnSRQ", [&] {
    // The status byte is the second argument of the session's SRQ event; with fewer arguments
    // OnSRQ reports 0.
    const int16_t status = args.size() >= 2 ? args[1].toInteger() : int16_t(0);
    emit OnSRQ(status);
    Variant eventArgs[] = {Variant(status)};
    events_.fire(u"OnSRQ", std::span<Variant>(eventArgs));
  });
}

void QvrWendra::ensureConnected() {
  if (!io_) Connect();
}

template <class F>
auto QvrWendra::clearingAfterTimeout(F &&read) -> decltype(read()) {
  // A read that timed out leaves the reply on its way: the session is cleared, so that the
  // next Enter cannot take the late reply (or its rest) for its own.
  const auto clear = [&] { attempt("clear the session after a time-out", [&] { io_->clear(); }); };
  // A time-out can arrive as either of two error types, hence two handlers with the same action.
  // The plain throw passes the caught error on unchanged.
  try {
    return read();
  } catch (const ComError &e) {
    if (io_ && e.hr() == HRESULT(io::IoCode::Timeout)) clear();
    throw;
  } catch (const io::IoError &e) {
    if (io_ && e.isTimeout()) clear();
    throw;
  }
}

// ---- I/O ---------------------------------------------------------------------------------------

void QvrWendra::Enter(Variant &result, const QString &format) {
  trapped([&] {
    ensureConnected();
    // Only the read is wrapped: a time-out while connecting does not clear the session.
    clearingAfterTimeout([&] { io_->enter(result, format); });
  });
}

void QvrWendra::Output(const QString &text) {
  trapped([&] {
    ensureConnected();
    io_->output(Variant(text));
  });
}

Variant QvrWendra::ReadBytes(int32_t count) {
  return trapped([&] {
    ensureConnected();
    int32_t n = count;
    Variant data = bytes(QByteArrayView());
    clearingAfterTimeout([&] { io_->readBytes(n, data); });
    return data;
  });
}

void QvrWendra::WriteBytes(const Variant &data) {
  trapped([&] {
    ensureConnected();
    const SafeArray &a = data.array();
    // The count comes from the bounds, so it does not depend on where the array starts: bounds 1
    // to 4 and 0 to 3 both give 4.
    io_->writeBytes(a.ubound() - a.lbound() + 1, data);
  });
}

ComPtr<Collection> QvrWendra::FindInstrumentAddresses(const QString &expression) {
  return trapped([&] {
    // Needs no connection of the control. The sessions found are only asked for their addresses,
    // which serve as both item and key; no result gives an empty collection.
    const ComPtr<io::IIOCollection> found = manager().find(expression);
    ComPtr<Collection> addresses = Collection::create();
    if (found)
      for (const ComPtr<io::IIO> &s : found->sessions()) {
        const QString a = s->address();
        addresses->add(Variant(a), a);
      }
    return addresses;
  });
}

void QvrWendra::WriteIEEEBlock(const QString &command, const Variant &array, int32_t byteOrder,
                               int32_t dataSize) {
  trapped([&] {
    ensureConnected();
    // A dataSize outside 1 to 5 becomes 0. The code here is dataSize itself, whereas ReadIEEEBlock
    // adds 5 to it for the data format.
    const int32_t elementCode =
        dataSize >= IOControl_Byte && dataSize <= IOControl_Double ? dataSize : 0;
    const ComPtr<io::IIOUtilities> utilities = io::createUtilities();
    const QByteArray message = utilities->makeIEEEBlock(array, elementCode, byteOrder, command);
    WriteBytes(bytes(QByteArrayView(message)));
  });
}

void QvrWendra::ReadIEEEBlock(Variant &result, int32_t byteOrder, int32_t dataSize) {
  Variant data;
  trapped([&] {
    ensureConnected();
    const ComPtr<io::IBinaryRead> reader = query<io::IBinaryRead>(io_);
    if (!reader)
      throw ComError(E_NOINTERFACE, QStringLiteral("The session cannot read binary blocks"));
    const ComPtr<io::IDataFormat> format =
        clearingAfterTimeout([&] { return reader->readBinary(); })->dataFormat();
    format->setBigEndian(byteOrder == IOControl_BigEndian);
    // IOControl_Byte to IOControl_Double become 6 to 10, for example IOControl_Short (2) gives 7;
    // other values give 0.
    format->setElementType(dataSize >= IOControl_Byte && dataSize <= IOControl_Double ? 5 + dataSize
                                                                                      : 0);
    data = format->value();
  });
  const SafeArray &in = data.array();
  const int32_t count = int32_t(in.size());

  // What the caller's variable can take, found without writing into it: -1 no array, 0 an array
  // without elements or of elements that take no number.
  int32_t capacity = -1;
  // Only a one-dimensional array with elements that are not objects offers room; count(1) is then
  // its capacity.
  if (result.isArray()) {
    const SafeArray &a = result.array();
    const bool usable = a.dims() == 1 && a.size() > 0 && a.elementType() != VarType::Object;
    capacity = usable ? a.count(1) : 0;
  }
  if (capacity < 1) {
    // An empty variable, or one of the block's own type without usable room, simply takes over the
    // block's array with its bounds.
    if (result.isEmpty() || result.type() == data.type()) {
      result = data;
      return;
    }
    // What is left is either a plain value, which is refused, or an array of another element type,
    // which is made anew with that type and the block's bounds and then filled below.
    if (!result.isArray()) raiseOwn(kErrArrayUnusable, 7);
    trapped([&] { result = Variant(SafeArray(result.elementType(), Bound{in.lbound(), count})); });
    capacity = count;
  }
  // Tested before the copy, so the caller's array is untouched when the block does not fit; the
  // message ends with the number of elements needed. In a larger array the elements after the
  // block keep their values.
  if (capacity < count) raiseOwn(kErrArrayTooSmall, 6, QString::number(count));
  trapped([&] {
    SafeArray &out = result.array();
    // Lines up the two lower bounds: a block starting at 0 and an array starting at 1 give offset
    // 1, so element 0 goes to element 1.
    const int32_t offset = out.lbound() - in.lbound();
    for (int32_t i = in.lbound(); i <= in.ubound(); ++i) out.set(i + offset, in.get(i));
  });
}

// ---- windows -----------------------------------------------------------------------------------

void QvrWendra::ShowConnectDialog() {
  trapped([&] {
    // Each call builds a new dialog. deleteLater leaves the former one in place until control
    // returns to the event loop, in case its code is still running; the new one stays available
    // through connectDialog().
    if (connectDlg_) connectDlg_->deleteLater();
    connectDlg_ = new InstrumentConnectDlg(this);
    connectDlg_->m_Resource = resource_;
    connectDlg_->ParentControl = dispatch();
    connectDlg_->load();
    ui::services().runModal(*connectDlg_);
  });
}

void QvrWendra::ShowInstrumentCommDialog(const ComPtr<io::IIO> &session) {
  trapped([&] {
    if (commDlg_) commDlg_->deleteLater();
    commDlg_ = new InstrumentCommunicationsDlg(this);
    commDlg_->m_Resource = resource_;
    // Done before the dialog gets the control and loads, so it starts with this session. A session
    // held before is released without close or OnDisconnect, and an error here means that the
    // dialog is not shown.
    if (session) attachSession(session, true);
    commDlg_->ParentControl = dispatch();
    commDlg_->load();
    ui::services().runModal(*commDlg_);
  });
}

void QvrWendra::About() {
  // The box is shared, so its resource object is set at each call to show it in this control's
  // language.
  frmAbout &box = frmAbout::shared();
  box.m_Resource = resource_;
  box.load();
  ui::services().runModal(box);
}

}  // namespace norvik::wendra
