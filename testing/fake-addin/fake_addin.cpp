#include "testing/fake-addin/fake_addin.h"

#include "platform/automation/error.h"
#include "platform/automation/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

namespace norvik::test {
namespace {

QString baseOf(const QString &modulePath) {
  const QFileInfo fi(modulePath);
  QString name = fi.fileName();
  if (name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive)) name.chop(3);
  return fi.absoluteDir().filePath(name);
}

QString argText(const Variant &v) {
  try {
    if (v.isEmpty()) return QStringLiteral("Empty");
    if (v.isArray()) return typeName(v);
    return v.toString();
  } catch (const std::exception &) {
    return typeName(v);
  }
}

Variant jsonNumbers(const QJsonArray &a) {
  std::vector<double> v;
  v.reserve(size_t(a.size()));
  for (const auto &x : a) v.push_back(x.toDouble());
  return doubles(v);
}

}  // namespace

QString FakeAddIn::scriptPathOf(const QString &modulePath) {
  return baseOf(modulePath) + QStringLiteral(".json");
}
QString FakeAddIn::recordPathOf(const QString &modulePath) {
  return baseOf(modulePath) + QStringLiteral(".calls");
}

void FakeAddIn::readScript() {
  QFile f(scriptPathOf(modulePath_));
  if (f.open(QIODevice::ReadOnly)) script_ = QJsonDocument::fromJson(f.readAll()).object();
}

FakeAddIn::FakeAddIn(const QString &modulePath) : modulePath_(modulePath) {
  readScript();
  recordPath_ = script_.value(QStringLiteral("record")).toString(recordPathOf(modulePath));
  actionType_ = script_.value(QStringLiteral("initialActionType")).toInt(0);
  modifiedMenuName_ = script_.value(QStringLiteral("menuName")).toString();
  record(QStringLiteral("create"));
}

void FakeAddIn::record(const QString &line) {
  QFile f(recordPath_);
  if (f.open(QIODevice::Append | QIODevice::Text)) f.write(line.toUtf8() + '\n');
}

bool FakeAddIn::isMissing(const QString &member) const {
  for (const auto &m : script_.value(QStringLiteral("missing")).toArray())
    if (m.toString().compare(member, Qt::CaseInsensitive) == 0) return true;
  if (member.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0 &&
      !script_.value(QStringLiteral("version")).isString())
    return true;
  return false;
}

std::optional<int32_t> FakeAddIn::dispIdOfName(QStringView) { return std::nullopt; }

Variant FakeAddIn::invokeId(int32_t dispid, InvokeKind, std::span<Variant>) {
  throw MemberNotFound(QStringLiteral("#") + QString::number(dispid));
}

Variant FakeAddIn::invoke(QStringView name, InvokeKind kind, std::span<Variant> args) {
  const QString member = name.toString();
  QString line;
  if (hasKind(kind, InvokeKind::PropertyPut | InvokeKind::PropertyPutRef))
    line = QStringLiteral("put ") + member + QLatin1Char('=') +
           (args.empty() ? QString() : argText(args.back()));
  else if (hasKind(kind, InvokeKind::Method))
    line = QStringLiteral("call ") + member;
  else
    line = QStringLiteral("get ") + member;
  if (!hasKind(kind, InvokeKind::PropertyPut | InvokeKind::PropertyPutRef) && !args.empty()) {
    QStringList texts;
    for (const Variant &a : args) texts << argText(a);
    line += QLatin1Char('(') + texts.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  record(line);
  if (isMissing(member)) throw MemberNotFound(member);
  return dispatch(member.toLower(), kind, args);
}

QJsonObject FakeAddIn::currentCapture() const {
  const QJsonArray captures = script_.value(QStringLiteral("captures")).toArray();
  if (captures.isEmpty()) return {};
  const int i = std::min<int>(captures_ - 1, int(captures.size()) - 1);
  return captures.at(std::max(0, i)).toObject();
}

void FakeAddIn::runCapture() {
  readScript();  // a test may change the script between captures
  ++captures_;
  cancelReads_ = 0;
  const QJsonObject c = currentCapture();
  cancel_ = false;
  // The connection step is over: the result members start empty.
  actionType_ = 0;
  dataType_ = 0;
  preamble_ = Variant();
  ydata_ = Variant();
  xyDescription_.clear();
  hpgl2_ = Variant();
  pcl_ = Variant();
  bmpFilePath_.clear();

  actionType_ = c.value(QStringLiteral("actionType")).toInt(0);
  dataType_ = c.value(QStringLiteral("dataType")).toInt(0);
  if (c.contains(QStringLiteral("modifiedMenuName")))
    modifiedMenuName_ = c.value(QStringLiteral("modifiedMenuName")).toString();
  if (c.contains(QStringLiteral("preamble")))
    preamble_ = jsonNumbers(c.value(QStringLiteral("preamble")).toArray());
  if (c.contains(QStringLiteral("ydata"))) {
    const QJsonObject y = c.value(QStringLiteral("ydata")).toObject();
    const QJsonArray values = y.value(QStringLiteral("values")).toArray();
    if (y.value(QStringLiteral("type")).toString() == QLatin1String("Byte")) {
      std::vector<uint8_t> v;
      for (const auto &x : values) v.push_back(uint8_t(x.toInt()));
      ydata_ = bytes(std::span<const uint8_t>(v));
    } else {
      std::vector<int16_t> v;
      for (const auto &x : values) v.push_back(int16_t(x.toInt()));
      ydata_ = integers(v);
    }
  }
  xyDescription_ = c.value(QStringLiteral("xyDescription")).toString();
  if (c.contains(QStringLiteral("hpgl2"))) {
    const QJsonObject h = c.value(QStringLiteral("hpgl2")).toObject();
    if (h.contains(QStringLiteral("strings"))) {
      QStringList list;
      for (const auto &x : h.value(QStringLiteral("strings")).toArray()) list << x.toString();
      hpgl2_ = strings(list);
    } else {
      QByteArray b = h.value(QStringLiteral("text")).toString().toLatin1();
      b.append(QByteArray(h.value(QStringLiteral("zeros")).toInt(0), '\0'));
      hpgl2_ = bytes(QByteArrayView(b));
    }
  }
  if (c.contains(QStringLiteral("pcl"))) {
    const QJsonObject p = c.value(QStringLiteral("pcl")).toObject();
    const QByteArray b =
        p.contains(QStringLiteral("base64"))
            ? QByteArray::fromBase64(p.value(QStringLiteral("base64")).toString().toLatin1())
            : p.value(QStringLiteral("text")).toString().toLatin1();
    pcl_ = bytes(QByteArrayView(b));
  }
  if (c.contains(QStringLiteral("image"))) {
    QFile source(c.value(QStringLiteral("image")).toString());
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/qvrXXXXXX.bmp"));
    copy.setAutoRemove(false);
    if (source.open(QIODevice::ReadOnly) && copy.open()) {
      copy.write(source.readAll());
      bmpFilePath_ = copy.fileName();
    }
  }
  execute_ = c.value(QStringLiteral("execute")).toString();
}

Variant FakeAddIn::dispatch(const QString &m, InvokeKind kind, std::span<Variant> args) {
  const bool put = hasKind(kind, InvokeKind::PropertyPut | InvokeKind::PropertyPutRef);
  auto value = [&]() -> Variant & {
    if (args.empty()) throw ComError::runtime(rterr::kWrongArgCount);
    return args.back();
  };
  if (m == QLatin1String("version") && !put)
    return Variant(script_.value(QStringLiteral("version")).toString());
  if (m == QLatin1String("menuname") && !put)
    return Variant(script_.value(QStringLiteral("menuName")).toString());
  if (m == QLatin1String("supportedinstruments") && !put)
    return Variant(script_.value(QStringLiteral("supportedInstruments")).toString());
  if (m == QLatin1String("registrykey") && put) {
    registryKey_ = value().toString();
    return {};
  }
  if (m == QLatin1String("actiontype")) {
    if (put) {
      actionType_ = value().toLong();
      return {};
    }
    return Variant(actionType_);
  }
  if (m == QLatin1String("datatype") && !put) return Variant(dataType_);
  if (m == QLatin1String("showdialog") && put) {
    showDialog_ = value().toBool();
    return {};
  }
  if (m == QLatin1String("getdatafrominstrument") && !put) {
    runCapture();
    return {};
  }
  if (m == QLatin1String("cancel") && !put) {
    const QJsonValue c = currentCapture().value(QStringLiteral("cancel"));
    if (c.isArray()) {
      const QJsonArray reads = c.toArray();
      const int i = std::min<int>(cancelReads_++, int(reads.size()) - 1);
      return Variant(i >= 0 && reads.at(i).toBool());
    }
    return Variant(c.toBool(false));
  }
  if (m == QLatin1String("modifiedmenuname") && !put) return Variant(modifiedMenuName_);
  if (m == QLatin1String("bmpfilepath") && !put) return Variant(bmpFilePath_);
  if (m == QLatin1String("xydescription") && !put) return Variant(xyDescription_);
  if (m == QLatin1String("preamble") && !put) return preamble_;
  if (m == QLatin1String("ydata") && !put) return ydata_;
  if (m == QLatin1String("xydata") && !put) return Variant();
  if (m == QLatin1String("hpgl2data") && !put) return hpgl2_;
  if (m == QLatin1String("hppcldata") && !put) return pcl_;
  if (m == QLatin1String("execute") && !put) {
    if (args.empty()) throw ComError::runtime(rterr::kWrongArgCount);
    return Variant(args[0].toLong() == 1 ? execute_ : QString());
  }
  throw MemberNotFound(m);
}

}  // namespace norvik::test
