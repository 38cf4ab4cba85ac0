/*
 * Reads and writes the binary packet that carries a dataset's fields and records. Reading goes
 * through a buffered input that checks lengths against the bytes left, and drives the callbacks in
 * a fixed order: field descriptions, then bindings, then values record by record. The loader among
 * these callbacks rebuilds and opens a dataset, then stores each record inside one bulk load.
 * Writing puts out the header with a placeholder count, adds the records that are not deleted, and
 * patches the count at the end.
 */
#include "classlib/dataset/data_packet.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <span>

#include "classlib/base/defer.h"
#include "classlib/dataset/byte_buffer.h"
#include "classlib/dataset/kbm_mem_dataset.h"

namespace zb {

// The reader and the writer both refuse other codes up front, so the switches over value types
// further down need to handle just these.
bool IsPacketFieldType(int32_t code) noexcept {
  switch (code) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 15:
    case 16:
    case 17:
      return true;
    default:
      return false;
  }
}

namespace {

[[noreturn]] void UnexpectedType(int32_t code) {
  throw EAssertionFailed(AnsiString("Unexpected data type ") +
                         FieldTypeName(static_cast<TFieldType>(code)));
}

// Buffered little-endian reader over a byte stream; gives back what it read ahead when
// done, so the stream is left just after the packet.
class TPacketInput {
 public:
  // Here left_ counts the bytes not yet fetched from the stream; buffered ones are counted apart.
  // A position past the end gives zero.
  explicit TPacketInput(TStream& s) : s_(s) {
    int64_t rem = s_.Size() - s_.Position();
    left_ = rem > 0 ? static_cast<uint64_t>(rem) : 0;
  }
  // Covers the paths where reading throws. Errors are swallowed because a destructor may run while
  // another exception is on its way.
  ~TPacketInput() {
    try {
      Release();
    } catch (...) {
    }
  }
  void Release() {
    // Steps back over what was fetched but not used: with 1000 bytes buffered and 300 consumed,
    // the stream moves back 700.
    if (end_ > pos_) s_.Seek(-static_cast<int64_t>(end_ - pos_), TSeekOrigin::soCurrent);
    pos_ = end_ = 0;
  }
  // Bytes left in the packet's stream, buffered ones included.
  uint64_t Left() const noexcept { return left_ + (end_ - pos_); }

  void Read(void* dst, size_t n) {
    // The whole length is checked before any byte is copied, so a request that is too long fails
    // without consuming part of the data.
    if (n > Left()) RaiseStreamReadError();
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
      if (pos_ == end_) Fill();
      size_t k = std::min(n, end_ - pos_);
      std::memcpy(out, buf_ + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
    }
  }
  void Skip(uint64_t n) {
    if (n > Left()) RaiseStreamReadError();
    uint64_t inBuf = end_ - pos_;
    if (n <= inBuf) {
      pos_ += n;
      return;
    }
    // With 10 bytes buffered and 25 to skip, the buffer is dropped and the stream moves on by the
    // other 15, which also leave left_.
    n -= inBuf;
    pos_ = end_ = 0;
    s_.Seek(static_cast<int64_t>(n), TSeekOrigin::soCurrent);
    left_ -= n;
  }
  uint8_t Byte() {
    uint8_t b;
    Read(&b, 1);
    return b;
  }
  int32_t Integer() {
    unsigned char b[4];
    Read(b, 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
  }
  double Double() {
    unsigned char b[8];
    Read(b, 8);
    uint64_t v = 0;
    // Goes from the last byte to the first, so the first byte ends up lowest whatever the
    // machine's byte order.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  // Integer length + bytes; a negative length gives the empty string.
  void String(std::string& out) {
    int32_t n = Integer();
    if (n <= 0) {
      out.clear();
      return;
    }
    // Checked before the resize, so a false length cannot cause a huge allocation.
    if (static_cast<uint64_t>(n) > Left()) RaiseStreamReadError();
    out.resize(static_cast<size_t>(n));
    Read(out.data(), out.size());
  }

 private:
  void Fill() {
    // Never asks for more than the stream held at the start. A short read is accepted, and Read
    // calls again for the rest; a read of nothing is an error, which also keeps that loop from
    // running forever.
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf_, left_));
    if (want == 0) RaiseStreamReadError();
    size_t got = s_.Read(buf_, want);
    if (got == 0) RaiseStreamReadError();
    pos_ = 0;
    end_ = got;
    left_ -= got;
  }

  TStream& s_;
  unsigned char buf_[65536];
  size_t pos_ = 0, end_ = 0;
  uint64_t left_ = 0;
};

// Minimum bytes of a value of the type in a packet (besides the null byte).
bool SkipValue(TPacketInput& in, int32_t type) {
  switch (type) {
    case 1:
    case 15:
    case 16:
    case 17: {
      int32_t n = in.Integer();
      // A zero or negative length has no bytes after it, the same rule as in String.
      if (n > 0) in.Skip(static_cast<uint64_t>(n));
      return true;
    }
    case 3:
      in.Skip(4);
      return true;
    case 5:
      in.Skip(1);
      return true;
    case 6:
    case 7:
    case 9:
    case 11:
      in.Skip(8);
      return true;
    default:
      return false;
  }
}

// The field records of the packets read on this thread, kept from packet to packet so that
// the storage of their names is reused. A packet read while another one is being read (from
// a callback of its reader) has records of its own.
struct TPacketFieldRecords {
  TQxUnversalDataReaderFieldArray records;
  bool inUse = false;
};
thread_local TPacketFieldRecords t_packetFieldRecords;

}  // namespace

void ReadDataPacket(TQxUnversalDataReader& reader, TStream& stream) {
  TQxUnversalDataReaderFieldArray ownRecords;
  // The first packet on the thread takes the shared records. A nested one finds them in use and
  // works on its own array, so the outer packet's fields are not overwritten.
  const bool shared = !t_packetFieldRecords.inUse;
  TQxUnversalDataReaderFieldArray& records = shared ? t_packetFieldRecords.records : ownRecords;
  if (shared) t_packetFieldRecords.inUse = true;
  Defer release([shared] {
    if (shared) t_packetFieldRecords.inUse = false;
  });
  // Lives on the heap because the object contains its 64 KB buffer.
  auto in = std::make_unique<TPacketInput>(stream);
  uint8_t sig[2];
  in->Read(sig, 2);
  ZbAssert(sig[0] == 0xFF && sig[1] == 0x01, "Not a dataset packet");
  int32_t recordCount = in->Integer();
  int32_t fieldCount = in->Integer();
  // A field description takes at least 13 bytes; a record at least one byte per field.
  if (recordCount < 0 || fieldCount < 0) RaiseStreamReadError();
  // The 13 bytes are 4 for the name's length, 4 for the type, 4 for the size and 1 for the
  // required flag, with an empty name.
  if (static_cast<uint64_t>(fieldCount) * 13 > in->Left()) RaiseStreamReadError();
  reader.BeginFields(fieldCount);
  // Records beyond the packet's fields stay for later packets.
  if (records.size() < static_cast<size_t>(fieldCount))
    records.resize(static_cast<size_t>(fieldCount));
  // Taken after the resize, which may move the storage. It limits the loops to this packet's
  // fields, as the array may hold more from an earlier one.
  const std::span<TQxUnversalDataReaderFieldRecord> fields(records.data(),
                                                           static_cast<size_t>(fieldCount));
  for (int32_t i = 0; i < fieldCount; ++i) {
    auto& f = fields[static_cast<size_t>(i)];
    f.Index = i;
    // The record may come from an earlier packet, so its old binding must not survive.
    f.Binding = nullptr;
    in->String(f.Name);
    int32_t type = in->Integer();
    if (!IsValidFieldType(type)) RaiseStreamReadError();
    if (!IsPacketFieldType(type)) UnexpectedType(type);
    f.DataType = static_cast<uint8_t>(type);
    f.Size = in->Integer();
    if (f.Size < 0) RaiseStreamReadError();
    f.Required = in->Byte() != 0;
    uint16_t tag = 0;
    reader.AddField(f, tag);
    f.Tag = tag;
  }
  // Every value has at least its null byte: 1000 records of 5 fields need 5000 bytes. Records
  // without fields are refused too, since they would take no bytes and the count could not be
  // checked.
  if (recordCount > 0 &&
      (fieldCount == 0 ||
       static_cast<uint64_t>(recordCount) * static_cast<uint64_t>(fieldCount) > in->Left()))
    RaiseStreamReadError();
  // Must come before the binding loop: the loader opens its dataset here, and only then looks up
  // the fields to bind.
  reader.EndFields();
  for (auto& f : fields) {
    void* binding = nullptr;
    reader.BindField(f, binding);
    f.Binding = binding;
  }
  reader.BeginRecords(recordCount);
  try {
    std::string text;
    for (int32_t r = 0; r < recordCount; ++r) {
      reader.BeginRecord();
      for (auto& f : fields) {
        uint8_t isNull = in->Byte();
        // An unbound field's value still has to be consumed, or all that follows would be read
        // from the wrong place.
        if (!f.Binding) {
          if (isNull == 0 && !SkipValue(*in, f.DataType)) UnexpectedType(f.DataType);
          continue;
        }
        if (isNull != 0) {
          reader.SetNull(f.Binding);
          continue;
        }
        switch (f.DataType) {
          case 1:
            in->String(text);
            reader.SetString(f.Binding, text);
            break;
          case 3:
            reader.SetInteger(f.Binding, in->Integer());
            break;
          case 5:
            reader.SetBoolean(f.Binding, in->Byte() != 0);
            break;
          case 6:
          case 7:
          case 9:
          case 11:
            reader.SetFloat(f.Binding, in->Double());
            break;
          case 15:
          case 16:
          case 17:
            in->String(text);
            reader.SetBlob(f.Binding, static_cast<int32_t>(text.size()),
                           text.empty() ? nullptr : text.data());
            break;
          default:
            UnexpectedType(f.DataType);
        }
      }
      reader.EndRecord();
    }
  } catch (...) {
    // Lets the reader close the load it began. An error raised by that is dropped, so the caller
    // gets the one that stopped the reading.
    try {
      reader.EndRecords();
    } catch (...) {
    }
    throw;
  }
  // Done explicitly rather than left to the destructor, so that a failing seek is reported, and
  // the stream already stands after the packet when EndRecords runs.
  in->Release();
  reader.EndRecords();
}

void ReadDataPacketFromStream(TQxUnversalDataReader& reader, const Ref<IQxDualStream>& stream) {
  ZbAssert(stream != nullptr, "Stream is not given");
  ReadDataPacket(reader, stream->RealStream());
}

// ---- loader

TQxKbmDataReader::~TQxKbmDataReader() {
  // Applies when reading stopped before EndRecords could enable the controls again.
  if (controlsDisabled_) dataSet_->EnableControls();
}

void TQxKbmDataReader::BeginFields(int32_t) {
  dataSet_->DisableControls();
  controlsDisabled_ = true;
  dataSet_->Close();
  dataSet_->FieldDefs().Clear();
  // Asked after Close: fields that are still there count as persistent. The packet's values then
  // go into them by name, and AddField creates no definitions.
  persistentFields_ = dataSet_->FieldCount() > 0;
}

void TQxKbmDataReader::AddField(const TQxUnversalDataReaderFieldRecord& field, uint16_t& tag) {
  tag = 0;
  if (persistentFields_) return;
  TFieldType type = static_cast<TFieldType>(field.DataType);
  int32_t size = field.Size;
  bool required = false;
  dataSet_->AdjustFieldDef(field.Name, type, size, required);
  dataSet_->FieldDefs().Add(field.Name, type, size, required);
}

void TQxKbmDataReader::EndFields() { dataSet_->Open(); }

void TQxKbmDataReader::BeginRecords(int32_t) { dataSet_->BeginLoad(); }

void TQxKbmDataReader::BindField(const TQxUnversalDataReaderFieldRecord& field, void*& binding) {
  // The dataset's fields are usually the packet's, in order: the field at the packet
  // field's place is taken when it has that name (names are unique, so FindField would
  // find it too).
  TzbField* f = nullptr;
  if (field.Index >= 0 && static_cast<size_t>(field.Index) < dataSet_->FieldCount()) {
    TzbField* at = dataSet_->Field(static_cast<size_t>(field.Index));
    if (at->FieldName() == field.Name) f = at;
  }
  if (!f) f = dataSet_->FindField(field.Name);
  // A field that is absent or has no slot in the record gets no binding, and the packet reader
  // skips its values.
  binding = f && f->FieldNo() >= 0 ? f : nullptr;
}

// Ends the load begun in BeginRecords before the controls come back, so they meet the finished
// contents. The flag is cleared first to keep the destructor from enabling them twice.
void TQxKbmDataReader::EndRecords() {
  dataSet_->EndLoad();
  dataSet_->AfterLoad();
  if (controlsDisabled_) {
    controlsDisabled_ = false;
    dataSet_->EnableControls();
  }
}

// Each packet record becomes one new load record, filled by the setters and then stored.
void TQxKbmDataReader::BeginRecord() { dataSet_->NewLoadRecord(); }
void TQxKbmDataReader::EndRecord() { dataSet_->StoreLoadRecord(); }
// Nothing to do: the field stays as NewLoadRecord left it.
void TQxKbmDataReader::SetNull(void*) {}
void TQxKbmDataReader::SetBoolean(void* b, bool v) { static_cast<TzbField*>(b)->SetAsBoolean(v); }
void TQxKbmDataReader::SetInteger(void* b, int32_t v) {
  static_cast<TzbField*>(b)->SetAsInteger(v);
}
void TQxKbmDataReader::SetString(void* b, const AnsiString& v) {
  static_cast<TzbField*>(b)->SetAsString(v);
}
void TQxKbmDataReader::SetFloat(void* b, double v) { static_cast<TzbField*>(b)->SetAsFloat(v); }

void TQxKbmDataReader::SetBlob(void* b, int32_t size, const void* data) {
  auto* f = static_cast<TzbField*>(b);
  // Fields with string storage take the bytes directly; others get them as text and convert it.
  if (StorageOf(f->DataType()) == TStorageKind::Str)
    f->SetBytes(data, size > 0 ? static_cast<size_t>(size) : 0);
  else
    f->SetAsString(size > 0
                       ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size))
                       : std::string_view());
}

// ---- writer

int32_t PacketExpectedSize(size_t recordBufferSize, size_t recordCount) noexcept {
  // The size wraps at 65536: a buffer of 70000 bytes counts as 4464, so 10 records give 44640.
  // With 100 bytes and 30 million records the product is 3000000000, above 2147483647, and the
  // result is -1.
  uint64_t size = static_cast<uint64_t>(static_cast<uint16_t>(recordBufferSize)) * recordCount;
  return size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? -1
             : static_cast<int32_t>(size);
}

using detail::PutDouble;
using detail::PutString;
constexpr auto PutInt = detail::PutInt32;

Ref<IQxDualStream> WriteDataPacket(TZBKbmMemDataSet* ds, bool dataFieldsOnly, bool allRecords,
                                   bool memoryOnly) {
  ZbAssert(ds != nullptr, "Dataset is not given");
  ds->CheckActive();
  std::vector<TzbField*> fields;
  for (size_t i = 0; i < ds->FieldCount(); ++i) {
    TzbField* f = ds->Field(i);
    if (f->FieldKind() == TFieldKind::fkAggregate) continue;
    if (dataFieldsOnly && !f->IsStored()) continue;
    fields.push_back(f);
  }
  // Checked before any stream is created, so an unsupported field fails without output.
  for (TzbField* f : fields)
    if (!IsPacketFieldType(static_cast<int32_t>(f->DataType())))
      UnexpectedType(static_cast<int32_t>(f->DataType()));

  const Ref<TzbTableData>& data = ds->Data();
  std::vector<TRecord*> records;
  if (allRecords) {
    records = data->Records();
  } else {
    records = ds->ViewRecords();
  }

  Ref<IQxDualStream> stream;
  if (memoryOnly) {
    stream = TMemStream::Create();
  } else {
    // Only an estimate to reserve room, as strings vary in length; the final SetSize corrects it.
    int32_t expected = PacketExpectedSize(data->Layout().RecordBytes(), records.size());
    stream = TQxDualStreamHolder::Create(expected, false);
    if (expected > 0) stream->SetSize(expected);
  }

  std::string buf;
  buf.push_back(static_cast<char>(0xFF));
  buf.push_back(0x01);
  // Placeholder for the record count, which is known only after deleted records have been left
  // out.
  PutInt(buf, -1);
  PutInt(buf, static_cast<int32_t>(fields.size()));
  for (TzbField* f : fields) {
    PutString(buf, f->FieldName());
    PutInt(buf, static_cast<int32_t>(f->DataType()));
    PutInt(buf, f->Size());
    buf.push_back(f->Required() ? 1 : 0);
  }
  stream->WriteBuffer(buf.data(), static_cast<int32_t>(buf.size()));

  const TRecordLayout& l = data->Layout();
  // The view's calculated fields are computed per record into a scratch copy.
  bool calc = !dataFieldsOnly && ds->HasCalcFields();
  TRecord* scratch = calc ? l.New() : nullptr;
  int32_t count = 0;
  {
    // Frees the scratch record on every way out, exceptions included.
    zb::Defer release([&] { l.Free(scratch); });
    std::lock_guard<std::recursive_mutex> guard(data->Lock());
    for (TRecord* stored : records) {
      // Skipped here and not counted, so count can be lower than the number of records collected.
      if (stored->State == TUpdateStatus::usDeleted) continue;
      const TRecord* r = stored;
      if (calc) {
        // Calculating on a copy leaves the stored record untouched.
        l.CopyValues(scratch, stored);
        ds->CalculateFields(scratch);
        r = scratch;
      }
      buf.clear();
      for (TzbField* f : fields) {
        int slot = f->FieldNo();
        // A field without a slot is written as null, because the reader expects an entry for each
        // field in every record.
        if (slot < 0 || l.IsNull(r, static_cast<size_t>(slot))) {
          buf.push_back(1);
          continue;
        }
        size_t s = static_cast<size_t>(slot);
        buf.push_back(0);
        switch (f->DataType()) {
          case TFieldType::ftString:
          case TFieldType::ftBlob:
          case TFieldType::ftMemo:
          case TFieldType::ftGraphic:
            PutString(buf, l.GetStr(r, s));
            break;
          case TFieldType::ftInteger:
            PutInt(buf, static_cast<int32_t>(l.GetInt(r, s)));
            break;
          case TFieldType::ftBoolean:
            buf.push_back(l.GetInt(r, s) != 0 ? 1 : 0);
            break;
          // Takes the types 6, 7, 9 and 11; the check before writing has ruled out anything else.
          default:
            PutDouble(buf, l.GetFloat(r, s));
        }
      }
      // WriteBuffer takes its length as a 32-bit integer, so a longer record would lose its true
      // size in the cast.
      if (buf.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Record is too large for a dataset packet");
      stream->WriteBuffer(buf.data(), static_cast<int32_t>(buf.size()));
      ++count;
    }
  }
  // Cuts off reserved room that was not used; otherwise stray bytes would follow the last record.
  stream->SetSize(stream->Position());
  // The count sits right after the two signature bytes. Afterwards the stream is rewound for the
  // caller to read from the start.
  stream->SetPosition(2);
  stream->WriteInteger(count);
  stream->SetPosition(0);
  return stream;
}

}  // namespace zb
