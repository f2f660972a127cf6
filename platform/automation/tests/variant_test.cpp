/*
 * Checks Variant as a holder of values and SafeArray as the array inside it. Elements are
 * converted to the array's type when set, while typed access through data() requires the exact
 * type. Copies of an array share one block until a copy is written to or resized, and objects are
 * shared by reference. Bad indexes and sizes raise 9, and unsuitable types 13.
 */
#include "platform/automation/collection.h"
#include "platform/automation/variant.h"

#include "platform/automation/tests/error_number.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace norvik;
using norvik::test::errorNumber;

TEST(VariantTest, TypeNameOfEveryKind) {
  auto coll = Collection::create();
  // A C++ int becomes a Long and int16_t an Integer, so the literal's type decides the name. An
  // array without dimensions still knows its element type, and a default SafeArray holds Variants.
  const struct {
    Variant v;
    const char *name;
  } cases[] = {
      {Variant(), "Empty"},
      {Variant::null(), "Null"},
      {Variant(int16_t(1)), "Integer"},
      {Variant(1), "Long"},
      {Variant(1.0f), "Single"},
      {Variant(1.0), "Double"},
      {Variant::currency(1.5), "Currency"},
      {Variant::date(0), "Date"},
      {Variant("x"), "String"},
      {Variant(true), "Boolean"},
      {Variant(uint8_t(1)), "Byte"},
      {Variant::error(5), "Error"},
      {Variant::nothing(), "Nothing"},
      {Variant(coll), "Collection"},
      {Variant(makeEnumerator({})), "Unknown"},
      {bytes(QByteArrayView("ab")), "Byte()"},
      {integers(std::vector<int16_t>{1}), "Integer()"},
      {longs(std::vector<int32_t>{1}), "Long()"},
      {singles(std::vector<float>{1}), "Single()"},
      {doubles(std::vector<double>{1}), "Double()"},
      {strings({QStringLiteral("a")}), "String()"},
      {variants({Variant(1)}), "Variant()"},
      {Variant(SafeArray(VarType::Boolean, 2)), "Boolean()"},
      {Variant(SafeArray(VarType::Double)), "Double()"},
      {Variant(SafeArray()), "Variant()"},
  };
  for (const auto &c : cases) EXPECT_EQ(typeName(c.v), QString::fromUtf8(c.name));
  EXPECT_EQ(doubles(std::vector<double>{1}).type(), VarType::Array | VarType::Double);
  // The array flag 0x2000 combined with 5, the type code of Double.
  EXPECT_EQ(doubles(std::vector<double>{1}).varType(), 0x2005);
  EXPECT_TRUE(Variant(coll).isObject());
}

TEST(VariantTest, ArraysKeepBoundsAndCheckIndexes) {
  // Bound takes the lower bound and the count, not the upper bound: -2 and 5 give the indexes -2
  // to 2.
  SafeArray a(VarType::Long, Bound{-2, 5});
  EXPECT_EQ(a.dims(), 1);
  EXPECT_EQ(a.lbound(), -2);
  EXPECT_EQ(a.ubound(), 2);
  EXPECT_EQ(a.count(), 5);
  a.set(-2, Variant(7));
  a.set(2, Variant(int16_t(9)));
  EXPECT_EQ(a.get(-2), Variant(7));
  // An element that was not set reads as the zero of the array's type.
  EXPECT_EQ(a.get(0), Variant(0));
  EXPECT_EQ(a.get(2), Variant(9));
  EXPECT_EQ(errorNumber([&] { a.get(3); }), 9);
  EXPECT_EQ(errorNumber([&] { a.get(-3); }), 9);
  // Using two indexes on a one-dimensional array raises the same error as an index out of range.
  EXPECT_EQ(errorNumber([&] { a.get(0, 0); }), 9);
  // Dimensions are numbered from 1, so this asks for a second one that does not exist.
  EXPECT_EQ(errorNumber([&] { a.lbound(2); }), 9);

  // Two dimensions, stored with the first index running fastest.
  SafeArray m(VarType::Variant, Bound{0, 3}, Bound{1, 2});
  EXPECT_EQ(m.dims(), 2);
  EXPECT_EQ(m.ubound(1), 2);
  EXPECT_EQ(m.lbound(2), 1);
  EXPECT_EQ(m.ubound(2), 2);
  m.set(1, 2, Variant("LogInterface"));
  m.set(2, 1, Variant(false));
  // The offset is (i - lower1) + (j - lower2) * count1. Element (1, 2) is at 1 + 1 * 3 = 4, and
  // element (2, 1) at 2 + 0 * 3 = 2.
  EXPECT_EQ(m.data<Variant>()[1 + 3], Variant("LogInterface"));
  EXPECT_EQ(m.data<Variant>()[2], Variant(false));
  EXPECT_EQ(errorNumber([&] { m.get(0, 0); }), 9);
  EXPECT_EQ(errorNumber([&] { m.get(3, 1); }), 9);

  SafeArray undimensioned(VarType::Double);
  EXPECT_EQ(undimensioned.dims(), 0);
  // Without dimensions there is no bound to report, which differs from an array of zero elements,
  // whose upper bound is -1.
  EXPECT_EQ(errorNumber([&] { undimensioned.ubound(); }), 9);
  EXPECT_TRUE(undimensioned.data<double>().empty());

  SafeArray none(VarType::String, 0);  // like Split(""): LBound 0, UBound -1
  EXPECT_EQ(none.ubound(), -1);
  EXPECT_EQ(errorNumber([] { SafeArray(VarType::Empty, 3); }), 13);
  EXPECT_EQ(errorNumber([] { SafeArray(VarType::Byte, -1); }), 9);
}

TEST(VariantTest, ElementsAreConvertedToTheArrayType) {
  SafeArray b(VarType::Byte, 2);
  b.set(0, Variant(2.5));  // half to even
  EXPECT_EQ(b.data<uint8_t>()[0], 2);
  EXPECT_EQ(errorNumber([&] { b.set(1, Variant(256)); }), 6);
  EXPECT_EQ(errorNumber([&] { b.set(1, Variant("x")); }), 13);
  // The failed set() calls left the element as it was.
  EXPECT_EQ(b.data<uint8_t>()[1], 0);

  SafeArray s(VarType::String, 1);
  s.set(0, Variant(true));
  EXPECT_EQ(s.get(0), Variant("True"));

  SafeArray d(VarType::Date, 1);
  d.set(0, Variant(2.25));
  EXPECT_EQ(d.get(0), Variant::date(2.25));

  SafeArray o(VarType::Object, 1);
  auto coll = Collection::create();
  o.set(0, Variant(coll));
  EXPECT_EQ(o.get(0), Variant(coll));
  // Object elements are not converted from plain values.
  EXPECT_EQ(errorNumber([&] { o.set(0, Variant(1)); }), 13);
}

TEST(VariantTest, TypedAccessChecksTheElementType) {
  Variant v = integers(std::vector<int16_t>{1, -2, 3});
  auto span = v.array().cdata<int16_t>();
  EXPECT_EQ(std::vector<int16_t>(span.begin(), span.end()), (std::vector<int16_t>{1, -2, 3}));
  // Typed access hands out the storage itself, so it cannot convert and refuses another element
  // type.
  EXPECT_EQ(errorNumber([&] { v.array().data<double>(); }), 13);
  EXPECT_EQ(errorNumber([&] { Variant(1).array(); }), 13);
  EXPECT_EQ(toByteArray(bytes(QByteArrayView("\x01\xff", 2))), QByteArray("\x01\xff", 2));
  EXPECT_EQ(errorNumber([&] { toByteArray(v); }), 13);
}

TEST(VariantTest, CopiesShareSamplesUntilOneWrites) {
  std::vector<double> samples(1'000'000);
  std::iota(samples.begin(), samples.end(), 0.0);
  // The lower bound is 1 and the samples count from 0, so index 1 holds 0.0 and index 1,000,000
  // holds 999,999.
  Variant original = doubles(samples, 1);
  Variant copy = original;
  EXPECT_TRUE(copy.array().sharesDataWith(original.array()));
  // The const reference selects the data() that only reads. On a non-const array data() counts as
  // a write and would separate the two copies.
  const Variant &constCopy = copy;
  EXPECT_EQ(constCopy.array().data<double>().data(),
            std::as_const(original).array().data<double>().data());
  EXPECT_TRUE(copy.array().sharesDataWith(original.array()));  // reading never copies

  copy.array().data<double>()[0] = -1;  // the writer gets its own block
  EXPECT_FALSE(copy.array().sharesDataWith(original.array()));
  EXPECT_EQ(original.array().get(1), Variant(0.0));
  EXPECT_EQ(copy.array().get(1), Variant(-1.0));
  EXPECT_EQ(copy.array().get(1'000'000), Variant(999'999.0));

  Variant third = original;
  // set() separates a shared block just as data() does, so the original keeps its value.
  third.array().set(2, Variant(5));
  EXPECT_EQ(original.array().get(2), Variant(1.0));

  // An unshared array is written in place.
  const double *before = copy.array().cdata<double>().data();
  // The copy got its own block at its first write, so this one has nothing to separate and the
  // address stays.
  copy.array().data<double>()[1] = 3;
  EXPECT_EQ(copy.array().cdata<double>().data(), before);
}

TEST(VariantTest, RedimPreserveKeepsElements) {
  Variant v = strings({QStringLiteral("a"), QStringLiteral("b")});
  Variant kept = v;
  // The argument is the new upper bound: 3 gives four elements, with empty strings in the new
  // places.
  v.array().redimPreserve(3);
  EXPECT_EQ(v.array().ubound(), 3);
  EXPECT_EQ(v.array().get(1), Variant("b"));
  EXPECT_EQ(v.array().get(3), Variant(""));
  // The copy shared its block with v, and resizing v must not change it.
  EXPECT_EQ(kept.array().ubound(), 1);
  v.array().redimPreserve(0);
  EXPECT_EQ(v.array().count(), 1);
  EXPECT_EQ(v.array().get(0), Variant("a"));
  // With a lower bound of 0, an upper bound of -2 would mean a count of -1.
  EXPECT_EQ(errorNumber([&] { v.array().redimPreserve(-2); }), 9);

  SafeArray m(VarType::Integer, Bound{1, 2}, Bound{1, 2});
  m.set(2, 2, Variant(int16_t(22)));
  m.redimPreserve(3);  // the last dimension grows
  // The bound starts at 1, so an upper bound of 3 gives three columns. Only the last dimension can
  // grow without moving elements, because the first index runs fastest.
  EXPECT_EQ(m.count(2), 3);
  EXPECT_EQ(m.get(2, 2), Variant(int16_t(22)));
  EXPECT_EQ(m.get(2, 3), Variant(int16_t(0)));

  SafeArray grow(VarType::Double);  // a dynamic array's first ReDim Preserve
  // Without earlier bounds the lower one is 0, so an upper bound of 10 makes 11 elements.
  grow.redimPreserve(10);
  EXPECT_EQ(grow.lbound(), 0);
  EXPECT_EQ(grow.count(), 11);
}

// Arrays whose elements are written over whole right after they are made: elements kept as the
// count changes, room kept and given back, a shared block left alone, only plain elements.
TEST(VariantTest, UninitializedArraysKeepTheirElementsAsTheyResize) {
  SafeArray a = SafeArray::uninitialized(VarType::Integer, Bound{0, 3}, 10);
  EXPECT_EQ(typeName(Variant(a)), QStringLiteral("Integer()"));
  EXPECT_EQ(a.count(), 3);
  auto d = a.data<int16_t>();
  // The elements hold no defined values until they are written, so all three are filled before any
  // is read.
  d[0] = 1, d[1] = -2, d[2] = 3;
  const int16_t *before = a.cdata<int16_t>().data();
  a.resizeUninitialized(8);  // within the room kept: nothing moves
  EXPECT_EQ(a.cdata<int16_t>().data(), before);
  // resizeUninitialized() takes a count where redimPreserve() takes an upper bound: 8 elements end
  // at index 7.
  EXPECT_EQ(a.ubound(), 7);
  // The elements 3 to 6 stay unwritten, and the test does not read them.
  a.data<int16_t>()[7] = 8;
  const SafeArray shared = a;
  a.resizeUninitialized(1 << 20);  // beyond it: reallocated, elements kept
  EXPECT_EQ(a.get(1), Variant(int16_t(-2)));
  EXPECT_EQ(a.get(7), Variant(int16_t(8)));
  EXPECT_EQ(shared.count(), 8);
  EXPECT_EQ(shared.get(2), Variant(int16_t(3)));
  a.resizeUninitialized(2);
  // Gives back the room kept beyond the count; the elements stay.
  a.squeeze();
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(a.get(0), Variant(int16_t(1)));
  a.resizeUninitialized(0);
  EXPECT_EQ(a.count(), 0);

  SafeArray late(VarType::Double);  // not dimensioned yet
  late.resizeUninitialized(2);
  EXPECT_EQ(late.lbound(), 0);
  EXPECT_EQ(late.count(), 2);
  SafeArray plain(VarType::Byte, Bound{1, 2});  // made zeroed, grown uninitialized
  plain.set(2, Variant(uint8_t(9)));
  plain.resizeUninitialized(3);
  EXPECT_EQ(plain.get(2), Variant(uint8_t(9)));
  EXPECT_EQ(plain.ubound(), 3);

  // Strings and Variants are objects that must be constructed, so they cannot be left
  // uninitialized. A count alone does not describe two dimensions, which is refused with 9.
  EXPECT_EQ(errorNumber([] { SafeArray::uninitialized(VarType::String, Bound{0, 1}); }), 13);
  EXPECT_EQ(errorNumber([] { SafeArray(VarType::Variant, 2).resizeUninitialized(3); }), 13);
  EXPECT_EQ(errorNumber([] {
              SafeArray(VarType::Integer, Bound{0, 2}, Bound{0, 2}).resizeUninitialized(3);
            }),
            9);
  EXPECT_EQ(errorNumber([&] { a.resizeUninitialized(-1); }), 9);
}

// A block taken over is the array's storage itself: no copy, shared by copies until one writes,
// resizable, and freed once (ASan reports a leak or a double free otherwise).
TEST(VariantTest, AdoptedBlocksBecomeTheArrayWithoutACopy) {
  void *block = nullptr;
  // The blocks given to adopt() in this test come from posix_memalign or malloc, both of which are
  // released with free().
  ASSERT_EQ(posix_memalign(&block, 4096, 4 * sizeof(float)), 0);
  auto *f = static_cast<float *>(block);
  f[0] = 1.5f, f[1] = -2, f[2] = 3, f[3] = 4;
  SafeArray a = SafeArray::adopt(VarType::Single, block, 4);
  EXPECT_EQ(a.cdata<float>().data(), f);
  EXPECT_EQ(a.lbound(), 0);
  EXPECT_EQ(a.ubound(), 3);
  EXPECT_EQ(a.get(1), Variant(-2.0f));
  const Variant v(a);
  EXPECT_TRUE(v.array().sharesDataWith(a));
  a.data<float>()[0] = 7;  // the writer gets a block of its own
  // v still holds the adopted block with its first value, while a has moved to a new one.
  EXPECT_EQ(v.array().get(0), Variant(1.5f));
  a.resizeUninitialized(1000);
  EXPECT_EQ(a.get(3), Variant(4.0f));

  SafeArray none = SafeArray::adopt(VarType::Byte, std::malloc(8), 0);
  EXPECT_EQ(none.count(), 0);
  // Nothing here keeps a pointer to these blocks, so adopt() has to free a block even when it
  // refuses it, or the leak check fails.
  EXPECT_EQ(errorNumber([] { SafeArray::adopt(VarType::String, std::malloc(64), 2); }), 13);
  EXPECT_EQ(errorNumber([] { SafeArray::adopt(VarType::Integer, std::malloc(8), -1); }), 9);
}

TEST(VariantTest, ObjectsAreHeldByReference) {
  auto coll = Collection::create();
  {
    Variant v(coll);
    Variant w = v;
    // The references are coll, v and w: copying a Variant adds a reference and does not clone the
    // object.
    EXPECT_EQ(coll->refCount(), 3);
    EXPECT_EQ(v, w);
    EXPECT_EQ(v.toObject().get(), static_cast<IDispatch *>(coll.get()));
  }
  EXPECT_EQ(coll->refCount(), 1);
  EXPECT_TRUE(Variant::nothing().isNothing());
  // Nothing is a valid object value and gives an empty pointer, while a text or an object without
  // IDispatch raises 13.
  EXPECT_FALSE(Variant::nothing().toObject());
  EXPECT_EQ(errorNumber([] { Variant("x").toObject(); }), 13);
  EXPECT_EQ(errorNumber([] { Variant(makeEnumerator({})).toObject(); }), 13);
}

// Equality does not convert: the Long 1 differs from the Integer 1, and a Double from a Date with
// the same value. Arrays must also agree in their bounds, so the same element at lower bound 0 and
// at 1 is unequal.
TEST(VariantTest, EqualityIsByTypeAndValue) {
  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_NE(Variant(1), Variant(int16_t(1)));
  EXPECT_NE(Variant(1.0), Variant::date(1.0));
  EXPECT_EQ(variants({Variant(1), Variant("a")}), variants({Variant(1), Variant("a")}));
  EXPECT_NE(variants({Variant(1)}), variants({Variant(1)}, 1));
  EXPECT_TRUE(Variant::missing().isMissing());
  EXPECT_EQ(Variant(u"Fenwy"), Variant(QStringLiteral("Fenwy")));
  EXPECT_EQ(Variant(QStringView(u"Fenwy")), Variant("Fenwy"));
  // makeArray converts each element to the requested type: 1.5 rounds to the even 2 and the text
  // "2" is read as 2.
  EXPECT_EQ(makeArray(VarType::Integer, {Variant(1.5), Variant("2")}),
            integers(std::vector<int16_t>{2, 2}));
}
