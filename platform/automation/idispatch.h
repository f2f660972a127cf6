#pragma once
// The interface of objects called by member name. Declared apart from dispatch.h so that
// variant.h can name it; include dispatch.h to implement or call it.
#include "platform/automation/object.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

namespace norvik {

class Variant;

enum class InvokeKind : int { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
  return static_cast<InvokeKind>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool hasKind(InvokeKind set, InvokeKind k) {
  return (static_cast<int>(set) & static_cast<int>(k)) != 0;
}

// Reserved member ids.
constexpr int32_t DISPID_VALUE = 0;  // the default member
constexpr int32_t DISPID_UNKNOWN = -1;
constexpr int32_t DISPID_NEWENUM = -4;  // "_NewEnum": an enumerator for For Each

class IDispatch : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(0x00020400, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }

  // Calls member `name` (any letter case). Arguments in their natural order; for a put the new
  // value comes last. A member may write into its arguments (by-reference parameters).
  // A member that does not exist, or not for this kind, throws MemberNotFound (runtime 438);
  // a wrong number of arguments throws runtime 450; what the member throws comes out as it is.
  virtual Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) = 0;
  virtual std::optional<int32_t> dispIdOfName(QStringView name) = 0;
  virtual Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) = 0;
  // The class name that typeName reports for the object.
  virtual QString typeName() { return QStringLiteral("Object"); }
};

}  // namespace norvik
