#include "addins/scope/core/settings_transfer.h"
#include "addins/scope/core/strategies.h"
#include "addins/common/setup_file.h"
#include "platform/ui/ui.h"

namespace norvik::scope {

namespace modSettings {

void SendSettingsToScope(AddinModule &m, const QString &path) {
  strategiesOf(m.family()).sendSettings(m, path);
}

void GetSettingsFromScope(AddinModule &m, const QString &path) {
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
  if (!CSetupFile::IsACompatibleFile(path)) {
    critical(m, QStringLiteral("Not a compatible file"));
    return;
  }
  f.ReadFile(path);
  // A file whose header or declared length does not match its bytes has no learn string.
  if (!f.LearnString || f.LearnString->isEmpty()) {
    critical(m, QStringLiteral("Not a compatible file"));
    return;
  }
  if (!m.utilities.IsSupportedModel(f.Model)) {
    critical(m, QStringLiteral("Not a compatible instrument"));
    return;
  }
  io::Session *s = m.utilities.session();
  if (!s) {
    m.errors().HandleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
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
    m.errors().HandleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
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
  QByteArray data;
  bool tooLong = false;
  s.readBlock([&](size_t n) -> uint8_t * {
    // The whole reply is read either way, so nothing stays behind in the instrument's output.
    tooLong = n + 2 + QByteArray::number(qulonglong(n)).size() > limit;
    data.resize(qsizetype(n));
    return reinterpret_cast<uint8_t *>(data.data());
  });
  if (tooLong) {
    critical(m,
             QStringLiteral("The instrument's setup is larger than %1 bytes; no file was written.")
                 .arg(limit));
    return;
  }
  const QByteArray digits = QByteArray::number(qulonglong(data.size()));
  CSetupFile f;
  f.LearnString = QByteArray("#") + QByteArray::number(digits.size()) + digits + data;
  f.Model = idn.value(1).trimmed();
  f.Manufacturer = idn.value(0).trimmed();
  f.version = idn.value(3).trimmed();
  f.WriteFile(path);
}

}  // namespace standard

}  // namespace norvik::scope
