// The plotter's command text file: Windows-1252 text, one command a line (CR LF), replayed by
// the emulator onto a small picture.
#include "fuzz/plotter/fuzz_app.h"
#include "host/plotter/engine/hpgl2_command_array.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "platform/runtime/runtime.h"

#include <cstddef>
#include <cstdint>

using namespace norvik;
using namespace norvik::plotter;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  startFuzzApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 100000) return 0;
  const QString content =
      rt::fromAnsi(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  // split() on an empty string gives one empty element, so empty input is turned into an empty
  // list here instead. Text that ends in CR LF still yields a last, empty command.
  const QStringList lines =
      content.isEmpty() ? QStringList() : content.split(QStringLiteral("\r\n"));
  clsPlotterSimulator plotter;
  int events = 0;
  // Both callbacks share this counter: once more than 2000 pending-event calls have come in, the
  // cancel check answers true, which bounds a long replay.
  plotter.setPendingEvents([&] { ++events; });
  plotter.setCancelCheck([&] { return events > 2000; });
  // A fixed time keeps a replay from depending on when it runs.
  plotter.setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
  ImageSurface image(QSize(64, 48));
  plotter.setPictureBox(&image);
  plotter.setHPGL2cmds(HPGL2CommandArray::fromTexts(lines));
  plotter.Refresh();
  return 0;
}
