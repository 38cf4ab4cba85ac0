/*
 * Stores named settings in one of two places, registry keys or an INI file, behind the same typed
 * getters and setters. The base class turns each typed call into SetValue or GetValue, splits a
 * path into key and value name and converts stored text to the type of the default.
 * TzbSettingsRegistry maps keys onto a registry store; TzbSettingsINI maps them onto dotted
 * section names of an IniFile, which reads its file again when it changed and rewrites it whole on
 * each change. Reads and changes of settings run under the recursive mutex that Mutex() gives.
 */
#include "classlib/runtime/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "classlib/runtime/log_file.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "platform/registry_store.h"

namespace zb {

namespace detail {

// An INI file with the profile rules of the original platform: section and entry names
// compare without case and the first match wins; values are trimmed and lose one pair of
// surrounding double quotes; lines without "=" (comments, anything else) are kept as they
// stand but carry no entry; the unnamed section is written "[]". Lines before the first
// section belong to no section and are kept. Not thread-safe: the owning store locks.
class IniFile {
 public:
  // Creates a missing file at once to find out whether settings can be stored. A file that exists
  // but cannot be opened for writing stays file-backed, so its settings may still be read.
  // O_NONBLOCK keeps the open from hanging on a pipe without a reader.
  explicit IniFile(std::string path) : path_(std::move(path)) {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
      struct stat st;
      memory_ = stat(path_.c_str(), &st) != 0;  // neither there nor creatable
    } else {
      close(fd);
    }
    // Entry 0 holds the lines ahead of the first heading. It is present at all times, and searches
    // by name start at 1 to pass over it.
    sections_.push_back({"", false, {}});
  }

  bool InMemory() const { return memory_; }

  // True once after a change could not be stored in the file (a failed write, or a file we
  // cannot read and so never overwrite).
  bool TakeWriteFailure() { return std::exchange(writeFailed_, false); }

  // `value` is left as it was when nothing matches; an entry with empty text counts as found.
  bool Read(std::string_view section, std::string_view key, AnsiString& value) {
    Refresh();
    const Section* s = Find(section);
    if (!s) return false;
    for (const Line& l : s->lines)
      if (l.entry && AnsiSameText(l.key, key)) {
        value = l.value;
        return true;
      }
    return false;
  }

  // Replaces the first matching entry or adds one, then saves the whole file. Names and values
  // that would break the line format are refused with false, for instance a key with "=" or a
  // section with "]"; that is not a write failure and sets no flag.
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    if (key.empty() || HasLineBreak(key) || HasLineBreak(value) || HasLineBreak(section) ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        section.find(']') != std::string_view::npos)
      return false;
    Refresh();
    if (!readable_) return NoteUnwritable();
    std::string text = AnsiString(key) + "=" + Encode(value);
    Section* s = Find(section);
    if (!s) {
      sections_.push_back({AnsiString(section), true, {}});
      s = &sections_.back();
    }
    for (Line& l : s->lines)
      if (l.entry && AnsiSameText(l.key, key)) {
        // The key keeps the spelling of the file: writing 7 to "port" over "Port = 5" gives
        // "Port=7".
        l = ParseLine(l.key + "=" + Encode(value));
        return Save();
      }
    // New entries go above the section's trailing blank lines, so the gap before the next heading
    // stays.
    size_t at = s->lines.size();
    while (at > 0 && Trim(s->lines[at - 1].text).empty()) --at;
    s->lines.insert(s->lines.begin() + ptrdiff_t(at), ParseLine(text));
    return Save();
  }

  // An absent section or key returns false without saving, so the file is not rewritten for
  // nothing and no failure is flagged.
  bool EraseKey(std::string_view section, std::string_view key) {
    Refresh();
    if (!readable_) return NoteUnwritable();
    Section* s = Find(section);
    if (!s) return false;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
      if (it->entry && AnsiSameText(it->key, key)) {
        s->lines.erase(it);
        return Save();
      }
    return false;
  }

  bool EraseSection(std::string_view section) {
    Refresh();
    if (!readable_) return NoteUnwritable();
    for (size_t i = 1; i < sections_.size(); ++i)
      if (AnsiSameText(sections_[i].name, section)) {
        sections_.erase(sections_.begin() + ptrdiff_t(i));
        return Save();
      }
    return false;
  }

  std::vector<AnsiString> SectionNames() {
    Refresh();
    std::vector<AnsiString> names;
    for (size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].name);
    return names;
  }

  std::vector<AnsiString> KeyNames(std::string_view section) {
    Refresh();
    std::vector<AnsiString> names;
    if (const Section* s = Find(section))
      for (const Line& l : s->lines)
        if (l.entry) names.push_back(l.key);
    return names;
  }

 private:
  struct Line {
    AnsiString text;  // as it stands in the file
    bool entry = false;
    AnsiString key, value;
  };
  // A heading "[]" gives an empty name with `headed` true, so it is written again, unlike entry 0.
  struct Section {
    AnsiString name;
    bool headed;  // false only for the lines before the first section
    std::vector<Line> lines;
  };

  bool NoteUnwritable() {
    writeFailed_ = true;
    return false;
  }

  static bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  }

  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // Quotes a value that reading would otherwise change (outer blanks, outer quotes).
  static AnsiString Encode(std::string_view value) {
    // The value "x" with its quotes is stored as ""x""; ParseLine strips one pair and gives back
    // "x".
    bool quote =
        !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t' ||
                           (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    return quote ? "\"" + AnsiString(value) + "\"" : AnsiString(value);
  }

  // Splits at the first "=", so "a=b=c" has key "a" and value "b=c". The text is moved into the
  // line first, because the views below point into it.
  static Line ParseLine(AnsiString text) {
    Line l;
    l.text = std::move(text);
    std::string_view t = Trim(l.text);
    size_t eq = t.find('=');
    if (t.empty() || t.front() == ';' || t.front() == '[' || eq == std::string_view::npos) return l;
    l.entry = true;
    l.key = AnsiString(Trim(t.substr(0, eq)));
    std::string_view v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    l.value = AnsiString(v);
    return l;
  }

  Section* Find(std::string_view name) {
    for (size_t i = 1; i < sections_.size(); ++i)
      if (AnsiSameText(sections_[i].name, name)) return &sections_[i];
    return nullptr;
  }

  void Parse(std::string_view text) {
    sections_.assign(1, Section{"", false, {}});
    // A file written with CR LF line ends keeps them when written again.
    lineBreak_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    for (std::string_view line : platform::SplitLines(text)) {
      std::string_view t = Trim(line);
      if (!t.empty() && t.front() == '[') {
        // Without a closing bracket the rest of the line is the name: "[Main" and "[Main]" both
        // give "Main".
        size_t close = t.find(']');
        std::string_view name =
            t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1);
        sections_.push_back({AnsiString(Trim(name)), true, {}});
        continue;
      }
      sections_.back().lines.push_back(ParseLine(AnsiString(line)));
    }
  }

  // Reads the file again when it changed since the last look.
  void Refresh() {
    // In memory mode `sections_` is the only copy and must not be reloaded. Otherwise an unchanged
    // identity means the parsed lines still match the file.
    if (memory_ || (loaded_ && platform::FileIdentity::Current(path_) == identity_)) return;
    loaded_ = true;
    sections_.assign(1, Section{"", false, {}});
    std::string text;
    int rc = platform::ReadWholeFile(path_, text, identity_);
    // Binary data is not an INI file of ours: leave it alone.
    readable_ = rc == ENOENT || (rc == 0 && text.find('\0') == std::string::npos);
    if (rc == 0 && readable_) Parse(text);
  }

  // Writes the sections back in order, with untouched lines as they stood. After a failure the
  // reload drops the change, so memory does not drift from the file.
  bool Save() {
    if (memory_) return true;
    std::string out;
    for (const Section& s : sections_) {
      if (s.headed) out += "[" + s.name + "]" + lineBreak_;
      for (const Line& l : s.lines) out += l.text + lineBreak_;
    }
    // Replace the file a link points at, not the link.
    std::string target = path_;
    // A null result, as for a file that is not there yet, leaves the plain path as target. The
    // string comes from malloc and has to be freed.
    if (char* real = realpath(path_.c_str(), nullptr)) {
      target = real;
      free(real);
    }
    struct stat st;
    // The replacement is given the old file's permission bits, or 0644 when there was none.
    mode_t mode = stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
    int rc = platform::ReplaceFileAtomically(target, out, mode);
    loaded_ = false;  // the next operation looks at the file again
    if (rc != 0) writeFailed_ = true;
    return rc == 0;
  }

  const std::string path_;
  bool memory_ = false;
  bool loaded_ = false;
  bool readable_ = true;
  bool writeFailed_ = false;
  const char* lineBreak_ = "\n";
  platform::FileIdentity identity_;  // of the file at the last look
  std::vector<Section> sections_;
};

}  // namespace detail

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

Ref<IzbStringList> ListOf(const std::vector<AnsiString>& names) {
  Ref<TzbStringList> list = Construct<TzbStringList>();
  for (const AnsiString& n : names) list->Append(n);
  return list;
}

AnsiString RootKeyName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
      return "HKEY_USERS";
    default:
      return "HKEY_CURRENT_USER";
  }
}

AnsiString WithoutTrailingDelimiter(AnsiString path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// A dot ahead of the last slash belongs to a directory: "/srv/app.d/server" gets the extension
// appended, "/srv/server.bin" gets it in place of ".bin".
AnsiString ChangeFileExt(const AnsiString& file, const AnsiString& ext) {
  size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return file + ext;
  return file.substr(0, dot) + ext;
}

void NoteStoreProblem(const AnsiString& text, const AnsiString& fileName) {
  if (Ref<ILogFile> log = GlobalLogFile())
    log->AddEvent(4, "Settings", text, "Settings file: " + fileName);
}

void NoteRefusedValue(const AnsiString& path) {
  if (Ref<ILogFile> log = GlobalLogFile())
    log->AddEvent(4, "Settings", "A setting with a line break was not written",
                  "The value of \"" + path + "\" holds a carriage return or line feed.");
}

}  // namespace

// FullKey and SectionOf put a key path straight behind the base path, so the separator between
// them has to come from NormalizePath.
void TzbCustomSettings::SetBasePath(const AnsiString& basePath) {
  basePath_ = NormalizePath(basePath);
}

void TzbCustomSettings::SplitPath(const AnsiString& path, AnsiString& keyPath,
                                  AnsiString& valueName) {
  keyPath = path;
  valueName = CutLastPart(keyPath, "\\");
}

// The default's type decides the result's type, so an empty default gives an empty result whatever
// the text. Text that does not convert gives the default: "abc" read with default 0 is 0.
Variant TzbCustomSettings::ConvertText(const AnsiString& text, const Variant& defaultValue) {
  if (defaultValue.IsEmpty()) return Variant();
  if (defaultValue.VarType() == varDate) {
    // Dates are stored in the text DateTimeToStr gives.
    TDateTime date;
    return TryStrToDateTime(text, date) ? Variant::Date(date) : defaultValue;
  }
  try {
    return VarAsType(Variant(text), defaultValue.VarType());
  } catch (const Exception&) {
    return defaultValue;
  }
}

void TzbCustomSettings::SetString(const AnsiString& path, const AnsiString& value) {
  SetValue(path, Variant(value));
}

// The typed getters pass a default that also fixes the type; absent or unreadable settings read as
// "", 0, 0.0 or false.
AnsiString TzbCustomSettings::GetString(const AnsiString& path) {
  return GetValue(path, Variant(AnsiString())).AsString();
}

void TzbCustomSettings::SetInteger(const AnsiString& path, int32_t value) {
  SetValue(path, Variant(value));
}

int32_t TzbCustomSettings::GetInteger(const AnsiString& path) {
  return GetValue(path, Variant(int32_t(0))).AsInteger();
}

void TzbCustomSettings::SetFloat(const AnsiString& path, double value) {
  SetValue(path, Variant(value));
}

double TzbCustomSettings::GetFloat(const AnsiString& path) {
  return GetValue(path, Variant(0.0)).AsDouble();
}

void TzbCustomSettings::SetBoolean(const AnsiString& path, bool value) {
  SetValue(path, Variant(value));
}

bool TzbCustomSettings::GetBoolean(const AnsiString& path) {
  return GetValue(path, Variant(false)).AsBool();
}

Ref<TzbSettingsRegistry> TzbSettingsRegistry::Create(HKEY rootKey, const AnsiString& basePath) {
  return CreateOnStore(platform::RegistryStore::ForCurrentUser(), rootKey, basePath);
}

Ref<TzbSettingsRegistry> TzbSettingsRegistry::CreateOnStore(
    std::shared_ptr<platform::RegistryStore> store, HKEY rootKey, const AnsiString& basePath) {
  Ref<TzbSettingsRegistry> s = Construct<TzbSettingsRegistry>();
  s->store_ = std::move(store);
  s->rootKey_ = rootKey;
  s->SetBasePath(basePath);
  return s;
}

platform::RegistryStore& TzbSettingsRegistry::Store() {
  // Objects made by type ID have no store yet: they use the calling user's.
  if (!store_) store_ = platform::RegistryStore::ForCurrentUser();
  return *store_;
}

AnsiString TzbSettingsRegistry::FullKey(const AnsiString& keyPath) const {
  return RootKeyName(rootKey_) + "\\" + basePath_ + keyPath;
}

// Stores values as text, booleans as 1 or 0. Empty text is not stored: the value is deleted
// instead, and a key that does not exist is not created for it.
void TzbSettingsRegistry::SetValue(const AnsiString& path, const Variant& value) {
  Guard guard(Mutex());
  AnsiString keyPath, name;
  SplitPath(path, keyPath, name);
  const AnsiString text =
      value.VarType() == varBoolean ? AnsiString(value.AsBool() ? "1" : "0") : VarToStr(value);
  const AnsiString key = FullKey(keyPath);
  int rc;
  if (!text.empty()) {
    rc = Store().WriteValue(key, name, {platform::RegValueKind::String, text, 0});
  } else {
    if (!Store().KeyExists(key)) return;
    rc = Store().DeleteValue(key, name);
  }
  if (rc == EINVAL) return;  // the key cannot be created: the value stays unwritten
  if (rc != 0) RaiseOSError(rc, "Cannot write the setting \"" + path + "\" to " + Store().Path());
}

Variant TzbSettingsRegistry::GetValue(const AnsiString& path, const Variant& defaultValue) {
  Guard guard(Mutex());
  AnsiString keyPath, name;
  SplitPath(path, keyPath, name);
  const AnsiString key = FullKey(keyPath);
  // A missing key gives the default, but a missing value in an existing key is read as empty text,
  // which matches SetValue deleting empty values. A string setting then reads as "", not as its
  // default.
  if (!Store().KeyExists(key)) return defaultValue;
  AnsiString text;
  if (auto v = Store().ReadValue(key, name)) {
    text = v->kind == platform::RegValueKind::DWord ? IntToStr(v->dword) : v->data;
  }
  return ConvertText(text, defaultValue);
}

Ref<IzbStringList> TzbSettingsRegistry::GetValueNames(const AnsiString& path) {
  Guard guard(Mutex());
  return ListOf(Store().ValueNames(FullKey(path)));
}

Ref<IzbStringList> TzbSettingsRegistry::GetChildNames(const AnsiString& path) {
  Guard guard(Mutex());
  return ListOf(Store().SubKeyNames(FullKey(path)));
}

void TzbSettingsRegistry::DeleteKey(const AnsiString& path) {
  Guard guard(Mutex());
  if (int rc = Store().DeleteKey(FullKey(path)); rc != 0 && rc != EINVAL)
    RaiseOSError(rc, "Cannot delete the settings key \"" + path + "\" in " + Store().Path());
}

void TzbSettingsRegistry::DeleteValue(const AnsiString& path) {
  Guard guard(Mutex());
  AnsiString keyPath, name;
  SplitPath(path, keyPath, name);
  if (int rc = Store().DeleteValue(FullKey(keyPath), name); rc != 0 && rc != EINVAL)
    RaiseOSError(rc, "Cannot delete the setting \"" + path + "\" in " + Store().Path());
}

Ref<TzbSettingsINI> TzbSettingsINI::Create(const AnsiString& fileName, const AnsiString& basePath) {
  Ref<TzbSettingsINI> s = Construct<TzbSettingsINI>();
  s->fileName_ = fileName.empty() ? ChangeFileExt(AppFileName(), ".ini") : fileName;
  s->ini_ = std::make_unique<detail::IniFile>(s->fileName_);
  s->SetBasePath(basePath);
  if (s->ini_->InMemory())
    NoteStoreProblem("The settings file cannot be created; settings are kept in memory only",
                     s->fileName_);
  return s;
}

// Defined here, like the destructor, because IniFile is complete only in this file and `ini_` has
// to be able to delete it.
TzbSettingsINI::TzbSettingsINI() = default;

TzbSettingsINI::~TzbSettingsINI() = default;

bool TzbSettingsINI::InMemory() const { return !ini_ || ini_->InMemory(); }

// Base "App\" with key "Net\Proxy" gives section "App.Net.Proxy". Trailing delimiters are cut
// first, while they are still backslashes.
AnsiString TzbSettingsINI::SectionOf(const AnsiString& keyPath) const {
  AnsiString s = WithoutTrailingDelimiter(basePath_ + keyPath);
  for (char& c : s)
    if (c == '\\') c = '.';
  return s;
}

void TzbSettingsINI::SetValue(const AnsiString& path, const Variant& value) {
  Guard guard(Mutex());
  // An empty path can be neither opened nor created, so this store lives in memory.
  if (!ini_) ini_ = std::make_unique<detail::IniFile>("");
  AnsiString keyPath, name, text;
  SplitPath(path, keyPath, name);
  try {
    if (value.IsArray()) {
      if (!value.IsByteArray()) return;  // only bytes have a binary entry form
      text = BinToHexStr(std::string_view(reinterpret_cast<const char*>(value.ArrayData()),
                                          value.ArrayDataSize()));
    } else {
      text = VarToStr(value);
    }
  } catch (const Exception&) {
    return;
  }
  // Checked here so that the refusal is logged; Write would refuse the text too, but silently.
  if (text.find_first_of("\r\n") != AnsiString::npos) {
    NoteRefusedValue(path);
    return;
  }
  ini_->Write(SectionOf(keyPath), name, text);
  NoteWriteFailure();
}

void TzbSettingsINI::NoteWriteFailure() {
  // The flag is taken first so that it is cleared even when nothing is logged. One object logs one
  // failure at most, however many writes fail.
  if (!ini_->TakeWriteFailure() || writeFailureNoted_) return;
  writeFailureNoted_ = true;
  NoteStoreProblem("Settings could not be written to the settings file", fileName_);
}

Variant TzbSettingsINI::GetValue(const AnsiString& path, const Variant& defaultValue) {
  Guard guard(Mutex());
  if (!ini_) return defaultValue;
  AnsiString keyPath, name, text;
  SplitPath(path, keyPath, name);
  bool found = ini_->Read(SectionOf(keyPath), name, text);
  try {
    // For arrays the default only selects the binary form: a missing entry gives an empty array,
    // not the default's bytes.
    if (defaultValue.IsArray()) {
      AnsiString bytes = found ? HexStrToBin(text) : AnsiString();
      return Variant::ByteArray(bytes.data(), bytes.size());
    }
    // Empty text counts as missing here, so the default applies, unlike in the registry class.
    if (!found || text.empty()) text = VarToStr(defaultValue);
  } catch (const Exception&) {
    return defaultValue;
  }
  return ConvertText(text, defaultValue);
}

Ref<IzbStringList> TzbSettingsINI::GetValueNames(const AnsiString& path) {
  Guard guard(Mutex());
  return ListOf(ini_ ? ini_->KeyNames(SectionOf(path)) : std::vector<AnsiString>{});
}

// With prefix "Net." the section "Net.Proxy.Auth" gives child "Proxy", and each further section
// below "Net.Proxy" adds that name again. With an empty prefix whole section names are returned,
// dots included.
Ref<IzbStringList> TzbSettingsINI::GetChildNames(const AnsiString& path) {
  Guard guard(Mutex());
  std::vector<AnsiString> names;
  if (!ini_) return ListOf(names);
  AnsiString prefix = NormalizePath(basePath_ + path);
  for (char& c : prefix)
    if (c == '\\') c = '.';
  for (const AnsiString& section : ini_->SectionNames()) {
    if (prefix.empty()) {
      if (!section.empty()) names.push_back(section);
      continue;
    }
    if (!StrStartsWith(section, prefix, CaseSensitivity::Insensitive)) continue;
    AnsiString rest = section.substr(prefix.size());
    AnsiString part = CutStringAtChar(rest, '.');
    if (!part.empty()) names.push_back(part);
  }
  return ListOf(names);
}

// Deletes the children first, then the key's own section. The caller holds the mutex and
// GetChildNames takes it again, which works because it is recursive. The child list is complete
// before its sections are erased, and a name listed twice does no harm, since erasing an absent
// section changes nothing.
void TzbSettingsINI::DeleteKeyLocked(const AnsiString& path) {
  Ref<IzbStringList> children = GetChildNames(path);
  for (int32_t i = 0; i < children->GetCount(); ++i) {
    const AnsiString child = children->Get(i);
    DeleteKeyLocked(path.empty() ? child : path + "\\" + child);
  }
  ini_->EraseSection(SectionOf(path));
}

void TzbSettingsINI::DeleteKey(const AnsiString& path) {
  Guard guard(Mutex());
  if (!ini_) return;
  DeleteKeyLocked(path);
  NoteWriteFailure();
}

void TzbSettingsINI::DeleteValue(const AnsiString& path) {
  Guard guard(Mutex());
  if (!ini_) return;
  AnsiString keyPath, name;
  SplitPath(path, keyPath, name);
  ini_->EraseKey(SectionOf(keyPath), name);
  NoteWriteFailure();
}

}  // namespace zb
