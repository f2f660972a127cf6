#include "addins/scope/core/settings_transfer.h"
#include "addins/scope/core/strategies.h"
#include "addins/common/setup_file.h"
#include "platform/io/block.h"
#include "platform/ui/ui.h"

#include <vector>

namespace norvik::scope {

namespace modSettings {

void sendSettingsToScope(AddinModule &m, const QString &path) {
  strategiesOf(m.family()).sendSettings(m, path);
}

void getSettingsFromScope(AddinModule &m, const QString &path) {
  strategiesOf(m.family()).getSettings(m, path);
}

}  // namespace modSettings

namespace {
void critical(AddinModule &m, const QString &text) {
  ui::services().messageBox(text, ui::vbCritical | ui::vbOKOnly, m.family().deliverable);
}
}  // namespace

namespace standard {

void sendSettings(AddinModule &m, const QString &path) {
  CSetupFile f;
  if (!CSetupFile::isACompatibleFile(path)) {
    critical(m, QStringLiteral("Not a compatible file"));
    return;
  }
  f.readFrom(path);
  // A file whose header or declared length does not match its bytes has no learn string.
  if (!f.LearnString || f.LearnString->isEmpty()) {
    critical(m, QStringLiteral("Not a compatible file"));
    return;
  }
  if (!m.utilities.isSupportedModel(f.Model)) {
    critical(m, QStringLiteral("Not a compatible instrument"));
    return;
  }
  io::Session *s = m.utilities.session();
  if (!s) {
    m.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
                           ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    return;
  }
  const QByteArray msg = QByteArray("Syst:Set ") + *f.LearnString;
  s->writeBytes(std::span(reinterpret_cast<const uint8_t *>(msg.constData()), size_t(msg.size())),
                int32_t(msg.size()));
}

void getSettings(AddinModule &m, const QString &path) {
  io::Session *s = m.utilities.session();
  if (!s) {
    m.errors().handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
                           ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    return;
  }
  s->output(QStringView(u"*idn?"));
  const QStringList idn = s->enterFields();
  writeSetupFile(m, *s, idn, path, size_t(m.family().setupBufferBytes));
}

void writeSetupFile(AddinModule &m, io::Session &s, const QStringList &idn, const QString &path,
                    size_t limit) {
  s.output(QStringView(u":SYSTem:SETup?\r\n"));
  s.setReadTerminator(-1);
  s.setTimeout(10000);
  // The reply as the instrument sent it: its block (header as written, data) and closing line
  // feed, at most limit + 1 bytes. A reply that fills the buffer is longer than that.
  std::vector<uint8_t> buffer(limit + 2, 0);
  int32_t count = int32_t(buffer.size());
  s.readBytes(buffer, count);
  if (size_t(count) >= buffer.size()) {
    // What the instrument still sends of it must not become the next reply.
    attempt("clear the rest of an oversized setup", [&] { s.clear(); });
    critical(m,
             QStringLiteral("The instrument's setup is larger than %1 bytes; no file was written.")
                 .arg(limit));
    return;
  }
  // A short read counts the zero it stores after the bytes received.
  size_t n = size_t(count) - 1;
  const std::span<const uint8_t> reply(buffer.data(), n);
  const io::BlockHeader header = io::parseBlockHeader(reply);
  if (header.status != io::HeaderStatus::Complete || header.headerLength + header.dataLength > n)
    throw ComError(E_UNEXPECTED,
                   QStringLiteral("The setup reply from %1 is no whole block (%2 bytes arrived).")
                       .arg(s.address())
                       .arg(n));
  // The closing line feed is no part of the learn string.
  if (n > header.headerLength + header.dataLength && buffer[n - 1] == '\n') --n;
  CSetupFile f;
  f.LearnString = QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(n));
  f.Model = idn.value(1).trimmed();
  f.Manufacturer = idn.value(0).trimmed();
  f.version = idn.value(3).trimmed();
  f.writeTo(path);
}

}  // namespace standard

}  // namespace norvik::scope
