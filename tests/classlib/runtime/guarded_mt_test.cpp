/*
 * Runs several threads against Guarded values to check that each access holds the lock, that a
 * recursive mutex can be taken again by its holder, and that waiting releases the lock. Values are
 * reached through the handle returned by Lock or inside a function passed to With.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/runtime/guarded.h"

namespace zb {
namespace {

TEST(Guarded, ConcurrentChangesAreNeverLost) {
  Guarded<std::vector<int>> values;
  Guarded<int, std::recursive_mutex> total{0};
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        values.Lock()->push_back(t);
        // With already holds the lock when Lock is called inside it, which needs the recursive
        // mutex named in the type.
        total.With([&](int& n) {
          auto again = total.Lock();  // a recursive lock may be taken again by its holder
          ++*again;
          return n;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(values.With([](const std::vector<int>& v) { return v.size(); }),
            size_t(kThreads * kEach));
  // Lock also works on a const Guarded.
  const auto& readOnly = total;
  EXPECT_EQ(*readOnly.Lock(), kThreads * kEach);
}

TEST(Guarded, WaitLetsGoOfTheLockUntilThePredicateHolds) {
  Guarded<std::string> box;
  std::condition_variable changed;
  std::thread producer([&] {
    auto text = box.Lock();  // taken only while the consumer waits with the lock let go
    *text = "ready";
    changed.notify_all();
  });
  {
    auto text = box.Lock();
    // If the producer ran first, the predicate already holds and its earlier notification is not
    // needed.
    text.Wait(changed, [](const std::string& s) { return !s.empty(); });
    EXPECT_EQ(*text, "ready");
    // The text stays "ready", so the predicate cannot become true and the wait times out with
    // false.
    EXPECT_FALSE(text.WaitFor(changed, std::chrono::milliseconds(1),
                              [](const std::string& s) { return s.empty(); }));
  }
  producer.join();
}

}  // namespace
}  // namespace zb
