// Family profiles built on the generic oscilloscope.
#include "testing/sim/scope_families.h"
#include "testing/sim/scope_signals.h"

namespace norvik::sim {

namespace {

struct FamilyIdentity {
  const char *name;
  const char *idn;
  const char *wavfeat;
};

constexpr FamilyIdentity kFamilies[] = {
    {"fenwy", "QUELVAR,FW5504,SIM0F001,5.20.0001", "1"},
    {"lumar", "QUELVAR,LM3504,SIM0L001,5.30.0002", "1"},
    {"kesta", "QUELVAR,KS7504,SIM0K001,4.10.0003", "0"},
    // The Tessel series: firmware below 5 and no waveform features to ask for.
    {"dravo", "QUELVAR,DV6504,SIM0D001,2.10.0004", "0"},
    {"pellin", "QUELVAR,PX9504,SIM0P001,3.05.0005", "0"},
    {"marsk", "QUELVAR,MK4504,SIM0M001,3.05.0006", "0"},
    {"velix", "QUELVAR,VX1604,SIM0V001,1.20.0007", "0"},
    {"halvo", "QUELVAR,MSO5844A,SIM0H001,05.50.0011", "0"},
};

// The Velix family: the math display by ":MATH:DISPlay?", measure sources in their long form,
// byte samples reflected about the Y reference ("yref", which it names by
// ":WAVeform:YREFerence?"),
// the display inverted on request, and setups by the learn query "*LRN?", whose reply is the
// command that restores the setup (its block may hold any byte, line feeds included).
void addVelix(Profile &p) {
  const auto baseReset = p.reset;
  p.reset = [baseReset](Instrument &in) {
    baseReset(in);
    in.setValue("meassrc", "CHANnel1");
    in.setValue("reflected", "1");
    in.setValue("screen", "NORMAL");
    in.setValue("learn", QByteArray(":SYSTem:SETup #212AB\nCD\0EF\x01GHI", 30));
  };
  p.onFirst("*LRN?",
            [](Instrument &in, const Command &) { return Reply::text(in.value("learn")); });
  p.onFirst("MATH:DISPlay?",
            [](Instrument &in, const Command &) { return Reply::text(in.value("funcdisp", "0")); });
  p.onFirst("WAVeform:YREFerence?", [](Instrument &in, const Command &) {
    return Reply::text(in.value("format") == "WORD" ? "0" : in.value("yref", "128"));
  });
  p.onFirst("DISPlay:SCReen", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("screen", c.params.value(0).toUpper());
    return std::nullopt;
  });
}

QByteArray onOff(const QByteArray &v) {
  const QByteArray u = v.trimmed().toUpper();
  return u == "ON" || u == "1" ? "1" : "0";
}

// A command that sets one state value to its first parameter, upper-cased.
Profile::Handler setter(QByteArray key, bool truth = false) {
  return [key, truth](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray v = c.params.value(0).trimmed().toUpper();
    in.setValue(key, truth ? onOff(v) : v);
    return std::nullopt;
  };
}

// The Halvo family: signed words, the run state by ":OPER?", the main view and the averaging of
// the maximum-points check (":TIMebase:VIEW", ":ACQuire:AVERage"), headers, long-form replies
// and waveform streaming that the reader switches off, four math functions (the first is the
// one the math source computes: "funcop" of its two sources; "func2" to "func4" name the
// others), and a preamble with more values than the ten the add-in takes.
void addHalvo(Profile &p) {
  const auto baseReset = p.reset;
  p.reset = [baseReset](Instrument &in) {
    baseReset(in);
    in.setValue("unsigned", "0");
    in.setValue("funcop", "ADD");
    in.setValue("tbview", "MAIN");
    in.setValue("acqaverage", "0");
    in.setValue("header", "1");
    in.setValue("longform", "1");
    in.setValue("streaming", "1");
    in.setValue("wfview", "");
    in.setValue("preambletail", ",1,0,\"01 JAN 2026\",\"12:00:00\",\"SIM\",0,0,0,0");
  };
  p.on("OPERegister?", [](Instrument &in, const Command &) {
    return Reply::text(in.value("running") == "1" ? "8" : "0");
  });
  p.on("TIMebase:VIEW?",
       [](Instrument &in, const Command &) { return Reply::text(in.value("tbview")); });
  p.on("TIMebase:VIEW", setter("tbview"));
  p.on("ACQuire:AVERage?",
       [](Instrument &in, const Command &) { return Reply::text(in.value("acqaverage")); });
  p.on("ACQuire:AVERage", setter("acqaverage", true));
  p.on("WAVeform:VIEW", setter("wfview"));
  p.on("SYSTem:HEADer", setter("header", true));
  p.on("SYSTem:LONGform", setter("longform", true));
  p.on("WAVeform:STReaming", setter("streaming", true));
  p.on("FUNCtion#?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const int n = c.suffixes.empty() ? 1 : c.suffixes[0];
    if (n < 1 || n > 4) return std::nullopt;
    if (n == 1)
      return Reply::text(in.value("funcop").toUpper() + " " + in.value("funcsrc1", "CHAN1") + "," +
                         in.value("funcsrc2", "CHAN2"));
    return Reply::text(in.value("func" + QByteArray::number(n), "ADD CHAN1,CHAN2"));
  });
}

// The state value of a source named in a status query ("CHAN2" -> "chan2disp", "FUNC" ->
// "funcdisp", "POD1" -> "pod1disp"); empty for a name that is no source.
QByteArray displayKey(const QByteArray &source) {
  std::vector<int> n;
  if (matchHeader("CHANnel#", source, &n) && !n.empty() && n[0] >= 1 && n[0] <= 4)
    return "chan" + QByteArray::number(n[0]) + "disp";
  if (matchHeader("POD#", source, &n) && !n.empty() && n[0] >= 1 && n[0] <= 2)
    return "pod" + QByteArray::number(n[0]) + "disp";
  if (matchHeader("FUNCtion", source)) return "funcdisp";
  return {};
}

std::shared_ptr<Profile> makeFamily(const FamilyIdentity &id) {
  auto base = profile(QStringLiteral("scope"));
  auto p =
      std::make_shared<Profile>(QString::fromLatin1(id.name),
                                QStringLiteral("oscilloscope family %1 (display states, pods, "
                                               "math, measurements, screen, trace, mask, setup)")
                                    .arg(QString::fromLatin1(id.name)));
  // The generic scope's handlers come after the family's own (the first match answers).
  Profile generic = *base;
  const auto baseReset = base->reset;
  const QByteArray idn = id.idn, wavfeat = id.wavfeat;
  p->reset = [baseReset, idn, wavfeat](Instrument &in) {
    if (baseReset) baseReset(in);
    resetSignals(in);
    in.setValue("idn", idn);
    in.setValue("opt", "0,0,MSO");
    in.setValue("wavfeat", wavfeat);
    in.setValue("chan1disp", "1");
    in.setValue("chan2disp", "1");
    in.setValue("chan3disp", "0");
    in.setValue("chan4disp", "0");
    in.setValue("pod1disp", "0");
    in.setValue("pod2disp", "0");
    in.setValue("funcdisp", "0");
    in.setValue("funcop", "FFT");
    in.setValue("meassrc", "CHAN1,CHAN2");
    in.setValue("tbmode", "MAIN");
    in.setValue("acqcount", "1");
    in.setValue("mask", "MASK-DEFINITION\n");
    in.setValue("trace", "TRACE-PICTURE\n");
    in.setValue("setup", QByteArray(1000, 'S'));
  };
  p->on("SYSTem:DATA:VERsion?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("wavfeat")); });
  p->on("CHANnel#:DISPlay?", [](Instrument &in, const Command &c) {
    return Reply::text(in.value("chan" + QByteArray::number(c.suffixes.at(0)) + "disp", "0"));
  });
  p->on("CHANnel#:DISPlay", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("chan" + QByteArray::number(c.suffixes.at(0)) + "disp", onOff(c.params.value(0)));
    return std::nullopt;
  });
  p->on("POD#:DISPlay?", [](Instrument &in, const Command &c) {
    return Reply::text(in.value("pod" + QByteArray::number(c.suffixes.at(0)) + "disp", "0"));
  });
  p->on("POD#:DISPlay", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("pod" + QByteArray::number(c.suffixes.at(0)) + "disp", onOff(c.params.value(0)));
    return std::nullopt;
  });
  // A digital line is shown while its pod is (lines 0 to 7 on pod 1, 8 to 15 on pod 2).
  p->on("DIGital#:DISPlay?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const int line = c.suffixes.at(0);
    if (line < 0 || line > 15) return std::nullopt;
    return Reply::text(in.value("pod" + QByteArray::number(line / 8 + 1) + "disp", "0"));
  });
  // The display state of one source: ":STAT? CHAN1", ":STAT? FUNC", ":STAT? POD1".
  p->on("STATus?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray key = displayKey(c.params.value(0).trimmed());
    if (key.isEmpty()) return std::nullopt;
    return Reply::text(in.value(key, "0"));
  });
  p->on("FUNCtion:DISPlay?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("funcdisp", "0")); });
  p->on("FUNCtion:OPERation?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("funcop")); });
  p->on("MEASure:SOURce?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("meassrc")); });
  p->on("MEASure:SOURce", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("meassrc", c.params.join(','));
    return std::nullopt;
  });
  p->on("MEASure:CLEar",
        [](Instrument &, const Command &) -> std::optional<Reply> { return std::nullopt; });
  // Waveform blocks and measurements of each source's own signal.
  addSignalHandlers(*p);
  p->on("TIMebase:MODE?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("tbmode")); });
  p->on("TIMebase:MODE", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("tbmode", c.params.value(0).toUpper());
    return std::nullopt;
  });
  p->on("ACQuire:COUNt?",
        [](Instrument &in, const Command &) { return Reply::text(in.value("acqcount")); });
  p->on("HARDcopy:INKSaver",
        [](Instrument &, const Command &) -> std::optional<Reply> { return std::nullopt; });
  p->on("HARDcopy:IGCOlor",
        [](Instrument &, const Command &) -> std::optional<Reply> { return std::nullopt; });
  p->on("MTESt:DATA?",
        [](Instrument &in, const Command &) { return Reply::block(in.value("mask")); });
  p->on("MTESt:DATA", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("mask", c.params.value(0));
    return std::nullopt;
  });
  p->on("DISPlay:DATA", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("trace", c.params.value(1));
    return std::nullopt;
  });
  p->on("SYSTem:SETup?", [](Instrument &in, const Command &) {
    const QByteArray setup = in.value("setup");
    Reply r = Reply::block(setup);
    // "setupdigits": the length written with that many digits, zeros in front ("#800003000").
    if (const int d = in.value("setupdigits").toInt(); d > 0 && d < 10)
      r.parts[0] = "#" + QByteArray::number(d) +
                   QByteArray::number(qsizetype(setup.size())).rightJustified(d, '0');
    return r;
  });
  p->on("SYSTem:SETup", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    in.setValue("setup", c.params.value(0));
    return std::nullopt;
  });
  // The trace picture: a "TIFF" data query answers the stored trace, the others the screen.
  Command displayData;
  displayData.header = "DISPlay:DATA?";
  const Profile::Handler *screen = generic.find(displayData);
  const Profile::Handler screenHandler = screen ? *screen : Profile::Handler();
  p->on("DISPlay:DATA?", [screenHandler](Instrument &in, const Command &c) -> std::optional<Reply> {
    if (c.params.value(0).trimmed().toUpper() == "TIFF") return Reply::block(in.value("trace"));
    return screenHandler ? screenHandler(in, c) : std::nullopt;
  });
  // Everything else as the generic oscilloscope answers it.
  static const QByteArray kGeneric[] = {"*IDN?",
                                        "*OPT?",
                                        "*RST",
                                        "*CLS",
                                        "*OPC?",
                                        "STOP",
                                        "RUN",
                                        "SINGle",
                                        "DIGitize",
                                        "OPERegister:CONDition?",
                                        "ACQuire:TYPE",
                                        "ACQuire:TYPE?",
                                        "WAVeform:SOURce",
                                        "WAVeform:SOURce?",
                                        "WAVeform:FORMat",
                                        "WAVeform:FORMat?",
                                        "WAVeform:UNSigned",
                                        "WAVeform:BYTeorder",
                                        "WAVeform:POINts",
                                        "WAVeform:POINts?",
                                        "WAVeform:POINts:MODE",
                                        "HARDcopy:FORMat?",
                                        "HARDcopy:FORMat",
                                        "SAVE:IMAGe:FORMat?",
                                        "SAVE:IMAGe:FORMat"};
  for (const QByteArray &h : kGeneric) {
    Command c;
    c.header = h;
    if (const Profile::Handler *handler = generic.find(c)) p->on(h, *handler);
  }
  return p;
}

}  // namespace

QStringList scopeFamilyNames() {
  QStringList l;
  for (const auto &f : kFamilies) l << QString::fromLatin1(f.name);
  return l;
}

std::shared_ptr<const Profile> scopeFamilyProfile(const QString &family) {
  static std::mutex mutex;
  static std::map<QString, std::shared_ptr<const Profile>> made;
  std::lock_guard lock(mutex);
  for (const auto &f : kFamilies) {
    if (family.compare(QLatin1String(f.name), Qt::CaseInsensitive) != 0) continue;
    auto &slot = made[QString::fromLatin1(f.name)];
    if (!slot) {
      auto p = makeFamily(f);
      if (QByteArrayView(f.name) == "velix") addVelix(*p);
      if (QByteArrayView(f.name) == "halvo") addHalvo(*p);
      slot = p;
    }
    return slot;
  }
  return nullptr;
}

}  // namespace norvik::sim
