// Nuvra instrument setup files: the analyzer's learn string ("LMO", "LMI") in a setup file of
// the file-type token "cfg".
#include "addins/analyzer/core/analyzer.h"
#include "addins/common/content_end.h"
#include "addins/common/setup_file.h"
#include "addins/analyzer/log.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/ui/ui.h"
#include "shared/file_dialogs.h"

#include <QDir>

namespace norvik::analyzer::nuvraSettings {

namespace {

const QString kFilter = QStringLiteral("Scope settings (*.cfg)|*.scp|All Files (*.*)|*.*|");

addin::CSetupFile nuvraFile() {
  addin::CSetupFile f;
  f.FileType = QStringLiteral("cfg");
  f.Description = QStringLiteral("Quelvar Standard Instrument Setup File, Version: 1");
  return f;
}

QString startName() {
  QString folder = QDir::currentPath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QStringLiteral("Norvik");
}

void openIfNone(AnalyzerModule &m, const QString &address) {
  if (!m.session) m.open(address);
}

}  // namespace

QString openSettingsFile(QWidget *owner) {
  QString path;
  try {
    bool cancelled = false;
    path = modComDlg32::showOpen(owner, kFilter, startName(), cancelled);
    if (cancelled) return {};
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (!path.isEmpty() && (dot < 0 || path.mid(dot).toUpper() != QLatin1String(".SCP")))
      ui::msgBox(QStringLiteral("error in OpenSettingsFile"), ui::vbCritical, kTitle);
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "open dialog failed:" << e.what();
    return {};
  }
  return path;
}

QString saveSettingsToFile(QWidget *owner) {
  bool cancelled = false;
  QString name = startName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  const QString path =
      modComDlg32::showSave(owner, kFilter, name, QStringLiteral("scp"), cancelled);
  return cancelled ? QString() : path;
}

void sendSettingsToInstrument(AnalyzerModule &m, const QString &path, const QString &address) {
  if (!addin::CSetupFile::isACompatibleFile(path, QStringLiteral("cfg"))) {
    ui::msgBox(QStringLiteral("Not a compatible file"), ui::vbOKOnly, QString());
    return;
  }
  addin::CSetupFile file = nuvraFile();
  try {
    file.readFrom(path);
    openIfNone(m, address);
    QByteArray message("LMI");
    if (file.LearnString) message += *file.LearnString;
    m.session->writeBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(message.constData()),
                                 size_t(message.size())),
        int32_t(message.size()));
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "setup not sent:" << e.what();
    ui::msgBox(QStringLiteral("Error sending Settings to Instrument"), ui::vbOKOnly, QString());
  }
}

void getSettingsFromInstrument(AnalyzerModule &m, const QString &path, const QString &address) {
  addin::CSetupFile file = nuvraFile();
  try {
    openIfNone(m, address);
    io::Session &s = *m.session;
    s.output(QStringView(u"ID?"));
    const QStringList id = s.enterFields();
    s.setReadTerminator(-1);
    s.output(QStringView(u"LMO"));
    s.setTimeout(10000);
    // The learn string may hold any byte and has no end of its own: a bus's message end ends
    // it, and on a stream a silence longer than a working instrument's pauses.
    io::UnframedRules rules;
    rules.silence = addin::kOutputPause;
    rules.silenceEnds = true;
    rules.maxBytes = size_t(kLearnBytes);
    QByteArray reply;
    bool tooLong = false;
    try {
      reply = s.readUnframed(rules);
    } catch (const io::CutOutput &e) {
      if (e.data().size() < kLearnBytes) throw;
      tooLong = true;
    }
    if (tooLong || reply.size() >= kLearnBytes) {
      // A learn string that fills the buffer would be saved cut short: it is refused, and what
      // stays unread is cleared.
      attempt([&] { s.clear(); });
      ui::msgBox(QStringLiteral("The instrument's settings are longer than %1 bytes; no file was "
                                "written.")
                     .arg(kLearnBytes),
                 ui::vbCritical, kTitle);
      return;
    }
    // The reply's last byte is no part of the learn string.
    if (reply.isEmpty())
      throw ComError::runtime(rterr::kInvalidCall, QStringLiteral("no settings received"));
    file.LearnString = reply.left(reply.size() - 1);
    file.Model = id.value(0).trimmed();
    file.Manufacturer.clear();
    file.version = id.value(2).trimmed();
    file.writeTo(path);
  } catch (const std::exception &e) {
    qCWarning(lcAnalyzer) << "setup not read:" << e.what();
    ui::msgBox(QStringLiteral("Error sending Settings to Instrument"), ui::vbOKOnly, QString());
  }
}

}  // namespace norvik::analyzer::nuvraSettings
