// Screen images of the older add-ins: the Kelpa's BMP picture into a temporary file, and the
// PCL printer dump of the Jorvo, Lindo and Morvu add-ins.
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/log.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/files/safe_save.h"
#include "platform/automation/attempt.h"
#include "shared/temp_file_name.h"

#include <QFile>

namespace norvik::legacy::screen {

namespace {

io::Session &need(io::Session *s) {
  if (!s) throw ComError::runtime(rterr::kObjectNotSet, QStringLiteral("No instrument session"));
  return *s;
}

void restore(io::Session *s) {
  if (!s) return;
  if (!attempt([&] {
        s->setTimeout(10000);
        s->setReadTerminator(10);
      }))
    qCInfo(lcLegacy) << "session settings not restored";
}

// Binary write of the bytes, no header; the file is replaced whole or not at all.
void WriteBytesToFile(const QString &path, const QByteArray &bytes, bool &failed) {
  const QString why = files::saveFile(path, bytes);
  if (!why.isEmpty()) {
    qCWarning(lcLegacy).noquote() << "screen image not written:" << why;
    failed = true;
  }
}

// Reads and drops what an instrument still sends after the part of a reply that is kept, so
// that it cannot become the next reply. Bounded: a device that never stops is cleared.
void drainRest(io::Session &s) {
  constexpr int64_t kMaxDrained = int64_t(64) << 20;
  std::vector<uint8_t> scratch(65536);
  int64_t drained = 0;
  try {
    for (;;) {
      int32_t count = int32_t(scratch.size());
      s.readBytes(scratch, count);
      if (count < int32_t(scratch.size())) {
        drained += count > 0 ? count - 1 : 0;
        break;
      }
      drained += count;
      if (drained >= kMaxDrained) {
        s.clear();
        break;
      }
    }
  } catch (const std::exception &) {
    logFailure();
    // A time-out here means the instrument has nothing more to send.
  }
  qCWarning(lcLegacy) << "PCL dump longer than" << kPclKeep << "bytes; dropped" << drained
                      << "bytes after it";
}

// True when the end of raster graphics ("ESC*rB", or "ESC*rC") is among the bytes from `from`
// on; a mark that began in the previous piece counts.
bool rasterEnded(const std::vector<uint8_t> &buffer, size_t from, size_t to) {
  const size_t start = from >= 3 ? from - 3 : 0;
  const QByteArrayView seen(reinterpret_cast<const char *>(buffer.data()) + start, to - start);
  return seen.contains(QByteArrayView("\x1b*rB")) || seen.contains(QByteArrayView("\x1b*rC"));
}

// Reads a PCL dump (already asked for) into the buffer until the end of its raster graphics, or
// until it fills kPclKeep bytes; returns the number of bytes. A pause of the instrument shorter
// than the session's time-out never ends it. Silence as long as the time-out, or a closed
// connection, before the end throws: the dump is cut and must not be delivered.
int32_t readDump(io::Session &s, std::vector<uint8_t> &buffer) {
  int32_t have = 0;
  const auto cut = [&](const QString &why) {
    return ComError(E_FAIL, have == 0
                                ? QStringLiteral("No PCL dump from %1 (%2).").arg(s.address(), why)
                                : QStringLiteral("The PCL dump from %1 stopped after %2 "
                                                 "bytes, before its end (%3).")
                                      .arg(s.address())
                                      .arg(have)
                                      .arg(why));
  };
  while (have < kPclKeep) {
    const int32_t want = kPclKeep - have;
    int32_t count = want;
    try {
      s.readBytes(std::span<uint8_t>(buffer).subspan(size_t(have)), count);
    } catch (const io::IoError &e) {
      // A read that kept receiving until the time-out is no silence: what came is kept.
      const int32_t got = count > 0 && count <= want ? count - 1 : 0;
      if (!e.isTimeout() || got <= 0)
        throw cut(e.isTimeout() ? QStringLiteral("no data for %1 ms").arg(s.timeout())
                                : QString::fromLocal8Bit(e.what()));
      count = got + 1;
    }
    // A short read stores a zero after the bytes it received and counts it.
    const int32_t got = count < want ? count - 1 : count;
    if (got <= 0) throw cut(QStringLiteral("the connection was closed"));
    const size_t from = size_t(have);
    have += got;
    if (rasterEnded(buffer, from, size_t(have))) break;
  }
  return have;
}

}  // namespace

int32_t imageTimeout(const Family &family, const QString &address) {
  if (!address.contains(QLatin1String("com"), Qt::CaseInsensitive)) return 15000;
  if (address.contains(QLatin1String("57600"))) return 100000;
  if (address.contains(QLatin1String("9600"))) return family.slowSerialImageTimeout;
  return 200000;
}

void GetScreenImage(LegacyModule &m, io::Session *session, QString &path, bool &failed) {
  try {
    QString why;
    path = modTempFileName::MakeTempFileName(QStringLiteral("qvr"), &why);
    if (path.isEmpty())
      throw ComError::runtime(rterr::kPathFileAccess, QStringLiteral("no temporary file: ") + why);
    io::Session &s = need(session);
    const QString address = s.address();
    s.setTimeout(imageTimeout(m.family(), address));
    s.setReadTerminator(-1);
    s.output(QStringView(u":DISPlay:DATA? BMP, SCReen"));
    const QByteArray image = s.enterBlock();
    if (address.contains(QLatin1String("com"), Qt::CaseInsensitive)) {
      // What follows the block on a serial line (its line end) is taken up and dropped.
      attempt([&] {
        s.setTimeout(200);
        s.enterText();
      });
    }
    s.setTimeout(10000);
    s.setReadTerminator(10);
    WriteBytesToFile(path, image, failed);
    if (failed) {
      QFile::remove(path);
      path.clear();
    }
  } catch (const std::exception &) {
    logFailure();
    failed = true;
    restore(session);
    // The file of a failed image is never handed over: it is removed at once.
    if (!path.isEmpty() && !QFile::remove(path))
      qCWarning(lcLegacy) << "temporary file not removed:" << path;
    path.clear();
    m.errors().HandleError(QStringLiteral("GetScreenImage"), CErrorHandler::kShowMessage,
                           kMsgNoData);
  }
}

void GetPCLScreen(LegacyModule &m, io::Session *session, Variant &data, bool &failed) {
  int32_t gap = io::Session::kDefaultQuietGap;
  try {
    io::Session &s = need(session);
    s.setTimeout(imageTimeout(m.family(), s.address()));
    s.setReadTerminator(-1);
    // Reads return the dump's pieces as they come; only its end, its size limit, silence as long
    // as the time-out or a closed connection end the dump.
    gap = s.quietGap();
    s.setQuietGap(io::Session::kDefaultQuietGap);
    std::vector<uint8_t> buffer(size_t(kPclKeep) + 1, 0);
    s.output(m.family().pclQuery);
    if (m.family().pclReadTimeout > 0) s.setTimeout(m.family().pclReadTimeout);
    const int32_t n = readDump(s, buffer);
    // A dump that filled the buffer may go on: the rest is read and dropped.
    if (n >= kPclKeep) drainRest(s);
    // The bytes received, the zero the read stores after a short read, and one zero more.
    const int32_t count = n < kPclKeep ? n + 1 : n;
    data = bytes(std::span<const uint8_t>(buffer.data(), size_t(count) + 1));
    s.setQuietGap(gap);
    s.setTimeout(10000);
    s.setReadTerminator(10);
  } catch (const std::exception &e) {
    logFailure();
    failed = true;
    data = Variant();
    if (session) attempt([&] { session->setQuietGap(gap); });
    restore(session);
    const QString why = dynamic_cast<const ComError *>(&e)
                            ? static_cast<const ComError &>(e).info().description
                            : QString::fromLocal8Bit(e.what());
    m.errors().HandleError(QStringLiteral("GetPCLScreen"), CErrorHandler::kShowMessageAndDetails,
                           kMsgNoData, ErrorInfo{E_FAIL, {}, why, {}, 0});
  }
}

}  // namespace norvik::legacy::screen
