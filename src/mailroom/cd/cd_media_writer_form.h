#pragma once
// The CD writer dialog without its window: it waits for a writable blank disc in the chosen
// drive, optionally starts writing by itself, writes the folder and closes with OK. The
// client's window shows it: it calls Show once, TimerTick every kTimerIntervalMs while
// TimerEnabled, WriteClick and CancelClick for the buttons, runs the calls handed to its
// poster on its own thread, and shows what those calls raise. Every call but the poster's is
// made on the dialog's thread.
//
// States: waiting for media (timer on, Write off) -> ready (Write on) -> writing (timer off,
// Write and Cancel off) -> closed with OK, or back to waiting after a write error.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/runtime/settings.h"
#include "platform/burner/disc_burner.h"

namespace qx {

using zb::AnsiString;

// Runs a call on the dialog's thread later; callable from any thread.
using TCdWriterPoster = std::function<void(std::function<void()> call)>;

struct TCdMediaWriterEnv {
  std::shared_ptr<zb::platform::IDiscBurner> Burner;  // default: the system's drives
  std::function<int64_t()> ClockMs;                   // a monotonic clock; default steady
  zb::Ref<zb::IzbSettings> Settings;                  // default: the per-user settings
  // Wait levels; default: the current context's.
  std::function<void(const AnsiString&text)> StartWait, UpdateWait;
  std::function<void()> EndWait;
};

class TCdMediaWriterForm {
 public:
  // The window's texts and client size.
  static constexpr const char* kCaption = "CD Writer Dialog";
  static constexpr const char* kChooseDeviceCaption = "Choose Device:";
  static constexpr const char* kWriteCaption = "Write";  // the default button
  static constexpr const char* kCancelCaption = "Cancel";
  static constexpr const char* kAutoBurnCaption = "Start automatically";
  static constexpr int32_t kClientWidth = 279;
  static constexpr int32_t kClientHeight = 119;

  static constexpr int32_t kTimerIntervalMs = 2000;
  static constexpr int32_t kReadyTimeoutMs = 5000;
  static constexpr int32_t kEjectTimeoutMs = 20000;
  static constexpr int32_t kNonBlankPauseMs = 4000;
  static constexpr int32_t kMaxImageFiles = 65535;
  static constexpr int32_t kMaxImageDirectories = 8191;

  // Creates the dialog for the folder: finds the drives that write CD-R, CD-RW or DVD-R and
  // selects the last used one. Raises EDeviceNotAvailable "You do not have any CD/DVD
  // writers available" when there is none.
  TCdMediaWriterForm(const AnsiString& folder, TCdMediaWriterEnv env);
  ~TCdMediaWriterForm();
  TCdMediaWriterForm(const TCdMediaWriterForm&) = delete;
  TCdMediaWriterForm& operator=(const TCdMediaWriterForm&) = delete;

  // How the completion of a write reaches the dialog's thread (the window sets it).
  void SetPoster(TCdWriterPoster poster) { poster_ = std::move(poster); }

  const AnsiString& Folder() const { return folder_; }
  const std::vector<AnsiString>& Drives() const { return drives_; }
  bool DriveListEnabled() const { return !drives_.empty(); }
  int32_t DriveIndex() const { return driveIndex_; }
  void SetDriveIndex(int32_t index);
  const AnsiString& Message() const { return message_; }
  bool WriteEnabled() const { return writeEnabled_ && !writing_; }
  bool CancelEnabled() const { return !writing_; }
  bool AutoBurn() const { return autoBurn_; }
  void SetAutoBurn(bool on) { autoBurn_ = on; }
  bool TimerEnabled() const { return timerEnabled_; }
  bool Writing() const { return writing_; }
  // mrNone while open, then mrOk (written) or mrCancel.
  int32_t ModalResult() const { return modalResult_; }
  // False while a write runs: the window keeps the dialog open.
  bool CanClose() const { return !writing_; }

  // The window is shown: ejects the disc so that a blank one can be inserted, then polls.
  void Show();
  // One poll of the selected drive.
  void TimerTick();
  // Starts writing the folder onto the disc.
  void WriteClick();
  // Closes with Cancel (not while writing).
  void CancelClick();

 private:
  AnsiString SelectedDrive() const;
  void Eject();
  // The end of a write, on the dialog's thread.
  void WriteDone(const AnsiString& error);

  AnsiString folder_;
  TCdMediaWriterEnv env_;
  TCdWriterPoster poster_;
  std::vector<AnsiString> drives_;
  int32_t driveIndex_ = -1;
  AnsiString message_ = "Load blank CD media and click";
  bool writeEnabled_ = true;
  bool autoBurn_ = false;
  bool timerEnabled_ = false;
  bool writing_ = false;
  int64_t pauseUntilMs_ = 0;
  int32_t modalResult_ = 0;
  // Dropped with the dialog, so that a completion posted after it is gone does nothing.
  std::shared_ptr<TCdMediaWriterForm*> self_;
};

}  // namespace qx
