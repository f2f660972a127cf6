// Benchmarks of the screen-document engines:
//  - cutting and drawing a plot of about 100,000 HP-GL/2 commands into a 1600 x 1200 window;
//  - the same file turned into a PNG by hp2xx and by us, in alternation on this benchmark's CPUs:
//    process to process (PngProcessVsHp2xx: hp2xx against bench/peers/plot_to_png, each started
//    as a program that reads the file and writes the PNG), and engine to engine
//    (PngEngineVsHp2xx: hp2xx's run less its run on an empty plot, against our engine cutting,
//    drawing and encoding the PNG in this process); vs_hp2xx is the median over the
//    rounds of hp2xx's time over ours;
//  - decoding the largest raster the PCL limits allow (6,600 x 6,600 pixels), PackBits and
//    unencoded, in this process and in a fresh one, where it is compared with one read of a fresh
//    copy of the same input and the write of as many bytes into fresh memory of the decoder's
//    page kind (the first touch of new pages, which no decoder can avoid; target at most 1.2
//    times that); and the raster decoded and drawn into each surface the program draws it on: a
//    picture box, the plotter window, a print page, the clipboard (target under 150 ms each).
#include "bench/common/peer.h"
#include "host/plotter/document/frm_plotter.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/pcl_to_bmp.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    p.convertBinaryToStringCmds();
    benchmark::DoNotOptimize(p.hpgl2Cmds().size());
  }
  state.counters["commands"] = double(p.hpgl2Cmds().size());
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
  state.counters["commands"] = double(p.hpgl2Cmds().size());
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

// This thread's CPU time in milliseconds: beside a wall time, it tells the work from the waiting
// on a loaded machine.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The large plot in a file, an empty plot beside it, and the PNGs made of them (200 mm at 200 dpi
// for hp2xx, about 1,575 x 1,217 pixels; ours of the same size), each made by a program run with
// an argument list.
struct Hp2xx {
  QString program = QStandardPaths::findExecutable(QStringLiteral("hp2xx"));
  QString ours = QString::fromStdString(norvik::bench::helperPath("plot_to_png"));
  QTemporaryDir dir;
  QString in = dir.filePath(QStringLiteral("plot.hgl")),
          empty = dir.filePath(QStringLiteral("empty.hgl")),
          out = dir.filePath(QStringLiteral("plot.png")),
          oursOut = dir.filePath(QStringLiteral("ours.png"));
  QSize size;
  QString error;

  Hp2xx() {
    if (program.isEmpty()) {
      error = QStringLiteral("hp2xx is not installed");
      return;
    }
    QFile f(in), e(empty);
    if (!f.open(QIODevice::WriteOnly) || f.write(largePlot().left(largePlot().size() - 2)) < 0 ||
        !e.open(QIODevice::WriteOnly) || e.write("IN;") < 0)
      error = QStringLiteral("cannot write the plot file");
  }
  bool exec(const QString &exe, const QStringList &args) {
    QProcess proc;
    proc.start(exe, args);
    if (proc.waitForFinished(120000) && proc.exitStatus() == QProcess::NormalExit &&
        proc.exitCode() == 0)
      return true;
    error = QFileInfo(exe).fileName() + QStringLiteral(" failed");
    return false;
  }
  bool run(const QString &file = {}) {
    return exec(program, {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"),
                          QStringLiteral("-d"), QStringLiteral("200"), QStringLiteral("-f"), out,
                          file.isEmpty() ? in : file});
  }
  bool runOurs() {
    return exec(ours, {in, oursOut, QString::number(size.width()), QString::number(size.height())});
  }
  // hp2xx's first run: its picture's size, which ours takes too.
  bool start() {
    if (!error.isEmpty() || !run()) return false;
    size = QImage(out).size();
    if (size.isEmpty()) error = QStringLiteral("hp2xx made no picture");
    return error.isEmpty();
  }
};

void PngProcessVsHp2xx(benchmark::State &state) {
  Hp2xx h;
  if (!h.start() || !h.runOurs()) {
    state.SkipWithError(h.error.toStdString().c_str());
    return;
  }
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return norvik::bench::timed([&] { return h.runOurs(); }); },
                    [&] { return norvik::bench::timed([&] { return h.run(); }); })) {
      state.SkipWithError(h.error.toStdString().c_str());
      return;
    }
  state.counters["width"] = h.size.width();
  state.counters["height"] = h.size.height();
  rounds.report(state, "hp2xx");
}
BENCHMARK(PngProcessVsHp2xx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PngEngineVsHp2xx(benchmark::State &state) {
  Hp2xx h;
  if (!h.start()) {
    state.SkipWithError(h.error.toStdString().c_str());
    return;
  }
  ImageSurface surface{h.size};
  clsPlotterSimulator p;
  p.setPictureBox(&surface);
  p.setPlotterFontName(QStringLiteral("Courier New"));
  auto ours = [&] {
    p.setHPGL2Data(largePlot());
    p.Plot();
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    return surface.image().save(&png, "PNG") && png.data().size() > 0;
  };
  // hp2xx's engine: its run on the plot less its run on an empty plot (start, set-up, exit).
  auto theirs = [&] {
    const double whole = norvik::bench::timed([&] { return h.run(); });
    const double bare = norvik::bench::timed([&] { return h.run(h.empty); });
    return whole < 0 || bare < 0 ? -1.0 : std::max(whole - bare, 1e-6);
  };
  if (!ours()) {
    state.SkipWithError("our engine made no PNG");
    return;
  }
  norvik::bench::Rounds rounds;
  for (auto _ : state)
    if (!rounds.run([&] { return norvik::bench::timed(ours); }, theirs)) {
      state.SkipWithError(h.error.toStdString().c_str());
      return;
    }
  rounds.report(state, "hp2xx");
}
BENCHMARK(PngEngineVsHp2xx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
    d.pclToRaster();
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
  d.pclToRaster();
  for (auto _ : state) {
    ImageSurface box(QSize(800, 600), QSize(100, 100));
    d.setPictureBox(&box);
    d.fillPictureBox();
    benchmark::DoNotOptimize(box.image().constBits());
  }
}
BENCHMARK(BM_PclPaintLargest)->Unit(benchmark::kMillisecond);

// The raster decoded and painted into the picture box of an 800 x 600 window (unscaled).
void PclDrawInPictureBox(benchmark::State &state) {
  const QByteArray pcl = largestRaster(true);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ImageSurface box(QSize(800, 600), QSize(100, 100));
    state.ResumeTiming();
    const auto start = Clock::now();
    clsPclToBMP d;
    d.setPclData(pcl);
    d.pclToRaster();
    d.setPictureBox(&box);
    d.fillPictureBox();
    total += msSince(start);
    benchmark::DoNotOptimize(box.image().constBits());
    if (d.errNum() != 0) {
      state.SkipWithError("the raster did not decode");
      return;
    }
  }
  state.counters["draw_ms"] = total / double(state.iterations());
}
BENCHMARK(PclDrawInPictureBox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The decoded raster's bytes: 6,600 rows of 825 bytes.
constexpr size_t kRasterBytes = size_t(6600) * 825;

// The least a decoder pays in a fresh process, in milliseconds: one read of every byte of its
// input, which was just read from the file into fresh memory (`input`: a copy of its own that
// nothing has looked at yet, as the decoder's is), and the write of kRasterBytes into memory this
// process never touched before (its own anonymous mapping, so that no memory malloc already
// holds is reused) of the page kind the decoder asks for: starting at a 2 MiB boundary, the span
// marked for huge pages. On a virtual machine the first touch of a page, and the program's first
// look at pages the kernel filled, can cost far more than the decoding itself.
struct FirstTouch {
  double readMs = -1;   // every byte of the input read once
  double writeMs = -1;  // the raster's bytes written into fresh memory
};

FirstTouch firstTouch(const QByteArray &input) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t span = (kRasterBytes + kHugePage - 1) / kHugePage * kHugePage;
  const size_t mapped = span + kHugePage;
  FirstTouch t;
  auto start = Clock::now();
  uint64_t sum = 0;
  const size_t words = size_t(input.size()) / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, input.constData() + i * 8, 8);
    sum += w;
  }
  benchmark::DoNotOptimize(sum);
  t.readMs = msSince(start);
  start = Clock::now();
  void *fresh = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return {};
  auto *at = static_cast<char *>(fresh);
  at += (kHugePage - reinterpret_cast<uintptr_t>(at) % kHugePage) % kHugePage;
  madvise(at, span, MADV_HUGEPAGE);
  std::memset(at, 1, kRasterBytes);
  benchmark::DoNotOptimize(at);
  t.writeMs = msSince(start);
  munmap(fresh, mapped);
  return t;
}

// Milliseconds to decode the raster in `path`, in a process that has done nothing else yet, and
// beside it firstTouch() in the same process (its read and its write), on one line.
// `touchFirst` says which of the two runs first.
int decodeOnce(const char *path, bool touchFirst) {
  QFile f(QString::fromLocal8Bit(path));
  if (!f.open(QIODevice::ReadOnly)) return 2;
  const QByteArray pcl = f.readAll();
  f.seek(0);
  const QByteArray floorInput = f.readAll();
  if (floorInput.size() != pcl.size()) return 2;
  const FirstTouch before = touchFirst ? firstTouch(floorInput) : FirstTouch{};
  const auto start = Clock::now();
  clsPclToBMP d;
  d.setPclData(pcl);
  d.pclToRaster();
  const double ms = msSince(start);
  if (d.errNum() != 0 || d.rasterHeight() != 6600 || size_t(d.rasterData().size()) != kRasterBytes)
    return 3;
  const FirstTouch touch = touchFirst ? before : firstTouch(floorInput);
  if (touch.writeMs < 0) return 4;
  std::printf("%.3f %.3f %.3f\n", ms, touch.readMs, touch.writeMs);
  return 0;
}

constexpr char kDecodeOnce[] = "--decode-pcl-once=";
constexpr char kTouchFirst[] = "--touch-first";

// Each iteration starts this program afresh to decode the PackBits raster once, and before or
// after it (in turn) to read a fresh copy of the same input and write as many bytes as the raster
// into fresh memory of the decoder's page kind. over_first_touch is the median over the runs of
// the decoding's time over the first touch's.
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
  std::vector<double> decode, read, write, ratio;
  for (auto _ : state) {
    QProcess proc;
    QStringList args{QString::fromLatin1(kDecodeOnce) + path};
    if (decode.size() % 2) args << QString::fromLatin1(kTouchFirst);
    proc.start(QCoreApplication::applicationFilePath(), args);
    QList<QByteArray> times;
    if (proc.waitForFinished(60000) && proc.exitStatus() == QProcess::NormalExit &&
        proc.exitCode() == 0)
      times = proc.readAllStandardOutput().trimmed().split(' ');
    double values[3] = {};
    bool ok = times.size() == 3;
    for (int i = 0; ok && i < 3; ++i) values[i] = times[i].toDouble(&ok);
    if (!ok || values[1] + values[2] <= 0) {
      state.SkipWithError("the decoding process failed");
      return;
    }
    decode.push_back(values[0]);
    read.push_back(values[1]);
    write.push_back(values[2]);
    ratio.push_back(values[0] / (values[1] + values[2]));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["decode_ms"] = median(decode);
  state.counters["worst_ms"] = *std::max_element(decode.begin(), decode.end());
  state.counters["input_read_ms"] = median(read);
  state.counters["fresh_memory_ms"] = median(write);
  state.counters["over_first_touch"] = median(ratio);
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

// The raster decoded into a new plotter document and drawn on a print page (US Letter at
// 300 dpi, made before the timing as a printer's page is), the way printing draws a document.
void PclDrawOnPrintPage(benchmark::State &state) {
  const QByteArray pcl = largestRaster(true);
  double total = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frmPlotter window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    QImage page(2550, 3300, QImage::Format_RGB32);
    page.fill(Qt::white);
    state.ResumeTiming();
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    const bool decoded = window.PCLtoBMP(pcl);
    {
      QPainter painter(&page);
      window.renderPicture(painter, QRectF(page.rect()));
    }
    total += msSince(start);
    cpu += threadCpuMs() - cpuStart;
    benchmark::DoNotOptimize(page.constBits());
    if (!decoded) {
      state.SkipWithError("the raster was not decoded");
      return;
    }
  }
  state.counters["draw_ms"] = total / double(state.iterations());
  state.counters["cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(PclDrawOnPrintPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The raster decoded into a new plotter document and copied to the clipboard.
void PclCopyToClipboard(benchmark::State &state) {
  const QByteArray pcl = largestRaster(true);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    frmPlotter window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->clear();
    state.ResumeTiming();
    const auto start = Clock::now();
    const bool decoded = window.PCLtoBMP(pcl);
    window.copyPicture(false);
    total += msSince(start);
    if (!decoded || QGuiApplication::clipboard()->image().isNull()) {
      state.SkipWithError("the raster was not copied");
      return;
    }
  }
  state.counters["copy_ms"] = total / double(state.iterations());
}
BENCHMARK(PclCopyToClipboard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strncmp(argv[1], kDecodeOnce, sizeof kDecodeOnce - 1) == 0)
    return decodeOnce(argv[1] + sizeof kDecodeOnce - 1,
                      argc == 3 && std::strcmp(argv[2], kTouchFirst) == 0);
  norvik::bench::pinProcess();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // fonts for labels, widgets for the document window
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
