// MUtilities: connection and model check, the module session, the model table, the
// acquisition check for maximum-points captures, source names and axis descriptions.
#include "addins/common/utilities.h"
#include "addins/scope/core/strategies.h"
#include "addins/scope/log.h"
#include "platform/io/manager.h"
#include "platform/io/scoped_settings.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/product.h"
#include "platform/automation/errors.h"

#include <QFileInfo>

namespace norvik::scope {

// Connects the module session to an instrument of a supported model and serves the capture steps
// that follow. loadModelTable has to run first, because isConnected accepts a reply only when it
// contains an entry of modelArray_, in any letter case. Once connected, session_ carries the
// run/stop switching and the maximum-points check, while the source helpers work on the session
// their caller passes. The run/stop and word-transfer helpers log a failure and carry on;
// checkMaxPointsSetup lets it reach the caller.
bool Utilities::isSupportedModel(const QString &reply) const {
  // An empty entry matches nothing (it would otherwise accept every instrument).
  for (const QString &m : modelArray_)
    if (!m.isEmpty() && reply.contains(m, Qt::CaseInsensitive)) return true;
  return false;
}

// Only success writes to connected, and a failure leaves it as it was, so the caller has to set it
// to false beforehand.
bool Utilities::isConnected(const QString &address, bool showError, QString &model,
                            bool &connected) {
  CErrorHandler &eh = module_.errors();
  connectFailure_.clear();
  module_.scope().Connect(address);
  // Tells a session that could not be opened from an instrument that did not answer: it turns true
  // only once the query is about to be sent.
  bool asked = false;
  QString reply;
  try {
    reply = io::askOnSession(session_, address, [&](io::Session &s) {
      asked = true;
      io::ScopedSettings kept(s);
      kept.setTimeout(500);
      return s.query(u"*IDN?");
    });
  } catch (const std::exception &e) {
    qCInfo(lcScope) << "isConnected" << address << "failed:" << e.what();
    connectFailure_ = addin::reasonOf(e);
    // A build may take an identification that could not be read (a silent instrument) for an
    // incorrect model; a session that could not be opened is always "No connection.".
    if (!module_.family().silentIsWrongModel || !asked) {
      if (showError)
        eh.handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115);
      return false;
    }
    // An empty reply contains no model entry, so the check below takes the incorrect-model path.
    reply.clear();
  }
  if (!isSupportedModel(reply)) {
    // Dropped so that session() gives null and no later step sends commands to an unsupported
    // instrument. The message that follows appears whatever showError says.
    session_.reset();
    eh.handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 116,
                   ErrorInfo{E_FAIL, {}, QStringLiteral("Incorrect model."), {}, 0});
    return false;
  }
  if (address.contains(QLatin1String("COM"), Qt::CaseInsensitive)) {
    session_->setReadTerminator(10);
    session_->setWriteTerminator(10);
  }
  // Asks again to get the reply split into fields, the second being the model. A failure here is
  // only logged: the connection still counts and model keeps the caller's value.
  try {
    session_->output(QStringView(u"*IDN?"));
    const QStringList fields = session_->enterFields();
    if (fields.size() > 1) model = fields[1].trimmed();
  } catch (...) {
    logFailure();
  }
  connected = true;
  // Every capture connects: the address is written only when the store holds another one, so a
  // capture does not wait for the settings file to reach the disk each time.
  try {
    if (module_.setting(module_.family().menuName) != address)
      module_.saveSetting(module_.family().menuName, address);
  } catch (...) {
    logFailure();
  }
  return true;
}

// Called in pairs: true notes whether the instrument runs and stops it, false starts it again only
// if it was running.
void Utilities::setRunStopMode(bool start) {
  try {
    io::Session &s = need(session_.get());
    if (start) {
      bool ok = false;
      const int v = s.query(u":OPER:COND?").trimmed().toInt(&ok);
      if (!ok) throw ComError::runtime(rterr::kTypeMismatch);
      // Bit 3 is the running state: 40 (32 + 8) counts as running, 32 does not.
      wasRunning_ = (v & 8) != 0;
      if (wasRunning_) s.output(QStringView(u":STOP"));
    } else if (wasRunning_) {
      s.output(QStringView(u":RUN"));
    }
  } catch (...) {
    logFailure();
    module_.errors().handleError(QStringLiteral("SetRunStopMode, model# = "),
                                 CErrorHandler::kLogOnly, -1);
  }
}

int32_t standard::askMaxPointsSetup() {
  return ui::services().messageBox(addin::maxPointsSetupQuestion(),
                                   ui::vbQuestion | ui::vbYesNoCancel,
                                   QString::fromLatin1(kProgramTitle));
}

// Sets returnToDialog on Cancel and never clears it. With No, the capture goes on with the
// instrument's settings as they are.
void Utilities::checkMaxPointsSetup(bool &returnToDialog) {
  io::Session &s = need(session_.get());
  const addin::MaxPointsDialect *own = strategiesOf(module_.family()).maxPoints;
  const addin::MaxPointsDialect &dialect = own ? *own : addin::kTimebaseModeAndAcquireType;
  if (addin::maxPointsSetUp(s, dialect)) return;
  const int32_t answer = standard::askMaxPointsSetup();
  if (answer == ui::vbCancel) {
    returnToDialog = true;
  } else if (answer == ui::vbYes) {
    addin::setUpForMaxPoints(s, dialect);
  }
}

namespace {
// The part of a source setting that names the source: what follows its last "CHAN".
QString sourcePiece(const QString &source) {
  // "CHAN2" gives "2", a name without "CHAN" such as "FUNC" stays whole, and an empty setting
  // means channel 1. The split is case-sensitive, so "chan2" stays whole too.
  return (source.isEmpty() ? QStringLiteral("1") : source).split(QStringLiteral("CHAN")).last();
}
}  // namespace

void Utilities::getSourceOperand(QString &source, int32_t &number, const QString &mathOperand) {
  addin::getSourceOperand(sourcePiece(source), source, number, mathOperand);
}

QString Utilities::getXYDescription(io::Session *session, const QString &src, int16_t bit,
                                    QStringView mathQuery) {
  return addin::getXYDescription(session, sourcePiece(src), bit, mathQuery);
}

bool Utilities::transfersAsWords(io::Session *session, const QString &source) {
  try {
    const QString r = need(session).query(u":ACQuire:TYPE?");
    const QString s = source.toUpper();
    // Tested before the averaging type, so a pod is read as bytes even while the instrument
    // averages.
    if (s.contains(QLatin1String("POD"))) return false;
    return r.contains(QLatin1String("AVER"), Qt::CaseInsensitive) ||
           s.contains(QLatin1String("CHAN")) || s.contains(QLatin1String("FUNC")) ||
           s.contains(QLatin1String("MATH"));
  } catch (...) {
    logFailure();
    return false;
  }
}

QString Utilities::iniPath() const {
  const QFileInfo fi(module_.modulePath());
  // Only the last suffix goes: "scope.v2.dll" gives "scope.v2.ini".
  return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
}

void Utilities::loadModelTable() {
  const QString path = iniPath();
  // An existing .ini file replaces the built-in lists entirely. If it lacks the Model key, the
  // list is empty and no instrument is accepted.
  if (!module_.modulePath().isEmpty() && QFileInfo::exists(path)) {
    const QString section = module_.family().menuName;
    modelList_ = readIniValue(path, section, QStringLiteral("Model")).value_or(QString());
    channelList_ = readIniValue(path, section, QStringLiteral("Channels")).value_or(QString());
  } else {
    modelList_ = module_.family().models;
    channelList_ = module_.family().channels;
  }
  modelArray_ = modelList_.split(QLatin1Char(','));
  supportedText_ = module_.string(1019);
}

// "3" gives "k", "0" nothing, "5" gives "E5", "20" gives "E20" and "21" gives "No edges". Text
// that is no number gives a null string.
QString Utilities::exponentPrefix(const QString &exponent) {
  bool ok = false;
  const double v = exponent.trimmed().toDouble(&ok);
  if (!ok) return {};
  const auto e = rt::toInteger(v);
  if (!e) return {};
  if (const QString letter = prefixLetter(*e); !letter.isNull()) return letter;
  if (*e == 0) return {};
  return *e > 20 ? QStringLiteral("No edges") : QStringLiteral("E") + exponent;
}

QString Utilities::prefixLetter(int exponent) {
  switch (exponent) {
    case 6:
      return QStringLiteral("M");
    case 3:
      return QStringLiteral("k");
    case -3:
      return QStringLiteral("m");
    case -6:
      return QStringLiteral("u");
    case -9:
      return QStringLiteral("n");
    case -12:
      return QStringLiteral("p");
    default:
      return {};
  }
}

}  // namespace norvik::scope
