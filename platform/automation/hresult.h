/*
 * Defines the status codes as compile-time 32-bit signed constants, with helpers to build and test
 * them. The sign carries the outcome: a code with its top bit set is negative once cast, and
 * failed() and succeeded() look at nothing else. Runtime error numbers share the same space under
 * their own upper 16 bits.
 */
#pragma once
// Status codes of calls across object boundaries. A failure has the top bit set.
#include <cstdint>

namespace norvik {

using HRESULT = int32_t;

// Codes are written as unsigned hex because those with the top bit set do not fit int32_t;
// 0x80004005 becomes -2147467259.
constexpr HRESULT hresult(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
// Positive, so succeeded() accepts it; a caller that must tell it from S_OK has to compare the
// value itself.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresult(0x80004002u);
constexpr HRESULT E_POINTER = hresult(0x80004003u);
constexpr HRESULT E_ABORT = hresult(0x80004004u);
constexpr HRESULT E_FAIL = hresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFFu);
// Codes starting 0x8007 hold a Win32 error in their low 16 bits, here 5.
constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005u);
constexpr HRESULT E_HANDLE = hresult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hresult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = hresult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = hresult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = hresult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = hresult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = hresult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = hresult(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresult(0x8002000Fu);

constexpr HRESULT REGDB_E_READREGDB = hresult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = hresult(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111u);
constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201u);
constexpr HRESULT CO_E_CLASSSTRING = hresult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = hresult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = hresult(0x800401F9u);
// Win32 codes carried as HRESULTs: a module that cannot be loaded, an entry point that is missing.
constexpr HRESULT HRESULT_MOD_NOT_FOUND = hresult(0x8007007Eu);
constexpr HRESULT HRESULT_PROC_NOT_FOUND = hresult(0x8007007Fu);

// Errors of the language runtime travel as 0x800A0000 + number.
constexpr HRESULT runtimeError(int n) { return hresult(0x800A0000u + static_cast<uint32_t>(n)); }
// Compares the upper 16 bits only: error 13 travels as 0x800A000D, which masks to 0x800A0000. A
// number above 65535 would carry into the upper half and no longer be recognized.
constexpr bool isRuntimeError(HRESULT hr) {
  return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u;
}

constexpr bool failed(HRESULT hr) { return hr < 0; }
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }

}  // namespace norvik
