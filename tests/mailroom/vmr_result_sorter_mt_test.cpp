// Two threads sorting results of one client: the client's flag lets one filling through at
// a time, so the second thread finds and reuses the box the first one made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "mailroom/engine/vmr_result_sorter.h"
#include "mailroom/engine/vmr_tags.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Runs two threads that sort three results each for the same client and group, and measures how
// many are filling boxes at once. The sorter's hooks act as probes: Random marks a thread as
// inside at its first draw, and Wait marks it as out again. After both joins the highest overlap
// must be 1, and both threads' contents must lie in one shared box.
const bool kVmrSorterMtEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrSortingThreads : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    Mainboard()->ActivateModules();
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    RegisterVmrClass(TVmrBenchMedia::StaticClass());
    world->ServiceBureau();
    world->Client();
  }
  void TearDown() override {
    Mainboard()->DeactivateModules();
    MailroomOnFakeDB::TearDown();
  }
};

TEST_F(VmrSortingThreads, OneClientIsFilledByOneThreadAtATime) {
  const int32_t method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
  const int32_t media = DefineMedia("TVmrBenchMedia");
  const int32_t group = world->Insert(1, "CL_MAIL_BOX_GROUP",
                                      {{"DESCRIPTION", Variant(AnsiString("Group"))},
                                       {"AUTO_RELEASE_TYPE", Variant(AnsiString("N"))},
                                       {"PRIM_SB_DELIVERY_METHOD_NBR", Variant(method)},
                                       {"PRIM_SB_MEDIA_TYPE_NBR", Variant(media)}});
  // Both threads draw from this one counter, so no two stored files get the same number.
  std::atomic<uint32_t> draw{1};
  std::atomic<int> inside{0}, most{0};
  std::atomic<int> failures{0};
  auto run = [&](int n) {
    Ref<IqxContextManager> contexts = Mainboard()->ContextManager();
    contexts->CreateThreadContext("user" + std::to_string(n) + "@dom", "pw", "", "");
    // From the first stored file to the end of the pause the thread is inside the filling.
    thread_local bool entered = false;
    // Random is called for several files, but a thread may enter the count only once per run. The
    // flag is per thread, so neither thread hides the other's entry.
    entered = false;
    TVmrSortingHooks hooks;
    hooks.Random = [&] {
      if (!entered) {
        entered = true;
        const int now = ++inside;
        int seen = most.load();
        // Raises the peak without losing a higher value set meanwhile: a failed exchange reloads
        // seen and the test runs again. With both threads inside, now is 2 and the peak moves from
        // 1 to 2.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
      }
      // Yielding here stretches the filling, giving the other thread a chance to get in if the
      // client's flag did not hold it back.
      for (int i = 0; i < 50; ++i) std::this_thread::yield();
      return draw++;
    };
    hooks.Wait = [&] {
      for (int i = 0; i < 200; ++i) std::this_thread::yield();
      // The count drops only after the yields, so the pause itself still belongs to the guarded
      // stretch.
      --inside;
    };
    try {
      TrwReportResults set;
      for (int i = 0; i < 3; ++i)
        set.AddResult("Report", TReportType::rtReport, MailroomBytesStream("data"))->VmrTag =
            VmrGroupTag(1, group);
      TVmrSettings settings;
      TVmrResultSorter sorter(settings, hooks);
      if (!sorter.ProcessReportResults(set, false)) ++failures;
    } catch (...) {
      // An exception leaving a thread's function would end the whole process, so it is counted
      // here and checked after the joins.
      ++failures;
    }
    contexts->ClearThreadContext();
  };
  std::thread a(run, 1), b(run, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX"), 1);
  // Two threads with three results each give six contents, although there is only one box.
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_CONTENT"), 6);
}

}  // namespace
}  // namespace qx::test
