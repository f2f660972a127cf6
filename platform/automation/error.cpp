/*
 * Moves errors between three forms: HRESULT codes, ComError exceptions and an error record kept
 * per thread. On the way out, errorToHresult turns an exception into a code and leaves its details
 * in the record. On the way back, throwFromHresult takes the record and, if it belongs to the
 * given code, throws an exception with those details. Both must run on the same thread, with no
 * other use of the record between them. The text tables supply a description where an error brings
 * none.
 */
#include "platform/automation/error.h"

#include <new>
#include <utility>

namespace norvik {

// A runtime error carries its number in the low 16 bits of the HRESULT: a code ending in 0x01B6
// gives 438. Other codes come back whole, so failures among them are negative.
int32_t ErrorInfo::number() const {
  if (isRuntimeError(hr)) return static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFFu);
  return hr;
}

// Expects the bare runtime number, not an HRESULT; hresultText does the unwrapping.
QString runtimeErrorText(int n) {
  switch (n) {
    case 3:
      return QStringLiteral("Return without GoSub");
    case 5:
      return QStringLiteral("Invalid procedure call or argument");
    case 6:
      return QStringLiteral("Overflow");
    case 7:
      return QStringLiteral("Out of memory");
    case 9:
      return QStringLiteral("Subscript out of range");
    case 10:
      return QStringLiteral("This array is fixed or temporarily locked");
    case 11:
      return QStringLiteral("Division by zero");
    case 13:
      return QStringLiteral("Type mismatch");
    case 14:
      return QStringLiteral("Out of string space");
    case 17:
      return QStringLiteral("Can't perform requested operation");
    case 28:
      return QStringLiteral("Out of stack space");
    case 35:
      return QStringLiteral("Sub or Function not defined");
    case 48:
      return QStringLiteral("Error in loading DLL");
    case 51:
      return QStringLiteral("Internal error");
    case 52:
      return QStringLiteral("Bad file name or number");
    case 53:
      return QStringLiteral("File not found");
    case 54:
      return QStringLiteral("Bad file mode");
    case 55:
      return QStringLiteral("File already open");
    case 57:
      return QStringLiteral("Device I/O error");
    case 58:
      return QStringLiteral("File already exists");
    case 61:
      return QStringLiteral("Disk full");
    case 62:
      return QStringLiteral("Input past end of file");
    case 63:
      return QStringLiteral("Bad record number");
    case 67:
      return QStringLiteral("Too many files");
    case 68:
      return QStringLiteral("Device unavailable");
    case 70:
      return QStringLiteral("Permission denied");
    case 71:
      return QStringLiteral("Disk not ready");
    case 74:
      return QStringLiteral("Can't rename with different drive");
    case 75:
      return QStringLiteral("Path/File access error");
    case 76:
      return QStringLiteral("Path not found");
    case 91:
      return QStringLiteral("Object variable or With block variable not set");
    case 92:
      return QStringLiteral("For loop not initialized");
    case 93:
      return QStringLiteral("Invalid pattern string");
    case 94:
      return QStringLiteral("Invalid use of Null");
    case 321:
      return QStringLiteral("Invalid file format");
    case 322:
      return QStringLiteral("Can't create necessary temporary file");
    case 380:
      return QStringLiteral("Invalid property value");
    case 381:
      return QStringLiteral("Invalid property array index");
    case 382:
      return QStringLiteral("Set not supported at runtime");
    case 383:
      return QStringLiteral("Set not supported (read-only property)");
    case 387:
      return QStringLiteral("Set not permitted");
    case 393:
      return QStringLiteral("Get not supported at runtime");
    case 394:
      return QStringLiteral("Get not supported (write-only property)");
    case 423:
      return QStringLiteral("Property or method not found");
    case 424:
      return QStringLiteral("Object required");
    case 429:
      return QStringLiteral("ActiveX component can't create object");
    case 430:
      return QStringLiteral("Class doesn't support Automation");
    case 432:
      return QStringLiteral("File name or class name not found during Automation operation");
    case 438:
      return QStringLiteral("Object doesn't support this property or method");
    case 440:
      return QStringLiteral("Automation error");
    case 445:
      return QStringLiteral("Object doesn't support this action");
    case 446:
      return QStringLiteral("Object doesn't support named arguments");
    case 447:
      return QStringLiteral("Object doesn't support current locale setting");
    case 448:
      return QStringLiteral("Named argument not found");
    case 449:
      return QStringLiteral("Argument not optional");
    case 450:
      return QStringLiteral("Wrong number of arguments or invalid property assignment");
    case 451:
      return QStringLiteral(
          "Property let procedure not defined and property get procedure did not return an object");
    case 453:
      return QStringLiteral("Specified DLL function not found");
    case 457:
      return QStringLiteral("This key is already associated with an element of this collection");
    case 458:
      return QStringLiteral("Variable uses an Automation type not supported in Visual Basic");
    case 462:
      return QStringLiteral("The remote server machine does not exist or is unavailable");
    case 481:
      return QStringLiteral("Invalid picture");
    case 482:
      return QStringLiteral("Printer error");
    case 735:
      return QStringLiteral("Can't save file to TEMP");
    case 744:
      return QStringLiteral("Search text not found");
    case 746:
      return QStringLiteral("Replacements too long");
    // Numbers without an entry, such as those a program defines for itself, share this general
    // text.
    default:
      return QStringLiteral("Application-defined or object-defined error");
  }
}

QString hresultText(HRESULT hr) {
  // Runtime errors go first because the switch below does not list them; there they would all end
  // as "Automation error".
  if (isRuntimeError(hr)) return runtimeErrorText(ErrorInfo{hr}.number());
  // The switch is on the unsigned value because labels such as 0x80004001 don't fit in a signed
  // 32-bit integer.
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u:
      return QStringLiteral("The operation completed successfully.");
    case 0x80004001u:
      return QStringLiteral("Not implemented");
    case 0x80004002u:
      return QStringLiteral("No such interface supported");
    case 0x80004003u:
      return QStringLiteral("Invalid pointer");
    case 0x80004004u:
      return QStringLiteral("Operation aborted");
    case 0x80004005u:
      return QStringLiteral("Unspecified error");
    case 0x8000FFFFu:
      return QStringLiteral("Catastrophic failure");
    // Codes of the form 0x8007xxxx wrap a Win32 error in their low 16 bits: 0x80070005 is Win32
    // error 5, access denied.
    case 0x80070005u:
      return QStringLiteral("Access is denied.");
    case 0x80070006u:
      return QStringLiteral("The handle is invalid.");
    case 0x8007000Eu:
      return QStringLiteral("Not enough storage is available to complete this operation.");
    case 0x80070057u:
      return QStringLiteral("The parameter is incorrect.");
    case 0x8007007Eu:
      return QStringLiteral("The specified module could not be found.");
    case 0x8007007Fu:
      return QStringLiteral("The specified procedure could not be found.");
    // The 0x8002xxxx codes are those of IDispatch itself. 0x80020003 has its own text here and is
    // a different code from runtime error 438, which MemberNotFound uses.
    case 0x80020003u:
      return QStringLiteral("Member not found.");
    case 0x80020004u:
      return QStringLiteral("Parameter not found.");
    case 0x80020005u:
      return QStringLiteral("Type mismatch.");
    case 0x80020006u:
      return QStringLiteral("Unknown name.");
    case 0x80020008u:
      return QStringLiteral("Bad variable type.");
    case 0x80020009u:
      return QStringLiteral("Exception occurred.");
    case 0x8002000Au:
      return QStringLiteral("Out of present range.");
    case 0x8002000Bu:
      return QStringLiteral("Invalid index.");
    case 0x8002000Eu:
      return QStringLiteral("Invalid number of parameters.");
    case 0x8002000Fu:
      return QStringLiteral("Parameter not optional.");
    case 0x80040110u:
      return QStringLiteral("Class does not support aggregation (or class object is remote)");
    case 0x80040111u:
      return QStringLiteral("ClassFactory cannot supply requested class");
    case 0x80040150u:
      return QStringLiteral("Could not read key from registry");
    case 0x80040151u:
      return QStringLiteral("Could not write key to registry");
    case 0x80040154u:
      return QStringLiteral("Class not registered");
    case 0x80040200u:
      return QStringLiteral("Error in registering type library");
    case 0x80040201u:
      return QStringLiteral("Error in registering class");
    case 0x800401F3u:
      return QStringLiteral("Invalid class string");
    case 0x800401F8u:
      return QStringLiteral("DLL for class not found");
    case 0x800401F9u:
      return QStringLiteral("Error in the DLL");
    default:
      return QStringLiteral("Automation error");
  }
}

// The parameters put the description before the source, while ErrorInfo holds the source first.
// Keep the swap in the initializer: both are strings, so the compiler would not notice a mix-up.
ComError::ComError(HRESULT hr, QString description, QString source, QString helpFile,
                   int32_t helpContext)
    : ComError(ErrorInfo{hr, std::move(source), std::move(description), std::move(helpFile),
                         helpContext}) {}

// The constructor above ends here too, so an empty description is filled in for both. That must
// happen before what_ is built, or what() would return an empty string for an error given only by
// its code.
ComError::ComError(ErrorInfo info) : info_(std::move(info)) {
  if (info_.description.isEmpty()) info_.description = hresultText(info_.hr);
  // what() has to return a char pointer, so the text is kept a second time as UTF-8.
  what_ = info_.description.toStdString();
}

ComError::~ComError() = default;

// Builds the exception without throwing it; callers write `throw ComError::runtime(...)`. With no
// description, the standard text for the number is used, so 13 reads "Type mismatch".
ComError ComError::runtime(int n, QString description) {
  return ComError(runtimeError(n), std::move(description));
}

// The pointer refers to what_ and is valid only as long as this exception object lives.
const char *ComError::what() const noexcept { return what_.c_str(); }

// The error is an ordinary 438 to anyone who looks at the number. The separate type lets forEach
// catch just this case and try another way; the member's name is stored beside the text, not in
// it.
MemberNotFound::MemberNotFound(QString member)
    : ComError(runtimeError(438)), member_(std::move(member)) {}

namespace {
// One record per thread, so errors on different threads don't overwrite each other. It holds only
// the latest error.
thread_local std::optional<ErrorInfo> t_errorInfo;
}

void setErrorInfo(ErrorInfo info) { t_errorInfo = std::move(info); }

// Reading takes the record away, so the same details can't be attached to a later error.
std::optional<ErrorInfo> getErrorInfo() {
  std::optional<ErrorInfo> out;
  // Swapping with an empty optional leaves the record empty. Moving from it would leave it
  // engaged, holding a moved-from value.
  out.swap(t_errorInfo);
  return out;
}

void clearErrorInfo() { t_errorInfo.reset(); }

// Rethrows the exception to sort it by type, so it can be given std::current_exception() from
// within a catch block. A null pointer means no error: the result is S_OK and the thread's record
// stays untouched.
HRESULT errorToHresult(std::exception_ptr error) {
  if (!error) return S_OK;
  try {
    std::rethrow_exception(error);
  } catch (const ComError &e) {
    // Only the ErrorInfo crosses over, not the C++ type: a MemberNotFound sent through here comes
    // back from throwFromHresult as a plain ComError.
    setErrorInfo(e.info());
    return e.hr();
  } catch (const std::bad_alloc &) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one.
    // The text is given explicitly because the record is filled directly, without the ComError
    // constructor that would add it.
    setErrorInfo(ErrorInfo{E_OUTOFMEMORY, {}, hresultText(E_OUTOFMEMORY)});
    return E_OUTOFMEMORY;
  } catch (const std::exception &e) {
    setErrorInfo(ErrorInfo{E_FAIL, {}, QString::fromLocal8Bit(e.what())});
    return E_FAIL;
  } catch (...) {
    // An exception of unknown type has no text to offer. Clearing the record keeps an older
    // error's details from being read as belonging to this one.
    clearErrorInfo();
    return E_UNEXPECTED;
  }
}

// Throws for whatever code it is given, S_OK included, so callers must check for failure first.
void throwFromHresult(HRESULT hr) {
  // The record is used up even when it doesn't match the code.
  std::optional<ErrorInfo> info = getErrorInfo();
  // Comparing the codes guards against a leftover record. If it holds E_FAIL and `hr` is
  // E_OUTOFMEMORY, its details are dropped and the exception gets the standard text for
  // E_OUTOFMEMORY.
  if (info && info->hr == hr) throw ComError(std::move(*info));
  throw ComError(hr);
}

}  // namespace norvik
