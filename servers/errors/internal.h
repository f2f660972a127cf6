#pragma once
// Library-internal wiring between the error object, the framework-exception object and their
// formatting object.
#include "servers/errors/errors.h"
#include "servers/errors/formatting.h"

namespace norvik::errors::detail {

// The formatting object's side of the wiring. The error object and the framework-exception
// object own their formatting object, so the formatting object points back at them without a
// reference (a reference would make a cycle); a native exception put by a caller through
// IErrorFormatting is held with a reference instead.
class IErrorFormattingWiring : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{6B0E2F4A-91C3-4D57-8A26-3E5F0C7D1B94}")); }
  // Points the formatting object at `native` without a reference (null: the assertion box of
  // an empty put, as NativeException shows it).
  virtual void wireNativeException(INativeException *native) = 0;
  // Forgets the native exception when it is `native` (its owner is going away).
  virtual void unwireNativeException(INativeException *native) = 0;
  virtual INativeException *wiredNativeException() = 0;
  // ThrowMessage through `target` instead of the wired native exception.
  virtual HRESULT throwMessageThrough(INativeException *target, const ErrorReport &report,
                                      const ComPtr<IUnknown> &errorObject) = 0;
};

// The error information that Throw hands back: description = message ("Unknown Error" when
// empty), source = the library's ProgID, help file and context only when both are given; the
// code is the caller's, or DISP_E_EXCEPTION for 0 (0x80040000 when the message is empty too).
ErrorInfo thrownErrorInfo(int32_t errorCode, const QString &message, int32_t helpContext,
                          const QString &helpFile);

// Throw of the error object: makes that information the thread's error info and returns its code.
HRESULT throwAsErrorInfo(int32_t errorCode, const QString &message, int32_t helpContext,
                         const QString &helpFile);

// For the dispatch tables: a failed result becomes a ComError of that code ...
inline void checkResult(HRESULT hr) {
  if (failed(hr)) throw ComError(hr);
}
// ... and a failed result of a member that set the thread's error info, a ComError with it.
inline void checkThrown(HRESULT hr) {
  if (failed(hr)) throwFromHresult(hr);
}
// Dispatch handlers of the Long and text properties over the typed get_/put_ members.
template <class T>
auto longGetter(HRESULT (T::*get)(int32_t &)) {
  return [get](T &self) {
    int32_t v = 0;
    checkResult((self.*get)(v));
    return v;
  };
}
template <class T>
auto longPutter(HRESULT (T::*put)(int32_t)) {
  return [put](T &self, int32_t v) { checkResult((self.*put)(v)); };
}
template <class T>
auto textGetter(HRESULT (T::*get)(QString &)) {
  return [get](T &self) {
    QString v;
    checkResult((self.*get)(v));
    return v;
  };
}
template <class T>
auto textPutter(HRESULT (T::*put)(const QString &)) {
  return [put](T &self, const QString &v) { checkResult((self.*put)(v)); };
}

// The optional ErrorObject argument of a call by name: an object, or none.
ComPtr<IUnknown> errorObjectArgument(const Variant &v);

}  // namespace norvik::errors::detail
