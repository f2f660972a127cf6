// norvik-sim as a user runs it: a plain Python socket client gets the bytes the library tests
// expect.
#include "platform/io/manager.h"
#include "testing/sim/instrument.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Runs norvik-sim as a child process for as long as the object lives and learns its port from the
// address it prints. The port stays 0 if the program does not start or prints no address, so a
// test must check it before connecting.
struct Sim {
  QProcess process;
  int port = 0;
  explicit Sim(const QStringList &extra = {}) {
    process.start(QStringLiteral(NORVIK_SIM_PROGRAM),
                  extra + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
    if (!process.waitForStarted(5000)) return;
    QByteArray out;
    // The line may arrive in pieces, so read until its newline. The wait also fails when the
    // process exits, which ends the loop early for rejected arguments.
    while (!out.contains('\n') && process.waitForReadyRead(5000))
      out += process.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1::(\\d+)::SOCKET"))
                       .match(QString::fromLatin1(out));
    if (m.hasMatch()) port = m.captured(1).toInt();
  }
  ~Sim() {
    // On Unix this sends SIGTERM, which norvik-sim waits for and answers with an orderly stop;
    // kill is for a process that has not ended after 5 s.
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
  }
};

// Only standard output comes back, so a script that fails shows up as missing or short output,
// which the caller has to check.
QByteArray python(const QString &script, const QStringList &args) {
  QProcess p;
  p.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
          QStringList{QStringLiteral("-c"), script} + args);
  p.waitForFinished(20000);
  return p.readAllStandardOutput();
}

}  // namespace

TEST(NorvikSim, AnswersAPlainPythonSocketClient) {
  if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
    GTEST_SKIP() << "no python3";
  Sim sim;
  ASSERT_GT(sim.port, 0);
  // The client sends three commands and prints what came back, as hex.
  const QString script = QStringLiteral(R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
def reply(cmd, n):
    s.sendall(cmd)
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: break
        data += chunk
    return data
idn = reply(b"*IDN?\n", 39)
blk = reply(b":wav:form byte;:WAV:POIN 10;:waveform:data?\n", 2 + 2 + 10 + 1)
print(idn.hex())
print(blk.hex())
)");
  // Two printed lines split into three pieces, the last one empty; no output at all gives a single
  // piece and fails the size check.
  const QList<QByteArray> lines = python(script, {QString::number(sim.port)}).split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(QByteArray::fromHex(lines[0]), "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001\n");
  // The block header reads as "#", then 2 for the number of length digits, then 10 for the data
  // bytes. With ten samples and the newline that makes the 15 bytes the script waits for.
  QByteArray expected = "#210";
  for (int i = 0; i < 10; ++i) expected += char(norvik::sim::scopeByteSample(size_t(i)));
  expected += '\n';
  EXPECT_EQ(QByteArray::fromHex(lines[1]), expected);
}

TEST(NorvikSim, ListAndUsage) {
  QProcess p;
  p.start(QStringLiteral(NORVIK_SIM_PROGRAM), {QStringLiteral("--list")});
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.readAllStandardOutput().startsWith("scope\t"));
  p.start(QStringLiteral(NORVIK_SIM_PROGRAM), {QStringLiteral("--bogus")});
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardError().contains("Usage"));
  // An endpoint is given here because leaving it out would also exit with 2, and the test would
  // pass without reaching the profile lookup.
  p.start(QStringLiteral(NORVIK_SIM_PROGRAM),
          {QStringLiteral("--profile"), QStringLiteral("nothing"), QStringLiteral("--port"),
           QStringLiteral("0")});
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitCode(), 2);
}

// The oscilloscope families of the add-in builds are listed and served by name, each with its own
// identity and the commands only the families answer.
TEST(NorvikSim, ListsAndServesTheScopeFamilies) {
  QProcess list;
  list.start(QStringLiteral(NORVIK_SIM_PROGRAM), {QStringLiteral("--list")});
  ASSERT_TRUE(list.waitForFinished(5000));
  QStringList names;
  // The name is the text before the tab; the empty piece after the final newline is skipped.
  for (const QByteArray &line : list.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) names << QString::fromLatin1(line.left(line.indexOf('\t')));
  struct Case {
    const char *name, *model, *waveformFeature;
  } cases[] = {{"fenwy", "FW5504", "1"}, {"lumar", "LM3504", "1"},  {"kesta", "KS7504", "0"},
               {"dravo", "DV6504", "0"}, {"pellin", "PX9504", "0"}, {"marsk", "MK4504", "0"},
               {"velix", "VX1604", "0"}, {"halvo", "MSO5844A", "0"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(names.contains(QLatin1String(c.name))) << qPrintable(names.join(QLatin1Char(' ')));
    // The name is listed in lower case but passed in upper case, such as "FENWY", so this also
    // checks that the lookup ignores case.
    Sim sim({QStringLiteral("--profile"), QString::fromLatin1(c.name).toUpper()});
    ASSERT_GT(sim.port, 0);
    auto session = norvik::io::Manager::instance().open(
        QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(sim.port), 5000);
    // Section 1 is the second comma-separated field, the model: "SIM-SCOPE-4" in
    // "QUELVAR,SIM-SCOPE-4,SIM00001,5.20.0001".
    EXPECT_EQ(session->query(u"*IDN?").section(QLatin1Char(','), 1, 1), QLatin1String(c.model));
    EXPECT_EQ(session->query(u":SYST:DATA:VER? \"WAV:FEAT\"").trimmed(),
              QLatin1String(c.waveformFeature));
    // The command itself is sent without reading a reply; the query after it shows that the
    // setting was kept.
    session->output(QStringView(u":CHAN3:DISP ON"));
    EXPECT_EQ(session->query(u":CHAN3:DISP?").trimmed(), QStringLiteral("1"));
  }
}
