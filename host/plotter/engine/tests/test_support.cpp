/*
 * Replays plotter commands on an emulator bound to a recording surface and filters what that
 * surface recorded by kind, so that tests can compare drawing operations.
 */
#include "host/plotter/engine/tests/test_support.h"

namespace norvik::plotter::test {

QStringList usedCommands(const HPGL2CommandArray &list) {
  // Only trailing nulls go: a, null, b, null gives three entries.
  qsizetype end = list.size();
  while (end > 0 && list.at(end - 1).isNull()) --end;
  QStringList out;
  for (qsizetype i = 0; i < end; ++i) out << list.at(i);
  return out;
}

Rig::Rig() { plotter.setPictureBox(&surface); }

void Rig::draw(const QStringList &commands) {
  plotter.setHPGL2cmds(HPGL2CommandArray::fromTexts(commands));
  plotter.Refresh();
}

std::vector<RecordingSurface::Op> Rig::ops(RecordingSurface::Op::Kind kind) const {
  std::vector<RecordingSurface::Op> out;
  for (const auto &op : surface.ops())
    if (op.kind == kind) out.push_back(op);
  return out;
}

}  // namespace norvik::plotter::test
