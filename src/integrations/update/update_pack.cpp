/*
 * Builds the description of the installed program that the server compares, moves parameter
 * collections to and from files, and turns the untyped values of a pack into strings, lists or
 * streams. The name checks build on one another: PackRelativePath cleans and refuses,
 * PackPlainFileName adds the ban on folders, and CheckUpdatePackNames runs both over a whole pack
 * and also looks at the disk. Nothing here keeps state between calls, and a bad name is reported
 * by an exception rather than a result.
 */
#include "integrations/update/update_pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/basic_utils.h"

namespace qx {

namespace {

// The dot must lie after the last slash: "/opt/app.d/tool" gives "", not ".d/tool". Only the last
// dot counts, so "libx.so.1" gives ".1" and MayCarryFileVersion turns it down.
AnsiString UpdateExtensionOf(const AnsiString& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

[[noreturn]] void RaiseBadPackName(const AnsiString& name) {
  throw zb::Exception("Invalid file name in update pack: " + name);
}

}  // namespace

AnsiString UpdateFolderOf(const AnsiString& tempFolder) {
  return zb::NormalizePath(tempFolder) + "Update/";
}

AnsiString UpdatePackFileName(const AnsiString& updateFolder, const AnsiString& version,
                              const AnsiString& appID) {
  return updateFolder + version + "_" + appID + ".eup";
}

bool MayCarryFileVersion(const AnsiString& fileName) {
  AnsiString ext = zb::LowerCase(UpdateExtensionOf(fileName));
  if (ext == ".exe" || ext == ".dll" || ext == ".bpl" || ext == ".so") return true;
  struct stat st;
  // One execute bit of owner, group or others is enough. A path that stat cannot read counts as
  // carrying no version.
  return ext.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

zb::Ref<zb::IzbParamsCollection> BuildAppFileInfo(const AnsiString& programFile,
                                                  const AnsiString& appID) {
  zb::Ref<zb::IzbParamsCollection> info = zb::Construct<zb::TzbParamsCollection>();
  zb::Ref<zb::IzbListOfValues> description = info->AddItem(kPackDescription);
  description->AddValue(kPackAppID, appID);
  description->AddValue(kPackVersion, zb::GetFileVersion(programFile));
  zb::Ref<zb::IzbListOfValues> files = info->AddItem(kPackFiles);
  std::filesystem::path folder = std::filesystem::path(programFile).parent_path();
  // Sorted by name, so the same folder always gives the same bytes.
  std::vector<std::filesystem::path> names;
  // With the error code, a folder that cannot be opened yields an empty "Files" list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // An entry whose type cannot be read is left out; a link to a regular file is listed, because
    // this test follows links.
    std::error_code typeError;
    if (entry.is_regular_file(typeError)) names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  for (const std::filesystem::path& path : names) {
    AnsiString full = path.string();
    zb::Ref<zb::IzbListOfValues> file = zb::Construct<zb::TzbListOfValues>();
    file->AddValue(kPackVersion, MayCarryFileVersion(full) ? zb::GetFileVersion(full) : "");
    files->AddValue(path.filename().string(), file);
  }
  return info;
}

zb::Ref<zb::IzbParamsCollection> ReadParamsCollectionFile(const AnsiString& fileName) {
  zb::Ref<zb::IQxDualStream> stream =
      zb::TQxDualStreamHolder::CreateFromFile(fileName, false, true, true);
  stream->SetPosition(0);
  zb::Ref<zb::IzbParamsCollection> collection = zb::Construct<zb::TzbParamsCollection>();
  collection->ReadFromStream(*stream);
  return collection;
}

void WriteParamsCollectionFile(zb::IzbParamsCollection& collection, const AnsiString& fileName) {
  // The collection is serialized in memory first, so a failure in WriteToStream leaves an existing
  // file untouched.
  zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  collection.WriteToStream(*stream);
  stream->SaveToFile(fileName);
}

AnsiString PackString(zb::IzbParamsCollection& collection, const char* section, const char* name) {
  zb::Ref<zb::IzbListOfValues> list = collection.FindItem(section);
  if (!list) return {};
  zb::Variant value = list->GetValueDef(name, zb::Variant());
  return zb::VarToStr(value);
}

zb::Ref<zb::IzbListOfValues> PackList(const zb::Variant& value) {
  // Only a value holding an interface can be a list; a string, a number or an empty value ends
  // here as null, which callers must test.
  if (value.VarType() != zb::varUnknown) return nullptr;
  return zb::As<zb::IzbListOfValues>(value.AsInterface());
}

zb::Ref<zb::IQxDualStream> PackStream(const zb::Variant& value) {
  if (value.VarType() != zb::varUnknown) return nullptr;
  return zb::As<zb::IQxDualStream>(value.AsInterface());
}

AnsiString PackRelativePath(const AnsiString& name) {
  AnsiString text = name;
  for (char& c : text)
    if (c == '\\') c = '/';
  // Tested after the backslashes were turned, so a name starting with "\" is refused like one
  // starting with "/".
  if (text.empty() || text[0] == '/') RaiseBadPackName(name);
  AnsiString result;
  size_t pos = 0;
  // Running up to and including size() handles the part after the last slash, even an empty one.
  // "lib\.//a.so" passes the parts "lib", ".", "" and "a.so" and becomes "lib/a.so".
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == AnsiString::npos) end = text.size();
    AnsiString part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") RaiseBadPackName(name);
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and
    // refused as a control character.
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F || c == ':') RaiseBadPackName(name);
    if (!result.empty()) result += '/';
    result += part;
  }
  // Names such as "." or "./" lose their only parts above and would otherwise mean the application
  // folder itself.
  if (result.empty()) RaiseBadPackName(name);
  return result;
}

AnsiString PackPlainFileName(const AnsiString& name) {
  // The folder test runs on the cleaned path, so "./tool" passes as "tool" while "bin/tool" is
  // refused.
  AnsiString path = PackRelativePath(name);
  if (path.find('/') != AnsiString::npos) RaiseBadPackName(name);
  return path;
}

void CheckUpdatePackNames(zb::IzbParamsCollection& pack, const AnsiString& appFolder) {
  if (zb::Ref<zb::IzbListOfValues> files = pack.FindItem(kPackFiles)) {
    for (int32_t i = 0; i < files->GetCount(); ++i) {
      zb::Ref<zb::IzbNamedValue> entry = files->GetItem(i);
      AnsiString name = entry->GetName();
      AnsiString path = PackRelativePath(name);
      if (!PackList(entry->GetValue())) RaiseBadPackName(name);
      // Every existing step inside the application folder must be a real folder (the
      // last one may be a file), so that nothing written follows a link out of it.
      AnsiString walked = zb::NormalizePath(appFolder);
      // For "lib/x/a.so" the loop looks at "lib", "lib/x" and "lib/x/a.so" in turn, each appended
      // to the application folder.
      size_t pos = 0;
      while (true) {
        size_t end = path.find('/', pos);
        bool last = end == AnsiString::npos;
        walked += path.substr(pos, last ? AnsiString::npos : end - pos);
        struct stat st;
        if (::lstat(walked.c_str(), &st) != 0) break;  // the rest will be created
        if (S_ISLNK(st.st_mode) || (!last && !S_ISDIR(st.st_mode)) || (last && S_ISDIR(st.st_mode)))
          RaiseBadPackName(name);
        if (last) break;
        walked += '/';
        pos = end + 1;
      }
    }
  }
  for (const char* section : {kPackPatchUtil, kPackArchive}) {
    // The returned name is not needed, only the exception. A section that is present but has no
    // name yields "", which is refused too.
    if (pack.FindItem(section)) PackPlainFileName(PackString(pack, section, kPackName));
  }
}

}  // namespace qx
