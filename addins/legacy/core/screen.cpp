// Screen images of the older add-ins: the Kelpa's BMP picture into a temporary file, and the
// PCL printer dump of the Jorvo, Lindo and Morvu add-ins.
#include "addins/legacy/core/legacy.h"
#include "addins/legacy/log.h"
#include "platform/automation/errors.h"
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
  try {
    io::Session &s = need(session);
    s.setTimeout(imageTimeout(m.family(), s.address()));
    s.setReadTerminator(-1);
    std::vector<uint8_t> buffer(size_t(kPclKeep) + 1, 0);
    int32_t count = kPclKeep;
    s.output(m.family().pclQuery);
    if (m.family().pclReadTimeout > 0) s.setTimeout(m.family().pclReadTimeout);
    s.readBytes(buffer, count);
    // A dump that filled the buffer may go on: the rest is read and dropped.
    if (count >= kPclKeep) drainRest(s);
    data = bytes(std::span<const uint8_t>(buffer.data(), size_t(count) + 1));
    s.setTimeout(10000);
    s.setReadTerminator(10);
  } catch (const std::exception &) {
    logFailure();
    failed = true;
    restore(session);
    m.errors().HandleError(QStringLiteral("GetPCLScreen"), CErrorHandler::kShowMessage, kMsgNoData);
  }
}

}  // namespace norvik::legacy::screen
