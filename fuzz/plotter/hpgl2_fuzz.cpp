// Plotter bytes from an instrument or a file: cut into commands, then replayed by the emulator
// onto a small image and onto the recording surface.
#include "fuzz/plotter/fuzz_app.h"
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/recording_surface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace norvik::plotter;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  startFuzzApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 200000) return 0;
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  // The first byte picks the options and also stays in the plotter data, since the whole input is
  // passed on. Empty input gives 0, which leaves each flag clear.
  const std::uint8_t flags = size ? data[0] : 0;

  clsPlotterSimulator plotter;
  plotter.setIncludeTimeStamp(flags & 1);
  plotter.setIsMonochrome(flags & 2);
  plotter.setIsDefaultPenColors(flags & 4);
  plotter.setZoom((flags & 8) ? 150 : 95);
  plotter.setLineThickness((flags & 16) ? 3 : 1);
  int events = 0;
  plotter.setPendingEvents([&] { ++events; });
  plotter.setCancelCheck([&] { return events > 2000; });
  plotter.setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });

  ImageSurface image(QSize(64, 48));
  plotter.setPictureBox(&image);
  plotter.setPlotterFontName((flags & 32) ? QStringLiteral("Arial")
                                          : QStringLiteral("Courier New"));
  plotter.setHPGL2Data(bytes);
  plotter.Plot();
  const HPGL2CommandArray cut = plotter.hpgl2Cmds();
  QStringList overlay;
  // Takes indexes 2 to 21, so at most 20 of the input's own commands become the overlay; with two
  // commands or fewer it stays empty.
  for (qsizetype i = 2; i < std::min<qsizetype>(cut.size(), 22); ++i) overlay << cut.at(i);
  plotter.setCommentHPGL2(HPGL2CommandArray::fromTexts(overlay));
  plotter.Refresh();

  RecordingSurface recording(QSize(100, 80), QSize(100, 80));
  // Plot and Refresh above share one allowance of 2000 events. Without this reset, a run that used
  // it up would leave the cancel check answering true from the start of the recording replay.
  events = 0;
  plotter.setPictureBox(&recording);
  plotter.refreshPictureBox(cut);
  return 0;
}
