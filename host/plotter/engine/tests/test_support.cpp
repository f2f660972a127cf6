#include "host/plotter/engine/tests/test_support.h"

#include <QProcess>
#include <QStandardPaths>

namespace norvik::plotter::testing {

QStringList usedCommands(const HPGL2CommandArray &list) {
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

bool haveProgram(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

bool runProgram(const QString &program, const QStringList &args, QByteArray *stdOut) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return false;
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  if (stdOut) *stdOut = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace norvik::plotter::testing
