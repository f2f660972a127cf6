// ZKError: the error object a program reports through. It owns a formatting object, and wires
// into it the native exception that ThrowMessage throws through: itself (COM error information)
// or the framework-exception object (FrameworkException).
#include "platform/components/components.h"
#include "servers/errors/log.h"
#include "servers/errors/internal.h"

namespace norvik::errors {

namespace {

const QString kNoFormatting = QStringLiteral("m_perrorformatting object is NULL!");

// The object keeps only the throw mode and the wiring itself; the text settings and Message go
// straight to formatting_. ThrowMessage makes sure a native exception is wired, then lets
// formatting_ do the work. In mode 0 that native exception is this object, so the throw comes back
// to Throw below; in mode 1 it belongs to the framework-exception object.
class ZKErrorObject
    : public Dispatchable<ZKErrorObject, IZKError, ICOMError, INativeException, ISupportErrorInfo> {
 public:
  static const DispatchTable<ZKErrorObject> &dispatchTable();

  // A ComError from the creation is logged and goes no further, so an object can exist without a
  // formatting object, and each later use has to check for that. Nothing is wired here: native_
  // stays null until the first ThrowMessage or a change of mode.
  ZKErrorObject() {
    try {
      formatting_ = components::createObject<IErrorFormatting>(kErrorFormattingClsid);
    } catch (const ComError &) {
      logFailure();
    }
    if (!formatting_) {
      // Once for the failed creation, once more for the empty pointer.
      assertBox(QStringLiteral("ZKError::ZKError"),
                QStringLiteral("Error QueryInterface for IErrorFormatting pointer!"));
      assertBox(QStringLiteral("ZKError::ZKError"),
                QStringLiteral("Error QueryInterface for IErrorFormatting pointer!"));
    }
  }

  ~ZKErrorObject() override {
    mfc_ = nullptr;
    // Unwiring needs both formatting_ and native_, so these two are cleared only afterwards. The
    // formatting object can outlive this one, because createFrameworkException also hands it to
    // the framework-exception object.
    if (auto wiring = query<detail::IErrorFormattingWiring>(formatting_))
      wiring->unwireNativeException(native_);
    formatting_ = nullptr;
    native_ = nullptr;
  }

  // ---- IZKError
  HRESULT get_COMError(ComPtr<ICOMError> &out) override {
    // The result is a counted reference to this same object, not to a separate error object.
    out = query<ICOMError>(static_cast<ICOMError *>(this));
    return S_OK;
  }

  HRESULT get_MFCException(ComPtr<IMFCException> &out) override {
    // Cleared first, so a caller that gets E_FAIL also sees a null pointer.
    out = nullptr;
    // A failed creation leaves mfc_ null, so the next call tries again. Once mfc_ is set it is
    // reused, even if it turns out not to offer IMFCException.
    if (!mfc_ && !createFrameworkException()) return E_FAIL;
    out = query<IMFCException>(mfc_);
    if (!out) {
      // Once for the failed query, once more for the empty result.
      assertBox(QStringLiteral("get_MFCException"),
                QStringLiteral("Error QueryInterface for IMFCException pointer!"));
      assertBox(QStringLiteral("get_MFCException"),
                QStringLiteral("Error QueryInterface for IMFCException pointer!"));
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  HRESULT get_DefaultHelpFile(QString &out) override {
    // Without a formatting object the lambda does not run: the caller gets E_FAIL and out keeps
    // its previous value. The other forwarded getters behave the same way.
    return forward(u"get_DefaultHelpFile",
                   [&](IErrorFormatting &f) { return f.get_DefaultHelpFile(out); });
  }
  HRESULT put_DefaultHelpFile(const QString &value) override {
    return forward(u"put_DefaultHelpFile",
                   [&](IErrorFormatting &f) { return f.put_DefaultHelpFile(value); });
  }
  HRESULT get_DetailsIsDefault(int32_t &out) override {
    return forward(u"get_DetailsIsDefault",
                   [&](IErrorFormatting &f) { return f.get_DetailsIsDefault(out); });
  }
  HRESULT put_DetailsIsDefault(int32_t value) override {
    return forward(u"put_DetailsIsDefault",
                   [&](IErrorFormatting &f) { return f.put_DetailsIsDefault(value); });
  }
  HRESULT get_EnableErrorMessageBox(int32_t &out) override {
    return forward(u"get_EnableErrorMessageBox",
                   [&](IErrorFormatting &f) { return f.get_EnableErrorMessageBox(out); });
  }
  HRESULT put_EnableErrorMessageBox(int32_t value) override {
    return forward(u"put_EnableErrorMessageBox",
                   [&](IErrorFormatting &f) { return f.put_EnableErrorMessageBox(value); });
  }
  HRESULT get_Title(QString &out) override {
    return forward(u"get_Title", [&](IErrorFormatting &f) { return f.get_Title(out); });
  }
  HRESULT put_Title(const QString &value) override {
    return forward(u"put_Title", [&](IErrorFormatting &f) { return f.put_Title(value); });
  }

  HRESULT get_ThrowUsingCOleDispatchException(int32_t &out) override {
    out = throwUsingDispatchException_;
    return S_OK;
  }
  HRESULT put_ThrowUsingCOleDispatchException(int32_t value) override {
    // Every nonzero value becomes 1, because setNativeExceptionPtr compares the mode with exactly
    // 1. Putting -1 and then 5 stores 1 both times, and the second put does not wire again.
    const int32_t flag = value != 0 ? 1 : 0;
    if (flag != throwUsingDispatchException_) {
      // Stored before the wiring, which reads the mode from this field.
      throwUsingDispatchException_ = flag;
      setNativeExceptionPtr();
    }
    // The answer depends on native_ alone: with no formatting object the wiring call reports
    // E_FAIL, yet this still returns S_OK if a native exception was found.
    return native_ ? S_OK : E_FAIL;
  }

  // ---- ICOMError
  HRESULT get_NativeException(ComPtr<INativeException> &out) override {
    out = query<INativeException>(static_cast<INativeException *>(this));
    return S_OK;
  }

  HRESULT Message(int32_t errorCode, const QString &description, const QString &function,
                  int32_t lineNumber, const QString &fileName, int32_t helpContext,
                  const QString &helpFile, const ComPtr<IUnknown> &errorObject) override {
    // Unlike ThrowMessage, this does not wire a native exception first.
    return forward(u"Message", [&](IErrorFormatting &f) {
      return f.Message(errorCode, description, function, lineNumber, fileName, helpContext,
                       helpFile, errorObject);
    });
  }

  HRESULT ThrowMessage(int32_t errorCode, const QString &description, const QString &function,
                       int32_t lineNumber, const QString &fileName, int32_t helpContext,
                       const QString &helpFile, const ComPtr<IUnknown> &errorObject) override {
    // First use does the wiring. If it yields no native exception, native_ stays null and the next
    // ThrowMessage tries again.
    if (!native_) setNativeExceptionPtr();
    if (!formatting_) {
      assertBox(QStringLiteral("CZKError::ThrowMessage"), kNoFormatting);
      // Nothing to compose with: the caller's error goes back as it came.
      INativeException *target = native_ ? native_ : static_cast<INativeException *>(this);
      return target->Throw(errorCode, description, helpContext, helpFile);
    }
    return formatting_->ThrowMessage(errorCode, description, function, lineNumber, fileName,
                                     helpContext, helpFile, errorObject);
  }

  // ---- INativeException
  HRESULT Throw(int32_t errorCode, const QString &message, int32_t helpContext,
                const QString &helpFile) override {
    return detail::throwAsErrorInfo(errorCode, message, helpContext, helpFile);
  }

  // ---- ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(const QUuid &iid) override {
    // The list also holds IMFCException and IErrorFormatting, which this class does not have as
    // bases. S_FALSE is itself a success code, so a caller must compare with S_OK to tell yes from
    // no.
    return iid == IZKError::iid() || iid == INativeException::iid() || iid == ICOMError::iid() ||
                   iid == IMFCException::iid() || iid == IErrorFormatting::iid()
               ? S_OK
               : S_FALSE;
  }

 private:
  // The single null check for the forwarded members, so their lambdas can take a reference. The
  // member name serves only the assertion text: u"get_Title" shows as "CZKError::get_Title". The
  // HRESULT of the call is returned unchanged.
  template <class F>
  HRESULT forward(const char16_t *member, F &&call) {
    if (!formatting_) {
      assertBox(QStringLiteral("CZKError::") + QString::fromUtf16(member), kNoFormatting);
      return E_FAIL;
    }
    return call(*formatting_);
  }

  // Creates the framework-exception object and hands it the formatting object.
  bool createFrameworkException() {
    static const QString op = QStringLiteral("get_CException");
    ComPtr<IUnknown> object;
    try {
      object = components::createObject(kFrameworkExceptionClsid);
    } catch (const ComError &) {
      logFailure();
    }
    // Covers both a creation that threw and one that returned null.
    if (!object) {
      assertBox(op, QStringLiteral("Could not create MFC Exception object!"));
      return false;
    }
    // Kept even if the formatting object is missing or the IMFCException query below fails;
    // get_MFCException queries again and reports a missing interface itself.
    mfc_ = object;
    if (!formatting_) {
      assertBox(op, kNoFormatting);
    } else if (auto mfc = query<IMFCException>(object)) {
      mfc->put__ErrorFormatting(ComPtr<IUnknown>(formatting_));
    }
    return true;
  }

  // Points the formatting object at the native exception of the current mode. Each empty
  // pointer or failed call shows the assertion box; the wiring ends consistent either way: the
  // object and its formatting object name the same native exception, or none.
  HRESULT setNativeExceptionPtr() {
    static const QString op = QStringLiteral("SetNativeExceptionPtr");
    // Starts null and is filled only on success, so a failed switch drops the old native exception
    // rather than keeping it. Example: going from mode 0 to 1 when the framework object cannot be
    // created shows one box from createFrameworkException and two from here, then wires null, and
    // the put returns E_FAIL.
    ComPtr<INativeException> found;
    if (throwUsingDispatchException_ == 1) {
      ComPtr<IMFCException> mfc;
      if (failed(get_MFCException(mfc))) assertBox(op, QStringLiteral("Error hresult!"));
      if (!mfc) {
        assertBox(op, QStringLiteral("NULL MFCException interface pointer!"));
      } else {
        if (failed(mfc->get_NativeException(found)))
          assertBox(op, QStringLiteral("Error hresult!"));
        if (!found) assertBox(op, QStringLiteral("NULL native exception pointer!"));
      }
    } else {
      ComPtr<ICOMError> com;
      if (failed(get_COMError(com))) assertBox(op, QStringLiteral("Error hresult!"));
      if (!com) {
        assertBox(op, QStringLiteral("NULL COMError interface pointer!"));
      } else {
        if (failed(com->get_NativeException(found)))
          assertBox(op, QStringLiteral("Error hresult!"));
        if (!found) assertBox(op, QStringLiteral("NULL native exception pointer!"));
      }
    }
    // Kept without a reference: it is this object, or the framework-exception object that mfc_
    // keeps alive.
    native_ = found.get();
    // In mode 0 a kept reference would be one to this object itself, and its count could never
    // reach zero.
    found = nullptr;
    // Checked only after native_ is set, since ThrowMessage can throw through native_ without a
    // formatting object.
    if (!formatting_) {
      assertBox(op, kNoFormatting);
      return E_FAIL;
    }
    // Preferred because it takes the plain pointer and pairs with the unwiring in the destructor;
    // the property put below is the fallback for a formatting object without this interface.
    if (auto wiring = query<detail::IErrorFormattingWiring>(formatting_)) {
      wiring->wireNativeException(native_);
      return S_OK;
    }
    return formatting_->put_NativeException(ComPtr<INativeException>(native_));
  }

  ComPtr<IErrorFormatting> formatting_;  // m_perrorformatting
  // Going back to mode 0 does not release it, so a later switch to mode 1 finds the same object.
  ComPtr<IUnknown> mfc_;                 // m_pMFCException, made on first use
  // Null until wired. In mode 1 it is valid only as long as mfc_ holds its object.
  INativeException *native_ = nullptr;   // m_pNativeException, not owned
  // Only 0 (this object throws) or 1 (the framework-exception object throws).
  int32_t throwUsingDispatchException_ = 0;
};

const DispatchTable<ZKErrorObject> &ZKErrorObject::dispatchTable() {
  using Z = ZKErrorObject;
  // Built on the first call and shared by all instances, so the entries take the object as a
  // parameter. COMError and MFCException have no putter and are read-only. Clients may bind by
  // dispid, so the numbers 1 to 7 must stay with their names.
  static const auto table =
      DispatchTable<Z>(QStringLiteral("ZKError"))
          .get(QStringLiteral("COMError"),
               [](Z &z) {
                 ComPtr<ICOMError> c;
                 detail::checkResult(z.get_COMError(c));
                 return Variant(ComPtr<IUnknown>(c));
               },
               {.dispid = 1})
          .get(QStringLiteral("MFCException"),
               [](Z &z) {
                 ComPtr<IMFCException> m;
                 detail::checkResult(z.get_MFCException(m));
                 return Variant(ComPtr<IUnknown>(m));
               },
               {.dispid = 2})
          .property(QStringLiteral("DefaultHelpFile"), detail::textGetter(&Z::get_DefaultHelpFile),
                    detail::textPutter(&Z::put_DefaultHelpFile), {.dispid = 3})
          .property(QStringLiteral("DetailsIsDefault"),
                    detail::longGetter(&Z::get_DetailsIsDefault),
                    detail::longPutter(&Z::put_DetailsIsDefault), {.dispid = 4})
          .property(QStringLiteral("EnableErrorMessageBox"),
                    detail::longGetter(&Z::get_EnableErrorMessageBox),
                    detail::longPutter(&Z::put_EnableErrorMessageBox), {.dispid = 5})
          .property(QStringLiteral("ThrowUsingCOleDispatchException"),
                    detail::longGetter(&Z::get_ThrowUsingCOleDispatchException),
                    detail::longPutter(&Z::put_ThrowUsingCOleDispatchException), {.dispid = 6})
          .property(QStringLiteral("Title"), detail::textGetter(&Z::get_Title),
                    detail::textPutter(&Z::put_Title), {.dispid = 7});
  return table;
}

// Holds its own copy of the error fields, so later changes to the caller's ErrorInfo do not show
// here.
class ErrorInfoObject : public Implements<IErrorInfo> {
 public:
  explicit ErrorInfoObject(ErrorInfo info) : info_(std::move(info)) {}
  QString source() override { return info_.source; }
  QString description() override { return info_.description; }
  QString helpFile() override { return info_.helpFile; }
  int32_t helpContext() override { return info_.helpContext; }

 private:
  ErrorInfo info_;
};

const components::InProcessClass registration{kZKErrorClsid, kZKErrorProgId,
                                              components::factoryOf<ZKErrorObject>()};

}  // namespace

// A non-null result does not mean that a formatting object was created; see the constructor.
ComPtr<IZKError> newZKError() { return makeObject<ZKErrorObject>(); }

ComPtr<IErrorInfo> newErrorInfo(const ErrorInfo &info) { return makeObject<ErrorInfoObject>(info); }

QString errorSource() {
  const QString progId = components::progIdFromClsid(kZKErrorClsid);
  // The name looked up for the class id wins; the constant is used only when the lookup gives
  // nothing.
  return progId.isEmpty() ? kZKErrorProgId : progId;
}

}  // namespace norvik::errors
