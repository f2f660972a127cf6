/*
 * Checks the lifetime and identity of reference-counted objects. ComPtr adds and releases
 * references, query() moves from one interface to another by its iid, and identity() gives the one
 * IUnknown behind them. Meter serves as the object under test, and g_alive shows when it is really
 * deleted.
 */
#include "platform/automation/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace norvik;

namespace {

// Interfaces inherit IUnknown virtually, so an object with several of them still contains a single
// IUnknown and a single identity.
class IGauge : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{5B2E8C11-3D0A-4E57-9A61-0C1F2B3D4E01}")); }
  virtual int reading() = 0;
};

class IDial : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{5B2E8C11-3D0A-4E57-9A61-0C1F2B3D4E02}")); }
  virtual void turn(int by) = 0;
};

// Derives from IGauge, as a later version of an interface does.
class IGauge2 : public virtual IGauge {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{5B2E8C11-3D0A-4E57-9A61-0C1F2B3D4E03}")); }
  virtual int peak() = 0;
};

// Counts the Meters alive. A test has to let go of its objects before it ends, since others expect
// to start from 0.
std::atomic<int> g_alive{0};

class Meter : public Implements<IGauge2, IGauge, IDial> {
 public:
  Meter() { ++g_alive; }
  ~Meter() override { --g_alive; }
  int reading() override { return value_; }
  int peak() override { return peak_; }
  void turn(int by) override {
    value_ += by;
    // Keeps the highest value reached, so turning back does not lower it.
    peak_ = std::max(peak_, value_);
  }

 private:
  int value_ = 0;
  int peak_ = 0;
};

}  // namespace

TEST(ObjectTest, LastReferenceDeletesTheObject) {
  {
    ComPtr<Meter> m = makeObject<Meter>();
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(m->refCount(), 1);
    ComPtr<IGauge> g = m;
    ComPtr<IGauge> moved = std::move(g);
    EXPECT_FALSE(g);
    // The references are m and moved; the move handed over the one g held and added none.
    EXPECT_EQ(m->refCount(), 2);
    m = nullptr;
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(moved->reading(), 0);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(ObjectTest, QueryAnswersListedInterfacesOnly) {
  ComPtr<Meter> m = makeObject<Meter>();
  auto dial = query<IDial>(m);
  ASSERT_TRUE(dial);
  dial->turn(5);
  auto gauge2 = query<IGauge2>(dial);
  ASSERT_TRUE(gauge2);
  EXPECT_EQ(gauge2->peak(), 5);
  // The pointer from this query is a temporary, released at the end of the statement, so it is not
  // part of the count below.
  EXPECT_EQ(query<IGauge>(gauge2)->reading(), 5);
  EXPECT_EQ(m->refCount(), 3);  // m, dial, gauge2

  struct INowhere : public virtual IUnknown {
    static QUuid iid() { return QUuid(QStringLiteral("{00000000-1111-2222-3333-444444444444}")); }
  };
  EXPECT_FALSE(query<INowhere>(m));
  // Querying an empty pointer gives an empty pointer and no error.
  EXPECT_FALSE(query<IDial>(ComPtr<IGauge>()));
  // One identity whatever interface it is reached through.
  EXPECT_EQ(identity(dial), identity(gauge2));
  EXPECT_EQ(identity(dial).get(), static_cast<IUnknown *>(m.get()));
}

TEST(ObjectTest, AdoptAndDetachHandOverAReference) {
  ComPtr<Meter> m = makeObject<Meter>();
  Meter *raw = ComPtr<Meter>(m).detach();  // the copy's reference goes with the raw pointer
  EXPECT_EQ(m->refCount(), 2);
  // adopt() takes over the reference that detach() left with the raw pointer and adds none, so the
  // count stays at 2. An ordinary ComPtr made from it would leave one reference that nobody
  // releases.
  auto back = ComPtr<Meter>::adopt(raw);
  EXPECT_EQ(m->refCount(), 2);
  back.reset();
  EXPECT_EQ(m->refCount(), 1);
}

TEST(ObjectTest, CountingIsThreadSafe) {
  ComPtr<Meter> meter = makeObject<Meter>();
  ComPtr<IGauge> shared = meter;
  std::vector<std::thread> threads;
  // Each thread owns a copy of the pointer and adds and releases references in a loop. An update
  // lost between threads would leave a wrong count or delete the object early.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([shared] {
      for (int k = 0; k < 20000; ++k) {
        ComPtr<IGauge> copy = shared;
        auto dial = query<IDial>(copy);
      }
    });
  for (auto &t : threads) t.join();
  // The threads' copies are gone after join(), which leaves meter and shared.
  EXPECT_EQ(meter->refCount(), 2);
  shared = nullptr;
  meter = nullptr;
  EXPECT_EQ(g_alive, 0);
}
