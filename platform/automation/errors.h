#pragma once
// Numbers of the runtime errors the code raises (ComError::runtime) and looks for. Callers by
// name, scripts and support logs know an error by its number, so each keeps its value; the
// standard text of each is runtimeErrorText() (platform/automation/error.h).
namespace norvik::rterr {

inline constexpr int kInvalidCall = 5;             // Invalid procedure call or argument
inline constexpr int kOverflow = 6;                // Overflow
inline constexpr int kOutOfMemory = 7;             // Out of memory
inline constexpr int kSubscriptOutOfRange = 9;     // Subscript out of range
inline constexpr int kDivisionByZero = 11;         // Division by zero
inline constexpr int kTypeMismatch = 13;           // Type mismatch
inline constexpr int kFileNotFound = 53;           // File not found
inline constexpr int kInputPastEnd = 62;           // Input past end of file
inline constexpr int kPathFileAccess = 75;         // Path/File access error
inline constexpr int kObjectNotSet = 91;           // Object variable or With block variable not set
inline constexpr int kInvalidUseOfNull = 94;       // Invalid use of Null
inline constexpr int kResourceNotFound = 326;      // Resource with identifier '…' not found
inline constexpr int kDataValueNotFound = 327;     // Data value named '…' not found
inline constexpr int kInvalidPropertyValue = 380;  // Invalid property value
inline constexpr int kReadOnlyProperty = 383;      // Set not supported (read-only property)
inline constexpr int kCannotCreateObject = 429;    // ActiveX component can't create object
inline constexpr int kNoSuchMember = 438;          // Object doesn't support this property or method
inline constexpr int kArgNotOptional = 449;        // Argument not optional
inline constexpr int kWrongArgCount =
    450;  // Wrong number of arguments or invalid property assignment
inline constexpr int kDuplicateKey = 457;  // This key is already associated with an element ...

}  // namespace norvik::rterr
