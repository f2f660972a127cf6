// Replies of a VXI-11 instrument as the client decodes them: a read reply straight into a
// buffer of the size asked for (never beyond it), and the other replies of the core channel.
#include "platform/io/vxi11/vxi11_transport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  // The first byte chooses the room the read asked for.
  std::vector<std::uint8_t> dest(size_t(data[0]) * 16);
  const auto r = norvik::io::vxi11::decodeReadReply({data + 1, size - 1}, dest);
  if (r && r->bytes > dest.size()) __builtin_trap();
  norvik::io::vxi11::decodeOtherReplies({data + 1, size - 1});
  return 0;
}
