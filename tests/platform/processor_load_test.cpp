#include "platform/processor_load.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <thread>

namespace zb::platform {
namespace {

cpu_set_t Processors(std::initializer_list<int> numbers) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int n : numbers) CPU_SET(n, &set);
  return set;
}

// The idle figures are the fourth and fifth of a processor's line (idle, I/O wait); the
// line of all processors ("cpu ") and the processors outside the set do not count.
TEST(ProcessorLoad, SumsTheIdleTicksOfTheAllowedProcessors) {
  const char* stat =
      "cpu  2 0 0 99999 999 0 0 0 0 0\n"
      "cpu0 1 2 3 400 5 6 7 8 0 0\n"
      "cpu1 10 20 30 4000 50 60 70 80 0 0\n"
      "cpu2 1 1 1 150 50 0 0 0 0 0\n"
      "cpu10 7 7 7 1000 25 0 0 0 0 0\n"
      "cpu11 7 7 7 1000\n"
      "intr 12345 0 1 2 3\n"
      "cpu3 0 0 0 777 0 0 0 0 0 0\n";
  struct Row {
    cpu_set_t allowed;
    long ticksPerSecond;
    double seconds;
  } rows[] = {
      {Processors({0}), 100, 4.05},       // 400 + 5
      {Processors({0, 2}), 100, 6.05},    // + 150 + 50
      {Processors({1, 10}), 100, 50.75},  // 4000 + 50 + 1000 + 25
      {Processors({10}), 1000, 1.025},    // ticks of a millisecond
      {Processors({11}), 100, -1},        // its line is cut short
      {Processors({5, 6}), 100, -1},      // no line of theirs
      {Processors({0}), 0, -1},           // no tick length
      {Processors({3}), 100, 7.77},       // a processor line after others
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_DOUBLE_EQ(IdleSecondsIn(stat, row.allowed, row.ticksPerSecond), row.seconds);
  }
}

// On this machine: a figure that only grows, and that of one processor when the thread may
// run on that one alone.
TEST(ProcessorLoad, ReadsTheIdleTimeOfTheProcessorsTheThreadMayRunOn) {
  std::thread([] {
    const double all = AllowedProcessorsIdleSeconds();
    ASSERT_GE(all, 0);
    cpu_set_t allowed;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    const cpu_set_t one = Processors({first});
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    const double mine = AllowedProcessorsIdleSeconds();
    EXPECT_GE(mine, 0);
    if (CPU_COUNT(&allowed) > 1) {
      EXPECT_LT(mine, all);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(AllowedProcessorsIdleSeconds(), mine);
  }).join();
}

}  // namespace
}  // namespace zb::platform
