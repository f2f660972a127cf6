/*
 * Checks how address texts are taken apart. Literal strings go through parseAddress, and the tests
 * compare the resulting kind and fields, or expect an IoError for malformed input. Serial settings
 * are also turned back into text and parsed again, and two smaller tests cover wildcard matching
 * and the numeric handshake codes. The tests share no state, so each can run alone.
 */
#include "platform/io/address.h"
#include "platform/io/io_error.h"

#include <gtest/gtest.h>

using namespace norvik::io;

// One example or two for each kind of address. The variable is assigned anew for each text, so the
// checks after a parse concern that text alone.
TEST(Address, KindsAndFields) {
  Address a = parseAddress(u"TCPIP0::127.0.0.1::5025::SOCKET");
  EXPECT_EQ(a.kind, AddressKind::Socket);
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, 5025);
  EXPECT_EQ(a.text, "TCPIP0::127.0.0.1::5025::SOCKET");

  // Prefix and suffix are accepted in lower case.
  a = parseAddress(u"tcpip::scope.lab.example::inst0::instr");
  EXPECT_EQ(a.kind, AddressKind::Vxi11);
  EXPECT_EQ(a.host, "scope.lab.example");
  EXPECT_EQ(a.device, "inst0");

  // Without a device part the parser fills in inst0, so this means the same device as an address
  // that names it.
  a = parseAddress(u"TCPIP0::10.0.0.5::INSTR");
  EXPECT_EQ(a.kind, AddressKind::Vxi11);
  EXPECT_EQ(a.device, "inst0");

  // A prefix without a number means board 0.
  a = parseAddress(u"GPIB::7");
  EXPECT_EQ(a.kind, AddressKind::Gpib);
  EXPECT_EQ(a.board, 0);
  EXPECT_EQ(a.primary, 7);
  a = parseAddress(u"GPIB1::22::96::INSTR");
  EXPECT_EQ(a.board, 1);
  EXPECT_EQ(a.primary, 22);
  EXPECT_EQ(a.secondary, 96);

  // The USB identifiers stay text, with the 0x prefix kept, and are not converted to numbers.
  a = parseAddress(u"USB0::0x1234::0x5678::SER1::INSTR");
  EXPECT_EQ(a.kind, AddressKind::Usb);
  EXPECT_EQ(a.usbVendor, "0x1234");
  EXPECT_EQ(a.usbSerial, "SER1");

  // The text after the scheme is split at the first slash: the host comes before it, and the rest
  // is kept whole as the address to use there.
  a = parseAddress(u"visa://bench-pc/GPIB0::7::INSTR");
  EXPECT_EQ(a.kind, AddressKind::Remote);
  EXPECT_EQ(a.remoteHost, "bench-pc");
  EXPECT_EQ(a.remoteAddress, "GPIB0::7::INSTR");

  // SIM is accepted because the second argument lists it; a prefix that is neither built in nor
  // listed is refused, as FOO::1 is below. The board digit is not part of the stored prefix.
  a = parseAddress(u"SIM0::scope", {QStringLiteral("SIM")});
  EXPECT_EQ(a.kind, AddressKind::Custom);
  EXPECT_EQ(a.prefix, "SIM");
}

TEST(Address, GpibForms) {
  // In the expected values -1 stands for a part the text does not give. The comma form must yield
  // the same numbers as the form with colons: "GPIB2,5,96" is board 2, primary 5, secondary 96.
  const struct {
    const char16_t *text;
    int board, primary, secondary;
  } cases[] = {
      {u"GPIB::7", 0, 7, -1},  {u"GPIB0::7::INSTR", 0, 7, -1},
      {u"gpib0::7", 0, 7, -1}, {u"GPIB1::22::96::INSTR", 1, 22, 96},
      {u"GPIB2,5", 2, 5, -1},  {u"GPIB2,5,96", 2, 5, 96},
      {u"GPIB0", 0, -1, -1},  // the board itself
      {u"GPIB3", 3, -1, -1},
  };
  for (const auto &c : cases) {
    const Address a = parseAddress(c.text);
    EXPECT_EQ(a.kind, AddressKind::Gpib) << QString::fromUtf16(c.text).toStdString();
    // The text is kept as written, so "gpib0::7" is not changed to upper case.
    EXPECT_EQ(a.text, QString::fromUtf16(c.text));
    EXPECT_EQ(std::tuple(a.board, a.primary, a.secondary),
              std::tuple(c.board, c.primary, c.secondary))
        << QString::fromUtf16(c.text).toStdString();
  }
  // A trailing comma, too many numbers, a primary address above 30, INSTR without a primary
  // address, and a board that is not a number.
  for (const char16_t *bad : {u"GPIB2,", u"GPIB2,5,6,7", u"GPIB2,31", u"GPIB0::INSTR", u"GPIBX"})
    EXPECT_THROW(parseAddress(bad), IoError) << QString::fromUtf16(bad).toStdString();
}

TEST(Address, SerialForms) {
  Address a = parseAddress(u"COM1");
  EXPECT_EQ(a.kind, AddressKind::Serial);
  // For serial ports the board field holds the port number.
  EXPECT_EQ(a.board, 1);
  // The flag tells a bare port from one whose settings were spelled out, even where the values
  // would be equal.
  EXPECT_FALSE(a.serialSettingsGiven);
  EXPECT_EQ(a.serial, SerialSettings{});

  a = parseAddress(u"COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR");
  EXPECT_TRUE(a.serialSettingsGiven);
  EXPECT_EQ(a.serial.baudRate, 9600);
  EXPECT_EQ(a.serial.parity, Parity::None);
  EXPECT_EQ(a.serial.dataBits, 8);
  EXPECT_EQ(a.serial.handshake, Handshake::DtrDsr);

  // Empty values (a code the settings table does not know) keep the defaults; any order, any case.
  a = parseAddress(u"com12::handshake=,size=7,Parity=Even,BAUD=");
  EXPECT_EQ(a.board, 12);
  // The empty BAUD= leaves 9600 in place, while the values that are given, SIZE and PARITY, still
  // take effect.
  EXPECT_EQ(a.serial.baudRate, 9600);
  EXPECT_EQ(a.serial.dataBits, 7);
  EXPECT_EQ(a.serial.parity, Parity::Even);
  EXPECT_EQ(a.serial.handshake, Handshake::None);

  // The ASRL form takes its settings after INSTR, whereas the COM form takes them directly after
  // the port and refuses INSTR.
  a = parseAddress(u"ASRL3::INSTR::BAUD=128000,PARITY=ODD,SIZE=5,HANDSHAKE=RTS_CTS");
  EXPECT_EQ(a.prefix, "ASRL");
  EXPECT_EQ(a.board, 3);
  EXPECT_EQ(a.serial.baudRate, 128000);
  EXPECT_EQ(a.serial.parity, Parity::Odd);
  EXPECT_EQ(a.serial.handshake, Handshake::RtsCts);

  // The text form has a fixed order of keys, whatever order was parsed. Parsing it again must give
  // equal settings, so a new setting has to be handled in both directions.
  EXPECT_EQ(serialSettingsText(a.serial), "BAUD=128000,PARITY=ODD,SIZE=5,HANDSHAKE=RTS_CTS");
  EXPECT_EQ(parseSerialSettings(serialSettingsText(a.serial)), a.serial);
}

TEST(Address, RejectsMalformed) {
  // Several entries sit just outside a limit: primary 31, port 0, COM0, COM257 and SIZE=9. Port
  // 70000 exceeds the 16-bit range. Others leave out a required part, or use an unknown key or
  // value.
  for (const char16_t *bad : {u"",
                              u"   ",
                              u"FOO::1",
                              u"GPIB::31",
                              u"GPIB::x",
                              u"GPIB",
                              u"GPIB0::1::2::3",
                              u"TCPIP0::h::0::SOCKET",
                              u"TCPIP0::h::70000::SOCKET",
                              u"TCPIP0::::5025::SOCKET",
                              u"TCPIP0::h;rm -rf::5025::SOCKET",
                              u"COM0",
                              u"COM257",
                              u"COMx",
                              u"COM1::BAUD=fast",
                              u"COM1::BAUD=0",
                              u"COM1::SIZE=9",
                              u"COM1::PARITY=MARK",
                              u"COM1::HANDSHAKE=MAGIC",
                              u"COM1::SPEED=9600",
                              u"COM1::BAUD=9600::X=1",
                              u"COM1::INSTR",
                              u"visa://host",
                              u"visa:///GPIB::7",
                              u"USB0::1::2"}) {
    EXPECT_THROW(parseAddress(bad), IoError) << QString::fromUtf16(bad).toStdString();
  }
  // The loop above already requires this input to throw; here the message must also name the
  // setting at fault.
  try {
    parseAddress(u"COM1::SIZE=9");
  } catch (const IoError &e) {
    EXPECT_TRUE(e.message().contains("data bits")) << e.message().toStdString();
  }
  EXPECT_THROW(parseAddress(QString(5000, u'A')), IoError);
}

TEST(Address, Patterns) {
  // Matching ignores case and covers the whole text. A star stands for any run of characters, even
  // an empty one, and a question mark for exactly one, so "?*" needs at least one character.
  EXPECT_TRUE(matchesPattern(u"COM1", u"COM*"));
  EXPECT_TRUE(matchesPattern(u"com10", u"COM*"));
  // Only the text is compared: a COM pattern does not find a serial port written as ASRL.
  EXPECT_FALSE(matchesPattern(u"ASRL1::INSTR", u"COM*"));
  EXPECT_TRUE(matchesPattern(u"GPIB0::7::INSTR", u"?*"));
  EXPECT_TRUE(matchesPattern(u"GPIB0::7::INSTR", u"GPIB?*INSTR"));
  EXPECT_FALSE(matchesPattern(u"GPIB0::7", u"GPIB?*INSTR"));
  EXPECT_TRUE(matchesPattern(u"", u"*"));
  EXPECT_FALSE(matchesPattern(u"", u"?*"));
}

TEST(SerialCodes, HandshakeAndParity) {
  EXPECT_EQ(handshakeFromCode(2), Handshake::XonXoff);
  EXPECT_EQ(handshakeFromCode(3), Handshake::RtsCts);
  EXPECT_EQ(handshakeFromCode(4), Handshake::DtrDsr);
  // Codes without a handshake of their own fall back to None instead of failing.
  EXPECT_EQ(handshakeFromCode(1), Handshake::None);
  EXPECT_EQ(handshakeFromCode(99), Handshake::None);
  // Each handshake must survive the trip to its code and back, which also rules out two of them
  // sharing a code.
  for (Handshake h : {Handshake::None, Handshake::XonXoff, Handshake::RtsCts, Handshake::DtrDsr})
    EXPECT_EQ(handshakeFromCode(handshakeCode(h)), h);
}
