#pragma once
// The fields and accessor members that the contract class INorvik of the older add-ins and of
// both analyzer generations shares: the host hands an add-in its settings key, its dialog flag
// and its country code through them, and reads the result of a capture back. Each generation
// adds its own members (GetDataFromInstrument, Execute, ...) and fixes its dispatch ids.
#include "addins/common/log.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <QString>

#include <array>
#include <memory>

namespace norvik::addin {

struct ContractFields {
  bool Cancel = false;
  QString MenuName;  // the family menu name
  int32_t CountryCode = 0;
  int32_t DataType = 0;
  QString ConnectedModel;  // model field of the connected instrument's identification
  bool showDialog = false;
  int32_t ActionType = 0;
  std::array<double, 11> preamble{};  // one waveform preamble block
  Variant yData;
  Variant xyData;
  QString XYDescription;
  Variant HPGL2Data;
  Variant HPPCLData;
  QString BMPfilePath;

  QString ModifiedMenuName() const { return ConnectedModel.isEmpty() ? MenuName : ConnectedModel; }
};

// The dispatch ids of the accessor members in one generation, and the spellings that differ.
struct AccessorIds {
  int32_t PictureBMP, HPPCLData, HPGL2Data, XYDescription, xyData, yData, ActionType, showDialog,
      RegistryKey, BMPfilePath /* 0: no such member */, preamble, ModifiedMenuName, DataType,
      CountryCode, MenuName, Cancel;
  QString cancelName = QStringLiteral("Cancel");
};

// Adds the accessor members to a generation's table. T derives from ContractFields and has
// setRegistryKey(const QString &), which never fails.
template <class T>
DispatchTable<T> &addAccessors(DispatchTable<T> &t, const AccessorIds &ids) {
  t.get(QStringLiteral("PictureBMP"), [](T &) { return Variant(ComPtr<IUnknown>()); },
        {.dispid = ids.PictureBMP})
      .get(QStringLiteral("HPPCLData"), [](T &o) { return o.HPPCLData; }, {.dispid = ids.HPPCLData})
      .get(QStringLiteral("HPGL2Data"), [](T &o) { return o.HPGL2Data; }, {.dispid = ids.HPGL2Data})
      .get(QStringLiteral("XYDescription"), [](T &o) { return o.XYDescription; },
           {.dispid = ids.XYDescription})
      .get(QStringLiteral("xyData"), [](T &o) { return o.xyData; }, {.dispid = ids.xyData})
      .putRef(QStringLiteral("yData"), [](T &o, Variant &v) { o.yData = v; }, {.dispid = ids.yData})
      .get(QStringLiteral("yData"), [](T &o) { return o.yData; }, {.dispid = ids.yData})
      .put(QStringLiteral("ActionType"), [](T &o, int32_t v) { o.ActionType = v; },
           {.dispid = ids.ActionType})
      .get(QStringLiteral("ActionType"), [](T &o) { return o.ActionType; },
           {.dispid = ids.ActionType})
      .put(QStringLiteral("showDialog"), [](T &o, bool v) { o.showDialog = v; },
           {.dispid = ids.showDialog})
      .get(QStringLiteral("showDialog"), [](T &o) { return o.showDialog; },
           {.dispid = ids.showDialog})
      .put(QStringLiteral("RegistryKey"),
           [](T &o, Variant &v) {
             // Errors are ignored: a value that is no text leaves the key as it was.
             QString key;
             if (::norvik::attempt(lcAddin(), "read RegistryKey as text",
                                   [&] { key = v.toString(); }))
               o.setRegistryKey(key);
           },
           {.dispid = ids.RegistryKey});
  if (ids.BMPfilePath != 0)
    t.get(QStringLiteral("BMPfilePath"), [](T &o) { return o.BMPfilePath; },
          {.dispid = ids.BMPfilePath});
  t.get(QStringLiteral("preamble"),
        [](T &o) { return doubles(std::span<const double>(o.preamble)); }, {.dispid = ids.preamble})
      .get(QStringLiteral("ModifiedMenuName"), [](T &o) { return o.ModifiedMenuName(); },
           {.dispid = ids.ModifiedMenuName})
      .get(QStringLiteral("DataType"), [](T &o) { return o.DataType; }, {.dispid = ids.DataType})
      .put(QStringLiteral("CountryCode"), [](T &o, int32_t c) { o.CountryCode = c; },
           {.dispid = ids.CountryCode})
      .get(QStringLiteral("MenuName"), [](T &o) { return o.MenuName; }, {.dispid = ids.MenuName})
      .get(ids.cancelName, [](T &o) { return o.Cancel; }, {.dispid = ids.Cancel});
  return t;
}

// The part of an analyzer generation's contract class that comes from its family: the fields
// set at creation, Execute's answer and where the host's settings key goes. M is the module
// state: family() (menuName, dataType, actionType, executeAnswer) and settingsKey.
template <class M>
class FamilyContract : public ContractFields {
 public:
  explicit FamilyContract(std::shared_ptr<M> module) : module_(std::move(module)) {
    const auto &f = module_->family();
    MenuName = f.menuName;
    DataType = f.dataType;
    ActionType = f.actionType;
  }
  // Action 1 answers the family's text; any other action answers nothing.
  QString Execute(int32_t action) const {
    return action == 1 ? module_->family().executeAnswer : QString();
  }
  void setRegistryKey(const QString &key) { module_->settingsKey = key; }
  M &module() { return *module_; }

 protected:
  std::shared_ptr<M> module_;
};

// Adds Execute(action) to the table of a FamilyContract: the one optional argument is read as a
// number, and a value that is none reads as action 0.
template <class T>
DispatchTable<T> &addExecute(DispatchTable<T> &t, int32_t dispid) {
  t.method(QStringLiteral("Execute"),
           [](T &o, Variant &action, Variant &) {
             int32_t a = 0;
             ::norvik::attempt(lcAddin(), "read Execute's action as a number",
                               [&] { a = action.toLong(); });
             return o.Execute(a);
           },
           {.dispid = dispid, .defaults = {Variant()}});
  return t;
}

// The contract object's ProgID suffix: "<deliverable>.INorvik".
inline QString progIdOf(const QString &deliverable) {
  return deliverable + QStringLiteral(".INorvik");
}

}  // namespace norvik::addin
