/*
 * Keeps one list of closed databases per domain, in memory and in a file, and hands out the
 * process-wide instance. Storing and reading both take the list's lock, load the file unless that
 * has already succeeded, and then work on the values in memory; storing also rewrites the whole
 * file before the lock is released. Both copy the lines, so the caller's list and the stored one
 * stay separate. A separate mutex guards just the pointer to the process-wide list.
 */
#include "data/disabled_db_list.h"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/file_utils.h"
#include "platform/registry_store.h"

namespace qx {

namespace {

constexpr char kFileName[] = "Maintenance.tmp";
constexpr char kObjectValueMark = '\x01';

// A copy of the lines, compared without regard to case and sorted.
Ref<zb::IzbStringList> CopyLines(const AnsiString& text) {
  Ref<zb::IzbStringList> list = zb::TzbStringList::Create(false);
  list->SetSorted(false);
  list->SetText(text);
  // The comparison mode is set before sorting is turned on, so the sort already ignores case.
  list->SetCaseSensitive(false);
  list->SetSorted(true);
  return list;
}

// The file's named string lists. Only what the list writes is accepted: named values
// ("V") that each hold a string list ("S"); anything else is "Stream read error".
std::vector<std::pair<AnsiString, Ref<zb::IzbStringList>>> ReadDomains(zb::IQxDualStream& s) {
  std::vector<std::pair<AnsiString, Ref<zb::IzbStringList>>> out;
  s.ReadByte();  // revision; the list has no own data
  // A value takes at least its type ID, revision, name and object type ID (6 bytes).
  int32_t count = zb::detail::ReadCount(s, 6);
  for (int32_t i = 0; i < count; ++i) {
    if (s.ReadShortString() != "V") zb::RaiseStreamReadError();
    s.ReadByte();  // revision of the value
    AnsiString name = s.ReadShortString();
    // The mark in front of the name goes with an object value; it is cut off below, so the stored
    // name "\x01Main" yields the domain "Main".
    if (name.empty() || name[0] != kObjectValueMark) zb::RaiseStreamReadError();
    if (s.ReadShortString() != "S") zb::RaiseStreamReadError();
    Ref<zb::TzbStringList> list = zb::TzbStringList::Create(false);
    list->SetSorted(false);
    list->ReadFromStream(s);
    out.emplace_back(name.substr(1), CopyLines(list->GetText()));
  }
  // Bytes left over after the last counted value also make the content invalid.
  if (s.Position() != s.Size()) zb::RaiseStreamReadError();
  return out;
}

std::mutex g_listMutex;
Ref<IqxDisabledDBList> g_list;

}  // namespace

Ref<TqxDisabledDBList> TqxDisabledDBList::Create(const AnsiString& fileName) {
  Ref<TqxDisabledDBList> list = zb::Construct<TqxDisabledDBList>();
  list->fileName_ = fileName;
  return list;
}

void TqxDisabledDBList::Load() {
  if (loaded_) return;
  if (std::filesystem::exists(fileName_)) {
    Ref<zb::IQxDualStream> file =
        zb::TQxDualStreamHolder::CreateFromFile(fileName_, false, true, true);
    // The file is parsed in full before Clear, so a read error leaves the values as they were and
    // loaded_ false.
    auto domains = ReadDomains(*file);
    Clear();
    for (auto& [domain, list] : domains) AddValue(domain, zb::Variant(list));
  }
  loaded_ = true;
}

void TqxDisabledDBList::Save() {
  Ref<zb::IQxDualStream> content = zb::TMemStream::Create();
  WriteToStream(*content);
  std::string_view bytes(reinterpret_cast<const char*>(content->Memory()), size_t(content->Size()));
  if (int error = zb::platform::ReplaceFileAtomically(fileName_, bytes, 0600))
    zb::RaiseOSError(error, "Cannot write " + fileName_);
}

void TqxDisabledDBList::SetDisabledDBs(const AnsiString& domain,
                                       const Ref<zb::IzbStringList>& dbList) {
  // A nil list is stored as an empty one, which replaces the domain's earlier names.
  Ref<zb::IzbStringList> copy = CopyLines(dbList ? dbList->GetText() : AnsiString());
  Lock();
  zb::Defer unlock([this] { Unlock(); });
  // Must come before AddValue: a first load afterwards would clear the new value, and saving
  // without it would drop the other domains from the file.
  Load();
  AddValue(domain, zb::Variant(copy));
  Save();
}

Ref<zb::IzbStringList> TqxDisabledDBList::GetDisabledDBs(const AnsiString& domain) {
  Ref<zb::IzbStringList> result = CopyLines("");
  Lock();
  zb::Defer unlock([this] { Unlock(); });
  Load();
  if (Ref<zb::IzbNamedValue> value = FindValue(domain)) {
    if (auto stored = zb::Supports<zb::IzbStringList>(value->GetValue().AsInterface()))
      result->SetText(stored->GetText());
  }
  return result;
}

Ref<IqxDisabledDBList> DisabledDBList() {
  std::lock_guard<std::mutex> guard(g_listMutex);
  return g_list;
}

void InitDisabledDBList() {
  Ref<IqxDisabledDBList> list = TqxDisabledDBList::Create(zb::AppTempFolder() + kFileName);
  std::lock_guard<std::mutex> guard(g_listMutex);
  g_list = std::move(list);
}

void FiniDisabledDBList() { SetDisabledDBList(nullptr); }

Ref<IqxDisabledDBList> SetDisabledDBList(Ref<IqxDisabledDBList> list) {
  std::lock_guard<std::mutex> guard(g_listMutex);
  // The parameter now holds the previous list, which goes to the caller, so its last reference is
  // not released under the mutex.
  std::swap(g_list, list);
  return list;
}

}  // namespace qx
