// The address parser (serial settings suffix included) on arbitrary text.
#include "platform/io/address.h"
#include "platform/io/io_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  try {
    const norvik::io::Address a = norvik::io::parseAddress(text, {QStringLiteral("SIM")});
    if (a.text != text) __builtin_trap();  // the address is kept as written
    if (a.kind == norvik::io::AddressKind::Serial) {
      // Settings written back parse to the same settings.
      const auto again = norvik::io::parseSerialSettings(norvik::io::serialSettingsText(a.serial));
      if (!(again == a.serial)) __builtin_trap();
    }
  } catch (const norvik::io::IoError &e) {
    if (!*e.what()) __builtin_trap();  // a rejected input is told why
  }
  try {
    norvik::io::parseSerialSettings(text);
  } catch (const norvik::io::IoError &e) {
    if (!*e.what()) __builtin_trap();  // a rejected input is told why
  }
  (void)norvik::io::matchesPattern(text, text.left(8) + u'*');
  return 0;
}
