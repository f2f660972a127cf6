/*
 * Keeps a list of event sinks and calls them one after another on the thread that fires. One mutex
 * guards the list and the cookie counter, but fire holds it only while copying the list, so sinks
 * run unlocked.
 */
#include "platform/automation/events.h"

#include "platform/automation/log.h"

#include <QDebug>
#include <QVarLengthArray>

namespace norvik {

int EventSource::advise(ComPtr<IDispatch> sink) {
  if (!sink) throw ComError(E_POINTER);
  std::lock_guard lock(mutex_);
  sinks_.push_back(Sink{nextCookie_, std::move(sink), {}});
  return nextCookie_++;
}

int EventSource::advise(Handler handler) {
  if (!handler) throw ComError(E_POINTER);
  std::lock_guard lock(mutex_);
  sinks_.push_back(Sink{nextCookie_, {}, std::move(handler)});
  return nextCookie_++;
}

void EventSource::unadvise(int cookie) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [cookie](const Sink &s) { return s.cookie == cookie; });
}

bool EventSource::hasSinks() const {
  std::lock_guard lock(mutex_);
  return !sinks_.empty();
}

void EventSource::fire(QStringView event, std::span<Variant> args) {
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mutex_);
    // The mutex is not recursive, so a sink that advises or unadvises during its call would
    // deadlock if it were still held. The copy also keeps sink objects referenced until the event
    // ends; a sink removed meanwhile still gets this event.
    sinks = sinks_;
  }
  for (Sink &s : sinks) {
    try {
      if (s.handler) {
        s.handler(event, args);
      } else if (s.object->dispIdOfName(event)) {
        s.object->invoke(event, InvokeKind::Method, args);
      }
    } catch (const std::exception &e) {
      qCWarning(lcAutomation).noquote()
          << "event" << event.toString() << "sink failed:" << e.what();
    }
  }
}

void EventSource::fire(QStringView event, std::initializer_list<Variant> args) {
  QVarLengthArray<Variant, 8> buf;
  // Elements of an initializer_list are const, so sinks get a writable copy; the caller does not
  // see what they write.
  for (const Variant &a : args) buf.push_back(a);
  fire(event, std::span<Variant>(buf.data(), size_t(buf.size())));
}

}  // namespace norvik
