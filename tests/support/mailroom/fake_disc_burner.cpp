/*
 * Plays a disc burner over a list of scripted drives and writes down the requests that change
 * something or wait for a drive. A drive is selected by name first; later queries look that name
 * up again, so changes a test makes to the drive show at once. Starting a write only stores its
 * callback, and the write stays open until the test finishes it. One mutex guards the journal and
 * the stored callback, as both may be touched from the thread that reports the end of a write.
 */
#include "support/mailroom/fake_disc_burner.h"

#include <stdexcept>

namespace zb::test {

TFakeDiscBurner::~TFakeDiscBurner() = default;

std::vector<std::string> TFakeDiscBurner::Journal() {
  std::lock_guard lock(mutex_);
  return journal_;
}

void TFakeDiscBurner::ClearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

void TFakeDiscBurner::Note(std::string entry) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(entry));
}

TFakeDiscBurner::Drive& TFakeDiscBurner::DriveNamed(const std::string& name) {
  for (Drive& d : Drives)
    if (d.Name == name) return d;
  throw std::logic_error("no fake drive " + name);
}

TFakeDiscBurner::Drive* TFakeDiscBurner::Selected() {
  for (Drive& d : Drives)
    if (d.Name == selected_) return &d;
  return nullptr;
}

bool TFakeDiscBurner::WriteStarted() {
  std::lock_guard lock(mutex_);
  return bool(done_);
}

void TFakeDiscBurner::FinishWrite(const std::string& error) {
  DiscWriteDone done;
  {
    std::lock_guard lock(mutex_);
    // The callback is taken out under the lock but called after it is released, so it may itself
    // use the journal or start another write without a deadlock.
    done = std::move(done_);
    // A moved-from std::function has an unspecified value; the reset makes WriteStarted answer
    // false from here on.
    done_ = nullptr;
  }
  if (!done) throw std::logic_error("no write is running");
  // Capturing by reference is sound because the join below keeps done and error alive until the
  // callback has returned.
  std::thread writer([&] { done(error); });
  writer.join();
}

bool TFakeDiscBurner::Initialize() { return InitializeSucceeds; }

std::vector<std::string> TFakeDiscBurner::DeviceNames() {
  std::vector<std::string> names;
  for (const Drive& d : Drives) names.push_back(d.Name);
  return names;
}

bool TFakeDiscBurner::SelectDevice(const std::string& name) {
  Note("select " + name);
  // The name is kept even when no drive has it; the queries then find no drive and answer with
  // empty capabilities, not ready, or 0.
  selected_ = name;
  if (Selected()) return true;
  lastError_ = "No drive \"" + name + "\"";
  return false;
}

DiscBurnerCapabilities TFakeDiscBurner::Capabilities() {
  Drive* d = Selected();
  return d ? d->Caps : DiscBurnerCapabilities{};
}

bool TFakeDiscBurner::TestUnitReady(int32_t timeoutMs) {
  Note("ready " + selected_ + " " + std::to_string(timeoutMs));
  Drive* d = Selected();
  return d && d->Loaded;
}

int32_t TFakeDiscBurner::DiscType() {
  Drive* d = Selected();
  return d && d->Loaded ? platform::DiscTypeOfProfile(d->Profile) : 0;
}

int32_t TFakeDiscBurner::SessionCount() {
  Drive* d = Selected();
  return d && d->Loaded ? d->Sessions : 0;
}

void TFakeDiscBurner::Eject(int32_t timeoutMs) {
  Note("eject " + selected_ + " " + std::to_string(timeoutMs));
  if (Drive* d = Selected(); d && !EjectKeepsDisc) d->Loaded = false;
}

void TFakeDiscBurner::NewImage(int32_t maxFiles, int32_t maxDirectories) {
  Note("image " + std::to_string(maxFiles) + " " + std::to_string(maxDirectories));
}

bool TFakeDiscBurner::InsertFolder(const std::string& folder, const std::string& mask) {
  Note("insert " + folder + " " + mask);
  return true;
}

bool TFakeDiscBurner::BuildFileSystem() {
  Note("build");
  if (!BuildSucceeds) lastError_ = "The image does not fit";
  return BuildSucceeds;
}

bool TFakeDiscBurner::StartWrite(DiscWriteDone done) {
  Note("write " + selected_);
  // Locked only after Note has returned: Note takes the same mutex, which is not recursive.
  std::lock_guard lock(mutex_);
  done_ = std::move(done);
  return true;
}

}  // namespace zb::test
