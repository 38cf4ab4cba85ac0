// Lowering a thread to the idle class and bringing it back, as far as the process may.
#include <gtest/gtest.h>
#include <sched.h>

#include <future>
#include <thread>

#include "platform/thread_name.h"
#include "platform/thread_priority.h"

namespace zb::platform {
namespace {

// The kernel lets a thread leave the idle class only with CAP_SYS_NICE or a matching
// RLIMIT_NICE; a thread is lowered only when it can come back, so whatever the rights of
// the test, a lowered thread always returns to the normal class.
TEST(ThreadPriority, LowersOnlyWhatCanBeBroughtBack) {
  std::promise<uint32_t> id;
  std::promise<void> release;
  std::thread worker([&] {
    id.set_value(CurrentThreadId());
    release.get_future().wait();
  });
  uint32_t tid = id.get_future().get();

  EXPECT_FALSE(ThreadIsIdle(tid));
  bool lowered = LowerThreadToIdle(tid);
  EXPECT_EQ(ThreadIsIdle(tid), lowered);
  EXPECT_FALSE(LowerThreadToIdle(tid));  // not in the normal class (lowered), or not allowed
  EXPECT_EQ(RestoreThreadFromIdle(tid), lowered);
  EXPECT_FALSE(ThreadIsIdle(tid));
  EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(tid)), SCHED_OTHER);
  EXPECT_FALSE(RestoreThreadFromIdle(tid));  // a thread in the normal class is left alone

  EXPECT_FALSE(LowerThreadToIdle(0));
  EXPECT_FALSE(RestoreThreadFromIdle(0));
  release.set_value();
  worker.join();
}

}  // namespace
}  // namespace zb::platform
