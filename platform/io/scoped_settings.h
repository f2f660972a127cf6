#pragma once
// A session's time-out and read terminator changed for one scope: the session gets its earlier
// values back when the scope ends, whichever way it ends. A restore that fails is logged
// (norvik.io) and never thrown, so the error being unwound stays the one reported.
//
//   io::ScopedSettings kept(session);
//   kept.setTimeout(500).setReadTerminator(-1);
//   return session.query(u"*IDN?");
#include "platform/io/log.h"

#include <cstdint>
#include <optional>

namespace norvik::io {

// S: Session, or any session object with timeout()/setTimeout(int32_t) and
// readTerminator()/setReadTerminator(int16_t) (IIO and the sessions of the I/O servers).
template <class S>
class ScopedSettings {
 public:
  explicit ScopedSettings(S &session) : s_(session) {}
  ScopedSettings(const ScopedSettings &) = delete;
  ScopedSettings &operator=(const ScopedSettings &) = delete;
  ~ScopedSettings() {
    if (terminator_) {
      try {
        s_.setReadTerminator(*terminator_);
      } catch (...) {
        logFailure("restore the read terminator");
      }
    }
    if (timeout_) {
      try {
        s_.setTimeout(*timeout_);
      } catch (...) {
        logFailure("restore the time-out");
      }
    }
  }

  // Sets the value for the scope; the first change keeps the value the scope ends with.
  ScopedSettings &setTimeout(int32_t ms) {
    keepTimeout();
    s_.setTimeout(ms);
    return *this;
  }
  ScopedSettings &setReadTerminator(int16_t t) {
    keepReadTerminator();
    s_.setReadTerminator(t);
    return *this;
  }
  // Restores the current value at the scope's end, for steps inside that change it themselves.
  ScopedSettings &keepTimeout() {
    if (!timeout_) timeout_ = s_.timeout();
    return *this;
  }
  ScopedSettings &keepReadTerminator() {
    if (!terminator_) terminator_ = s_.readTerminator();
    return *this;
  }

 private:
  S &s_;
  std::optional<int32_t> timeout_;
  std::optional<int16_t> terminator_;
};

}  // namespace norvik::io
