#pragma once
// A disc burner for tests: drives with scripted capabilities and discs, a journal of what
// was asked, and writes that end when the test says so, on a thread of their own.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/burner/disc_burner.h"

namespace zb::test {

using platform::DiscBurnerCapabilities;
using platform::DiscWriteDone;

class TFakeDiscBurner final : public platform::IDiscBurner {
 public:
  struct Drive {
    std::string Name;
    DiscBurnerCapabilities Caps;
    bool Loaded = false;     // a disc is in the drive
    int32_t Profile = 0x09;  // MMC current profile of the disc
    int32_t Sessions = 0;
  };

  ~TFakeDiscBurner() override;

  // Scripted before use.
  bool InitializeSucceeds = true;
  std::vector<Drive> Drives;
  // An ejected disc stays in (the user pushes it back in) instead of leaving the drive.
  bool EjectKeepsDisc = false;
  bool BuildSucceeds = true;

  // Entries like "select D1", "ready D1", "eject D1", "image 65535 8191", "insert F *.*",
  // "build", "write D1".
  std::vector<std::string> Journal();
  void ClearJournal();
  Drive& DriveNamed(const std::string& name);
  bool WriteStarted();
  // Ends the running write with the error ("" success), calling back on a thread of its own.
  void FinishWrite(const std::string& error);

  bool Initialize() override;
  std::vector<std::string> DeviceNames() override;
  bool SelectDevice(const std::string& name) override;
  DiscBurnerCapabilities Capabilities() override;
  bool TestUnitReady(int32_t timeoutMs) override;
  int32_t DiscType() override;
  int32_t SessionCount() override;
  void Eject(int32_t timeoutMs) override;
  void NewImage(int32_t maxFiles, int32_t maxDirectories) override;
  bool InsertFolder(const std::string& folder, const std::string& mask) override;
  bool BuildFileSystem() override;
  bool StartWrite(DiscWriteDone done) override;
  std::string LastError() override { return lastError_; }

 private:
  void Note(std::string entry);
  Drive* Selected();

  std::mutex mutex_;
  std::vector<std::string> journal_;
  std::string selected_;
  DiscWriteDone done_;
  std::string lastError_;
};

}  // namespace zb::test
