// The loadable module of the fake add-in. Its class id and ProgID come from the module file's
// own name, so that copies under other names are other add-ins.
#include "platform/components/module.h"
#include "testing/fake-addin/fake_addin.h"

#include <QFileInfo>

namespace {

using norvik::components::ModuleClass;

const std::vector<ModuleClass> &fakeClasses();

const std::vector<ModuleClass> &fakeClasses() {
  static const std::vector<ModuleClass> classes = [] {
    const QString path =
        norvik::components::modulePathOf(reinterpret_cast<const void *>(&fakeClasses));
    QString base = QFileInfo(path).fileName();
    if (base.endsWith(QLatin1String(".so"), Qt::CaseInsensitive)) base.chop(3);
    static const QUuid ns(QStringLiteral("{6d3f3a52-8c1e-4b7a-9f0e-2a4c5b6d7e80}"));
    ModuleClass c;
    c.clsid = QUuid::createUuidV5(ns, base.toLower());
    c.progId = base + QStringLiteral(".INorvik");
    c.description = QStringLiteral("Scripted test add-in");
    c.create = [path] {
      return norvik::ComPtr<norvik::IUnknown>(norvik::makeObject<norvik::test::FakeAddIn>(path));
    };
    return std::vector<ModuleClass>{c};
  }();
  return classes;
}

}  // namespace

NORVIK_MODULE_EXPORT norvik::HRESULT DllGetClassObject(const QUuid *clsid, const QUuid *iid,
                                                       void **out) {
  return norvik::components::moduleGetClassObject(fakeClasses(), clsid, iid, out);
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllCanUnloadNow() { return norvik::S_FALSE; }
NORVIK_MODULE_EXPORT norvik::HRESULT DllRegisterServer() {
  return norvik::components::moduleRegisterServer(fakeClasses(),
                                                  reinterpret_cast<const void *>(&fakeClasses));
}
NORVIK_MODULE_EXPORT norvik::HRESULT DllUnregisterServer() {
  return norvik::components::moduleUnregisterServer(fakeClasses());
}
