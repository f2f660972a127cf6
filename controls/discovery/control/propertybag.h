#pragma once
// The property bag of the discovery control's classes: named, typed values in the order they
// were first written, as a container stores them with its form. Callable by member name
// (ReadProperty, WriteProperty) and through IPropertyBag.
//
// File form (JSON, UTF-8): {"properties": [{"name": "...", "type": "String", "value": ...}, ...]}
// with the types "Empty", "Boolean", "Byte", "Integer" (16-bit), "Long" (32-bit), "Single",
// "Double" and "String". Names compare without regard to letter case.
#include "platform/automation/dispatch.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace norvik::discovery {

class IPropertyBag : public virtual IDispatch {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{5B1E2A77-3C4D-4E8F-9A61-7D2C0B4E8F13}")); }
  // The stored value; the default when the bag holds none; runtime error 327 when it holds
  // none and no default was given.
  virtual Variant ReadProperty(const QString &name,
                               const Variant &defaultValue = Variant::missing()) = 0;
  // Stores the value; a value equal to the given default is not stored (an earlier one is removed).
  virtual void WriteProperty(const QString &name, const Variant &value,
                             const Variant &defaultValue = Variant::missing()) = 0;
};

class PropertyBag : public Dispatchable<PropertyBag, IPropertyBag> {
 public:
  static ComPtr<PropertyBag> create() { return makeObject<PropertyBag>(); }
  static const DispatchTable<PropertyBag> &dispatchTable();

  Variant ReadProperty(const QString &name,
                       const Variant &defaultValue = Variant::missing()) override;
  void WriteProperty(const QString &name, const Variant &value,
                     const Variant &defaultValue = Variant::missing()) override;

  bool contains(const QString &name) const;
  const std::vector<std::pair<QString, Variant>> &entries() const { return entries_; }

  QByteArray toJson() const;
  // Replaces the contents; throws ComError (runtime 13) for a malformed text, an unknown type or
  // a value out of its type's range. At most kMaxEntries entries and kMaxText characters a text.
  void fromJson(const QByteArray &json);
  static constexpr int kMaxEntries = 10000;
  static constexpr int kMaxText = 1 << 20;

 private:
  std::vector<std::pair<QString, Variant>> entries_;
};

}  // namespace norvik::discovery
