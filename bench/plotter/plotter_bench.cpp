// Benchmarks of the screen-document engines:
//  - cutting and drawing a plot of about 100,000 HP-GL/2 commands into a 1600 x 1200 window, and
//    hp2xx making a PNG from the same file; CutAndDrawVsHp2xx runs both in alternation with the
//    emulator drawing an image of the size hp2xx makes (target: hp2xx takes 5 times as long);
//  - decoding the largest raster the PCL limits allow (6,600 x 6,600 pixels), PackBits and
//    unencoded, in this process and in a fresh one (target under 10 ms), painting it, and
//    showing it in the plotter document window (target under 150 ms).
#include "host/plotter/document/frm_plotter.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <QBuffer>
#include <QFile>
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

using namespace norvik::plotter;

namespace {

constexpr int kPlotCommands = 100000;
const QSize kWindow(1600, 1200);

// A deterministic plot: a pen wandering over the page in short vectors, with pen changes, moves,
// line types and a few labels, as analyzer plots are made of.
const QByteArray &largePlot() {
  static const QByteArray plot = [] {
    std::mt19937 rng(12345);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QByteArray out = "IN;IP0,0,10000,7727;SC0,6000,0,5000;SP1;PU;PA3000,2500;PD;";
    int commands = 8, x = 3000, y = 2500;
    while (commands < kPlotCommands) {
      const int r = uniform(0, 999);
      if (r < 20) {
        out += "SP" + QByteArray::number(uniform(1, 7)) + ';';
        commands += 1;
      } else if (r < 25) {
        out += "LT" + (uniform(0, 1) ? QByteArray::number(uniform(1, 4)) : QByteArray()) + ';';
        commands += 1;
      } else if (r < 30) {
        out += "PU;PA" + QByteArray::number(uniform(0, 5500)) + ',' +
               QByteArray::number(uniform(0, 4800)) + ";LBMkr " + QByteArray::number(commands) +
               "\x03;PD;";
        commands += 4;
      } else if (r < 50) {
        x = uniform(0, 6000);
        y = uniform(0, 5000);
        out += "PU;PA" + QByteArray::number(x) + ',' + QByteArray::number(y) + ";PD;";
        commands += 3;
      } else {
        x = std::clamp(x + uniform(-150, 150), 0, 6000);
        y = std::clamp(y + uniform(-150, 150), 0, 5000);
        out += "PA" + QByteArray::number(x) + ',' + QByteArray::number(y) + ';';
        commands += 1;
      }
    }
    out += "PU;SP0;";
    return out + QByteArray(2, '\0');
  }();
  return plot;
}

void BM_PlotterCutLargePlot(benchmark::State &state) {
  clsPlotterSimulator p;
  for (auto _ : state) {
    p.setHPGL2Data(largePlot());
    p.ConvertBinaryToStringCmds();
    benchmark::DoNotOptimize(p.HPGL2cmds().size());
  }
  state.counters["commands"] = double(p.HPGL2cmds().size());
  state.SetBytesProcessed(state.iterations() * largePlot().size());
}
BENCHMARK(BM_PlotterCutLargePlot)->Unit(benchmark::kMillisecond);

// An emulator drawing into an image in a window of kWindow.
struct Drawing {
  ImageSurface surface{kWindow};
  clsPlotterSimulator p;
  Drawing() {
    p.setPictureBox(&surface);
    p.setPlotterFontName(QStringLiteral("Courier New"));
  }
};

void BM_PlotterCutAndDrawLargePlot(benchmark::State &state) {
  Drawing d;
  auto &[surface, p] = d;
  for (auto _ : state) {
    p.setHPGL2Data(largePlot());
    p.Plot();
    benchmark::DoNotOptimize(surface.image().constBits());
  }
  state.counters["commands"] = double(p.HPGL2cmds().size());
  state.counters["width"] = surface.size().width();
  state.counters["height"] = surface.size().height();
}
BENCHMARK(BM_PlotterCutAndDrawLargePlot)->Unit(benchmark::kMillisecond);

// The same with the drawing written as PNG, as hp2xx's run below ends with one.
void BM_PlotterCutDrawAndWritePng(benchmark::State &state) {
  Drawing d;
  auto &[surface, p] = d;
  for (auto _ : state) {
    p.setHPGL2Data(largePlot());
    p.Plot();
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    surface.image().save(&png, "PNG");
    benchmark::DoNotOptimize(png.data().size());
  }
}
BENCHMARK(BM_PlotterCutDrawAndWritePng)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The large plot in a file for hp2xx, and hp2xx's PNG of it (200 mm at 200 dpi, about
// 1,575 x 1,217 pixels), made by hp2xx as an outside program with an argument list.
struct Hp2xx {
  QString program = QStandardPaths::findExecutable(QStringLiteral("hp2xx"));
  QTemporaryDir dir;
  QString in = dir.filePath(QStringLiteral("plot.hgl")),
          out = dir.filePath(QStringLiteral("plot.png"));
  QString error;

  Hp2xx() {
    if (program.isEmpty()) {
      error = QStringLiteral("hp2xx is not installed");
      return;
    }
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly) || f.write(largePlot().left(largePlot().size() - 2)) < 0)
      error = QStringLiteral("cannot write the plot file");
  }
  bool run() {
    QProcess proc;
    proc.start(program,
               {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"),
                QStringLiteral("-d"), QStringLiteral("200"), QStringLiteral("-f"), out, in});
    if (proc.waitForFinished(120000) && proc.exitStatus() == QProcess::NormalExit &&
        proc.exitCode() == 0)
      return true;
    error = QStringLiteral("hp2xx failed");
    return false;
  }
};

void BM_Hp2xxPngLargePlot(benchmark::State &state) {
  Hp2xx h;
  if (!h.error.isEmpty()) {
    state.SkipWithError(h.error.toStdString().c_str());
    return;
  }
  for (auto _ : state)
    if (!h.run()) {
      state.SkipWithError(h.error.toStdString().c_str());
      return;
    }
  const QImage img(h.out);
  state.counters["width"] = img.width();
  state.counters["height"] = img.height();
}
BENCHMARK(BM_Hp2xxPngLargePlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// hp2xx and the emulator's cut and draw (the engine, without writing a file) in alternation, the
// emulator drawing into an image of the size of hp2xx's PNG; hp2xx_over_ours is hp2xx's time over
// the emulator's.
void CutAndDrawVsHp2xx(benchmark::State &state) {
  Hp2xx h;
  if (!h.error.isEmpty() || !h.run()) {
    state.SkipWithError(h.error.toStdString().c_str());
    return;
  }
  const QSize size = QImage(h.out).size();
  if (size.isEmpty()) {
    state.SkipWithError("hp2xx made no picture");
    return;
  }
  ImageSurface surface{size};
  clsPlotterSimulator p;
  p.setPictureBox(&surface);
  p.setPlotterFontName(QStringLiteral("Courier New"));
  double theirs = 0, ours = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!h.run()) {
      state.SkipWithError(h.error.toStdString().c_str());
      return;
    }
    theirs += msSince(start);
    start = Clock::now();
    p.setHPGL2Data(largePlot());
    p.Plot();
    benchmark::DoNotOptimize(surface.image().constBits());
    ours += msSince(start);
  }
  state.counters["width"] = size.width();
  state.counters["height"] = size.height();
  if (ours > 0) state.counters["hp2xx_over_ours"] = theirs / ours;
}
BENCHMARK(CutAndDrawVsHp2xx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ----- PCL ------------------------------------------------------------------------------------------

QByteArray escape(const QByteArray &command) { return QByteArray("\x1b*") + command; }

// 6,600 rows of 825 bytes: a screen dump's mixture of blank stretches, solid runs and detail.
QByteArray largestRaster(bool packBits) {
  std::mt19937 rng(777);
  QByteArray out =
      escape("r6600S") + escape("r6600T") + escape("r1A") + escape(packBits ? "b2M" : "b0M");
  QByteArray row(825, '\0');
  for (int y = 0; y < 6600; ++y) {
    for (int c = 0; c < 825; ++c) {
      const int band = (c / 75 + y / 300) % 4;
      row[c] = band == 0 ? '\0' : band == 1 ? char(0xFF) : char(rng() & 0xFF);
    }
    QByteArray data;
    if (!packBits) {
      data = row;
    } else {
      for (int c = 0; c < 825;) {
        int run = 1;
        while (c + run < 825 && run < 128 && row[c + run] == row[c]) ++run;
        if (run >= 3) {
          data += char(257 - run);
          data += row[c];
          c += run;
          continue;
        }
        int lit = 0;
        while (c + lit < 825 && lit < 128 &&
               !(c + lit + 2 < 825 && row[c + lit] == row[c + lit + 1] &&
                 row[c + lit] == row[c + lit + 2]))
          ++lit;
        data += char(lit - 1);
        data += row.mid(c, lit);
        c += lit;
      }
    }
    out += escape("b" + QByteArray::number(data.size()) + "W") + data;
  }
  return out + escape("rB");
}

void decodeBench(benchmark::State &state, bool packBits) {
  const QByteArray pcl = largestRaster(packBits);
  for (auto _ : state) {
    clsPclToBMP d;
    d.setPclData(pcl);
    d.PCLtoRaster();
    if (d.errNum() != 0 || d.rasterHeight() != 6600 || d.rasterWidth() != 825) {
      state.SkipWithError("the raster did not decode");
      return;
    }
    benchmark::DoNotOptimize(d.rasterData().constData());
  }
  state.SetBytesProcessed(state.iterations() * pcl.size());
  state.counters["input_bytes"] = double(pcl.size());
}

void BM_PclDecodeLargestPackBits(benchmark::State &state) { decodeBench(state, true); }
BENCHMARK(BM_PclDecodeLargestPackBits)->Unit(benchmark::kMillisecond);

void BM_PclDecodeLargestUnencoded(benchmark::State &state) { decodeBench(state, false); }
BENCHMARK(BM_PclDecodeLargestUnencoded)->Unit(benchmark::kMillisecond);

void BM_PclPaintLargest(benchmark::State &state) {
  clsPclToBMP d;
  d.setPclData(largestRaster(true));
  d.PCLtoRaster();
  for (auto _ : state) {
    ImageSurface box(QSize(800, 600), QSize(100, 100));
    d.setPictureBox(&box);
    d.fillPictureBox();
    benchmark::DoNotOptimize(box.image().constBits());
  }
}
BENCHMARK(BM_PclPaintLargest)->Unit(benchmark::kMillisecond);

// Milliseconds to decode the raster in `path`, in a process that has done nothing else yet; and
// beside it the milliseconds to write the same number of bytes into fresh memory of this process,
// the least any decoder pays there (on a virtual machine the first touch of a page can cost far
// more than the decoding).
int decodeOnce(const char *path) {
  QFile f(QString::fromLocal8Bit(path));
  if (!f.open(QIODevice::ReadOnly)) return 2;
  const QByteArray pcl = f.readAll();
  auto start = Clock::now();
  clsPclToBMP d;
  d.setPclData(pcl);
  d.PCLtoRaster();
  const double ms = msSince(start);
  if (d.errNum() != 0 || d.rasterHeight() != 6600) return 3;
  const size_t bytes = size_t(d.rasterData().size());
  start = Clock::now();
  std::unique_ptr<char[]> fresh(new char[bytes]);
  std::memset(fresh.get(), 1, bytes);
  benchmark::DoNotOptimize(fresh.get());
  const double touch = msSince(start);
  std::printf("%.3f %.3f\n", ms, touch);
  return 0;
}

constexpr char kDecodeOnce[] = "--decode-pcl-once=";

// Each iteration starts this program afresh to decode the PackBits raster once.
void PclDecodeColdProcess(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("largest.pcl"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(largestRaster(true)) < 0) {
      state.SkipWithError("cannot write the raster file");
      return;
    }
  }
  double total = 0, worst = 0, touch = 0;
  for (auto _ : state) {
    QProcess proc;
    proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kDecodeOnce) + path});
    QList<QByteArray> times;
    if (proc.waitForFinished(60000) && proc.exitStatus() == QProcess::NormalExit &&
        proc.exitCode() == 0)
      times = proc.readAllStandardOutput().trimmed().split(' ');
    bool ok = times.size() == 2, ok2 = false;
    const double ms = ok ? times[0].toDouble(&ok) : 0;
    touch += ok ? times[1].toDouble(&ok2) : 0;
    if (!ok || !ok2) {
      state.SkipWithError("the decoding process failed");
      return;
    }
    total += ms;
    worst = std::max(worst, ms);
  }
  state.counters["decode_ms"] = total / double(state.iterations());
  state.counters["worst_ms"] = worst;
  state.counters["fresh_memory_ms"] = touch / double(state.iterations());
}
BENCHMARK(PclDecodeColdProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A new plotter document window, shown; then the raster decoded into it and painted on screen.
void PclShowInPlotterWindow(benchmark::State &state) {
  const QByteArray pcl = largestRaster(true);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frmPlotter window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool shown = window.PCLtoBMP(pcl);
    window.repaint();
    QCoreApplication::processEvents();
    total += msSince(start);
    if (!shown) {
      state.SkipWithError("the raster was not shown");
      return;
    }
  }
  state.counters["show_ms"] = total / double(state.iterations());
}
BENCHMARK(PclShowInPlotterWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strncmp(argv[1], kDecodeOnce, sizeof kDecodeOnce - 1) == 0)
    return decodeOnce(argv[1] + sizeof kDecodeOnce - 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // fonts for labels, widgets for the document window
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
