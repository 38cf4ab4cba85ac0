/*
 * Implements byte streams over heap memory, file descriptors and a byte-array Variant behind one
 * read, write and seek interface. The base class builds exact transfers and stream-to-stream
 * copies on the virtual Read and Write, and turns a short transfer into an exception. The file
 * streams keep one buffer that holds either pending writes or read-ahead bytes; changing
 * direction, moving or resizing empties it first, which brings the descriptor's offset back to the
 * position the caller sees.
 */
#include "classlib/stream/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "classlib/util/basic_utils.h"
#include "platform/memory_info.h"

namespace zb {
namespace {

AnsiString ErrnoText(int err) {
  char buf[256];
  return AnsiString(strerror_r(err, buf, sizeof buf));
}

[[noreturn]] void RaiseLastOSError() {
  // Saved first, because building the message may call library code that overwrites errno.
  int err = errno;
  throw EOSError("System Error.  Code: " + std::to_string(err) + ".\n" + ErrnoText(err));
}

AnsiString ExpandFileName(const AnsiString& name) {
  if (!name.empty() && name.front() == '/') return name;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return name;
  return AnsiString(cwd) + "/" + name;
}

AnsiString FolderOf(const AnsiString& name) {
  size_t slash = name.rfind('/');
  return slash == AnsiString::npos ? AnsiString() : name.substr(0, slash + 1);
}

AnsiString ExtensionOf(const AnsiString& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at 3,
  // so the extension is empty.
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Creates the folder and its missing parents with mode 0700.
void ForceFolders(const AnsiString& folder) {
  AnsiString path;
  size_t at = 0;
  while (at < folder.size()) {
    // Searching from at + 1 steps over the slash found last time: "/a/b/" yields "/a", "/a/b" and
    // then "/a/b/". The result of mkdir is ignored, since a folder that exists also makes it fail;
    // a real failure shows when the file is opened.
    size_t next = folder.find('/', at + 1);
    path = folder.substr(0, next == AnsiString::npos ? folder.size() : next);
    at = next == AnsiString::npos ? folder.size() : next;
    if (!path.empty() && path != "/") ::mkdir(path.c_str(), 0700);
  }
}

int OpenNamed(const AnsiString& fileName, const TFileMode& mode) {
  int flags = O_CLOEXEC;
  if (mode.kind == TFileMode::Kind::Create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    flags |= mode.access == TFileMode::Access::ReadOnly    ? O_RDONLY
             : mode.access == TFileMode::Access::WriteOnly ? O_WRONLY
                                                           : O_RDWR;
  }
  int fd = ::open(fileName.c_str(), flags, 0666);
  if (fd < 0) {
    int err = errno;
    AnsiString text =
        mode.kind == TFileMode::Kind::Create ? "Cannot create file \"" : "Cannot open file \"";
    text += ExpandFileName(fileName) + "\". " + ErrnoText(err);
    if (mode.kind == TFileMode::Kind::Create) throw EFCreateError(text);
    throw EFOpenError(text);
  }
  return fd;
}

// Writes everything; returns the bytes written before an error.
size_t WriteAll(int fd, const uint8_t* p, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t ReadSome(int fd, uint8_t* p, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    // An error and the end of the file both give 0, so callers cannot tell them apart;
    // TStream::ReadBuffer turns either into a read error.
    return n < 0 ? 0 : size_t(n);
  }
}

// Seek of the streams over a block of memory; a position before the start is refused.
int64_t SeekInMemory(size_t& position, size_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? int64_t(position)
                                                    : int64_t(size);
  int64_t pos = base + offset;
  if (pos < 0) throw EStreamError("Invalid stream position");
  // Assigned after the check, so a refused seek leaves the position unchanged. A position past the
  // size is accepted, and reads there return 0.
  position = size_t(pos);
  return pos;
}

// Read of the streams over a block of memory: what is left up to `count` bytes.
size_t ReadFromMemory(const uint8_t* data, size_t size, size_t& position, void* buffer,
                      size_t count) {
  if (position >= size) return 0;
  size_t n = std::min(count, size - position);
  std::memcpy(buffer, data + position, n);
  position += n;
  return n;
}

}  // namespace

// ---- TStream

int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

int64_t TStream::Remaining() {
  int64_t left = Size() - Position();
  return left > 0 ? left : 0;
}

// Repeats Read until count is reached, because one Read may return less than asked before the end.
// Bytes taken before a failure stay consumed; the stream does not move back.
void TStream::ReadBuffer(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    size_t n = Read(p, count);
    if (n == 0) RaiseStreamReadError();
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  CopyBytesFrom(source, count);
  return count;
}

void TStream::CopyBytesFrom(TStream& source, int64_t count) {
  if (count < 0) RaiseStreamReadError();
  if (count == 0) return;
  // Heap memory goes to WriteBuffer in one piece, without the intermediate buffer. The length is
  // checked beforehand, so a source that is too short raises before anything is written; in the
  // chunked path below, earlier chunks have been written by then.
  if (auto* mem = dynamic_cast<TQxBasicHeapMemoryStream*>(&source)) {
    if (count > mem->Size() - int64_t(mem->PositionFast())) RaiseStreamReadError();
    WriteBuffer(mem->Memory() + mem->PositionFast(), size_t(count));
    mem->Seek(count, TSeekOrigin::soCurrent);
    return;
  }
  constexpr size_t kChunk = 65536;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
  for (int64_t left = count; left > 0;) {
    size_t n = size_t(std::min<int64_t>(left, int64_t(kChunk)));
    source.ReadBuffer(buf.get(), n);
    WriteBuffer(buf.get(), n);
    left -= int64_t(n);
  }
}

// ---- TQxBasicHeapMemoryStream

TQxBasicHeapMemoryStream::~TQxBasicHeapMemoryStream() { std::free(data_); }

size_t TQxBasicHeapMemoryStream::Read(void* buffer, size_t count) {
  return ReadFromMemory(data_, size_, position_, buffer, count);
}

size_t TQxBasicHeapMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // With granularity 32768, a write ending at 32769 in a capacity of 32768 asks for max(32769,
  // 49152) = 49152 bytes, which SetCapacity rounds up to 65536.
  size_t end = position_ + count;
  // Growth by writing is geometric (half the capacity again at least), so a stream
  // written in small pieces is copied a bounded number of times.
  if (end > capacity_) SetCapacity(std::max(end, capacity_ + capacity_ / 2));
  // realloc leaves new bytes undefined, and a seek may have put the position past the size; the
  // gap is zeroed so that later reads see defined bytes.
  if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
  std::memcpy(data_ + position_, buffer, count);
  position_ = end;
  if (end > size_) size_ = end;
  return count;
}

uint8_t* TQxBasicHeapMemoryStream::PlaceAtPosition(size_t count) {
  size_t end = position_ + count;
  if (end > capacity_) SetCapacity(std::max(end, capacity_ + capacity_ / 2));
  if (position_ > size_) {
    std::memset(data_ + size_, 0, position_ - size_);
    // The size now covers the zeroed gap but not the count bytes, which join it when the caller
    // calls Advance. The returned pointer holds until the block is next reallocated or freed.
    size_ = position_;
  }
  return data_ + position_;
}

int64_t TQxBasicHeapMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekInMemory(position_, size_, offset, origin);
}

void TQxBasicHeapMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  size_t n = size_t(newSize);
  SetCapacity(n);
  if (n > size_) std::memset(data_ + size_, 0, n - size_);
  size_ = n;
  if (position_ > n) position_ = n;
}

void TQxBasicHeapMemoryStream::SetCapacity(size_t requested) {
  size_t rounded = requested;
  if (requested > 0 && granularity_ > 0) {
    if (requested > std::numeric_limits<size_t>::max() - granularity_)
      throw EOutOfMemory("Out of memory (Requested size: " + std::to_string(requested) + ")");
    // Needs a granularity that is a power of two: with 32768, a request of 32769 becomes 65536 and
    // one of 32768 stays. The check above keeps the addition from overflowing.
    rounded = (requested + granularity_ - 1) & ~(granularity_ - 1);
  }
  if (rounded == capacity_) return;
  // An exact reservation that already holds the request is kept as it is.
  if (requested <= capacity_ && rounded > capacity_) return;
  // Freed here, since realloc with size 0 may return null, which Reallocate would take for a lack
  // of memory.
  if (rounded == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    if (size_ > 0) size_ = 0;
    return;
  }
  Reallocate(requested, rounded);
  if (size_ > capacity_) size_ = capacity_;
}

void TQxBasicHeapMemoryStream::Reallocate(size_t requested, size_t bytes) {
  // Kept in a local until checked: on failure realloc leaves the old block valid, and data_ still
  // points to it when the exception leaves.
  auto* p = static_cast<uint8_t*>(std::realloc(data_, bytes));
  if (!p)
    throw EStreamError("Out of memory while expanding memory stream\r(Requested size: " +
                       std::to_string(requested) + ")");
  data_ = p;
  capacity_ = bytes;
  // A large capacity is filled right after (a write, a receive): in huge pages.
  platform::AdviseHugePages(p, bytes);
}

// After ReserveExact(40000) the capacity is 40000. With granularity 32768, SetSize(40000) would
// round to 65536, but SetCapacity keeps the block because it already holds the request.
void TQxBasicHeapMemoryStream::ReserveExact(size_t count) {
  if (count > capacity_) Reallocate(count, count);
}

// ---- TBufferedStream

TBufferedStream::TBufferedStream(int fd) : fd_(fd), buffer_(new uint8_t[kBufferSize]) {
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  filePos_ = pos < 0 ? 0 : int64_t(pos);
}

TBufferedStream::~TBufferedStream() { CloseHandle(); }

void TBufferedStream::CloseHandle() noexcept {
  // Allows a second call: the destructors that unlink a file close it first, and the base
  // destructor then calls this again.
  if (fd_ < 0) return;
  FlushBuffer();  // a destructor cannot raise: a failed flush is lost here
  ::close(fd_);
  fd_ = -1;
}

bool TBufferedStream::FlushBuffer() {
  if (mode_ == Mode::Writing) {
    if (fill_ == 0) return true;
    size_t done = WriteAll(fd_, buffer_.get(), fill_);
    filePos_ += int64_t(done);
    if (done < fill_) {
      // The unwritten rest moves to the front, so a later flush goes on right after the last byte
      // written.
      std::memmove(buffer_.get(), buffer_.get() + done, fill_ - done);
      fill_ -= done;
      cursor_ = fill_;
      return false;
    }
    fill_ = cursor_ = 0;
    return true;
  }
  // The descriptor is ahead of the caller by the unread bytes: with 4096 read and 100 consumed it
  // moves back 3996. Dropping the buffer without this step would skip them.
  if (cursor_ < fill_) {
    off_t back = off_t(fill_ - cursor_);
    off_t pos = ::lseek(fd_, -back, SEEK_CUR);
    if (pos < 0) return false;
    filePos_ = int64_t(pos);
  }
  fill_ = cursor_ = 0;
  return true;
}

size_t TBufferedStream::Read(void* buffer, size_t count) {
  if (mode_ == Mode::Writing) {
    if (!FlushBuffer()) return 0;
    mode_ = Mode::Reading;
    fill_ = cursor_ = 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t taken = std::min(count, fill_ - cursor_);
  std::memcpy(out, buffer_.get() + cursor_, taken);
  cursor_ += taken;
  if (taken == count) return taken;
  if (!FlushBuffer()) return taken;
  size_t rest = count - taken;
  // Large requests go straight into the caller's memory: with 10 bytes buffered and 5000 asked
  // for, 10 are copied and 4990 read directly. Smaller ones refill the buffer with one read, which
  // may bring less than wanted.
  if (rest > kBufferSize) {
    while (rest > 0) {
      size_t n = ReadSome(fd_, out + taken, rest);
      if (n == 0) break;
      filePos_ += int64_t(n);
      taken += n;
      rest -= n;
    }
    return taken;
  }
  size_t n = ReadSome(fd_, buffer_.get(), kBufferSize);
  filePos_ += int64_t(n);
  fill_ = n;
  size_t more = std::min(rest, n);
  std::memcpy(out + taken, buffer_.get(), more);
  cursor_ = more;
  return taken + more;
}

size_t TBufferedStream::Write(const void* buffer, size_t count) {
  if (mode_ == Mode::Reading) {
    if (!FlushBuffer()) return 0;
    mode_ = Mode::Writing;
    fill_ = cursor_ = 0;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t taken = 0;
  // A block larger than the buffer bypasses it when nothing is pending. Otherwise the buffer is
  // topped up first to keep the byte order: with 4000 pending, a write of 200 adds 96, flushes
  // 4096 and buffers the other 104.
  if (fill_ > 0 || count <= kBufferSize) {
    taken = std::min(count, kBufferSize - fill_);
    std::memcpy(buffer_.get() + fill_, in, taken);
    fill_ += taken;
    cursor_ = fill_;
  }
  if (taken == count) return taken;
  if (!FlushBuffer()) return taken;
  size_t rest = count - taken;
  if (rest <= kBufferSize) {
    std::memcpy(buffer_.get(), in + taken, rest);
    fill_ = cursor_ = rest;
    return count;
  }
  size_t done = WriteAll(fd_, in + taken, rest);
  filePos_ += int64_t(done);
  return taken + done;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soCurrent && offset == 0) return LogicalPosition();
  // After the flush the descriptor's offset equals the logical position, which SEEK_CUR relies on,
  // and pending bytes are in the file, which SEEK_END relies on.
  if (!FlushBuffer()) RaiseLastOSError();
  off_t pos = ::lseek(fd_, off_t(offset),
                      origin == TSeekOrigin::soBeginning ? SEEK_SET
                      : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                         : SEEK_END);
  if (pos < 0) RaiseLastOSError();
  filePos_ = int64_t(pos);
  return filePos_;
}

int64_t TBufferedStream::LogicalPosition() const noexcept {
  // Pending writes lie after filePos_, read-ahead bytes before it. Writing with filePos_ 4096 and
  // 10 pending gives 4106; reading with filePos_ 4096, fill_ 4096 and cursor_ 100 gives 100.
  return mode_ == Mode::Writing ? filePos_ + int64_t(fill_) : filePos_ - int64_t(fill_ - cursor_);
}

int64_t TBufferedStream::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) RaiseLastOSError();
  return std::max<int64_t>(int64_t(st.st_size), LogicalPosition());
}

void TBufferedStream::SetSize(int64_t newSize) { ResizeKeepingPosition(newSize); }

void TBufferedStream::ResizeKeepingPosition(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  int64_t pos = LogicalPosition();
  // Pending bytes are written before the cut; written later, they could lengthen the file again.
  if (!FlushBuffer()) RaiseLastOSError();
  if (::ftruncate(fd_, off_t(newSize)) != 0) RaiseLastOSError();
  Seek(std::min(pos, newSize), TSeekOrigin::soBeginning);
}

void TBufferedStream::FlushToDisk() {
  if (!FlushBuffer()) RaiseLastOSError();
  ::fdatasync(fd_);
}

// ---- named files

TQxFileStream::TQxFileStream(const AnsiString& fileName, TFileMode mode)
    : TBufferedStream(OpenNamed(fileName, mode)), fileName_(fileName) {}

void TQxFileStream::SetSize(int64_t newSize) {
  ResizeKeepingPosition(newSize);
  Seek(newSize, TSeekOrigin::soBeginning);
}

TAutoDeleteFileStream::TAutoDeleteFileStream(const AnsiString& fileName, TFileMode mode)
    : TQxFileStream(fileName, mode), deleteName_(fileName) {}

TAutoDeleteFileStream::~TAutoDeleteFileStream() {
  // Called here because the base destructor would flush and close the descriptor only after the
  // unlink.
  CloseHandle();
  ::unlink(deleteName_.c_str());
}

void TAutoDeleteFileStream::SetSize(int64_t newSize) { ResizeKeepingPosition(newSize); }

namespace {
std::pair<int, AnsiString> CreateUnique(const AnsiString& fileName, bool makeUnique) {
  AnsiString folder = FolderOf(fileName);
  if (!folder.empty()) ForceFolders(folder);
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  AnsiString name = fileName;
  int fd = ::open(name.c_str(), kFlags, 0600);
  // Any failure of the first open leads here, not just a name already taken. "/t/report.tmp" is
  // then tried once more as "/t/", a new id and ".tmp".
  if (fd < 0 && makeUnique) {
    name = folder + GetUniqueID() + ExtensionOf(fileName);
    fd = ::open(name.c_str(), kFlags, 0600);
  }
  if (fd < 0) RaiseLastOSError();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {fd, name};
}
}  // namespace

TQxUniqueFileStream::TQxUniqueFileStream(const AnsiString& fileName, bool deleteOnClose,
                                         bool makeUnique)
    : TQxUniqueFileStream(CreateUnique(fileName, makeUnique), deleteOnClose) {}

TQxUniqueFileStream::TQxUniqueFileStream(std::pair<int, AnsiString> opened, bool deleteOnClose)
    : TBufferedStream(opened.first),
      fileName_(std::move(opened.second)),
      deleteOnClose_(deleteOnClose) {}

TQxUniqueFileStream::~TQxUniqueFileStream() {
  CloseHandle();
  if (deleteOnClose_) ::unlink(fileName_.c_str());
}

void TQxUniqueFileStream::SetSize(int64_t newSize) { ResizeKeepingPosition(newSize); }

// ---- TVarArrayStream

TVarArrayStream::TVarArrayStream(const Variant& value) : value_(value) {
  ZbAssert(value.VarType() == (varArray | varByte),
           "Variant has to be an array of bytes, VarType: " + VarTypeAsText(value.VarType()));
  // The pointer is taken from the copy, whose share in the storage keeps the bytes alive. While it
  // is shared, a change made through another Variant detaches that one and leaves these bytes as
  // they are.
  data_ = value_.ArrayData();
  size_ = size_t(value_.Bounds()[0].count);
}

size_t TVarArrayStream::Read(void* buffer, size_t count) {
  return ReadFromMemory(data_, size_, position_, buffer, count);
}

size_t TVarArrayStream::Write(const void*, size_t) {
  ZbAssert(false, "Write is not implemented");
  return 0;
}

int64_t TVarArrayStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekInMemory(position_, size_, offset, origin);
}

void TVarArrayStream::SetSize(int64_t newSize) {
  ZbAssert(false, "SetSize is not allowed " + std::to_string(newSize));
}

}  // namespace zb
