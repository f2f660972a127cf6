#pragma once
// The entry points, status bits, error codes and option numbers of an NI-488.2-compatible
// GPIB driver library (linux-gpib's libgpib.so.0 and drivers of the same interface), as the
// GPIB I/O server and the fake driver of the tests use them. The server never links against
// the driver: it loads it by name and looks the entry points up (driver.h).
#include <cstdint>

namespace norvik::ni488 {

// Status word bits.
enum Status : int {
  DCAS = 0x0001,
  DTAS = 0x0002,
  LACS = 0x0004,
  TACS = 0x0008,
  ATN = 0x0010,
  CIC = 0x0020,
  REM = 0x0040,
  LOK = 0x0080,
  CMPL = 0x0100,
  RQS = 0x0800,
  SRQI = 0x1000,
  END = 0x2000,
  TIMO = 0x4000,
  ERR = 0x8000,
};

// Error codes (the error variable after a call whose status has ERR).
enum Error : int {
  EDVR = 0,
  ECIC = 1,
  ENOL = 2,
  EADR = 3,
  EARG = 4,
  ESAC = 5,
  EABO = 6,
  ENEB = 7,
  EDMA = 8,
  EOIP = 10,
  ECAP = 11,
  EFSO = 12,
  EBUS = 14,
  ESTB = 15,
  ESRQ = 16,
  ETAB = 20,
};

// Query (ibask) and configuration (ibconfig) options.
enum Option : int {
  IbaPAD = 1,
  IbaSAD = 2,
  IbaTMO = 3,
  IbaAUTOPOLL = 7,
  IbaSC = 10,
  IbaEOSrd = 12,
  IbaEOSchar = 15,
  IbaTIMING = 17,
  IbaBNA = 0x200,
};

// Time-out codes (ibtmo, ibdev): 0 none, 5 1 ms, 6 3 ms ... 15 100 s.
enum Timeout : int { TNONE = 0, T1ms = 5, T1s = 11, T10s = 13, T100s = 15, T1000s = 17 };

// Bus line word of iblines: a "valid" bit in the low byte and the line's state in the high byte.
enum Line : int {
  ValidNDAC = 0x02,
  ValidREN = 0x10,
  ValidSRQ = 0x20,
  BusNDAC = 0x0200,
  BusREN = 0x1000,
  BusSRQ = 0x2000,
};

// Bus command bytes.
inline constexpr uint8_t kLocalLockout = 0x11;
// A 488.2 address: primary address in the low byte, secondary in the high byte; the end of a
// list and "no address".
using Addr4882 = uint16_t;
inline constexpr Addr4882 kNoAddr = 0xFFFF;

extern "C" {
using IbaskFn = int (*)(int ud, int option, int *value);
using IbclrFn = int (*)(int ud);
using IbcmdFn = int (*)(int ud, const void *commands, long count);
using IbconfigFn = int (*)(int ud, int option, int value);
using IbdevFn = int (*)(int board, int pad, int sad, int tmo, int eot, int eos);
using IbeosFn = int (*)(int ud, int eos);
using IbeotFn = int (*)(int ud, int eot);
using IbfindFn = int (*)(const char *name);
using IblinesFn = int (*)(int ud, short *lines);
using IblnFn = int (*)(int ud, int pad, int sad, short *listener);
using IblocFn = int (*)(int ud);
using IbonlFn = int (*)(int ud, int online);
using IbrdFn = int (*)(int ud, void *buffer, long count);
using IbrspFn = int (*)(int ud, char *status);
using IbsicFn = int (*)(int ud);
using IbsreFn = int (*)(int ud, int assert);
using IbtmoFn = int (*)(int ud, int code);
using IbtrgFn = int (*)(int ud);
using IbwaitFn = int (*)(int ud, int mask);
using IbwrtFn = int (*)(int ud, const void *buffer, long count);
using FindLstnFn = void (*)(int board, const Addr4882 *pads, Addr4882 *found, int limit);
using PassControlFn = void (*)(int board, Addr4882 address);
using ReceiveFn = void (*)(int board, Addr4882 address, void *buffer, long count, int term);
using SendIFCFn = void (*)(int board);
using TriggerFn = void (*)(int board, Addr4882 address);
using TriggerListFn = void (*)(int board, const Addr4882 *addresses);
// Status of the calling thread's last call (drivers that keep it per thread).
using ThreadStatusFn = int (*)();
}

}  // namespace norvik::ni488
