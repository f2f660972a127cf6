// The framework-exception object: reports through a formatting object like ZKError, but its
// native exception throws a FrameworkException instead of setting error information.
#include "platform/components/components.h"
#include "servers/errors/internal.h"

namespace norvik::errors {

FrameworkException::FrameworkException(ErrorInfo info) : ComError(std::move(info)) {}
FrameworkException::~FrameworkException() = default;

namespace {

// Leaves composing and showing to a formatting object and offers itself as the native exception to
// throw through. Whenever formatting_ is about to be let go, in the destructor or on replacement,
// this object is unwired from it first.
class FrameworkExceptionObject : public Dispatchable<FrameworkExceptionObject, IMFCException,
                                                     INativeException, ISupportErrorInfo> {
 public:
  static const DispatchTable<FrameworkExceptionObject> &dispatchTable();

  ~FrameworkExceptionObject() override {
    // Reads formatting_ directly, since formatting() would create an object merely to unwire from
    // it. The member is still alive here because members are destroyed after the destructor body.
    if (auto wiring = query<detail::IErrorFormattingWiring>(formatting_))
      wiring->unwireNativeException(static_cast<INativeException *>(this));
  }

  // ---- IMFCException
  HRESULT Message(int32_t errorCode, const QString &description, const QString &function,
                  int32_t lineNumber, const QString &fileName, int32_t helpContext,
                  const QString &helpFile, int32_t /*cExceptionPtr*/) override {
    return formatting()->Message(errorCode, description, function, lineNumber, fileName,
                                 helpContext, helpFile, {});
  }

  HRESULT ThrowMessage(int32_t errorCode, const QString &description, const QString &function,
                       int32_t lineNumber, const QString &fileName, int32_t helpContext,
                       const QString &helpFile, int32_t /*cExceptionPtr*/) override {
    // A copy and not a reference: it keeps the formatting object alive through the call even if
    // put__ErrorFormatting replaces the member meanwhile.
    const ComPtr<IErrorFormatting> f = formatting();
    const ErrorReport report{errorCode, description, function, lineNumber,
                             fileName,  helpContext, helpFile};
    // This object is passed along with each report, so a formatting object needs no earlier wiring
    // to it.
    if (auto wiring = query<detail::IErrorFormattingWiring>(f))
      return wiring->throwMessageThrough(static_cast<INativeException *>(this), report, {});
    // A formatting object of another make: show it there, throw the description from here.
    f->Message(errorCode, description, function, lineNumber, fileName, helpContext, helpFile, {});
    // The result of Message is ignored, so the throw happens even when showing failed. Throw
    // doesn't return, and the caller gets a C++ exception instead of an HRESULT.
    return Throw(errorCode, description, helpContext, helpFile);
  }

  HRESULT get_NativeException(ComPtr<INativeException> &out) override {
    out = query<INativeException>(static_cast<INativeException *>(this));
    return S_OK;
  }

  HRESULT put__ErrorFormatting(const ComPtr<IUnknown> &formatting) override {
    auto f = query<IErrorFormatting>(formatting);
    // Checked before anything changes, so a refused object leaves the present one in place. Null
    // is accepted and clears the member, and the next report then creates a new formatting object.
    if (formatting && !f) return E_NOINTERFACE;
    // The old object has to be unwired before the assignment, which drops this object's reference
    // to it.
    if (auto wiring = query<detail::IErrorFormattingWiring>(formatting_))
      wiring->unwireNativeException(static_cast<INativeException *>(this));
    formatting_ = std::move(f);
    return S_OK;
  }

  // ---- INativeException
  [[noreturn]] HRESULT Throw(int32_t errorCode, const QString &message, int32_t helpContext,
                             const QString &helpFile) override {
    throw FrameworkException(detail::thrownErrorInfo(errorCode, message, helpContext, helpFile));
  }

  // ---- ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(const QUuid &iid) override {
    return iid == IMFCException::iid() || iid == INativeException::iid() ? S_OK : S_FALSE;
  }

 private:
  // The formatting object handed over, or one of its own when none was.
  const ComPtr<IErrorFormatting> &formatting() {
    // Created on the first report and then reused, so the same object serves later reports until
    // another is put.
    if (!formatting_) formatting_ = newErrorFormatting();
    return formatting_;
  }

  ComPtr<IErrorFormatting> formatting_;
};

const DispatchTable<FrameworkExceptionObject> &FrameworkExceptionObject::dispatchTable() {
  using M = FrameworkExceptionObject;
  auto message = [](bool throwing) {
    // The flag is captured by value because the table keeps the handler long after the outer call
    // has returned.
    return [throwing](M &m, int32_t code, const QString &description, const QString &function,
                      int32_t line, const QString &file, int32_t context, const QString &helpFile,
                      int32_t exceptionPtr) {
      if (throwing)
        detail::checkThrown(m.ThrowMessage(code, description, function, line, file, context,
                                           helpFile, exceptionPtr));
      else
        detail::checkResult(
            m.Message(code, description, function, line, file, context, helpFile, exceptionPtr));
    };
  };
  // Six values for the last six of eight parameters, in the order function, line, file, context,
  // help file and exception pointer. Code and description have no default, and a changed parameter
  // list must be matched here.
  const std::vector<Variant> optional{Variant(QString()), Variant(int32_t(0)),
                                      Variant(QString()), Variant(int32_t(0)),
                                      Variant(QString()), Variant(int32_t(0))};
  auto putFormatting = [](M &m, const Variant &v) {
    detail::checkResult(m.put__ErrorFormatting(detail::errorObjectArgument(v)));
  };
  // Built once and shared by all objects of the class. The DISPIDs are the ones published with
  // IMFCException, so callers bound to the numbers depend on them.
  static const auto table =
      DispatchTable<M>(QStringLiteral("MFCException"))
          .method(QStringLiteral("Message"), message(false), {.dispid = 1, .defaults = optional})
          .method(QStringLiteral("ThrowMessage"), message(true),
                  {.dispid = 2, .defaults = optional})
          .get(QStringLiteral("NativeException"),
               [](M &m) {
                 ComPtr<INativeException> n;
                 detail::checkResult(m.get_NativeException(n));
                 // INativeException isn't callable by name, so it goes out as a plain IUnknown
                 // that the caller queries for the interface.
                 return Variant(ComPtr<IUnknown>(n));
               },
               {.dispid = 3})
          .put(QStringLiteral("_ErrorFormatting"), putFormatting, {.dispid = 4})
          .putRef(QStringLiteral("_ErrorFormatting"), putFormatting, {.dispid = 4});
  return table;
}

// Exists for the effect of its constructor, which runs during static initialisation and makes the
// class creatable by its class id.
const components::InProcessClass registration{kFrameworkExceptionClsid, QString(),
                                              components::factoryOf<FrameworkExceptionObject>()};

}  // namespace

ComPtr<IMFCException> newFrameworkExceptionObject() {
  // The new object holds no formatting object yet, so a caller can still hand one over before the
  // first report.
  return makeObject<FrameworkExceptionObject>();
}

}  // namespace norvik::errors
