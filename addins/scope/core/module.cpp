// Module-wide state of a loaded build, its string table and the model-table override reader.
#include "addins/scope/core/scope_addin.h"
#include "addins/common/module.h"
#include "addins/scope/dialog/fnvdlg.h"
#include "shared/product.h"
#include "platform/settings/settings.h"
#include "platform/automation/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace norvik::scope {

// Holds what the objects of one loaded build share: the settings key, the error handler, the
// dialog and the instrument session, along with its texts and a reader for override files. The
// dialog and the session are made on first use and then kept, while the error handler is replaced
// for each capture. Settings go through the current key, so a key set by the host takes effect on
// the next read or write. An unknown text id gives an empty string.
QString addinString(const Family &family, int32_t id) {
  switch (id) {
    case 115:
      return QStringLiteral("No connection.");
    case 116:
      return QStringLiteral("Incorrect model.");
    case 117:
      return QStringLiteral("No connection, please try again.");
    case 121:
      return QStringLiteral("The instrument is not connected.");
    case 202:
      return QStringLiteral("Error retreiving scope data.");
    case 1009:
      return QStringLiteral("Get Screen Image");
    case 1010:
      return QStringLiteral("Get Waveform Data");
    case 1011:
      return QStringLiteral("Waveform Selection");
    case 1013:
      return QStringLiteral("Number of Points:");
    case 1015:
      return QStringLiteral("Scope Settings");
    case 1016:
      return QStringLiteral("Get setting from scope and save to file");
    case 1017:
      return QStringLiteral("Open file and send settings to scope");
    // The entries that differ between the builds carry the family name.
    case 1019:
      return QStringLiteral("This Add-In supports the ") + family.menuName + QLatin1Char('.');
    case 1020:
      return QStringLiteral("Find Instrument");
    case 1022:
      return QStringLiteral("OK");
    case 1023:
      return family.menuName + QStringLiteral(" Add-In");
    default:
      return {};
  }
}

// Returns the first match, with section and key compared without regard to case. No value means
// that the file cannot be opened or the key is not there; a key with nothing after the equals sign
// gives an empty text instead.
std::optional<QString> readIniValue(const QString &path, const QString &section,
                                    const QString &key) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Override files are small; anything beyond 1 MB is no model table.
  const QByteArray all = f.read(std::min<qint64>(f.size(), 1 << 20));
  bool inSection = false;
  for (QByteArray line : all.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      const qsizetype close = line.indexOf(']');
      // For "[abc]" the bracket is at 4 and three letters are taken. Without a closing bracket the
      // rest of the line is the name.
      const QString name = QString::fromLatin1(line.mid(1, close < 0 ? -1 : close - 1)).trimmed();
      inSection = name.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    // The first equals sign divides the line, so further ones stay part of the value.
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    if (QString::fromLatin1(line.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) != 0)
      continue;
    QByteArray v = line.mid(eq + 1).trimmed();
    // Only a matching pair of quotes is removed, and the length test keeps a lone quote from
    // counting as both ends. Blanks inside the quotes survive.
    if (v.size() >= 2 &&
        ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
      v = v.mid(1, v.size() - 2);
    return QString::fromLatin1(v.left(499));
  }
  return std::nullopt;
}

AddinModule::AddinModule(const Family &family, QString modulePath)
    : settingsKey(family.defaultKey),
      utilities(*this),
      family_(family),
      modulePath_(std::move(modulePath)) {
  // Comes last because it uses the family and the module path set above.
  newErrorHandler();
}

AddinModule::~AddinModule() = default;

FNVdlgFenwy &AddinModule::dialog() {
  if (!dialog_) dialog_ = std::make_unique<FNVdlgFenwy>(*this);
  return *dialog_;
}

CScope &AddinModule::scope() {
  if (!scope_) scope_ = std::make_unique<CScope>(*this);
  return *scope_;
}

// The reference is good only until the next newErrorHandler, so it should be fetched anew rather
// than kept across captures.
CErrorHandler &AddinModule::errors() { return *errors_; }

void AddinModule::newErrorHandler() {
  const Family *f = &family_;
  // The text lookup holds the family's address, so the family must outlive the handler.
  errors_ = addin::moduleErrorHandler([f](int32_t id) { return addinString(*f, id); },
                                      family_.deliverable, QFileInfo(modulePath_).absolutePath(),
                                      CErrorHandler::Variant::AddIn);
  errors_->helpFileName(family_.deliverable + QStringLiteral(".hlp"));
}

QString AddinModule::setting(const QString &name, const QString &fallback) const {
  return settings::getSetting(settingsKey, QString::fromLatin1(kSettingsSection), name, fallback);
}

void AddinModule::saveSetting(const QString &name, const QString &value) const {
  settings::saveSetting(settingsKey, QString::fromLatin1(kSettingsSection), name, value);
}

}  // namespace norvik::scope
