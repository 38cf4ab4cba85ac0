// The connection pool with real stand-in programs: reuse, the idle limit of twice the
// processors, the idle time-out on an injected clock, the one retry of a failed start,
// and the process-wide pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "reportwriter/rw_app_proxies.h"
#include "support/reportwriter/rw_test_fixture.h"
#include "support/transport/in_memory_link.h"

namespace qx::test {
namespace {

const bool kRWPoolEnv = InstallRWStandinEnvironment();

class RWConnectionPoolTest : public RWStandinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWPoolEnv);
    RWStandinFixture::SetUp();
  }
  static pid_t PidOf(const Ref<zb::IzbObjectFromPool>& proxy) {
    return pid_t(zb::As<IrwEngineApp>(proxy)->GetMainWindowHandle());
  }
  // Waits (bounded) until the process has ended and been reaped.
  static bool Ended(pid_t pid) {
    for (int i = 0; i < 1500; ++i) {
      std::vector<pid_t> running = RWStandinsOfOwner(RWOwnerID());
      std::vector<pid_t> zombies = RWStandinZombies();
      if (std::find(running.begin(), running.end(), pid) == running.end() &&
          std::find(zombies.begin(), zombies.end(), pid) == zombies.end())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(RWConnectionPoolTest, TwoAcquiresStartTwoProgramsThatAreReusedAfterRelease) {
  Ref<TTestRWPool> pool = MakePool();
  EXPECT_EQ(pool->Name(), "RW Pool Garbage Collector");
  Ref<zb::IzbObjectFromPool> a = pool->Acquire(kRWEngine);
  Ref<zb::IzbObjectFromPool> b = pool->Acquire(kRWEngine);
  const pid_t pa = PidOf(a), pb = PidOf(b);
  EXPECT_NE(pa, pb);
  EXPECT_EQ(a->GetName(), "RW Engine");
  EXPECT_EQ(RWStandinsOfOwner(RWOwnerID()).size(), 2u);
  pool->Release(a);
  pool->Release(b);
  EXPECT_EQ(pool->GetIdleCount(), 2);

  Ref<zb::IzbObjectFromPool> c = pool->Acquire(kRWEngine);
  Ref<zb::IzbObjectFromPool> d = pool->Acquire(kRWEngine);
  EXPECT_EQ((std::set<pid_t>{PidOf(c), PidOf(d)}), (std::set<pid_t>{pa, pb}));
  // A kind of its own: the idle engines do not serve it.
  Ref<zb::IzbObjectFromPool> preview = pool->Acquire(kRWPreview);
  EXPECT_TRUE(zb::Supports<IrwPreviewApp>(preview));
  EXPECT_FALSE(zb::Supports<IrwEngineApp>(preview));
  EXPECT_EQ(RWStandinsOfOwner(RWOwnerID()).size(), 3u);
  EXPECT_EQ(CallsOf("Transport.Handshake").size(), 3u);
}

TEST_F(RWConnectionPoolTest, WithFourProcessorsTheNinthIdleProxyIsFreedAtOnce) {
  TrwPoolSettings settings = Settings();
  settings.processorCount = 4;
  FakeClock clock;  // standing still: nobody is idle for long
  settings.clock = clock.Function();
  Ref<TTestRWPool> pool = MakePool(settings);
  EXPECT_EQ(pool->GetMaxIdleCount(), 8);
  EXPECT_EQ(pool->GetIdleTimeout(), 15);

  std::vector<Ref<zb::IzbObjectFromPool>> proxies;
  std::vector<pid_t> pids;
  for (int i = 0; i < 9; ++i) {
    proxies.push_back(pool->Acquire(kRWEngine));
    pids.push_back(PidOf(proxies.back()));
  }
  for (int i = 0; i < 9; ++i) {
    clock.Advance(1);  // released one after the other: the first is the oldest
    pool->Release(proxies[size_t(i)]);
  }
  proxies.clear();
  // The release of the ninth wakes the collector, which frees the oldest.
  EXPECT_TRUE(Ended(pids[0]));
  EXPECT_EQ(pool->GetIdleCount(), 8);
  EXPECT_EQ(RWStandinsOfOwner(RWOwnerID()).size(), 8u);
}

TEST_F(RWConnectionPoolTest, AProxyIdleFor15MinutesIsFreedAndItsProgramEnds) {
  TrwPoolSettings settings = Settings();
  FakeClock clock;
  settings.clock = clock.Function();
  Ref<TTestRWPool> pool = MakePool(settings);
  Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(kRWEngine);
  const pid_t first = PidOf(proxy);
  pool->Release(proxy);
  proxy = nullptr;

  clock.Advance(14 * 60 + 59);
  pool->SweepNow();
  EXPECT_EQ(pool->GetIdleCount(), 1);
  clock.Advance(1);
  pool->SweepNow();
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_TRUE(Ended(first));

  proxy = pool->Acquire(kRWEngine);
  EXPECT_NE(PidOf(proxy), first);
}

TEST_F(RWConnectionPoolTest, AFailedStartIsTriedOnceMore) {
  TrwPoolSettings settings = Settings();
  // Five seconds for the file to appear: a stand-in under the sanitizers on a busy machine
  // can take more than one to start.
  settings.timings.fileChecks = 500;
  settings.timings.openAttempts = 2;
  // Only the first stand-in leaves its connection file unwritten.
  Script({"once " + Marker("first") + " connfile never"});
  Ref<TTestRWPool> pool = MakePool(settings);
  Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(kRWDesigner);
  EXPECT_TRUE(zb::As<IrwDesignerApp>(proxy)->QueryInfo("x").IsNull());
  EXPECT_EQ(CallsOf("Transport.Handshake").size(), 1u);

  // Two failures in a row reach the caller (a pool that waits a tenth of a second for the
  // file: nothing is ever written).
  settings.timings.fileChecks = 10;
  Script({"connfile never"});
  EXPECT_THROW(MakePool(settings)->Acquire(kRWDesigner), zb::Exception);
}

TEST_F(RWConnectionPoolTest, TheProcessWidePoolIsMadeOnceWithTheProgramsSettings) {
  Ref<IqxRWConnectionPool> pool = RWConnectionPool();
  EXPECT_EQ(RWConnectionPool(), pool);
  auto* impl = dynamic_cast<TqxRWConnectionPool*>(pool.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->GetMaxIdleCount(), 2 * zb::GetProcessorCount());
  EXPECT_EQ(impl->GetIdleTimeout(), 15);
  EXPECT_EQ(impl->GetCommClient()->GetDispatcher()->GetThreadCount(), 2);
  auto* client = dynamic_cast<TqxRWCommClient*>(impl->GetCommClient().get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetEncryptionType(), 0);
  EXPECT_EQ(client->GetCompressionLevel(), 0);
  // It starts the programs of the program folder, with the default timings.
  Ref<zb::IzbObjectFromPool> engine = pool->Acquire(kRWEngine);
  EXPECT_GT(PidOf(engine), 0);
  pool->Release(engine);
  SetRWConnectionPool(nullptr);
  EXPECT_NE(RWConnectionPool(), pool);
}

}  // namespace
}  // namespace qx::test
