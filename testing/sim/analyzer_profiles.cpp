// The simulated analyzers of the address-dialog generation.
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"

#include <QFile>

#include <cmath>

namespace norvik::sim {

namespace {

// A trace of 50 points whose shape tells the instrument and the command apart.
QByteArray trace(int seed, int pen, bool blank, int repeat) {
  // `blank` writes "SP 2;" where the other form is "SP2;", so a reader of the plot meets both
  // spellings.
  QByteArray out = blank ? "SP " : "SP";
  out += QByteArray::number(pen) + ";";
  // A repeat of 0 or less, as toInt() gives for text that is no number, still draws one trace.
  for (int r = 0; r < std::max(1, repeat); ++r) {
    // The pen-up move is the first of the 50 points; the loop adds 49 more, from x 680 to 9320.
    // Each repeat starts 10 units higher and lies 1 unit higher along the curve, so no two passes
    // have the same bytes.
    out += "PU500," + QByteArray::number(1000 + 10 * r) + ";PD";
    for (int i = 1; i < 50; ++i) {
      const int x = 500 + i * 180;
      // The sine keeps y between 1500 and 6500 before the repeat's offset: seed 0 and i 11 give
      // 4000 + 2500 = 6500.
      const int y = 4000 + int(std::lround(2500 * std::sin((i + seed) / 7.0)));
      out += QByteArray::number(x) + "," + QByteArray::number(y + r);
      out += i < 49 ? "," : ";";
    }
  }
  return out;
}

// Pen 3 draws six vertical lines, x 500 to 9500 in steps of 1800, and six horizontal ones, y 500
// to 7500 in steps of 1400.
QByteArray grid() {
  QByteArray out = "SP3;";
  for (int x = 500; x <= 9500; x += 1800)
    out += "PU" + QByteArray::number(x) + ",500;PD" + QByteArray::number(x) + ",7500;";
  for (int y = 500; y <= 7500; y += 1400)
    out += "PU500," + QByteArray::number(y) + ";PD9500," + QByteArray::number(y) + ";";
  return out;
}

// The shape of the next plot as the instrument's values give it (counts the numbered ones).
PlotShape shapeOf(Instrument &in) {
  PlotShape shape;
  shape.repeat = in.value("repeat").toInt();
  if (in.value("numbered") == "1") {
    // "plots" holds the last number given out, so after 2 the next plot is 3. Calling this has
    // that side effect, so a handler calls it once per reply.
    shape.number = in.value("plots").toInt() + 1;
    in.setValue("plots", QByteArray::number(shape.number));
  }
  shape.penChange = in.value("penchange") == "1";
  shape.ending = in.value("ending");
  return shape;
}

// reset writes the starting values into the Instrument it is given, and the handlers read them
// back from there. The profile keeps no state of its own, so one object can serve several
// instruments; the other make functions follow the same pattern.
std::shared_ptr<Profile> makeNuvra() {
  auto p = std::make_shared<Profile>(QStringLiteral("nuvra"),
                                     QStringLiteral("network analyzer nuvra (HP-GL plots, learn "
                                                    "string)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QVR4817A,NV000123,REV2.04");
    in.setValue("repeat", "1");
    // 7 and 90 share no factor, so the 700 characters run through all 90 codes from 0x21 to 0x7A
    // before the pattern repeats; none is a space or a control character.
    QByteArray learn;
    for (int i = 0; i < 700; ++i) learn += char(0x21 + (i * 7) % 90);
    in.setValue("learn", learn);
  };
  p->on("ID?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  // Each handler captures its own copy of the command, because the loop variable is gone by the
  // time the handler runs.
  for (const QByteArray &cmd : {QByteArray("PLA"), QByteArray("PL1"), QByteArray("PL2")})
    p->on(cmd, [cmd](Instrument &in, const Command &) {
      Reply r;
      r.parts.push_back(analyzerPlot(QStringLiteral("nuvra"), cmd, shapeOf(in)));
      return r;
    });
  p->on("LMO", [](Instrument &in, const Command &) { return Reply::text(in.value("learn")); });
  return p;
}

std::shared_ptr<Profile> makeQuessa() {
  auto p = std::make_shared<Profile>(QStringLiteral("quessa"),
                                     QStringLiteral("network analyzer quessa (HP-GL plot in one "
                                                    "message)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QUELVAR,6212,0,3.01");
    in.setValue("repeat", "1");
  };
  p->on("OUTPIDEN", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("OUTPPLOT", [](Instrument &in, const Command &) {
    Reply r;
    // The line feed belongs to the same part as the plot rather than forming a second one.
    r.parts.push_back(analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT", shapeOf(in)) + "\n");
    return r;
  });
  return p;
}

std::shared_ptr<Profile> makeRindal() {
  auto p = std::make_shared<Profile>(QStringLiteral("rindal"),
                                     QStringLiteral("impedance analyzer rindal (comment, HP-GL "
                                                    "plot or PCL dump by copy mode)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QVR5621A");
    in.setValue("repeat", "1");
    in.setValue("copymode", "1");
  };
  p->on("ID?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("CPYM#", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    // "CPYM3" stores "3", and a command without a number counts as 1. Setting commands return
    // nullopt, since they have nothing to send.
    in.setValue("copymode", QByteArray::number(c.suffixes.empty() ? 1 : c.suffixes[0]));
    return std::nullopt;
  });
  p->on("COPY", [](Instrument &in, const Command &) {
    Reply r;
    // Only "3" selects the printer dump; any other mode draws the plot. The dump does not go
    // through shapeOf(), so it leaves the plot count alone.
    if (in.value("copymode") == "3")
      r.parts.push_back(legacyPclDump(QStringLiteral("rindal"), 120));
    else
      r.parts.push_back(analyzerPlot(QStringLiteral("rindal"), "COPY", shapeOf(in)));
    return r;
  });
  return p;
}

std::shared_ptr<Profile> makeTulvo() {
  auto p = std::make_shared<Profile>(QStringLiteral("tulvo"),
                                     QStringLiteral("parameter analyzer tulvo (HP-GL plot of a "
                                                    "fixed area)"));
  p->reset = [](Instrument &in) { in.setValue("repeat", "1"); };
  // The numbers are part of the registered name, so this one area is served, and the handler
  // passes the header on as the command.
  p->on("PL0,0,10900,7650", [](Instrument &in, const Command &c) {
    Reply r;
    r.parts.push_back(analyzerPlot(QStringLiteral("tulvo"), c.header, shapeOf(in)));
    return r;
  });
  return p;
}

std::shared_ptr<Profile> makeSovra() {
  auto p = std::make_shared<Profile>(QStringLiteral("sovra"),
                                     QStringLiteral("network analyzer sovra (HP-GL plot, whole or "
                                                    "of a window)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QUELVAR,SV2611,SV000123,1.02");
    in.setValue("repeat", "1");
  };
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("PLTPRTHPIB", [](Instrument &in, const Command &) -> std::optional<Reply> {
    // The port and the type below are stored but not consulted by OUTPPLOT, which sends HP-GL
    // either way.
    in.setValue("plotport", "HPIB");
    return std::nullopt;
  });
  p->on("PLTTYPHPGL", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("plottype", "HPGL");
    return std::nullopt;
  });
  p->on("OUTPPLOT", [](Instrument &in, const Command &c) {
    // The parameters are joined again because analyzerPlot() recognises a window by the text
    // "OUTPPLOT " with its trailing space.
    const QByteArray command =
        c.params.isEmpty() ? QByteArray("OUTPPLOT") : "OUTPPLOT " + c.params.join(',');
    Reply r;
    r.parts.push_back(analyzerPlot(QStringLiteral("sovra"), command, shapeOf(in)) + "\n");
    return r;
  });
  return p;
}

std::shared_ptr<Profile> makeVesko() {
  auto p = std::make_shared<Profile>(QStringLiteral("vesko"),
                                     QStringLiteral("network analyzer vesko (HP-GL plot file in "
                                                    "its file system)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QUELVAR,VK3312,VK000777,2.10");
    in.setValue("repeat", "1");
  };
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("MMEMory:TRANsfer?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    // The quotes are part of the comparison, letter case is not. Another file name, or none, gets
    // no reply.
    if (c.params.value(0).toLower() != "'data:screen.hgl'") return std::nullopt;
    const QByteArray plot = analyzerPlot(QStringLiteral("vesko"), "screen.hgl", shapeOf(in));
    if (in.value("fileform") != "plain") return Reply::block(plot);
    Reply r;
    r.parts.push_back(plot);
    return r;
  });
  return p;
}

// The file name of a mass-memory command's parameter 'R:NAME', upper-cased; empty for another
// volume.
QByteArray parvoFileName(const Command &c) {
  QByteArray p = c.params.value(0);
  // The length is tested first: front() needs a character, and a lone quote would pass as both the
  // opening and the closing one. "'r:pic.gif'" gives "PIC.GIF".
  if (p.size() < 2 || p.front() != '\'' || p.back() != '\'') return {};
  p = p.mid(1, p.size() - 2).toUpper();
  return p.startsWith("R:") ? p.mid(2) : QByteArray();
}

std::shared_ptr<Profile> makeParvo() {
  auto p = std::make_shared<Profile>(QStringLiteral("parvo"),
                                     QStringLiteral("spectrum analyzer parvo (GIF screen through "
                                                    "its mass memory)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QUELVAR,QVR7340A,PV001234,A.02.00");
    // A stored file lives in two values, its name in "files" and its bytes in "file:NAME". The
    // handlers below change both together, and a test that adds a file must do the same.
    in.setValue("files", "STATE1.STA");
    in.setValue("file:STATE1.STA", QByteArray(1200, 'S'));
  };
  p->on("*IDN?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  p->on("*OPC?", [](Instrument &, const Command &) { return Reply::text("1"); });
  p->on("MMEMory:CATalog?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    if (c.params.value(0).toUpper() != "'R:'") return std::nullopt;
    // At the start the reply is 0,1048576,"STATE1.STA,,1200". The two leading numbers are fixed
    // and do not follow the stored files.
    QByteArray list = "0,1048576";
    for (const QByteArray &name : in.value("files").split(','))
      if (!name.isEmpty())
        list += ",\"" + name + ",," + QByteArray::number(in.value("file:" + name).size()) + "\"";
    return Reply::text(list);
  });
  p->on("MMEMory:DELete", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray name = parvoFileName(c);
    QList<QByteArray> names = in.value("files").split(',');
    names.removeAll(name);
    names.removeAll(QByteArray());
    in.setValue("files", names.join(','));
    // The bytes go along with the name. Deleting a name that is not stored leaves the list as it
    // was.
    in.setValue("file:" + name, {});
    return std::nullopt;
  });
  p->on("MMEMory:STORe:SCReen", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray name = parvoFileName(c);
    if (name.isEmpty()) return std::nullopt;
    QList<QByteArray> names = in.value("files").split(',');
    // Splitting an empty list gives one empty name; kept, it would put a stray comma before the
    // first file stored.
    names.removeAll(QByteArray());
    // A file of that name is kept: the analyzer does not overwrite it.
    if (names.contains(name)) return std::nullopt;
    names.push_back(name);
    in.setValue("files", names.join(','));
    in.setValue("file:" + name, parvoScreenGif());
    return std::nullopt;
  });
  p->on("MMEMory:DATA?", [](Instrument &in, const Command &c) -> std::optional<Reply> {
    const QByteArray name = parvoFileName(c);
    // The list decides whether a file exists. Without this test a deleted file would come back as
    // an empty block instead of no reply.
    if (!in.value("files").split(',').contains(name)) return std::nullopt;
    return Reply::block(in.value("file:" + name));
  });
  return p;
}

std::shared_ptr<Profile> makeOstel() {
  auto p = std::make_shared<Profile>(QStringLiteral("ostel"),
                                     QStringLiteral("spectrum analyzer ostel (annotation and "
                                                    "trace dumps, no plot output)"));
  p->reset = [](Instrument &in) {
    in.setValue("unit", "dBm");
    in.setValue("trace", "A");
    const QList<QByteArray> lines = ostelAnnotation();
    for (int i = 0; i < lines.size(); ++i)
      in.setValue("line" + QByteArray::number(i + 1), lines[i]);
    in.setValue("line1v", "REF 70.7 mV");
  };
  p->on("D7T4", [](Instrument &in, const Command &) {
    Reply r;
    for (int i = 1; i <= 10; ++i) {
      QByteArray line = in.value("line" + QByteArray::number(i));
      if (i == 1 && in.value("unit") == "V") line = in.value("line1v");
      r.parts.push_back(line + "\n");
    }
    return r;
  });
  p->on("RLDM", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("unit", "dBm");
    return std::nullopt;
  });
  p->on("RVV", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("unit", "V");
    return std::nullopt;
  });
  p->on("TA1", [](Instrument &in, const Command &) -> std::optional<Reply> {
    // Only recorded: D3T4 and D4T4 each name their trace and ignore this selection.
    in.setValue("trace", "A");
    return std::nullopt;
  });
  p->on("TB1", [](Instrument &in, const Command &) -> std::optional<Reply> {
    in.setValue("trace", "B");
    return std::nullopt;
  });
  p->on("D3T4", [](Instrument &, const Command &) { return Reply::text(ostelTraceDump('A')); });
  p->on("D4T4", [](Instrument &, const Command &) { return Reply::text(ostelTraceDump('B')); });
  return p;
}

}  // namespace

QByteArray parvoScreenGif() {
  // Read once and kept for the process, so a resource that cannot be opened stays an empty array
  // on later calls too.
  static const QByteArray gif = [] {
    QFile f(QStringLiteral(":/norvik/sim/parvo_screen.gif"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  return gif;
}

QList<QByteArray> ostelAnnotation() {
  return {"REF -10.0 dBm",    "MARKER 120.0 MHz", "10 dB/DIV",   "ATTEN 20 dB", "-32.5 dBm",
          "CENTER 100.0 MHz", "SPAN 50.0 MHz",    "RBW 300 kHz", "VBW 100 kHz", "SWP 20 ms"};
}

QByteArray ostelTraceDump(char trace) {
  // Trace A peaks at the marker (point 900), trace B lower and wider at the centre.
  QByteArray out;
  for (int i = 0; i < 1002; ++i) {
    // A ripple between -84.25 and -79.75 made from two sines, not random numbers, so that each
    // dump of a trace is the same.
    const double floor = -82.0 + 1.5 * std::sin(i * 0.37) + 0.75 * std::sin(i * 1.91);
    // The larger of the ripple and a parabola wins. Trace A is -32.5 at point 900 and -72.5 at
    // point 800 (0.004 * 100 * 100 = 40 lower), and soon sinks into the ripple. Trace B is -55.25
    // at point 500 and still -79.25 at point 300, over a floor 3 lower.
    const double v = trace == 'A' ? std::max(floor, -32.5 - 0.004 * (i - 900) * (i - 900))
                                  : std::max(floor - 3, -55.25 - 0.0006 * (i - 500) * (i - 500));
    if (i) out += ',';
    out += QByteArray::number(v, 'f', 3);
  }
  return out;
}

std::vector<double> ostelTrace(char trace) {
  std::vector<double> v;
  // Parsed from the dump rather than computed anew, so the values carry the same rounding to three
  // decimals as the text sent.
  for (const QByteArray &t : ostelTraceDump(trace).split(',')) v.push_back(t.toDouble());
  return v;
}

QByteArray analyzerPlot(const QString &profile, const QByteArray &command, int repeat) {
  // This form leaves the number at 0 and touches no instrument, so asking for an expected plot
  // does not advance a count.
  PlotShape shape;
  shape.repeat = repeat;
  return analyzerPlot(profile, command, shape);
}

QByteArray analyzerPlot(const QString &profile, const QByteArray &command, const PlotShape &shape) {
  if (command.startsWith("OUTPPLOT ")) {
    // A window of the plot: the same drawing inside the window's corners.
    QByteArray plot = analyzerPlot(profile, "OUTPPLOT", shape);
    // Position 3 is just after "IN;", and mid(9) drops "OUTPPLOT ", so the window
    // "250,596,10250,7796" gives "IN;IW250,596,10250,7796;" and then the usual drawing.
    return plot.insert(3, "IW" + command.mid(9) + ";");
  }
  // A seed from 0 to 30 taken from the name shifts the curve along x. Qt does not promise the same
  // hash in each version, so compare with this function's output, not with a stored copy.
  const int seed = int(qHash(profile) % 31);
  const int repeat = shape.repeat;
  // The single-trace commands ignore number, pen change and ending. shapeOf() has counted the plot
  // all the same: on a numbered instrument, PLA, PL1, PLA send the numbers 1 and 3.
  if (command == "PL1") return "IN;" + trace(seed, 1, false, repeat) + "SP0;";
  // Seed + 3 and pen 2 are those of the full plot's second trace, so the curve is the same in
  // both.
  if (command == "PL2") return "IN;" + trace(seed + 3, 2, true, repeat) + "SP;";
  QByteArray plot = "IN;";
  if (shape.number > 0) plot += "PU0," + QByteArray::number(shape.number) + ";";
  plot += grid();
  if (shape.penChange) plot += "SP;";
  plot += trace(seed, 1, false, repeat) + trace(seed + 3, 2, false, repeat);
  plot += shape.ending.isEmpty() ? QByteArray("PU;SP0;") : shape.ending;
  return plot;
}

// Kept by hand beside the branches of analyzerProfile(); a new profile needs an entry in both.
QStringList analyzerProfileNames() {
  return {QStringLiteral("nuvra"), QStringLiteral("quessa"), QStringLiteral("rindal"),
          QStringLiteral("tulvo"), QStringLiteral("sovra"),  QStringLiteral("vesko"),
          QStringLiteral("parvo"), QStringLiteral("ostel")};
}

std::shared_ptr<const Profile> analyzerProfile(const QString &name) {
  // The lookup ignores letter case. Each branch builds its profile on the first request and
  // returns that same object afterwards, which is why it is handed out as const.
  const QString n = name.toLower();
  if (n == QLatin1String("nuvra")) {
    static const auto p = makeNuvra();
    return p;
  }
  if (n == QLatin1String("quessa")) {
    static const auto p = makeQuessa();
    return p;
  }
  if (n == QLatin1String("rindal")) {
    static const auto p = makeRindal();
    return p;
  }
  if (n == QLatin1String("tulvo")) {
    static const auto p = makeTulvo();
    return p;
  }
  if (n == QLatin1String("sovra")) {
    static const auto p = makeSovra();
    return p;
  }
  if (n == QLatin1String("vesko")) {
    static const auto p = makeVesko();
    return p;
  }
  if (n == QLatin1String("parvo")) {
    static const auto p = makeParvo();
    return p;
  }
  if (n == QLatin1String("ostel")) {
    static const auto p = makeOstel();
    return p;
  }
  return nullptr;
}

}  // namespace norvik::sim
