#pragma once
// The per-user registry of this system: a hierarchical store of typed values (string,
// 32-bit number, bytes) under key paths such as "HKEY_CURRENT_USER\SOFTWARE\Quintara".
//
// One text file per user, "$XDG_CONFIG_HOME/Quintara/registry.reg" (XDG_CONFIG_HOME
// defaults to ~/.config), in a REGEDIT4-like form:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\SOFTWARE\Quintara]
//   "Name"="text, with \\ \" \r \n and \xHH escapes"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,ab,ff
//   @="the key's default value"
//
// Key paths and value names compare without regard to case (Windows-1252 letters folded);
// the stored spelling is the first one written. The folder is created with mode 0700 and the
// file with 0600. Every change re-reads the file and rewrites it whole (temporary file, then
// rename) under an exclusive flock on "registry.reg.lock", so several processes may change
// the store at once without losing a value; readers need no lock and see either the old or
// the new file. Reads are served from a copy that is refreshed when the file changes.
//
// Reads never fail: a missing, unreadable or foreign file reads as an empty store. A change
// to an unreadable or foreign file is refused, so such a file is never overwritten with
// less than it held. A store object may be shared by threads.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb::platform {

// What tells one version of a file from another: a replaced file has a new inode, a file
// changed in place a new size or modification time. `exists` is false for a missing file.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  static FileIdentity Of(const struct stat& st);
  // The identity of the file at `path` now.
  static FileIdentity Current(const std::string& path);
  bool operator==(const FileIdentity&) const = default;
};

// Reads the whole regular file; 0, or the errno value (ENOENT when it does not exist, EISDIR
// when it is not a regular file). `identity` describes what was read.
int ReadWholeFile(const std::string& path, std::string& text, FileIdentity& identity);
// The same where the identity is of no interest.
int ReadWholeFile(const std::string& path, std::string& text);

// The lines of a text, without their LF or CR LF endings.
std::vector<std::string_view> SplitLines(std::string_view text);

enum class RegValueKind : uint8_t { String, DWord, Binary };

struct RegValue {
  RegValueKind kind = RegValueKind::String;
  std::string data;  // String and Binary
  uint32_t dword = 0;
  bool operator==(const RegValue&) const = default;
};

class RegistryStore {
 public:
  // The calling user's store file (the environment is read on every call).
  static std::string DefaultPath();
  // The shared store object of DefaultPath().
  static std::shared_ptr<RegistryStore> ForCurrentUser();

  explicit RegistryStore(std::string path);
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::string& Path() const { return path_; }

  // Key paths are components separated by "\"; empty components are ignored, and the empty
  // path is the root, which always exists.
  bool KeyExists(std::string_view key);
  // The value, or nothing when the key or the value does not exist.
  std::optional<RegValue> ReadValue(std::string_view key, std::string_view name);
  // Names in the order they were first written; empty when the key does not exist.
  std::vector<std::string> ValueNames(std::string_view key);
  std::vector<std::string> SubKeyNames(std::string_view key);

  // Changes: 0, or an errno value (EINVAL for a key component holding control characters,
  // EBADMSG for a foreign file, the system's error otherwise). A key is created with every
  // missing parent; deleting what does not exist succeeds.
  int CreateKey(std::string_view key);
  int WriteValue(std::string_view key, std::string_view name, const RegValue& value);
  int DeleteValue(std::string_view key, std::string_view name);
  // Removes the key with its values and every key below it.
  int DeleteKey(std::string_view key);

  struct Key {
    std::string path;  // components joined by "\", as first written
    std::vector<std::pair<std::string, RegValue>> values;
  };
  // Folded key path -> key.
  using Tree = std::map<std::string, Key>;

 private:
  enum class FileState { Ok, Unreadable, Foreign };
  struct Snapshot {
    Tree tree;
    FileState state = FileState::Ok;
    int error = 0;
  };
  // The current content, re-read when the file changed since the last look.
  std::shared_ptr<const Snapshot> Current();
  Snapshot Load(FileIdentity& identity);
  // Re-reads under the file lock, applies `change` (false: nothing to write) and rewrites.
  template <class F>
  int Change(F&& change);

  const std::string path_;
  std::mutex mutex_;
  std::shared_ptr<const Snapshot> cache_;
  FileIdentity cacheIdentity_;
};

// Writes `data` to `path` through a new file in the same folder that replaces it by rename,
// so readers never see a partial file. The new file gets `mode`. 0 or the errno value.
int ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode);

}  // namespace zb::platform
