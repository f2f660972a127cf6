#pragma once
// Events fired by an object to the sinks its containers registered. A sink is an object called
// by event name (a container binding by name) or a C++ function. Arguments are passed by
// reference: what a sink writes into them (a Cancel flag) is seen by the firing object and by
// the sinks after it.
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace norvik {

class EventSource {
 public:
  using Handler = std::function<void(QStringView event, std::span<Variant> args)>;

  EventSource() = default;
  EventSource(const EventSource &) = delete;
  EventSource &operator=(const EventSource &) = delete;

  // A cookie (> 0) for unadvise.
  int advise(ComPtr<IDispatch> sink);
  int advise(Handler handler);
  void unadvise(int cookie);  // an unknown cookie is ignored
  bool hasSinks() const;

  // Calls each sink in the order they were advised. A sink object without a member of the
  // event's name is skipped; an error raised by a sink is not the firing object's failure and
  // does not keep the event from the other sinks (it is logged). Sinks may advise and
  // unadvise while the event runs; that affects the next event.
  void fire(QStringView event, std::span<Variant> args);
  void fire(QStringView event, std::initializer_list<Variant> args = {});

 private:
  struct Sink {
    int cookie;
    ComPtr<IDispatch> object;
    Handler handler;
  };
  mutable std::mutex mutex_;
  std::vector<Sink> sinks_;
  int nextCookie_ = 1;
};

}  // namespace norvik
