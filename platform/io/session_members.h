/*
 * Fills a dispatch table with entries that pair a member name with a lambda, which forwards the
 * call to the session it receives as its first argument. The lambdas capture nothing, so all state
 * stays in that session. Simple members pass straight through, while object results are wrapped in
 * a Variant first. Find and ReadBytes do more: they bridge a Variant argument to an int32_t
 * reference and hand the count back on failure as well as on success.
 */
#pragma once
// The members of IIO (and IBinaryRead.ReadBinary) by name, with the DISPIDs of the persisted
// properties, for the dispatch table of any session class S that implements IIO and
// IBinaryRead: the library's own sessions and the GPIB I/O server's.
#include "platform/automation/dispatch.h"
#include "platform/io/interfaces.h"
#include "platform/io/log.h"

namespace norvik::io {

// S needs no common base class, only methods that fit these calls; a missing one shows up when the
// template is instantiated. Read-write properties are the entries that carry an explicit dispid,
// and these numbers must stay stable because the properties are persisted.
template <class S>
void addSessionMembers(DispatchTable<S> &t) {
  // The entries form one chained expression, so a new one goes before the final semicolon. Connect
  // has a default, so a call without an argument reaches s.connect() with Variant::missing().
  t.get(QStringLiteral("Vendor"), [](S &s) { return s.vendor(); })
      .get(QStringLiteral("Description"), [](S &s) { return s.description(); })
      .get(QStringLiteral("Version"), [](S &s) { return s.version(); })
      .get(QStringLiteral("ProgID"), [](S &s) { return s.progId(); })
      .property(
          QStringLiteral("LogInterface"), [](S &s) { return s.logInterface(); },
          [](S &s, bool v) { s.setLogInterface(v); }, {.dispid = 5})
      .property(
          QStringLiteral("InstanceName"), [](S &s) { return s.instanceName(); },
          [](S &s, const QString &v) { s.setInstanceName(v); }, {.dispid = 6})
      .method(QStringLiteral("IsValidAddress"),
              [](S &s, const QString &a) { return s.isValidAddress(a); })
      .method(QStringLiteral("Clear"), [](S &s) { s.clear(); })
      .method(QStringLiteral("Connect"), [](S &s, const Variant &a) { s.connect(a); },
              {.defaults = {Variant::missing()}})
      .get(QStringLiteral("Address"), [](S &s) { return s.address(); })
      .method(QStringLiteral("Enter"),
              [](S &s, Variant &result, const QString &format) { s.enter(result, format); })
      .method(QStringLiteral("Find"),
              [](S &s, const QString &e, Variant &count, Variant &addresses) {
                // find() reports its count through an int32_t reference, which a Variant cannot
                // bind to. Starting at 0 gives a defined count if it throws before setting one.
                int32_t n = 0;
                try {
                  s.find(e, n, addresses);
                } catch (...) {
                  // Without this the caller would keep its old count after a failure. If find()
                  // sets n to 3 and then throws, count becomes 3.
                  count = Variant(n);
                  throw;
                }
                count = Variant(n);
              })
      .get(QStringLiteral("Initializer"), [](S &s) { return Variant(s.initializer()); })
      .get(QStringLiteral("InterfaceType"), [](S &s) { return s.interfaceType(); })
      .method(QStringLiteral("Output"), [](S &s, const Variant &v) { s.output(v); })
      .method(QStringLiteral("Read"), [](S &s) { return Variant(s.read()); })
      .property(
          QStringLiteral("BufferSize"), [](S &s) { return s.bufferSize(); },
          [](S &s, int32_t v) { s.setBufferSize(v); }, {.dispid = 113})
      .method(QStringLiteral("ReadBytes"),
              [](S &s, Variant &count, Variant &bytesArg) {
                // count goes in as the number requested and comes out as whatever readBytes()
                // leaves in n. The conversion stands outside the try, so an exception from it is
                // not logged here and leaves count as it was.
                int32_t n = count.toLong();
                try {
                  s.readBytes(n, bytesArg);
                } catch (...) {
                  // Runs while the exception is still being handled, before the bare throw passes
                  // the same exception on.
                  logFailure();
                  // With 100 requested and n lowered to 40 before the throw, the caller sees 40.
                  count = Variant(n);
                  throw;
                }
                count = Variant(n);
              })
      .property(
          QStringLiteral("ReadTerminator"), [](S &s) { return s.readTerminator(); },
          [](S &s, int16_t v) { s.setReadTerminator(v); }, {.dispid = 115})
      .method(QStringLiteral("Query"),
              [](S &s, const Variant &c, Variant &result) { s.query(c, result); })
      .property(
          QStringLiteral("Timeout"), [](S &s) { return s.timeout(); },
          [](S &s, int32_t v) { s.setTimeout(v); }, {.dispid = 116})
      .get(QStringLiteral("CreateWrite"), [](S &s) { return Variant(s.createWrite()); })
      .method(QStringLiteral("WriteBytes"),
              [](S &s, int32_t count, const Variant &b) { s.writeBytes(count, b); })
      .property(
          QStringLiteral("WriteTerminator"), [](S &s) { return s.writeTerminator(); },
          [](S &s, int16_t v) { s.setWriteTerminator(v); }, {.dispid = 119})
      .method(QStringLiteral("ReadBinary"), [](S &s) { return Variant(s.readBinary()); });
}

}  // namespace norvik::io
