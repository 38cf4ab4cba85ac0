// The per-thread state: each thread starts from zero and sees only its own values.
#include <gtest/gtest.h>

#include <thread>

#include "data/access/thread_state.h"

namespace qx::test {
namespace {

struct Snapshot {
  double effective, fallback, asOf;
  bool cascade, shortfall, inPayroll, nesting, typeChange, inCheck;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Read() {
  return {ThreadEffectiveDate(),  ThreadFallbackDate(), ThreadAsOfDate(),
          CascadeDeleteActive(),  ShortfallIdleFlag(),  InPayrollCalculation(),
          CheckCalcNestingFlag(), InCheckTypeChange(),  InCheckCalculation()};
}

void SetAll(double date, bool flag) {
  SetThreadEffectiveDate(date);
  SetThreadFallbackDate(date + 1);
  SetCascadeDeleting(flag);
  SetShortfallIdleFlag(flag);
  SetInPayrollCalculation(flag);
  SetCheckCalcNestingFlag(flag);
  SetInCheckTypeChange(flag);
  SetInCheckCalculation(flag);
  SetReservedCheckLineCount(7);
  SetLastReservedCheckLineNbr(9);
}

TEST(ThreadStateMt, EachThreadStartsAtZeroAndKeepsItsOwnValues) {
  const Snapshot zero{0, 0, 0, false, false, false, false, false, false};
  SetAll(45000, true);
  Snapshot fresh{}, afterOwn{};
  std::thread worker([&] {
    fresh = Read();
    SetAll(46000, true);
    afterOwn = Read();
  });
  worker.join();
  EXPECT_EQ(fresh, zero);
  EXPECT_EQ(afterOwn, (Snapshot{46000, 46001, 0, true, true, true, true, true, true}));
  // The worker's values did not reach this thread, and the as-of date stays 0.
  EXPECT_EQ(Read(), (Snapshot{45000, 45001, 0, true, true, true, true, true, true}));
  // Two threads writing at once each read back only their own.
  Snapshot a{}, b{};
  std::thread ta([&] {
    for (int i = 0; i < 1000; ++i) SetAll(i, (i & 1) != 0);
    a = Read();
  });
  std::thread tb([&] {
    for (int i = 0; i < 1000; ++i) SetAll(-i, (i & 1) == 0);
    b = Read();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, (Snapshot{999, 1000, 0, true, true, true, true, true, true}));
  EXPECT_EQ(b, (Snapshot{-999, -998, 0, false, false, false, false, false, false}));
  InitThreadState();
  EXPECT_FALSE(CascadeDeleteActive());
  SetAll(0, false);
}

}  // namespace
}  // namespace qx::test
