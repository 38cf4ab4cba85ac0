// The disc burner on libburn (drives and recording) and libisofs (the ISO 9660 image with
// Rock Ridge and Joliet names). libburn's own writing thread is driven from one thread of
// ours, which reports the end through the completion callback.

// libisofs.h uses the fixed-width integer types without including their header.
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/burner/disc_burner.h"

namespace zb::platform {

int32_t DiscTypeOfProfile(int32_t profile) noexcept {
  switch (profile) {
    case 0x09:
      return kDiscCdR;
    case 0x0A:
      return kDiscCdRw;
    case 0x11:
      return kDiscDvdR;
    case 0x13:
    case 0x14:
      return kDiscDvdRw;
    default:
      return 0;
  }
}

namespace {

// libburn and libisofs are process-wide libraries: set up by the first burner, shut down
// after the last.
std::mutex gBurnLibraryMutex;
// Counts the burners whose Initialize() succeeded. gBurnLibraryMutex guards it together with
// gBurnLibraryReady, because burners on different threads may start or end at the same time.
int gBurnLibraryUsers = 0;
bool gBurnLibraryReady = false;

// Only the step from 0 to 1 sets the libraries up; later burners just raise the count. A failure
// leaves the count at 0, so the next Initialize() tries the whole setup again, and each success
// must be paired with one ReleaseBurnLibraries().
bool AcquireBurnLibraries() {
  std::lock_guard lock(gBurnLibraryMutex);
  if (gBurnLibraryUsers == 0) {
    gBurnLibraryReady = false;
    if (iso_init() < 0) return false;
    if (!burn::burn_initialize()) {
      // libisofs is already up at this point, so it is taken down again to leave neither library
      // half set up.
      iso_finish();
      return false;
    }
    // Problems are queued for LastError, never printed.
    char queue[] = "SORRY", print[] = "NEVER",
         burnPrefix[] = "libburn : ", isoPrefix[] = "libisofs : ";
    burn::burn_msgs_set_severities(queue, print, burnPrefix);
    iso_set_msgs_severities(queue, print, isoPrefix);
    gBurnLibraryReady = true;
  }
  ++gBurnLibraryUsers;
  return true;
}

void ReleaseBurnLibraries() {
  std::lock_guard lock(gBurnLibraryMutex);
  if (--gBurnLibraryUsers == 0 && gBurnLibraryReady) {
    burn::burn_finish();
    iso_finish();
    gBurnLibraryReady = false;
  }
}

// libisofs and libburn declare the same C structure of an image source, each in its own
// C++ scope.
burn::burn_source* ToLibburnSource(::burn_source* source) {
  return reinterpret_cast<burn::burn_source*>(source);
}

// The texts of the messages libburn queued since the last call, joined by "; ".
std::string TakeBurnMessages() {
  // Obtaining a message also removes it from libburn's queue, so calling this and ignoring the
  // result empties the queue. StartWrite relies on that.
  std::string all;
  char minimum[] = "SORRY";
  char text[BURN_MSGS_MESSAGE_LEN], severity[80];
  int code = 0, osErrno = 0;
  while (burn::burn_msgs_obtain(minimum, &code, text, &osErrno, severity) > 0) {
    if (!all.empty()) all += "; ";
    all += text;
  }
  return all;
}

// Three resources carry the state: infos_ is non-null while a drive is held, image_ is the tree
// being filled, and source_ is the laid-out image ready to burn. A write goes through
// SelectDevice, NewImage, InsertFolder, BuildFileSystem and StartWrite, which passes the source to
// the writer thread. A drive given up by Eject is grabbed again on demand from the name in
// selected_.
class TLibburnDiscBurner final : public IDiscBurner {
 public:
  TLibburnDiscBurner(bool scanSystemDrives, std::vector<std::string> pseudoDrives)
      : scanSystemDrives_(scanSystemDrives), pseudoDrives_(std::move(pseudoDrives)) {}

  ~TLibburnDiscBurner() override {
    // The order matters: the writer thread still uses the drive handle, so it must end first, and
    // the image and the drive must be given back while the libraries are still up.
    if (writer_.joinable()) writer_.join();
    DropImage();
    ReleaseDrive(false);
    if (initialized_) ReleaseBurnLibraries();
  }

  bool Initialize() override {
    if (initialized_) return true;
    if (!AcquireBurnLibraries()) return Fail("The burning library cannot be initialized");
    initialized_ = true;
    names_.clear();
    if (scanSystemDrives_) {
      burn::burn_drive_info* infos = nullptr;
      unsigned int count = 0;
      // A failed scan is not an error here; the list then holds just the pseudo-drives.
      if (burn::burn_drive_scan(&infos, &count) > 0) {
        for (unsigned int i = 0; i < count; ++i) {
          char address[BURN_DRIVE_ADR_LEN];
          // The address is stored as text because the scan result is freed below; GrabDrive later
          // opens the drive by this text.
          if (burn::burn_drive_get_adr(&infos[i], address) > 0) names_.emplace_back(address);
        }
        burn::burn_drive_info_free(infos);
      }
    }
    for (const std::string& name : pseudoDrives_) names_.push_back(name);
    return true;
  }

  std::vector<std::string> DeviceNames() override { return names_; }

  bool SelectDevice(const std::string& name) override {
    if (!initialized_) return Fail("The burner is not initialized");
    // Selecting the drive already held keeps it open. After an eject infos_ is null, so the same
    // name grabs the drive anew.
    if (name == selected_ && infos_) return true;
    ReleaseDrive(false);
    // The name is kept even when the grab fails, so a later Capabilities, TestUnitReady or
    // StartWrite tries the same drive again.
    selected_ = name;
    return GrabDrive();
  }

  DiscBurnerCapabilities Capabilities() override {
    DiscBurnerCapabilities caps;
    // If the drive cannot be opened, all capabilities stay false and LastError() has the reason.
    if (!infos_ && !GrabDrive()) return caps;
    caps.WriteCdR = infos_[0].write_cdr;
    caps.WriteCdRw = infos_[0].write_cdrw;
    caps.WriteDvdR = infos_[0].write_dvdr;
    return caps;
  }

  bool TestUnitReady(int32_t timeoutMs) override {
    if (infos_) {
      // A drive that is already held would go on reporting the disc seen when it was grabbed, so
      // it is inspected again to notice a changed disc. A fresh grab does this by itself.
      burn::burn_drive_re_assess(Drive(), 0);
    } else if (!GrabDrive()) {
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    burn::burn_disc_status status = burn::burn_disc_get_status(Drive());
    // Only the unready state is waited out; an empty drive ends the loop at once. The deadline is
    // checked before each sleep, so with timeoutMs 250 the status is read at about 0, 100, 200 and
    // 300 ms. A timeout of 0 reads it once.
    while (status == burn::BURN_DISC_UNREADY && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      status = burn::burn_disc_get_status(Drive());
    }
    return status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE ||
           status == burn::BURN_DISC_FULL || status == burn::BURN_DISC_UNSUITABLE;
  }

  int32_t DiscType() override {
    if (!infos_) return 0;
    int profile = 0;
    char profileName[80];
    if (burn::burn_disc_get_profile(Drive(), &profile, profileName) <= 0) return 0;
    return DiscTypeOfProfile(profile);
  }

  int32_t SessionCount() override {
    if (!infos_ || burn::burn_disc_get_status(Drive()) == burn::BURN_DISC_BLANK) return 0;
    // This hands out a reference to the disc model, which has to be given back with burn_disc_free
    // once the sessions are counted.
    burn::burn_disc* disc = burn::burn_drive_get_disc(Drive());
    if (!disc) return 0;
    int count = 0;
    burn::burn_disc_get_sessions(disc, &count);
    burn::burn_disc_free(disc);
    return count;
  }

  void Eject(int32_t /*timeoutMs*/) override {
    // libburn ejects when it gives a drive up; the next use grabs it again.
    if (infos_) ReleaseDrive(true);
  }

  void NewImage(int32_t maxFiles, int32_t maxDirectories) override {
    // Dropping the old image also sets the file and directory totals back to 0, so the new limits
    // apply to the new image alone.
    DropImage();
    maxFiles_ = maxFiles;
    maxDirectories_ = maxDirectories;
    char volumeId[] = "CDROM";
    // A failure shows up later: with image_ null, InsertFolder and BuildFileSystem report that no
    // image was started.
    if (iso_image_new(volumeId, &image_) < 0) image_ = nullptr;
  }

  bool InsertFolder(const std::string& folder, const std::string& mask) override {
    if (!image_) return Fail("No image was started");
    // Only whole folders can be added, so a mask that would select some of the files is refused
    // rather than ignored.
    if (mask != "*.*" && mask != "*") return Fail("Unsupported file mask \"" + mask + "\"");
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link to a folder is refused as well.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
      return Fail("No folder \"" + folder + "\"");
    int64_t files = 0, directories = 0;
    // The content is counted before anything is added, so a folder that does not fit leaves the
    // image tree as it was. The iterator does not descend into linked directories, and such a link
    // counts as one file.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        ++directories;
      else
        ++files;
    }
    if (ec) return Fail("Cannot read the folder \"" + folder + "\": " + ec.message());
    // The totals run over all folders of the image: with room for 100 files, a first folder of 60
    // passes, and a second of 50 makes 110 and is refused.
    files_ += files;
    directories_ += directories;
    if (files_ > maxFiles_ || directories_ > maxDirectories_)
      return Fail("The image has no room for the content of \"" + folder + "\"");
    const int rc = iso_tree_add_dir_rec(image_, iso_image_get_root(image_), folder.c_str());
    if (rc < 0) return Fail("Cannot add \"" + folder + "\" to the image: " + IsoErrorText(rc));
    return true;
  }

  bool BuildFileSystem() override {
    if (!image_) return Fail("No image was started");
    // A source from an earlier layout that was not written is freed first, so the method can be
    // called again after more folders were added.
    if (source_) {
      burn::burn_source_free(ToLibburnSource(source_));
      source_ = nullptr;
    }
    IsoWriteOpts* opts = nullptr;
    int rc = iso_write_opts_new(&opts, 1);  // Rock Ridge names
    if (rc < 0) return Fail("Cannot lay out the image: " + IsoErrorText(rc));
    iso_write_opts_set_joliet(opts, 1);
    rc = iso_image_create_burn_source(image_, opts, &source_);
    // libisofs copies what it needs from the options, so they can be freed at once, whether the
    // source was created or not.
    iso_write_opts_free(opts);
    if (rc < 0) {
      source_ = nullptr;
      return Fail("Cannot lay out the image: " + IsoErrorText(rc));
    }
    return true;
  }

  bool StartWrite(DiscWriteDone done) override {
    if (!source_) return Fail("The image has no file system");
    if (!infos_ && !GrabDrive()) return false;
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // writer is joined first. This blocks the caller while that write is still running.
    if (writer_.joinable()) writer_.join();
    burn_source* source = source_;
    // The source now belongs to the writer thread, which frees it. With source_ null DropImage
    // cannot free it a second time, and another write needs a new BuildFileSystem.
    source_ = nullptr;
    burn::burn_drive* drive = Drive();
    // Old messages are thrown away so that an error text gathered after the write speaks of this
    // write only.
    TakeBurnMessages();
    // True means only that the write was started. Its outcome goes to done and not into
    // lastError_, which the writer thread does not touch.
    writer_ =
        std::thread([drive, source, done = std::move(done)] { done(WriteImage(drive, source)); });
    return true;
  }

  std::string LastError() override { return lastError_; }

 private:
  // Writes the image source onto the drive's disc and waits for the end; the error text or "".
  static std::string WriteImage(burn::burn_drive* drive, burn_source* source) {
    burn::burn_disc* disc = burn::burn_disc_create();
    burn::burn_session* session = burn::burn_session_create();
    burn::burn_track* track = burn::burn_track_create();
    burn::burn_disc_add_session(disc, session, BURN_POS_END);
    // After the image come 300 * 1024 = 307200 zero bytes, which is 150 sectors of 2048 bytes, and
    // an incomplete last sector is padded.
    burn::burn_track_define_data(track, 0, 300 * 1024, 1, BURN_MODE1);
    std::string error;
    if (burn::burn_track_set_source(track, ToLibburnSource(source)) != burn::BURN_SOURCE_OK)
      error = "Cannot read the image";
    burn::burn_session_add_track(session, track, BURN_POS_END);
    // The track holds its own reference once the source is set, so ours is given back here, on
    // success and on failure alike.
    burn::burn_source_free(ToLibburnSource(source));
    if (error.empty()) {
      burn::burn_write_opts* opts = burn::burn_write_opts_new(drive);
      burn::burn_write_opts_set_underrun_proof(opts, 1);
      burn::burn_write_opts_set_perform_opc(opts, 0);
      burn::burn_write_opts_set_simulate(opts, 0);
      // A speed of 0 asks libburn for the fastest the drive offers.
      burn::burn_drive_set_speed(drive, 0, 0);
      char reasons[BURN_REASONS_LEN];
      // libburn picks the write type to suit the drive and the disc; when none fits, it fills in
      // the reasons and nothing is written.
      if (burn::burn_write_opts_auto_write_type(opts, disc, reasons, 0) == burn::BURN_WRITE_NONE) {
        error = std::string("The disc cannot be written: ") + reasons;
      } else {
        burn::burn_disc_write(opts, disc);
        // burn_disc_write returns at once and libburn records on its own thread. The options, the
        // disc model and the source must live until the drive is idle again, so this waits before
        // they are freed.
        while (burn::burn_drive_get_status(drive, nullptr) != burn::BURN_DRIVE_IDLE)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!burn::burn_drive_wrote_well(drive)) {
          error = TakeBurnMessages();
          if (error.empty()) error = "The disc was not written";
        }
      }
      burn::burn_write_opts_free(opts);
    }
    burn::burn_track_free(track);
    burn::burn_session_free(session);
    burn::burn_disc_free(disc);
    return error;
  }

  static std::string IsoErrorText(int rc) {
    const char* text = iso_error_to_msg(rc);
    return text ? text : "error " + std::to_string(rc);
  }

  // Valid only while infos_ is set; callers check that or grab the drive first.
  burn::burn_drive* Drive() const { return infos_[0].drive; }

  bool GrabDrive() {
    if (selected_.empty()) return Fail("No drive is selected");
    // libburn takes the address as a writable char pointer, so it gets a copy and selected_ stays
    // intact.
    std::string address = selected_;
    if (burn::burn_drive_scan_and_grab(&infos_, address.data(), 0) <= 0) {
      // infos_ must be null after a failure, since the other methods take a non-null value to mean
      // that the drive is held.
      infos_ = nullptr;
      const std::string why = TakeBurnMessages();
      return Fail("Cannot open the drive \"" + selected_ + "\"" + (why.empty() ? "" : ": " + why));
    }
    return true;
  }

  void ReleaseDrive(bool eject) {
    if (!infos_) return;
    burn::burn_drive_release(Drive(), eject ? 1 : 0);
    burn::burn_drive_info_free(infos_);
    infos_ = nullptr;
  }

  void DropImage() {
    // The source is freed before the image it was made from.
    if (source_) burn::burn_source_free(ToLibburnSource(source_));
    source_ = nullptr;
    if (image_) iso_image_unref(image_);
    image_ = nullptr;
    files_ = directories_ = 0;
  }

  bool Fail(std::string text) {
    lastError_ = std::move(text);
    return false;
  }

  const bool scanSystemDrives_;
  const std::vector<std::string> pseudoDrives_;
  bool initialized_ = false;
  std::vector<std::string> names_;
  std::string selected_;
  burn::burn_drive_info* infos_ = nullptr;
  IsoImage* image_ = nullptr;
  burn_source* source_ = nullptr;
  int64_t maxFiles_ = 0, maxDirectories_ = 0, files_ = 0, directories_ = 0;
  std::thread writer_;
  std::string lastError_;
};

}  // namespace

// Creating the burner touches neither library nor any drive; that starts with Initialize().
std::unique_ptr<IDiscBurner> CreateLibburnDiscBurner(bool scanSystemDrives,
                                                     std::vector<std::string> pseudoDrives) {
  return std::make_unique<TLibburnDiscBurner>(scanSystemDrives, std::move(pseudoDrives));
}

}  // namespace zb::platform
