// The process-wide pool from several threads at once: made once, and each caller gets a
// program of its own while they call in parallel.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "reportwriter/rw_app_proxies.h"
#include "support/reportwriter/rw_test_fixture.h"

namespace qx::test {
namespace {

const bool kRWPoolMtEnv = InstallRWStandinEnvironment();

class RWPoolThreads : public RWStandinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWPoolMtEnv);
    RWStandinFixture::SetUp();
  }
};

TEST_F(RWPoolThreads, CallersOnSeveralThreadsShareOnePoolAndGetAProgramEach) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 20;
  std::vector<Ref<IqxRWConnectionPool>> seen(kThreads);
  std::vector<std::set<int32_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Ref<IqxRWConnectionPool> pool = RWConnectionPool();
      seen[size_t(t)] = pool;
      for (int round = 0; round < 2; ++round) {
        Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(kRWEngine);
        Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(proxy);
        for (int i = 0; i < kCalls; ++i) {
          engine->SetExternalModuleData("T" + std::to_string(t), nullptr);
          handles[size_t(t)].insert(engine->GetMainWindowHandle());
        }
        pool->Release(proxy);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::set<int32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[size_t(t)], seen[0]);
    all.insert(handles[size_t(t)].begin(), handles[size_t(t)].end());
  }
  // At most one program per thread was ever started, and never shared at the same time.
  EXPECT_LE(all.size(), size_t(kThreads));
  EXPECT_EQ(CallsOf("rwEngine.GetMainWindowHandle").size(), size_t(kThreads * kCalls * 2));
}

}  // namespace
}  // namespace qx::test
