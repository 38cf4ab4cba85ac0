/*
 * Keeps a stack of wait levels and shows it again whenever it changes. The derived classes do
 * their own part around a call to the base class, whose StartWait, UpdateWait and EndWait finish
 * with the virtual Refresh; state that Refresh reads must therefore be set before that call.
 * TAdvancedWait::Refresh updates the window and then lets TCursorWait set the cursor and repaint
 * the main form.
 */
#include "gui/models/waits/wait_objects.h"

namespace qx {

// ---- TDummyWait

TDummyWait::TDummyWait(TWaitClock clock) : clock_(std::move(clock)) { levels_.reserve(10); }

TDummyWait::~TDummyWait() = default;

TDateTime TDummyWait::Now() const { return clock_ ? clock_() : zb::Now(); }

void TDummyWait::StartWait(const AnsiString& text, int32_t maximum) {
  Ref<IqxProgressInfo> level = zb::Construct<TqxProgressInfo>();
  level->SetMaxProgress(maximum);
  level->SetText(text);
  levels_.push_back(level);
  // Nested levels leave the time alone, so it measures the outermost wait. It is set before
  // Refresh, which already reads it.
  if (levels_.size() == 1) startTime_ = Now();
  Refresh();
}

void TDummyWait::UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum) {
  Ref<IqxProgressInfo> level = TopInfo();
  level->SetText(text);
  level->SetCurrentProgress(progress);
  if (maximum != -1) level->SetMaxProgress(maximum);
  Refresh();
}

void TDummyWait::EndWait() {
  if (levels_.empty()) return;
  levels_.pop_back();
  if (levels_.empty()) {
    startTime_ = 0;
    // A wait that ends while suspended must not leave the next one hidden.
    suspended_ = false;
  }
  // Also needed after the last level has gone: this call is what puts the saved cursor back in
  // TCursorWait.
  Refresh();
}

void TDummyWait::Suspend() {
  if (!levels_.empty()) suspended_ = true;
}

void TDummyWait::Resume() {
  if (levels_.empty()) return;
  suspended_ = false;
  Refresh();
}

// Runs through the virtual EndWait, so derived classes restore the cursor and free the window at
// the last level.
void TDummyWait::EndAll() {
  while (!levels_.empty()) EndWait();
}

Ref<IqxProgressInfo> TDummyWait::TopInfo() const {
  if (levels_.empty()) return zb::Construct<TqxProgressInfo>();
  return levels_.back();
}

AnsiString TDummyWait::ComposeText() const {
  AnsiString text;
  for (const Ref<IqxProgressInfo>& level : levels_) {
    AnsiString t = level->GetText();
    if (t.empty()) continue;
    if (!text.empty()) text += '\r';
    text += t;
  }
  return text;
}

// ---- TCursorWait

TCursorWait::TCursorWait(IWaitScreen& screen, TWaitClock clock)
    : TDummyWait(std::move(clock)), screen_(screen) {}

void TCursorWait::Refresh() {
  if (!Suspended()) screen_.SetCursor(waitCursor_);
  screen_.RepaintMainForm();
}

void TCursorWait::StartWait(const AnsiString& text, int32_t maximum) {
  // Only the outermost wait saves the cursor; a nested one would save the hourglass and leave it
  // on the screen at the end.
  if (LevelCount() == 0) savedCursor_ = screen_.Cursor();
  waitCursor_ = crHourGlass;
  TDummyWait::StartWait(text, maximum);
}

void TCursorWait::EndWait() {
  // Must come before the base call, whose Refresh sets waitCursor_: closing the last level then
  // shows the saved cursor, while closing an inner one keeps the hourglass.
  if (LevelCount() == 1) {
    waitCursor_ = savedCursor_;
    savedCursor_ = crDefault;
  }
  TDummyWait::EndWait();
}

void TCursorWait::Suspend() {
  TDummyWait::Suspend();
  if (LevelCount() > 0) screen_.SetCursor(crDefault);
}

// ---- TAdvancedWait

AnsiString ElapsedTimeLine(TDateTime start, TDateTime now) {
  // Whole milliseconds, so that exactly 2 seconds never counts as more.
  if (start == 0 || now < start || zb::MilliSecondsBetween(start, now) <= 2000) return {};
  // The difference is a fraction of a day, so it formats as a time of day: 65 seconds give
  // "0:01:05".
  return "Elapsed time: " + zb::FormatDateTime("h:nn:ss", now - start);
}

TAdvancedWait::TAdvancedWait(IWaitScreen& screen, TWaitWindowFactory makeWindow, TWaitClock clock)
    : TCursorWait(screen, std::move(clock)), makeWindow_(std::move(makeWindow)) {}

TAdvancedWait::~TAdvancedWait() = default;

void TAdvancedWait::Refresh() {
  if (Suspended()) return;
  AnsiString text = ComposeText();
  // Levels without text open no window. The fresh state keeps the timer line of an earlier window
  // from showing up in a new one.
  if (!window_ && !text.empty() && makeWindow_) {
    window_ = makeWindow_();
    state_ = TWaitWindowState{};
  }
  if (window_) {
    state_.startTime = StartTime();
    state_.text = text;
    Ref<IqxProgressInfo> top = TopInfo();
    // Only the top level drives the bar, so closing an inner level brings back the outer level's
    // progress.
    state_.progressVisible = top->GetMaxProgress() > 0;
    if (state_.progressVisible) {
      state_.progressMax = top->GetMaxProgress();
      state_.progressPosition = top->GetCurrentProgress();
    }
    // Passes the state to the window, so the fields above must be filled by now.
    UpdateElapsedTime();
  }
  TCursorWait::Refresh();
}

void TAdvancedWait::UpdateElapsedTime() {
  if (!window_) return;
  AnsiString line = ElapsedTimeLine(state_.startTime, Now());
  // In the first 2 seconds the line is empty and the previous one stays.
  if (!line.empty()) state_.timerLine = line;
  window_->Show(state_);
}

void TAdvancedWait::EndWait() {
  TCursorWait::EndWait();
  // The count is right only after the base call has removed the level.
  if (LevelCount() == 0) FreeWindow();
}

void TAdvancedWait::Suspend() {
  TCursorWait::Suspend();
  // Resume does not need the old window: its Refresh makes a new one if a level has text.
  FreeWindow();
}

void TAdvancedWait::FreeWindow() {
  state_.startTime = 0;
  window_.reset();
}

}  // namespace qx
