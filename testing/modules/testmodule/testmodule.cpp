// Test module: three classes served by name, two of them filed under a test category.
#include "testing/modules/testmodule/testmodule.h"

#include "platform/automation/dispatch.h"
#include "platform/components/module.h"

using namespace norvik;

namespace {

// An instrument-like object: members of every kind, a fixed DISPID, a failing member.
class Probe : public Dispatchable<Probe> {
 public:
  // The table is built on the first call and shared by all Probe objects, which is why its lambdas
  // take the object as an argument. Scale uses the current Gain: with Gain 2.5, Scale(4) gives 10.
  // Twice returns nothing and writes into its argument instead, so 21 becomes 42.
  static const DispatchTable<Probe> &dispatchTable() {
    static const auto table =
        DispatchTable<Probe>(QStringLiteral("Probe"))
            .get(QStringLiteral("Identify"),
                 [](Probe &) { return QStringLiteral("NORVIK,PROBE,0,1.0"); })
            .property(QStringLiteral("Gain"), &Probe::gain_)
            .property(QStringLiteral("Level"), &Probe::level_, {.dispid = 0x68030005})
            .method(QStringLiteral("Scale"), [](Probe &p, double x) { return x * p.gain_; })
            .method(QStringLiteral("Twice"),
                    [](Probe &, Variant &x) { x = Variant(x.toLong() * 2); })
            .method(QStringLiteral("Fail"), [](Probe &) -> Variant {
              // The lambda has no return statement, so its result type is spelled out; deduced, it
              // would be void.
              throw ComError(hresult(0x80040500u), QStringLiteral("Probe failure"),
                             QStringLiteral("Probe"));
            });
    return table;
  }

 private:
  // At 1, Scale returns its argument unchanged until Gain is set.
  double gain_ = 1;
  int32_t level_ = 0;
};

class Counter : public Dispatchable<Counter> {
 public:
  static const DispatchTable<Counter> &dispatchTable() {
    static const auto table =
        DispatchTable<Counter>(QStringLiteral("Counter"))
            .method(QStringLiteral("Next"), [](Counter &c) { return ++c.n_; });
    return table;
  }

 private:
  // Counted per object and raised before it is returned, so the first Next of a new Counter gives
  // 1.
  int32_t n_ = 0;
};

}  // namespace

// Fields left out of an entry keep their defaults; Counter and Broken name no version-independent
// ProgID and no threading model.
NORVIK_MODULE({
    {.clsid = testmodule::kProbeClsid,
     .progId = QStringLiteral("NorvikTest.Probe.1"),
     .versionIndependentProgId = QStringLiteral("NorvikTest.Probe"),
     .description = QStringLiteral("Probe Class"),
     .threadingModel = QStringLiteral("Both"),
     .categories = {{testmodule::kTestCategory,
                     QString::fromLatin1(testmodule::kTestCategoryDescription)}},
     .create = components::factoryOf<Probe>()},
    {.clsid = testmodule::kCounterClsid,
     .progId = QStringLiteral("NorvikTest.Counter"),
     .description = QStringLiteral("Counter Class"),
     .categories = {{testmodule::kTestCategory,
                     QString::fromLatin1(testmodule::kTestCategoryDescription)}},
     .create = components::factoryOf<Counter>()},
    {.clsid = testmodule::kBrokenClsid,
     .progId = QStringLiteral("NorvikTest.Broken"),
     .description = QStringLiteral("Broken Class"),
     .create = []() -> ComPtr<IUnknown> {
       // Creation itself fails here, unlike Probe's Fail, which needs a live object first.
       throw ComError(E_FAIL, QStringLiteral("Could not load the test driver."));
     }},
})
