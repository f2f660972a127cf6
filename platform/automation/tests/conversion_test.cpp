// Conversions of Variant by the runtime's rules, as tables of cases.
#include "platform/automation/collection.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <limits>

using namespace norvik;

namespace {

// The enumerator picks both the label in name() and the conversion in convert(). A new one needs a
// case in both switches, or it gets an empty label and converts to Empty.
enum class To { Bool, Byte, Integer, Long, Single, Double, Currency, Date, String };

const char *name(To t) {
  switch (t) {
    case To::Bool:
      return "CBool";
    case To::Byte:
      return "CByte";
    case To::Integer:
      return "CInt";
    case To::Long:
      return "CLng";
    case To::Single:
      return "CSng";
    case To::Double:
      return "CDbl";
    case To::Currency:
      return "CCur";
    case To::Date:
      return "CDate";
    case To::String:
      return "CStr";
  }
  return "";
}

// Wraps the typed result in a Variant again, so that run() can compare type as well as value.
// toCurrencyScaled() and toDate() give raw values, so they go through the matching factory;
// without it the result would be a plain number and never equal an expected Currency or Date.
Variant convert(const Variant &v, To t) {
  switch (t) {
    case To::Bool:
      return v.toBool();
    case To::Byte:
      return v.toByte();
    case To::Integer:
      return v.toInteger();
    case To::Long:
      return v.toLong();
    case To::Single:
      return v.toSingle();
    case To::Double:
      return v.toDouble();
    case To::Currency:
      return Variant::currencyScaled(v.toCurrencyScaled());
    case To::Date:
      return Variant::date(v.toDate());
    case To::String:
      return v.toString();
  }
  return {};
}

// Rows are filled in by position, so a row that expects an error must write {} for `out` to reach
// `error`. `out` is not compared in such a row.
struct Case {
  Variant in;
  To to;
  Variant out;    // expected value when error == 0
  int error = 0;  // expected runtime error number
};

// A row passes in one of two ways: the conversion returns, `error` is 0 and the result equals
// `out`, or it throws a ComError with the expected number. The checks are EXPECTs, so the
// remaining rows still run after a failure.
void run(const std::vector<Case> &cases) {
  // Texts such as "1,000" and "2/3/2001" depend on these settings, so they are set for each table
  // and not left to an earlier test.
  rt::setRegional(rt::Regional{});  // United States: "." decimal, "M/d/yyyy"
  for (const Case &c : cases) {
    // The label is built outside the try block, so toString() must not throw here. Null would
    // raise 94 and an array 13, and an object would have its default member read, so these show
    // their type only.
    const QString what =
        QStringLiteral("%1(%2 %3)")
            .arg(QString::fromLatin1(name(c.to)), typeName(c.in),
                 c.in.isArray() || c.in.isObject() || c.in.isNull() || c.in.isError()
                     ? QString()
                     : c.in.toString());
    try {
      const Variant got = convert(c.in, c.to);
      EXPECT_EQ(c.error, 0) << qPrintable(what) << " gave " << qPrintable(typeName(got));
      // A row that expected an error has already failed above; comparing its Empty `out` would
      // only add a second, misleading message.
      if (c.error == 0) {
        EXPECT_EQ(got, c.out) << qPrintable(what) << " gave " << qPrintable(got.toString());
      }
    } catch (const ComError &e) {
      // This also catches a row that should have succeeded: its `error` is 0, which the raised
      // number does not match.
      EXPECT_EQ(e.number(), c.error) << qPrintable(what) << " raised " << e.number();
    }
  }
}

// An object whose default member (DISPID 0) answers a value, and one without a default member.
class Knob : public Dispatchable<Knob> {
 public:
  static const DispatchTable<Knob> &dispatchTable() {
    // The table is built on the first call and shared by all Knobs. DISPID_VALUE makes Value the
    // default member, the one read when a Knob is converted.
    static const auto t = DispatchTable<Knob>(QStringLiteral("Knob"))
                              .get(QStringLiteral("Value"), [](Knob &) { return Variant(42.5); },
                                   {.dispid = DISPID_VALUE});
    return t;
  }
};

}  // namespace

TEST(ConversionTest, NumbersRoundHalfToEvenAndOverflowIs6) {
  // Currency is held as an integer scaled by 10000 and rounds at that scale: 0.00025 is 2.5 units
  // and becomes 2, 0.00075 is 7.5 and becomes 8. Going back, 25000 is 2.5 and gives the Integer 2.
  run({
      {Variant(2.5), To::Integer, int16_t(2)},
      {Variant(3.5), To::Integer, int16_t(4)},
      {Variant(-2.5), To::Integer, int16_t(-2)},
      {Variant(0.5), To::Long, int32_t(0)},
      {Variant(1.5), To::Long, int32_t(2)},
      {Variant(-1.5), To::Long, int32_t(-2)},
      {Variant(32767.4), To::Integer, int16_t(32767)},
      {Variant(32767.5), To::Integer, {}, 6},
      {Variant(-32768.5), To::Integer, int16_t(-32768)},
      {Variant(-32768.6), To::Integer, {}, 6},
      {Variant(2147483646.5), To::Long, int32_t(2147483646)},
      {Variant(2147483647.5), To::Long, {}, 6},
      {Variant(40000), To::Integer, {}, 6},
      {Variant(-1), To::Byte, {}, 6},
      {Variant(255.5), To::Byte, {}, 6},
      {Variant(254.5), To::Byte, uint8_t(254)},
      {Variant(int16_t(-1)), To::Byte, {}, 6},
      {Variant(uint8_t(255)), To::Integer, int16_t(255)},
      {Variant(int16_t(-7)), To::Long, int32_t(-7)},
      {Variant(1e39), To::Single, {}, 6},
      {Variant(0.1), To::Single, 0.1f},
      {Variant(0.1f), To::Double, double(0.1f)},
      {Variant(std::numeric_limits<double>::quiet_NaN()), To::Long, {}, 6},
      {Variant(1.23456), To::Currency, Variant::currencyScaled(12346)},
      {Variant(0.00005), To::Currency, Variant::currencyScaled(0)},
      {Variant(0.00025), To::Currency, Variant::currencyScaled(2)},
      {Variant(0.00075), To::Currency, Variant::currencyScaled(8)},
      {Variant(1e20), To::Currency, {}, 6},
      {Variant::currencyScaled(25000), To::Integer, int16_t(2)},
      {Variant::currencyScaled(35000), To::Long, int32_t(4)},
      {Variant::date(1.75), To::Double, 1.75},
      {Variant::date(1.5), To::Long, int32_t(2)},
  });
}

// True is -1, which a Byte cannot hold, hence the overflow. In the other direction a number is
// tested against zero without rounding first: -0.5 is True although it would round to 0. A text
// must be a Boolean word in any case or a number, so "yes" and "" are mismatches.
TEST(ConversionTest, BooleansAreMinusOneAndZero) {
  run({
      {Variant(true), To::Integer, int16_t(-1)},
      {Variant(true), To::Long, int32_t(-1)},
      {Variant(true), To::Double, -1.0},
      {Variant(true), To::Byte, {}, 6},
      {Variant(false), To::Byte, uint8_t(0)},
      {Variant(true), To::String, "True"},
      {Variant(false), To::String, "False"},
      {Variant(0.0), To::Bool, false},
      {Variant(-0.5), To::Bool, true},
      {Variant(int16_t(2)), To::Bool, true},
      {Variant("True"), To::Bool, true},
      {Variant("false"), To::Bool, false},
      {Variant("0"), To::Bool, false},
      {Variant("-3"), To::Bool, true},
      {Variant("yes"), To::Bool, {}, 13},
      {Variant(""), To::Bool, {}, 13},
  });
}

// A text is read as a number first and then follows the rules for numbers, which decides between
// the two errors: "40000" can be read but does not fit an Integer (6), "12abc" cannot be read at
// all (13). "True" converts to Boolean but is no number, so it is a mismatch here.
TEST(ConversionTest, TextsReadAsNumbersOrAreTypeMismatch) {
  run({
      {Variant("12"), To::Integer, int16_t(12)},
      {Variant("2.5"), To::Integer, int16_t(2)},
      {Variant("-7.5"), To::Long, int32_t(-8)},
      {Variant("40000"), To::Integer, {}, 6},
      {Variant("1E3"), To::Double, 1000.0},
      {Variant("abc"), To::Integer, {}, 13},
      {Variant("12abc"), To::Long, {}, 13},
      {Variant(""), To::Double, {}, 13},
      {Variant("300"), To::Byte, {}, 6},
      {Variant("0.25"), To::Single, 0.25f},
      {Variant(" 7 "), To::Integer, int16_t(7)},
      {Variant("1,000"), To::Long, int32_t(1000)},
      {Variant("1E400"), To::Double, {}, 6},
      {Variant("&HFF"), To::Integer, int16_t(255)},
      {Variant("True"), To::Integer, {}, 13},
  });
}

TEST(ConversionTest, NumbersBecomeTexts) {
  run({
      {Variant(1.5), To::String, "1.5"},
      {Variant(100.0), To::String, "100"},
      {Variant(-0.25), To::String, "-0.25"},
      {Variant(int16_t(-12)), To::String, "-12"},
      {Variant(123456789), To::String, "123456789"},
      {Variant(uint8_t(7)), To::String, "7"},
      {Variant(0.5f), To::String, "0.5"},
      {Variant(0.1f), To::String, "0.1"},
      {Variant(1e-7), To::String, "1E-07"},
      {Variant(1e15), To::String, "1E+15"},
      {Variant(123456789012345.0), To::String, "123456789012345"},
      {Variant(0.1 + 0.2), To::String, "0.3"},
      {Variant::currencyScaled(15000), To::String, "1.5"},
      {Variant("as is"), To::String, "as is"},
      {Variant::error(5), To::String, "Error 5"},
  });
}

TEST(ConversionTest, EmptyIsZeroAndNullIsInvalidUse) {
  std::vector<Case> cases = {
      {Variant(), To::Bool, false},         {Variant(), To::Byte, uint8_t(0)},
      {Variant(), To::Integer, int16_t(0)}, {Variant(), To::Long, int32_t(0)},
      {Variant(), To::Single, 0.0f},        {Variant(), To::Double, 0.0},
      {Variant(), To::String, ""},          {Variant(), To::Date, Variant::date(0)},
  };
  // Null has no zero value to fall back on, so all nine targets must refuse it. A new enumerator
  // of To has to be added to this list by hand.
  for (To t : {To::Bool, To::Byte, To::Integer, To::Long, To::Single, To::Double, To::Currency,
               To::Date, To::String})
    cases.push_back({Variant::null(), t, {}, 94});
  run(cases);
}

TEST(ConversionTest, ArraysErrorsAndObjects) {
  auto knob = makeObject<Knob>();
  auto coll = Collection::create();
  std::vector<Case> cases;
  // The error tells the kinds of input apart whatever the target is: an array is a mismatch (13),
  // Nothing has no object to ask (91).
  for (To t : {To::Bool, To::Long, To::Double, To::String}) {
    cases.push_back({doubles(std::vector<double>{1}), t, {}, 13});
    cases.push_back({Variant::nothing(), t, {}, 91});
    cases.push_back({Variant(coll), t, {}, 450});  // its default member wants an argument
  }
  // An error value is no number, although it does convert to the text "Error 5".
  cases.push_back({Variant::error(5), To::Long, {}, 13});
  // An object converts in two steps: its default member is read, here 42.5, and that value then
  // follows the usual rules. The Integer is therefore 42, half to even.
  cases.push_back({Variant(knob), To::Double, 42.5});
  cases.push_back({Variant(knob), To::Integer, int16_t(42)});
  cases.push_back({Variant(knob), To::String, "42.5"});
  // The enumerator has no default member to read, so the failure is 438 and not a type mismatch.
  cases.push_back({Variant(makeEnumerator({})), To::String, {}, 438});
  run(cases);
}

// A date is a count of days with the time of day as its fraction, so 6 PM on day 36925 is
// 36925.75. The limit applies to the day: 2958465.5 is still within the last day allowed, 2958466
// is past it. The text "2" is read as a day number, and "2/3/2001" as month first, the same day as
// "2001-02-03".
TEST(ConversionTest, DatesStayInRange) {
  run({
      {Variant(2958465.5), To::Date, Variant::date(2958465.5)},
      {Variant(2958466.0), To::Date, {}, 6},
      {Variant(-657435.0), To::Date, {}, 6},
      {Variant("2"), To::Date, Variant::date(2)},
      {Variant("2001-02-03"), To::Date, Variant::date(36925)},
      {Variant("2/3/2001"), To::Date, Variant::date(36925)},
      {Variant("2/3/2001 6:00:00 PM"), To::Date, Variant::date(36925.75)},
      {Variant::date(36925.75), To::String, "2/3/2001 6:00:00 PM"},
      {Variant("not a date"), To::Date, {}, 13},
  });
}

// isNumeric() answers false for Null and arrays where a conversion would raise 94 or 13. It is
// also narrower than convertibility: a Date converts to Double but is not numeric.
TEST(ConversionTest, IsNumericFollowsTheRuntime) {
  EXPECT_TRUE(Variant().isNumeric());
  EXPECT_TRUE(Variant(true).isNumeric());
  EXPECT_TRUE(Variant(" 12 ").isNumeric());
  EXPECT_FALSE(Variant("12a").isNumeric());
  EXPECT_FALSE(Variant::null().isNumeric());
  EXPECT_FALSE(Variant::date(1).isNumeric());
  EXPECT_FALSE(doubles(std::vector<double>{1}).isNumeric());
}
