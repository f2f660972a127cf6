// What a VXI-11 instrument sends back on the core channel's connection, as the client's RPC
// conversation receives it: record marks and fragments, reply headers, replies to other calls,
// and results decoded into a room of the size the first byte chooses. "XIDX" in the input
// stands for the xid of the call waiting, so that inputs can answer it.
#include "platform/io/vxi11/rpc_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Room {
  std::vector<char> bytes;
  u_int length = 0;
};

bool_t decodeRoom(XDR *x, void *p, ...) {
  auto *r = static_cast<Room *>(p);
  char *where = r->bytes.data();
  return xdr_bytes(x, &where, &r->length, u_int(r->bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Small enough to wait whole in the socket pair's buffer.
  if (size < 1 || size > 64 * 1024) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  using norvik::io::Clock;
  {
    norvik::io::vxi11::RpcClient client(fds[0], 0x0607AF, 1);
    Room room;
    room.bytes.resize(size_t(data[0]) * 16 + 4);
    u_int arg = 0;
    // A first call that gets no reply tells the xid: the next call has the one after it.
    client.call(11, reinterpret_cast<xdrproc_t>(xdr_u_int), &arg,
                reinterpret_cast<xdrproc_t>(decodeRoom), &room, Clock::now());
    uint32_t call[2];
    if (::recv(fds[1], call, sizeof call, MSG_DONTWAIT) == sizeof call) {
      const uint32_t xid = htonl(ntohl(call[1]) + 1);
      std::vector<std::uint8_t> reply(data + 1, data + size);
      for (size_t i = 0; i + 4 <= reply.size(); ++i)
        if (std::memcmp(&reply[i], "XIDX", 4) == 0) std::memcpy(&reply[i], &xid, 4);
      if (!reply.empty()) (void)::send(fds[1], reply.data(), reply.size(), MSG_DONTWAIT);
      ::shutdown(fds[1], SHUT_WR);
      const clnt_stat st =
          client.call(11, reinterpret_cast<xdrproc_t>(xdr_u_int), &arg,
                      reinterpret_cast<xdrproc_t>(decodeRoom), &room, Clock::now());
      if (st == RPC_SUCCESS && room.length > room.bytes.size()) __builtin_trap();
    }
  }  // the client closes its end
  ::close(fds[1]);
  return 0;
}
