/*
 * Runs the CD writer dialog as a small state machine driven by the window's calls. The constructor
 * fills the gaps in the environment and picks a drive, TimerTick polls it until a blank writable
 * disc is in, and WriteClick builds the image and starts the write. The burner's completion goes
 * through the poster back to WriteDone, which closes the dialog or resumes polling. The flags
 * writing_ and timerEnabled_ decide which calls act.
 */
#include "mailroom/cd/cd_media_writer_form.h"

#include <chrono>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/qx_exceptions.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

constexpr const char kCdWriterLastUsedSetting[] = "Settings\\LastUsedCdWriter";
constexpr const char kCdWriterAutoBurnSetting[] = "Settings\\AutoBurnStart";
constexpr const char kCdWriterLoadMediaText[] = "Load compatible blank media";

bool IsWritableDiscType(int32_t type) {
  return type == zb::platform::kDiscCdR || type == zb::platform::kDiscCdRw ||
         type == zb::platform::kDiscDvdR || type == zb::platform::kDiscDvdRw;
}

}  // namespace

TCdMediaWriterForm::TCdMediaWriterForm(const AnsiString& folder, TCdMediaWriterEnv env)
    : folder_(folder), env_(std::move(env)), self_(std::make_shared<TCdMediaWriterForm*>(this)) {
  if (!env_.Burner) env_.Burner = zb::platform::CreateLibburnDiscBurner(true);
  if (!env_.ClockMs) {
    env_.ClockMs = [] {
      return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count());
    };
  }
  if (!env_.Settings) env_.Settings = MainboardAppSettings();
  if (!env_.StartWait) env_.StartWait = [](const AnsiString& text) { qx::StartWait(text, 0); };
  if (!env_.UpdateWait)
    env_.UpdateWait = [](const AnsiString& text) { qx::UpdateWait(text, 0, -1); };
  if (!env_.EndWait) env_.EndWait = [] { qx::EndWait(); };

  zb::platform::IDiscBurner& burner = *env_.Burner;
  // A failed Initialize leaves the drive list empty and so ends in the same exception as a
  // computer without writers.
  if (burner.Initialize()) {
    drives_ = burner.DeviceNames();
    // Walks from the last drive to the first, because an erase shifts only the entries behind it,
    // which are already checked.
    for (size_t i = drives_.size(); i-- > 0;) {
      zb::platform::DiscBurnerCapabilities caps;
      if (burner.SelectDevice(drives_[i])) caps = burner.Capabilities();
      if (!caps.WriteCdR && !caps.WriteCdRw && !caps.WriteDvdR)
        drives_.erase(drives_.begin() + long(i));
    }
  }
  if (drives_.empty()) throw EDeviceNotAvailable("You do not have any CD/DVD writers available");
  // A remembered index that no longer names a drive selects the first one.
  driveIndex_ = env_.Settings ? env_.Settings->GetInteger(kCdWriterLastUsedSetting) : 0;
  if (driveIndex_ < 0 || driveIndex_ >= int32_t(drives_.size())) driveIndex_ = 0;
  autoBurn_ = env_.Settings && env_.Settings->GetString(kCdWriterAutoBurnSetting) == "Y";
}

TCdMediaWriterForm::~TCdMediaWriterForm() = default;

void TCdMediaWriterForm::SetDriveIndex(int32_t index) {
  if (index >= 0 && index < int32_t(drives_.size())) driveIndex_ = index;
}

// The index is in range here: the constructor raises on an empty list and SetDriveIndex ignores a
// bad index.
AnsiString TCdMediaWriterForm::SelectedDrive() const { return drives_[size_t(driveIndex_)]; }

void TCdMediaWriterForm::Eject() {
  if (env_.Burner->SelectDevice(SelectedDrive())) env_.Burner->Eject(kEjectTimeoutMs);
}

void TCdMediaWriterForm::Show() {
  Eject();
  writeEnabled_ = false;
  timerEnabled_ = true;
}

void TCdMediaWriterForm::TimerTick() {
  if (!timerEnabled_ || writing_) return;
  // A non-blank disc was ejected: the next polls wait out the pause instead of blocking.
  if (env_.ClockMs() < pauseUntilMs_) return;
  zb::platform::IDiscBurner& burner = *env_.Burner;
  if (!burner.SelectDevice(SelectedDrive()) || !burner.TestUnitReady(kReadyTimeoutMs)) {
    message_ = kCdWriterLoadMediaText;
    writeEnabled_ = false;
    return;
  }
  if (!IsWritableDiscType(burner.DiscType())) {
    message_ = kCdWriterLoadMediaText;
    writeEnabled_ = false;
    burner.Eject(kEjectTimeoutMs);
    return;
  }
  if (burner.SessionCount() != 0) {
    message_ = "Media is not blank.";
    writeEnabled_ = false;
    burner.Eject(kEjectTimeoutMs);
    // The clock is read again because the eject may itself take time: at 10000 the drive is next
    // touched at 14000 or later.
    pauseUntilMs_ = env_.ClockMs() + kNonBlankPauseMs;
    return;
  }
  message_ = "Ready. Press \"Write\" button";
  writeEnabled_ = true;
  // With automatic start, an error in WriteClick leaves through this poll.
  if (autoBurn_) WriteClick();
}

void TCdMediaWriterForm::WriteClick() {
  if (writing_) return;
  zb::CheckCondition(bool(poster_), "The CD writer dialog has no window to report to");
  timerEnabled_ = false;
  // Saved before the write, so the choices are kept even when it fails.
  if (env_.Settings) {
    env_.Settings->SetInteger(kCdWriterLastUsedSetting, driveIndex_);
    env_.Settings->SetString(kCdWriterAutoBurnSetting, autoBurn_ ? "Y" : "N");
  }
  message_.clear();
  zb::platform::IDiscBurner& burner = *env_.Burner;
  bool waiting = false;
  try {
    env_.StartWait("Preparing to write ...");
    // Set only once StartWait has returned, so the handler below ends no wait level that was never
    // opened.
    waiting = true;
    burner.NewImage(kMaxImageFiles, kMaxImageDirectories);
    if (!burner.SelectDevice(SelectedDrive()) || !burner.InsertFolder(folder_, "*.*") ||
        !burner.BuildFileSystem())
      throw EDeviceIOException(burner.LastError());
    // The completion may arrive after the dialog is gone, so it captures a weak reference and a
    // copy of the poster instead of the form itself.
    std::weak_ptr<TCdMediaWriterForm*> self = self_;
    TCdWriterPoster poster = poster_;
    // Set before StartWrite, so that it cannot be raised again after a quick completion has
    // cleared it.
    writing_ = true;
    const bool started = burner.StartWrite([self, poster](const std::string& error) {
      poster([self, error] {
        if (std::shared_ptr<TCdMediaWriterForm*> form = self.lock()) (*form)->WriteDone(error);
      });
    });
    if (!started) {
      writing_ = false;
      throw EDeviceIOException(burner.LastError());
    }
    message_ = "Writing";
    env_.UpdateWait("Writing...");
  } catch (...) {
    writing_ = false;
    if (waiting) env_.EndWait();
    Eject();
    // Back to waiting for a disc.
    writeEnabled_ = false;
    timerEnabled_ = true;
    throw;
  }
}

void TCdMediaWriterForm::WriteDone(const AnsiString& error) {
  writing_ = false;
  // Closes the wait level that WriteClick leaves open when the write has started.
  env_.EndWait();
  Eject();
  if (!error.empty()) {
    // The dialog stays open and waits for the next disc.
    writeEnabled_ = false;
    timerEnabled_ = true;
    throw EDeviceIOException(error);
  }
  modalResult_ = zb::mrOk;
}

void TCdMediaWriterForm::CancelClick() {
  if (!writing_) modalResult_ = zb::mrCancel;
}

}  // namespace qx
