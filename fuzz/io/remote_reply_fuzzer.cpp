// What norvik-iod on another computer sends back, read by the real client: the input is the
// peer's whole output (its greeting, then the replies to a fixed conversation: Find, Open,
// members of the session that return texts, arrays and replies read whole, Close). The peer is
// a process that writes the input and ends, so a reply cut short meets the end of the stream as
// it would when the connection drops. Whatever the peer sends, the calls end in their results or
// in an error, never in a crash or an allocation the message did not earn.
#include "fuzz/fuzz_file.h"
#include "platform/automation/error.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/remote.h"

#include <QLoggingCategory>

#include <csignal>

using namespace norvik;
using namespace norvik::io;

namespace {
QString g_peerOutput;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Requests written after the peer ended must not end the fuzzer.
  std::signal(SIGPIPE, SIG_IGN);
  // Every broken connection is logged as a warning: quiet here, or the log is all the fuzzer does.
  QLoggingCategory::setFilterRules(QStringLiteral("norvik.*=false"));
  g_peerOutput = fuzzFolder() + QStringLiteral("/peer-output");
  remote::setLauncher([](const QString &) {
    return remote::Launch{QStringLiteral("cat"), {g_peerOutput}};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 20) return 0;
  fuzzFile(QStringLiteral("peer-output"), data, size);
  // Every object is released at the end, so the next input starts a new connection.
  try {
    ComPtr<IIOManager> m = remote::createManager(QStringLiteral("bench-pc"));
    for (const ComPtr<IIO> &found : m->find(QStringLiteral("?*"))->sessions()) found->address();
    ComPtr<IIO> s = m->open(QStringLiteral("GPIB0::7::INSTR"));
    s->vendor();
    Variant reply;
    s->query(Variant("*IDN?"), reply);
    Variant fields = makeArray(VarType::String, {Variant(), Variant()});
    s->query(Variant("*IDN?"), fields);
    Variant block;
    s->enter(block, QStringLiteral("I2BE"));
    if (ComPtr<IRead> whole = s->read()) whole->data();
    if (ComPtr<IInitialize> init = s->initializer()) init->close();
  } catch (const ComError &) {
    // a malformed, refused or missing reply is reported to the caller
  } catch (const IoError &) {
    // the same, from the typed calls
  }
  return 0;
}
