// The numeric entry box widget, offscreen: typing, validation, stepping, events and persistence.
#include "controls/numberbox/control/qvrnumberbox.h"
#include "platform/automation/tests/error_number.h"
#include "platform/automation/error.h"
#include "platform/runtime/runtime.h"

#include <QFont>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace norvik::numberbox;
using norvik::ComError;
namespace rt = norvik::rt;

// Drives the numeric entry box offscreen through its setters, simulated keys and mouse clicks, and
// checks the text shown, the number read back, the events raised and what a property bag receives.
// A fixture gives each test a fresh visible box under fixed regional settings, while the table and
// loading tests also build boxes of their own. The step tests set the number of steps and the
// range before they send step indexes. The persistence tests write a box to a bag and load another
// from it. The QString printer stays in the global namespace, where googletest finds it by the
// type's own namespace.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// googletest builds a new fixture object for each test, so no text, step index or signal
// connection of the box carries over to the next one.
class NumberBox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected strings such as "1,234.50" depend on the separators, so the machine's own regional
    // settings must not reach the formatter.
    rt::setRegional(rt::Regional{});
    box.initProperties();
    box.resize(120, 24);
    box.show();
  }
  // The regional settings outlive the fixture object, so they are put back here, which googletest
  // does after a failed check too.
  void TearDown() override { rt::resetRegional(); }

  // Sends the text key by key, so key handlers and MaxLength apply to it, which setText() does not
  // exercise. The box is cleared first because the keys would otherwise add to the old text.
  void type(const QString &text) {
    box.textBox()->clear();
    QTest::keyClicks(box.textBox(), text);
  }
  int errorOf(const std::function<void()> &f) { return norvik::test::errorNumber(f); }

  QvrNumberBox box;
};

// Records every write, in order, as a container's bag sees them.
class RecordingBag : public MemoryPropertyBag {
 public:
  // The key is noted before the value is stored, so a key written twice appears twice in the list.
  void write(const QString &key, const QVariant &value) override {
    keys << key;
    MemoryPropertyBag::write(key, value);
  }
  QStringList keys;
};

}  // namespace

TEST_F(NumberBox, ValueIsFormattedAndTypedTextIsParsed) {
  box.setFormat(QStringLiteral("Engineering Units"));
  // 0.0047 is multiplied by 1000 once, giving mantissa 4.7 and exponent -3, whose letter is "m".
  box.setValue(0.0047);
  EXPECT_EQ(box.text(), "4.7m");
  EXPECT_DOUBLE_EQ(box.value(), 0.0047);

  type(QStringLiteral("10k"));
  EXPECT_EQ(box.text(), "10k");
  EXPECT_DOUBLE_EQ(box.value(), 10000);
  EXPECT_TRUE(box.validateNumber());

  type(QStringLiteral("abc"));
  // A text that is not a number reads as 0 without an error, so only validateNumber() tells it
  // from a typed 0.
  EXPECT_EQ(box.value(), 0);
  EXPECT_FALSE(box.validateNumber());
  box.refresh();  // leaves a text that is not a number alone
  EXPECT_EQ(box.text(), "abc");

  type(QStringLiteral("1500"));
  box.refresh();
  EXPECT_EQ(box.text(), "1.5k");
}

TEST_F(NumberBox, FormatIsAppliedOnlyByValueRefreshAndSteps) {
  box.setValue(1500);
  EXPECT_EQ(box.text(), "1500");  // empty Format: the pattern path with an empty pattern
  box.setFormat(QStringLiteral("Scientific Notation"));
  EXPECT_EQ(box.text(), "1500");
  // 1500 is divided by 10 three times, leaving 1.5 and exponent 3, which the pattern "000" writes
  // as "003".
  box.refresh();
  EXPECT_EQ(box.text(), "1.5E+003");
  box.setFormat(QStringLiteral("#,##0.00"));
  box.setValue(1234.5);
  EXPECT_EQ(box.text(), "1,234.50");
  // The shown text is the source of the number, so the thousands separator must survive the way
  // back.
  EXPECT_DOUBLE_EQ(box.value(), 1234.5);
  box.textBox()->setFocus();
  box.clearFocus();  // losing the focus changes nothing
  EXPECT_EQ(box.text(), "1,234.50");
}

TEST_F(NumberBox, OverflowAndNotFiniteValuesRaiseError6) {
  // Setting the text succeeds; the error comes only when something needs the number in it.
  box.setText(QStringLiteral("1e400"));
  EXPECT_EQ(errorOf([&] { box.value(); }), 6);
  EXPECT_EQ(errorOf([&] { box.validateNumber(); }), 6);
  EXPECT_EQ(errorOf([&] { box.refresh(); }), 6);
  // The last letter counts as the prefix for 10^18. The head 1e300 is itself a valid Double, but
  // the product 1e318 is not, so the overflow arises in the multiplication.
  box.setText(QStringLiteral("1e300E"));
  EXPECT_EQ(errorOf([&] { box.value(); }), 6);

  box.setText(QStringLiteral("7"));
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(errorOf([&] { box.setValue(bad); }), 6);
    EXPECT_EQ(errorOf([&] { box.setBuddyStart(bad); }), 6);
    EXPECT_EQ(errorOf([&] { box.setBuddyRange(bad); }), 6);
  }
  // A refused value must leave the text, the start and the range as they were.
  EXPECT_EQ(box.text(), "7");
  EXPECT_EQ(box.buddyStart(), 0);
  EXPECT_EQ(box.buddyRange(), 0);
}

TEST_F(NumberBox, SpinStepsTable) {
  // The entries of sent and shown pair up by index, so both lists of a row need the same length.
  struct Case {
    double start, range;
    int steps;
    std::vector<double> sent;
    std::vector<const char *> shown;  // text after each value sent
  };
  // In the first row a step is 10 / 4 = 2.5. Index 5 lies above the 4 steps, so the text stays
  // "7.5", and the following 2 gives 5. The second row counts down, since its range is negative:
  // 10, 5, 0.
  const Case cases[] = {
      {0, 10, 4, {1, 2, 3, 4, 3, 5, 2}, {"2.5", "5", "7.5", "10", "7.5", "7.5", "5"}},
      {10, -10, 2, {1, 2}, {"5", "0"}},
      {0, 1, 3, {1, 2, 3}, {"0.333333333333333", "0.666666666666667", "1"}},  // last step exact
      {-1, 2, 2, {1, 0, 0}, {"0", "-1", "-1"}},
      {0, 10, 4, {-1, 5, 4.5}, {"0", "0", "0"}},  // outside 0..BuddyNumSteps: ignored
      {0, 0, 4, {1}, {"0"}},                      // no range: spin settings invalid
  };
  for (const Case &c : cases) {
    // A new box for each row keeps the step index of one row from affecting the next.
    QvrNumberBox b;
    b.initProperties();
    b.setBuddyNumSteps(c.steps);
    b.setBuddyRange(c.range);
    b.setBuddyStart(c.start);
    // Puts the start into the text for the row without a range too, where setting BuddyStart shows
    // nothing.
    b.setText(QString::number(c.start));
    for (size_t i = 0; i < c.sent.size(); ++i) {
      b.setBuddyValue(c.sent[i]);
      EXPECT_EQ(b.text(), QString::fromLatin1(c.shown[i]))
          << c.start << "/" << c.range << " step " << i;
    }
  }
}

TEST_F(NumberBox, NoStepsMeansNoStepping) {
  box.setBuddyRange(10);
  box.setBuddyNumSteps(0);
  // With no steps the step size reads as 0 instead of coming from 10 / 0.
  EXPECT_EQ(box.buddyStep(), 0);
  box.setText(QStringLiteral("3"));
  box.setBuddyValue(0);
  box.setBuddyValue(1);
  EXPECT_EQ(box.text(), "3");
  EXPECT_EQ(box.buddyValue(), 0);
}

TEST_F(NumberBox, BuddyStartShowsTheStartWhenSpinSettingsAreValid) {
  box.setBuddyStart(3);  // no steps yet: text untouched
  EXPECT_EQ(box.text(), "");
  box.setBuddyNumSteps(4);
  box.setBuddyRange(10);
  box.setBuddyStart(2);
  EXPECT_EQ(box.text(), "2");
  EXPECT_EQ(box.buddyIndex(), 0);
}

TEST_F(NumberBox, TypedValueMovesTheStepBeforeTheNextSpin) {
  box.setBuddyNumSteps(4);
  box.setBuddyRange(10);
  box.setBuddyStart(0);
  struct Case {
    const char *typed;
    int index;
    int nextUp;  // the spin control sends index + 1
    const char *after;
  };
  // The index is the typed number's distance from the start in steps of 2.5, rounded and held
  // within 0..4. The rows share one box and their order matters: "abc" expects 4 because the row
  // before it left the index there.
  const Case cases[] = {
      {"5", 2, 3, "7.5"},       {"6", 2, 3, "7.5"},  // 6 / 2.5 = 2.4 -> 2
      {"6.25", 2, 3, "7.5"},                         // 2.5 -> 2, half to even
      {"8.75", 4, 5, "8.75"},                        // 3.5 -> 4; 5 is beyond the range and ignored
      {"11", 4, 4, "11"},  // above the range: last step; repeating it outside the range shows nothing new
      {"-3", 0, 1, "2.5"},                             // below: step 0
      {"1e300", 4, 4, "1e300"}, {"abc", 4, 4, "abc"},  // not a number: the step stays where it was
  };
  for (const Case &c : cases) {
    box.setText(QString::fromLatin1(c.typed));
    // Reading BuddyValue is what moves the index to the typed text, so it has to come before the
    // next index is sent.
    const int v = box.buddyValue();
    EXPECT_EQ(v, c.index) << c.typed;
    EXPECT_EQ(box.buddyIndex(), c.index) << c.typed;
    box.setBuddyValue(c.nextUp);
    EXPECT_EQ(box.text(), QString::fromLatin1(c.after)) << c.typed;
  }
}

TEST_F(NumberBox, RepeatedValueAtAnEndShowsTheExactEnd) {
  box.setBuddyNumSteps(4);
  box.setBuddyRange(10);
  box.setBuddyStart(0);
  // 9.9 / 2.5 = 3.96 rounds to step 4. Sending 4 again does not change the index, yet the text
  // must become the exact end.
  box.setText(QStringLiteral("9.9"));
  EXPECT_EQ(box.buddyValue(), 4);
  box.setBuddyValue(4);
  EXPECT_EQ(box.text(), "10");
  // The same at the lower end: 0.4 / 2.5 = 0.16 rounds to step 0, and repeating 0 shows the start.
  box.setText(QStringLiteral("0.4"));
  EXPECT_EQ(box.buddyValue(), 0);
  box.setBuddyValue(0);
  EXPECT_EQ(box.text(), "0");
  box.setText(QStringLiteral("5.1"));  // strictly between the ends: left as typed
  EXPECT_EQ(box.buddyValue(), 2);
  box.setBuddyValue(2);
  EXPECT_EQ(box.text(), "5.1");
}

TEST_F(NumberBox, DesignModeOnlyRecordsBuddyValue) {
  box.setUserMode(false);
  // The box has no steps or range here, so 3 would be out of bounds at run time; in design mode it
  // is kept for the bag and the text stays empty.
  box.setBuddyValue(3);
  EXPECT_EQ(box.text(), "");
  RecordingBag bag;
  box.writeProperties(bag);
  EXPECT_EQ(bag.read(QStringLiteral("BuddyValue")).toInt(), 3);
  // 1e12 is beyond a 32-bit integer, and the error is raised in design mode as well.
  EXPECT_EQ(errorOf([&] { box.setBuddyValue(1e12); }), 6);
}

TEST_F(NumberBox, UpDownControlStepsTheBox) {
  box.setFormat(QStringLiteral("Engineering Units"));
  box.setBuddyNumSteps(4);
  box.setBuddyRange(0.01);
  box.setBuddyStart(0);
  QvrUpDown spin;
  spin.setBuddy(&box);
  spin.show();
  // The spin control takes its maximum from the number of steps, both when linked and, as the end
  // of this test checks, when that number changes later.
  EXPECT_EQ(spin.maximum(), 4);
  QTest::mouseClick(spin.upButton(), Qt::LeftButton);
  // A step is 0.01 / 4 = 0.0025, shown as "2.5m".
  EXPECT_EQ(box.text(), "2.5m");
  QTest::mouseClick(spin.upButton(), Qt::LeftButton);
  EXPECT_EQ(box.text(), "5m");
  QTest::mouseClick(spin.downButton(), Qt::LeftButton);
  EXPECT_EQ(box.text(), "2.5m");
  // The user types a number; the next click steps from it.
  box.setText(QStringLiteral("7.4m"));
  QTest::mouseClick(spin.upButton(), Qt::LeftButton);
  // 7.4m / 2.5m = 2.96 rounds to step 3, so the click goes to step 4, the end of the range.
  EXPECT_EQ(box.text(), "10m");
  EXPECT_EQ(spin.value(), 4);
  QTest::mouseClick(spin.upButton(), Qt::LeftButton);  // at the end
  EXPECT_EQ(box.text(), "10m");
  QTest::keyClick(&spin, Qt::Key_Down);
  EXPECT_EQ(box.text(), "7.5m");
  // An overflowing text is left for the user; the click is dropped.
  box.setText(QStringLiteral("1e999"));
  QTest::mouseClick(spin.downButton(), Qt::LeftButton);
  EXPECT_EQ(box.text(), "1e999");
  box.setBuddyNumSteps(8);
  EXPECT_EQ(spin.maximum(), 8);
}

TEST_F(NumberBox, PutsTellTheContainerExceptBuddyValue) {
  QSignalSpy spy(&box, &QvrNumberBox::propertyChanged);
  box.setFormat(QStringLiteral("0.0"));
  box.setValue(2);
  box.setText(QStringLiteral("3"));
  box.setBuddyNumSteps(2);
  box.setBuddyRange(1);
  box.setBuddyStart(0);
  box.setBuddyValue(1);
  box.setForeColor(0xFFu);
  box.setBackColor(0x80000005u);
  box.setLocked(true);
  box.setMaxLength(5);
  box.setMousePointer(2);
  box.setPasswordChar(QStringLiteral("*"));
  box.setAppearance(0);
  box.setBorderStyle(0);
  box.setTextBoxEnabled(false);
  box.setTextBoxFont(QFont(QStringLiteral("Liberation Sans"), 14));
  box.setRightToLeft(true);
  box.setAlignment(1);
  box.setMouseIcon(QPixmap(8, 8));
  QStringList names;
  for (const auto &args : spy) names << args.at(0).toString();
  // The names follow the order of the puts above. Setting BuddyStart and BuddyValue also rewrites
  // the text, but "Text" is listed just once, for its own put.
  EXPECT_EQ(names, (QStringList{"Format", "Value", "Text", "BuddyNumSteps", "BuddyRange",
                                "BuddyStart", "ForeColor", "BackColor", "Locked", "MaxLength",
                                "MousePointer", "PasswordChar", "Appearance", "BorderStyle",
                                "Enabled", "Font", "RightToLeft", "Alignment", "MouseIcon"}));
}

TEST_F(NumberBox, InvalidPassThroughValuesRaise380) {
  const std::function<void()> bad[] = {
      [&] { box.setMaxLength(-1); },          [&] { box.setMousePointer(16); },
      [&] { box.setMousePointer(-1); },       [&] { box.setPasswordChar(QStringLiteral("ab")); },
      [&] { box.setAppearance(2); },          [&] { box.setBorderStyle(2); },
      [&] { box.setAlignment(3); },           [&] { box.setForeColor(0x80000019u); },
      [&] { box.setBackColor(0x01000000u); },
  };
  for (const auto &f : bad) EXPECT_EQ(errorOf(f), 380);
  // A refused put must leave the old value in place, checked here on three of the properties.
  EXPECT_EQ(box.maxLength(), 0);
  EXPECT_EQ(box.mousePointer(), 0);
  EXPECT_EQ(box.foreColor(), QvrNumberBox::kDefaultForeColor);
}

TEST_F(NumberBox, PassThroughPropertiesReachTheTextBox) {
  box.setForeColor(0x000000FFu);  // red, as 0x00BBGGRR
  EXPECT_EQ(box.textBox()->palette().color(QPalette::Text), QColor(255, 0, 0));
  box.setLocked(true);
  EXPECT_TRUE(box.textBox()->isReadOnly());
  box.setPasswordChar(QStringLiteral("*"));
  EXPECT_EQ(box.textBox()->echoMode(), QLineEdit::Password);
  box.setPasswordChar(QString());
  EXPECT_EQ(box.textBox()->echoMode(), QLineEdit::Normal);
  box.setAlignment(2);
  EXPECT_TRUE(box.textBox()->alignment() & Qt::AlignHCenter);
  box.setTextBoxEnabled(false);
  EXPECT_FALSE(box.textBox()->isEnabled());
  box.resize(200, 40);
  // Lets pending resize and layout events run before the geometry is compared.
  QApplication::processEvents();
  EXPECT_EQ(box.textBox()->geometry(), box.contentsRect());
}

TEST_F(NumberBox, MaxLengthLimitsTypingButNotFormattedValues) {
  box.setMaxLength(4);
  type(QStringLiteral("123456"));
  EXPECT_EQ(box.text(), "1234");
  box.setValue(1234567.25);
  // Ten characters against a limit of 4: cutting a formatted value would change the number, as
  // "1234" would read back as 1234.
  EXPECT_EQ(box.text(), "1234567.25");
  EXPECT_DOUBLE_EQ(box.value(), 1234567.25);
}

TEST_F(NumberBox, KeyHandlersMayChangeOrSwallowKeys) {
  // A container that lets only digits through, and turns ',' into '.'.
  QObject::connect(&box, &QvrNumberBox::keyPress, [](int16_t &keyAscii) {
    // The handler gets the key by reference, and what it leaves there is what the box types; 0
    // drops the key. Code 8 is let through because Backspace arrives here too.
    if (keyAscii == ',')
      keyAscii = '.';
    else if (keyAscii != '.' && (keyAscii < '0' || keyAscii > '9') && keyAscii != 8)
      keyAscii = 0;
  });
  // "a" and "x" are dropped and "," becomes ".", which leaves "12.5".
  type(QStringLiteral("1a2,5x"));
  EXPECT_EQ(box.text(), "12.5");
  QTest::keyClick(box.textBox(), Qt::Key_Backspace);
  EXPECT_EQ(box.text(), "12.");

  // keyCode 0 in KeyDown swallows a key that types nothing (Delete here).
  std::vector<std::pair<int, int>> downs;
  QObject::connect(&box, &QvrNumberBox::keyDown, [&](int16_t &keyCode, int16_t &shift) {
    downs.emplace_back(keyCode, shift);
    if (keyCode == 46) keyCode = 0;
  });
  // With the cursor at the front, Delete would remove the "1" if the handler's 0 were ignored.
  box.textBox()->setCursorPosition(0);
  QTest::keyClick(box.textBox(), Qt::Key_Delete);
  EXPECT_EQ(box.text(), "12.");
  QTest::keyClick(box.textBox(), Qt::Key_A, Qt::ShiftModifier);
  ASSERT_GE(downs.size(), 2u);
  EXPECT_EQ(downs[0], std::make_pair(46, 0));
  // Searched for in the whole list because the Shift press that Qt's test helper sends is reported
  // as well.
  EXPECT_NE(std::find(downs.begin(), downs.end(), std::make_pair(65, 1)), downs.end());
}

TEST_F(NumberBox, MouseEventsAndClicks) {
  QSignalSpy clicks(&box, &QvrNumberBox::click);
  QSignalSpy doubles(&box, &QvrNumberBox::dblClick);
  std::vector<std::tuple<int, int, float, float>> downs;
  QObject::connect(&box, &QvrNumberBox::mouseDown, [&](int16_t &b, int16_t &s, float &x, float &y) {
    downs.emplace_back(b, s, x, y);
  });
  QTest::mouseClick(box.textBox(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 5));
  QTest::mouseDClick(box.textBox(), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_GE(clicks.count(), 1);
  EXPECT_EQ(doubles.count(), 1);
  ASSERT_FALSE(downs.empty());
  // There are 1440 twips to an inch, so at 96 dots per inch a pixel is 15 twips and x = 10 arrives
  // as 150.
  const double twips = 1440.0 / box.textBox()->logicalDpiX();
  EXPECT_EQ(std::get<0>(downs[0]), 1);
  EXPECT_EQ(std::get<1>(downs[0]), 2);
  EXPECT_FLOAT_EQ(std::get<2>(downs[0]), float(10 * twips));
}

TEST_F(NumberBox, ChangeEventFollowsEveryTextChange) {
  QSignalSpy changes(&box, &QvrNumberBox::change);
  box.setValue(1);
  type(QStringLiteral("22"));
  box.setBuddyNumSteps(2);
  box.setBuddyRange(2);
  box.setBuddyValue(1);
  // One change for the value, two for the typed digits and one for the step make 4; it is a lower
  // bound because clearing the text may add more.
  EXPECT_GE(changes.count(), 4);
}

TEST_F(NumberBox, SavesOnlyNonDefaultsInKeyOrder) {
  {
    RecordingBag bag;  // a newly placed box: only its empty Format differs from the defaults
    box.writeProperties(bag);
    // An empty Format has to be stored, since a bag without the key loads as "General Number".
    EXPECT_EQ(bag.keys, QStringList{"Format"});
    EXPECT_EQ(bag.read(QStringLiteral("Format")).toString(), "");
  }
  box.setForeColor(0x00112233u);
  box.setBackColor(0x00445566u);
  box.setLocked(true);
  box.setMaxLength(12);
  box.setMouseIcon(QPixmap(4, 4));
  box.setMousePointer(99);
  box.setPasswordChar(QStringLiteral("#"));
  box.setText(QStringLiteral("2.5k"));
  box.setAppearance(0);
  box.setBorderStyle(0);
  box.setTextBoxEnabled(false);
  box.setTextBoxFont(QFont(QStringLiteral("Liberation Mono"), 17));
  box.setRightToLeft(true);
  box.setBuddyNumSteps(10);
  box.setBuddyRange(5000);
  box.setBuddyStart(0);
  // Setting BuddyStart has just shown the start, so the text is entered again. Reading BuddyValue
  // then moves the index to 2500 / 500 = 5, the value expected after loading.
  box.setText(QStringLiteral("2.5k"));
  (void)box.buddyValue();
  box.setFormat(QStringLiteral("Engineering Units"));
  box.setAlignment(2);
  RecordingBag bag;
  box.writeProperties(bag);
  // BackColor is written twice, in its place and again at the end, and the load must cope with
  // both.
  EXPECT_EQ(bag.keys, (QStringList{"ForeColor", "BackColor", "Locked", "MaxLength", "MouseIcon",
                                   "MousePointer", "PasswordChar", "Text", "Appearance",
                                   "BorderStyle", "Enabled", "Font", "RightToLeft", "BuddyNumSteps",
                                   "BuddyRange", "BuddyValue", "Format", "Alignment", "BackColor"}))
      << "BuddyStart is 0 and so not stored";

  QvrNumberBox loaded;
  // Connected before the load, so that a notification sent during it would be counted.
  QSignalSpy puts(&loaded, &QvrNumberBox::propertyChanged);
  loaded.readProperties(bag);
  EXPECT_EQ(puts.count(), 0) << "loading is not a change";
  EXPECT_EQ(loaded.foreColor(), 0x00112233u);
  EXPECT_EQ(loaded.backColor(), 0x00445566u);
  EXPECT_TRUE(loaded.locked());
  EXPECT_EQ(loaded.maxLength(), 12);
  EXPECT_FALSE(loaded.mouseIcon().isNull());
  EXPECT_EQ(loaded.mousePointer(), 99);
  EXPECT_EQ(loaded.passwordChar(), "#");
  EXPECT_EQ(loaded.text(), "2.5k");
  EXPECT_EQ(loaded.appearance(), 0);
  EXPECT_EQ(loaded.borderStyle(), 0);
  EXPECT_FALSE(loaded.isTextBoxEnabled());
  EXPECT_EQ(loaded.textBoxFont().family(), "Liberation Mono");
  EXPECT_EQ(loaded.textBoxFont().pointSize(), 17);
  EXPECT_TRUE(loaded.rightToLeft());
  EXPECT_EQ(loaded.buddyNumSteps(), 10);
  EXPECT_EQ(loaded.buddyRange(), 5000);
  EXPECT_EQ(loaded.buddyValue(), 5);
  EXPECT_EQ(loaded.format(), "Engineering Units");
  EXPECT_EQ(loaded.alignment(), 2);

  RecordingBag again;
  loaded.writeProperties(again);
  // Saving the loaded box must give the same keys in the same order, the second BackColor
  // included.
  EXPECT_EQ(again.keys, bag.keys);
  for (const auto &[key, value] : bag.entries()) {
    if (key == u"MouseIcon") continue;
    EXPECT_EQ(again.read(key), value) << key.toStdString();
  }

  // Step 6 is 6 * 500 = 3000, so steps, range and Format must all have been restored for "3k" to
  // appear.
  loaded.setBuddyValue(6);
  EXPECT_EQ(loaded.text(), "3k");
}

TEST_F(NumberBox, LoadingAppliesDefaultsAndReformats) {
  MemoryPropertyBag bag;  // no Format: "General Number"
  bag.write(QStringLiteral("Text"), QStringLiteral("1.5k"));
  QvrNumberBox b;
  b.readProperties(bag);
  EXPECT_EQ(b.format(), "General Number");
  EXPECT_EQ(b.text(), "1500");  // Refresh at load
  EXPECT_EQ(b.foreColor(), QvrNumberBox::kDefaultForeColor);
  EXPECT_EQ(b.appearance(), 1);
  EXPECT_EQ(b.borderStyle(), 1);
  EXPECT_TRUE(b.isTextBoxEnabled());

  MemoryPropertyBag steps;
  steps.write(QStringLiteral("BuddyNumSteps"), 4);
  steps.write(QStringLiteral("BuddyRange"), 10.0);
  steps.write(QStringLiteral("BuddyValue"), 9);  // above the steps: lowered to 4
  steps.write(QStringLiteral("Format"), QString());
  QvrNumberBox s;
  s.readProperties(steps);
  EXPECT_EQ(s.buddyIndex(), 4);
  EXPECT_EQ(s.buddyStep(), 2.5);
  // 3 * 2.5 = 7.5, reached from the lowered index 4.
  s.setBuddyValue(3);
  EXPECT_EQ(s.text(), "7.5");
}

TEST_F(NumberBox, BadStoredValuesDoNotFailTheLoad) {
  // Each unusable entry falls back to its default on its own, and the good BuddyNumSteps among
  // them must still be loaded.
  MemoryPropertyBag bag;
  bag.write(QStringLiteral("Alignment"), 7);
  bag.write(QStringLiteral("MaxLength"), QStringLiteral("many"));
  bag.write(QStringLiteral("MousePointer"), 100000);
  bag.write(QStringLiteral("ForeColor"), 0x7F000000);
  bag.write(QStringLiteral("BuddyStart"), std::numeric_limits<double>::infinity());
  bag.write(QStringLiteral("Text"), QStringLiteral("1e999"));  // beyond the Double range
  bag.write(QStringLiteral("BuddyNumSteps"), 2);
  bag.write(QStringLiteral("BuddyRange"), 1.0);
  QvrNumberBox b;
  b.readProperties(bag);
  EXPECT_EQ(b.alignment(), 0);
  EXPECT_EQ(b.maxLength(), 0);
  EXPECT_EQ(b.mousePointer(), 0);
  EXPECT_EQ(b.foreColor(), QvrNumberBox::kDefaultForeColor);
  EXPECT_EQ(b.buddyStart(), 0);
  // Reformatting this text would raise error 6, so the load keeps it as stored and goes on.
  EXPECT_EQ(b.text(), "1e999");
  EXPECT_EQ(b.buddyNumSteps(), 2);
}
