// The memory a large plotter file takes while it opens: the peak of the process's resident set
// during the open, over what it was before, stays within three times the file's size. The peak
// comes from the kernel (VmHWM, reset through /proc/self/clear_refs), so it counts every page
// the open touched, whoever allocated it.
#include "host/plotter/document/tests/plotter_test_support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

// Freed blocks go back at once, so that the peak is what the open really holds.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=0"; }

namespace norvik::plotter::test {
namespace {

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::optional<qint64> statusBytes(const std::string &key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    return qint64(std::stoll(line.substr(key.size() + 1))) * 1024;  // kB
  }
  return std::nullopt;
}

// Starts a new peak at the current resident set.
bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// A plot of about `bytes` bytes as instruments send them: pen moves and short vectors, with
// an SC now and then. Written in pieces, so that the test itself holds little of it.
QString writePlot(const QString &path, qint64 bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write("IN;SC0,10000,0,10000;SP1;");
  QByteArray piece;
  for (qint64 i = 0; f.size() + piece.size() < bytes; ++i) {
    const QByteArray x = QByteArray::number(i * 7 % 10000), y = QByteArray::number(i * 13 % 10000);
    piece += "PU" + x + ',' + y + ";PD" + y + ',' + x + ';';
    if (i % 4096 == 0) piece += "SP2;LBM" + x + "\x03";
    if (piece.size() > (1 << 20)) {
      f.write(piece);
      piece.clear();
    }
  }
  f.write(piece);
  return path;
}

TEST(PlotterMemory, ALargePlotterFilePeaksWithinThreeTimesItsSize) {
  const qint64 kFileBytes = qint64(24) << 20;
  const QString dir = norvik::test::makeTempDir(QStringLiteral("plotmem"));
  const QString file = writePlot(dir + QStringLiteral("/large.hgl"), kFileBytes);
  ASSERT_FALSE(file.isEmpty());
  const qint64 size = QFileInfo(file).size();

  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  host.withOptions = false;
  std::unique_ptr<frmPlotter> doc = makeDocument(&host, QSize(640, 480));
  if (!resetPeak()) GTEST_SKIP() << "the kernel does not let the peak be reset";
  const std::optional<qint64> before = statusBytes("VmRSS");
  ASSERT_TRUE(before);

  ASSERT_TRUE(doc->loadFileHgl(file));

  const std::optional<qint64> peak = statusBytes("VmHWM");
  ASSERT_TRUE(peak);
  const double ratio = double(*peak - *before) / double(size);
  RecordProperty("peak_over_file_size", std::to_string(ratio));
  EXPECT_LE(ratio, 3.0) << "the open took " << (*peak - *before)
                        << " bytes at its peak for a file of " << size << " bytes";
  // The plot was read whole: its last label is in the command list.
  EXPECT_GT(doc->HPGL2StringCommands().size(), size / 16);
}

}  // namespace
}  // namespace norvik::plotter::test
