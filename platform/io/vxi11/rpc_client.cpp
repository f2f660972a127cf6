#include "platform/io/vxi11/rpc_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norvik::io::vxi11 {

namespace {

constexpr size_t kInBuffer = 64 * 1024;
// Larger pieces of a reply are received straight into their destination, at most kDirectStep
// at a time (the kernel hands a socket's data over faster in such steps than all at once).
constexpr size_t kDirectMin = 4096;
constexpr size_t kDirectStep = size_t(64) << 10;
constexpr uint32_t kLastFragment = 0x80000000u;
// Record mark, xid, CALL, RPC version 2, program, version, procedure, null credentials and
// verifier.
constexpr size_t kCallHeader = 44;
constexpr uint32_t kMaxVerifier = 400;

void putWord(uint8_t *p, uint32_t v) {
  v = htonl(v);
  std::memcpy(p, &v, 4);
}

// An XDR stream that decodes a reply as it is received.
RpcClient *owner(XDR *x) { return static_cast<RpcClient *>(x->x_private); }

bool_t getLong(XDR *x, long *lp) {
  uint32_t v;
  if (!owner(x)->take(reinterpret_cast<uint8_t *>(&v), 4)) return FALSE;
  *lp = long(ntohl(v));  // as the RPC library's own streams give it
  return TRUE;
}
bool_t getBytes(XDR *x, char *p, u_int n) {
  return owner(x)->take(reinterpret_cast<uint8_t *>(p), n) ? TRUE : FALSE;
}
bool_t putLong(XDR *, const long *) { return FALSE; }
bool_t putBytes(XDR *, const char *, u_int) { return FALSE; }
u_int getPosition(XDR *) { return 0; }
bool_t setPosition(XDR *, u_int) { return FALSE; }
int32_t *inlineBytes(XDR *, u_int) { return nullptr; }  // the routines then decode word by word
void destroy(XDR *) {}
bool_t control(XDR *, int, void *) { return FALSE; }

const XDR::xdr_ops kReplyOps = {getLong,     putLong,     getBytes, putBytes, getPosition,
                                setPosition, inlineBytes, destroy,  control};

}  // namespace

RpcClient::RpcClient(int fd, uint32_t program, uint32_t version)
    : fd_(fd),
      program_(program),
      version_(version),
      xid_(uint32_t(Clock::now().time_since_epoch().count()) ^ uint32_t(::getpid())),
      receiver_(fd),
      in_(kInBuffer) {}

RpcClient::~RpcClient() { ::close(fd_); }

clnt_stat RpcClient::call(uint32_t procedure, xdrproc_t encodeArgs, void *args,
                          xdrproc_t decodeResults, void *results, Clock::time_point until) {
  if (broken_) return RPC_CANTRECV;
  until_ = until;
  failure_ = RPC_SUCCESS;
  const uint32_t xid = ++xid_;

  const size_t argBytes = xdr_sizeof(encodeArgs, args);
  if (out_.size() < kCallHeader + argBytes) out_.resize(kCallHeader + argBytes);
  uint8_t *p = out_.data();
  const uint32_t header[] = {xid, 0, 2, program_, version_, procedure, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(header); ++i) putWord(p + 4 + 4 * i, header[i]);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char *>(p + kCallHeader), u_int(argBytes), XDR_ENCODE);
  const bool encoded = encodeArgs(&x, args);
  const size_t bytes = kCallHeader + xdr_getpos(&x);
  xdr_destroy(&x);
  if (!encoded) return RPC_CANTENCODEARGS;
  putWord(p, kLastFragment | uint32_t(bytes - 4));
  if (!send(bytes)) return failure_;

  XDR in{};
  in.x_op = XDR_DECODE;
  in.x_ops = &kReplyOps;
  in.x_private = this;
  for (;;) {
    // What is left of an earlier reply (cut short, or one no call waits for any more) first.
    if (inRecord_ && !skipRecord()) return failure_;
    recordStart_ = true;
    lastFragment_ = false;
    fragmentLeft_ = 0;
    uint32_t replyXid, type, status;
    if (!xdr_u_int32_t(&in, &replyXid) || !xdr_u_int32_t(&in, &type)) break;
    if (type != 1 || replyXid != xid) continue;  // a reply to an earlier call
    if (!xdr_u_int32_t(&in, &status)) break;
    clnt_stat st = RPC_CANTDECODERES;
    if (status == 0) {  // accepted: a verifier, then how
      uint32_t flavor, length, accepted;
      if (!xdr_u_int32_t(&in, &flavor) || !xdr_u_int32_t(&in, &length) || length > kMaxVerifier ||
          !take(nullptr, (length + 3) & ~3u) || !xdr_u_int32_t(&in, &accepted))
        break;
      switch (accepted) {
        case 0:
          if (!decodeResults(&in, results)) break;
          st = RPC_SUCCESS;
          break;
        case 1:
          st = RPC_PROGUNAVAIL;
          break;
        case 2:
          st = RPC_PROGVERSMISMATCH;
          break;
        case 3:
          st = RPC_PROCUNAVAIL;
          break;
        case 4:
          st = RPC_CANTDECODEARGS;
          break;
        default:
          st = RPC_SYSTEMERROR;
          break;
      }
    } else if (status == 1) {  // denied: the RPC version or the authentication
      uint32_t why;
      if (!xdr_u_int32_t(&in, &why)) break;
      st = why == 0 ? RPC_VERSMISMATCH : RPC_AUTHERROR;
    }
    if (st != RPC_SUCCESS && failure_ != RPC_SUCCESS) return failure_;
    // The record normally ends here; anything after the results is skipped by the next call.
    if (fragmentLeft_ == 0 && lastFragment_) inRecord_ = false;
    return st;
  }
  return failure_ != RPC_SUCCESS ? failure_ : RPC_CANTDECODERES;
}

bool RpcClient::send(size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t r = ::send(fd_, out_.data() + done, bytes - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      const int w = ::poll(&p, 1, pollTimeout(until_));
      if (w >= 0 || errno == EINTR) {
        if (w == 0 && until_ != Clock::time_point::max() && Clock::now() >= until_) {
          failure_ = RPC_TIMEDOUT;
          break;
        }
        continue;
      }
    }
    failure_ = RPC_CANTSEND;
    break;
  }
  if (done == bytes) return true;
  if (done > 0) {
    // Half a call went out: the server's reading of the stream is lost.
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }
  return false;
}

bool RpcClient::fill(size_t n) {
  if (head_ == tail_) {
    head_ = tail_ = 0;
  } else if (in_.size() - tail_ < n) {
    std::memmove(in_.data(), in_.data() + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  const ssize_t r =
      receiver_.receive({in_.data() + tail_, std::min(n, in_.size() - tail_)}, until_);
  if (r > 0) {
    tail_ += size_t(r);
    return true;
  }
  failure_ = r == Receiver::kTimedOut ? RPC_TIMEDOUT : RPC_CANTRECV;
  return false;
}

bool RpcClient::fragment() {
  // A mark is taken whole (a part of it stays for the next call when time runs out): the
  // record it starts is begun only then.
  while (tail_ - head_ < 4) {
    // At a record's start the buffer takes what came (a small reply whole, or the start of a
    // large one); inside a record only the mark, so that the data after it go straight to
    // their place.
    if (!fill(recordStart_ ? in_.size() : 4 - (tail_ - head_))) return false;
  }
  uint32_t m;
  std::memcpy(&m, in_.data() + head_, 4);
  head_ += 4;
  m = ntohl(m);
  fragmentLeft_ = m & ~kLastFragment;
  lastFragment_ = (m & kLastFragment) != 0;
  inRecord_ = true;
  recordStart_ = false;
  return true;
}

bool RpcClient::take(uint8_t *dest, size_t n) {
  while (n > 0) {
    if (fragmentLeft_ == 0) {
      if (lastFragment_) return false;  // the record ends before its contents did
      if (!fragment()) return false;
      continue;
    }
    const size_t want = std::min<size_t>(n, fragmentLeft_);
    size_t k;
    if (head_ < tail_) {
      k = std::min(want, tail_ - head_);
      if (dest) std::memcpy(dest, in_.data() + head_, k);
      head_ += k;
    } else if (dest && want >= kDirectMin) {
      const ssize_t r = receiver_.receive({dest, std::min(want, kDirectStep)}, until_);
      if (r <= 0) {
        failure_ = r == Receiver::kTimedOut ? RPC_TIMEDOUT : RPC_CANTRECV;
        return false;
      }
      k = size_t(r);
    } else {
      if (!fill(in_.size())) return false;
      continue;
    }
    if (dest) dest += k;
    n -= k;
    fragmentLeft_ -= uint32_t(k);
  }
  return true;
}

bool RpcClient::skipRecord() {
  for (;;) {
    if (fragmentLeft_ && !take(nullptr, fragmentLeft_)) return false;
    if (lastFragment_) {
      inRecord_ = false;
      return true;
    }
    if (!fragment()) return false;
  }
}

}  // namespace norvik::io::vxi11
