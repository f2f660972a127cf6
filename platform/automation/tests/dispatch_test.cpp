/*
 * Exercises calls to object members by name and by dispid, where a static DispatchTable lists what
 * each class offers. Scope registers fields, member functions and lambdas; Scope2 inherits that
 * table, replaces one member and adds another. Free functions such as call, get and put find the
 * member in any letter case, convert the Variant arguments to the parameter types and wrap the
 * result in a Variant. Failures arrive as ComError, with MemberNotFound kept for a member that the
 * called object itself does not offer for that use.
 */
#include "platform/automation/dispatch.h"

#include "platform/automation/tests/error_number.h"

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::errorNumber;

namespace {

// A small class with every kind of member.
class Scope : public Dispatchable<Scope> {
 public:
  // The table is built once and shared by all Scope objects, which is why the lambdas get the
  // object as their first parameter and capture nothing.
  static const DispatchTable<Scope> &dispatchTable() {
    static const auto table =
        DispatchTable<Scope>(QStringLiteral("CScope"))
            .property(QStringLiteral("Cancel"), &Scope::cancel_, {.dispid = 0x68030005})
            .property(QStringLiteral("RegistryKey"), &Scope::key, &Scope::setKey)
            .readOnly(QStringLiteral("version"), &Scope::version_)
            .method(QStringLiteral("Scale"), &Scope::scale)
            .method(QStringLiteral("Execute"),
                    [](Scope &s, int32_t action, const Variant &arg) -> Variant {
                      // The default makes an omitted argument arrive as missing, the same as one
                      // passed as Variant::missing(), so a single test covers both.
                      if (action == 1) return arg.isMissing() ? Variant("Arial") : arg;
                      return Variant();
                    },
                    {.defaults = {Variant::missing()}})
            .method(QStringLiteral("Twice"),
                    [](Scope &, Variant &x) { x = Variant(x.toDouble() * 2); })
            .method(QStringLiteral("Sum"),
                    [](Scope &, std::span<Variant> args) {
                      // A span parameter takes the whole argument list, whatever its length, so no
                      // arguments give 0.0. True counts as -1: 1, "2" and True add up to 2.
                      double sum = 0;
                      for (const Variant &a : args) sum += a.toDouble();
                      return sum;
                    })
            .method(QStringLiteral("Fail"),
                    [](Scope &) -> Variant {
                      throw ComError(hresult(0x80040500u), QStringLiteral("I/O failure"),
                                     QStringLiteral("CScope"));
                    })
            .method(QStringLiteral("AskPeer"),
                    [](Scope &s) { return call(s.peer, u"NoSuchThing"); })
            .get(QStringLiteral("Channel"), [](Scope &s, int16_t n) { return s.channels[n - 1]; })
            .put(QStringLiteral("Channel"),
                 [](Scope &s, int16_t n, bool on) { s.channels[n - 1] = on; });
    return table;
  }

  // The int16_t parameter sets the limit for callers: 40000 raises 6 during argument conversion,
  // before this body runs.
  double scale(double v, int16_t times) { return v * times; }
  QString key() const { return key_; }
  void setKey(const QString &k) { key_ = k; }

  // AskPeer calls a member that this object lacks, to produce a miss inside a running member.
  ComPtr<IDispatch> peer;
  // Zero-based storage behind the one-based Channel property: Channel(2) is channels[1], so the
  // index must be from 1 to 4.
  bool channels[4] = {};

 private:
  bool cancel_ = false;
  QString key_;
  // Registered with readOnly, so a put finds no member to write to and raises MemberNotFound.
  int16_t version_ = 3;
};

// A later class that adds to the members of Scope.
class Scope2 : public DispatchableFrom<Scope2, Scope> {
 public:
  static const DispatchTable<Scope2> &dispatchTable() {
    // inherit() brings in the members of Scope with their dispids; the entry for version that
    // follows takes the place of the inherited one.
    static const auto table =
        DispatchTable<Scope2>(QStringLiteral("CScope2"))
            .inherit(Scope::dispatchTable())
            .get(QStringLiteral("version"), [](Scope2 &) { return int16_t(4); })
            .method(QStringLiteral("Peak"), [](Scope2 &) { return 9.5; });
    return table;
  }
};

}  // namespace

// Covers a bound field, a getter and setter pair, and a method. call() also reads a property, as
// VERSION shows, and Scale turns the text "2.5" and the Long 4 into 2.5 * 4 = 10.0. A name must
// match in full: "Execut" finds nothing.
TEST(DispatchTest, MembersAreFoundInAnyLetterCase) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  put(s, u"CANCEL", Variant(true));
  EXPECT_EQ(get(s, u"cancel"), Variant(true));
  put(s, u"registrykey", Variant("Quelvar\\Brevane\\Norvik"));
  EXPECT_EQ(get(s, u"RegistryKey"), Variant("Quelvar\\Brevane\\Norvik"));
  EXPECT_EQ(call(s, u"VERSION"), Variant(int16_t(3)));
  EXPECT_EQ(call(s, u"scale", {Variant("2.5"), Variant(4)}), Variant(10.0));
  EXPECT_EQ(typeName(Variant(s)), QStringLiteral("CScope"));
  EXPECT_TRUE(hasMember(s, u"execute"));
  EXPECT_FALSE(hasMember(s, u"Execut"));
}

TEST(DispatchTest, MissingMemberIsToldApartFromAFailingMember) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  try {
    call(s, u"NoSuchMember");
    FAIL();
  } catch (const MemberNotFound &e) {
    EXPECT_EQ(e.number(), 438);
    EXPECT_EQ(e.member(), QStringLiteral("NoSuchMember"));
  }
  try {
    call(s, u"Fail");
    // The MemberNotFound handler comes before the one for ComError, so that a miss cannot pass as
    // an ordinary failure.
    FAIL();
  } catch (const MemberNotFound &) {
    FAIL() << "a failing member is not a missing one";
  } catch (const ComError &e) {
    EXPECT_EQ(e.hr(), hresult(0x80040500u));
    EXPECT_EQ(e.info().description, QStringLiteral("I/O failure"));
    EXPECT_EQ(e.info().source, QStringLiteral("CScope"));
  }
  // A member whose body meets a missing member fails; it is not missing itself.
  auto scope = makeObject<Scope>();
  scope->peer = makeObject<Scope>();
  try {
    call(scope, u"AskPeer");
    FAIL();
  } catch (const MemberNotFound &) {
    FAIL() << "the inner miss must not look like a missing AskPeer";
  } catch (const ComError &e) {
    // The number of the inner error survives, but its type becomes plain ComError. A caller that
    // probes for optional members can thus rely on MemberNotFound to speak of the object it
    // called.
    EXPECT_EQ(e.number(), 438);
  }
  // A property that is only read cannot be written.
  EXPECT_THROW(put(s, u"version", Variant(5)), MemberNotFound);
  // A call through an empty pointer raises the runtime's own error for an unset object variable.
  EXPECT_EQ(errorNumber([&] { call(ComPtr<IDispatch>(), u"Scale"); }), 91);
}

// Each kind of bad argument has its own number: a wrong count 450, an unreadable value 13, one out
// of range 6, and a missing one without a default 449.
TEST(DispatchTest, ArgumentsAreCountedConvertedAndDefaulted) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  EXPECT_EQ(errorNumber([&] { call(s, u"Scale", {Variant(1)}); }), 450);
  EXPECT_EQ(errorNumber([&] { call(s, u"Scale", {Variant(1), Variant(2), Variant(3)}); }), 450);
  EXPECT_EQ(errorNumber([&] { call(s, u"Scale", {Variant("x"), Variant(2)}); }), 13);
  EXPECT_EQ(errorNumber([&] { call(s, u"Scale", {Variant(1), Variant(40000)}); }), 6);
  EXPECT_EQ(errorNumber([&] { call(s, u"Scale", {Variant::missing(), Variant(2)}); }), 449);
  EXPECT_EQ(call(s, u"Execute", {Variant(1)}), Variant("Arial"));
  EXPECT_EQ(call(s, u"Execute", {Variant(1), Variant("Courier New")}), Variant("Courier New"));
  EXPECT_EQ(call(s, u"Execute", {Variant(2), Variant::missing()}), Variant());
  EXPECT_EQ(call(s, u"Sum"), Variant(0.0));
  EXPECT_EQ(call(s, u"Sum", {Variant(1), Variant("2"), Variant(true)}), Variant(2.0));
}

TEST(DispatchTest, ByReferenceArgumentsComeBackChanged) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  // callRef works on the caller's own array, so the assignment inside Twice shows up here. It
  // replaces the type too: the Integer 21 comes back as the Double 42.0.
  Variant args[] = {Variant(int16_t(21))};
  EXPECT_EQ(callRef(s, u"twice", args), Variant());
  EXPECT_EQ(args[0], Variant(42.0));
}

TEST(DispatchTest, IndexedPropertiesTakeTheValueLast) {
  auto scope = makeObject<Scope>();
  // The index comes first and the new value last, matching the parameters (n, on) of the
  // registered put.
  putIndexed(scope, u"Channel", {Variant(2), Variant(true)});
  EXPECT_TRUE(scope->channels[1]);
  EXPECT_EQ(get(scope, u"channel", {Variant(2)}), Variant(true));
  EXPECT_EQ(get(scope, u"channel", {Variant(1)}), Variant(false));
}

TEST(DispatchTest, FixedDispidsAreData) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  EXPECT_EQ(s->dispIdOfName(u"cancel"), 0x68030005);
  // invokeId takes its arguments as a span that members may write to, so they need a named array.
  Variant v[] = {Variant(true)};
  s->invokeId(0x68030005, InvokeKind::PropertyPut, v);
  EXPECT_EQ(s->invokeId(0x68030005, InvokeKind::PropertyGet, {}), Variant(true));
  // Members without a fixed id get distinct ones that also work.
  const auto scaleId = s->dispIdOfName(u"Scale");
  // The lookup gives an optional, which is dereferenced below; the test has to stop here if it is
  // empty.
  ASSERT_TRUE(scaleId);
  EXPECT_NE(*scaleId, s->dispIdOfName(u"Execute").value());
  Variant a[] = {Variant(2), Variant(3)};
  EXPECT_EQ(s->invokeId(*scaleId, InvokeKind::Method, a), Variant(6.0));
  EXPECT_THROW(s->invokeId(0x12345, InvokeKind::Method, {}), MemberNotFound);
  EXPECT_EQ(Scope::dispatchTable().nameOfDispId(0x68030005), QStringLiteral("Cancel"));
}

// A clash is a mistake in the program and not a runtime error for callers, so it throws
// std::logic_error while the table is being built.
TEST(DispatchTest, TableConstructionRejectsClashingDispids) {
  EXPECT_THROW((DispatchTable<Scope>()
                    .get(QStringLiteral("A"), [](Scope &) { return 1; }, {.dispid = 7})
                    .get(QStringLiteral("B"), [](Scope &) { return 2; }, {.dispid = 7})),
               std::logic_error);
}

// Scale comes from Scope and works on a Scope2 object. Cancel keeps its dispid, so code that calls
// by number works with both classes, while version answers 4 and no longer 3.
TEST(DispatchTest, DerivedTableKeepsAndReplacesMembers) {
  ComPtr<IDispatch> s = makeObject<Scope2>();
  EXPECT_EQ(call(s, u"Version"), Variant(int16_t(4)));
  EXPECT_EQ(call(s, u"peak"), Variant(9.5));
  EXPECT_EQ(call(s, u"Scale", {Variant(2), Variant(2)}), Variant(4.0));
  EXPECT_EQ(s->dispIdOfName(u"Cancel"), 0x68030005);
  EXPECT_EQ(typeName(Variant(s)), QStringLiteral("CScope2"));
}

TEST(DispatchTest, ErrorsCrossTheHresultEdge) {
  ComPtr<IDispatch> s = makeObject<Scope>();
  HRESULT hr = S_OK;
  try {
    call(s, u"Fail");
  } catch (...) {
    // std::current_exception() refers to the caught error only while its handler runs, so the
    // conversion has to happen inside the catch block.
    hr = errorToHresult(std::current_exception());
  }
  EXPECT_EQ(hr, hresult(0x80040500u));
  try {
    // The HRESULT holds only the code; the description comes back from the error record that
    // errorToHresult() left on this thread.
    throwFromHresult(hr);
  } catch (const ComError &e) {
    EXPECT_EQ(e.description(), QStringLiteral("I/O failure"));
  }
}
