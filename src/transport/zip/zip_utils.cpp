/*
 * Packs the files of a folder tree into one zip archive through libzip. CollectFiles builds the
 * complete sorted list first, so an unreadable folder raises before the archive is opened or
 * replaced. ZipFiles then adds the files one by one, and their contents are read and written in
 * zip_close. An empty list takes a separate path that writes the archive by hand.
 */
#include "transport/zip/zip_utils.h"

#include <fnmatch.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "classlib/base/exception.h"

namespace qx {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void RaiseZipError(const std::string& archive, const std::string& reason) {
  throw zb::EFCreateError("Cannot create zip archive \"" + archive + "\". " + reason);
}

// "*.*" needs its own test because fnmatch would ask for a dot: "README" matches "*.*" only
// through this line.
bool MatchesMask(const std::string& mask, const std::string& name) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Files to pack, as (path on disk, entry name), in a stable order.
std::vector<std::pair<fs::path, std::string>> CollectFiles(const fs::path& base,
                                                           const std::string& mask,
                                                           const std::string& archive) {
  std::vector<std::pair<fs::path, std::string>> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(base, fs::directory_options::none, ec), end;
  // A failed step sets ec and ends the loop; the check below then raises, so a partly read tree is
  // not packed.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // is_regular_file follows links, so a link to a file would pass without the first test.
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    if (!MatchesMask(mask, entry.path().filename().string())) continue;
    std::error_code same;
    // An archive that does not exist yet makes this call fail. Its own error code keeps that from
    // ending the walk.
    if (fs::equivalent(entry.path(), archive, same)) continue;
    // With base "/data", the file "/data/a/b.txt" gets the entry name "a/b.txt".
    files.emplace_back(entry.path(), entry.path().lexically_relative(base).generic_string());
  }
  if (ec) RaiseZipError(archive, ec.message());
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  return files;
}

// The end-of-central-directory record alone: a zip archive without entries.
void WriteEmptyZip(const std::string& archive) {
  static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out.write(kEmpty, sizeof kEmpty);
  if (!out.flush()) RaiseZipError(archive, "The file cannot be written.");
}

}  // namespace

void ZipFiles(const std::string& archiveFileName, const std::string& baseFolder,
              const std::string& fileMask, const std::string& password) {
  auto files = CollectFiles(fs::path(baseFolder), fileMask, archiveFileName);
  // libzip leaves no file behind when it closes an archive without entries.
  if (files.empty()) return WriteEmptyZip(archiveFileName);

  int error = 0;
  zip_t* zip = zip_open(archiveFileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    std::string reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    RaiseZipError(archiveFileName, reason);
  }
  auto fail = [&] {
    // The message belongs to the archive handle, so it is copied before zip_discard frees it.
    std::string reason = zip_strerror(zip);
    zip_discard(zip);
    RaiseZipError(archiveFileName, reason);
  };
  for (const auto& [path, name] : files) {
    zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
    if (!source) fail();
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds; until then it must be freed
      // here.
      zip_source_free(source);
      fail();
    }
    if (!password.empty() &&
        zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, password.c_str()) < 0)
      fail();
  }
  // A failed close leaves the handle open, so fail still has to discard it.
  if (zip_close(zip) < 0) fail();
}

}  // namespace qx
