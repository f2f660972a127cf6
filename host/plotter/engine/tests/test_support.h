#pragma once
// Helpers shared by the plotter engine tests.
#include "host/plotter/engine/hpgl2_command_array.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/engine/recording_surface.h"
#include "testing/main/test_env.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

namespace norvik::plotter::test {

// Bytes of a literal that may hold zero bytes: bytes("PA1;\0\0"sv).
inline QByteArray bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The non-empty prefix of a command list: elements up to the last one that is not empty.
QStringList usedCommands(const HPGL2CommandArray &list);

// An emulator drawing on a recording surface whose window is 1000 x 800 pixels.
struct Rig {
  RecordingSurface surface{QSize(1000, 800), QSize(1000, 800)};
  clsPlotterSimulator plotter;
  Rig();
  // Replays the commands (as an array of texts) after the defaults, like a document's redraw.
  void draw(const QStringList &commands);
  QStringList lines() const { return surface.describe(RecordingSurface::Op::Line); }
  QStringList points() const { return surface.describe(RecordingSurface::Op::Point); }
  QStringList texts() const { return surface.describe(RecordingSurface::Op::Text); }
  std::vector<RecordingSurface::Op> ops(RecordingSurface::Op::Kind kind) const;
};

using norvik::test::haveProgram;
using norvik::test::runProgram;

}  // namespace norvik::plotter::test
