// Answers to the broadcast search (portmapper replies over UDP): any datagram gives a port or
// nothing. The request's transaction id is taken from the answer itself, so that the answers
// the fuzzer makes can match it.
#include "platform/io/vxi11/vxi11_discovery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::uint32_t xid = size >= 4
                                ? std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                                      std::uint32_t(data[2]) << 8 | data[3]
                                : 0;
  const std::uint32_t port = norvik::io::vxi11::portOfReply(data, size, xid);
  if (port > 65535) __builtin_trap();
  return 0;
}
