/*
 * Stores named values as a flat run of records in one memory stream, with no index beside it.
 * Lookups, name tests and removals all work on the list that one scan from the stream's start
 * builds, and decoding then reads the value bytes straight from the stream's memory. Writing
 * encodes the value first, removes the old records of that name if asked, and appends at the end,
 * so a replaced value moves behind the others. The scan puts the stream's position back, while
 * writing and removing leave it at the end.
 */
#include "data/basic_params.h"

#include <cstring>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/object/interfaced_object.h"
#include "classlib/object/list_of_values.h"

namespace qx {

namespace {

// The value bytes of one Variant by the record table.
struct EncodedValue {
  uint8_t type = kParamTypeNull;
  std::string bytes;
};

template <class T>
std::string RawBytes(T value) {
  // The bytes are copied as they lie in memory, so the record takes the machine's own byte order.
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

EncodedValue Encode(const zb::Variant& value) {
  switch (value.VarType()) {
    case zb::varEmpty:
    case zb::varNull:
      return {kParamTypeNull, {}};
    case zb::varInteger:
    case zb::varByte:
      return {kParamTypeInteger, RawBytes<int32_t>(value.AsInteger())};
    case zb::varDouble:
      return {kParamTypeFloat, RawBytes<double>(value.AsDouble())};
    case zb::varCurrency:
      return {kParamTypeCurrency, RawBytes<int64_t>(value.AsCurrency())};
    case zb::varDate:
      return {kParamTypeDateTime, RawBytes<double>(value.AsDate())};
    case zb::varOleStr:
    case zb::varString:
      return {kParamTypeString, value.AsString()};
    default:
      break;
  }
  if (value.IsByteArray()) {
    // The array's data is taken from its first element, so only arrays that start at index 0 are
    // accepted.
    zb::ZbAssert(value.LowBound(1) == 0, "Assertion failure");
    const auto* data = reinterpret_cast<const char*>(value.ArrayData());
    return {kParamTypeString, std::string(data, value.ArrayDataSize())};
  }
  zb::ZbAssert(false, "Assertion failure");
  return {};
}

}  // namespace

TQxBasicParams::TQxBasicParams() : stream_(zb::TMemStream::Create()) {}

void TQxBasicParams::WriteRecord(const AnsiString& name, uint8_t type, bool replace, int32_t length,
                                 const void* bytes) {
  zb::ZbAssert(length >= 0 && (length == 0 || bytes != nullptr), "Assertion failure");
  // The removal scans the whole stream, so with replace a damaged stream raises here, before
  // anything is appended.
  if (replace) DeleteValue(name);
  // A reader may have left the position anywhere, and writing there would overwrite existing
  // records.
  stream_->SetPosition(stream_->Size());
  stream_->WriteString(name);
  stream_->WriteByte(type);
  stream_->WriteInteger(length);
  if (length > 0) stream_->WriteBuffer(bytes, length);
}

void TQxBasicParams::WriteValue(const AnsiString& name, const zb::Variant& value, bool replace) {
  // Encoding comes before the stream is touched, so a value of an unsupported kind leaves the old
  // record in place even with replace.
  EncodedValue encoded = Encode(value);
  // The record's length field is a signed 32-bit number, and the cast below would otherwise cut a
  // larger size.
  zb::CheckCondition(encoded.bytes.size() <= size_t(INT32_MAX), "Value is too long");
  WriteRecord(name, encoded.type, replace, int32_t(encoded.bytes.size()), encoded.bytes.data());
}

std::vector<TQxBasicParams::RecordSpan> TQxBasicParams::Scan() const {
  std::vector<RecordSpan> out;
  zb::IQxDualStream& s = *stream_;
  int32_t position = s.Position();
  // Runs on an exception as well, so a damaged record does not move the caller's position.
  zb::Defer restore([&] { s.SetPosition(position); });
  s.SetPosition(0);
  while (s.Position() < s.Size()) {
    RecordSpan r;
    r.start = s.Position();
    // The count is checked before the name buffer is sized by it, so a nonsensical length raises
    // instead of asking for a huge allocation.
    int32_t nameLength = zb::detail::ReadCount(s, 1);
    r.name.resize(size_t(nameLength));
    if (nameLength > 0) s.ReadBuffer(r.name.data(), nameLength);
    r.type = s.ReadByte();
    r.length = zb::detail::ReadCount(s, 1);
    r.valueStart = s.Position();
    // The value bytes are skipped, not read; Decode fetches them later through valueStart.
    s.SetPosition(r.valueStart + r.length);
    r.end = s.Position();
    out.push_back(std::move(r));
  }
  return out;
}

void TQxBasicParams::DeleteValue(const AnsiString& name) {
  std::vector<RecordSpan> records = Scan();
  uint8_t* memory = stream_->Memory();
  int32_t kept = 0;
  for (const RecordSpan& r : records) {
    if (zb::SameText(r.name, name)) continue;
    // Kept records only ever move towards the front, and source and target may overlap, hence
    // memmove. With records at 0-10, 10-30 and 30-45, removing the second moves 15 bytes from 30
    // to 10 and leaves a stream of 25 bytes.
    if (r.start != kept) std::memmove(memory + kept, memory + r.start, size_t(r.end - r.start));
    kept += r.end - r.start;
  }
  if (kept != stream_->Size()) stream_->SetSize(kept);
  stream_->SetPosition(kept);
}

zb::Variant TQxBasicParams::Decode(const RecordSpan& r) const {
  const uint8_t* at = stream_->Memory() + r.valueStart;
  auto fixed = [&](int32_t size) {
    // A length that does not fit the type is refused before the copy, which would otherwise read
    // into the next record or past the end.
    if (r.length != size) zb::RaiseStreamReadError();
  };
  switch (r.type) {
    case kParamTypeNull:
      fixed(0);
      return zb::Variant::Null();
    case kParamTypeString:
      return zb::Variant(AnsiString(reinterpret_cast<const char*>(at), size_t(r.length)));
    case kParamTypeInteger: {
      fixed(4);
      int32_t v;
      // Copied bytewise because a value follows a name of any length and need not be aligned.
      std::memcpy(&v, at, 4);
      return zb::Variant::Integer(v);
    }
    case kParamTypeFloat:
    case kParamTypeDateTime: {
      fixed(8);
      double v;
      std::memcpy(&v, at, 8);
      return r.type == kParamTypeFloat ? zb::Variant(v) : zb::Variant::Date(v);
    }
    case kParamTypeCurrency: {
      fixed(8);
      int64_t v;
      std::memcpy(&v, at, 8);
      return zb::Variant::Currency(v);
    }
    default:
      zb::RaiseStreamReadError();
  }
}

bool TQxBasicParams::FindValue(const AnsiString& name, zb::Variant& value) const {
  // The scan is complete before the first comparison, so damage behind the wanted record also
  // raises.
  for (const RecordSpan& r : Scan()) {
    if (!zb::SameText(r.name, name)) continue;
    value = Decode(r);
    return true;
  }
  return false;
}

zb::Variant TQxBasicParams::GetValue(const AnsiString& name) const {
  zb::Variant value;
  if (!FindValue(name, value)) zb::RaiseItemDoesNotExist(name);
  return value;
}

bool TQxBasicParams::ValueExists(const AnsiString& name) const {
  for (const RecordSpan& r : Scan())
    if (zb::SameText(r.name, name)) return true;
  return false;
}

std::vector<AnsiString> TQxBasicParams::Names() const {
  std::vector<AnsiString> out;
  for (RecordSpan& r : Scan()) out.push_back(std::move(r.name));
  return out;
}

}  // namespace qx
