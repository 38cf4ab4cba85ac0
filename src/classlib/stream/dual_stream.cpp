/*
 * Stores a byte stream in heap memory, in a file or over a Variant's bytes, and moves it from
 * memory to a temporary file when memory runs short. SetRealStream installs the store and derives
 * mem_, fileMode_ and approved_ from it, so these always change together. Writes ask CheckMemory
 * first and look at mem_ or real_ only afterwards, because the check may have replaced both.
 * Nested reads compare a stored length with the bytes left before they allocate or empty anything.
 * The free routines at the end give the same binary forms on a plain TStream, where no memory rule
 * applies.
 */
#include "classlib/stream/dual_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "classlib/component/property_stream.h"
#include "classlib/stream/variant_stream.h"
#include "classlib/util/basic_utils.h"
#include "platform/memory_info.h"

namespace zb {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the binary forms are little-endian and copied as they are in memory");

// Shared by Create and MoveToFile, so a stream that starts in a file and one that moves there
// later use the same stream class, which FileName looks for.
std::unique_ptr<TStream> NewTemporaryFile() {
  return std::make_unique<TQxUniqueFileStream>(AppTempFolder() + GetUniqueID() + ".tmp", true,
                                               true);
}

// Must run before a count is cast to size_t, where -1 would become the largest possible length.
void CheckCount(int32_t count) {
  if (count < 0) RaiseStreamReadError();
}

// A value in its in-memory (little-endian) form.
template <class T>
T ReadRaw(TStream& stream) {
  // The bytes are copied straight over the value, so T must be a plain type whose memory layout is
  // the stored form, such as int32_t or double.
  T v;
  stream.ReadBuffer(&v, sizeof v);
  return v;
}

}  // namespace

// ---- construction

Ref<TQxDualStreamHolder> TQxDualStreamHolder::Create(int32_t expectedSize, bool memoryOnly) {
  Ref<TQxDualStreamHolder> h = Construct<TQxDualStreamHolder>();
  // Has to be set before SetRealStream, which reads it to choose the starting value of approved_.
  h->memoryOnly_ = memoryOnly;
  // An expectedSize of -1 means unknown and leads to a file unless memoryOnly is set. Zero counts
  // as a known size: memory is asked for 0 bytes and nothing is reserved. Other negative values
  // are taken as unsigned, so -2 asks for 4294967294 bytes.
  if (memoryOnly ||
      (expectedSize != -1 && platform::EnoughMemory(uint64_t(uint32_t(expectedSize))))) {
    h->SetRealStream(std::make_unique<TQxHeapMemoryStream>());
    // The expected size is taken at once and exactly (one capacity step at least), so the
    // content is written without regrowing and a big message holds no more than it needs.
    if (expectedSize > 0)
      h->mem_->ReserveExact(std::max(size_t(expectedSize), h->mem_->Granularity()));
  } else {
    h->SetRealStream(NewTemporaryFile());
  }
  return h;
}

Ref<TQxDualStreamHolder> TQxDualStreamHolder::CreateWithSize(int32_t expectedSize) {
  return Create(expectedSize, false);
}

Ref<TQxDualStreamHolder> TQxDualStreamHolder::CreateInMemory() { return Create(-1, true); }

Ref<TQxDualStreamHolder> TQxDualStreamHolder::OnFile(const AnsiString& fileName, TFileMode mode,
                                                     bool deleteOnClose) {
  Ref<TQxDualStreamHolder> h = Construct<TQxDualStreamHolder>();
  if (deleteOnClose)
    h->SetRealStream(std::make_unique<TAutoDeleteFileStream>(fileName, mode));
  else
    h->SetRealStream(std::make_unique<TQxFileStream>(fileName, mode));
  return h;
}

Ref<TQxDualStreamHolder> TQxDualStreamHolder::CreateFromFile(const AnsiString& fileName,
                                                             bool deleteOnClose, bool readOnly,
                                                             bool shareDenyNone) {
  TFileMode mode = TFileMode::Open(
      readOnly ? TFileMode::Access::ReadOnly : TFileMode::Access::ReadWrite, shareDenyNone);
  return OnFile(fileName, mode, deleteOnClose);
}

Ref<TQxDualStreamHolder> TQxDualStreamHolder::CreateNewFile(const AnsiString& fileName,
                                                            bool deleteOnClose,
                                                            bool shareDenyNone) {
  TFileMode mode = TFileMode::Create(shareDenyNone);
  return OnFile(fileName, mode, deleteOnClose);
}

// The resulting store is neither heap memory nor a buffered file, so mem_ stays null and fileMode_
// false, and each primitive goes through real_.
Ref<TQxDualStreamHolder> TQxDualStreamHolder::CreateFromVariant(const Variant& value) {
  Ref<TQxDualStreamHolder> h = Construct<TQxDualStreamHolder>();
  h->SetRealStream(std::make_unique<TVarArrayStream>(value));
  return h;
}

Ref<TMemStream> TMemStream::Create() {
  Ref<TMemStream> m = Construct<TMemStream>();
  // With this set first, SetRealStream makes approved_ unlimited and CheckMemory returns at once,
  // so the stream never moves to a file.
  m->memoryOnly_ = true;
  m->SetRealStream(std::make_unique<TQxHeapMemoryStream>());
  return m;
}

TQxDualStreamHolder::~TQxDualStreamHolder() = default;

// The single place where the store changes. The old store is destroyed here, so pointers from
// Memory or PlaceForWrite and references from RealStream end with it.
void TQxDualStreamHolder::SetRealStream(std::unique_ptr<TStream> stream) {
  real_ = std::move(stream);
  mem_ = dynamic_cast<TQxBasicHeapMemoryStream*>(real_.get());
  fileMode_ = dynamic_cast<TBufferedStream*>(real_.get()) != nullptr;
  // Zero sends the first write that has bytes through CheckMemorySlow, even when Create has
  // already reserved capacity.
  approved_ = memoryOnly_ ? SIZE_MAX : 0;
}

// ---- memory rule

void TQxDualStreamHolder::CheckMemorySlow(size_t count) {
  if (!mem_) return;  // a read-only Variant-array stream has nothing to move
  // Counted from the position, not from the size: overwriting 10 bytes at position 0 of a long
  // stream needs only 10.
  size_t need = mem_->PositionFast() + count;
  if (platform::EnoughMemory(need)) {
    // Admitted up to the next step growth would take (at most the capacity already held):
    // a reserved stream asks again as it fills, as a growing one would.
    constexpr size_t kStep = TQxHeapMemoryStream::kGranularity;
    // Measured in steps: a need of 10 with a capacity of 40 gives a growth of 15, so 15 steps are
    // approved and later writes up to there skip the question.
    const size_t growth = std::max(need + need / 2, kStep);
    // Rounds down to whole steps, which can fall below the need. A need of 10.5 steps with no
    // larger capacity rounds to 10, and the next line lifts it to 11, so the write being checked
    // is always covered.
    approved_ = std::max(need, std::min(mem_->Capacity(), growth)) / kStep * kStep;
    if (approved_ < need) approved_ += kStep;
    return;
  }
  MoveToFile();
}

void TQxDualStreamHolder::MoveToFile() {
  try {
    // The file is filled and positioned completely before SetRealStream swaps it in. If any step
    // before that throws, real_, mem_ and approved_ are unchanged, and the next write beyond
    // approved_ asks again.
    int64_t pos = real_->Position();
    std::unique_ptr<TStream> file = NewTemporaryFile();
    file->WriteBuffer(mem_->Memory(), size_t(mem_->Size()));
    file->SetPosition(pos);
    SetRealStream(std::move(file));
  } catch (...) {
    // The stream stays in memory; the write that asked proceeds there.
  }
}

// ---- primitives

int64_t TQxDualStreamHolder::Left() {
  if (mem_) {
    // The position may lie beyond the end after a seek. The difference is then negative and is
    // reported as 0, so the length checks that use it fail for any positive length.
    int64_t left = mem_->Size() - int64_t(mem_->PositionFast());
    return left > 0 ? left : 0;
  }
  return real_->Remaining();
}

void TQxDualStreamHolder::WriteBuffer(const void* buffer, int32_t count) {
  // Tested before the cast to size_t, which would turn a negative count into a huge one.
  if (count < 0) throw EWriteError("Stream write error");
  CheckMemory(size_t(count));
  if (mem_)
    mem_->WriteFast(buffer, size_t(count));
  else
    real_->WriteBuffer(buffer, size_t(count));
}

uint8_t* TQxDualStreamHolder::PlaceForWrite(int32_t count) {
  if (count < 0) throw EWriteError("Stream write error");
  // May move the stream to a file, so mem_ is tested only after this call. The position does not
  // move here; WrittenInPlace advances it once the caller has filled the bytes.
  CheckMemory(size_t(count));
  return mem_ ? mem_->PlaceAtPosition(size_t(count)) : nullptr;
}

void TQxDualStreamHolder::WrittenInPlace(int32_t count) {
  if (mem_ && count > 0) mem_->Advance(size_t(count));
}

void TQxDualStreamHolder::ReadBuffer(void* buffer, int32_t count) {
  CheckCount(count);
  if (mem_) {
    if (!mem_->ReadFast(buffer, size_t(count))) RaiseStreamReadError();
    return;
  }
  real_->ReadBuffer(buffer, size_t(count));
}

int32_t TQxDualStreamHolder::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  return int32_t(real_->Read(buffer, size_t(count)));
}

// Reached when WriteString finds no admitted room in memory or the text is too long. The limit
// leaves space for the 4-byte length, so the whole form still fits an int32_t. "abc" takes 7
// bytes: 3, 0, 0, 0 and then the text.
void TQxDualStreamHolder::WriteStringSlow(const AnsiString& value) {
  if (value.size() > size_t(std::numeric_limits<int32_t>::max() - 4))
    throw EWriteError("Stream write error");
  WriteInteger(int32_t(value.size()));
  WriteBuffer(value.data(), int32_t(value.size()));
}

void TQxDualStreamHolder::WriteShortString(const AnsiString& value) {
  // Checked before the first byte goes out, since the length must fit the single byte written
  // next.
  CheckCondition(value.size() < 256, "String is long");
  WriteByte(uint8_t(value.size()));
  WriteBuffer(value.data(), int32_t(value.size()));
}

void TQxDualStreamHolder::WriteByteArray(const Variant& value) {
  if (value.IsNull()) {
    WriteInteger(0);
    return;
  }
  if (value.VarType() != (varArray | varByte)) throw Exception("Should be Vararray of Bytes");
  int32_t low = value.LowBound(1);
  // The form stores only a count and no lower bound, so an array that starts elsewhere could not
  // be restored and is refused.
  ZbAssert(low == 0, std::to_string(low));
  int32_t count = value.Bounds()[0].count;
  WriteInteger(count);
  WriteBuffer(value.ArrayData(), count);
}

void TQxDualStreamHolder::WriteVariantSlow(const Variant& value) {
  // The encoded length is not known yet, so the rule is asked for the current position only. The
  // store is chosen after that, as this call may change it.
  CheckMemory(0);
  if (mem_)
    WriteVariantToMemory(value, *mem_);
  else
    WriteVariantToStream(value, *real_);
}

void TQxDualStreamHolder::WriteStream(const Ref<IQxDualStream>& stream) {
  if (!stream) {
    WriteInteger(0);
    return;
  }
  ZbAssert(Identity(stream.get()) != Identity(static_cast<IQxDualStream*>(this)),
           "A stream cannot be written into itself");
  // Length and content are asked for together, 14 bytes for a nested stream of 10, because the
  // CopyFrom below writes to real_ without asking the memory rule itself.
  int32_t size = stream->Size();
  CheckMemory(size_t(size) + 4);
  WriteInteger(size);
  // A count of 0 copies the nested stream's whole content from its start, wherever its position
  // was.
  real_->CopyFrom(stream->RealStream(), 0);
  stream->SetPosition(0);
}

void TQxDualStreamHolder::WriteComponent(TComponent* component) {
  ZbAssert(component != nullptr);
  // The form is written directly to real_, so the check has to come first, and real_ must not be
  // dereferenced before it.
  CheckMemory(4094);
  WriteComponentToStream(*real_, *component);
}

void TQxDualStreamHolder::WriteLine(const AnsiString& text) {
  CheckMemory(text.size() + 2);
  real_->WriteBuffer(text.data(), text.size());
  real_->WriteBuffer("\r\n", 2);
}

void TQxDualStreamHolder::WriteVariantArray(const std::vector<Variant>& values) {
  // The count goes first and the elements follow one by one, so an exception from an element
  // leaves the count and the earlier elements in the stream.
  WriteInteger(int32_t(values.size()));
  for (const Variant& v : values) WriteVariant(v);
}

AnsiString TQxDualStreamHolder::ReadLine() {
  int64_t start = real_->Position();
  int64_t size = real_->Size();
  // Raising here lets a loop tell the end of the stream from an empty line, which returns "" and
  // moves on.
  if (start >= size) RaiseStreamReadError();
  AnsiString line;
  if (mem_) {
    const uint8_t* begin = mem_->Memory() + start;
    const void* cr = std::memchr(begin, '\r', size_t(size - start));
    size_t len = cr ? size_t(static_cast<const uint8_t*>(cr) - begin) : size_t(size - start);
    line.assign(reinterpret_cast<const char*>(begin), len);
  } else {
    // Reads byte by byte and consumes the CR as well, so the position afterwards is worked out
    // from the line's length and not taken from the stream.
    char c;
    while (real_->Read(&c, 1) == 1 && c != '\r') line += c;
  }
  // For "ab", CR, LF, "cd" read from 0, the line is "ab", crAt is 2 and the next read starts at 4.
  // Without a CR, crAt equals the size. The byte after the CR is skipped whatever its value.
  int64_t crAt = start + int64_t(line.size());
  // The CR and the byte after it (the LF) are skipped, never past the end.
  real_->SetPosition(crAt < size ? std::min(crAt + 2, size) : size);
  return line;
}

// Handles file mode, negative lengths and lengths that run past the end. The length is compared
// with Left before the string is allocated, so a damaged prefix cannot demand up to 2 GB.
AnsiString TQxDualStreamHolder::ReadStringSlow() {
  int32_t len = ReadInteger();
  if (len <= 0) return {};
  if (len > Left()) RaiseStreamReadError();
  AnsiString s(size_t(len), '\0');
  ReadBuffer(s.data(), len);
  return s;
}

AnsiString TQxDualStreamHolder::ReadShortString() {
  uint8_t len = ReadByte();
  if (len > Left()) RaiseStreamReadError();
  AnsiString s(len, '\0');
  ReadBuffer(s.data(), len);
  return s;
}

AnsiString TQxDualStreamHolder::PeekComponentClassName() {
  return PeekComponentClassNameInStream(*real_);
}

Ref<TComponent> TQxDualStreamHolder::ReadNewComponent(TComponent* owner) {
  return ReadComponentFromStream(*real_, nullptr, owner);
}

TComponent* TQxDualStreamHolder::ReadComponent(TComponent* instance) {
  ZbAssert(instance != nullptr);
  ReadComponentFromStream(*real_, instance, nullptr);
  return instance;
}

Ref<IQxDualStream> TQxDualStreamHolder::ReadStream(const Ref<IQxDualStream>& target,
                                                   bool nilWhenEmpty) {
  int32_t size = ReadInteger();
  // Checked before the target is touched, so a bad size raises and leaves the target's content as
  // it was.
  if (size < 0 || size > Left()) RaiseStreamReadError();
  if (!target && size == 0 && nilWhenEmpty) return nullptr;
  // The size is known: a new stream holds it in memory unless memory cannot.
  Ref<IQxDualStream> result = target ? target : Ref<IQxDualStream>(Create(size, false));
  ZbAssert(Identity(result.get()) != Identity(static_cast<IQxDualStream*>(this)),
           "A stream cannot be read into itself");
  result->SetPosition(0);
  result->SetSize(0);
  // Takes exactly size bytes from the current position. CopyFrom would not do for an empty nested
  // stream, because a count of 0 there means the whole source from its start.
  result->RealStream().CopyBytesFrom(*real_, size);
  result->SetPosition(0);
  return result;
}

Variant TQxDualStreamHolder::ReadByteArray() {
  int32_t count = ReadInteger();
  // WriteByteArray stores Null and an empty array alike as count 0, so both come back as Null.
  if (count <= 0) return Variant::Null();
  if (count > Left()) RaiseStreamReadError();
  if (mem_) {  // one pass: no zero fill before the copy
    const uint8_t* at = mem_->Memory() + mem_->PositionFast();
    Variant result = Variant::ByteArray(std::vector<uint8_t>(at, at + count));
    // The bytes were copied through a pointer, which does not move the position, so it is advanced
    // separately.
    mem_->Seek(count, TSeekOrigin::soCurrent);
    return result;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  ReadBuffer(bytes.data(), count);
  return Variant::ByteArray(std::move(bytes));
}

Variant TQxDualStreamHolder::ReadVariantSlow() {
  Variant v;
  if (mem_)
    ReadVariantFromMemory(*mem_, v);
  else
    ReadVariantFromStream(*real_, v);
  return v;
}

std::vector<Variant> TQxDualStreamHolder::ReadVariantArray() {
  int32_t count = ReadInteger();
  // Each Variant takes at least 5 bytes (lead byte and type code).
  if (count < 0 || int64_t(count) * 5 > Left()) RaiseStreamReadError();
  std::vector<Variant> values;
  // The check above bounds this allocation: with 100 bytes left, a count above 20 is refused. The
  // product is taken in 64 bits because count * 5 overflows an int32_t once count passes
  // 429496729.
  values.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) values.push_back(ReadVariant());
  return values;
}

// ---- position and content

Ref<IQxDualStream> TQxDualStreamHolder::GetSelf() { return Ref<IQxDualStream>(this); }

bool TQxDualStreamHolder::EOS() { return real_->Position() == real_->Size(); }
int32_t TQxDualStreamHolder::Size() { return int32_t(real_->Size()); }

void TQxDualStreamHolder::SetSize(int32_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  real_->SetSize(newSize);
}

int32_t TQxDualStreamHolder::Position() { return int32_t(real_->Position()); }
void TQxDualStreamHolder::SetPosition(int32_t position) { real_->SetPosition(position); }

int32_t TQxDualStreamHolder::Seek(int32_t offset, int32_t origin) {
  // Rejects values outside 0 to 2 before the cast to the enumeration below.
  if (origin < 0 || origin > 2) throw EStreamError("Invalid seek origin");
  return int32_t(real_->Seek(offset, TSeekOrigin(origin)));
}

// Empties the content but keeps the store: a stream that has moved to a file stays there, as
// nothing moves it back to memory.
void TQxDualStreamHolder::Clear() { real_->SetSize(0); }

Variant TQxDualStreamHolder::LoadNullableVariant() {
  SetPosition(0);
  if (ReadBoolean()) return Variant::Null();
  return ReadVariant();
}

void TQxDualStreamHolder::GetAsByteArray(Variant& out) {
  try {
    // GetAsVariant puts back the position it finds, so rewinding before and after leaves the
    // stream at its start on success.
    SetPosition(0);
    out = GetAsVariant();
    SetPosition(0);
  } catch (...) {
    out.Clear();
  }
}

uint8_t* TQxDualStreamHolder::Memory() { return mem_ ? mem_->Memory() : nullptr; }

void TQxDualStreamHolder::LoadFromFile(const AnsiString& fileName) {
  // Opened before the old content is dropped, so if opening throws, the stream is unchanged.
  TQxFileStream file(fileName, TFileMode::Open(TFileMode::Access::ReadOnly));
  int64_t size = file.Size();
  SetPosition(0);
  SetSize(0);
  // Asked after the rewind, so the need is exactly the file's size. It must precede the copy,
  // which writes to real_ directly.
  CheckMemory(size_t(size));
  real_->CopyFrom(file, 0);
  SetPosition(0);
}

void TQxDualStreamHolder::SaveToFile(const AnsiString& fileName) {
  TQxFileStream file(fileName, TFileMode::Create());
  file.CopyFrom(*real_, 0);
  SetPosition(0);
}

Ref<IQxDualStream> TQxDualStreamHolder::Clone() {
  SetPosition(0);
  // The copy picks its own store by the memory rule for this size, so it can be in memory while
  // the source is in a file, or the other way round.
  Ref<TQxDualStreamHolder> copy = Create(Size(), false);
  copy->CopyFrom(GetSelf(), 0);
  return copy;
}

AnsiString TQxDualStreamHolder::FileName() {
  if (auto* f = dynamic_cast<TQxFileStream*>(real_.get())) return f->FileName();
  if (auto* u = dynamic_cast<TQxUniqueFileStream*>(real_.get())) return u->FileName();
  return {};
}

void TQxDualStreamHolder::Flush() {
  // A heap memory or Variant store fails the cast, and the call then does nothing.
  if (auto* b = dynamic_cast<TBufferedStream*>(real_.get())) b->FlushToDisk();
}

Variant TQxDualStreamHolder::GetAsVariant() {
  int64_t pos = real_->Position();
  std::vector<uint8_t> bytes(size_t(real_->Size()));
  real_->SetPosition(0);
  real_->ReadBuffer(bytes.data(), bytes.size());
  real_->SetPosition(pos);
  return Variant::ByteArray(std::move(bytes));
}

void TQxDualStreamHolder::SetAsVariant(const Variant& value) {
  // The old content goes before the value is examined, so a value refused below leaves the stream
  // empty.
  SetPosition(0);
  SetSize(0);
  if (value.IsEmpty()) return;
  CheckCondition(value.IsArray(), "Value is not an array");
  if (!value.ArrayData()) throw Exception("Should be Vararray of Bytes");
  // Bounds 0 to 9 give 10 bytes. The arithmetic is 64-bit so that extreme bounds cannot overflow,
  // and the write is capped at the bytes the array really holds.
  int64_t count = int64_t(value.HighBound(1)) - value.LowBound(1) + 1;
  WriteBuffer(value.ArrayData(), int32_t(std::min<int64_t>(count, int64_t(value.ArrayDataSize()))));
  SetPosition(0);
}

// Returns the raw content with no length prefix, zero bytes included, and restores the position.
AnsiString TQxDualStreamHolder::GetAsString() {
  int64_t pos = real_->Position();
  AnsiString s(size_t(real_->Size()), '\0');
  real_->SetPosition(0);
  real_->ReadBuffer(s.data(), s.size());
  real_->SetPosition(pos);
  return s;
}

void TQxDualStreamHolder::SetAsString(const AnsiString& value) {
  SetPosition(0);
  SetSize(0);
  WriteBuffer(value.data(), int32_t(value.size()));
  SetPosition(0);
}

int64_t TQxDualStreamHolder::CopyFrom(const Ref<IQxDualStream>& source, int64_t count) {
  ZbAssert(source != nullptr, "No source stream");
  ZbAssert(Identity(source.get()) != Identity(static_cast<IQxDualStream*>(this)),
           "A stream cannot be copied into itself");
  return real_->CopyFrom(source->RealStream(), count);
}

// ---- routines

bool StreamHasData(const Ref<IQxDualStream>& stream) { return stream && stream->Size() > 0; }

// Produces the form WriteStream writes, so ReadStream can read it back.
void SaveDualStreamToStream(const Ref<IQxDualStream>& stream, TStream& target) {
  ZbAssert(stream != nullptr, "No dual stream");
  StreamWriteInteger(target, stream->Size());
  target.CopyFrom(stream->RealStream(), 0);
  stream->SetPosition(0);
}

void LoadDualStreamFromStream(TStream& source, const Ref<IQxDualStream>& stream) {
  ZbAssert(stream != nullptr, "No dual stream");
  int32_t size = StreamReadInteger(source);
  // Tested before the stream is emptied, so a bad size leaves its content in place.
  if (size < 0 || size > source.Remaining()) RaiseStreamReadError();
  stream->SetPosition(0);
  stream->SetSize(0);
  stream->RealStream().CopyBytesFrom(source, size);
  stream->SetPosition(0);
}

// The two must be different streams, because target is emptied before anything is read from
// source.
void CopyStream(const Ref<IQxDualStream>& source, const Ref<IQxDualStream>& target) {
  target->SetPosition(0);
  target->SetSize(0);
  target->CopyFrom(source, 0);
  source->SetPosition(0);
}

void StreamWriteInteger(TStream& stream, int32_t value) { stream.WriteBuffer(&value, 4); }

int32_t StreamReadInteger(TStream& stream) { return ReadRaw<int32_t>(stream); }

void StreamWriteByte(TStream& stream, uint8_t value) { stream.WriteBuffer(&value, 1); }

uint8_t StreamReadByte(TStream& stream) { return ReadRaw<uint8_t>(stream); }

void StreamWriteDouble(TStream& stream, double value) { stream.WriteBuffer(&value, 8); }

double StreamReadDouble(TStream& stream) { return ReadRaw<double>(stream); }

void StreamWriteString(TStream& stream, const AnsiString& value) {
  StreamWriteInteger(stream, int32_t(value.size()));
  stream.WriteBuffer(value.data(), value.size());
}

// Follows the rules of ReadString: a length of 0 or less gives "" with just the 4 prefix bytes
// consumed, and a length beyond the remaining bytes raises before anything is allocated.
AnsiString StreamReadString(TStream& stream) {
  int32_t len = StreamReadInteger(stream);
  if (len <= 0) return {};
  if (len > stream.Remaining()) RaiseStreamReadError();
  AnsiString s(size_t(len), '\0');
  stream.ReadBuffer(s.data(), s.size());
  return s;
}

}  // namespace zb
