// norvik-iod --stdio: serves this computer's I/O manager and its sessions to one client over
// standard input and output (the client starts it through ssh). The messages are described in
// README.md beside this file and in platform/io/remote_protocol.h. Diagnostics go to standard
// error, which ssh hands to the client for its messages.
#include "platform/automation/errors.h"
#include "platform/io/log.h"
#include "platform/io/interfaces.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/io/remote_protocol.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace norvik;
using io::IIO;
namespace wire = norvik::io::wire;

// Goes to standard output with exit code 0 when help was asked for, and to standard error with
// code 2 when the arguments are wrong.
void usage(FILE *to) {
  std::fputs(
      "Usage: norvik-iod --stdio\n"
      "\n"
      "Serves this computer's instrument I/O manager and its sessions over standard input and\n"
      "output, for Norvik on another computer that reaches this one through ssh. It is not\n"
      "meant to be run by hand.\n",
      to);
}

void note(const QString &text) { std::fprintf(stderr, "norvik-iod: %s\n", qPrintable(text)); }

// Reads exactly n bytes; false at the end of the input before the first byte.
bool readAll(int fd, char *dest, size_t n, bool atBoundary) {
  // One read may deliver only part of the message, so the loop continues behind the bytes already
  // received until n are there.
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, dest + got, n - got);
    if (r > 0) {
      got += size_t(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // The end of input is a normal goodbye only where a new message would start. Two bytes of a
    // four-byte header followed by the end, or a header without its body, throw instead.
    if (r == 0 && got == 0 && atBoundary) return false;
    throw wire::ProtocolError(
        r == 0 ? QStringLiteral("the input ended inside a message")
               : QStringLiteral("reading failed: %1").arg(io::systemText(errno)));
  }
  return true;
}

// A pipe may take only part of a frame, so the rest is written in further rounds. An error can
// leave half a frame behind, which is why it ends the conversation.
void writeAll(int fd, const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    throw wire::ProtocolError(QStringLiteral("writing failed: %1").arg(io::systemText(errno)));
  }
}

// The members of IIO go through the typed interface, which every session serves whatever its
// table of names holds; any other member (those of GPIB sessions, QuietGap, ...) is called by
// name. Nothing when the name is not one of IIO's.
std::optional<Variant> callTyped(const ComPtr<IIO> &s, const QString &name, InvokeKind kind,
                                 std::vector<Variant> &a) {
  // Member names are compared without regard to case, so Timeout and TIMEOUT reach the same
  // branch. The original spelling is kept for error messages.
  const QString n = name.toLower();
  const bool put = !hasKind(kind, InvokeKind::Method | InvokeKind::PropertyGet);
  // Checks the argument count before a[0] and the others are touched. A wrong count becomes the
  // runtime error the client would see for a local call.
  auto need = [&](size_t count) {
    if (a.size() != count) throw ComError::runtime(rterr::kWrongArgCount);
  };
  // A session without the serial interface reports these names as missing members instead of
  // calling through a null pointer.
  auto serial = [&] {
    auto ser = query<io::IIOSerial>(s);
    if (!ser) throw MemberNotFound(name);
    return ser;
  };
  if (put) {
    need(1);
    const Variant &v = a[0];
    if (n == u"loginterface")
      s->setLogInterface(v.toBool());
    else if (n == u"instancename")
      s->setInstanceName(v.toString());
    else if (n == u"buffersize")
      s->setBufferSize(v.toLong());
    else if (n == u"readterminator")
      s->setReadTerminator(v.toInteger());
    else if (n == u"timeout")
      s->setTimeout(v.toLong());
    else if (n == u"writeterminator")
      s->setWriteTerminator(v.toInteger());
    else if (n == u"serialhandshake")
      serial()->setSerialHandshake(v.toLong());
    else if (n == u"seriallinea")
      serial()->setSerialLineA(v.toBool());
    else if (n == u"seriallineb")
      serial()->setSerialLineB(v.toBool());
    else
      return std::nullopt;
    return Variant();
  }
  // In these lines the comma operator runs the count check first, so a call with surplus arguments
  // fails before the session is asked.
  if (n == u"vendor") return need(0), Variant(s->vendor());
  if (n == u"description") return need(0), Variant(s->description());
  if (n == u"version") return need(0), Variant(s->version());
  if (n == u"progid") return need(0), Variant(s->progId());
  if (n == u"loginterface") return need(0), Variant(s->logInterface());
  if (n == u"instancename") return need(0), Variant(s->instanceName());
  if (n == u"address") return need(0), Variant(s->address());
  if (n == u"interfacetype") return need(0), Variant(s->interfaceType());
  if (n == u"buffersize") return need(0), Variant(s->bufferSize());
  if (n == u"readterminator") return need(0), Variant(s->readTerminator());
  if (n == u"timeout") return need(0), Variant(s->timeout());
  if (n == u"writeterminator") return need(0), Variant(s->writeTerminator());
  if (n == u"serialhandshake") return need(0), Variant(serial()->serialHandshake());
  if (n == u"seriallinea") return need(0), Variant(serial()->serialLineA());
  if (n == u"seriallineb") return need(0), Variant(serial()->serialLineB());
  if (n == u"isvalidaddress") return need(1), Variant(s->isValidAddress(a[0].toString()));
  if (n == u"read") return need(0), Variant(s->read());
  if (n == u"readbinary") {
    need(0);
    auto b = query<io::IBinaryRead>(s);
    if (!b) throw MemberNotFound(name);
    return Variant(b->readBinary());
  }
  if (n == u"clear") {
    need(0);
    s->clear();
    return Variant();
  }
  // The address is optional. Without one the session gets the explicit "missing" value, not an
  // empty Variant.
  if (n == u"connect") {
    if (a.size() > 1) throw ComError::runtime(rterr::kWrongArgCount);
    s->connect(a.empty() ? Variant::missing() : a[0]);
    return Variant();
  }
  if (n == u"output") {
    need(1);
    s->output(a[0]);
    return Variant();
  }
  if (n == u"enter") {
    need(2);
    s->enter(a[0], a[1].toString());
    return Variant();
  }
  if (n == u"query") {
    need(2);
    s->query(a[0], a[1]);
    return Variant();
  }
  // The count is an output, so it is put back into a[1], where serve() finds it changed and
  // returns it to the client.
  if (n == u"find") {
    need(3);
    int32_t count = 0;
    s->find(a[0].toString(), count, a[2]);
    a[1] = Variant(count);
    return Variant();
  }
  if (n == u"readbytes") {
    need(2);
    // The count works in both directions: the number wanted goes in, and whatever the session
    // leaves in it goes back in a[0].
    int32_t count = a[0].toLong();
    // The count is stored on failure too, because the error reply also carries changed arguments.
    // If the session lowers 200 to 57 and then throws, the client gets the error together with 57.
    try {
      s->readBytes(count, a[1]);
    } catch (...) {
      a[0] = Variant(count);
      throw;
    }
    a[0] = Variant(count);
    return Variant();
  }
  if (n == u"writebytes") {
    need(2);
    s->writeBytes(a[0].toLong(), a[1]);
    return Variant();
  }
  // Tells serve() to try the session's own table of names.
  return std::nullopt;
}

// Works through the requests one at a time, in the order they arrive, on a single thread. The
// sessions table keeps each session given to the client alive until its Release or the end of the
// server, and the client refers to it by number.
class Server {
 public:
  Server(int in, int out) : in_(in), out_(out) {}

  // Returns the exit code of the process: 0 when the client closes the input between two messages,
  // 1 when the conversation breaks off.
  int run() {
    for (;;) {
      QByteArray body;
      try {
        uint8_t header[4];
        if (!readAll(in_, reinterpret_cast<char *>(header), 4, true)) return 0;
        body.resize(qsizetype(wire::frameLength(header)));
        readAll(in_, body.data(), size_t(body.size()), false);
      } catch (const wire::ProtocolError &e) {
        // The stream has no message boundary left to resume at.
        note(e.text());
        return 1;
      }
      // serve() answers the errors of a request itself. What still arrives here is a message too
      // short for its number and operation, or a reply that could not be written, and neither can
      // be answered.
      try {
        if (!serve(body)) return 1;
      } catch (const wire::ProtocolError &e) {
        note(e.text());
        return 1;
      }
    }
  }

 private:
  // One request; false when the conversation has to end.
  bool serve(const QByteArray &body) {
    wire::Reader r(body);
    const uint32_t id = r.u32();
    const auto op = wire::Op(r.u8());
    // Until hello() has accepted the client, any other operation gets one error reply and ends the
    // conversation, before the manager or a session is touched.
    if (!greeted_ && op != wire::Op::Hello) {
      reply(
          errorReply(id, ErrorInfo{E_FAIL, {}, QStringLiteral("The greeting is missing"), {}, 0}));
      return false;
    }
    // Declared outside the try block because the handlers below pass changed arguments back even
    // when the call failed.
    std::vector<Variant> args, before;
    try {
      switch (op) {
        case wire::Op::Hello:
          return hello(id, r);
        case wire::Op::Find: {
          const QString pattern = r.str(256);
          r.expectEnd();
          auto found = manager_->find(pattern)->sessions();
          // A longer result is cut to the limit, not refused, so the client gets the first
          // entries.
          if (found.size() > wire::kMaxFindEntries) found.resize(wire::kMaxFindEntries);
          // The reply is gathered in memory and sent only when complete. An exception on the way
          // drops it, and the client gets one error reply instead of half an answer.
          wire::Writer w(id, uint8_t(wire::Status::Ok));
          w.u32(uint32_t(found.size()));
          for (auto &s : found) item(w, std::move(s));
          reply(w);
          return true;
        }
        case wire::Op::Open: {
          const QString address = r.str(wire::kMaxAddress);
          r.expectEnd();
          ComPtr<IIO> s = manager_->open(address);
          wire::Writer w(id, uint8_t(wire::Status::Ok));
          item(w, std::move(s));
          reply(w);
          return true;
        }
        case wire::Op::Invoke: {
          const uint32_t handle = r.u32();
          const uint8_t kind = r.u8();
          const QString name = r.str(wire::kMaxMemberName);
          const uint32_t n = r.u32();
          // The kind is a set of bits of which only the lowest four are defined: 0x03 passes,
          // while 0 and 0x10 are refused.
          if (kind == 0 || (kind & ~0x0F) != 0)
            throw wire::ProtocolError(QStringLiteral("unknown kind of call %1").arg(kind));
          static const QRegularExpression memberName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
          if (!memberName.match(name).hasMatch())
            throw wire::ProtocolError(
                QStringLiteral("\"%1\" is no member name").arg(name.left(64)));
          // The count comes from the client, so it is limited before the loop starts to collect
          // values.
          if (n > wire::kMaxArguments)
            throw wire::ProtocolError(QStringLiteral("%1 arguments").arg(n));
          for (uint32_t i = 0; i < n; ++i) args.push_back(r.value());
          r.expectEnd();
          // The call writes its outputs into args itself. This copy is what changedArguments()
          // compares with, so it has to be taken before the call.
          before = args;
          ComPtr<IIO> s = session(handle);
          // An empty optional means the name is not in the typed list, which differs from a call
          // that succeeded and returned an empty Variant.
          std::optional<Variant> typed = callTyped(s, name, InvokeKind(kind), args);
          const Variant result =
              typed ? std::move(*typed) : s->invoke(name, InvokeKind(kind), args);
          wire::Writer w(id, uint8_t(wire::Status::Ok));
          if (result.isObject() && !result.isNothing()) {
            // A reply read whole (Read, ReadBinary) goes over as its bytes.
            auto reader = query<io::IRead>(result.toUnknown());
            // The call has already been carried out at this point. The error concerns only its
            // result, which has no form on the wire.
            if (!reader)
              throw ComError::runtime(
                  rterr::kTypeMismatch,
                  QStringLiteral("%1 returns an object that cannot be passed to another "
                                 "computer")
                      .arg(name));
            w.readData(reader->data());
          } else {
            w.value(result);
          }
          changedArguments(w, args, before);
          reply(w);
          return true;
        }
        case wire::Op::Release: {
          const uint32_t handle = r.u32();
          r.expectEnd();
          // Release is the one operation without a reply when it succeeds, so a client must not
          // wait for one. Erasing an unknown number does nothing.
          sessions_.erase(handle);
          return true;
        }
        case wire::Op::Close: {
          const uint32_t handle = r.u32();
          r.expectEnd();
          // Closing leaves the session in the table, so its number stays valid and a later call
          // can connect it again. A session without an initializer has nothing to close and still
          // gets Ok.
          if (auto init = session(handle)->initializer()) init->close();
          reply(wire::Writer(id, uint8_t(wire::Status::Ok)));
          return true;
        }
      }
      // Reached only when no case matched, since the cases all return. The handler below turns it
      // into an error reply, and the conversation goes on.
      throw wire::ProtocolError(QStringLiteral("unknown operation %1").arg(int(op)));
    } catch (const ComError &e) {
      reply(errorReply(id, e.info(), args, before));
    } catch (const io::IoError &e) {
      // Brought into the same shape as a ComError, so the client reads one error format whichever
      // kind was thrown here.
      reply(errorReply(id, ErrorInfo{e.hr(), {}, e.message(), io::kHelpFile, e.helpContext()}, args,
                       before));
    } catch (const wire::ProtocolError &e) {
      // A request that does not read right is answered; the stream itself is still in step.
      reply(errorReply(
          id, ErrorInfo{E_FAIL, {}, QStringLiteral("Malformed request: ") + e.text(), {}, 0}));
    } catch (const std::exception &e) {
      reply(errorReply(id, ErrorInfo{E_FAIL, {}, QString::fromLocal8Bit(e.what()), {}, 0}));
    }
    return true;
  }

  bool hello(uint32_t id, wire::Reader &r) {
    QByteArray magic;
    for (size_t i = 0; i < sizeof wire::kMagic; ++i) magic += char(r.u8());
    const uint32_t version = r.u32();
    r.expectEnd();
    // A wrong magic and a wrong version get the same answer. Returning false then ends the process
    // with code 1.
    if (magic != QByteArray(wire::kMagic, sizeof wire::kMagic) || version != wire::kVersion) {
      reply(errorReply(id, ErrorInfo{E_FAIL,
                                     {},
                                     QStringLiteral("norvik-iod speaks protocol version %1, the "
                                                    "client version %2")
                                         .arg(wire::kVersion)
                                         .arg(version),
                                     {},
                                     0}));
      return false;
    }
    greeted_ = true;
    char name[256] = {};
    // The buffer starts zeroed and its last byte is not offered to gethostname, so the name is
    // terminated even if it had to be cut.
    if (gethostname(name, sizeof name - 1) != 0) std::strcpy(name, "?");
    wire::Writer w(id, uint8_t(wire::Status::Ok));
    w.raw(wire::kMagic, sizeof wire::kMagic);
    w.u32(wire::kVersion);
    w.str(QString::fromLocal8Bit(name));
    reply(w);
    return true;
  }

  ComPtr<IIO> session(uint32_t handle) {
    auto it = sessions_.find(handle);
    // Covers numbers that were never given out as well as those already released.
    if (it == sessions_.end())
      throw ComError(E_FAIL, QStringLiteral("There is no session %1 here").arg(handle));
    return it->second;
  }

  // A session handed to the client: its number, address and the interfaces it answers.
  void item(wire::Writer &w, ComPtr<IIO> s) {
    // Checked before a number is taken, so a refused session changes neither the table nor next_.
    if (sessions_.size() >= wire::kMaxHandles)
      throw ComError(E_FAIL, QStringLiteral("Too many sessions are open"));
    uint8_t flags = 0;
    if (query<io::IIO2>(s)) flags |= wire::kAnswersIIO2;
    if (query<io::IIOGpib>(s)) flags |= wire::kAnswersGpib;
    if (query<io::IIOSerial>(s)) flags |= wire::kAnswersSerial;
    if (query<io::IBinaryRead>(s)) flags |= wire::kAnswersBinaryRead;
    while (next_ == 0 || sessions_.count(next_)) ++next_;
    // The counter moves on past each number given out, so a released number is not reused until it
    // wraps. After 4294967295 it becomes 0, which the loop above skips, along with numbers still
    // in use.
    const uint32_t handle = next_++;
    w.u32(handle);
    w.str(s->address().left(wire::kMaxAddress));
    w.u8(flags);
    // The move comes last because the address and flags above are still read from s.
    sessions_[handle] = std::move(s);
  }

  // Writes the number of arguments, then for each a byte that is 1 if it changed, followed by the
  // new value, or 0 alone. A Query that fills only its second argument gives 2, 0, 1 and the reply
  // text.
  static void changedArguments(wire::Writer &w, std::span<const Variant> args,
                               std::span<const Variant> before) {
    w.u32(uint32_t(args.size()));
    for (size_t i = 0; i < args.size(); ++i) {
      // An argument beyond the end of the old list has nothing to be compared with and counts as
      // changed.
      const bool changed = i >= before.size() || !(args[i] == before[i]);
      w.u8(changed ? 1 : 0);
      if (changed) w.value(args[i]);
    }
  }

  // The client reads the fields in this order: code, description, source, help file, help context,
  // arguments. The texts are cut to fixed lengths, so a long message cannot inflate the reply.
  static wire::Writer errorReply(uint32_t id, const ErrorInfo &info,
                                 std::span<const Variant> args = {},
                                 std::span<const Variant> before = {}) {
    wire::Writer w(id, uint8_t(wire::Status::Error));
    w.i32(info.hr);
    w.str(info.description.left(wire::kMaxErrorText));
    w.str(info.source.left(256));
    w.str(info.helpFile.left(256));
    w.i32(info.helpContext);
    try {
      // The arguments go into a separate writer first. If one cannot be encoded, the error reply
      // holds no half-written list and can still end with a count of 0.
      wire::Writer a;
      changedArguments(a, args, before);
      w.raw(a.body().constData(), a.body().size());
    } catch (const std::exception &) {
      // Arguments that cannot be passed back are left as they were.
      norvik::logFailure(lcIo(), "pass the changed arguments back");
      w.u32(0);
    }
    return w;
  }

  void reply(const wire::Writer &w) { writeAll(out_, w.frame()); }

  int in_, out_;
  bool greeted_ = false;
  // Declared before the sessions, so it is destroyed after them.
  ComPtr<io::IIOManager> manager_ = io::createManager();
  std::map<uint32_t, ComPtr<IIO>> sessions_;
  uint32_t next_ = 1;
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // The whole argument list is compared, so --help or --stdio with anything added to it counts as
  // wrong usage.
  if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")}) {
    usage(stdout);
    return 0;
  }
  if (args != QStringList{QStringLiteral("--stdio")}) {
    usage(stderr);
    return 2;
  }
  // With the signal ignored, writing to a client that has gone fails with an error. writeAll()
  // then throws, and the server leaves with a note and code 1 instead of being killed.
  std::signal(SIGPIPE, SIG_IGN);
  // The messages keep standard output to themselves: anything else printed goes to standard
  // error.
  const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // The copy gets descriptor 3 or higher and closes on exec, so programs started from here do not
  // inherit the message stream. It has to be made before dup2 points descriptor 1 at standard
  // error.
  if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    note(QStringLiteral("cannot set up standard output: %1").arg(io::systemText(errno)));
    return 1;
  }
  // This computer's instruments only: addresses on other computers are not served from here.
  io::Manager::instance().setFactory(io::AddressKind::Remote, nullptr);
  // Constructed after the redirection because this creates the I/O manager, and anything printed
  // meanwhile must not land among the messages.
  Server server(STDIN_FILENO, out);
  return server.run();
}
