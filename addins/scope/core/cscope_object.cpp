// The scope session as a public class of the build: its members by name and dispatch id.
#include "addins/scope/core/scope_addin.h"
#include "addins/scope/log.h"

namespace norvik::scope {

namespace {

// The truth value of an argument that may still be Empty (false then).
bool flag(const Variant &v) { return v.isEmpty() ? false : v.toBool(); }

// The layout of the members: the Lumar build has IsVer52 before IsVer3; a build with a
// Pellin-series marker has IsPellinSerie after IsMSO, which moves IsMSO and the methods one on;
// a build with the math-display layout has IsMathDisp after IsChanDisp, which moves the methods
// after it one on.
DispatchTable<CScopeObject> makeTable(bool ver52BeforeVer3, bool pellin, bool mathDisp) {
  using O = CScopeObject;
  DispatchTable<O> t(QStringLiteral("CScope"));
  const int32_t more = pellin ? 1 : 0;
  const auto id = [&](int32_t base) {
    return base + more + (mathDisp && base >= 0x6003000B ? 1 : 0);
  };
  // The read-only properties, 0x68030003 (or 0x68030004) down to 0x68030000.
  t.get(QStringLiteral("IsMSO"), [](O &o) { return o.scope().IsMSO(); },
        {.dispid = 0x68030003 + more});
  if (pellin)
    t.get(QStringLiteral("IsPellinSerie"), [](O &o) { return o.scope().IsPellinSerie(); },
          {.dispid = 0x68030003});
  if (ver52BeforeVer3) {
    t.get(QStringLiteral("IsVer52"), [](O &o) { return o.scope().IsVer52(); },
          {.dispid = 0x68030002});
    t.get(QStringLiteral("IsVer3"), [](O &o) { return o.scope().IsVer3(); },
          {.dispid = 0x68030001});
  } else {
    t.get(QStringLiteral("IsVer3"), [](O &o) { return o.scope().IsVer3(); },
          {.dispid = 0x68030002});
    t.get(QStringLiteral("IsVer52"), [](O &o) { return o.scope().IsVer52(); },
          {.dispid = 0x68030001});
  }
  t.get(QStringLiteral("ChannelCount"), [](O &o) { return o.scope().ChannelCount(); },
        {.dispid = 0x68030000});
  // The methods from 0x60030005 on, in slot order.
  t.method(QStringLiteral("Output"), [](O &o, const QString &cmd) { o.scope().Output(cmd); },
           {.dispid = id(0x60030005)});
  t.method(QStringLiteral("StopRunning"), [](O &o) { o.scope().StopRunning(); },
           {.dispid = id(0x60030006)});
  t.method(QStringLiteral("SetRun"), [](O &o) { o.scope().SetRun(); }, {.dispid = id(0x60030007)});
  t.method(QStringLiteral("RunSingle"), [](O &o) { o.scope().RunSingle(); },
           {.dispid = id(0x60030008)});
  t.method(QStringLiteral("ChanDisp"),
           [](O &o, int16_t chan, bool disp) { o.scope().ChanDisp(chan, disp); },
           {.dispid = id(0x60030009)});
  t.method(QStringLiteral("IsChanDisp"),
           [](O &o, const QString &chan) { return o.scope().IsChanDisp(chan); },
           {.dispid = id(0x6003000A)});
  if (mathDisp)
    t.method(QStringLiteral("IsMathDisp"), [](O &o) { return o.scope().IsMathDisp(); },
             {.dispid = 0x6003000B});
  t.method(QStringLiteral("IsAnyOneDisp"), [](O &o) { return o.scope().IsAnyOneDisp(); },
           {.dispid = id(0x6003000B)});
  t.method(QStringLiteral("IsRunning"), [](O &o) { return o.scope().IsRunning(); },
           {.dispid = id(0x6003000C)});
  t.method(QStringLiteral("SaveChanState"), [](O &o) { o.scope().SaveChanState(); },
           {.dispid = id(0x6003000D)});
  t.method(QStringLiteral("RestoreChanState"), [](O &o) { o.scope().RestoreChanState(); },
           {.dispid = id(0x6003000E)});
  t.method(QStringLiteral("Disconnect"), [](O &o) { o.scope().Disconnect(); },
           {.dispid = id(0x6003000F)});
  t.method(QStringLiteral("Connect"),
           [](O &o, const QString &conn) { return o.scope().Connect(conn); },
           {.dispid = id(0x60030010)});
  t.method(QStringLiteral("SetStopMode"), [](O &o, bool start) { o.scope().SetStopMode(start); },
           {.dispid = id(0x60030011)});
  // filePath in and out, error out; both are left as they were when nothing changed them.
  t.method(QStringLiteral("GetBitMap"),
           [](O &o, Variant &filePath, Variant &error, bool gray, bool invert) {
             QString path = filePath.isEmpty() ? QString() : filePath.toString();
             const bool before = flag(error);
             bool failed = before;
             o.scope().GetBitMap(path, failed, gray, invert);
             if (filePath.isEmpty() ? !path.isEmpty() : path != filePath.toString())
               filePath = Variant(path);
             if (failed != before) error = Variant(failed);
           },
           {.dispid = id(0x60030012)});
  auto pathInOut = [](void (CScope::*fn)(QString &)) {
    return [fn](O &o, Variant &filePath) {
      QString path = filePath.toString();
      (o.scope().*fn)(path);
      filePath = Variant(path);
    };
  };
  t.method(QStringLiteral("GetTIFF"), pathInOut(&CScope::GetTIFF), {.dispid = id(0x60030013)});
  t.method(QStringLiteral("GetMask"), pathInOut(&CScope::GetMask), {.dispid = id(0x60030014)});
  t.method(QStringLiteral("LoadTIFF"), pathInOut(&CScope::LoadTIFF), {.dispid = id(0x60030016)});
  t.method(QStringLiteral("LoadMask"),
           [](O &o, const QString &filePath) { o.scope().LoadMask(filePath); },
           {.dispid = id(0x60030017)});
  return t;
}

// The reduced members: no firmware flags, no run command, no trace or mask files, and a screen
// image without gray scale. IsMSO and ChannelCount, then the methods from 0x60030003.
DispatchTable<CScopeObject> makeReducedTable() {
  using O = CScopeObject;
  DispatchTable<O> t(QStringLiteral("CScope"));
  t.get(QStringLiteral("IsMSO"), [](O &o) { return o.scope().IsMSO(); }, {.dispid = 0x68030001});
  t.get(QStringLiteral("ChannelCount"), [](O &o) { return o.scope().ChannelCount(); },
        {.dispid = 0x68030000});
  int32_t id = 0x60030003;
  t.method(QStringLiteral("Output"), [](O &o, const QString &cmd) { o.scope().Output(cmd); },
           {.dispid = id++});
  t.method(QStringLiteral("StopRunning"), [](O &o) { o.scope().StopRunning(); }, {.dispid = id++});
  t.method(QStringLiteral("RunSingle"), [](O &o) { o.scope().RunSingle(); }, {.dispid = id++});
  t.method(QStringLiteral("ChanDisp"),
           [](O &o, int16_t chan, bool disp) { o.scope().ChanDisp(chan, disp); }, {.dispid = id++});
  t.method(QStringLiteral("IsChanDisp"),
           [](O &o, const QString &chan) { return o.scope().IsChanDisp(chan); }, {.dispid = id++});
  t.method(QStringLiteral("IsAnyOneDisp"), [](O &o) { return o.scope().IsAnyOneDisp(); },
           {.dispid = id++});
  t.method(QStringLiteral("IsRunning"), [](O &o) { return o.scope().IsRunning(); },
           {.dispid = id++});
  t.method(QStringLiteral("SaveChanState"), [](O &o) { o.scope().SaveChanState(); },
           {.dispid = id++});
  t.method(QStringLiteral("RestoreChanState"), [](O &o) { o.scope().RestoreChanState(); },
           {.dispid = id++});
  t.method(QStringLiteral("Disconnect"), [](O &o) { o.scope().Disconnect(); }, {.dispid = id++});
  t.method(QStringLiteral("Connect"),
           [](O &o, const QString &conn) { return o.scope().Connect(conn); }, {.dispid = id++});
  t.method(QStringLiteral("SetStopMode"), [](O &o, bool start) { o.scope().SetStopMode(start); },
           {.dispid = id++});
  // filePath in and out, error out; both are left as they were when nothing changed them.
  t.method(QStringLiteral("GetBitMap"),
           [](O &o, Variant &filePath, Variant &error, bool invert) {
             QString path = filePath.isEmpty() ? QString() : filePath.toString();
             const bool before = flag(error);
             bool failed = before;
             o.scope().GetBitMap(path, failed, false, invert);
             if (filePath.isEmpty() ? !path.isEmpty() : path != filePath.toString())
               filePath = Variant(path);
             if (failed != before) error = Variant(failed);
           },
           {.dispid = id++});
  return t;
}

}  // namespace

// Connect takes the channel count from the module's model table; a container that creates the
// class on its own finds the table loaded, as the capture dialog would have left it.
CScopeObject::CScopeObject(std::shared_ptr<AddinModule> module)
    : module_(std::move(module)), scope_(*module_) {
  if (module_->utilities.modelArray().isEmpty()) {
    try {
      module_->utilities.loadModelTable();
    } catch (const std::exception &) {
      logFailure();
    }
  }
}

const DispatchTable<CScopeObject> &CScopeObject::dispatchTable(bool ver52BeforeVer3, bool pellin,
                                                               bool mathDisp) {
  static const DispatchTable<CScopeObject> usual = makeTable(false, false, false);
  static const DispatchTable<CScopeObject> ver52First = makeTable(true, false, false);
  static const DispatchTable<CScopeObject> withPellin = makeTable(false, true, false);
  static const DispatchTable<CScopeObject> withMath = makeTable(false, false, true);
  if (mathDisp) return withMath;
  if (pellin) return withPellin;
  return ver52BeforeVer3 ? ver52First : usual;
}

const DispatchTable<CScopeObject> &CScopeObject::table() const {
  const Family &f = module_->family();
  if (f.scopeClass == ScopeClassLayout::kReduced) {
    static const DispatchTable<CScopeObject> reduced = makeReducedTable();
    return reduced;
  }
  return dispatchTable(f.ver52BeforeVer3, !f.pellinMarker.isEmpty(),
                       f.scopeClass == ScopeClassLayout::kMathDisplay);
}

Variant CScopeObject::invoke(QStringView name, InvokeKind kind, std::span<Variant> args) {
  return table().invoke(*this, name, kind, args);
}

std::optional<int32_t> CScopeObject::dispIdOfName(QStringView name) {
  return table().dispIdOfName(name);
}

Variant CScopeObject::invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) {
  return table().invokeId(*this, dispid, kind, args);
}

}  // namespace norvik::scope
