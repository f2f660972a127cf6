// Per-source signals of the simulated oscilloscope families, their waveform blocks and the
// automatic measurements computed from them.
#include "testing/sim/scope_signals.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvik::sim {

namespace {

// Power-on signals: four channels that differ in every parameter.
struct ChannelDefault {
  // The values are text because resetSignals() stores them as instrument state; the phase is in
  // degrees here and channel() turns it into radians.
  const char *freq, *amp, *offs, *phase;
};
constexpr ChannelDefault kChannels[4] = {
    {"1000", "4", "0", "0"},
    {"2000", "2", "0.5", "90"},
    {"500", "1.5", "-1", "0"},
    {"5000", "3", "1", "45"},
};

// Reads a state value as a number. Text that does not parse, empty text included, gives the
// fallback instead of an error.
double number(const Instrument &in, const QByteArray &key, double fallback) {
  bool ok = false;
  const double v = in.value(key).trimmed().toDouble(&ok);
  return ok ? v : fallback;
}

struct Sine {
  double freq, amp, offs, phase;  // Hz, V, V, radians
};

// Builds the sine of channel n, counted from 1. The fallbacks stand in for values that are absent
// or not numeric; a stored phase of "90" comes back as about 1.571.
Sine channel(const Instrument &in, int n) {
  const QByteArray c = "chan" + QByteArray::number(n);
  return {number(in, c + "freq", 1000), number(in, c + "amp", 1), number(in, c + "offs", 0),
          number(in, c + "phase", 0) * M_PI / 180};
}

// Expects a canonical name, since the comparison is case-sensitive. 0 means "not an analog
// channel", so "CHAN5", "CHAN" and "POD1" all give 0.
int channelNumber(QByteArrayView source) {
  if (!source.startsWith("CHAN")) return 0;
  bool ok = false;
  const int n = source.sliced(4).toInt(&ok);
  return ok && n >= 1 && n <= 4 ? n : 0;
}

// The pods' patterns: pod 1 counts up every 4 samples, pod 2 every 8 samples, inverted in part.
int podValue(int pod, long long i) {
  // Pod 1 reads 1 at sample 4 and wraps to 0 at sample 1024. Pod 2 starts at 0xA5, turns to 0xA4
  // at sample 8 and repeats after 2048 samples.
  return pod == 1 ? int((i >> 2) & 0xFF) : int(((i >> 3) ^ 0xA5) & 0xFF);
}
// Samples in one period of a digital line (bit `bit` of its pod).
double linePeriodSamples(int line) {
  const int bit = line % 8;
  return (line < 8 ? 8.0 : 16.0) * double(1 << bit);
}

// The amplitude is a peak value: the signal spans 2 * amp around the offset.
double sineAt(const Sine &s, double t) {
  return s.offs + s.amp * std::sin(2 * M_PI * s.freq * t + s.phase);
}

// Everything a signal needs, read once under the instrument's lock.
struct Signals {
  Sine chan[4];
  QByteArray op, src1, src2;
  // Copies the state, so that computing thousands of samples needs no further look at the
  // instrument and one block cannot mix old and new settings.
  explicit Signals(const Instrument &in) {
    for (int n = 0; n < 4; ++n) chan[n] = channel(in, n + 1);
    // Upper case lets at() compare prefixes, so "SUBTract" and "subt" select the same operation.
    op = in.value("funcop").toUpper();
    src1 = canonicalSource(in.value("funcsrc1", "CHAN1"));
    src2 = canonicalSource(in.value("funcsrc2", "CHAN2"));
  }
  // The pointer leads into this object and must not outlive it. It is null for pods, lines, the
  // math function and unknown names.
  const Sine *sine(QByteArrayView source) const {
    const int n = channelNumber(source);
    return n ? &chan[n - 1] : nullptr;
  }
  // Takes a canonical name. nullopt means there is no such source, which differs from a source
  // whose value is 0.
  std::optional<double> at(QByteArrayView source, long long i) const {
    const double t = double(i) * kSampleInterval;
    if (const Sine *s = sine(source)) return sineAt(*s, t);
    if (source == "POD1" || source == "POD2") return podValue(source == "POD1" ? 1 : 2, i);
    if (source.startsWith("DIG")) {
      bool ok = false;
      const int line = source.sliced(3).toInt(&ok);
      if (!ok || line < 0 || line > 15) return std::nullopt;
      return (podValue(line / 8 + 1, i) >> (line % 8)) & 1;
    }
    if (source != "FUNC") return std::nullopt;
    const Sine *a = sine(src1);
    const Sine *b = sine(src2);
    // Math works on analog channels. Without one as first source the result is a flat 0; a second
    // source that is not analog counts as 0 V, so a sum then equals the first source.
    if (!a) return 0.0;
    const double va = sineAt(*a, t);
    const double vb = b ? sineAt(*b, t) : 0.0;
    const double w = 2 * M_PI * a->freq;
    if (op.startsWith("ADD")) return va + vb;
    if (op.startsWith("SUBT")) return va - vb;
    if (op.startsWith("MULT")) return va * vb;
    // The derivative in kV/s and the integral in mVs keep the values on the screen's scale.
    if (op.startsWith("DIFF")) return a->amp * w * std::cos(w * t + a->phase) / 1000;
    // The integral runs from time 0, hence the cos(phase) term that makes it 0 there. A non-zero
    // offset adds a steady ramp. For 4 V at 1000 Hz without offset it swings between 0 and about
    // 1.27 mVs.
    if (op.startsWith("INT"))
      return (a->offs * t + a->amp / w * (std::cos(a->phase) - std::cos(w * t + a->phase))) * 1000;
    // FFT: the magnitude of the first source at the bin of its frequency (bins of 1 kHz / 10).
    const double bin = 100;
    // An operation matched by none of the prefixes above, an empty one included, also ends here.
    // The index now counts bins, not time: a 980 Hz source lies within 50 Hz of bin 10 (1000 Hz)
    // and shows its amplitude there, and 0 elsewhere.
    return std::abs(double(i) * bin - a->freq) < bin / 2 ? a->amp : 0.0;
  }
};

// A request above the limit is cut to it: 5000 points with a "maxpoints" of 2000 give 2000. Text
// that is not a number counts as 0 points and yields an empty block.
long long pointCount(const Instrument &in) {
  const QByteArray p = in.value("points");
  const long long max = in.value("maxpoints").toLongLong();
  if (p == "MAX") return max;
  return std::min(p.toLongLong(), max);
}

// Digital sources carry plain values, so they skip the scaling from volts to counts.
bool isDigital(QByteArrayView source) {
  return source.startsWith("POD") || source.startsWith("DIG");
}

// Adds the plus sign that number() leaves out: 1e-6 with 8 digits becomes "+1.00000000E-06".
QByteArray sci(double v, int digits) {
  QByteArray s = QByteArray::number(v, 'E', digits);
  if (v >= 0) s.prepend('+');
  return s;
}

// Encodes the selected source in the selected format and keeps the finished block, so that
// repeated reads with unchanged settings skip the sample loop. Unlike sourceValue(), it takes no
// lock itself.
QByteArray waveformData(Instrument &in) {
  const QByteArray source = canonicalSource(in.value("source"));
  const bool word = in.value("format") == "WORD";
  const bool msb = in.value("byteorder") == "MSBF";
  const bool unsig = in.value("unsigned") == "1";
  const long long n = pointCount(in);
  const Signals sig(in);
  // A family that sends its bytes reflected about its Y reference ("yref", 128 at power-on).
  const bool reflected = in.value("reflected") == "1";
  const int yref = in.value("yref", "128").toInt();
  // The key names everything the samples depend on.
  QByteArray key = QByteArray(reflected ? "R" + QByteArray::number(yref) : "") + source +
                   (word ? "W" : "B") + (msb ? "M" : "L") + (unsig ? "U" : "S") +
                   QByteArray::number(n) + sig.op + sig.src1 + sig.src2;
  // The channel parameters belong to the key so that a changed frequency or offset does not bring
  // back an old block. A new setting that affects the samples has to be added to the key as well.
  for (const Sine &s : sig.chan)
    key += QByteArray::number(s.freq) + "/" + QByteArray::number(s.amp) + "/" +
           QByteArray::number(s.offs) + "/" + QByteArray::number(s.phase);
  auto &cache = in.cache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Emptying the whole cache once it holds nine blocks bounds its memory without tracking which
  // block was used last.
  if (cache.size() > 8) cache.clear();
  const bool digital = isDigital(source);
  const int width = word ? 2 : 1;
  // The bytes start uninitialized, so the loop below has to write all n * width of them.
  QByteArray data(qsizetype(n * width), Qt::Uninitialized);
  auto *q = reinterpret_cast<uint8_t *>(data.data());
  for (long long i = 0; i < n; ++i) {
    // An unknown source is sent as 0 V rather than refused.
    const double v = sig.at(source, i).value_or(0.0);
    if (word) {
      // One volt is 6400 counts, so 4 V become 25600. Clamping before rounding keeps the result
      // within 16 signed bits; voltages beyond about 5.12 V stay at the limit instead of wrapping
      // round.
      int s = digital ? int(v) : int(std::lround(std::clamp(v / kWordVolts, -32768.0, 32767.0)));
      // Moves the signed range to 0 to 65535, with 0 V at 32768. Digital values are not negative
      // and stay as they are.
      if (unsig && !digital) s += 32768;
      const uint16_t u = uint16_t(s);
      // The count 25600 is 0x6400: MSBF sends 0x64 first, the other order sends 0x00 first.
      q[2 * i] = msb ? uint8_t(u >> 8) : uint8_t(u);
      q[2 * i + 1] = msb ? uint8_t(u) : uint8_t(u >> 8);
    } else if (digital) {
      q[i] = uint8_t(v);
    } else {
      // One count is 0.04 V and 0 V lies at 128, so 1 V gives 153. The clamp holds the range at
      // -5.12 V to 5.08 V.
      int b = int(std::lround(std::clamp(128 + v / kByteVolts, 0.0, 255.0)));
      // Mirrors the count: with a reference of 128, 153 becomes 256 - 153 = 103. The second clamp
      // is needed because another reference can push the mirrored value out of the byte.
      if (reflected) b = std::clamp(2 * yref - b, 0, 255);
      // The signed form subtracts the midpoint, so 153 is sent as 25, and 28 as -100 in two's
      // complement, the byte 156.
      q[i] = unsig ? uint8_t(b) : uint8_t(b - 128);
    }
  }
  cache[key] = data;
  return data;
}

// Describes the block waveformData() would send for the current settings. Both take their length
// from pointCount(), so they agree as long as the settings do not change between the two queries.
// The order of the fields is the reply format.
QByteArray preamble(Instrument &in) {
  const bool word = in.value("format") == "WORD";
  const bool digital = isDigital(canonicalSource(in.value("source")));
  const long long n = pointCount(in);
  QByteArray r;
  r += word ? "1" : "0";                                              // format
  r += ",0";                                                          // type: normal
  r += "," + QByteArray::number(n);                                   // points
  r += ",1";                                                          // count
  r += "," + sci(kSampleInterval, 8);                                 // x increment
  // Puts time 0 in the middle of the block: 1000 points start at -0.0005 s.
  r += "," + sci(-double(n) * kSampleInterval / 2, 8);                // x origin
  r += ",0";                                                          // x reference
  r += "," + sci(digital ? 1.0 : word ? kWordVolts : kByteVolts, 8);  // y increment
  // Only the preamble uses this origin; the samples are not shifted by it.
  r += "," + sci(in.value("yorigin", "0").toDouble(), 8);             // y origin
  r += "," + QByteArray(digital || word ? "0" : "128");               // y reference
  // A family whose preamble holds more values.
  r += in.value("preambletail");
  return r;
}

// ---- measurements -------------------------------------------------------------------------

enum class What {
  Counter,
  Duty,
  PDuty,
  NDuty,
  Freq,
  Period,
  Rise,
  Fall,
  PWidth,
  NWidth,
  XMax,
  XMin,
  Phase,
  Delay,
  Upper,
  Middle,
  Lower,
  Average,
  Amplitude,
  Base,
  Max,
  Min,
  PP,
  RMS,
  Top,
  Preshoot,
  Overshoot,
  StdDev
};

// The pattern serves twice: as the header a query is matched with and as the tail of its "meas:"
// override key.
struct MeasureQuery {
  const char *pattern;
  What what;
};
constexpr MeasureQuery kQueries[] = {
    {"MEASure:COUNter?", What::Counter},
    {"COUNter:VALue?", What::Counter},
    {"MEASure:DUTYcycle?", What::Duty},
    {"MEASure:PDUTycycle?", What::PDuty},
    {"MEASure:NDUTycycle?", What::NDuty},
    {"MEASure:FREQuency?", What::Freq},
    {"MEASure:PERiod?", What::Period},
    {"MEASure:RISetime?", What::Rise},
    {"MEASure:FALLtime?", What::Fall},
    {"MEASure:PWIDth?", What::PWidth},
    {"MEASure:NWIDth?", What::NWidth},
    {"MEASure:XMAX?", What::XMax},
    {"MEASure:XMIN?", What::XMin},
    {"MEASure:PHASe?", What::Phase},
    {"MEASure:DELay?", What::Delay},
    {"MEASure:DELTatime?", What::Delay},
    {"MEASure:TMAX?", What::XMax},
    {"MEASure:TMIN?", What::XMin},
    {"MEASure:VUPPer?", What::Upper},
    {"MEASure:VMIDdle?", What::Middle},
    {"MEASure:VLOWer?", What::Lower},
    {"MEASure:VAVerage?", What::Average},
    {"MEASure:VAMPlitude?", What::Amplitude},
    {"MEASure:VBASe?", What::Base},
    {"MEASure:VMAX?", What::Max},
    {"MEASure:VMIN?", What::Min},
    {"MEASure:VPP?", What::PP},
    {"MEASure:VRMS?", What::RMS},
    {"MEASure:VTOP?", What::Top},
    {"MEASure:PREShoot?", What::Preshoot},
    {"MEASure:OVERshoot?", What::Overshoot},
    {"MEASure:SDEViation?", What::StdDev},
};

// The time of the first rising crossing of the middle level at or after 0.
double firstRise(const Sine &s) {
  // A rising crossing is where the sine's angle is a whole number of turns. Taking off the floor
  // folds the answer into the first period: a phase of 90 degrees gives -0.25, then 0.75 turns,
  // which is 375 us at 2000 Hz.
  double turns = -s.phase / (2 * M_PI);
  turns -= std::floor(turns);
  return turns / s.freq;
}

// Works from the sine's parameters, not from samples, so the results are exact. Delay and phase
// alone look at the other sine. A frequency of 0 leads to infinite values, which measure() turns
// into its "cannot measure" answer.
std::optional<double> sineMeasure(What what, const Sine &s, const Sine &other) {
  const double f = s.freq;
  switch (what) {
    case What::Counter:
    case What::Freq:
      return f;
    case What::Period:
      return 1 / f;
    case What::Duty:
    case What::PDuty:
    case What::NDuty:
      return 50.0;
    case What::Rise:
    case What::Fall:
      // The 10 and 90 % levels lie at -0.8 and +0.8 of the amplitude, so the edge covers twice
      // asin(0.8) of angle: about 295 us at 1000 Hz.
      return 2 * std::asin(0.8) / (2 * M_PI * f);
    case What::PWidth:
    case What::NWidth:
      return 1 / (2 * f);
    case What::XMax:
      // Solves for the angle of a quarter turn. The result is not folded into the first period and
      // may be negative: a phase of 180 degrees gives -0.25 periods.
      return (0.25 - s.phase / (2 * M_PI)) / f;
    case What::XMin:
      return (-0.25 - s.phase / (2 * M_PI)) / f;
    case What::Delay:
      return firstRise(other) - firstRise(s);
    case What::Phase:
      // The delay is expressed in periods of the first source. With the power-on channels 1 and 2
      // that is 375 us * 1000 Hz * 360 = 135 degrees.
      return (firstRise(other) - firstRise(s)) * f * 360;
    case What::Average:
      return s.offs;
    case What::Amplitude:
    case What::PP:
      return 2 * s.amp;
    case What::Base:
    case What::Min:
      return s.offs - s.amp;
    case What::Top:
    case What::Max:
      return s.offs + s.amp;
    case What::RMS:
      // Offset and sine add as squares: 0.5 V offset with 2 V amplitude gives sqrt(0.25 + 2) = 1.5
      // V.
      return std::sqrt(s.offs * s.offs + s.amp * s.amp / 2);
    // The levels at 90, 50 and 10 % of the way from base to top.
    case What::Upper:
      return s.offs + 0.8 * s.amp;
    case What::Middle:
      return s.offs;
    case What::Lower:
      return s.offs - 0.8 * s.amp;
    case What::StdDev:
      return s.amp / std::sqrt(2.0);
    case What::Preshoot:
    case What::Overshoot:
      return 0.0;
  }
  return std::nullopt;
}

// A digital line: a square wave of its own period; only the timing measurements apply.
std::optional<double> lineMeasure(What what, int line) {
  const double period = linePeriodSamples(line) * kSampleInterval;
  switch (what) {
    case What::Counter:
    case What::Freq:
      return 1 / period;
    case What::Period:
      return period;
    case What::Duty:
    case What::PDuty:
    case What::NDuty:
      return 50.0;
    case What::PWidth:
    case What::NWidth:
      return period / 2;
    default:
      return std::nullopt;
  }
}

// The math function, measured on 20 ms of its samples at the block's sample interval.
std::optional<double> mathMeasure(What what, const Signals &sig) {
  // At one sample per microsecond this covers ten periods of a 500 Hz signal.
  constexpr long long kN = 20000;
  std::vector<double> v(kN);
  double lo = std::numeric_limits<double>::max(), hi = -lo, sum = 0, squares = 0;
  for (long long i = 0; i < kN; ++i) {
    v[size_t(i)] = sig.at("FUNC", i).value_or(0);
    lo = std::min(lo, v[size_t(i)]);
    hi = std::max(hi, v[size_t(i)]);
    sum += v[size_t(i)];
    squares += v[size_t(i)] * v[size_t(i)];
  }
  const double mean = sum / kN;
  switch (what) {
    case What::Average:
      return mean;
    case What::Amplitude:
    case What::PP:
      return hi - lo;
    case What::Base:
    case What::Min:
      return lo;
    case What::Top:
    case What::Max:
      return hi;
    case What::RMS:
      return std::sqrt(squares / kN);
    case What::Upper:
      return lo + 0.9 * (hi - lo);
    case What::Middle:
      return (hi + lo) / 2;
    case What::Lower:
      return lo + 0.1 * (hi - lo);
    case What::StdDev:
      // Rounding can leave the difference slightly below 0 for a constant signal; the max() keeps
      // the root from becoming NaN.
      return std::sqrt(std::max(0.0, squares / kN - mean * mean));
    case What::Preshoot:
    case What::Overshoot:
      return 0.0;
    // What remains needs the times of the edges, found in the second pass below.
    default:
      break;
  }
  // Timing from the crossings of the middle level.
  const double mid = (hi + lo) / 2;
  // The scan runs forward in time, so both lists are sorted, as the binary search below requires.
  std::vector<double> rises, falls;
  for (long long i = 1; i < kN; ++i) {
    const double a = v[size_t(i - 1)] - mid, b = v[size_t(i)] - mid;
    // A sample exactly on the middle level counts as above it, so touching the level cannot
    // register as two crossings in the same direction.
    if ((a < 0) == (b < 0)) continue;
    // Interpolates linearly between two samples: with a = -1 and b = 3 the crossing lies a quarter
    // of an interval after the earlier one.
    const double t = (double(i - 1) + a / (a - b)) * kSampleInterval;
    (a < 0 ? rises : falls).push_back(t);
  }
  // A constant signal has no crossings, and one rise alone does not show a period.
  if (rises.size() < 2) return std::nullopt;
  // Averages over the periods seen: rises at 1, 2 and 3 ms give (3 - 1) / 2 = 1 ms.
  const double period = (rises.back() - rises.front()) / double(rises.size() - 1);
  double high = 0;
  for (const double r : rises) {
    // The high time reaches from a rise to the first fall after it; a fall that comes before the
    // first rise is passed over.
    const auto f = std::upper_bound(falls.begin(), falls.end(), r);
    if (f != falls.end()) {
      high = *f - r;
      break;
    }
  }
  switch (what) {
    case What::Counter:
    case What::Freq:
      return 1 / period;
    case What::Period:
      return period;
    case What::Duty:
    case What::PDuty:
      return high / period * 100;
    case What::NDuty:
      return 100 - high / period * 100;
    case What::PWidth:
      return high;
    case What::NWidth:
      return period - high;
    // Edge times, the times of the extremes, phase and delay are not available for the math
    // function.
    default:
      return std::nullopt;
  }
}

QByteArray measure(Instrument &in, What what, const Command &c) {
  // The sources among the parameters (a measurement may take others first: "DISPlay", "DC").
  QList<QByteArray> sources;
  for (const QByteArray &p : c.params)
    if (const QByteArray s = canonicalSource(p); !s.isEmpty()) sources << s;
  // Without a source in the query the selected ones apply, a comma-separated list such as
  // "CHAN1,CHAN2".
  if (sources.isEmpty()) {
    for (const QByteArray &p : in.value("meassrc").split(','))
      sources << canonicalSource(p.trimmed());
  }
  const QByteArray first = sources.value(0);
  // With a single source it is compared with itself, so its delay and phase come out as 0.
  const QByteArray second = sources.size() > 1 ? sources[1] : first;
  const Signals sig(in);
  // Stays empty for a pod or an unknown name, which leads to the 9.9E+37 answer below.
  std::optional<double> r;
  if (const Sine *s = sig.sine(first)) {
    const Sine *o = sig.sine(second);
    r = sineMeasure(what, *s, o ? *o : *s);
  } else if (first.startsWith("DIG")) {
    r = lineMeasure(what, first.sliced(3).toInt());
  } else if (first == "FUNC") {
    r = mathMeasure(what, sig);
  }
  // The instrument's answer for a measurement it cannot make.
  return r && std::isfinite(*r) ? sci(*r, 5) : QByteArray("9.9E+37");
}

}  // namespace

// The number is passed on without a range check; channelNumber() and Signals::at() reject those
// out of range.
QByteArray canonicalSource(QByteArrayView name) {
  std::vector<int> n;
  const QByteArrayView s = name.trimmed();
  if (matchHeader("CHANnel#", s, &n) && !n.empty()) return "CHAN" + QByteArray::number(n[0]);
  if (matchHeader("POD#", s, &n) && !n.empty()) return "POD" + QByteArray::number(n[0]);
  if (matchHeader("DIGital#", s, &n) && !n.empty()) return "DIG" + QByteArray::number(n[0]);
  if (matchHeader("FUNCtion", s) || matchHeader("MATH", s)) return "FUNC";
  return {};
}

std::optional<double> sourceValue(Instrument &in, QByteArrayView source, long long i) {
  std::lock_guard lock(in.mutex());
  return Signals(in).at(canonicalSource(source), i);
}

// Writes the channel parameters and the math sources. The operation and the y origin are not
// touched here.
void resetSignals(Instrument &in) {
  for (int n = 0; n < 4; ++n) {
    const QByteArray c = "chan" + QByteArray::number(n + 1);
    in.setValue(c + "freq", kChannels[n].freq);
    in.setValue(c + "amp", kChannels[n].amp);
    in.setValue(c + "offs", kChannels[n].offs);
    in.setValue(c + "phase", kChannels[n].phase);
  }
  in.setValue("funcsrc1", "CHAN1");
  in.setValue("funcsrc2", "CHAN2");
}

void addSignalHandlers(Profile &p) {
  p.on("WAVeform:PREamble?",
       [](Instrument &in, const Command &) { return Reply::text(preamble(in)); });
  p.on("WAVeform:DATA?",
       [](Instrument &in, const Command &) { return Reply::block(waveformData(in)); });
  for (const MeasureQuery &m : kQueries) {
    // Two queries for the same measurement keep separate overrides: "MEASure:DELay?" and
    // "MEASure:DELTatime?" do not share one.
    const QByteArray override = QByteArray("meas:") + m.pattern;
    const What what = m.what;
    // The handler outlives this loop pass, so it holds its own copies of the key and the
    // measurement.
    p.on(m.pattern, [override, what](Instrument &in, const Command &c) {
      const QByteArray set = in.value(override);
      // An empty override counts as not set, and the measurement is computed.
      return Reply::text(set.isEmpty() ? measure(in, what, c) : set);
    });
  }
}

}  // namespace norvik::sim
