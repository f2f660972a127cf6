#include "platform/io/no_sigpipe.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace norvik::io {

namespace {
sigset_t pipeSet() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGPIPE);
  return s;
}
}  // namespace

NoSigpipe::NoSigpipe() {
  const sigset_t pipe = pipeSet();
  sigset_t pending;
  sigemptyset(&pending);
  // A SIGPIPE pending from before (blocked by the caller) is not ours to take.
  if (sigpending(&pending) == 0) wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  wasBlocked_ = sigismember(&old_, SIGPIPE) == 1;
}

NoSigpipe::~NoSigpipe() {
  if (!wasPending_) {
    const sigset_t pipe = pipeSet();
    const timespec now{0, 0};
    // Only signals directed at this thread or the process can be taken here; the writes that
    // raise SIGPIPE direct it at the writing thread.
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {}
  }
  if (!wasBlocked_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace norvik::io
