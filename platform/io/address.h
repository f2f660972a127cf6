#pragma once
// Address texts of instruments, taken apart. An address is kept by its session exactly as it
// was written; parsing only decides which transport serves it and with what parameters.
//
//   GPIB[n]::pad[::sad][::INSTR]            GPIB device (board n, primary and secondary address);
//   GPIBn,pad[,sad]                         the same with commas; GPIBn alone is board n itself
//   TCPIP[n]::host::port::SOCKET            raw socket
//   TCPIP[n]::host[::device]::INSTR         LAN instrument (VXI-11)
//   COMn[::settings]  ASRLn[::INSTR][::settings]   serial port, settings as
//                                           BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR
//   USB[n]::vendor::product::serial[::INSTR]
//   visa://HOST/address                     an address on another computer
//
// Keywords are matched without regard to letter case.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace norvik::io {

enum class Parity { None, Odd, Even };
enum class Handshake { None, XonXoff, RtsCts, DtrDsr };

struct SerialSettings {
  int baudRate = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;
  Handshake handshake = Handshake::None;
  bool operator==(const SerialSettings &) const = default;
};

// The codes of the RS-232 settings object and of IIOSerial.SerialHandshake:
// 1 none, 2 XON/XOFF, 3 RTS/CTS, 4 DTR/DSR; parity 1 none, 2 odd, 3 even.
int handshakeCode(Handshake h);
Handshake handshakeFromCode(int code);  // unknown codes give None
QString handshakeText(Handshake h);     // "", "XON_XOFF", "RTS_CTS", "DTR_DSR"
QString parityText(Parity p);           // "NONE", "ODD", "EVEN"

enum class AddressKind { Gpib, Socket, Vxi11, Serial, Usb, Remote, Custom };

struct Address {
  AddressKind kind = AddressKind::Custom;
  QString text;    // as written
  QString prefix;  // first field without its number, upper-cased ("GPIB", "COM", "SIM", ...)
  int board = 0;   // the number behind the prefix (GPIB board, TCPIP interface, COM port)
  // Socket and VXI-11
  QString host;
  uint16_t port = 0;
  QString device;  // VXI-11 device name, "inst0" when not given
  // GPIB
  int primary = -1;  // -1: the address names the board itself
  int secondary = -1;
  // Serial
  SerialSettings serial;
  bool serialSettingsGiven = false;
  // USB
  QString usbVendor, usbProduct, usbSerial;
  // Remote
  QString remoteHost;
  QString remoteAddress;
  // The fields of the address split at "::" (custom transports read what they need).
  QStringList fields;
};

// Takes an address apart; throws IoError (runtime error 5 text) with a message saying what is
// wrong for an address of a known kind that is malformed, or of no known kind.
// `customPrefixes` are upper-case prefixes of transports registered at run time.
Address parseAddress(QStringView text, const QStringList &customPrefixes = {});

// The serial settings suffix "BAUD=…,PARITY=…,SIZE=…,HANDSHAKE=…": every key optional, in any
// order and letter case; an empty value keeps the default. Throws IoError on anything else.
SerialSettings parseSerialSettings(QStringView text, const SerialSettings &defaults = {});
// The suffix form of settings (without the leading "::").
QString serialSettingsText(const SerialSettings &s);

// Glob match of an address against a Find pattern ("COM*", "GPIB?*", "?*"): '*' any run,
// '?' one character, letter case ignored.
bool matchesPattern(QStringView address, QStringView pattern);

}  // namespace norvik::io
