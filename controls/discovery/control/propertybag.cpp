/*
 * Keeps named values in a vector in the order of their first writing and turns them into JSON and
 * back. Reading, writing, the test for a name and the loading of a file all use one comparison
 * without regard to letter case, so a bag has at most one entry for a name. WriteProperty accepts
 * just the types that typeText can name, and fromJson knows the same names. Loading builds a
 * separate list and puts it in place of the old entries after the last check has passed.
 */
#include "controls/discovery/control/propertybag.h"
#include "controls/discovery/log.h"
#include "platform/automation/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvik::discovery {

namespace {
bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The types must agree before the values are compared: an Integer 1 and a Long 1 count as
// different. A comparison that throws also counts as different, so WriteProperty stores the value
// instead of dropping it.
bool sameValue(const Variant &a, const Variant &b) {
  if (a.type() != b.type()) return false;
  try {
    return a == b;
  } catch (...) {
    logFailure();
    return false;
  }
}

// Serves two purposes: the text is the type name in the file, and an empty text marks a type the
// bag refuses. A type added here also needs a branch in fromJson, and toJson must be able to write
// its value.
QString typeText(VarType t) {
  switch (t) {
    case VarType::Empty:
      return QStringLiteral("Empty");
    case VarType::Boolean:
      return QStringLiteral("Boolean");
    case VarType::Byte:
      return QStringLiteral("Byte");
    case VarType::Integer:
      return QStringLiteral("Integer");
    case VarType::Long:
      return QStringLiteral("Long");
    case VarType::Single:
      return QStringLiteral("Single");
    case VarType::Double:
      return QStringLiteral("Double");
    case VarType::String:
      return QStringLiteral("String");
    default:
      return {};
  }
}

// Does not return, so fromJson can use it as a plain statement and go on as if the check had
// passed.
[[noreturn]] void badFile(const QString &why) {
  throw ComError::runtime(rterr::kTypeMismatch,
                          QStringLiteral("The property bag is not readable: ") + why);
}
}  // namespace

const DispatchTable<PropertyBag> &PropertyBag::dispatchTable() {
  // An argument left out by the caller arrives as Variant::missing(), which the methods tell apart
  // from an Empty value passed as a default.
  static const auto t = DispatchTable<PropertyBag>(QStringLiteral("PropertyBag"))
                            .method(QStringLiteral("ReadProperty"),
                                    [](PropertyBag &b, const QString &n, const Variant &d) {
                                      return b.ReadProperty(n, d);
                                    },
                                    {.defaults = {Variant::missing()}})
                            .method(QStringLiteral("WriteProperty"),
                                    [](PropertyBag &b, const QString &n, const Variant &v,
                                       const Variant &d) { b.WriteProperty(n, v, d); },
                                    {.defaults = {Variant::missing()}});
  return t;
}

// A default is handed back without being stored. An Empty default is a default like any other; the
// error is for a missing one.
Variant PropertyBag::ReadProperty(const QString &name, const Variant &defaultValue) {
  for (const auto &[n, v] : entries_)
    if (sameName(n, name)) return v;
  if (defaultValue.isMissing())
    throw ComError::runtime(rterr::kDataValueNotFound,
                            QStringLiteral("Data value named '%1' not found").arg(name));
  return defaultValue;
}

void PropertyBag::WriteProperty(const QString &name, const Variant &value,
                                const Variant &defaultValue) {
  // Tested before the entries are touched, so a refused value leaves an earlier one under the same
  // name in place.
  if (typeText(value.type()).isEmpty() || value.isArray())
    throw ComError::runtime(
        rterr::kTypeMismatch,
        QStringLiteral("A property bag stores numbers, Booleans and texts only"));
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto &e) { return sameName(e.first, name); });
  if (!defaultValue.isMissing() && sameValue(value, defaultValue)) {
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  // Overwriting keeps the position and the first spelling: writing "host" when the bag holds
  // "Host" changes just the value.
  if (it != entries_.end())
    it->second = value;
  else
    entries_.emplace_back(name, value);
}

// Tells a stored Empty value from a name the bag does not hold, which ReadProperty with an Empty
// default cannot.
bool PropertyBag::contains(const QString &name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto &e) { return sameName(e.first, name); });
}

QByteArray PropertyBag::toJson() const {
  QJsonArray list;
  for (const auto &[n, v] : entries_) {
    QJsonObject o;
    o[QStringLiteral("name")] = n;
    o[QStringLiteral("type")] = typeText(v.type());
    switch (v.type()) {
      case VarType::Empty:
        // Written as JSON null; fromJson goes by the type name and does not look at the value of
        // an "Empty" entry.
        o[QStringLiteral("value")] = QJsonValue();
        break;
      case VarType::Boolean:
        o[QStringLiteral("value")] = v.toBool();
        break;
      case VarType::String:
        o[QStringLiteral("value")] = v.toString();
        break;
      default:
        // Byte, Integer, Long, Single and Double all become a JSON number. A double holds every
        // 32-bit integer exactly, and the type name lets fromJson restore the original type.
        o[QStringLiteral("value")] = v.toDouble();
        break;
    }
    list.append(o);
  }
  QJsonObject root;
  root[QStringLiteral("properties")] = list;
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void PropertyBag::fromJson(const QByteArray &json) {
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    badFile(QStringLiteral("not a JSON object"));
  const QJsonValue props = doc.object().value(QStringLiteral("properties"));
  if (!props.isArray()) badFile(QStringLiteral("no \"properties\" list"));
  const QJsonArray list = props.toArray();
  // Checked before the reserve below, which therefore asks for at most kMaxEntries places.
  if (list.size() > kMaxEntries) badFile(QStringLiteral("too many entries"));
  std::vector<std::pair<QString, Variant>> out;
  out.reserve(size_t(list.size()));
  for (const QJsonValue &e : list) {
    if (!e.isObject()) badFile(QStringLiteral("an entry is not an object"));
    const QJsonObject o = e.toObject();
    const QString name = o.value(QStringLiteral("name")).toString();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue value = o.value(QStringLiteral("value"));
    // toString() gives an empty text for a missing or non-text member, so this test catches those
    // names too. A bad type member likewise ends as an unknown type.
    if (name.isEmpty() || name.size() > 1024)
      badFile(QStringLiteral("an entry without a usable name"));
    Variant v;
    const double d = value.toDouble();
    // Passes whole numbers within the limits: for a Byte 255 passes, while 256 and 1.5 are
    // refused. It must run before the casts, since converting a double outside the target's range
    // is undefined in C++.
    auto whole = [&](double lo, double hi) {
      if (!value.isDouble() || d != std::floor(d) || d < lo || d > hi)
        badFile(name + QStringLiteral(": value out of range"));
    };
    if (type == u"Empty")
      v = Variant();
    else if (type == u"Boolean") {
      if (!value.isBool()) badFile(name + QStringLiteral(": not a Boolean"));
      v = Variant(value.toBool());
    } else if (type == u"Byte") {
      whole(0, 255);
      v = Variant(uint8_t(d));
    } else if (type == u"Integer") {
      whole(-32768, 32767);
      v = Variant(int16_t(d));
    } else if (type == u"Long") {
      whole(-2147483648.0, 2147483647.0);
      v = Variant(int32_t(d));
    } else if (type == u"Single" || type == u"Double") {
      if (!value.isDouble()) badFile(name + QStringLiteral(": not a number"));
      if (type == u"Single") {
        // The limit is about 3.4e38, so 1e39 is refused here and does not reach the cast to float.
        if (std::fabs(d) > std::numeric_limits<float>::max())
          badFile(name + QStringLiteral(": value out of range"));
        v = Variant(float(d));
      } else
        v = Variant(d);
    } else if (type == u"String") {
      if (!value.isString()) badFile(name + QStringLiteral(": not a text"));
      const QString s = value.toString();
      if (s.size() > kMaxText) badFile(name + QStringLiteral(": text too long"));
      v = Variant(s);
    } else
      badFile(name + QStringLiteral(": unknown type"));
    // "Host" and "host" in one file clash here; with both stored, ReadProperty would find just the
    // first.
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const auto &x) { return sameName(x.first, name); });
    if (it != out.end()) badFile(name + QStringLiteral(": stored twice"));
    out.emplace_back(name, std::move(v));
  }
  // Reached after every entry has passed; a load that throws earlier leaves the old contents
  // untouched.
  entries_ = std::move(out);
}

}  // namespace norvik::discovery
