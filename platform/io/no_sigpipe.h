#pragma once
// Keeps SIGPIPE from ending the program while a library we call writes to a connection the
// peer already closed (the RPC client's writes, a device file that may be a pipe): the signal
// is blocked on this thread for the guard's lifetime, and one raised meanwhile is taken off
// the thread's pending set before the old mask returns. The write itself then fails with
// EPIPE, which the caller reports as the loss of the connection.
#include <csignal>

namespace norvik::io {

class NoSigpipe {
 public:
  NoSigpipe();
  ~NoSigpipe();
  NoSigpipe(const NoSigpipe &) = delete;
  NoSigpipe &operator=(const NoSigpipe &) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
  bool wasBlocked_ = false;
};

}  // namespace norvik::io
