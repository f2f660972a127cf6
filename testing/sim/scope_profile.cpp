// The generic oscilloscope: identification, options, waveform preamble and data in BYTE and
// WORD format, and a screen image as a real bitmap.
#include "testing/sim/instrument.h"
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"
#include "testing/sim/scope_families.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvik::sim {

namespace {
// Both sample functions take the index modulo this value, so sample 1250 equals sample 250.
// waveformData relies on that when it computes a single period and copies it.
constexpr size_t kPeriod = 1000;  // points of one period of the generated sine
}  // namespace

// Signed sample of a sine with amplitude 20000: index 0 gives 0, 250 gives 20000 and 750 gives
// -20000.
int16_t scopeWordSample(size_t i) {
  return int16_t(
      std::lround(20000.0 * std::sin(2.0 * M_PI * double(i % kPeriod) / double(kPeriod))));
}

// Unsigned sample centred on 128: index 0 gives 128, 250 gives 228 and 750 gives 28, so the
// rounded value stays within a byte.
uint8_t scopeByteSample(size_t i) {
  return uint8_t(
      std::lround(128.0 + 100.0 * std::sin(2.0 * M_PI * double(i % kPeriod) / double(kPeriod))));
}

namespace {

constexpr long long kDefaultMaxPoints = 8000000;

// The number of points in effect. The limit is applied at each call and not when the count is
// stored, so a later change of "maxpoints" counts too: "points" 5000 with "maxpoints" 1000 gives
// 1000.
long long points(Instrument &in) {
  const QByteArray p = in.value("points");
  const long long max = in.value("maxpoints").toLongLong();
  if (p == "MAX") return max;
  return std::min(p.toLongLong(), max);
}

QByteArray waveformData(Instrument &in) {
  const bool word = in.value("format") == "WORD";
  const bool msb = in.value("byteorder") == "MSBF";
  const bool unsig = in.value("unsigned") == "1";
  const long long n = points(in);
  // The key must name everything the bytes depend on, or a changed setting would be answered with
  // old data. Unsigned words, high byte first, 1000 points give "WMU1000".
  const QByteArray key = QByteArray(word ? "W" : "B") + (msb ? "M" : "L") + (unsig ? "U" : "S") +
                         QByteArray::number(n);
  auto &cache = in.cache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Bounds the memory held by large records. The cache also holds the screen bitmaps, which are
  // dropped here as well and drawn again at the next screen query.
  if (cache.size() > 4) cache.clear();
  // The samples repeat every kPeriod points: one period is computed, the rest copied.
  const int width = word ? 2 : 1;
  QByteArray period(qsizetype(kPeriod * width), Qt::Uninitialized);
  auto *q = reinterpret_cast<uint8_t *>(period.data());
  for (size_t i = 0; i < kPeriod; ++i) {
    if (word) {
      int v = scopeWordSample(i);
      // Moves the range -20000..20000 to 12768..52768, which fits 16 bits. Without the shift, the
      // cast below keeps the two's complement pattern: -20000 becomes 45536, bytes B1 E0 with the
      // high byte first.
      if (unsig) v += 32768;
      const uint16_t u = uint16_t(v);
      q[2 * i] = msb ? uint8_t(u >> 8) : uint8_t(u);
      q[2 * i + 1] = msb ? uint8_t(u) : uint8_t(u >> 8);
    } else {
      const uint8_t b = scopeByteSample(i);
      // Signed bytes are centred on 0: 228 becomes 100, and 28 becomes -100, stored as 156.
      q[i] = unsig ? b : uint8_t(int(b) - 128);
    }
  }
  QByteArray data(qsizetype(n * width), Qt::Uninitialized);
  // Overwrites the whole uninitialized buffer, with the last copy cut to what is left: 2500 words
  // are 5000 bytes, copied as 2000, 2000 and 1000. With no points the loop does not run and the
  // block is empty.
  for (qsizetype at = 0; at < data.size(); at += period.size())
    std::memcpy(data.data() + at, period.constData(),
                size_t(std::min(period.size(), data.size() - at)));
  cache[key] = data;
  return data;
}

QByteArray screenBitmap(bool eightBit) {
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 32));
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is converted and saved.
    QPainter p(&image);
    p.setPen(QColor(80, 80, 80));
    for (int x = 0; x <= 320; x += 32) p.drawLine(x, 0, x, 239);
    for (int y = 0; y <= 240; y += 30) p.drawLine(0, y, 319, y);
    p.setPen(QColor(255, 220, 0));
    QPointF last;
    for (int x = 0; x < 320; ++x) {
      const QPointF pt(x, 120 - 80 * std::sin(2 * M_PI * x / 160.0));
      // The first point has no predecessor; a line drawn there would start at the default point
      // (0, 0).
      if (x) p.drawLine(last, pt);
      last = pt;
    }
  }
  // An indexed image is written as a bitmap with a colour table and 8 bits per pixel.
  if (eightBit) image = image.convertToFormat(QImage::Format_Indexed8);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// Exponent form with an explicit plus sign for values from zero up: 1e-6 becomes
// "+1.00000000E-06".
QByteArray sci(double v) {
  QByteArray s = QByteArray::number(v, 'E', 8);
  if (v >= 0) s.prepend('+');
  return s;
}

// The first letters that tell the setting ("MSBFirst" -> "MSBF", "WORD" -> "WORD").
QByteArray word(const Command &c, int i = 0) {
  // Returns the whole parameter in upper case, empty if it is absent. Handlers that keep only the
  // first letters cut it themselves with left(4).
  return i < c.params.size() ? c.params[i].toUpper() : QByteArray();
}

// The handlers capture nothing and keep all state in the instrument's values, so one profile can
// serve several instruments. Commands that only set something return nullopt, meaning no reply.
// The family profiles look up many of these handlers by header and skip one they do not find, so a
// header renamed here silently disappears from them.
std::shared_ptr<Profile> makeScope() {
  auto p = std::make_shared<Profile>(
      QStringLiteral("scope"),
      QStringLiteral("generic oscilloscope (identification, waveform preamble and data in BYTE and "
                     "WORD, BMP screen image)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001");
    in.setValue("opt", "0,0,MSO");
    in.setValue("format", "BYTE");
    in.setValue("byteorder", "MSBF");
    in.setValue("unsigned", "1");
    in.setValue("points", "1000");
    in.setValue("maxpoints", QByteArray::number(kDefaultMaxPoints));
    in.setValue("source", "CHAN1");
    in.setValue("acqtype", "NORM");
    in.setValue("running", "1");
    in.setValue("imgformat", "BMP");
  };
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("*OPT?", [](Instrument &in, const Command &) { return Reply::text(in.value("opt")); });
  p->on("*RST", [](Instrument &in, const Command &) -> std::optional<Reply> {
    // The reset overwrites these three values, so they are saved first and put back: an identity,
    // options or point limit set by a test survives "*RST".
    const QByteArray idn = in.value("idn"), opt = in.value("opt"), max = in.value("maxpoints");
    // Goes through the instrument's own profile, so a family that borrows this handler returns to
    // the family's values.
    in.profile().reset(in);
    in.setValue("idn", idn);
    in.setValue("opt", opt);
    in.setValue("maxpoints", max);
    return std::nullopt;
  });
  p->on("*CLS", [](Instrument &, const Command &) -> std::optional<Reply> { return std::nullopt; });
  p->on("*OPC?", [](Instrument &, const Command &) { return Reply::text("1"); });
  p->on("STOP", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("running", "0");
    return std::nullopt;
  });
  p->on("RUN", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("running", "1");
    return std::nullopt;
  });
  p->on("SINGle", [](Instrument &in, const Command &) -> std::optional<Reply> {
    // The acquisition counts as finished at once, so the run state reads stopped straight after
    // the command.
    in.setValue("running", "0");
    return std::nullopt;
  });
  p->on("DIGitize", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("running", "0");
    return std::nullopt;
  });
  p->on("OPERegister:CONDition?", [](Instrument &in, const Command &) {
    return Reply::text(in.value("running") == "1" ? "8" : "0");
  });
  p->on("ACQuire:TYPE", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("acqtype", word(c).left(4));
    return std::nullopt;
  });
  p->on("ACQuire:TYPE?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("acqtype")); });
  p->on("WAVeform:SOURce", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("source", word(c));
    return std::nullopt;
  });
  p->on("WAVeform:SOURce?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("source")); });
  p->on("WAVeform:FORMat", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray f = word(c);
    // Another format name is ignored and the previous one stays in force.
    if (f == "WORD" || f == "BYTE") in.setValue("format", f);
    return std::nullopt;
  });
  p->on("WAVeform:FORMat?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("format")); });
  p->on("WAVeform:UNSigned", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray v = word(c);
    in.setValue("unsigned", v == "ON" || v == "1" ? "1" : "0");
    return std::nullopt;
  });
  p->on("WAVeform:BYTeorder", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    // "MSBFIRST" is kept as "MSBF", the form waveformData compares with; any other value there
    // means low byte first.
    in.setValue("byteorder", word(c).left(4));
    return std::nullopt;
  });
  p->on("WAVeform:POINts", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray v = word(c);
    if (v.startsWith("MAX")) {
      // Kept as a word, for "MAXIMUM" too, so that points() resolves it against the limit at the
      // time of use.
      in.setValue("points", "MAX");
    } else {
      bool ok = false;
      const long long n = v.toLongLong(&ok);
      // Zero, negative and unreadable counts leave the old value. A count above the limit is
      // stored as it is and cut by points().
      if (ok && n > 0) in.setValue("points", QByteArray::number(n));
    }
    return std::nullopt;
  });
  p->on("WAVeform:POINts?", [](Instrument &in, const Command &) {
    return Reply::text(QByteArray::number(points(in)));
  });
  p->on("WAVeform:POINts:MODE",
        [](Instrument &, const Command &) -> std::optional<Reply> { return std::nullopt; });
  p->on("WAVeform:PREamble?", [](Instrument &in, const Command &) {
    const bool word = in.value("format") == "WORD";
    // The same function sizes the data block, so the count announced here matches the samples sent
    // under the same settings.
    const long long n = points(in);
    QByteArray r;
    r += word ? "1" : "0";                      // format
    r += "," + QByteArray("0");                 // type: normal
    r += "," + QByteArray::number(n);           // points
    r += ",1";                                  // count
    r += "," + sci(1e-6);                       // x increment
    // Puts time zero in the middle of the record: 1000 points of 1 microsecond start at -0.0005 s.
    r += "," + sci(-double(n) * 1e-6 / 2);      // x origin
    r += ",0";                                  // x reference
    r += "," + sci(word ? 1.0 / 6400 : 0.04);   // y increment
    r += "," + sci(0.0);                        // y origin
    r += "," + QByteArray(word ? "0" : "128");  // y reference
    return Reply::text(r);
  });
  p->on("WAVeform:DATA?",
        [](Instrument &in, const Command &) { return Reply::block(waveformData(in)); });
  p->on("DISPlay:DATA?", [](Instrument &in, const Command &c) {
    const QByteArray kind = word(c);
    auto &cache = in.cache();
    // Every kind but "BMP8", a missing one included, gets the full-colour picture. Each picture is
    // drawn on first demand and then reused while the cache holds it.
    const QByteArray key = kind == "BMP8" ? "bmp8" : "bmp";
    if (!cache.count(key)) cache[key] = screenBitmap(kind == "BMP8");
    return Reply::block(cache[key]);
  });
  p->on("HARDcopy:FORMat?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("imgformat")); });
  p->on("HARDcopy:FORMat", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("imgformat", word(c));
    return std::nullopt;
  });
  p->on("SAVE:IMAGe:FORMat?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("imgformat")); });
  p->on("SAVE:IMAGe:FORMat", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("imgformat", word(c));
    return std::nullopt;
  });
  return p;
}

}  // namespace

QStringList profileNames() {
  return QStringList{QStringLiteral("scope")} + scopeFamilyNames() + legacyProfileNames() +
         analyzerProfileNames();
}

std::shared_ptr<const Profile> profile(const QString &name) {
  // Must be answered before the families are asked: building a family calls profile("scope") while
  // scopeFamilyProfile holds its mutex, and entering that function again would lock the same mutex
  // twice.
  if (name.compare(u"scope", Qt::CaseInsensitive) == 0) {
    static const std::shared_ptr<const Profile> scope = makeScope();
    return scope;
  }
  // The first group that knows the name wins; a null result passes the name on to the next.
  if (auto p = scopeFamilyProfile(name)) return p;
  if (auto p = legacyProfile(name)) return p;
  return analyzerProfile(name);
}

QString profileDescription(const QString &name) {
  // An unknown name gives an empty string. Asking for a description may build the profile.
  const auto p = profile(name);
  return p ? p->description() : QString();
}

}  // namespace norvik::sim
