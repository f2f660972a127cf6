// Replies of an oscilloscope as the add-in takes them: identification, options, feature flag,
// display states, acquisition type, points, preamble and data blocks, during a whole capture
// (channels, a pod split into lines, the screen image). The instrument stands in through a
// transport of the I/O library that answers each query with the next piece of the input
// (a length byte, then that many bytes) at once, and is silent once the input is used up.
#include "addins/scope/core/family.h"
#include "addins/scope/core/scope_addin.h"
#include "fuzz/fuzz_file.h"
#include "platform/io/manager.h"
#include "platform/settings/settings.h"
#include "testing/ui/scripted_ui.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <deque>

using namespace norvik;

namespace {

const std::uint8_t *g_data = nullptr;
std::size_t g_size = 0, g_at = 0;

// Answers every query with the next piece of the input; each reply ends with the message end.
class PieceTransport final : public io::Transport {
 public:
  Chunk read(std::span<uint8_t> dest, io::Clock::time_point) override {
    if (queue_.isEmpty()) return {};
    const size_t n = std::min(dest.size(), size_t(queue_.size()));
    std::copy_n(queue_.begin(), n, dest.begin());
    queue_.erase(queue_.begin(), queue_.begin() + qsizetype(n));
    return {n, queue_.isEmpty()};
  }
  void write(std::span<const uint8_t> data, bool, io::Clock::time_point) override {
    const QByteArray message(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    if (!message.trimmed().endsWith('?') || g_at >= g_size) return;
    const size_t n = std::min<size_t>(g_data[g_at], g_size - g_at - 1);
    queue_.append(reinterpret_cast<const char *>(g_data + g_at + 1), qsizetype(n));
    g_at += 1 + n;
  }
  bool hasMessageEnd() const override { return true; }
  void clear(io::Clock::time_point) override { queue_.clear(); }
  size_t readAvailable(std::span<uint8_t> dest) override { return read(dest, {}).bytes; }
  QString describe() const override { return QStringLiteral("fuzz"); }

 private:
  QByteArray queue_;
};

class PieceFactory final : public io::TransportFactory {
 public:
  std::unique_ptr<io::Transport> open(const io::Address &, io::Clock::time_point) override {
    return std::make_unique<PieceTransport>();
  }
  QStringList find(QStringView) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("XDG_CONFIG_HOME", QFile::encodeName(fuzzFolder()).constData(), 1);
  static int argc = 1;
  static char name[] = "norvik-fuzz";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  io::Manager::instance().setCustomFactory(QStringLiteral("FUZZ"),
                                           std::make_shared<PieceFactory>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16) return 0;
  g_data = data;
  g_size = size;
  g_at = 1;  // the first byte chooses the capture's settings
  const scope::Family &family = scope::fenwyFamily();
  auto module = std::make_shared<scope::AddinModule>(
      family, fuzzFolder() + QLatin1Char('/') + family.deliverable + QStringLiteral(".so"));
  const std::uint8_t flags = size ? data[0] : 0;
  // The settings store is written only where the input chooses another value than the one
  // stored, as the add-in itself does with its address: a write replaces the store file. A
  // missing value reads as a line feed, which no choice is.
  const auto choose = [&](const QString &name, const QString &value) {
    if (module->setting(name, QStringLiteral("\n")) != value) module->saveSetting(name, value);
  };
  choose(family.menuName, QStringLiteral("FUZZ0::scope::INSTR"));
  choose(QStringLiteral("ActiveChannels"), (flags & 1) ? QStringLiteral("CHAN1,CHAN2") : QString());
  choose(QStringLiteral("D0D7"), (flags & 2) ? QStringLiteral("1") : QStringLiteral("0"));
  choose(QStringLiteral("Screen"), (flags & 4) ? QStringLiteral("1") : QStringLiteral("0"));
  choose(QStringLiteral("Number Points"),
         (flags & 8) ? QStringLiteral(" MAX") : QStringLiteral(" 1000"));
  // Each input meets the same answers and clock, and nothing it records outlives it.
  norvik::test::ScopedScriptedUi ui;
  ComPtr<scope::INorvik> addin = makeObject<scope::INorvik>(module);
  addin->showDialog = false;
  addin->GetDataFromInstrument();
  if (!addin->BMPfilePath.isEmpty()) QFile::remove(addin->BMPfilePath);
  return 0;
}
