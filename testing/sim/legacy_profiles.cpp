// The simulated instruments of the older add-ins.
#include "testing/sim/legacy_profiles.h"

#include <cmath>

namespace norvik::sim {

namespace {

// Gives each source its own phase within the 500-sample period: channel 2 starts at 200, pod 1 at
// 40 + 17 = 57. Since matchHeader() does the comparing, "CHAN2" and "CHANNEL2" give the same
// curve.
int sourceShift(const QByteArray &source) {
  std::vector<int> n;
  if (matchHeader("CHANnel#", source, &n) && !n.empty()) return 100 * n[0];
  if (matchHeader("POD#", source, &n) && !n.empty()) return 40 + 17 * n[0];
  return 333;  // the math function
}

// The next reply number when the instrument numbers its data replies, else 0.
int nextNumber(Instrument &in) {
  if (in.value("numbered") != "1") return 0;
  // Each call uses up a number, so call it once per reply. Waveforms and screen dumps draw on the
  // same counter, kept in the instrument's values.
  const int n = in.value("replies", "0").toInt() + 1;
  in.setValue("replies", QByteArray::number(n));
  return n;
}

QByteArray param(const Command &c, int i = 0) {
  // A missing parameter gives an empty array, so handlers need not check the count. Upper-casing
  // lets them compare with plain capitals.
  return i < c.params.size() ? c.params[i].trimmed().toUpper() : QByteArray();
}

QByteArray displayKey(const QByteArray &source) {
  std::vector<int> n;
  // Only channels 1 to 4 and the function have a key here; other sources get an empty one.
  if (matchHeader("CHANnel#", source, &n) && !n.empty() && n[0] >= 1 && n[0] <= 4)
    return "chan" + QByteArray::number(n[0]) + "disp";
  if (matchHeader("FUNCtion", source)) return "funcdisp";
  return {};
}

long long pointsOf(Instrument &in) {
  const QByteArray p = in.value("points");
  const long long max = in.value("maxpoints").toLongLong();
  if (p == "MAX") return max;
  // A request above the memory depth is cut to it: 10000 points with a maxpoints of 4000 give
  // 4000.
  return std::min(p.toLongLong(), max);
}

// "#8", eight digits, the data, a line feed (the older instruments' block form).
Reply block8(const QByteArray &data, int extra) {
  Reply r;
  // Padding keeps this header at ten bytes for data of up to eight digits: 4000 bytes are
  // announced as "#800004000".
  r.parts.push_back(QByteArray("#8") +
                    QByteArray::number(qsizetype(data.size())).rightJustified(8, '0'));
  r.parts.push_back(data);
  // These bytes come after the declared length and are not counted in it, so a reader meets them
  // where it expects the line feed.
  if (extra > 0) r.parts.push_back(QByteArray(extra, '\x55'));
  r.parts.push_back(QByteArray("\n"));
  return r;
}

QByteArray waveform(Instrument &in) {
  const bool word = in.value("format") == "WORD";
  const QByteArray source = in.value("source");
  const long long n = pointsOf(in);
  // Left uninitialized because the loop below writes every byte, two per point in WORD format and
  // one otherwise.
  QByteArray data(qsizetype(n * (word ? 2 : 1)), Qt::Uninitialized);
  auto *q = reinterpret_cast<uint8_t *>(data.data());
  for (long long i = 0; i < n; ++i) {
    if (word) {
      const uint16_t u = uint16_t(legacyWordSample(source, size_t(i)));
      // High byte first: a sample of -16000 is 0xC180 and goes out as C1, then 80.
      q[2 * i] = uint8_t(u >> 8);
      q[2 * i + 1] = uint8_t(u);
    } else {
      q[i] = legacyByteSample(source, size_t(i));
    }
  }
  if (const int number = nextNumber(in); number > 0 && data.size() >= 2) {
    // The number replaces the first two bytes, one sample in WORD format and two otherwise. Reply
    // 300 starts with 01 2C.
    q[0] = uint8_t(number >> 8);
    q[1] = uint8_t(number);
  }
  return data;
}

// Builds a profile from its own handlers plus selected ones of the generic oscilloscope. Own
// handlers are registered first, and since Profile::find() takes the first match, they win.
std::shared_ptr<Profile> makeOscilloscope(const QString &name, const QByteArray &idn, bool jorvo) {
  auto p = std::make_shared<Profile>(
      name, QStringLiteral("older oscilloscope %1 (run state, display states, waveforms in "
                           "eight-digit blocks, %2, setups)")
                .arg(name, jorvo ? QStringLiteral("PCL screen dump")
                                 : QStringLiteral("BMP screen image")));
  const Profile generic = *profile(QStringLiteral("scope"));
  const auto baseReset = generic.reset;
  p->reset = [baseReset, idn](Instrument &in) {
    // The generic state comes first so that the values below replace it where both set the same
    // key.
    if (baseReset) baseReset(in);
    in.setValue("idn", idn);
    in.setValue("chan1disp", "1");
    in.setValue("chan2disp", "1");
    in.setValue("chan3disp", "0");
    in.setValue("chan4disp", "0");
    in.setValue("pod1disp", "0");
    in.setValue("pod2disp", "0");
    in.setValue("funcdisp", "0");
    in.setValue("funcop", "ADD");
    in.setValue("tbmode", "MAIN");
    in.setValue("acqcount", "1");
    in.setValue("maxpoints", "4000");
    in.setValue("pclrows", "200");
    in.setValue("setup", QByteArray(600, 'L'));
  };
  // The two kinds of instrument word their display states differently: ON and OFF, or 1 and 0.
  const QByteArray on = jorvo ? "ON" : "1", off = jorvo ? "OFF" : "0";
  p->on("OPER?", [](Instrument &in, const Command &) {
    // The two answers differ by 8, so bit 3 alone shows whether the instrument is running.
    return Reply::text(in.value("running") == "1" ? "9" : "1");
  });
  p->on("STATus?", [on, off](Instrument &in, const Command &c) {
    const QByteArray key = displayKey(param(c));
    return Reply::text(in.value(key) == "1" ? on : off);
  });
  p->on("POD#:DISPlay?", [on, off](Instrument &in, const Command &c) {
    std::vector<int> n;
    matchHeader("POD#:DISPlay?", c.header, &n);
    const QByteArray key = "pod" + QByteArray::number(n.empty() ? 1 : n[0]) + "disp";
    return Reply::text(in.value(key) == "1" ? on : off);
  });
  p->on("FUNCtion:OPERation?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("funcop")); });
  p->on("TIMebase:MODE?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("tbmode")); });
  p->on("TIMebase:MODE", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("tbmode", param(c));
    return std::nullopt;
  });
  p->on("ACQuire:COUNt?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("acqcount")); });
  p->on("WAVeform:POINts?", [](Instrument &in, const Command &c) {
    // With a MAX parameter the query reports the memory depth instead of the number of points now
    // selected.
    if (param(c).startsWith("MAX")) return Reply::text(in.value("maxpoints"));
    return Reply::text(QByteArray::number(pointsOf(in)));
  });
  p->on("WAVeform:DATA?", [](Instrument &in, const Command &) {
    return block8(waveform(in), in.value("blockextra").toInt());
  });
  p->on("SYSTem:SETup?",
        [](Instrument &in, const Command &) { return Reply::block(in.value("setup")); });
  p->on("SYSTem:SETup", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    // Does not go through param(), which would trim and upper-case the setup's bytes. value(0)
    // gives an empty array when no parameter came.
    in.setValue("setup", c.params.value(0));
    return std::nullopt;
  });
  p->on("PRINt?", [name](Instrument &in, const Command &) {
    Reply r;
    // One part without block header or line feed, so faults that rewrite a declared length leave
    // it unchanged, while those that cut a reply short halve it.
    r.parts.push_back(legacyPclDump(name, in.value("pclrows").toInt(), nextNumber(in)));
    return r;
  });
  // The generic oscilloscope answers everything else (its handlers come after these).
  for (const QByteArray &pattern :
       {QByteArray("*IDN?"), QByteArray("STOP"), QByteArray("RUN"), QByteArray("ACQuire:TYPE"),
        QByteArray("ACQuire:TYPE?"), QByteArray("WAVeform:SOURce"), QByteArray("WAVeform:FORMat"),
        QByteArray("WAVeform:UNSigned"), QByteArray("WAVeform:POINts"),
        QByteArray("WAVeform:PREamble?"), QByteArray("DISPlay:DATA?"), QByteArray("DIGitize")}) {
    Command probe;
    probe.header = pattern;
    // The pattern text serves as a header to look up its own handler. The handler is copied, since
    // generic ends with this function, and a pattern it does not know is left out.
    if (const Profile::Handler *h = generic.find(probe)) p->on(pattern, *h);
  }
  return p;
}

// Builds an instrument that answers only its identity and one screen dump query. The query is a
// parameter because the instruments use different headers for it.
std::shared_ptr<Profile> makeDumper(const QString &name, const QByteArray &idn,
                                    const QByteArray &query, const QString &what) {
  auto p = std::make_shared<Profile>(name, what);
  p->reset = [idn](Instrument &in) {
    in.setValue("idn", idn);
    in.setValue("pclrows", "200");
  };
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on(query, [name](Instrument &in, const Command &) {
    Reply r;
    r.parts.push_back(legacyPclDump(name, in.value("pclrows").toInt(), nextNumber(in)));
    return r;
  });
  return p;
}

}  // namespace

int16_t legacyWordSample(const QByteArray &source, size_t i) {
  // The remainder is taken on integers, so the curve repeats exactly every 500 samples however
  // large the index is. Channel 1 starts at 100 and peaks at sample 25 with 16000.
  const double phase = 2.0 * M_PI * double((i + size_t(sourceShift(source))) % 500) / 500.0;
  return int16_t(std::lround(16000.0 * std::sin(phase)));
}

uint8_t legacyByteSample(const QByteArray &source, size_t i) {
  const double phase = 2.0 * M_PI * double((i + size_t(sourceShift(source))) % 500) / 500.0;
  // Same phase as the word sample, so both formats show one curve. Values run from 38 to 218, and
  // so never leave the byte's range.
  return uint8_t(std::lround(128.0 + 90.0 * std::sin(phase)));
}

// Writes a reset, the raster setup, one 64-byte row after another and the end of the raster. The
// escape strings are split before "E" because E is a hex digit and would otherwise be read as part
// of \x1b.
QByteArray legacyPclDump(const QString &profile, int rows, int number) {
  constexpr int kWidthBytes = 64;  // 512 pixels a row
  // Between 0 and 96, derived from the name, so the diagonal starts at a column that depends on
  // the instrument.
  const int seed = int(qHash(profile) % 97);
  QByteArray out(
      "\x1b"
      "E\x1b*t75R\x1b*r512S\x1b*r");
  out += QByteArray::number(rows) + "T\x1b*r1A\x1b*b0M";
  for (int y = 0; y < rows; ++y) {
    QByteArray row(kWidthBytes, '\0');
    // A frame, and a diagonal whose start tells the instrument apart.
    if (y == 0 || y == rows - 1) row.fill('\xff');
    row[0] = char(row[0] | 0x80);
    row[kWidthBytes - 1] = char(row[kWidthBytes - 1] | 0x01);
    // The diagonal moves one pixel right per row and wraps at 512. The leftmost pixel is the
    // highest bit: x = 10 is byte 1, mask 0x20.
    const int x = (y + seed) % (kWidthBytes * 8);
    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    // Row 1 is inside the frame only with more than two rows. The diagonal is at column 1 to 97
    // there, so clearing its pixel never touches the frame at columns 0 and 511.
    if (number > 0 && y == 1 && rows > 2) {
      // The reply number in place of the diagonal's pixel: bytes 2 and 3.
      row[x / 8] = char(row[x / 8] & ~(0x80 >> (x % 8)));
      row[2] = char(number >> 8);
      row[3] = char(number);
    }
    // Each row takes 70 bytes, 6 of command and 64 of pixels, so 200 rows make 14000 bytes besides
    // start and end.
    out += "\x1b*b" + QByteArray::number(kWidthBytes) + "W" + row;
  }
  out +=
      "\x1b*rB\x1b"
      "E";
  return out;
}

QStringList legacyProfileNames() {
  // Each name has its branch in legacyProfile(); keep the two in step, in lower case, because the
  // lookup lowers its argument before comparing.
  return {QStringLiteral("kelpa"), QStringLiteral("jorvo"), QStringLiteral("lindo"),
          QStringLiteral("morvu")};
}

std::shared_ptr<const Profile> legacyProfile(const QString &name) {
  const QString n = name.toLower();
  if (n == QLatin1String("kelpa")) {
    // Built on first request and shared from then on. Initialization of a local static is
    // thread-safe, and the instruments keep their state outside the profile.
    static const auto p =
        makeOscilloscope(QStringLiteral("kelpa"), "QUELVAR,73164K,SIM0KP01,A.02.00", false);
    return p;
  }
  if (n == QLatin1String("jorvo")) {
    static const auto p =
        makeOscilloscope(QStringLiteral("jorvo"), "QUELVAR,73132J,SIM0JV01,B.01.00", true);
    return p;
  }
  if (n == QLatin1String("lindo")) {
    static const auto p =
        makeDumper(QStringLiteral("lindo"), "QUELVAR,84205L,SIM0LD01,1.00", "PRINt?",
                   QStringLiteral("older oscilloscope lindo (PCL screen dump)"));
    return p;
  }
  if (n == QLatin1String("morvu")) {
    static const auto p =
        makeDumper(QStringLiteral("morvu"), "QUELVAR,53910M,SIM0MV01,2.00", "SYSTem:PRINt?",
                   QStringLiteral("modulation-domain analyzer morvu (PCL screen dump)"));
    return p;
  }
  // An unknown name gives a null pointer, which must be checked before constructing an Instrument,
  // since that dereferences its profile at once.
  return nullptr;
}

}  // namespace norvik::sim
