// The simulated analyzers of the address-dialog generation.
#include "testing/sim/analyzer_profiles.h"
#include "testing/sim/legacy_profiles.h"

#include <cmath>

namespace norvik::sim {

namespace {

// A trace of 50 points whose shape tells the instrument and the command apart.
QByteArray trace(int seed, int pen, bool blank, int repeat) {
  QByteArray out = blank ? "SP " : "SP";
  out += QByteArray::number(pen) + ";";
  for (int r = 0; r < std::max(1, repeat); ++r) {
    out += "PU500," + QByteArray::number(1000 + 10 * r) + ";PD";
    for (int i = 1; i < 50; ++i) {
      const int x = 500 + i * 180;
      const int y = 4000 + int(std::lround(2500 * std::sin((i + seed) / 7.0)));
      out += QByteArray::number(x) + "," + QByteArray::number(y + r);
      out += i < 49 ? "," : ";";
    }
  }
  return out;
}

QByteArray grid() {
  QByteArray out = "SP3;";
  for (int x = 500; x <= 9500; x += 1800)
    out += "PU" + QByteArray::number(x) + ",500;PD" + QByteArray::number(x) + ",7500;";
  for (int y = 500; y <= 7500; y += 1400)
    out += "PU500," + QByteArray::number(y) + ";PD9500," + QByteArray::number(y) + ";";
  return out;
}

std::shared_ptr<Profile> makeNuvra() {
  auto p = std::make_shared<Profile>(QStringLiteral("nuvra"),
                                     QStringLiteral("network analyzer nuvra (HP-GL plots, learn "
                                                    "string)"));
  p->reset = [](Instrument &in) {
    in.setValue("idn", "QVR4817A,NV000123,REV2.04");
    in.setValue("repeat", "1");
    QByteArray learn;
    for (int i = 0; i < 700; ++i) learn += char(0x21 + (i * 7) % 90);
    in.setValue("learn", learn);
  };
  p->on("ID?", [](Instrument &in, const Command &) { return Reply::text(in.value("idn")); });
  for (const QByteArray &cmd : {QByteArray("PLA"), QByteArray("PL1"), QByteArray("PL2")})
    p->on(cmd, [cmd](Instrument &in, const Command &) {
      Reply r;
      r.parts.push_back(analyzerPlot(QStringLiteral("nuvra"), cmd, in.value("repeat").toInt()));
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
    r.parts.push_back(
        analyzerPlot(QStringLiteral("quessa"), "OUTPPLOT", in.value("repeat").toInt()) + "\n");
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
    in.setValue("copymode", QByteArray::number(c.suffixes.empty() ? 1 : c.suffixes[0]));
    return std::nullopt;
  });
  p->on("COPY", [](Instrument &in, const Command &) {
    Reply r;
    if (in.value("copymode") == "3")
      r.parts.push_back(legacyPclDump(QStringLiteral("rindal"), 120));
    else
      r.parts.push_back(analyzerPlot(QStringLiteral("rindal"), "COPY", in.value("repeat").toInt()));
    return r;
  });
  return p;
}

std::shared_ptr<Profile> makeTulvo() {
  auto p = std::make_shared<Profile>(QStringLiteral("tulvo"),
                                     QStringLiteral("parameter analyzer tulvo (HP-GL plot of a "
                                                    "fixed area)"));
  p->reset = [](Instrument &in) { in.setValue("repeat", "1"); };
  p->on("PL0,0,10900,7650", [](Instrument &in, const Command &c) {
    Reply r;
    r.parts.push_back(analyzerPlot(QStringLiteral("tulvo"), c.header, in.value("repeat").toInt()));
    return r;
  });
  return p;
}

}  // namespace

QByteArray analyzerPlot(const QString &profile, const QByteArray &command, int repeat) {
  const int seed = int(qHash(profile) % 31);
  if (command == "PL1") return "IN;" + trace(seed, 1, false, repeat) + "SP0;";
  if (command == "PL2") return "IN;" + trace(seed + 3, 2, true, repeat) + "SP;";
  return "IN;" + grid() + trace(seed, 1, false, repeat) + trace(seed + 3, 2, false, repeat) +
         "PU;SP0;";
}

QStringList analyzerProfileNames() {
  return {QStringLiteral("nuvra"), QStringLiteral("quessa"), QStringLiteral("rindal"),
          QStringLiteral("tulvo")};
}

std::shared_ptr<const Profile> analyzerProfile(const QString &name) {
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
  return nullptr;
}

}  // namespace norvik::sim
