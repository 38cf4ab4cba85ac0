/*
 * Checks that a Defer runs its action once when its scope ends, normally or by exception, and not
 * at all after Cancel().
 */
#include "classlib/base/defer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zb {
namespace {

// How a scope with a Defer ends, and whether the action must have run.
struct DeferCase {
  const char* name;
  bool cancel;
  bool raise;
  bool runs;
};

TEST(Defer, RunsOnEveryExitUnlessCancelled) {
  const DeferCase cases[] = {
      {"normal end", false, false, true},
      {"exception", false, true, true},
      {"cancelled, normal end", true, false, false},
      {"cancelled before the exception", true, true, false},
  };
  for (const DeferCase& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    try {
      Defer action([&] { ++runs; });
      if (c.cancel) action.Cancel();
      if (c.raise) throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, c.runs ? 1 : 0);
  }
}

TEST(Defer, RollsBackWhenWorkFailsHalfWay) {
  std::string state = "saved";
  auto work = [&](bool fail) {
    // Declared before rollback and so destroyed after it: the action still finds the saved text
    // alive.
    std::string saved = state;
    Defer rollback([&] { state = saved; });
    state = "changed";
    if (fail) throw std::runtime_error("failed");
    // Keeps the change. work(true) throws before this point and gets "saved" back.
    rollback.Cancel();
  };
  EXPECT_THROW(work(true), std::runtime_error);
  EXPECT_EQ(state, "saved");
  work(false);
  EXPECT_EQ(state, "changed");
}

}  // namespace
}  // namespace zb
