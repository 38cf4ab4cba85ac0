/*
 * Reads 7z data through libarchive, either from a stream that holds one file or from an archive
 * file whose entries are picked by masks. Both entry points loop over SevenZipReader::Next and let
 * CopyDataTo write the current entry into the descriptor of a SevenZipOutputFile. That object
 * unlinks its file on destruction unless Keep was called, so an exception or a stop drops the
 * unfinished file by plain unwinding. Errors of the library become zb::Exception with libarchive's
 * own text.
 */
#include "integrations/update/archive_7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

constexpr size_t kSevenZipBlock = 1 << 16;

// One libarchive reader of 7z data, freed on every path.
class SevenZipReader {
 public:
  SevenZipReader() : a_(archive_read_new()) {
    if (!a_) throw zb::Exception("Out of memory");
    archive_read_support_format_7zip(a_);
    archive_read_support_filter_all(a_);
  }
  ~SevenZipReader() { archive_read_free(a_); }
  SevenZipReader(const SevenZipReader&) = delete;
  SevenZipReader& operator=(const SevenZipReader&) = delete;

  // Reads the dual stream from its start, in memory when it lies there.
  void OpenStream(zb::IQxDualStream& source) {
    // libarchive calls the callbacks while it is still opening, so source_ and buffer_ have to be
    // set before archive_read_open1. Only the address of the source is kept, so it must outlive
    // the reader.
    source_ = &source;
    source.SetPosition(0);
    if (uint8_t* memory = source.Memory()) {
      Check(archive_read_open_memory(a_, memory, size_t(source.Size())));
      return;
    }
    buffer_.resize(kSevenZipBlock);
    archive_read_set_read_callback(a_, &SevenZipReader::ReadBlock);
    // The 7z format keeps its directory at the end of the data, so reading through callbacks needs
    // this one and not just forward reads.
    archive_read_set_seek_callback(a_, &SevenZipReader::SeekTo);
    archive_read_set_skip_callback(a_, &SevenZipReader::SkipBy);
    archive_read_set_callback_data(a_, this);
    Check(archive_read_open1(a_));
  }
  void OpenFile(const AnsiString& fileName) {
    Check(archive_read_open_filename(a_, fileName.c_str(), 1 << 17));
  }
  // The next entry, or null at the end.
  archive_entry* Next() {
    archive_entry* entry = nullptr;
    // The entry belongs to libarchive and is valid only until the next header is read.
    int r = archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) return nullptr;
    // The codes fall as they get worse (ARCHIVE_WARN is -20, ARCHIVE_FAILED -25, ARCHIVE_FATAL
    // -30), so an entry with a mere warning is still returned.
    if (r < ARCHIVE_WARN) Raise();
    return entry;
  }
  // The current entry's data into fd; false when the pool task was asked to stop.
  bool CopyDataTo(int fd, bool watchStop) {
    const void* block;
    size_t size;
    la_int64_t offset;
    while (true) {
      // Asked before each block, so a stop leaves the blocks written so far in fd for the caller
      // to drop.
      if (watchStop && zb::CurrentTaskIsStopping()) return false;
      int r = archive_read_data_block(a_, &block, &size, &offset);
      if (r == ARCHIVE_EOF) return true;
      if (r < ARCHIVE_WARN) Raise();
      // Blocks carry their own offset and may leave gaps in sparse files; seeking past a gap makes
      // it read as zeros.
      if (::lseek(fd, off_t(offset), SEEK_SET) < 0) zb::RaiseOSError(errno, "Cannot write file");
      const char* p = static_cast<const char*>(block);
      // write may take less than it was given: of 65536 bytes it may take 40000, and the next
      // round writes the other 25536.
      while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) zb::RaiseOSError(errno, "Cannot write file");
        p += n;
        size -= size_t(n);
      }
    }
  }

 private:
  void Check(int r) {
    if (r < ARCHIVE_WARN) Raise();
  }
  [[noreturn]] void Raise() {
    const char* text = archive_error_string(a_);
    throw zb::Exception(text && *text ? text : "Cannot read archive");
  }
  // The returned count is the length of the block, and zero tells libarchive that the data has
  // ended. The one buffer is refilled by each call.
  static la_ssize_t ReadBlock(archive*, void* data, const void** block) {
    auto* self = static_cast<SevenZipReader*>(data);
    *block = self->buffer_.data();
    return self->source_->Read(self->buffer_.data(), int32_t(self->buffer_.size()));
  }
  static la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<SevenZipReader*>(data);
    int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    return self->source_->Seek(int32_t(offset), origin);
  }
  static la_int64_t SkipBy(archive*, void* data, la_int64_t count) {
    auto* self = static_cast<SevenZipReader*>(data);
    int32_t before = self->source_->Position();
    // libarchive wants the distance moved, not the new position: from 1000 with a count of 500,
    // Seek gives 1500 and the result is 500.
    return self->source_->Seek(int32_t(count), 1) - before;
  }

  archive* a_;
  zb::IQxDualStream* source_ = nullptr;
  std::vector<char> buffer_;
};

// A new file of ours (0600, never through a link); removed again unless kept.
class SevenZipOutputFile {
 public:
  explicit SevenZipOutputFile(AnsiString name) : name_(std::move(name)) {
    // O_EXCL makes a name already in use an error. The destructor does not run when the
    // constructor throws, so such a foreign file is not unlinked.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) zb::RaiseOSError(errno, "Cannot create file " + name_);
  }
  ~SevenZipOutputFile() {
    Close();
    if (!kept_) ::unlink(name_.c_str());
  }
  SevenZipOutputFile(const SevenZipOutputFile&) = delete;
  SevenZipOutputFile& operator=(const SevenZipOutputFile&) = delete;
  int Fd() const { return fd_; }
  const AnsiString& Name() const { return name_; }
  // May be called again: fd_ is -1 after the first call, so the destructor's call then does
  // nothing.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Keep() { kept_ = true; }

 private:
  AnsiString name_;
  int fd_ = -1;
  bool kept_ = false;
};

bool IsRegularEntry(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFREG; }

// Both kinds of slash end a folder: "bin/sub\app.dat" gives "app.dat", and "bin/" gives an empty
// name, which ExtractArchive skips.
AnsiString EntryBaseName(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  AnsiString name = path ? path : "";
  size_t cut = name.find_last_of("/\\");
  return cut == AnsiString::npos ? name : name.substr(cut + 1);
}

bool MatchesOneMask(const std::vector<AnsiString>& masks, const AnsiString& name) {
  for (const AnsiString& mask : masks) {
    // For fnmatch "*.*" would demand a dot and miss a name such as "README", so it is turned into
    // "*".
    const char* pattern = mask == "*.*" ? "*" : mask.c_str();
    if (::fnmatch(pattern, name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) return true;
  }
  return false;
}

}  // namespace

zb::Ref<zb::IQxDualStream> UnpackSingleFileStream(zb::IQxDualStream& source) {
  SevenZipReader reader;
  reader.OpenStream(source);
  std::unique_ptr<SevenZipOutputFile> out;
  while (archive_entry* entry = reader.Next()) {
    if (!IsRegularEntry(entry)) continue;
    // A second regular file raises even though the first is already unpacked; unwinding then
    // removes that one.
    if (out) throw zb::Exception("Incompatible stream format");
    out = std::make_unique<SevenZipOutputFile>(zb::AppTempFolder() + zb::GetUniqueID() + ".tmp");
    reader.CopyDataTo(out->Fd(), false);
  }
  if (!out) throw zb::Exception("Incompatible stream format");
  out->Close();
  // Keep comes after this call, so the temporary file is still removed if the stream cannot be
  // created.
  zb::Ref<zb::IQxDualStream> result =
      zb::TQxDualStreamHolder::CreateFromFile(out->Name(), true, true, true);
  out->Keep();  // the stream deletes it now
  result->SetPosition(0);
  return result;
}

int ExtractArchive(const AnsiString& archiveFile, const AnsiString& fileMask,
                   const AnsiString& outFolder) {
  std::vector<AnsiString> masks;
  size_t pos = 0;
  // For "*.so, *.dat" the first comma is at 4, which gives "*.so"; pos 5 then gives " *.dat",
  // trimmed, and pos 12 passes the size of 11. Empty pieces are dropped, so an empty fileMask
  // extracts nothing.
  while (pos <= fileMask.size()) {
    size_t end = fileMask.find(',', pos);
    if (end == AnsiString::npos) end = fileMask.size();
    AnsiString mask(zb::Trim(std::string_view(fileMask).substr(pos, end - pos)));
    if (!mask.empty()) masks.push_back(mask);
    pos = end + 1;
  }
  AnsiString folder = zb::NormalizePath(outFolder);
  SevenZipReader reader;
  reader.OpenFile(archiveFile);
  while (archive_entry* entry = reader.Next()) {
    AnsiString name = EntryBaseName(entry);
    if (!IsRegularEntry(entry) || name.empty() || name == "." || name == ".." ||
        !MatchesOneMask(masks, name))
      continue;
    // The part file lies in the target folder, so the later rename stays within one file system
    // and replaces the old file in one step. Its mode is taken from the entry within limits: 0777
    // becomes 0755, and 0444 becomes 0644.
    SevenZipOutputFile out(folder + "." + zb::GetUniqueID() + ".part");
    // Files renamed into place by earlier rounds stay there.
    if (!reader.CopyDataTo(out.Fd(), true)) return 2;
    ::fchmod(out.Fd(), mode_t((archive_entry_perm(entry) & 0755) | 0600));
    out.Close();
    if (::rename(out.Name().c_str(), (folder + name).c_str()) != 0)
      zb::RaiseOSError(errno, "Cannot create file " + folder + name);
    out.Keep();
  }
  return 0;
}

}  // namespace qx
