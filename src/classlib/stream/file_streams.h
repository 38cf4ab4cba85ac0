#pragma once
// Byte stores: the stream base class and the concrete streams under the dual stream.
//
// - TStream: read, write, seek, size; ReadBuffer/WriteBuffer raise on short transfers.
// - TBufferedStream: a file descriptor with one 4096-byte write-back/read-ahead buffer.
// - TQxFileStream (named file), TAutoDeleteFileStream (deleted when closed),
//   TQxUniqueFileStream (exclusive new file, one retry under a fresh unique name).
// - TQxHeapMemoryStream: heap memory in multiples of 32768 bytes, growing geometrically.
// - TVarArrayStream: read-only view of a byte-array Variant (shares its storage).
//
// None of these streams is locked: one thread uses a stream at a time. Streams are plain
// C++ objects owned by whoever created them (the dual stream holds its real stream in a
// unique_ptr).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/stream/variant.h"

namespace zb {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  ZB_DISALLOW_COPY(TStream);
  TStream() = default;
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  // Bytes from the position to the end (0 when the position is past the end).
  int64_t Remaining();

  // Exactly count bytes, else "Stream read error" / "Stream write error".
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies count bytes from source's position (count 0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
  // Copies exactly count bytes from source's position (0 copies nothing).
  void CopyBytesFrom(TStream& source, int64_t count);
};

// Heap memory; Memory() is the content. Writing past the capacity grows it by half at
// least; every capacity is rounded up to Granularity.
class TQxBasicHeapMemoryStream : public TStream {
 public:
  TQxBasicHeapMemoryStream() = default;
  ~TQxBasicHeapMemoryStream() override;

  size_t Read(void* buffer, size_t count) final;
  size_t Write(const void* buffer, size_t count) final;
  int64_t Seek(int64_t offset, TSeekOrigin origin) final;
  int64_t Size() final { return int64_t(size_); }
  void SetSize(int64_t newSize) final;

  uint8_t* Memory() noexcept { return data_; }
  const uint8_t* Memory() const noexcept { return data_; }
  size_t Capacity() const noexcept { return capacity_; }
  // Rounds up to the granularity; reallocates only when the rounded capacity changes and
  // the present capacity does not already hold newCapacity bytes.
  void SetCapacity(size_t newCapacity);
  // Room for exactly count bytes, not rounded to the granularity, for content whose size
  // is known; never shrinks.
  void ReserveExact(size_t count);
  size_t Granularity() const noexcept { return granularity_; }
  void SetGranularity(size_t g) noexcept { granularity_ = g; }
  size_t PositionFast() const noexcept { return position_; }
  size_t SizeFast() const noexcept { return size_; }
  // The place of count bytes at the position, taken (position and size advanced past
  // them) when they end within both the capacity and `limit` and no gap lies before
  // them; else nullptr and nothing changes.
  uint8_t* ReserveFast(size_t count, size_t limit) noexcept {
    size_t end = position_ + count;
    if (end > capacity_ || end > limit || position_ > size_ || count == 0) return nullptr;
    uint8_t* at = data_ + position_;
    position_ = end;
    if (end > size_) size_ = end;
    return at;
  }
  // Bytes from the position to the end (0 when the position is past the end).
  size_t LeftFast() const noexcept { return position_ < size_ ? size_ - position_ : 0; }
  // The bytes at the position (at least LeftFast() of them are valid).
  const uint8_t* CurrentFast() const noexcept { return data_ + position_; }
  // Moves the position on by count bytes; the caller checked count <= LeftFast().
  void SkipFast(size_t count) noexcept { position_ += count; }
  // Cuts the size to the position when content follows it (a Variant ends the stream).
  void CutAfterPositionFast() {
    if (position_ < size_) SetSize(int64_t(position_));
  }
  // Inline forms of Write and of an exact read for the dual stream's primitives.
  void WriteFast(const void* buffer, size_t count) {
    size_t end = position_ + count;
    if (count == 0) return;
    if (end > capacity_ || position_ > size_) {
      Write(buffer, count);
      return;
    }
    std::memcpy(data_ + position_, buffer, count);
    position_ = end;
    if (end > size_) size_ = end;
  }
  // Room for count bytes at the position, for a caller that fills them in place; Advance
  // then takes the bytes filled. A gap before the position is zeroed, as Write does.
  uint8_t* PlaceAtPosition(size_t count);
  void Advance(size_t count) noexcept {
    position_ += count;
    if (position_ > size_) size_ = position_;
  }
  // False (nothing read) when fewer than count bytes remain.
  bool ReadFast(void* buffer, size_t count) {
    if (position_ > size_ || size_ - position_ < count) return false;
    if (count == 0) return true;
    std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return true;
  }

 private:
  void Reallocate(size_t requested, size_t bytes);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  size_t capacity_ = 0;
  size_t granularity_ = 0;
};

class TQxHeapMemoryStream : public TQxBasicHeapMemoryStream {
 public:
  static constexpr size_t kGranularity = 32768;
  TQxHeapMemoryStream() { SetGranularity(kGranularity); }
};

// A file descriptor with one buffer of 4096 bytes used for writing or for reading ahead.
// Owns the descriptor and closes it when destroyed (after flushing; a failed flush there
// is lost, as a destructor cannot raise).
class TBufferedStream : public TStream {
 public:
  static constexpr size_t kBufferSize = 4096;
  explicit TBufferedStream(int fd);
  ~TBufferedStream() override;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  int Handle() const noexcept { return fd_; }
  // Writes the buffer (writing mode) or steps back over unread bytes (reading mode).
  bool FlushBuffer();
  // Flushes the buffer and asks the system to write the file to disk.
  void FlushToDisk();

 protected:
  // Closes the descriptor after a flush; the destructors of file-name classes call it
  // before deleting their file.
  void CloseHandle() noexcept;
  // The position the caller sees, buffered bytes included (no system call).
  int64_t LogicalPosition() const noexcept;
  // Truncates/extends the file; the position stays (clamped to the new end).
  void ResizeKeepingPosition(int64_t newSize);

 private:
  enum class Mode { Writing, Reading };
  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  Mode mode_ = Mode::Writing;
  size_t fill_ = 0;
  size_t cursor_ = 0;
  int64_t filePos_ = 0;  // the descriptor's offset, tracked to spare lseek calls
};

// How a named file is opened.
struct TFileMode {
  enum class Kind { Create, Open } kind = Kind::Open;
  enum class Access { ReadOnly, WriteOnly, ReadWrite } access = Access::ReadWrite;
  // Others may read and write meanwhile (true) or only read (false). Advisory on Linux.
  bool shareDenyNone = false;

  static TFileMode Create(bool shareDenyNone = false) {
    return {Kind::Create, Access::ReadWrite, shareDenyNone};
  }
  static TFileMode Open(Access access, bool shareDenyNone = false) {
    return {Kind::Open, access, shareDenyNone};
  }
};

// A named file. Failures raise EFCreateError "Cannot create file \"%s\". %s" or
// EFOpenError "Cannot open file \"%s\". %s" (expanded name, system error text).
// SetSize leaves the position at the new size.
class TQxFileStream : public TBufferedStream {
 public:
  TQxFileStream(const AnsiString& fileName, TFileMode mode);
  const AnsiString& FileName() const noexcept { return fileName_; }
  void SetSize(int64_t newSize) override;

 private:
  AnsiString fileName_;
};

// A named file deleted after the stream has closed it. SetSize keeps the position.
class TAutoDeleteFileStream : public TQxFileStream {
 public:
  TAutoDeleteFileStream(const AnsiString& fileName, TFileMode mode);
  ~TAutoDeleteFileStream() override;
  void SetSize(int64_t newSize) override;

 private:
  AnsiString deleteName_;
};

// A new file created exclusively (mode 0600, no symbolic link followed) in a folder that
// is created when missing. When the name is taken and makeUnique is set, the name becomes
// the folder + 32 hex digits + the extension of fileName, tried once more. SetSize keeps
// the position. With deleteOnClose the file is removed when the stream is destroyed.
class TQxUniqueFileStream : public TBufferedStream {
 public:
  TQxUniqueFileStream(const AnsiString& fileName, bool deleteOnClose, bool makeUnique);
  ~TQxUniqueFileStream() override;
  const AnsiString& FileName() const noexcept { return fileName_; }
  void SetSize(int64_t newSize) override;

 private:
  TQxUniqueFileStream(std::pair<int, AnsiString> opened, bool deleteOnClose);
  AnsiString fileName_;
  bool deleteOnClose_ = false;
};

// Read-only stream over the bytes of a one-dimensional Byte array Variant. Holds a copy of
// the Variant (sharing its storage) for its life. Writing and resizing fail assertions.
class TVarArrayStream : public TStream {
 public:
  explicit TVarArrayStream(const Variant& value);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(size_); }
  void SetSize(int64_t newSize) override;
  const uint8_t* Memory() const noexcept { return data_; }

 private:
  Variant value_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
};

}  // namespace zb
