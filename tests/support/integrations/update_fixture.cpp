/*
 * Makes the inputs of the update tests and reads back their results. Archives are written either
 * in memory through libarchive or by the 7z program, which also unpacks them, so one
 * implementation can be checked against another. The external tools 7z and objcopy are all started
 * through RunQuietly, and a non-zero exit code becomes an exception. The fixture at the end
 * redirects the program's temporary folder for the length of one test.
 */
#include "support/integrations/update_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "classlib/util/basic_utils.h"
#include "support/run_program.h"

namespace qx::test {

namespace fs = std::filesystem;

std::string SevenZipBytesByLibarchive(const UpdateArchiveFiles& files, int level) {
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  archive_write_set_format_option(a, "7zip", "compression", "lzma2");
  if (level > 0)
    archive_write_set_format_option(a, "7zip", "compression-level", std::to_string(level).c_str());
  std::string out;
  // libarchive writes 7z through callbacks so the output can grow without bound.
  struct Sink {
    static la_ssize_t Write(archive*, void* data, const void* p, size_t n) {
      static_cast<std::string*>(data)->append(static_cast<const char*>(p), n);
      return la_ssize_t(n);
    }
  };
  // The callbacks hold the address of out, so it must stay in place until archive_write_close has
  // written the rest; before that the archive is incomplete.
  if (archive_write_open(a, &out, nullptr, &Sink::Write, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& [name, content] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size belongs to the entry's header, so it is set before archive_write_header.
    archive_entry_set_size(e, la_int64_t(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The first word is the program, looked up in the search path, so words must not be empty.
int RunQuietly(const std::vector<std::string>& words, const std::string& workDir) {
  ChildSpec spec;
  spec.program = words.front();
  spec.args.assign(words.begin() + 1, words.end());
  spec.searchPath = true;
  spec.output = ChildStream::kNull;
  spec.error = ChildStream::kNull;
  spec.workDir = workDir;
  return RunToEnd(spec);
}

std::string SevenZipBytesBy7z(const std::string& folder, const UpdateArchiveFiles& files) {
  // The 7z program runs inside this folder so that it stores names relative to it. The archive
  // path is resolved there too, so folder should be an absolute path.
  std::string src = folder + "/7z-src";
  fs::remove_all(src);
  fs::create_directories(src);
  std::vector<std::string> words = {"7z", "a", "-bd", folder + "/made.7z"};
  for (const auto& [name, content] : files) {
    // A name such as "a/b.txt" needs its folder "a" before the file can be written.
    fs::create_directories(fs::path(src + "/" + name).parent_path());
    zb::testfiles::WriteFile(src + "/" + name, content);
    words.push_back(name);
  }
  // "7z a" adds to an archive that already exists, so one left by an earlier failed call would
  // bring its old entries along.
  fs::remove(folder + "/made.7z");
  if (RunQuietly(words, src) != 0) throw std::runtime_error("7z a failed");
  std::string bytes = zb::testfiles::ReadFile(folder + "/made.7z");
  fs::remove(folder + "/made.7z");
  fs::remove_all(src);
  return bytes;
}

UpdateArchiveFiles FilesRead7zProgram(const std::string& folder, const std::string& archive) {
  std::string out = folder + "/7z-out";
  fs::remove_all(out);
  fs::create_directories(out);
  // The -o switch takes its folder without a space, and -y answers the program's questions, so the
  // run does not stop for input.
  if (RunQuietly({"7z", "x", "-bd", "-y", "-o" + out, archive}) != 0)
    throw std::runtime_error("7z x failed");
  UpdateArchiveFiles files;
  // Only regular files are collected, so an empty folder in the archive leaves no trace in the
  // result.
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file())
      files.emplace_back(fs::relative(e.path(), out).string(),
                         zb::testfiles::ReadFile(e.path().string()));
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(files.begin(), files.end());
  fs::remove_all(out);
  return files;
}

void WriteVersionedProgram(const std::string& path, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                           const std::string& from) {
  std::string note = path + ".note";
  const unsigned char bytes[] = {9,          0,
                                 0,          0,
                                 8,          0,
                                 0,          0,
                                 1,          0,
                                 0,          0,
                                 'Q',        'u',
                                 'i',        'n',
                                 't',        'a',
                                 'r',        'a',
                                 0,          0,
                                 0,          0,
                                 uint8_t(b), uint8_t(b >> 8),
                                 uint8_t(a), uint8_t(a >> 8),
                                 uint8_t(d), uint8_t(d >> 8),
                                 uint8_t(c), uint8_t(c >> 8)};
  zb::testfiles::WriteFile(note, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // Given a separate output path, objcopy leaves the source program unchanged. The exit code is
  // checked only after the note file is removed, so a failure does not leave it behind.
  int rc =
      RunQuietly({"objcopy", "--add-section", ".note.quintara.version=" + note,
                  "--set-section-flags", ".note.quintara.version=noload,readonly", from, path});
  fs::remove(note);
  if (rc != 0) throw std::runtime_error("objcopy failed");
  ::chmod(path.c_str(), 0755);
}

// Port 0 in the address lets the kernel choose, and getsockname then tells which port it chose. On
// success the caller owns the descriptor and must close it; on failure port keeps its old value.
int BindUpdateLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// The error code overload makes a missing folder give an empty list instead of an exception.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void UpdateTempFixture::SetUp() {
  // Temp() and Scratch() read temp_, so it has to be created first.
  temp_ = std::make_unique<zb::testfiles::TempFolder>("qx-update");
  savedTemp_ = zb::AppTempFolder();
  zb::SetAppTempFolder(Temp());
  fs::create_directories(Scratch());
}

void UpdateTempFixture::TearDown() {
  // The old folder is restored before the private one is deleted, so the program setting never
  // names a removed folder.
  zb::SetAppTempFolder(savedTemp_);
  temp_.reset();
}

}  // namespace qx::test
