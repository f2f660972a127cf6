/*
 * Checks how an EventSource passes an event on to its sinks. A sink is either an object, whose
 * member of the event's name is called, or a callback that gets the name and arguments of every
 * event. advise() returns the cookie that unadvise() needs, and the source holds a reference to a
 * sink object in between. Sinks work on the caller's arguments, so they can answer through them.
 */
#include "platform/automation/events.h"

#include <gtest/gtest.h>

using namespace norvik;

namespace {

// A container's handler object, bound by event name.
class Container : public Dispatchable<Container> {
 public:
  static const DispatchTable<Container> &dispatchTable() {
    static const auto table =
        DispatchTable<Container>(QStringLiteral("Container"))
            .method(QStringLiteral("SRQ"), [](Container &c) { ++c.srq; })
            .method(QStringLiteral("ValueChanging"),
                    [](Container &c, double value, Variant &cancel) {
                      // The Variant & parameter refers to the argument of whoever fired the event:
                      // 12.5 is above 10, so that caller finds True in args[1].
                      c.seen = value;
                      if (value > 10) cancel = Variant(true);
                    })
            .method(QStringLiteral("Broken"), [](Container &) { throw ComError::runtime(5); });
    return table;
  }
  int srq = 0;
  double seen = 0;
};

}  // namespace

TEST(EventsTest, SinksAreCalledByEventName) {
  EventSource source;
  auto a = makeObject<Container>();
  auto b = makeObject<Container>();
  source.advise(a);
  const int cookieB = source.advise(b);
  QStringList log;
  // A callback also sees events that no sink object handles, with the name spelled as it was
  // fired.
  source.advise([&](QStringView event, std::span<Variant> args) {
    log << event.toString() + QStringLiteral("/") + QString::number(args.size());
  });

  source.fire(u"srq");  // any letter case binds
  EXPECT_EQ(a->srq, 1);
  EXPECT_EQ(b->srq, 1);
  source.fire(u"SupportedModelSelected");  // no sink object has it: skipped
  EXPECT_EQ(log,
            (QStringList{QStringLiteral("srq/0"), QStringLiteral("SupportedModelSelected/0")}));

  source.unadvise(cookieB);
  // An unknown cookie is ignored.
  source.unadvise(12345);
  source.fire(u"SRQ");
  EXPECT_EQ(a->srq, 2);
  EXPECT_EQ(b->srq, 1);
}

TEST(EventsTest, ArgumentsAreByReference) {
  EventSource source;
  auto c = makeObject<Container>();
  source.advise(c);
  Variant args[] = {Variant(12.5), Variant(false)};
  source.fire(u"ValueChanging", args);
  EXPECT_EQ(c->seen, 12.5);
  EXPECT_EQ(args[1], Variant(true));
}

TEST(EventsTest, AFailingSinkDoesNotStopTheOthers) {
  EventSource source;
  auto c = makeObject<Container>();
  int calls = 0;
  // The failing sink is advised first, so a count of 1 shows that delivery went on after it threw.
  source.advise(c);
  source.advise([&](QStringView, std::span<Variant>) { ++calls; });
  EXPECT_NO_THROW(source.fire(u"Broken"));
  EXPECT_EQ(calls, 1);
}

TEST(EventsTest, SinkMayUnadviseWhileTheEventRuns) {
  EventSource source;
  int first = 0, second = 0;
  // Declared before advise() because the callback captures it by reference and reads it only when
  // the event runs, after the cookie has been assigned.
  int cookie = 0;
  cookie = source.advise([&](QStringView, std::span<Variant>) {
    ++first;
    source.unadvise(cookie);
  });
  source.advise([&](QStringView, std::span<Variant>) { ++second; });
  // The first event reaches both sinks although one removes itself during delivery; the second
  // event reaches only the other, hence the counts 1 and 2.
  source.fire(u"Tick");
  source.fire(u"Tick");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(source.hasSinks());
}

TEST(EventsTest, SinkObjectLivesWhileAdvised) {
  EventSource source;
  auto c = makeObject<Container>();
  const int cookie = source.advise(c);
  EXPECT_EQ(c->refCount(), 2);
  source.unadvise(cookie);
  EXPECT_EQ(c->refCount(), 1);
}
