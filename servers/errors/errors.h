#pragma once
// The error utilities library: objects that report an error to the user and hand it back to
// the reporting program.
//
//   ZKError ("ZKError.ZKError.1")          IZKError (by name), ICOMError, INativeException
//   ErrorFormatting ("ErrorFormatting...")  IErrorFormatting (by name)
//   framework-exception class               IMFCException (by name), INativeException
//
// A program creates a ZKError and calls Message (show the error) or ThrowMessage (show it when
// enabled, then fail with it) through its COMError. ThrowMessage either sets the thread's error
// info (source "ZKError.ZKError.1") and returns the program's own code, or, once
// ThrowUsingCOleDispatchException is 1, throws a FrameworkException.
//
// The typed interfaces mirror the objects' call slots: every member answers an HRESULT and
// hands results back through its reference parameters. The same members are reachable by name
// through IDispatch for the dual interfaces, with the DISPIDs of the type library.
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"

#include <QString>
#include <QUuid>

namespace norvik::errors {

// ---- Identities ------------------------------------------------------------------------------

inline const QUuid kTypeLibId{QStringLiteral("{816F9430-FF0C-11D1-A6FB-080009DD5E4C}")};
inline const QUuid kZKErrorClsid{QStringLiteral("{816F943E-FF0C-11D1-A6FB-080009DD5E4C}")};
inline const QUuid kErrorFormattingClsid{QStringLiteral("{5D7BD677-32CB-11D2-A1FB-080009DD5E4C}")};
inline const QUuid kFrameworkExceptionClsid{
    QStringLiteral("{3F3246BC-0B78-11D2-A6FE-080009DD5E4C}")};

inline const QString kZKErrorProgId = QStringLiteral("ZKError.ZKError.1");
inline const QString kZKErrorVersionIndependentProgId = QStringLiteral("ZKError.ZKError");
inline const QString kZKErrorDescription = QStringLiteral("ZKError Class");
inline const QString kErrorFormattingProgId = QStringLiteral("ErrorFormatting.ErrorFormatting.1");
inline const QString kErrorFormattingVersionIndependentProgId =
    QStringLiteral("ErrorFormatting.ErrorFormatting");
inline const QString kErrorFormattingDescription = QStringLiteral("ErrorFormatting Class");

// ---- Interfaces ------------------------------------------------------------------------------

// Hands a composed error back to the reporting program.
class INativeException : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{D9955A93-047E-11D2-A6FD-080009DD5E4C}")); }
  virtual HRESULT Throw(int32_t errorCode, const QString &message, int32_t helpContext,
                        const QString &helpFile) = 0;
};

// Reporting through COM error information. Not callable by name.
class ICOMError : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{CB72DEE2-FFAA-11D1-A6FB-080009DD5E4C}")); }
  virtual HRESULT get_NativeException(ComPtr<INativeException> &out) = 0;
  virtual HRESULT Message(int32_t errorCode, const QString &description,
                          const QString &function = {}, int32_t lineNumber = 0,
                          const QString &fileName = {}, int32_t helpContext = 0,
                          const QString &helpFile = {},
                          const ComPtr<IUnknown> &errorObject = {}) = 0;
  virtual HRESULT ThrowMessage(int32_t errorCode, const QString &description,
                               const QString &function = {}, int32_t lineNumber = 0,
                               const QString &fileName = {}, int32_t helpContext = 0,
                               const QString &helpFile = {},
                               const ComPtr<IUnknown> &errorObject = {}) = 0;
};

// Reporting through the framework exception (FrameworkException). DISPIDs: Message 1,
// ThrowMessage 2, NativeException 3, _ErrorFormatting 4.
class IMFCException : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{3F3246BB-0B78-11D2-A6FE-080009DD5E4C}")); }
  // cExceptionPtr is accepted for the callers that pass it and otherwise not used: a number
  // that came through a call is never taken for an address.
  virtual HRESULT Message(int32_t errorCode, const QString &description,
                          const QString &function = {}, int32_t lineNumber = 0,
                          const QString &fileName = {}, int32_t helpContext = 0,
                          const QString &helpFile = {}, int32_t cExceptionPtr = 0) = 0;
  virtual HRESULT ThrowMessage(int32_t errorCode, const QString &description,
                               const QString &function = {}, int32_t lineNumber = 0,
                               const QString &fileName = {}, int32_t helpContext = 0,
                               const QString &helpFile = {}, int32_t cExceptionPtr = 0) = 0;
  virtual HRESULT get_NativeException(ComPtr<INativeException> &out) = 0;
  virtual HRESULT put__ErrorFormatting(const ComPtr<IUnknown> &formatting) = 0;
};

// Composes, shows and throws an error message. DISPIDs: NativeException 1, Message 2,
// ThrowMessage 3, DetailsIsDefault 4, DefaultHelpFile 5, EnableErrorMessageBox 6, Title 7.
class IErrorFormatting : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{5D7BD676-32CB-11D2-A1FB-080009DD5E4C}")); }
  virtual HRESULT put_NativeException(const ComPtr<INativeException> &native) = 0;
  virtual HRESULT Message(int32_t errorCode, const QString &description, const QString &function,
                          int32_t lineNumber, const QString &fileName, int32_t helpContext,
                          const QString &helpFile, const ComPtr<IUnknown> &errorObject = {}) = 0;
  virtual HRESULT ThrowMessage(int32_t errorCode, const QString &description,
                               const QString &function, int32_t lineNumber, const QString &fileName,
                               int32_t helpContext, const QString &helpFile,
                               const ComPtr<IUnknown> &errorObject = {}) = 0;
  virtual HRESULT get_DetailsIsDefault(int32_t &out) = 0;
  virtual HRESULT put_DetailsIsDefault(int32_t value) = 0;
  virtual HRESULT get_DefaultHelpFile(QString &out) = 0;
  virtual HRESULT put_DefaultHelpFile(const QString &value) = 0;
  virtual HRESULT get_EnableErrorMessageBox(int32_t &out) = 0;
  virtual HRESULT put_EnableErrorMessageBox(int32_t value) = 0;
  virtual HRESULT get_Title(QString &out) = 0;
  virtual HRESULT put_Title(const QString &value) = 0;
};

// The error object's own members. DISPIDs: COMError 1, MFCException 2, DefaultHelpFile 3,
// DetailsIsDefault 4, EnableErrorMessageBox 5, ThrowUsingCOleDispatchException 6, Title 7.
class IZKError : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{816F943D-FF0C-11D1-A6FB-080009DD5E4C}")); }
  virtual HRESULT get_COMError(ComPtr<ICOMError> &out) = 0;
  // Creates the framework-exception object on first use; E_FAIL and a null pointer when it
  // cannot be created.
  virtual HRESULT get_MFCException(ComPtr<IMFCException> &out) = 0;
  virtual HRESULT get_DefaultHelpFile(QString &out) = 0;
  virtual HRESULT put_DefaultHelpFile(const QString &value) = 0;
  virtual HRESULT get_DetailsIsDefault(int32_t &out) = 0;
  virtual HRESULT put_DetailsIsDefault(int32_t value) = 0;
  virtual HRESULT get_EnableErrorMessageBox(int32_t &out) = 0;
  virtual HRESULT put_EnableErrorMessageBox(int32_t value) = 0;
  virtual HRESULT get_ThrowUsingCOleDispatchException(int32_t &out) = 0;
  // S_OK when a native exception is wired afterwards, E_FAIL otherwise.
  virtual HRESULT put_ThrowUsingCOleDispatchException(int32_t value) = 0;
  virtual HRESULT get_Title(QString &out) = 0;
  virtual HRESULT put_Title(const QString &value) = 0;
};

// Whether an interface's failures come with error information.
class ISupportErrorInfo : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{DF0B3D60-548F-101B-8E65-08002B2BF8F8}")); }
  virtual HRESULT InterfaceSupportsErrorInfo(const QUuid &iid) = 0;  // S_OK or S_FALSE
};

// COM error information as an object: what a caught error carries, handed to Message as its
// ErrorObject to report it as the prior error.
class IErrorInfo : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{1CF2B120-547D-101B-8E65-08002B2BF8F8}")); }
  virtual QString source() = 0;
  virtual QString description() = 0;
  virtual QString helpFile() = 0;
  virtual int32_t helpContext() = 0;
};

// Interface id of the runtime's error object (Err): an object answering it is read by name
// for its Source and Description when given as a prior error.
inline const QUuid kRuntimeErrorObjectIid{QStringLiteral("{A4C466B8-499F-101B-BB78-00AA00383CBB}")};

// ---- The framework exception -----------------------------------------------------------------

// The exception that the framework-exception object throws: the program's code, the details
// text as its description, help file and context, and the library's source. It is a ComError,
// so the dispatch edge of a caller turns it into the code and error information like any other.
class FrameworkException : public ComError {
 public:
  explicit FrameworkException(ErrorInfo info);
  ~FrameworkException() override;
};

// ---- Creation --------------------------------------------------------------------------------
// The classes are also registered in process under their class ids (and the ProgIDs
// "ZKError.ZKError.1" and "ErrorFormatting.ErrorFormatting.1"), so createObject finds them in
// any program that links this library; the module ZKErrorUtilities registers them for others.

ComPtr<IZKError> newZKError();
ComPtr<IErrorFormatting> newErrorFormatting();
ComPtr<IMFCException> newFrameworkExceptionObject();

// An error-information object holding `info` (for a prior error).
ComPtr<IErrorInfo> newErrorInfo(const ErrorInfo &info);

// The ProgID under which the library's errors are reported ("ZKError.ZKError.1" as the class
// registry gives it for the ZKError class id).
QString errorSource();

}  // namespace norvik::errors
