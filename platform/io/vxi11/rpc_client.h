#pragma once
// The client side of an ONC RPC conversation over one TCP connection (record marking, no
// authentication), as the VXI-11 core channel and a portmapper speak it. Arguments are encoded
// by rpcgen's XDR routines into a buffer kept between calls; replies are decoded by them
// straight from the socket: the bytes of a large opaque (a read reply's data) are received
// where the routine puts them, without passing through a buffer of their own.
#include "platform/io/socket/socket_transport.h"
#include "platform/io/transport.h"

#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

namespace norvik::io::vxi11 {

class RpcClient {
 public:
  // Takes the connected, blocking socket (closed by the destructor).
  RpcClient(int fd, uint32_t program, uint32_t version);
  ~RpcClient();
  RpcClient(const RpcClient &) = delete;
  RpcClient &operator=(const RpcClient &) = delete;

  int fd() const { return fd_; }

  // Calls `procedure` and decodes its results, before `until`. Returns the RPC library's codes:
  // RPC_SUCCESS, RPC_TIMEDOUT (no whole reply in time), RPC_CANTSEND / RPC_CANTRECV (the
  // connection failed or was closed), RPC_CANTDECODERES (the results did not decode), or the
  // server's refusal (RPC_PROGUNAVAIL, RPC_PROCUNAVAIL, ...). A reply that was cut short by a
  // time-out or a decoding failure is skipped by the next call, as are replies to calls that
  // gave up waiting.
  clnt_stat call(uint32_t procedure, xdrproc_t encodeArgs, void *args, xdrproc_t decodeResults,
                 void *results, Clock::time_point until);

  // For the XDR stream over the reply (rpc_client.cpp): `n` bytes of the reply into dest
  // (nullptr drops them); false when they did not come (the reason is kept for call()).
  bool take(uint8_t *dest, size_t n);

 private:
  bool send(size_t bytes);
  bool fragment();      // reads the next fragment's mark
  bool fill(size_t n);  // receives up to n more bytes into the buffer
  bool skipRecord();

  int fd_;
  uint32_t program_, version_;
  uint32_t xid_;
  Receiver receiver_;
  std::vector<uint8_t> out_;
  // Received and not yet taken: in_[head_, tail_).
  std::vector<uint8_t> in_;
  size_t head_ = 0, tail_ = 0;
  // Where the reply stream stands: bytes left in the current fragment, whether it is the last
  // of its record, and whether a record was begun and not read to its end.
  uint32_t fragmentLeft_ = 0;
  bool lastFragment_ = true;
  bool inRecord_ = false;
  bool recordStart_ = false;
  Clock::time_point until_{};
  clnt_stat failure_ = RPC_SUCCESS;
  bool broken_ = false;  // the stream lost its place; every later call fails
};

}  // namespace norvik::io::vxi11
