/*
 * Drives three wait indicators through nested levels, using a hand-advanced clock, a screen that
 * records cursor changes and a log of the wait windows. Each StartWait pushes a level and each
 * EndWait pops one; the window text, the progress bar and the cursor are then checked against the
 * levels still open. The first level matters most: its start time and its saved cursor serve the
 * whole nest until the last level ends. Suspending hides the display without dropping the levels.
 */
#include "gui/models/waits/wait_objects.h"

#include <gtest/gtest.h>

#include "support/gui/models/gui_fakes.h"

namespace qx {
namespace {

using test::FakeWaitClock;
using test::RecordingWaitScreen;
using test::WaitWindowLog;

class AdvancedWaitTest : public ::testing::Test {
 protected:
  FakeWaitClock clock;
  RecordingWaitScreen screen;
  WaitWindowLog windows;
  // Must stay below the three fakes: members are constructed in declaration order, and this one
  // takes all of them. It is also destroyed first, while they still exist.
  TAdvancedWait wait{screen, windows.Factory(), clock.Clock()};

  // Needs at least one shown state, since back() on an empty container is undefined; tests that
  // expect no window check the counters instead.
  const TWaitWindowState& Last() const { return windows.shown.back(); }
};

TEST_F(AdvancedWaitTest, NestedWaitsShowFirstAboveSecondAndEndingTheInnerShowsTheOuter) {
  screen.cursor = 7;  // some cursor set before the wait
  wait.StartWait("A", 10);
  wait.StartWait("B", 0);
  EXPECT_EQ(Last().text, "A\rB");
  EXPECT_EQ(screen.cursor, crHourGlass);
  // The second level reuses the window already open, so the count of windows made stays at 1.
  EXPECT_EQ(windows.made, 1);
  wait.EndWait();
  EXPECT_EQ(Last().text, "A");
  EXPECT_TRUE(Last().progressVisible);  // the top level is "A" again, maximum 10
  EXPECT_EQ(windows.live, 1);
  wait.EndWait();
  EXPECT_EQ(windows.live, 0);
  EXPECT_EQ(screen.cursor, 7);
  EXPECT_EQ(wait.StartTime(), 0);
  EXPECT_EQ(wait.LevelCount(), 0);
}

TEST_F(AdvancedWaitTest, MaximumZeroHidesTheBarAndMinusOneKeepsTheEarlierMaximum) {
  wait.StartWait("Copying", 0);
  EXPECT_FALSE(Last().progressVisible);
  wait.UpdateWait("Copying", 3, 40);
  EXPECT_TRUE(Last().progressVisible);
  EXPECT_EQ(Last().progressMax, 40);
  EXPECT_EQ(Last().progressPosition, 3);
  // The -1 leaves the maximum at 40 while the text and the position still change; only a 0, as in
  // the last update, hides the bar again.
  wait.UpdateWait("Copying more", 7, -1);
  EXPECT_EQ(wait.TopInfo()->GetMaxProgress(), 40);
  EXPECT_EQ(Last().progressMax, 40);
  EXPECT_EQ(Last().progressPosition, 7);
  EXPECT_EQ(Last().text, "Copying more");
  wait.UpdateWait("Copying more", 7, 0);
  EXPECT_FALSE(Last().progressVisible);
}

TEST_F(AdvancedWaitTest, ElapsedTimeShowsOnlyAfterTwoSeconds) {
  wait.StartWait("Working", 0);
  clock.AddSeconds(1);
  wait.UpdateElapsedTime();
  EXPECT_EQ(Last().timerLine, "");
  clock.AddSeconds(1);  // exactly 2 s: not more than 2
  wait.UpdateElapsedTime();
  EXPECT_EQ(Last().timerLine, "");
  clock.AddSeconds(1);
  wait.UpdateElapsedTime();
  EXPECT_EQ(Last().timerLine, "Elapsed time: 0:00:03");
  // 3 s already passed plus 3662 s gives 3665 s, which is 1:01:05. UpdateWait refreshes the timer
  // line too, without a call to UpdateElapsedTime.
  clock.AddSeconds(3600 + 62);
  wait.UpdateWait("Working", 1, -1);
  EXPECT_EQ(Last().timerLine, "Elapsed time: 1:01:05");
}

TEST_F(AdvancedWaitTest, ElapsedTimeCountsFromTheFirstLevel) {
  wait.StartWait("Outer", 0);
  clock.AddSeconds(5);
  wait.StartWait("Inner", 0);
  EXPECT_EQ(Last().timerLine, "Elapsed time: 0:00:05");
  EXPECT_EQ(ElapsedTimeLine(0, clock.now), "");  // no wait open
}

TEST_F(AdvancedWaitTest, EndWaitWithoutALevelChangesNothing) {
  wait.EndWait();
  EXPECT_EQ(wait.LevelCount(), 0);
  EXPECT_EQ(windows.made, 0);
  EXPECT_TRUE(screen.cursorsSet.empty());
  EXPECT_EQ(wait.StartTime(), 0);
}

TEST_F(AdvancedWaitTest, AnUpdateWithoutALevelShowsNothing) {
  wait.UpdateWait("Lost", 5, 10);
  EXPECT_EQ(wait.LevelCount(), 0);
  EXPECT_EQ(windows.made, 0);
  // With no level open, TopInfo still returns an object that can be read, with an empty text.
  EXPECT_EQ(wait.TopInfo()->GetText(), "");
}

TEST_F(AdvancedWaitTest, AnEmptyTextShowsTheHourglassButNoWindow) {
  wait.StartWait("", 100);
  EXPECT_EQ(screen.cursor, crHourGlass);
  EXPECT_EQ(windows.made, 0);
  wait.StartWait("Now with text", 0);
  EXPECT_EQ(windows.made, 1);
  EXPECT_EQ(Last().text, "Now with text");  // the empty level adds no line
}

TEST_F(AdvancedWaitTest, SuspendRemovesWindowAndHourglassAndResumeBringsThemBack) {
  wait.StartWait("Saving", 0);
  wait.Suspend();
  EXPECT_EQ(windows.live, 0);
  EXPECT_EQ(screen.cursor, crDefault);
  size_t shown = windows.shown.size();
  wait.UpdateWait("Saving more", 1, -1);  // nothing shows while suspended
  EXPECT_EQ(windows.shown.size(), shown);
  EXPECT_EQ(screen.cursor, crDefault);
  wait.Resume();
  EXPECT_EQ(windows.live, 1);
  // Resuming makes a second window instead of reviving the first, and it shows the text that was
  // updated during the suspension.
  EXPECT_EQ(windows.made, 2);
  EXPECT_EQ(Last().text, "Saving more");
  EXPECT_EQ(screen.cursor, crHourGlass);
}

TEST_F(AdvancedWaitTest, AWaitThatEndsWhileSuspendedDoesNotHideTheNextOne) {
  wait.StartWait("First", 0);
  wait.Suspend();
  wait.EndAll();
  // EndAll has to clear the suspension along with the levels, or the next wait would start hidden.
  EXPECT_FALSE(wait.Suspended());
  wait.StartWait("Second", 0);
  EXPECT_EQ(windows.live, 1);
  EXPECT_EQ(screen.cursor, crHourGlass);
}

TEST(WaitObjectsTest, DummyWaitKeepsTheStackAndComposesNonEmptyTexts) {
  FakeWaitClock clock;
  TDummyWait wait(clock.Clock());
  wait.StartWait("One", 1);
  EXPECT_EQ(wait.StartTime(), clock.now);
  clock.AddSeconds(4);
  wait.StartWait("", 2);
  wait.StartWait("Three", 3);
  // Times are in days, so 4 seconds are 4.0 / 86400.
  EXPECT_EQ(wait.StartTime(), clock.now - 4.0 / 86400);  // the first level's start stays
  EXPECT_EQ(wait.ComposeText(), "One\rThree");
  EXPECT_EQ(wait.TopInfo()->GetMaxProgress(), 3);
  wait.Resume();  // not suspended: harmless
  wait.EndAll();
  EXPECT_EQ(wait.LevelCount(), 0);
  EXPECT_EQ(wait.ComposeText(), "");
  EXPECT_EQ(wait.StartTime(), 0);
}

TEST(WaitObjectsTest, CursorWaitRestoresTheCursorSavedByTheFirstLevel) {
  RecordingWaitScreen screen;
  screen.cursor = 3;
  TCursorWait wait(screen);
  wait.StartWait("A", 0);
  screen.cursor = 5;  // changed meanwhile: the first level's saved cursor wins
  wait.StartWait("B", 0);
  wait.EndWait();
  // One level is still open, so the hourglass stays; the saved cursor 3 returns only with the
  // second EndWait.
  EXPECT_EQ(screen.cursor, crHourGlass);
  wait.EndWait();
  EXPECT_EQ(screen.cursor, 3);
  EXPECT_EQ(wait.SavedCursor(), crDefault);
  EXPECT_GT(screen.repaints, 0);
}

}  // namespace
}  // namespace qx
