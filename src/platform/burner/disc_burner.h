#pragma once
// The disc burner: CD and DVD writer drives, their discs, and the writing of a folder as an
// ISO 9660 image. One burner serves one dialog on one thread; only the completion of a
// write arrives on the burner's own writing thread. Failures are returned as false with the
// reason in LastError(); the layers above turn them into exceptions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zb::platform {

// Disc types as the burner codes them; every other disc is 0 (not writable here).
constexpr int32_t kDiscCdR = 2;
constexpr int32_t kDiscCdRw = 3;
constexpr int32_t kDiscDvdR = 5;
constexpr int32_t kDiscDvdRw = 7;

// The disc type of an MMC current profile: 0x09 CD-R, 0x0A CD-RW, 0x11 DVD-R sequential,
// 0x13 and 0x14 DVD-RW (restricted overwrite, sequential); anything else 0.
int32_t DiscTypeOfProfile(int32_t profile) noexcept;

// What the selected drive can write, as its capabilities mode page tells.
struct DiscBurnerCapabilities {
  bool WriteCdR = false;
  bool WriteCdRw = false;
  bool WriteDvdR = false;
};

// Called once per write with the error text ("" after success), on the writing thread.
using DiscWriteDone = std::function<void(const std::string& error)>;

class IDiscBurner {
 public:
  virtual ~IDiscBurner() = default;
  // Opens device access; false when none is available.
  virtual bool Initialize() = 0;
  // The drives by name, in the order found.
  virtual std::vector<std::string> DeviceNames() = 0;
  // Makes the named drive the selected one.
  virtual bool SelectDevice(const std::string& name) = 0;
  virtual DiscBurnerCapabilities Capabilities() = 0;
  // True when the selected drive holds a disc it can work with, waiting up to timeoutMs.
  virtual bool TestUnitReady(int32_t timeoutMs) = 0;
  // The loaded disc's type (kDiscCdR ... kDiscDvdRw, else 0).
  virtual int32_t DiscType() = 0;
  // The number of recorded sessions on the loaded disc (0: blank).
  virtual int32_t SessionCount() = 0;
  // Ejects the disc of the selected drive.
  virtual void Eject(int32_t timeoutMs) = 0;
  // Starts a new empty image with room for the given numbers of files and directories.
  virtual void NewImage(int32_t maxFiles, int32_t maxDirectories) = 0;
  // Adds the files of the folder that match the mask ("*.*": all) and its subfolders to the
  // image's root.
  virtual bool InsertFolder(const std::string& folder, const std::string& mask) = 0;
  // Lays out the image's file system.
  virtual bool BuildFileSystem() = 0;
  // Starts writing the image onto the selected drive's disc in the background; `done` is
  // called once at the end on the writing thread.
  virtual bool StartWrite(DiscWriteDone done) = 0;
  // The reason of the last failure.
  virtual std::string LastError() = 0;
};

// The burner on libburn and libisofs. Its drives are the system's optical drives (when
// scanSystemDrives) followed by the given pseudo-drive addresses ("stdio:/path/image.iso"
// writes the image into that file). Destroying it waits for a running write to end.
std::unique_ptr<IDiscBurner> CreateLibburnDiscBurner(bool scanSystemDrives,
                                                     std::vector<std::string> pseudoDrives = {});

}  // namespace zb::platform
