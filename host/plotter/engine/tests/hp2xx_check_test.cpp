// Independent check of the emulator's vectors: plots made only of PU, PA, PD, SP, SC, IP and LT
// draw, after one affine fit, the same lines as hp2xx draws from the same bytes.
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/tests/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace norvik::plotter::test {
namespace {

struct Seg {
  QPointF a, b;
  bool dashed = false;
  double length() const { return std::hypot(b.x() - a.x(), b.y() - a.y()); }
};

// hp2xx's gnuplot output: "#PU" or "#PD" markers, each followed by one "x y" line.
std::vector<Seg> parseGnuplot(const QByteArray &text) {
  std::vector<Seg> out;
  bool down = false;
  QPointF cur;
  for (const QByteArray &raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith('#')) {
      if (line == "#PU")
        down = false;
      else if (line == "#PD")
        down = true;
      continue;
    }
    const QList<QByteArray> xy = line.simplified().split(' ');
    if (xy.size() != 2) continue;
    const QPointF p(xy[0].toDouble(), xy[1].toDouble());
    if (down && line == "0.02  0") continue;  // how it writes a dot of a dotted line: no vector
    if (down) out.push_back({cur, p});
    cur = p;
  }
  return out;
}

using Affine = std::array<double, 6>;  // X = a x + b y + c, Y = d x + e y + f

QPointF mapPoint(const Affine &t, QPointF p) {
  return QPointF(t[0] * p.x() + t[1] * p.y() + t[2], t[3] * p.x() + t[4] * p.y() + t[5]);
}

// Least squares fit of an affine map from point pairs.
Affine fit(const std::vector<std::pair<QPointF, QPointF>> &pairs) {
  double m[3][3] = {}, rx[3] = {}, ry[3] = {};
  for (const auto &[p, q] : pairs) {
    const double v[3] = {p.x(), p.y(), 1};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += v[i] * v[j];
      rx[i] += v[i] * q.x();
      ry[i] += v[i] * q.y();
    }
  }
  auto solve = [&](const double(&rhs)[3]) {
    double a[3][4];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
      a[i][3] = rhs[i];
    }
    for (int c = 0; c < 3; ++c) {
      int piv = c;
      for (int r = c + 1; r < 3; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      std::swap(a[c], a[piv]);
      for (int r = 0; r < 3; ++r) {
        if (r == c || a[c][c] == 0) continue;
        const double f = a[r][c] / a[c][c];
        for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
      }
    }
    return std::array<double, 3>{a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
  };
  const auto x = solve(rx), y = solve(ry);
  return {x[0], x[1], x[2], y[0], y[1], y[2]};
}

double distance(QPointF p, QPointF q) { return std::hypot(p.x() - q.x(), p.y() - q.y()); }

double distanceToSegment(QPointF p, const Seg &s) {
  const double dx = s.b.x() - s.a.x(), dy = s.b.y() - s.a.y();
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x() - s.a.x()) * dx + (p.y() - s.a.y()) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return distance(p, QPointF(s.a.x() + t * dx, s.a.y() + t * dy));
}

// Both ends close, in either direction.
double endDistance(const Seg &s, const Seg &t) {
  return std::min(std::max(distance(s.a, t.a), distance(s.b, t.b)),
                  std::max(distance(s.a, t.b), distance(s.b, t.a)));
}

struct Bounds {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(QPointF p) {
    x0 = std::min(x0, p.x());
    y0 = std::min(y0, p.y());
    x1 = std::max(x1, p.x());
    y1 = std::max(y1, p.y());
  }
  double diagonal() const { return std::hypot(x1 - x0, y1 - y0); }
};

void checkAgainstHp2xx(const QByteArray &plot) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath("plot.hgl"), out = dir.filePath("plot.gpt");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plot);
  }
  ASSERT_TRUE(runProgram("hp2xx", {"-q", "-m", "gpt", "-f", out, in}));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  std::vector<Seg> theirs = parseGnuplot(f.readAll());

  Rig rig;
  rig.plotter.setHPGL2Data(plot + QByteArray(2, '\0'));
  rig.plotter.Plot();
  std::vector<Seg> ours;
  for (const auto &op : rig.ops(RecordingSurface::Op::Line)) {
    Seg s{op.deviceFrom, op.deviceTo, op.style != Solid};
    if (s.length() > 1e-9) ours.push_back(s);
  }
  ASSERT_FALSE(ours.empty());

  // hp2xx marks pen-down dots with tiny segments: leave those out.
  Bounds theirBounds, ourBounds;
  for (const Seg &s : theirs) {
    theirBounds.add(s.a);
    theirBounds.add(s.b);
  }
  const double tiny = theirBounds.diagonal() * 1e-3;
  std::erase_if(theirs, [&](const Seg &s) { return s.length() < tiny; });
  for (const Seg &s : ours)
    if (!s.dashed) {
      ourBounds.add(s.a);
      ourBounds.add(s.b);
    }

  // First guess from the extents (device y grows downwards, hp2xx's upwards), then a fit on the
  // solid lines matched under it.
  const double sx = (theirBounds.x1 - theirBounds.x0) / (ourBounds.x1 - ourBounds.x0);
  const double sy = (theirBounds.y1 - theirBounds.y0) / (ourBounds.y1 - ourBounds.y0);
  Affine t = {sx, 0,   theirBounds.x0 - sx * ourBounds.x0,
              0,  -sy, theirBounds.y0 + sy * ourBounds.y1};
  std::vector<std::pair<QPointF, QPointF>> pairs;
  for (const Seg &s : ours) {
    if (s.dashed) continue;
    const Seg mapped{mapPoint(t, s.a), mapPoint(t, s.b)};
    const Seg *best = nullptr;
    for (const Seg &h : theirs)
      if (!best || endDistance(mapped, h) < endDistance(mapped, *best)) best = &h;
    ASSERT_NE(best, nullptr);
    const bool same = distance(mapped.a, best->a) + distance(mapped.b, best->b) <=
                      distance(mapped.a, best->b) + distance(mapped.b, best->a);
    pairs.push_back({s.a, same ? best->a : best->b});
    pairs.push_back({s.b, same ? best->b : best->a});
  }
  t = fit(pairs);

  const double tol = theirBounds.diagonal() * 2e-3;
  for (const Seg &s : ours) {
    const Seg mapped{mapPoint(t, s.a), mapPoint(t, s.b)};
    if (!s.dashed) {
      double best = 1e300;
      for (const Seg &h : theirs) best = std::min(best, endDistance(mapped, h));
      EXPECT_LT(best, tol) << "our line " << s.a.x() << "," << s.a.y() << " " << s.b.x() << ","
                           << s.b.y();
    } else {
      // A styled line: hp2xx draws it in pieces along the same line.
      double covered = 0;
      for (const Seg &h : theirs)
        if (distanceToSegment(h.a, mapped) < tol && distanceToSegment(h.b, mapped) < tol)
          covered += h.length();
      EXPECT_GT(covered, 0.3 * mapped.length()) << "styled line " << s.a.x() << "," << s.a.y();
    }
  }
  // And hp2xx draws nothing that is not one of ours.
  for (const Seg &h : theirs) {
    bool onOurs = false;
    for (const Seg &s : ours) {
      const Seg mapped{mapPoint(t, s.a), mapPoint(t, s.b)};
      if (distanceToSegment(h.a, mapped) < tol && distanceToSegment(h.b, mapped) < tol) {
        onOurs = true;
        break;
      }
    }
    EXPECT_TRUE(onOurs) << "hp2xx line " << h.a.x() << "," << h.a.y() << " " << h.b.x() << ","
                        << h.b.y();
  }
}

class PlotterVersusHp2xx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("hp2xx")) GTEST_SKIP() << "hp2xx is not installed";
  }
};

TEST_F(PlotterVersusHp2xx, FrameDiagonalsAndPolygon) {
  checkAgainstHp2xx(
      "IP0,0,10000,7727;SC0,6000,0,5000;SP1;PU;PA0,0;PD;PA6000,0,6000,5000,0,5000,0,0;"
      "PU;PA500,500;PD;PA5500,4500;PU;PA3000,500;PD;PA1000,4000,5000,4000,3000,500;PU;");
}

TEST_F(PlotterVersusHp2xx, PensAndLineTypes) {
  checkAgainstHp2xx(
      "IP0,0,10000,7727;SC0,6000,0,5000;SP1;PU;PA0,0;PD;PA6000,0,6000,5000,0,5000,0,0;PU;"
      "SP2;LT2;PA500,2500;PD;PA5500,2500;PU;LT;SP3;PA500,1000;PD;PA5500,3500;PU;"
      "SP5;LT4;PA500,4000;PD;PA5500,1000;PU;LT;SP6;PA3000,200;PD;PA3000,4800;PU;");
}

TEST_F(PlotterVersusHp2xx, SquarePageAndTwoScales) {
  checkAgainstHp2xx(
      "IP0,0,8000,8000;SC0,100,0,100;PU;PA0,0;PD;PA100,0,100,100,0,100,0,0;PU;"
      "SC-50,50,-50,50;PA-40,-40;PD;PA40,40;PU;PA-40,40;PD;PA40,-40;PU;"
      "SC0,1000,0,1000;PA100,500;PD;PA900,500;PU;");
}

TEST_F(PlotterVersusHp2xx, PenUpAndDownWithCoordinatesAbsoluteAndRelative) {
  // The form most other programs write: coordinates on PU and PD, PA and PR only as modes.
  checkAgainstHp2xx(
      "IN;IP0,0,10000,7727;SC0,6000,0,5000;SP1;PA;PU0,0;PD6000,0,6000,5000,0,5000,0,0;"
      "PU500,500;PD5500,4500;PU3000,500;PD1000,4000,5000,4000,3000,500;"
      "PR;PU-500,1000;PD1000,0,0,1000,-1000,0,0,-1000;PA;PU;");
}

TEST_F(PlotterVersusHp2xx, OneCommandALineWithDecimals) {
  checkAgainstHp2xx(
      "IP0,0,12000,9000\r\nSC0,10.5,-2.25,7.25\r\nSP1\r\nPU\r\nPA0,-2.25\r\nPD\r\nPA10.5,-2.25,10."
      "5,7.25,0,7.25,0,-2.25\r\n"
      "PU\r\nPA1.5,1.75\r\nPD\r\nPA9.75,6.5\r\nPU;");
}

}  // namespace
}  // namespace norvik::plotter::test
