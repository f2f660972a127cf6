// CScope: the add-in's own session to the oscilloscope, identification, run control, channel
// display state, and screen image, trace and mask transfers.
#include "addins/scope/core/scope_addin.h"
#include "addins/scope/log.h"
#include "platform/files/safe_save.h"
#include "addins/scope/core/strategies.h"
#include "platform/io/manager.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/temp_file_name.h"
#include "platform/automation/errors.h"

#include <QFile>

namespace norvik::scope {

namespace {

// The line end and spaces around a reply are trimmed before parsing. A reply that is no truth
// value gives nullopt, so each caller picks its own fallback: the display queries fall back to
// false, and identify leaves ver3 as it was.
std::optional<bool> truth(const QString &reply) {
  return rt::parseBool(QStringView(reply).trimmed());
}

// The reply is read as a double first, so forms such as "8" and "+8.0E+0" both give 8, and is then
// narrowed to 16 bits. Text that is no number throws a type mismatch and a value out of range an
// overflow, so callers need a try block around it.
int16_t toShort(const QString &reply) {
  bool ok = false;
  const double v = reply.trimmed().toDouble(&ok);
  if (!ok) throw ComError::runtime(rterr::kTypeMismatch);
  const auto s = rt::toInteger(v);
  if (!s) throw ComError::runtime(rterr::kOverflow);
  return *s;
}

}  // namespace

// Without a session the command is dropped silently; callers such as ChanDisp's users need no
// check of their own for that.
void CScope::Output(const QString &cmd) {
  if (session_) session_->output(QStringView(cmd));
}

void CScope::ChanDisp(int16_t chan, bool disp) {
  // Channels count from 1, and channelCount_ comes from the model table read in Connect. Anything
  // outside that range is ignored rather than sent.
  if (!session_ || chan < 1 || chan > channelCount_) return;
  Output(QStringLiteral(":CHAN%1:DISP %2")
             .arg(chan)
             .arg(disp ? QStringLiteral("ON") : QStringLiteral("OFF")));
}

bool CScope::IsChanDisp(const QString &chan) { return displayState(chan).value_or(false); }

// Keeps "off" apart from "unknown": a failed query or an unreadable reply gives nullopt, which
// IsChanDisp turns into false. The name comes without its colon, so "POD1" is asked as
// ":POD1:DISP?".
std::optional<bool> CScope::displayState(const QString &chan) {
  try {
    const QString r =
        need(session_.get()).query(QStringLiteral(":") + chan + QStringLiteral(":DISP?"));
    return truth(r);
  } catch (const std::exception &) {
    logFailure();
    return std::nullopt;
  }
}

// A failure counts as not displayed, so velixExtraSources then leaves the math source out of the
// capture.
bool CScope::IsMathDisp() {
  try {
    return truth(need(session_.get()).query(u":MATH:DISP?")).value_or(false);
  } catch (const std::exception &) {
    logFailure("math display state");
    return false;
  }
}

bool CScope::IsAnyOneDisp() {
  // Each test is a round trip to the instrument, and the search ends at the first channel found
  // on. The pods are asked last, and only on a mixed-signal instrument.
  for (int n = 1; n <= channelCount_; ++n)
    if (IsChanDisp(QStringLiteral("CHAN%1").arg(n))) return true;
  if (id_.mso) return IsChanDisp(QStringLiteral("POD1")) || IsChanDisp(QStringLiteral("POD2"));
  return false;
}

bool CScope::IsRunning() {
  try {
    // Running is the bit of value 8 in the reply: 40 (32 + 8) counts as running, 32 does not.
    // SetStopMode makes the same test, so the two must change together.
    return (toShort(need(session_.get()).query(QStringView(module_.family().runStateQuery))) & 8) !=
           0;
  } catch (const std::exception &) {
    logFailure();
    return false;
  }
}

// Stores the replies as text for RestoreChanState to send back. The channel or pod number is
// itself the index, so the limits of 4 and 2 also bound the array access. A failed query is
// logged, leaves that slot's earlier text and does not stop the remaining ones.
void CScope::SaveChanState() {
  if (!session_) return;
  for (int n = 1; n <= channelCount_ && n <= 4; ++n) {
    try {
      chanStates_[size_t(n)] = session_->query(QStringLiteral(":CHAN%1:DISP?").arg(n)).trimmed();
    } catch (const std::exception &) {
      logFailure();
    }
  }
  if (!id_.mso) return;
  for (int n = 1; n <= 2; ++n) {
    try {
      podStates_[size_t(n)] = session_->query(QStringLiteral(":POD%1:DISP?").arg(n)).trimmed();
    } catch (const std::exception &) {
      logFailure();
    }
  }
}

// Needs an earlier SaveChanState, whose replies become the command arguments unchanged: a saved
// "1" for channel 2 is sent as ":CHAN2:DISP 1". The loop limits must match those used for saving.
void CScope::RestoreChanState() {
  if (!session_) return;
  for (int n = 1; n <= channelCount_ && n <= 4; ++n)
    session_->output(QStringView(QStringLiteral(":CHAN%1:DISP ").arg(n) + chanStates_[size_t(n)]));
  if (!id_.mso) return;
  for (int n = 1; n <= 2; ++n)
    session_->output(QStringView(QStringLiteral(":POD%1:DISP ").arg(n) + podStates_[size_t(n)]));
}

namespace standard {

// The firmware major of the fourth field ("5.20.0001" gives 5); unchanged when it is no number.
void firmwareMajor(CScope::Identity &id, const QStringList &fields) {
  if (fields.size() <= 3) return;
  bool ok = false;
  const int major = fields[3].split(QLatin1Char('.'))[0].trimmed().toInt(&ok);
  // The range is checked before the cast, since a larger number would otherwise be cut to a wrong
  // 16-bit value.
  if (ok && major >= -32768 && major <= 32767) id.fwMajor = int16_t(major);
}

// Mixed-signal instruments name "MSO" among their options. A failing read tests the text read
// before it.
void askOptions(CScope::Identity &id, io::Session &s, QString &reply) {
  try {
    reply = s.query(u"*OPT?");
  } catch (const std::exception &) {
    logFailure();
  }
  id.mso = reply.contains(QLatin1String("MSO"), Qt::CaseInsensitive);
}

void identify(CScope &scope, io::Session &s, const QStringList &fields, QString reply) {
  CScope::Identity &id = scope.identity();
  firmwareMajor(id, fields);
  if (fields.size() > 3) {
    const QStringList parts = fields[3].split(QLatin1Char('.'));
    double mm = 0;
    if (parts.size() > 1) {
      bool ok2 = false;
      // Only the first two parts are joined, because a second point would make the text no number:
      // "5.20.0001" becomes "5.20", which passes the 5.2 test, while "5.10.0001" becomes 5.1 and
      // does not. With a single part or unreadable text mm stays 0, so ver52 is false.
      mm = (parts[0].trimmed() + QLatin1Char('.') + parts[1].trimmed()).toDouble(&ok2);
      if (!ok2) mm = 0;
    }
    id.ver52 = mm >= 5.2;
  }
  askOptions(id, s, reply);
  try {
    reply = s.query(u":SYST:DATA:VER? \"WAV:FEAT\"");
  } catch (const std::exception &) {
    logFailure();
  }
  if (const auto b = truth(reply)) id.ver3 = *b;
}

}  // namespace standard

// Returns false when the query fails or the reply is blank; the address is kept in either case. A
// model that is not in the table still connects, with channelCount_ left as it was.
bool CScope::Connect(const QString &conn) {
  address_ = conn;
  QString reply;
  try {
    reply = io::askOnSession(session_, conn, [](io::Session &s) { return s.query(u"*IDN?"); });
  } catch (const std::exception &e) {
    qCInfo(lcScope) << "CScope.Connect" << conn << "failed:" << e.what();
    return false;
  }
  if (reply.trimmed().isEmpty()) return false;
  const QStringList fields = reply.trimmed().split(QLatin1Char(','));
  if (fields.size() > 1) model_ = fields[1];
  // The build's own strategy fills in the identity here. It needs the open session, because the
  // standard one sends further queries.
  strategiesOf(module_.family()).identify(*this, *session_, fields, reply);
  const QStringList models = module_.utilities.modelList().split(QLatin1Char(','));
  const QStringList counts = module_.utilities.channelList().split(QLatin1Char(','));
  // The two lists run in parallel, so the position of the model gives its channel count. With the
  // Velix family's lists, VX1604 is at index 7, where the counts hold 4.
  for (qsizetype i = 0; i < models.size(); ++i) {
    if (models[i].compare(model_, Qt::CaseInsensitive) == 0) {
      if (i < counts.size()) {
        bool ok = false;
        const int c = counts[i].trimmed().toInt(&ok);
        if (ok && c >= 0 && c <= 32767) channelCount_ = int16_t(c);
      }
      break;
    }
  }
  return true;
}

// Called in pairs around a reading: true notes in wasRunning_ whether the instrument runs and
// stops it if so, false starts it again only if it ran before. Errors are logged and do not reach
// the caller.
void CScope::SetStopMode(bool startOfReading) {
  try {
    if (startOfReading) {
      wasRunning_ =
          (toShort(need(session_.get()).query(QStringView(module_.family().runStateQuery))) & 8) !=
          0;
      if (wasRunning_) session_->output(QStringView(u":STOP"));
    } else if (wasRunning_) {
      need(session_.get()).output(QStringView(u":RUN"));
    }
  } catch (...) {
    logFailure();
    module_.errors().handleError(QStringLiteral("SetRunStopMode, model# = "),
                                 CErrorHandler::kLogOnly, -1);
  }
}

// ---- Screen image, trace and mask --------------------------------------------------------

QString CScope::changeExtension(const QString &path, const QString &ext) {
  // The new extension must bring its own point: "a.bmp" with ".tif" gives "a.tif". A path without
  // a point comes back unchanged.
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return path;
  return path.left(dot) + ext;
}

// The error flag is only ever set, not cleared, so a caller must initialise it before the call.
void CScope::WriteBytesToFile(const QString &path, const QByteArray &bytes, bool &error) {
  // The file is replaced as a whole: a failed write keeps what was there.
  if (!files::saveFile(path, bytes).isEmpty()) error = true;
}

namespace standard {

QByteArray screenImage(CScope &scope, io::Session &s, bool gray, bool invert) {
  const bool newFw = scope.firmwareMajor() >= 5;
  const QString format = s.query(newFw ? u":SAVE:IMAGE:FORMat?" : u":HARDCOPY:FORMat?");
  // Changed only after the text reply has been read: the image block may hold bytes of value 10,
  // which must not end the read. GetBitMap sets the terminator back to 10 afterwards, on success
  // and on failure.
  s.setReadTerminator(-1);
  if (!format.contains(QLatin1String("BMP"), Qt::CaseInsensitive))
    s.output(QStringView(newFw ? u":SAVE:IMAGE:FORMat BMP" : u":HARDCOPY:FORMat BMP"));
  s.output(QString((scope.firmwareMajor() > 4 ? QStringLiteral(":HARDcopy:INKSaver")
                                              : QStringLiteral(":HARDcopy:IGCOlor")) +
                   (invert ? QStringLiteral(" 1") : QStringLiteral(" 0"))));
  // Goes by the format reported before any switch above: "BMP8" is left set and requested as BMP8,
  // while "PNG" is switched to BMP and requested as BMP.
  const QString kind =
      format.contains(QLatin1String("BMP8")) ? QStringLiteral("BMP8") : QStringLiteral("BMP");
  s.output(QString(QStringLiteral(":DISPlay:DATA? ") + kind + QStringLiteral(", SCReen, ") +
                   (gray ? QStringLiteral("GRAY") : QStringLiteral("COLor"))));
  return s.enterBlock();
}

}  // namespace standard

// The path is purely a result: a new temporary name replaces whatever the caller passed. Without a
// session both path and error stay untouched.
void CScope::GetBitMap(QString &filePath, bool &error, bool gray, bool invert) {
  if (!session_) return;
  io::Session &s = *session_;
  QByteArray bytes;
  try {
    QString why;
    filePath = modTempFileName::makeTempFileName(QStringLiteral("qvr"), &why);
    if (filePath.isEmpty()) throw ComError(E_FAIL, why);
    const int32_t old = s.timeout();
    // A screen image can take long to arrive, so the time-out is raised to 210 s for the transfer
    // and the old value put back after it.
    s.setTimeout(210000);
    bytes = strategiesOf(module_.family()).screenImage(*this, s, gray, invert);
    s.setTimeout(old);
    s.setReadTerminator(10);
  } catch (...) {
    logFailure();
    error = true;
    // Setting the time-out may itself throw on a broken session; catching that here lets the
    // terminator reset, the message and the file removal still follow.
    try {
      s.setTimeout(10000);
    } catch (...) {
      logFailure();
    }
    s.setReadTerminator(10);
    module_.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage,
                                 202);
    // The temporary file is never handed on after a failure: nothing is left behind.
    if (!filePath.isEmpty()) QFile::remove(filePath);
    // The path still holds the removed file's name, so callers must go by the error flag.
    return;
  }
  WriteBytesToFile(filePath, bytes, error);
}

// The caller's path supplies folder and base name, and returns with the extension ".tif". It is
// changed only after the block has arrived, so a read that throws leaves it alone; such exceptions
// pass to the caller, unlike in GetBitMap.
void CScope::GetTIFF(QString &filePath) {
  if (!session_) return;
  session_->output(QStringView(u":DISPlay:DATA? TIFF, GRAT, MON"));
  const QByteArray bytes = session_->enterBlock();
  filePath = changeExtension(filePath, QStringLiteral(".tif"));
  bool error = false;
  WriteBytesToFile(filePath, bytes, error);
}

void CScope::GetMask(QString &filePath) {
  if (!session_) return;
  session_->output(QStringView(u":MTESt:DATA?"));
  const QByteArray bytes = session_->enterBlock();
  filePath = changeExtension(filePath, QStringLiteral(".msk"));
  bool error = false;
  WriteBytesToFile(filePath, bytes, error);
}

// Builds a definite-length block. The header must end in "#8", which announces eight length
// digits: 1234 bytes give "#800001234" followed by the data. The limit of 99999999 is the largest
// length eight digits can express.
QByteArray CScope::uploadMessage(QByteArrayView header, const QByteArray &file) {
  // The block counts exactly the bytes it carries (the file's stored bytes are the block data
  // the instrument sent, without the line feed that ended its reply).
  constexpr qsizetype kLimit = 99999999;
  if (file.isEmpty()) throw ComError(E_FAIL, QStringLiteral("The file is empty."));
  if (file.size() > kLimit)
    throw ComError(E_FAIL, QStringLiteral("The file is too large to send."));
  QByteArray msg;
  msg.reserve(header.size() + 8 + file.size());
  msg += header;
  msg += QByteArray::number(file.size()).rightJustified(8, '0');
  msg += file;
  return msg;
}

namespace {
QByteArray readWholeFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw ComError::runtime(rterr::kFileNotFound, QStringLiteral("File not found"));
  // Checked before reading, so an oversized file is not loaded into memory; the limit is the one
  // uploadMessage applies.
  if (f.size() > 99999999) throw ComError(E_FAIL, QStringLiteral("The file is too large to send."));
  const QByteArray data = f.readAll();
  // A short read must not pass as a whole file, since the block would then carry truncated data
  // with a matching length.
  if (data.size() != f.size())
    throw ComError::runtime(rterr::kInputPastEnd, QStringLiteral("Input past end of file"));
  return data;
}
}  // namespace

// Sends through the module's session, not through session_, which the Get methods read from. The
// path is changed before the file is read, so the caller sees the ".tif" name even if reading
// throws.
void CScope::LoadTIFF(QString &filePath) {
  filePath = changeExtension(filePath, QStringLiteral(".tif"));
  const QByteArray msg = uploadMessage("DISP:DATA TIFF, #8", readWholeFile(filePath));
  need(module_.utilities.session())
      .writeBytes(std::span(reinterpret_cast<const uint8_t *>(msg.constData()), size_t(msg.size())),
                  int32_t(msg.size()));
}

// Unlike LoadTIFF, uses the path exactly as given and reports a missing connection as a message.
// The file is read first, so an unreadable file throws before the connection is looked at.
void CScope::LoadMask(const QString &filePath) {
  const QByteArray file = readWholeFile(filePath);
  io::Session *s = module_.utilities.session();
  if (!s) {
    module_.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage,
                                 115,
                                 ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    return;
  }
  const QByteArray msg = uploadMessage(":MTEST:DATA #8", file);
  // The cast to int32_t cannot overflow, because uploadMessage caps the file below 100 million
  // bytes.
  s->writeBytes(std::span(reinterpret_cast<const uint8_t *>(msg.constData()), size_t(msg.size())),
                int32_t(msg.size()));
}

}  // namespace norvik::scope
