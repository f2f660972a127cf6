// ErrorFormatting: composes an error report's texts, adds an earlier error, shows the error
// dialog and throws the details through a native exception.
#include "platform/automation/errors.h"
#include "platform/components/components.h"
#include "servers/errors/log.h"
#include "platform/ui/ui.h"
#include "servers/errors/error_dialog.h"
#include "servers/errors/internal.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>

namespace norvik::errors {

namespace {

const QString kUnknownError = QStringLiteral("Unknown Error");
const QString kExceptionComplaint = QStringLiteral("Exception in ZKErrorUtilities!");

// Composes a report, shows it and, for ThrowMessage, passes it on through a native exception. The
// steps hand their results to each other through the members, so details_ and the help fields hold
// the latest report and are overwritten by the next one.
class ErrorFormattingObject
    : public Dispatchable<ErrorFormattingObject, IErrorFormatting, ISupportErrorInfo,
                          detail::IErrorFormattingWiring> {
 public:
  static const DispatchTable<ErrorFormattingObject> &dispatchTable();

  // ---- IErrorFormatting
  HRESULT put_NativeException(const ComPtr<INativeException> &native) override {
    if (!native)
      assertBox(QStringLiteral("CErrorFormatting::put_NativeException"),
                QStringLiteral("NULL value for INativeException!"));
    // Null is stored as well and clears both members. native_ is what the calls use; nativeRef_
    // holds the reference that keeps a caller's object alive.
    native_ = native.get();
    nativeRef_ = native;
    return S_OK;
  }

  HRESULT Message(int32_t errorCode, const QString &description, const QString &function,
                  int32_t lineNumber, const QString &fileName, int32_t helpContext,
                  const QString &helpFile, const ComPtr<IUnknown> &errorObject) override {
    // The outcome of the steps is not reported back: showReport returns S_OK even when one of them
    // logged a failure.
    return showReport(
        {errorCode, description, function, lineNumber, fileName, helpContext, helpFile},
        errorObject);
  }

  HRESULT ThrowMessage(int32_t errorCode, const QString &description, const QString &function,
                       int32_t lineNumber, const QString &fileName, int32_t helpContext,
                       const QString &helpFile, const ComPtr<IUnknown> &errorObject) override {
    return throwMessageThrough(
        native_, {errorCode, description, function, lineNumber, fileName, helpContext, helpFile},
        errorObject);
  }

  HRESULT get_DetailsIsDefault(int32_t &out) override {
    out = detailsIsDefault_;
    return S_OK;
  }
  HRESULT put_DetailsIsDefault(int32_t value) override {
    // Stored as 0 or 1 because displayStep compares with 1; an automation True, which arrives as
    // -1, becomes 1.
    detailsIsDefault_ = value != 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT get_DefaultHelpFile(QString &out) override {
    out = defaultHelpFile_;
    return S_OK;
  }
  HRESULT put_DefaultHelpFile(const QString &value) override {
    defaultHelpFile_ = value;
    return S_OK;
  }
  HRESULT get_EnableErrorMessageBox(int32_t &out) override {
    out = enableErrorMessageBox_;
    return S_OK;
  }
  HRESULT put_EnableErrorMessageBox(int32_t value) override {
    enableErrorMessageBox_ = value != 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT get_Title(QString &out) override {
    out = title_;
    return S_OK;
  }
  HRESULT put_Title(const QString &value) override {
    title_ = value;
    return S_OK;
  }

  // ---- ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(const QUuid &iid) override {
    // S_FALSE is the standard answer for an interface that does not provide error information.
    return iid == INativeException::iid() || iid == IErrorFormatting::iid() ? S_OK : S_FALSE;
  }

  // ---- wiring
  void wireNativeException(INativeException *native) override {
    if (!native)
      assertBox(QStringLiteral("CErrorFormatting::put_NativeException"),
                QStringLiteral("NULL value for INativeException!"));
    // Takes a bare pointer without a reference and lets go of one put earlier. The wired object
    // has to outlive its use here, or be taken out through unwireNativeException first.
    native_ = native;
    nativeRef_ = nullptr;
  }
  void unwireNativeException(INativeException *native) override {
    // Only the object now wired can remove itself, so a late call for an earlier one leaves its
    // successor in place.
    if (native_ != native) return;
    native_ = nullptr;
    nativeRef_ = nullptr;
  }
  INativeException *wiredNativeException() override { return native_; }

  // Shows the report if the settings ask for it, then throws it through `target`, which need not
  // be the wired native_. The HRESULT returned is the one the throw produced, not that of the
  // display.
  HRESULT throwMessageThrough(INativeException *target, const ErrorReport &report,
                              const ComPtr<IUnknown> &errorObject) override {
    if (!target)
      assertBox(QStringLiteral("ThrowMessage"), QStringLiteral("NULL native exception pointer!"));
    const ComPtr<INativeException> keep(target);  // alive through the modal dialog
    // Tells displayStep that the report is also going to be thrown, which lets it leave out the
    // box. It is cleared again below because displayStep can end in its catch block before
    // clearing it.
    throwing_ = true;
    showReport(report, errorObject);
    throwing_ = false;
    // By now details_ also holds the text of the earlier error, so the caller receives both. The
    // copies keep this report's values apart from the members, which another report on this object
    // would overwrite.
    const QString details = details_;
    const QString helpFile = helpFile_;
    const int32_t helpContext = helpContext_;
    // Without a native exception the error still goes back to the caller, as error information.
    if (!keep) return detail::throwAsErrorInfo(report.errorCode, details, helpContext, helpFile);
    return keep->Throw(report.errorCode, details, helpContext, helpFile);
  }

 private:
  // The order matters: formatStep replaces details_, priorErrorStep appends to it, and displayStep
  // parses the finished text. Appending first would lose the earlier error.
  HRESULT showReport(const ErrorReport &report, const ComPtr<IUnknown> &errorObject) {
    formatStep(report);
    if (errorObject) priorErrorStep(errorObject);
    displayStep();
    return S_OK;
  }

  void formatStep(const ErrorReport &report) {
    try {
      // The result lands in a local first, so the members change only once formatMessage has
      // succeeded.
      FormattedMessage m = formatMessage(report, defaultHelpFile_);
      shortMessage_ = std::move(m.shortMessage);
      details_ = std::move(m.details);
      helpFile_ = std::move(m.helpFile);
      helpContext_ = m.helpContext;
    } catch (...) {
      logFailure();
      assertBox(QStringLiteral("CErrorFormatting::FormatMessage"), kExceptionComplaint);
    }
  }

  // Tries IErrorInfo first and the runtime's error object second. An object that offers both is
  // added once, since the first match returns. Only details_ grows; the short message stays as
  // formatted.
  void priorErrorStep(const ComPtr<IUnknown> &errorObject) {
    if (auto info = query<IErrorInfo>(errorObject)) {
      details_ += priorErrorText(info->source(), info->description());
      return;
    }
    if (errorObject->queryInterface(kRuntimeErrorObjectIid)) {
      // The runtime's error object: its Source and Description by name. An object that cannot
      // answer them adds nothing.
      try {
        const auto err = query<IDispatch>(errorObject);
        if (!err) return;
        // Both values are read before details_ is touched, so a ComError from either leaves the
        // text without a half-written entry.
        const QString source = get(err, u"Source").toString();
        const QString description = get(err, u"Description").toString();
        details_ += priorErrorText(source, description);
      } catch (const ComError &) {
        logFailure();
      }
      return;
    }
    assertBox(QStringLiteral("CErrorFormatting::Message"),
              QStringLiteral("QueryInterface failed for ErrorInfo and ErrorObject!"));
  }

  void displayStep() {
    try {
      // Both conditions are needed to skip the box. Message always gets this far with throwing_
      // false and so shows it whatever EnableErrorMessageBox says, while ThrowMessage shows it
      // only when the property is on.
      if (enableErrorMessageBox_ == 0 && throwing_) {
        throwing_ = false;
        return;
      }
      // Declared outside the inner try: if parsing throws, it keeps its initial value and the
      // dialog still opens.
      ParsedDetails parsed;
      try {
        parsed = parseOutHelpInfo(details_, defaultHelpFile_);
      } catch (...) {
        logFailure();
        assertBox(QStringLiteral("CErrorFormatting::ParseOutHelpInfo"), kExceptionComplaint);
      }
      // The parsed text has its own member, because details_ is still needed in full by
      // throwMessageThrough.
      shownDetails_ = std::move(parsed.shownDetails);
      help_ = std::move(parsed.help);

      // 1500 Hz, then 2500 Hz, a quarter second each.
      ui::beep();
      ui::beep();

      // On the heap: the owner window may close while the dialog runs, and takes it along.
      QPointer<ErrorDialog> dialog = new ErrorDialog(QApplication::activeWindow());
      // Runs on every way out, including an exception from runModal. If the owner has already
      // destroyed the dialog, the QPointer is null and the delete does nothing.
      const auto cleanup = qScopeGuard([&dialog] { delete dialog.data(); });
      // The setters come before runModal because the dialog reads these values once, when it is
      // first shown.
      dialog->setCaption(title_);
      dialog->setShortMessage(shortMessage_);
      dialog->setDetails(shownDetails_);
      dialog->setDetailsFirst(detailsIsDefault_ == 1);
      dialog->setHelpReferences(help_);
      // The result code is ignored: Continue, Escape and the close box all give the same one.
      ui::services().runModal(*dialog);
      throwing_ = false;
    } catch (...) {
      logFailure();
      assertBox(QStringLiteral("CErrorFormatting::DisplayMessage"), kExceptionComplaint);
    }
  }

  INativeException *native_ = nullptr;  // the object ThrowMessage throws through
  ComPtr<INativeException> nativeRef_;  // its reference when a caller put it
  QString shortMessage_;
  QString details_;
  // Set with helpContext_ by formatStep and passed to the throw; the dialog's help button works
  // from help_ instead.
  QString helpFile_;
  QString shownDetails_;
  int32_t helpContext_ = 0;
  std::vector<HelpReference> help_;
  // Off at the start, so ThrowMessage shows no box until a caller turns this on.
  int32_t enableErrorMessageBox_ = 0;
  int32_t detailsIsDefault_ = 0;
  // True only while throwMessageThrough has a report on its way through showReport.
  bool throwing_ = false;
  QString defaultHelpFile_;
  QString title_ = kDefaultTitle;
};

// Describes the object to callers that reach it by name or dispatch id. The table is built on the
// first call and shared by all instances. The ids are part of the interface: a client that has
// stored them breaks if they are renumbered.
const DispatchTable<ErrorFormattingObject> &ErrorFormattingObject::dispatchTable() {
  using E = ErrorFormattingObject;
  // Empty and Nothing both become a null pointer. An object without INativeException is a type
  // mismatch, and so is a plain value such as the number 5. The same handler serves put and
  // putRef, so assignment with or without Set behaves alike.
  auto putNative = [](E &e, const Variant &v) {
    ComPtr<INativeException> native;
    if (v.isObject() && !v.isNothing()) {
      native = query<INativeException>(v.toUnknown());
      if (!native) throw ComError::runtime(rterr::kTypeMismatch);
    } else if (!v.isObject() && !v.isEmpty()) {
      throw ComError::runtime(rterr::kTypeMismatch);
    }
    detail::checkResult(e.put_NativeException(native));
  };
  // Makes the handler for either method, since their arguments are the same. The results need
  // different checks: Message returns S_OK, while ThrowMessage returns whatever the throw
  // produced. The error object is last and defaults to an empty Variant, which errorObjectArgument
  // turns into null.
  auto message = [](bool throwing) {
    return [throwing](E &e, int32_t code, const QString &description, const QString &function,
                      int32_t line, const QString &file, int32_t context, const QString &helpFile,
                      const Variant &errorObject) {
      const ComPtr<IUnknown> prior = detail::errorObjectArgument(errorObject);
      if (throwing)
        detail::checkThrown(
            e.ThrowMessage(code, description, function, line, file, context, helpFile, prior));
      else
        detail::checkResult(
            e.Message(code, description, function, line, file, context, helpFile, prior));
    };
  };
  static const auto table =
      DispatchTable<E>(QStringLiteral("ErrorFormatting"))
          .put(QStringLiteral("NativeException"), putNative, {.dispid = 1})
          .putRef(QStringLiteral("NativeException"), putNative, {.dispid = 1})
          .method(QStringLiteral("Message"), message(false), {.dispid = 2, .defaults = {Variant()}})
          .method(QStringLiteral("ThrowMessage"), message(true),
                  {.dispid = 3, .defaults = {Variant()}})
          .property(QStringLiteral("DetailsIsDefault"),
                    detail::longGetter(&E::get_DetailsIsDefault),
                    detail::longPutter(&E::put_DetailsIsDefault), {.dispid = 4})
          .property(QStringLiteral("DefaultHelpFile"), detail::textGetter(&E::get_DefaultHelpFile),
                    detail::textPutter(&E::put_DefaultHelpFile), {.dispid = 5})
          .property(QStringLiteral("EnableErrorMessageBox"),
                    detail::longGetter(&E::get_EnableErrorMessageBox),
                    detail::longPutter(&E::put_EnableErrorMessageBox), {.dispid = 6})
          .property(QStringLiteral("Title"), detail::textGetter(&E::get_Title),
                    detail::textPutter(&E::put_Title), {.dispid = 7});
  return table;
}

// Ties the class id and the program id to a factory for this class; nothing here refers to the
// constant by name.
const components::InProcessClass registration{kErrorFormattingClsid, kErrorFormattingProgId,
                                              components::factoryOf<ErrorFormattingObject>()};

}  // namespace

ComPtr<IErrorFormatting> newErrorFormatting() { return makeObject<ErrorFormattingObject>(); }

namespace detail {

// Builds the error information for a throw that has no native exception to go through. An empty
// message is replaced by "Unknown Error", so the description always has text.
ErrorInfo thrownErrorInfo(int32_t errorCode, const QString &message, int32_t helpContext,
                          const QString &helpFile) {
  ErrorInfo info;
  info.description = message.isEmpty() ? kUnknownError : message;
  info.source = errorSource();
  // Help file and context are set together or not at all: context 12 with an empty file name
  // leaves both at their initial values.
  if (helpContext != 0 && !helpFile.isEmpty()) {
    info.helpFile = helpFile;
    info.helpContext = helpContext;
  }
  // A nonzero errorCode is kept as it is. With code 0 the message decides: "Disk full" gives
  // DISP_E_EXCEPTION, an empty one 0x80040000, so zero never comes back as the result.
  info.hr = errorCode != 0      ? errorCode
            : message.isEmpty() ? hresult(0x80040000u)
                                : DISP_E_EXCEPTION;
  return info;
}

HRESULT throwAsErrorInfo(int32_t errorCode, const QString &message, int32_t helpContext,
                         const QString &helpFile) {
  ErrorInfo info = thrownErrorInfo(errorCode, message, helpContext, helpFile);
  // Read before the move below, after which the contents of `info` can no longer be relied on.
  const HRESULT hr = info.hr;
  setErrorInfo(std::move(info));
  return hr;
}

// Empty, missing and Nothing all mean that there is no earlier error and give a null pointer,
// which makes showReport skip priorErrorStep. Other values that are not objects, such as a string,
// raise a type mismatch before any report is composed.
ComPtr<IUnknown> errorObjectArgument(const Variant &v) {
  if (v.isEmpty() || v.isMissing() || v.isNothing()) return {};
  if (!v.isObject()) throw ComError::runtime(rterr::kTypeMismatch);
  return v.toUnknown();
}

}  // namespace detail

}  // namespace norvik::errors
