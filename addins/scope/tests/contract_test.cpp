// The contract class's members, the family values and model tables, and the utilities that
// need no instrument.
#include "addins/scope/core/scope_addin.h"
#include "platform/automation/tests/error_number.h"
#include "platform/settings/settings.h"
#include "testing/main/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace norvik;
using namespace norvik::scope;
using norvik::test::makeTempDir;

using norvik::test::errorNumber;

namespace {

// Makes a module as if its library lay in the given directory; only the path is passed and no such
// file is created here. Each test uses its own new directory, so an ini file beside one module
// cannot affect another.
std::shared_ptr<AddinModule> moduleIn(const Family &f, const QString &dir) {
  return std::make_shared<AddinModule>(
      f, dir + QLatin1Char('/') + f.deliverable + QStringLiteral(".so"));
}

// Models and channel counts are two comma-separated lists read side by side, so their lengths must
// agree. In each family the two-channel and four-channel models add up to the whole, as in 14 + 16
// = 30; a model added without its channel count fails here.
TEST(ScopeContract, FamilyValuesAndModelTables) {
  struct Case {
    const Family &f;
    const char *version;
    int models, two, four;
  } cases[] = {{fenwyFamily(), "1.2.38", 30, 14, 16},
               {lumarFamily(), "0.0.145", 19, 8, 11},
               {kestaFamily(), "0.0.156", 6, 3, 3}};
  QStringList everyModel;
  for (const auto &c : cases) {
    auto m = moduleIn(c.f, makeTempDir(QStringLiteral("fam")));
    auto o = makeObject<INorvik>(m);
    ComPtr<IDispatch> d(o);
    EXPECT_EQ(get(d, u"version").toString(), QLatin1String(c.version));
    EXPECT_EQ(get(d, u"MenuName").toString(), c.f.menuName);
    // Without a connection the modified name equals the menu name. After a capture it is the model
    // that answered.
    EXPECT_EQ(get(d, u"ModifiedMenuName").toString(), c.f.menuName);
    EXPECT_EQ(m->settingsKey, QStringLiteral("Quelvar\\Brevane\\Norvik\\") + c.f.menuName);
    const QStringList models = c.f.models.split(QLatin1Char(','));
    const QStringList chans = c.f.channels.split(QLatin1Char(','));
    ASSERT_EQ(models.size(), c.models) << qPrintable(c.f.deliverable);
    ASSERT_EQ(chans.size(), c.models);
    EXPECT_EQ(chans.count(QStringLiteral("2")), c.two);
    EXPECT_EQ(chans.count(QStringLiteral("4")), c.four);
    EXPECT_EQ(get(d, u"SupportedInstruments").toString(), models.join(QStringLiteral(", ")));
    EXPECT_EQ(m->utilities.supportedText(),
              QStringLiteral("This Add-In supports the ") + c.f.menuName + QLatin1Char('.'));
    everyModel << models;
  }
  // No model identifier is part of another one.
  for (const QString &a : everyModel)
    for (const QString &b : everyModel)
      if (&a != &b) {
        // An identifier inside another one could let an instrument match the wrong entry. Entries
        // are told apart by address, not by text, so the same model listed twice, even in two
        // families, is reported as well.
        EXPECT_FALSE(b.contains(a)) << qPrintable(a) << " in " << qPrintable(b);
      }
}

TEST(ScopeContract, SettingsKeyAndNumberPoints) {
  auto m = moduleIn(fenwyFamily(), makeTempDir(QStringLiteral("np")));
  ComPtr<IDispatch> d(makeObject<INorvik>(m));
  put(d, u"RegistryKey", Variant(QStringLiteral("Quelvar\\Brevane\\Norvik")));
  EXPECT_EQ(m->settingsKey, QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Fenwy Series"));
  // Numbers go to the nearest step, and a value halfway goes to the lower one: 175 lies midway
  // between 100 and 250 and gives 100, while 176 gives 250. 5000 is the last number accepted.
  // "max" is found in either case and anywhere in the text. Results carry a leading blank.
  const std::pair<Variant, const char *> accepted[] = {
      {Variant(QStringLiteral("175")), " 100"},  {Variant(QStringLiteral("176")), " 250"},
      {Variant(QStringLiteral("750")), " 500"},  {Variant(QStringLiteral("5000")), " 2000"},
      {Variant(QStringLiteral("max")), " MAX"},  {Variant(QStringLiteral("All")), " MAX"},
      {Variant(QStringLiteral("xmaxy")), " MAX"}};
  for (const auto &[in, out] : accepted) {
    put(d, u"numberPoints", in);
    EXPECT_EQ(get(d, u"numberPoints").toString(), QLatin1String(out)) << qPrintable(in.toString());
    // The value is written to the settings at once, under the key made of the registry key and the
    // menu name.
    EXPECT_EQ(settings::getSetting(QStringLiteral("Quelvar\\Brevane\\Norvik\\Quelvar Fenwy Series"),
                                   QStringLiteral("Settings"), QStringLiteral("Number Points")),
              QLatin1String(out));
  }
  // A refused value raises error 383 and leaves the stored one alone, which is still " MAX" from
  // the end of the list above.
  for (const char *bad : {"5001", "-1", "", "1M"}) {
    EXPECT_EQ(errorNumber([&] { put(d, u"numberPoints", Variant(QString::fromLatin1(bad))); }), 383)
        << bad;
    EXPECT_EQ(get(d, u"numberPoints").toString(), QStringLiteral(" MAX"));
  }
  put(d, u"RegistryKey", Variant(QStringLiteral("Other")));
  EXPECT_EQ(m->settingsKey, QStringLiteral("Other\\Quelvar Fenwy Series"));
  // The property is read from the settings under the current key, so after the key changes the old
  // value is out of sight and the new place is empty.
  EXPECT_EQ(get(d, u"numberPoints").toString(), QString());
}

TEST(ScopeContract, AppendPreambleDataAndShifts) {
  auto m = moduleIn(kestaFamily(), makeTempDir(QStringLiteral("ap")));
  auto o = makeObject<INorvik>(m);
  ComPtr<IDispatch> d(o);
  // Starts from a one-element array, which the first append must replace. If it were kept, the
  // last index below would be 22 instead of 21.
  o->Preamble = Variant(SafeArray(VarType::Double, 1));
  std::array<double, 11> a{}, b{};
  for (int i = 0; i < 11; ++i) a[size_t(i)] = i, b[size_t(i)] = 100 + i;
  call(d, u"AppendPreamble", {doubles(a)});
  call(d, u"AppendPreamble", {doubles(b)});
  const Variant p = get(d, u"Preamble");
  ASSERT_EQ(p.array().ubound(), 21);
  EXPECT_EQ(p.array().get(10).toDouble(), 10);
  EXPECT_EQ(p.array().get(11).toDouble(), 100);
  EXPECT_EQ(p.array().get(21).toDouble(), 110);
  EXPECT_NE(errorNumber([&] { call(d, u"AppendPreamble", {Variant(1.0)}); }), 0);

  // Byte block first, then 16-bit samples above 255: the data widens instead of failing.
  std::vector<uint8_t> bytes8{1, 2, 255};
  // Neither value fits a byte, so the three bytes already stored must be converted as well; 255
  // has to stay 255 and not become -1.
  std::vector<int16_t> words{300, -5};
  call(d, u"AppendData", {bytes(std::span<const uint8_t>(bytes8))});
  call(d, u"AppendData", {integers(std::span<const int16_t>(words))});
  const Variant y = get(d, u"YData");
  EXPECT_EQ(typeName(y), QStringLiteral("Integer()"));
  ASSERT_EQ(y.array().count(), 5);
  EXPECT_EQ(y.array().get(2).toLong(), 255);
  EXPECT_EQ(y.array().get(3).toLong(), 300);
  EXPECT_EQ(y.array().get(4).toLong(), -5);

  EXPECT_EQ(call(d, u"RShiftWord", {Variant(int16_t(200)), Variant(int16_t(3))}).toLong(), 25);
  // A negative number does not keep its sign bits: an arithmetic shift of -1 would give -1, but
  // the expected result is 0.
  EXPECT_EQ(call(d, u"RShiftWord", {Variant(int16_t(-1)), Variant(int16_t(1))}).toLong(), 0);
  EXPECT_EQ(call(d, u"LShiftWord", {Variant(int16_t(3)), Variant(int16_t(2))}).toLong(), 12);
  // 16384 shifted by one is 32768, one more than a 16-bit Integer holds, and raises overflow,
  // error 6, in place of wrapping to -32768. A right shift by 31 places raises the same error even
  // for the value 1.
  EXPECT_EQ(errorNumber([&] {
              call(d, u"LShiftWord", {Variant(int16_t(16384)), Variant(int16_t(1))});
            }),
            6);
  EXPECT_EQ(errorNumber([&] {
              call(d, u"RShiftWord", {Variant(int16_t(1)), Variant(int16_t(31))});
            }),
            6);
  EXPECT_EQ(call(d, u"Execute", {Variant(int32_t(1)), Variant(QStringLiteral("x"))}).toString(),
            QString());
}

TEST(ScopeUtilities, IniOverrideSourceOperandsDescriptionsAndPrefixes) {
  const QString dir = makeTempDir(QStringLiteral("ini"));
  auto m = moduleIn(lumarFamily(), dir);
  {
    QFile f(dir + QStringLiteral("/qvrNVLumar.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Section and key are found whatever their case and despite the blanks around them, and the
    // Model entry of the other section is ignored. The file is written after the module was made,
    // so the table has to be loaded explicitly.
    f.write("[other]\nModel=ZZ1\n[quelvar LUMAR series]\n model = AB1,,CD2 \n");
  }
  m->utilities.loadModelTable();
  EXPECT_EQ(m->utilities.modelList(), QStringLiteral("AB1,,CD2"));
  // The file names models but no channel counts, and the channel list becomes empty instead of
  // keeping counts that belong to the built-in models.
  EXPECT_EQ(m->utilities.channelList(), QString());
  EXPECT_TRUE(m->utilities.isSupportedModel(QStringLiteral("QUELVAR,cd2,1,1")));
  // An empty entry in the list matches nothing.
  EXPECT_FALSE(m->utilities.isSupportedModel(QStringLiteral("QUELVAR,XY9,1,1")));

  struct Op {
    const char *in, *operand;
    // Name and number are worked out separately: CHAN7 falls back to the operand of channel 1 but
    // keeps the number 7. An empty source counts as channel 1. The start value -99 in the loop
    // shows that the number is set in each case.
    int number;
  } ops[] = {{"CHAN3", " Channel3", 3}, {"CHAN7", " Channel1", 7}, {"pod1", " POD1", 8},
             {"POD2", " POD2", 16},     {"Math", " Func", 5},      {"", " Channel1", 1}};
  for (const auto &op : ops) {
    QString s = QString::fromLatin1(op.in);
    int32_t n = -99;
    Utilities::getSourceOperand(s, n);
    EXPECT_EQ(s, QLatin1String(op.operand)) << op.in;
    EXPECT_EQ(n, op.number) << op.in;
  }
  // Channels and pods are described without a scope, hence the null first argument. A last
  // argument of -1 means the whole source, and 9 picks the single line D9. An unknown source gives
  // an empty text.
  EXPECT_EQ(Utilities::getXYDescription(nullptr, QStringLiteral("CHAN2"), -1),
            QStringLiteral("sec,Volt,sec,ch2"));
  EXPECT_EQ(Utilities::getXYDescription(nullptr, QStringLiteral("POD1"), -1),
            QStringLiteral("sec,byte,sec,Pod1"));
  EXPECT_EQ(Utilities::getXYDescription(nullptr, QStringLiteral("POD2"), 9),
            QStringLiteral("sec,byte,sec,D9"));
  EXPECT_EQ(Utilities::getXYDescription(nullptr, QStringLiteral("XYZ"), -1), QString());

  // Exponents without a letter in the table are written out, as E20 and E-15. 21 yields the text
  // "No edges", and both zero and text that is no number give an empty prefix.
  const std::pair<const char *, const char *> prefixes[] = {
      {"6", "M"},         {"-12", "p"},    {"0", ""},  {"20", "E20"},
      {"21", "No edges"}, {"-15", "E-15"}, {"abc", ""}};
  for (const auto &[e, p] : prefixes)
    EXPECT_EQ(Utilities::exponentPrefix(QString::fromLatin1(e)), QLatin1String(p)) << e;

  // Case matters here: "100k" is multiplied out to 100000, while "100K" gives MAX. A listed value
  // such as " 500" passes unchanged, blank included, and a number that is not listed falls back to
  // 100.
  const std::pair<const char *, const char *> points[] = {
      {"", "100"},     {" 500", " 500"},  {"50", " 100"}, {"5001", " 100"}, {"100k", "100000"},
      {"100K", "MAX"}, {"8M", "8000000"}, {"All", "MAX"}, {" MAX", "MAX"}};
  for (const auto &[in, out] : points)
    EXPECT_EQ(waveform::pointsText(QString::fromLatin1(in)), QLatin1String(out)) << in;
}

TEST(ScopeUtilities, UploadMessagesCountAndSendTheFileBytes) {
  const QByteArray file(2048, 'x');
  const QByteArray msg = CScope::uploadMessage("DISP:DATA TIFF, #8", file);
  // The 18 characters of the command, 8 digits of length and 2048 bytes of content make 2074.
  EXPECT_EQ(msg.size(), 2074);
  EXPECT_TRUE(msg.startsWith("DISP:DATA TIFF, #800002048xx"));
  EXPECT_EQ(CScope::uploadMessage(":MTEST:DATA #8", QByteArray("\n")),
            QByteArray(":MTEST:DATA #800000001\n"));
  // An empty file is an error; no message with a length of zero is built.
  EXPECT_THROW(CScope::uploadMessage(":MTEST:DATA #8", QByteArray()), ComError);
  EXPECT_EQ(CScope::changeExtension(QStringLiteral("/x/trace.dat"), QStringLiteral(".tif")),
            QStringLiteral("/x/trace.tif"));
  // A name without an extension is returned as it is, with none added.
  EXPECT_EQ(CScope::changeExtension(QStringLiteral("/x/trace"), QStringLiteral(".tif")),
            QStringLiteral("/x/trace"));
}

}  // namespace
