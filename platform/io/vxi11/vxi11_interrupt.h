#pragma once
// The controller's side of the VXI-11 interrupt channel: a small ONC RPC server (program
// 0x0607B1, version 1) that takes the instrument's device_intr_srq calls. It listens on one
// local address (the one the core channel's connection uses, so that it is reachable only
// where the instrument is) and accepts connections from the instrument's address only; every
// call with a known handle reaches `onSrq` on the channel's own thread.
#include <QByteArray>

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <thread>

namespace norvik::io::vxi11 {

class InterruptChannel {
 public:
  // Throws IoError when it cannot listen.
  InterruptChannel(in_addr local, in_addr peer, QByteArray handle, std::function<void()> onSrq);
  ~InterruptChannel();
  InterruptChannel(const InterruptChannel &) = delete;
  InterruptChannel &operator=(const InterruptChannel &) = delete;

  in_addr address() const { return local_; }
  uint16_t port() const { return port_; }

 private:
  void run();
  // Answers the calls of one record; false when the connection is to be closed.
  bool serve(int fd, const QByteArray &record);

  in_addr local_;
  in_addr peer_;
  QByteArray handle_;
  std::function<void()> onSrq_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace norvik::io::vxi11
