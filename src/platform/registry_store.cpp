/*
 * Keeps a tree of keys and typed values in a text file that threads and processes can share. Reads
 * go through Current, which parses the file into a snapshot and reuses it while the file's
 * identity stays the same. Writes go through Change, which takes the mutex and a lock file, loads
 * the tree afresh, applies one edit and replaces the file as a whole. Key paths pass NormalizeKey
 * and then Fold before they reach the tree, so look-ups ignore case while the first spelling is
 * kept for saving.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

namespace zb::platform {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// Upper-case folding of Windows-1252 letters, for comparisons without case.
char FoldChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return char(c - 32);
  // 0xE9 becomes 0xC9 here. 0xF7 is the division sign, not a letter, and must stay; the pairs in
  // the switch do not lie 32 apart.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char(c - 32);
  switch (c) {
    case 0x9A:
      return char(0x8A);
    case 0x9C:
      return char(0x8C);
    case 0x9E:
      return char(0x8E);
    case 0xFF:
      return char(0x9F);
    default:
      return ch;
  }
}

// Folding swaps single bytes and so keeps the length; SubKeyNames relies on this when it cuts the
// original spelling out of a path at folded offsets.
std::string Fold(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = FoldChar(c);
  return r;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// The key path's components joined by "\" (empty ones dropped); false when a component holds
// a control character, which the file form cannot carry in a key name.
bool NormalizeKey(std::string_view key, std::string& joined) {
  joined.clear();
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view part = key.substr(start, end - start);
    if (!part.empty()) {
      for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F) return false;
      if (!joined.empty()) joined += '\\';
      joined += part;
    }
    start = end + 1;
  }
  return true;
}

// Escapes what would break the one-line form: a tab becomes \x09, while bytes from 0x80 up pass
// unchanged. Unquote must know each escape written here.
std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '"':
        r += "\\\"";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\n':
        r += "\\n";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          r += "\\x";
          r += kHex[c >> 4];
          r += kHex[c & 15];
        } else {
          r += char(c);
        }
    }
  }
  return r + "\"";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at `pos` (on the opening quote); moves `pos` past the closing quote.
bool Unquote(std::string_view line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x': {
        // pos is on the x, so the two digits lie at pos + 1 and pos + 2; a text cut short is
        // refused before they are read.
        if (pos + 2 >= line.size()) return false;
        int hi = HexValue(line[pos + 1]), lo = HexValue(line[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

bool ParseValue(std::string_view text, RegValue& v) {
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    v.kind = RegValueKind::String;
    return Unquote(text, pos, v.data) && pos == text.size();
  }
  if (text.substr(0, 6) == "dword:") {
    std::string_view digits = text.substr(6);
    // Eight digits exactly, so n cannot overflow; 0000001a ends with 1 * 16 + 10 = 26.
    if (digits.size() != 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int h = HexValue(c);
      if (h < 0) return false;
      n = n * 16 + uint32_t(h);
    }
    v.kind = RegValueKind::DWord;
    v.dword = n;
    return true;
  }
  if (text.substr(0, 4) == "hex:") {
    std::string_view bytes = text.substr(4);
    v.kind = RegValueKind::Binary;
    v.data.clear();
    // A byte takes two digits and a comma, hence steps of three: in "0a,ff" the bytes start at 0
    // and 3. Nothing after "hex:" is an empty value, and a comma after the last byte is accepted.
    for (size_t i = 0; i < bytes.size(); i += 3) {
      if (i + 2 > bytes.size()) return false;
      int hi = HexValue(bytes[i]), lo = HexValue(bytes[i + 1]);
      if (hi < 0 || lo < 0 || (i + 2 < bytes.size() && bytes[i + 2] != ',')) return false;
      v.data += char(hi * 16 + lo);
    }
    return true;
  }
  return false;
}

std::string FormatValue(const RegValue& v) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (v.kind) {
    case RegValueKind::String:
      return Quote(v.data);
    case RegValueKind::DWord: {
      std::string r = "dword:";
      // Highest four bits first and with leading zeros, since ParseValue insists on eight digits:
      // 26 gives dword:0000001a.
      for (int shift = 28; shift >= 0; shift -= 4) r += kHex[(v.dword >> shift) & 15];
      return r;
    }
    case RegValueKind::Binary: {
      std::string r = "hex:";
      for (size_t i = 0; i < v.data.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v.data[i]);
        if (i) r += ',';
        r += kHex[c >> 4];
        r += kHex[c & 15];
      }
      return r;
    }
  }
  return {};
}

// Walks the path one separator at a time: "Software\App" enters "SOFTWARE", then "SOFTWARE\APP".
// Only a newly inserted key gets its path set, so a key keeps the spelling of its first use.
RegistryStore::Key& EnsureKey(RegistryStore::Tree& tree, const std::string& joined) {
  // Every parent exists as a key of its own, as in the registry.
  size_t pos = 0;
  for (;;) {
    pos = joined.find('\\', pos);
    std::string prefix = joined.substr(0, pos);
    auto [it, inserted] = tree.try_emplace(Fold(prefix));
    if (inserted) it->second.path = prefix;
    if (pos == std::string::npos) return it->second;
    ++pos;
  }
}

// One line that does not fit fails the whole text, and Load then drops what was read so far. An
// empty text is valid and gives an empty tree, which is how a missing file becomes an empty store.
bool Parse(std::string_view text, RegistryStore::Tree& tree) {
  bool headerSeen = false;
  RegistryStore::Key* current = nullptr;
  for (std::string_view line : SplitLines(text)) {
    if (line.empty()) continue;
    if (!headerSeen) {
      if (line != kHeader) return false;
      headerSeen = true;
      continue;
    }
    if (line.front() == '[') {
      std::string joined;
      if (line.back() != ']' || !NormalizeKey(line.substr(1, line.size() - 2), joined) ||
          joined.empty())
        return false;
      current = &EnsureKey(tree, joined);
      continue;
    }
    if (!current) return false;
    std::string name;
    size_t pos = 0;
    if (line.substr(0, 2) == "@=") {
      // pos is left on the equals sign, as after Unquote; the empty name marks the key's default
      // value.
      pos = 1;
    } else if (!Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=') {
      return false;
    }
    RegValue v;
    if (!ParseValue(line.substr(pos + 1), v)) return false;
    // A name given twice, in whatever case, keeps its first place and spelling but takes the last
    // value.
    bool replaced = false;
    for (auto& [n, old] : current->values)
      if (SameName(n, name)) {
        old = v;
        replaced = true;
      }
    if (!replaced) current->values.emplace_back(std::move(name), std::move(v));
  }
  return true;
}

// Keys come out in folded order and values in stored order, so equal trees give equal text. Parse
// skips the blank line before each key.
std::string Serialize(const RegistryStore::Tree& tree) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [folded, key] : tree) {
    out += "\n[" + key.path + "]\n";
    for (const auto& [name, value] : key.values)
      out += (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatValue(value) + "\n";
  }
  return out;
}

// Makes missing parents first by recursion. The empty name counts as done, since FolderOf returns
// it for a file directly under "/".
int MakeFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0)
    if (int rc = MakeFolders(folder.substr(0, slash))) return rc;
  // Another process may have made the folder since the stat, so EEXIST is no failure.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size,
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileIdentity FileIdentity::Current(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? Of(st) : FileIdentity{};
}

int ReadWholeFile(const std::string& path, std::string& text, FileIdentity& identity) {
  text.clear();
  identity = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = 0;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    rc = errno;
  } else if (!S_ISREG(st.st_mode)) {
    rc = EISDIR;
  } else {
    // Taken from the open descriptor before the first read, so it describes the file being read
    // even if the path gets a new file meanwhile; Current then sees the difference on its next
    // call.
    identity = FileIdentity::Of(st);
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) rc = errno;
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
  }
  close(fd);
  return rc;
}

int ReadWholeFile(const std::string& path, std::string& text) {
  FileIdentity identity;
  return ReadWholeFile(path, text, identity);
}

// The views point into the text, which must outlive them. A final line end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Readers see either the old file or the complete new one: the data goes to a temporary file
// beside the target, and rename swaps it in. On failure the temporary file is removed and the
// error returned.
int ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = 0;
  for (size_t done = 0; rc == 0 && done < data.size();) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno != EINTR) rc = errno;
    if (w > 0) done += size_t(w);
  }
  if (rc == 0 && fchmod(fd, mode) != 0) rc = errno;
  // The data has to reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (rc == 0 && fsync(fd) != 0) rc = errno;
  if (close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) unlink(tmp.c_str());
  return rc;
}

std::string RegistryStore::DefaultPath() {
  std::string base;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/Quintara/registry.reg";
}

// Stores are shared by path, so callers in this process use one mutex and one cache. The path is
// worked out at each call; a changed environment leads to another store.
std::shared_ptr<RegistryStore> RegistryStore::ForCurrentUser() {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<RegistryStore>> stores;
  std::string path = DefaultPath();
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = stores[path];
  if (!slot) slot = std::make_shared<RegistryStore>(path);
  return slot;
}

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

// A missing file counts as a valid empty tree. Other read errors, and text that Parse refuses,
// give an empty tree with state and error set, which makes Change stop.
RegistryStore::Snapshot RegistryStore::Load(FileIdentity& identity) {
  Snapshot s;
  std::string text;
  int rc = ReadWholeFile(path_, text, identity);
  if (rc != 0 && rc != ENOENT) {
    s.state = FileState::Unreadable;
    s.error = rc;
  } else if (!Parse(text, s.tree)) {
    s.tree.clear();
    s.state = FileState::Foreign;
    s.error = EBADMSG;
  }
  return s;
}

std::shared_ptr<const RegistryStore::Snapshot> RegistryStore::Current() {
  std::lock_guard<std::mutex> guard(mutex_);
  // An unchanged file costs one stat instead of a parse. Later changes replace the cached pointer,
  // not the snapshot, so callers go on reading theirs without the mutex.
  if (cache_ && FileIdentity::Current(path_) == cacheIdentity_) return cache_;
  FileIdentity identity;
  cache_ = std::make_shared<Snapshot>(Load(identity));
  cacheIdentity_ = identity;
  return cache_;
}

// Runs the edit on a freshly loaded tree and saves it when the edit returns true; false means
// nothing to write and gives 0. The mutex orders the threads of this store and the lock file
// orders processes. Loading under that lock keeps the edits of others.
template <class F>
int RegistryStore::Change(F&& change) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (int rc = MakeFolders(FolderOf(path_))) return rc;
  // The lock needs a file of its own: rename gives the data file a new inode, so a lock on the
  // data file would stay with the old one while the next writer locked the new.
  int lockFd = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return errno;
  int rc = 0;
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      rc = errno;
      break;
    }
  }
  if (rc == 0) {
    FileIdentity identity;
    Snapshot s = Load(identity);
    // A file that cannot be read or understood is left untouched, instead of being replaced by an
    // empty tree plus one edit.
    if (s.state != FileState::Ok) {
      rc = s.error;
    } else if (change(s.tree)) {
      rc = ReplaceFileAtomically(path_, Serialize(s.tree), 0600);
      if (rc == 0) {
        // The lock is still held, so no other store can replace the file before its identity is
        // taken. The cache changes only after a successful write.
        cacheIdentity_ = FileIdentity::Current(path_);
        cache_ = std::make_shared<Snapshot>(std::move(s));
      }
    }
  }
  close(lockFd);  // releases the lock
  return rc;
}

// The root, an empty path, exists although the tree has no entry for it. For the other keys, a
// file that failed to load looks like an empty one.
bool RegistryStore::KeyExists(std::string_view key) {
  std::string joined;
  if (!NormalizeKey(key, joined)) return false;
  if (joined.empty()) return true;
  auto snap = Current();
  return snap->tree.count(Fold(joined)) != 0;
}

std::optional<RegValue> RegistryStore::ReadValue(std::string_view key, std::string_view name) {
  std::string joined;
  if (!NormalizeKey(key, joined)) return std::nullopt;
  auto snap = Current();
  auto it = snap->tree.find(Fold(joined));
  if (it == snap->tree.end()) return std::nullopt;
  for (const auto& [n, v] : it->second.values)
    if (SameName(n, name)) return v;
  return std::nullopt;
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view key) {
  std::vector<std::string> names;
  std::string joined;
  if (!NormalizeKey(key, joined)) return names;
  auto snap = Current();
  auto it = snap->tree.find(Fold(joined));
  if (it != snap->tree.end())
    for (const auto& [n, v] : it->second.values) names.push_back(n);
  return names;
}

std::vector<std::string> RegistryStore::SubKeyNames(std::string_view key) {
  std::vector<std::string> names;
  std::string joined;
  if (!NormalizeKey(key, joined)) return names;
  auto snap = Current();
  // For "Software" the prefix is "SOFTWARE\", so the scan starts behind the key itself and ends at
  // the first path without the prefix. For the root it is empty and the scan covers the whole
  // tree.
  std::string prefix = joined.empty() ? "" : Fold(joined) + "\\";
  // Deeper keys repeat their ancestor's name, and siblings can sort in between ("A", "A B",
  // "A\X"), so comparing with the previous name would not be enough.
  std::set<std::string> seen;
  for (auto it = snap->tree.lower_bound(prefix); it != snap->tree.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    size_t end = it->first.find('\\', prefix.size());
    std::string folded = it->first.substr(prefix.size(), end - prefix.size());
    if (folded.empty() || !seen.insert(folded).second) continue;
    names.push_back(it->second.path.substr(prefix.size(), folded.size()));
  }
  return names;
}

int RegistryStore::CreateKey(std::string_view key) {
  std::string joined;
  if (!NormalizeKey(key, joined)) return EINVAL;
  if (joined.empty()) return 0;
  return Change([&](Tree& tree) {
    if (tree.count(Fold(joined))) return false;
    EnsureKey(tree, joined);
    return true;
  });
}

// Creates the key and its parents when needed. An equal value makes the edit return false, which
// spares the file a rewrite; a different one replaces the data but keeps the name's spelling.
int RegistryStore::WriteValue(std::string_view key, std::string_view name, const RegValue& value) {
  std::string joined;
  if (!NormalizeKey(key, joined) || joined.empty()) return EINVAL;
  return Change([&](Tree& tree) {
    Key& k = EnsureKey(tree, joined);
    for (auto& [n, v] : k.values)
      if (SameName(n, name)) {
        if (v == value) return false;
        v = value;
        return true;
      }
    k.values.emplace_back(std::string(name), value);
    return true;
  });
}

// Deleting a value or key that is not there leaves the file alone and gives 0.
int RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  std::string joined;
  if (!NormalizeKey(key, joined)) return EINVAL;
  return Change([&](Tree& tree) {
    auto it = tree.find(Fold(joined));
    if (it == tree.end()) return false;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v)
      if (SameName(v->first, name)) {
        values.erase(v);
        return true;
      }
    return false;
  });
}

int RegistryStore::DeleteKey(std::string_view key) {
  std::string joined;
  if (!NormalizeKey(key, joined) || joined.empty()) return EINVAL;
  const std::string folded = Fold(joined);
  return Change([&](Tree& tree) {
    bool any = tree.erase(folded) != 0;
    // The subkeys need a search of their own, because siblings such as "A B" sort between "A" and
    // "A\X". The separator at the end keeps "AB" from being deleted with "A".
    const std::string below = folded + "\\";
    for (auto it = tree.lower_bound(below);
         it != tree.end() && it->first.compare(0, below.size(), below) == 0;) {
      it = tree.erase(it);
      any = true;
    }
    return any;
  });
}

}  // namespace zb::platform
