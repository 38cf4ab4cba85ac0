#pragma once
// IQxDualStream: the byte stream of every binary form (objects, named values, exceptions,
// datagrams, log events, packets). It writes and reads the binary primitives in one fixed
// little-endian form and keeps its bytes in memory or in a self-deleting temporary file,
// moving to a file by itself when memory runs short.
//
// Binary forms: Integer 4 bytes, Int64 8, Byte 1, Boolean 1 (only 1 reads as true),
// Double 8, Currency 8 (amount x 10000), String = Integer length + bytes, ShortString =
// length byte + bytes, byte array = Integer count + bytes (Null = count 0), nested stream
// = Integer size + content, Variant = lead byte 0xFF + the Variant encoding, line = text +
// CR LF.
//
// Threads: no lock; one thread uses a stream at a time (it may be handed over).

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"
#include "classlib/stream/file_streams.h"
#include "classlib/stream/variant.h"
#include "classlib/stream/variant_stream.h"

namespace zb {

// The component of the component model (classlib/component/component.h).
class TComponent;

class IQxDualStream : public virtual IInterface {
 public:
  ZB_IID("{68A5CDAD-B912-4AC6-9556-29ADAA09F143}");

  // Memory check for count bytes, then writes them; a short write raises EWriteError.
  virtual void WriteBuffer(const void* buffer, int32_t count) = 0;
  // Exactly count bytes, else "Stream read error".
  virtual void ReadBuffer(void* buffer, int32_t count) = 0;
  // Up to count bytes; returns how many.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual void WriteInteger(int32_t value) = 0;
  virtual void WriteInt64(int64_t value) = 0;
  virtual void WriteString(const AnsiString& value) = 0;
  // "String is long" (nothing written) for 256 bytes or more.
  virtual void WriteShortString(const AnsiString& value) = 0;
  virtual void WriteByte(uint8_t value) = 0;
  virtual void WriteBoolean(bool value) = 0;
  virtual void WriteDouble(double value) = 0;
  // The scaled value (amount x 10000).
  virtual void WriteCurrency(int64_t value) = 0;
  // Null gives count 0; anything but a 1-D Byte array: "Should be Vararray of Bytes".
  virtual void WriteByteArray(const Variant& value) = 0;
  // Writes the Variant and cuts the stream after it.
  virtual void WriteVariant(const Variant& value) = 0;
  // Integer size + whole content (size 0 for nil); the nested stream is rewound after.
  virtual void WriteStream(const Ref<IQxDualStream>& stream) = 0;
  // Memory check for 4094 bytes, then the component form (signature, class name,
  // properties; classlib/component/property_stream.h).
  virtual void WriteComponent(TComponent* component) = 0;
  virtual void WriteLine(const AnsiString& text) = 0;
  virtual void WriteVariantArray(const std::vector<Variant>& values) = 0;
  // Bytes up to a CR (or the end); a CR and the byte after it are skipped (clamped to
  // the end). "Stream read error" at the end.
  virtual AnsiString ReadLine() = 0;
  virtual int32_t ReadInteger() = 0;
  virtual int64_t ReadInt64() = 0;
  // A negative length gives ""; a length beyond the bytes left, "Stream read error".
  virtual AnsiString ReadString() = 0;
  virtual AnsiString ReadShortString() = 0;
  // The class name of the component form at the position; the position is restored.
  virtual AnsiString PeekComponentClassName() = 0;
  // A new component of the registered class the form names, owned by `owner`, read from
  // the form; EClassNotFound "Class <name> not found" for a class nobody registered.
  virtual Ref<TComponent> ReadNewComponent(TComponent* owner) = 0;
  virtual bool ReadBoolean() = 0;
  virtual uint8_t ReadByte() = 0;
  virtual double ReadDouble() = 0;
  virtual int64_t ReadCurrency() = 0;
  // Reads a nested stream into target (a new stream when nil). With a new stream, size 0
  // and nilWhenEmpty, the result is nil.
  virtual Ref<IQxDualStream> ReadStream(const Ref<IQxDualStream>& target, bool nilWhenEmpty) = 0;
  // Count <= 0 gives Null, else a Byte array 0..n-1.
  virtual Variant ReadByteArray() = 0;
  virtual Variant ReadVariant() = 0;
  virtual std::vector<Variant> ReadVariantArray() = 0;
  // Reads the component form into an existing component; returns it.
  virtual TComponent* ReadComponent(TComponent* instance) = 0;
  virtual Ref<IQxDualStream> GetSelf() = 0;
  // The current byte store (borrowed; it changes when the stream moves to a file).
  virtual TStream& RealStream() = 0;
  virtual bool EOS() = 0;
  virtual int32_t Size() = 0;
  virtual void SetSize(int32_t newSize) = 0;
  virtual int32_t Position() = 0;
  virtual void SetPosition(int32_t position) = 0;
  // Origin 0 start, 1 position, 2 end; returns the new position.
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  virtual void Clear() = 0;
  // Rewinds; a Boolean true gives Null, false is followed by a Variant.
  virtual Variant LoadNullableVariant() = 0;
  // The whole content as a Byte array; Unassigned (no error) when anything fails.
  virtual void GetAsByteArray(Variant& out) = 0;
  // The content when the real stream is heap memory, else nullptr.
  virtual uint8_t* Memory() = 0;
  virtual void LoadFromFile(const AnsiString& fileName) = 0;
  virtual void SaveToFile(const AnsiString& fileName) = 0;
  // Rewinds and copies the whole content into a new stream (left positioned at its end).
  virtual Ref<IQxDualStream> Clone() = 0;
  // The file's name in file mode, else "".
  virtual AnsiString FileName() = 0;
  virtual void Flush() = 0;
  // The whole content as a Byte array 0..size-1; the position stays.
  virtual Variant GetAsVariant() = 0;
  // "Value is not an array" for a non-array; Unassigned empties.
  virtual void SetAsVariant(const Variant& value) = 0;
  virtual AnsiString GetAsString() = 0;
  virtual void SetAsString(const AnsiString& value) = 0;
  // Count 0: the source's whole content from its start.
  virtual int64_t CopyFrom(const Ref<IQxDualStream>& source, int64_t count) = 0;
};

// The dual stream. Owns its real stream (a temporary file is deleted with it).
// Create with the named static functions; TMemStream::Create for a memory-only stream.
class TQxDualStreamHolder : public TInterfacedObject, public virtual IQxDualStream {
  ZB_INTERFACES(TInterfacedObject, IQxDualStream)
 public:
  // Memory when memoryOnly, or when expectedSize is not -1 and memory admits it; else a
  // new temporary file.
  static Ref<TQxDualStreamHolder> Create(int32_t expectedSize, bool memoryOnly);
  static Ref<TQxDualStreamHolder> CreateWithSize(int32_t expectedSize);
  static Ref<TQxDualStreamHolder> CreateInMemory();
  static Ref<TQxDualStreamHolder> CreateFromFile(const AnsiString& fileName, bool deleteOnClose,
                                                 bool readOnly, bool shareDenyNone);
  static Ref<TQxDualStreamHolder> CreateNewFile(const AnsiString& fileName, bool deleteOnClose,
                                                bool shareDenyNone);
  // Read-only stream over a Byte-array Variant's bytes (shares its storage).
  static Ref<TQxDualStreamHolder> CreateFromVariant(const Variant& value);

  // The primitives are final and inline: called on the holder (or a TMemStream) they
  // copy straight into or out of the heap memory when it holds the bytes, with no call;
  // anything else (file mode, growth, the memory rule, a short read) goes out of line.
  void WriteBuffer(const void* buffer, int32_t count) final;
  void ReadBuffer(void* buffer, int32_t count) final;
  int32_t Read(void* buffer, int32_t count) override;
  void WriteInteger(int32_t value) final { WritePrimitive(value); }
  void WriteInt64(int64_t value) final { WritePrimitive(value); }
  void WriteString(const AnsiString& value) final {
    constexpr size_t kMaxLength = size_t(std::numeric_limits<int32_t>::max() - 4);
    if (value.size() <= kMaxLength) {
      if (uint8_t* at = ReserveFast(value.size() + 4)) {
        int32_t length = int32_t(value.size());
        std::memcpy(at, &length, 4);
        std::memcpy(at + 4, value.data(), value.size());
        return;
      }
    }
    WriteStringSlow(value);
  }
  void WriteShortString(const AnsiString& value) override;
  void WriteByte(uint8_t value) final { WritePrimitive(value); }
  void WriteBoolean(bool value) final { WritePrimitive<uint8_t>(value ? 1 : 0); }
  void WriteDouble(double value) final { WritePrimitive(value); }
  void WriteCurrency(int64_t value) final { WritePrimitive(value); }
  void WriteByteArray(const Variant& value) override;
  void WriteVariant(const Variant& value) final {
    // An Integer, the commonest value, in one copy when the admitted memory holds it.
    if (value.VarType() == varInteger) {
      if (uint8_t* at = ReserveFast(9)) {
        const int32_t type = varInteger, number = value.AsInteger();
        at[0] = kVariantLeadByte;
        std::memcpy(at + 1, &type, 4);
        std::memcpy(at + 5, &number, 4);
        mem_->CutAfterPositionFast();
        return;
      }
    }
    WriteVariantSlow(value);
  }
  void WriteStream(const Ref<IQxDualStream>& stream) override;
  void WriteComponent(TComponent* component) override;
  void WriteLine(const AnsiString& text) override;
  void WriteVariantArray(const std::vector<Variant>& values) override;
  AnsiString ReadLine() override;
  int32_t ReadInteger() final { return ReadPrimitive<int32_t>(); }
  int64_t ReadInt64() final { return ReadPrimitive<int64_t>(); }
  AnsiString ReadString() final {
    if (mem_ && mem_->LeftFast() >= 4) {
      const uint8_t* at = mem_->CurrentFast();
      int32_t length;
      std::memcpy(&length, at, 4);
      if (length >= 0 && size_t(length) <= mem_->LeftFast() - 4) {
        mem_->SkipFast(4 + size_t(length));
        return AnsiString(reinterpret_cast<const char*>(at + 4), size_t(length));
      }
    }
    return ReadStringSlow();
  }
  AnsiString ReadShortString() override;
  AnsiString PeekComponentClassName() override;
  Ref<TComponent> ReadNewComponent(TComponent* owner) override;
  bool ReadBoolean() final { return ReadPrimitive<uint8_t>() == 1; }
  uint8_t ReadByte() final { return ReadPrimitive<uint8_t>(); }
  double ReadDouble() final { return ReadPrimitive<double>(); }
  int64_t ReadCurrency() final { return ReadPrimitive<int64_t>(); }
  Ref<IQxDualStream> ReadStream(const Ref<IQxDualStream>& target, bool nilWhenEmpty) override;
  Variant ReadByteArray() override;
  Variant ReadVariant() final {
    // An Integer in one step when all its bytes are there.
    static constexpr uint8_t kIntegerHead[5] = {kVariantLeadByte, uint8_t(varInteger), 0, 0, 0};
    if (mem_ && mem_->LeftFast() >= 9) {
      const uint8_t* at = mem_->CurrentFast();
      if (std::memcmp(at, kIntegerHead, 5) == 0) {
        int32_t number;
        std::memcpy(&number, at + 5, 4);
        mem_->SkipFast(9);
        return Variant(number);
      }
    }
    return ReadVariantSlow();
  }
  std::vector<Variant> ReadVariantArray() override;
  TComponent* ReadComponent(TComponent* instance) override;
  Ref<IQxDualStream> GetSelf() override;
  TStream& RealStream() override { return *real_; }
  bool EOS() override;
  int32_t Size() override;
  void SetSize(int32_t newSize) override;
  int32_t Position() override;
  void SetPosition(int32_t position) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  void Clear() override;
  Variant LoadNullableVariant() override;
  void GetAsByteArray(Variant& out) override;
  uint8_t* Memory() override;
  void LoadFromFile(const AnsiString& fileName) override;
  void SaveToFile(const AnsiString& fileName) override;
  Ref<IQxDualStream> Clone() override;
  AnsiString FileName() override;
  void Flush() override;
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  AnsiString GetAsString() override;
  void SetAsString(const AnsiString& value) override;
  int64_t CopyFrom(const Ref<IQxDualStream>& source, int64_t count) override;

  // Memory for count bytes at the position, for a caller that writes them in place (a
  // body received straight into the stream). The memory rule is asked as a write of count
  // bytes asks it; null when the stream is in a file (also when it has just moved there).
  // WrittenInPlace then takes the bytes actually written (at most count).
  uint8_t* PlaceForWrite(int32_t count);
  void WrittenInPlace(int32_t count);

  bool IsFileMode() const noexcept { return fileMode_; }
  bool IsMemoryOnly() const noexcept { return memoryOnly_; }

  TQxDualStreamHolder() = default;
  ~TQxDualStreamHolder() override;

 protected:
  friend class TMemStream;
  void SetRealStream(std::unique_ptr<TStream> stream);
  // Moves to a temporary file when memory is short for position + count bytes.
  void CheckMemory(size_t count) {
    if (memoryOnly_ || fileMode_) return;
    if (mem_ && mem_->PositionFast() + count <= approved_) return;
    CheckMemorySlow(count);
  }

 private:
  // A holder on the named file, deleted on close when asked.
  static Ref<TQxDualStreamHolder> OnFile(const AnsiString& fileName, TFileMode mode,
                                         bool deleteOnClose);
  void CheckMemorySlow(size_t count);
  // Bytes from the position to the end.
  int64_t Left();
  void MoveToFile();
  // In memory mode, the place of count bytes at the position when the memory rule has
  // already admitted them and the capacity holds them (taken at once); else nullptr.
  uint8_t* ReserveFast(size_t count) noexcept {
    if (!mem_) return nullptr;
    return mem_->ReserveFast(count, approved_);
  }
  template <class T>
  void WritePrimitive(T value) {
    if (uint8_t* at = ReserveFast(sizeof value)) {
      std::memcpy(at, &value, sizeof value);
      return;
    }
    WriteBuffer(&value, int32_t(sizeof value));
  }
  template <class T>
  T ReadPrimitive() {
    T value;
    if (!mem_ || !mem_->ReadFast(&value, sizeof value)) ReadBuffer(&value, int32_t(sizeof value));
    return value;
  }
  // The out-of-line forms: the memory rule, file mode, the errors.
  void WriteStringSlow(const AnsiString& value);
  AnsiString ReadStringSlow();
  void WriteVariantSlow(const Variant& value);
  Variant ReadVariantSlow();

  std::unique_ptr<TStream> real_;
  // The real stream when it is heap memory (fast path of the primitives), else nullptr.
  TQxBasicHeapMemoryStream* mem_ = nullptr;
  // In memory mode: the size up to which the memory rule already admitted the content
  // (no limit for a memory-only stream).
  size_t approved_ = 0;
  bool fileMode_ = false;
  bool memoryOnly_ = false;
};

// A dual stream that always stays in memory.
class TMemStream : public TQxDualStreamHolder {
 public:
  static Ref<TMemStream> Create();
};

// True when the stream is given and holds bytes.
bool StreamHasData(const Ref<IQxDualStream>& stream);
// The nested-stream form (Integer size + content) on any byte stream.
void SaveDualStreamToStream(const Ref<IQxDualStream>& stream, TStream& target);
// Leaves the dual stream rewound; "Stream read error" when fewer bytes than the size remain.
void LoadDualStreamFromStream(TStream& source, const Ref<IQxDualStream>& stream);
// target's content becomes source's whole content; source is rewound.
void CopyStream(const Ref<IQxDualStream>& source, const Ref<IQxDualStream>& target);

void StreamWriteInteger(TStream& stream, int32_t value);
int32_t StreamReadInteger(TStream& stream);
void StreamWriteByte(TStream& stream, uint8_t value);
uint8_t StreamReadByte(TStream& stream);
void StreamWriteDouble(TStream& stream, double value);
double StreamReadDouble(TStream& stream);
void StreamWriteString(TStream& stream, const AnsiString& value);
AnsiString StreamReadString(TStream& stream);

}  // namespace zb
