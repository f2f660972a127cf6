// The RPC conversation of the VXI-11 client against a scripted server on a socket pair: replies
// in any split into fragments, replies that are no answer to the call waiting (an earlier call
// that gave up), replies cut short by a time-out or a decoding failure, refusals and a closed
// connection. After each, the next call must get its own reply.
#include "platform/io/vxi11/rpc_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace norvik::io;
using namespace norvik::io::vxi11;
using std::chrono::milliseconds;

namespace {

constexpr uint32_t kProgram = 0x0607AF, kVersion = 1, kProcedure = 11;

QByteArray words(std::initializer_list<uint32_t> ws) {
  QByteArray b;
  for (uint32_t w : ws) {
    const uint32_t n = htonl(w);
    b.append(reinterpret_cast<const char *>(&n), 4);
  }
  return b;
}

// Results of the test procedure: an opaque of bytes (length, bytes, padding).
QByteArray opaque(const QByteArray &data) {
  return words({uint32_t(data.size())}) + data + QByteArray((4 - data.size() % 4) % 4, '\0');
}

QByteArray accepted(uint32_t xid, uint32_t how, const QByteArray &results = {}) {
  return words({xid, 1, 0, 0, 0, how}) + results;
}

// A record in fragments of the given sizes (the rest in the last one, which may be empty).
QByteArray record(const QByteArray &body, std::vector<int> sizes = {}) {
  QByteArray out;
  int at = 0;
  for (int n : sizes) {
    out += words({uint32_t(n)}) + body.mid(at, n);
    at += n;
  }
  out += words({0x80000000u | uint32_t(body.size() - at)}) + body.mid(at);
  return out;
}

QByteArray payload(int n) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char(i * 7 + 3);
  return b;
}

void sendAll(int fd, const QByteArray &b) {
  ASSERT_EQ(::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL), b.size());
}

// One call as the scripted server sees it, and what it does about it.
struct Step {
  std::function<void(int fd, uint32_t xid)> serve;
  clnt_stat expected;
  QByteArray data;  // the results expected on success
  int timeoutMs = 2000;
};

struct Opaque {
  std::vector<char> room = std::vector<char>(4096);
  u_int length = 0;
};

bool_t decodeOpaque(XDR *x, void *p, ...) {
  auto *o = static_cast<Opaque *>(p);
  char *where = o->room.data();
  return xdr_bytes(x, &where, &o->length, u_int(o->room.size()));
}

bool readCall(int fd, uint32_t &xid) {
  uint32_t mark;
  if (::recv(fd, &mark, 4, MSG_WAITALL) != 4) return false;
  QByteArray body(int(ntohl(mark) & 0x7fffffff), '\0');
  if (::recv(fd, body.data(), size_t(body.size()), MSG_WAITALL) != body.size()) return false;
  std::memcpy(&xid, body.constData(), 4);
  xid = ntohl(xid);
  return true;
}

void run(const char *name, const std::vector<Step> &steps) {
  SCOPED_TRACE(name);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::thread server([&] {
    uint32_t xid;
    for (const Step &s : steps) {
      if (!readCall(fds[1], xid)) break;
      s.serve(fds[1], xid);
    }
    ::shutdown(fds[1], SHUT_RDWR);
  });
  {
    RpcClient client(fds[0], kProgram, kVersion);
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      u_int arg = 42;
      Opaque result;
      const clnt_stat st = client.call(kProcedure, reinterpret_cast<xdrproc_t>(xdr_u_int), &arg,
                                       reinterpret_cast<xdrproc_t>(decodeOpaque), &result,
                                       Clock::now() + milliseconds(steps[i].timeoutMs));
      EXPECT_EQ(st, steps[i].expected) << clnt_sperrno(st);
      if (st == RPC_SUCCESS)
        EXPECT_EQ(QByteArray(result.room.data(), int(result.length)), steps[i].data);
    }
  }
  server.join();
  ::close(fds[1]);
}

Step answer(const QByteArray &data, std::vector<int> fragments = {}) {
  return {
      [=](int fd, uint32_t xid) { sendAll(fd, record(accepted(xid, 0, opaque(data)), fragments)); },
      RPC_SUCCESS, data};
}

}  // namespace

TEST(RpcClient, RepliesInFragmentsAndRepliesNoCallWaitsFor) {
  const QByteArray big = payload(3000);
  run("one fragment", {answer(big), answer("abc")});
  // Fragment marks in the middle of the header, of the length and of the data; an empty last.
  run("many fragments",
      {answer(big, {2, 9, 17, 1, 1000, 1990}), answer(big, {int(big.size()) + 28}), answer("")});
  run("a reply to an earlier call first",
      {{[&](int fd, uint32_t xid) {
          sendAll(fd, record(accepted(xid - 1, 0, opaque("stale")), {5}) +
                          record(words({xid, 0})) +  // a call, not a reply
                          record(accepted(xid, 0, opaque(big)), {100}));
        },
        RPC_SUCCESS, big},
       answer("next")});
}

TEST(RpcClient, CutRepliesRefusalsAndLostConnections) {
  const QByteArray big = payload(3000);
  const QByteArray tooBig = payload(5000);
  run("results larger than the room",
      {{[&](int fd, uint32_t xid) { sendAll(fd, record(accepted(xid, 0, opaque(tooBig)), {700})); },
        RPC_CANTDECODERES},
       answer(big)});
  // Half a reply, the rest only after the call gave up: the next call skips it.
  QByteArray rest;
  run("reply after the time-out", {{[&](int fd, uint32_t xid) {
                                      const QByteArray whole =
                                          record(accepted(xid, 0, opaque(big)), {1000});
                                      sendAll(fd, whole.left(1500));
                                      rest = whole.mid(1500);
                                    },
                                    RPC_TIMEDOUT,
                                    {},
                                    200},
                                   {[&](int fd, uint32_t xid) {
                                      sendAll(fd, rest);
                                      sendAll(fd, record(accepted(xid, 0, opaque("own"))));
                                    },
                                    RPC_SUCCESS, "own"}});
  // A call the server drops: the next reply is the next call's own, not the late one's.
  run("no reply at all",
      {{[](int, uint32_t) {}, RPC_TIMEDOUT, {}, 100}, answer(big), answer("again")});
  run("refusals",
      {{[](int fd, uint32_t xid) { sendAll(fd, record(accepted(xid, 3))); }, RPC_PROCUNAVAIL},
       {[](int fd, uint32_t xid) {
          sendAll(fd, record(accepted(xid, 2) + words({1, 1})));
        },
        RPC_PROGVERSMISMATCH},
       {[](int fd, uint32_t xid) {
          sendAll(fd, record(words({xid, 1, 1, 1, 2})));
        },
        RPC_AUTHERROR},
       answer(big)});
  run("connection closed", {{[](int fd, uint32_t) { ::shutdown(fd, SHUT_RDWR); }, RPC_CANTRECV},
                            {[](int, uint32_t) {}, RPC_CANTSEND}});
}
