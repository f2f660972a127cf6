/*
 * Checks a keyed, ordered collection, first through its C++ methods and then by member name
 * through IDispatch. Failures are compared by runtime error number, since that is what callers
 * see. Each test builds its own collection, and later expectations depend on the adds and removes
 * before them.
 */
#include "platform/automation/collection.h"

#include "platform/automation/tests/error_number.h"

#include <gtest/gtest.h>

using namespace norvik;
using norvik::test::errorNumber;

TEST(CollectionTest, KeysAreCaseInsensitiveAndUnique) {
  auto c = Collection::create();
  c->add(Variant("FW5504"), QStringLiteral("FW5504"));
  c->add(Variant("*"), QStringLiteral("*"));
  // Added without a key, so it is looked up by its position, 3.
  c->add(Variant(7));
  EXPECT_EQ(c->count(), 3);
  EXPECT_EQ(c->item(Variant("fw5504")), Variant("FW5504"));
  EXPECT_TRUE(c->contains(u"fw5504"));
  EXPECT_EQ(errorNumber([&] { c->add(Variant(1), QStringLiteral("fw5504")); }), 457);
  // The rejected duplicate must leave the collection as it was.
  EXPECT_EQ(c->count(), 3);
  EXPECT_EQ(c->item(Variant(3)), Variant(7));
  // 1.6 rounds to 2, the position of "*".
  EXPECT_EQ(c->item(Variant(1.6)), Variant("*"));  // the index is rounded like CLng
  // Positions run from 1 to the count, so 0 and 4 both fail with three items.
  EXPECT_EQ(errorNumber([&] { c->item(Variant(0)); }), 5);
  EXPECT_EQ(errorNumber([&] { c->item(Variant(4)); }), 5);
  EXPECT_EQ(errorNumber([&] { c->item(Variant("missing")); }), 5);
  EXPECT_EQ(errorNumber([&] { c->item(Variant::null()); }), 94);
}

TEST(CollectionTest, RemoveAndPlaceKeepOrderAndKeys) {
  auto c = Collection::create();
  c->add(Variant("b"), QStringLiteral("B"));
  c->add(Variant("d"), QStringLiteral("D"));
  c->add(Variant("a"), QStringLiteral("A"), Variant(1));        // before the first
  // The empty fourth-from-last choice is the "before" argument, left out so that "after" applies.
  c->add(Variant("c"), QStringLiteral("C"), {}, Variant("b"));  // after key "b"
  std::vector<Variant> order(c->begin(), c->end());
  EXPECT_EQ(order, (std::vector<Variant>{Variant("a"), Variant("b"), Variant("c"), Variant("d")}));
  // Giving both "before" and "after" is an invalid call.
  EXPECT_EQ(errorNumber([&] { c->add(Variant("x"), {}, Variant(1), Variant(2)); }), 5);

  // From a, b, c, d this leaves a, c, d; removing position 1 then leaves c, d, so positions close
  // up while key "D" still finds its item.
  c->remove(Variant("B"));
  c->remove(Variant(1));
  EXPECT_EQ(c->count(), 2);
  EXPECT_EQ(c->item(Variant("d")), Variant("d"));
  EXPECT_EQ(c->item(Variant(1)), Variant("c"));
  EXPECT_EQ(errorNumber([&] { c->remove(Variant("a")); }), 5);
  c->add(Variant("b again"), QStringLiteral("b"));  // a removed key is free again
  EXPECT_EQ(c->item(Variant(3)), Variant("b again"));
}

TEST(CollectionTest, ByNameWithDefaultMemberAndEnumeration) {
  // Held as IDispatch so that the calls below go through name lookup, in mixed letter case.
  ComPtr<IDispatch> c = Collection::create();
  call(c, u"add", {Variant("RS232 settings"), Variant("RS232")});
  call(c, u"ADD", {Variant(2.5)});
  EXPECT_EQ(get(c, u"count"), Variant(2));
  EXPECT_EQ(call(c, u"Item", {Variant("rs232")}), Variant("RS232 settings"));
  Variant index[] = {Variant(2)};
  // The default member called with an index acts as Item.
  EXPECT_EQ(c->invokeId(DISPID_VALUE, InvokeKind::PropertyGet, index), Variant(2.5));
  EXPECT_EQ(errorNumber([&] { call(c, u"Add", {Variant(1), Variant("RS232")}); }), 457);

  std::vector<Variant> seen;
  forEach(c, [&](const Variant &v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<Variant>{Variant("RS232 settings"), Variant(2.5)}));

  call(c, u"Remove", {Variant(1)});
  EXPECT_EQ(get(c, u"Count"), Variant(1));
  EXPECT_EQ(errorNumber([&] { call(c, u"Remove", {Variant(5)}); }), 5);
}
