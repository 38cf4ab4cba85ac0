#pragma once
// The waits on Qt: the screen's cursor through the application's override cursor, and the
// "Current status" window (a tool window of 384 x 154 with the texts of all levels, the
// timer line, a smooth progress bar and a busy indicator in place of the system's
// file-copy animation). MakeAdvancedWait gives the wait the GUI module uses.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QWidget>
#include <memory>

#include "gui/models/waits/wait_objects.h"

class QLabel;
class QProgressBar;

namespace qx {

// The hourglass as Qt's wait cursor, set as the application's override cursor; crDefault
// takes back the override this screen set. The main form is the application host's.
class TQtWaitScreen : public IWaitScreen {
 public:
  ~TQtWaitScreen() override;
  int16_t Cursor() override { return cursor_; }
  void SetCursor(int16_t cursor) override;
  void RepaintMainForm() override;

 private:
  int16_t cursor_ = crDefault;
  bool overridden_ = false;
};

// The busy indicator: a small bar that runs while shown.
class TBusyIndicator : public QWidget {
 public:
  explicit TBusyIndicator(QWidget* parent);
  ~TBusyIndicator() override;
  bool Running() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int timer_ = 0;
  int phase_ = 0;
};

// "Current status". Centred on the screen when there is no visible main form, otherwise
// on the main form.
class TWaitingObjectForm : public QWidget, public IWaitWindow {
 public:
  TWaitingObjectForm();
  ~TWaitingObjectForm() override;

  void Show(const TWaitWindowState& state) override;

  QLabel* TextLabel() const { return lText_; }
  QLabel* TimerLabel() const { return timerLabel_; }
  QProgressBar* ProgressBar() const { return pb_; }
  TBusyIndicator* AnimatedPicture() const { return animation_; }

 private:
  QLabel* lText_ = nullptr;
  QLabel* timerLabel_ = nullptr;
  QProgressBar* pb_ = nullptr;
  TBusyIndicator* animation_ = nullptr;
};

// The GUI module's wait: the Qt screen and the "Current status" window. `screen` outlives
// the wait.
std::unique_ptr<TAdvancedWait> MakeAdvancedWait(IWaitScreen& screen, TWaitClock clock = {});

}  // namespace qx
