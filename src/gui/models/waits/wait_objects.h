#pragma once
// The wait objects: the stack of wait levels that long operations open (StartWait), move
// (UpdateWait) and close (EndWait), shown in three degrees. TDummyWait only keeps the
// stack; TCursorWait adds the hourglass cursor; TAdvancedWait adds the "Current status"
// window with the texts of all levels, a progress bar and the elapsed time. The screen
// (cursor, main form) and the window are interfaces, so the rules run and are tested
// without a toolkit; the Qt side (gui/waits/) gives the real ones. The clock is
// injectable (the current date and time as TDateTime).
//
// Threads: main (user-interface) thread only; the GUI module posts other threads' wait
// calls to the main window.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/object/interfaced_object.h"
#include "classlib/util/date_utils.h"
#include "framework/values/progress_info.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;
using zb::TDateTime;

// One wait level is the framework's progress information (text, maximum, position).

// The current date and time; empty: zb::Now.
using TWaitClock = std::function<TDateTime()>;

// Cursor identifiers as the screen knows them.
inline constexpr int16_t crDefault = 0;
inline constexpr int16_t crHourGlass = -11;

class TDummyWait {
 public:
  explicit TDummyWait(TWaitClock clock = {});
  virtual ~TDummyWait();
  TDummyWait(const TDummyWait&) = delete;
  TDummyWait& operator=(const TDummyWait&) = delete;

  // Shows the stack (nothing here).
  virtual void Refresh() {}
  // Pushes a level (progress 0); the first level starts the clock.
  virtual void StartWait(const AnsiString& text, int32_t maximum);
  // Sets the top level's text and progress, and its maximum unless it is -1. With no
  // level open the values go nowhere.
  virtual void UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum);
  // Removes the top level; the last one stops the clock. Nothing with no level open.
  virtual void EndWait();
  // A modal dialog opens: with levels open, the wait stops showing.
  virtual void Suspend();
  // The modal dialog closed: with levels open, the wait shows again.
  void Resume();
  // EndWait until no level is left.
  void EndAll();
  // The top level, or a fresh empty one when none is open.
  Ref<IqxProgressInfo> TopInfo() const;
  // The non-empty texts of all levels, first started first, joined with CR.
  AnsiString ComposeText() const;

  int32_t LevelCount() const { return int32_t(levels_.size()); }
  // When the first open level started; 0 while none is open.
  TDateTime StartTime() const { return startTime_; }
  bool Suspended() const { return suspended_; }
  TDateTime Now() const;

 private:
  TWaitClock clock_;
  std::vector<Ref<IqxProgressInfo>> levels_;
  TDateTime startTime_ = 0;
  bool suspended_ = false;
};

// The screen as the cursor wait drives it.
class IWaitScreen {
 public:
  virtual ~IWaitScreen() = default;
  virtual int16_t Cursor() = 0;
  virtual void SetCursor(int16_t cursor) = 0;
  // Repaints the application's main form when there is one.
  virtual void RepaintMainForm() = 0;
};

class TCursorWait : public TDummyWait {
 public:
  // `screen` outlives the wait.
  explicit TCursorWait(IWaitScreen& screen, TWaitClock clock = {});

  void Refresh() override;
  void StartWait(const AnsiString& text, int32_t maximum) override;
  void EndWait() override;
  void Suspend() override;

  int16_t SavedCursor() const { return savedCursor_; }
  int16_t WaitCursor() const { return waitCursor_; }

 protected:
  IWaitScreen& Screen() const { return screen_; }

 private:
  IWaitScreen& screen_;
  int16_t savedCursor_ = crDefault;
  int16_t waitCursor_ = crDefault;
};

// What the "Current status" window shows: the composed texts, the progress bar (hidden
// when the top level's maximum is 0 or less) and the timer line.
struct TWaitWindowState {
  AnsiString text;
  bool progressVisible = false;
  int32_t progressMax = 0;
  int32_t progressPosition = 0;
  AnsiString timerLine;
  TDateTime startTime = 0;
};

// The timer line: "Elapsed time: h:nn:ss" once more than 2 seconds have passed since
// `start`, else "".
AnsiString ElapsedTimeLine(TDateTime start, TDateTime now);

// The "Current status" window as the advanced wait drives it (made on demand, freed when
// the wait closes or is suspended).
class IWaitWindow {
 public:
  virtual ~IWaitWindow() = default;
  // Shows the state (texts, bar, timer line) and brings the window to the top when the
  // application is active and the window is not minimized.
  virtual void Show(const TWaitWindowState& state) = 0;
};
using TWaitWindowFactory = std::function<std::unique_ptr<IWaitWindow>()>;

class TAdvancedWait : public TCursorWait {
 public:
  TAdvancedWait(IWaitScreen& screen, TWaitWindowFactory makeWindow, TWaitClock clock = {});
  ~TAdvancedWait() override;

  void Refresh() override;
  void EndWait() override;
  void Suspend() override;

  // Moves the timer line on between updates (the GUI module's message loop calls it).
  void UpdateElapsedTime();
  // The window shown, or null.
  IWaitWindow* Window() const { return window_.get(); }
  // The state last shown (meaningful while a window is shown).
  const TWaitWindowState& WindowState() const { return state_; }

 private:
  void FreeWindow();
  TWaitWindowFactory makeWindow_;
  std::unique_ptr<IWaitWindow> window_;
  TWaitWindowState state_;
};

}  // namespace qx
