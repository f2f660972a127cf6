// Screen images of the older add-ins: the Kelpa's BMP picture into a temporary file, and the
// PCL printer dump of the Jorvo, Lindo and Morvu add-ins.
#include "addins/common/content_end.h"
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

// The longest a PCL dump may run on past the bytes that are kept, to its end: what comes after
// them is read and dropped, so that it cannot become the next reply.
constexpr size_t kMaxDump = size_t(64) << 20;

// Reads a PCL dump (already asked for) to the end of its raster graphics (ESC*rB or ESC*rC, row
// data skipped; a printer reset after it belongs to it) and returns its first kPclKeep bytes. A
// pause of the instrument shorter than the session's time-out never ends it. Silence as long as
// the time-out, or a closed connection, before the end throws: the dump is cut and must not be
// delivered. A dump longer than kPclKeep is kept at kPclKeep bytes whatever becomes of the rest.
QByteArray readDump(io::Session &s) {
  io::UnframedRules rules;
  rules.end = addin::endDetector(addin::pclRasterEnd());
  rules.maxBytes = kMaxDump;
  rules.closing = QByteArrayLiteral(
      "\x1b"
      "E");
  try {
    QByteArray dump = s.readUnframed(rules);
    if (dump.size() > kPclKeep) {
      qCWarning(lcLegacy) << "PCL dump longer than" << kPclKeep << "bytes; dropped"
                          << dump.size() - kPclKeep << "bytes after it";
      dump.truncate(kPclKeep);
    }
    return dump;
  } catch (const io::CutOutput &e) {
    if (e.data().size() < kPclKeep)
      throw ComError(E_FAIL,
                     e.received() == 0
                         ? QStringLiteral("No PCL dump from %1 (%2).").arg(s.address(), e.message())
                         : QStringLiteral("The PCL dump from %1 stopped after %2 bytes, "
                                          "before its end (%3).")
                               .arg(s.address())
                               .arg(e.received())
                               .arg(e.message()));
    // The kept bytes all arrived; only what came after them was cut.
    qCWarning(lcLegacy).noquote() << "PCL dump longer than" << kPclKeep
                                  << "bytes; the rest was cut:" << e.message();
    return e.data().left(kPclKeep);
  }
}

}  // namespace

int32_t imageTimeout(const Family &family, const QString &address) {
  if (!address.contains(QLatin1String("com"), Qt::CaseInsensitive)) return 15000;
  if (address.contains(QLatin1String("57600"))) return 100000;
  if (address.contains(QLatin1String("9600"))) return family.slowSerialImageTimeout;
  return 200000;
}

void getScreenImage(LegacyModule &m, io::Session *session, QString &path, bool &failed) {
  try {
    QString why;
    path = modTempFileName::makeTempFileName(QStringLiteral("qvr"), &why);
    if (path.isEmpty())
      throw ComError::runtime(rterr::kPathFileAccess, QStringLiteral("no temporary file: ") + why);
    io::Session &s = need(session);
    const QString address = s.address();
    s.setTimeout(imageTimeout(m.family(), address));
    s.setReadTerminator(-1);
    s.output(QStringView(u":DISPlay:DATA? BMP, SCReen"));
    // The block's line end is the session's to take (with the block, or before the next reply
    // when it comes later): a read for it here would find nothing on a serial line, time out,
    // and make the next command wait for the line to be quiet first.
    const QByteArray image = s.enterBlock();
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
    m.errors().handleError(QStringLiteral("GetScreenImage"), CErrorHandler::kShowMessage,
                           kMsgNoData);
  }
}

void getPclScreen(LegacyModule &m, io::Session *session, Variant &data, bool &failed) {
  try {
    io::Session &s = need(session);
    s.setTimeout(imageTimeout(m.family(), s.address()));
    s.setReadTerminator(-1);
    s.output(m.family().pclQuery);
    if (m.family().pclReadTimeout > 0) s.setTimeout(m.family().pclReadTimeout);
    const QByteArray dump = readDump(s);
    // The bytes received, the zero a short read stores after them, and one zero more; a dump cut
    // at kPclKeep bytes is followed by one zero.
    QByteArray out = dump;
    out.append(dump.size() < kPclKeep ? 2 : 1, '\0');
    data = bytes(QByteArrayView(out));
    s.setTimeout(10000);
    s.setReadTerminator(10);
  } catch (const std::exception &e) {
    logFailure();
    failed = true;
    data = Variant();
    restore(session);
    const QString why = dynamic_cast<const ComError *>(&e)
                            ? static_cast<const ComError &>(e).info().description
                            : QString::fromLocal8Bit(e.what());
    m.errors().handleError(QStringLiteral("GetPCLScreen"), CErrorHandler::kShowMessageAndDetails,
                           kMsgNoData, ErrorInfo{E_FAIL, {}, why, {}, 0});
  }
}

}  // namespace norvik::legacy::screen
