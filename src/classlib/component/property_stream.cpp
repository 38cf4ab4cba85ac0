/*
 * Turns objects of the model into a tagged binary stream and back. A value is a one-byte tag and
 * its data, a property is a length-prefixed name and a value, and a zero byte ends a list. TWriter
 * walks the published properties and then calls DefineProperties for extra data; TReader looks a
 * name up among the published properties first and asks DefineProperties only when that fails.
 * Components add their children after their own properties. Reader and writer must change
 * together, since the layout is fixed only by their matching steps.
 */
#include "classlib/component/property_stream.h"

#include <cstring>
#include <limits>
#include <typeinfo>

#include "classlib/base/defer.h"
#include "classlib/base/utf8_text.h"
#include "classlib/component/class_registry.h"

namespace zb {

// A long double of 53 or 113 digits would compile but give ten bytes of another meaning, so such
// platforms are refused here.
static_assert(std::numeric_limits<long double>::digits == 64,
              "extended values need the x87 80-bit long double");

namespace {

// Nested collections and nested components count against this one limit, which keeps a deeply
// nested stream from using up the call stack.
constexpr int kMaxDepth = 256;

[[noreturn]] void RaiseInvalidFormat() { throw EReadError("Invalid stream format"); }
[[noreturn]] void RaiseInvalidValue() { throw EReadError("Invalid property value"); }
[[noreturn]] void RaiseWriteError() { throw EWriteError("Stream write error"); }

// The cast matters where char is signed: byte 0xE9 would otherwise compare as -23 and pass for
// ASCII.
bool IsAscii(std::string_view s) noexcept {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Splits "A.B.C" at its first dot.
std::pair<std::string_view, std::string_view> FirstSegment(std::string_view path) {
  // "A.B.C" gives "A" and "B.C". A path with no dot comes back whole with an empty second part,
  // while "A." gives a first part shorter than the path, which is how ReadProperty tells them
  // apart.
  size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) {
    // No destructor runs for an object whose constructor throws, so the count is taken back by
    // hand before raising.
    if (++depth_ > kMaxDepth) {
      --depth_;
      RaiseStreamReadError();
    }
  }
  ~DepthGuard() { --depth_; }
  ZB_DISALLOW_COPY(DepthGuard);

 private:
  int& depth_;
};

}  // namespace

void ExtendedToBytes(long double value, uint8_t out[10]) noexcept {
  uint8_t raw[sizeof(long double)] = {};
  // The value fills the first ten bytes; the rest of a long double is padding of undefined content
  // and stays out of the stream.
  std::memcpy(raw, &value, sizeof(long double));
  std::memcpy(out, raw, 10);
}

long double ExtendedFromBytes(const uint8_t in[10]) noexcept {
  uint8_t raw[sizeof(long double)] = {};
  std::memcpy(raw, in, 10);
  long double value;
  std::memcpy(&value, raw, sizeof(long double));
  return value;
}

// The typeid test matches the exact type, so a stream derived from either memory class leaves
// memory_ null and goes through the general stream calls.
TFiler::TFiler(TStream& stream)
    : stream_(stream),
      memory_(typeid(stream) == typeid(TQxBasicHeapMemoryStream) ||
                      typeid(stream) == typeid(TQxHeapMemoryStream)
                  ? static_cast<TQxBasicHeapMemoryStream*>(&stream)
                  : nullptr) {}

// ---- TWriter ---------------------------------------------------------------------------

void TWriter::WriteBytes(const void* data, size_t size) {
  if (memory_)
    memory_->WriteFast(data, size);
  else
    stream_.WriteBuffer(data, size);
}

void TWriter::WriteTag(TValueTag tag) {
  auto b = static_cast<uint8_t>(tag);
  WriteBytes(&b, 1);
}

void TWriter::WriteInteger(int64_t value) {
  // The narrowest form that holds the value is chosen. With the tag, 127 takes two bytes, 128
  // takes three and 32768 takes five. The tag therefore tells the size of the value, not the type
  // of the property.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteTag(TValueTag::Int8);
    auto v = int8_t(value);
    WriteBytes(&v, 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteTag(TValueTag::Int16);
    auto v = int16_t(value);
    WriteBytes(&v, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteTag(TValueTag::Int32);
    auto v = int32_t(value);
    WriteBytes(&v, 4);
  } else {
    WriteTag(TValueTag::Int64);
    WriteBytes(&value, 8);
  }
}

void TWriter::WriteBoolean(bool value) { WriteTag(value ? TValueTag::True : TValueTag::False); }

void TWriter::WriteChar(char value) { WriteString(std::string_view(&value, 1)); }

void TWriter::WriteString(std::string_view value) {
  // Text outside ASCII is stored as UTF-8, so its bytes do not depend on the code page. The length
  // counts UTF-8 bytes, not characters.
  if (!IsAscii(value)) {
    std::string utf8 = AnsiToUtf8(value);
    WriteTag(TValueTag::Utf8String);
    auto n = int32_t(utf8.size());
    WriteBytes(&n, 4);
    // A one-byte length reaches 255; a string of 256 characters moves to the four-byte length
    // below.
    WriteBytes(utf8.data(), utf8.size());
  } else if (value.size() <= 255) {
    WriteTag(TValueTag::String);
    auto n = uint8_t(value.size());
    WriteBytes(&n, 1);
    WriteBytes(value.data(), value.size());
  } else {
    WriteTag(TValueTag::LString);
    auto n = int32_t(value.size());
    WriteBytes(&n, 4);
    WriteBytes(value.data(), value.size());
  }
}

void TWriter::WriteWideString(std::u16string_view value) {
  std::string utf8 = WideToUtf8(value);
  // UTF-8 is taken only when it is shorter than two bytes per unit. "ab" needs 2 bytes against 4
  // and qualifies; three CJK characters need 9 against 6 and go as WString. An empty text compares
  // 0 with 0, so it is tested separately.
  if (utf8.size() < 2 * value.size() || value.empty()) {
    // Characters the code page holds go as a plain string; the rest keep their UTF-8 form.
    AnsiString ansi = WideToAnsi(value);
    // Converting back shows whether the code page lost any character on the way.
    if (AnsiToWide(ansi) == value) {
      WriteString(ansi);
    } else {
      WriteTag(TValueTag::Utf8String);
      auto n = int32_t(utf8.size());
      WriteBytes(&n, 4);
      WriteBytes(utf8.data(), utf8.size());
    }
    return;
  }
  WriteTag(TValueTag::WString);
  auto n = int32_t(value.size());
  WriteBytes(&n, 4);
  WriteBytes(value.data(), value.size() * 2);
}

void TWriter::WriteIdent(std::string_view ident) {
  WriteTag(TValueTag::Ident);
  WritePropName(ident);
}

void TWriter::WriteFloat(long double value) {
  WriteTag(TValueTag::Extended);
  uint8_t bytes[10];
  ExtendedToBytes(value, bytes);
  WriteBytes(bytes, 10);
}

void TWriter::WriteSingle(float value) {
  WriteTag(TValueTag::Single);
  WriteBytes(&value, 4);
}

// The amount arrives multiplied by 10000, so 1.5 is written as 15000.
void TWriter::WriteCurrency(int64_t scaled) {
  WriteTag(TValueTag::Currency);
  WriteBytes(&scaled, 8);
}

void TWriter::WriteDate(double value) {
  WriteTag(TValueTag::Date);
  WriteBytes(&value, 8);
}

void TWriter::WriteSet(const TPropInfo& prop, uint32_t members) {
  WriteTag(TValueTag::Set);
  // Bit 0 stands for setLow: without enumInfo, a setLow of 3 and bit 2 write the name "5". The
  // limit of 32 keeps the shift within the width of members.
  for (int32_t bit = 0; bit < 32 && bit <= prop.setHigh - prop.setLow; ++bit)
    if (members & (uint32_t(1) << bit))
      WritePropName(prop.enumInfo ? prop.enumInfo->identifiers[size_t(bit)]
                                  : std::to_string(prop.setLow + bit));
  // The empty name is a single zero byte, at which ReadSet stops.
  WritePropName("");
}

void TWriter::WriteBinary(const void* data, int32_t size) {
  WriteTag(TValueTag::Binary);
  WriteBytes(&size, 4);
  WriteBytes(data, size_t(size));
}

void TWriter::WriteVariant(const Variant& value) {
  // Arrays have no form in the stream and are refused before the type is looked at.
  if (value.IsArray()) RaiseWriteError();
  switch (value.VarType()) {
    case varEmpty:
      WriteTag(TValueTag::Nil);
      return;
    case varNull:
      WriteTag(TValueTag::Null);
      return;
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      // The integer types share one form, so a varInteger holding 5 comes back from ReadVariant as
      // an int8_t variant.
      WriteInteger(value.AsInt64());
      return;
    case varSingle:
      WriteSingle(float(value.AsDouble()));
      return;
    case varDouble:
      // A double is widened to the ten-byte form, and ReadVariant narrows it again without loss.
      WriteFloat(value.AsDouble());
      return;
    case varCurrency:
      WriteCurrency(value.AsCurrency());
      return;
    case varDate:
      WriteDate(value.AsDate());
      return;
    case varOleStr:
      WriteWideString(value.AsWideString());
      return;
    case varString:
      WriteString(value.AsString());
      return;
    case varBoolean:
      WriteBoolean(value.AsBool());
      return;
    default:
      RaiseWriteError();
  }
}

void TWriter::WritePropName(std::string_view name) { WritePropName({}, name); }

void TWriter::WritePropName(std::string_view prefix, std::string_view name) {
  // The length byte covers prefix and name together, so deep nesting of sub-objects uses up the
  // same 255 characters as the name.
  CheckCondition(prefix.size() + name.size() <= 255, "String is long");
  auto n = uint8_t(prefix.size() + name.size());
  WriteBytes(&n, 1);
  if (!prefix.empty()) WriteBytes(prefix.data(), prefix.size());
  WriteBytes(name.data(), name.size());
}

void TWriter::WriteProperties(TPersistent& obj) { WritePropertiesWithPrefix(obj, ""); }

void TWriter::WritePropertiesWithPrefix(TPersistent& obj, const AnsiString& prefix) {
  for (const TPropInfo* prop : obj.GetRttiClass().Properties()) WriteProperty(obj, *prop, prefix);
  // DefineProperties takes no prefix, so DefineProperty picks it up from prefix_. The old value
  // comes back even on an exception, because a defined property may itself write objects with
  // another prefix.
  AnsiString saved = std::exchange(prefix_, prefix);
  zb::Defer restore([&] { prefix_ = saved; });
  obj.DefineProperties(*this);
}

void TWriter::WriteProperty(TPersistent& obj, const TPropInfo& prop, const AnsiString& prefix) {
  // A read-only object property is still written, since reading fills the object it holds and does
  // not replace it.
  if (!prop.IsObjectKind() && prop.IsReadOnly()) return;
  if (!prop.IsStored(obj)) return;
  if (prop.IsOrdinalKind()) {
    int64_t v = prop.getOrd(obj);
    // The omitted value must be the one a new object starts with, or it is lost on reading.
    if (prop.defaultValue && *prop.defaultValue == v) return;
    WritePropName(prefix, prop.name);
    switch (prop.kind) {
      case TPropKind::Char:
        WriteChar(char(v));
        break;
      case TPropKind::Enumeration:
        // The range is checked before v is used as an index into the identifiers.
        if (!prop.enumInfo || v < 0 || v >= int64_t(prop.enumInfo->identifiers.size()))
          RaiseWriteError();
        WriteIdent(prop.enumInfo->identifiers[size_t(v)]);
        break;
      case TPropKind::Set:
        WriteSet(prop, uint32_t(v));
        break;
      case TPropKind::Boolean:
        WriteBoolean(v != 0);
        break;
      case TPropKind::Currency:
        WriteCurrency(v);
        break;
      default:
        WriteInteger(v);
        break;
    }
  } else if (prop.IsFloatKind()) {
    long double v = prop.getFloat(obj);
    // Zero is the omitted value for floats, whatever defaultValue says.
    if (v == 0) return;
    WritePropName(prefix, prop.name);
    if (prop.kind == TPropKind::Single)
      WriteSingle(float(v));
    else
      WriteFloat(v);
  } else if (prop.kind == TPropKind::String) {
    AnsiString v = prop.getStr(obj);
    if (v.empty()) return;
    WritePropName(prefix, prop.name);
    WriteString(v);
  } else {
    TPersistent* sub = prop.getObj(obj);
    if (!sub) return;
    if (prop.kind == TPropKind::Collection) {
      auto* collection = dynamic_cast<TCollection*>(sub);
      if (!collection) return;
      // The name is written even for a collection with no items, which then consists of its tag
      // and the end byte.
      WritePropName(prefix, prop.name);
      WriteCollection(*collection);
    } else if (!dynamic_cast<TComponent*>(sub)) {
      // A persistent sub-object: its own properties under "Name.".
      WritePropertiesWithPrefix(*sub, prefix + prop.name + ".");
    }
  }
}

void TWriter::WriteCollection(TCollection& collection) {
  // Each item is a list of its own: a begin tag, the item's properties and an end. One more end
  // closes the collection.
  WriteTag(TValueTag::Collection);
  for (int32_t i = 0; i < collection.Count(); ++i) {
    WriteListBegin();
    WriteProperties(*collection.Items(i));
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::WriteComponent(TComponent& component) {
  // The flag is cleared in a destructor, so csWriting does not stay set when a write raises.
  struct WritingFlag {
    TComponent& c;
    ~WritingFlag() { c.SetComponentState(csWriting, false); }
  } flag{component};
  component.SetComponentState(csWriting, true);
  // A component is its class name, its properties, an end, its children and another end. Both ends
  // are written even when the lists are empty, because ReadComponentBody expects each of them.
  WritePropName(component.ClassName());
  WriteProperties(component);
  WriteListEnd();
  component.GetChildren([this](TComponent& child) { WriteComponent(child); });
  WriteListEnd();
}

void TWriter::WriteRootComponent(TComponent& component) {
  WriteBytes(kComponentSignature, 4);
  WriteComponent(component);
}

void TWriter::DefineProperty(std::string_view name, const ReaderProc&, const WriterProc& write,
                             bool hasData) {
  if (!hasData) return;
  WritePropName(prefix_, name);
  write(*this);
}

void TWriter::DefineBinaryProperty(std::string_view name, const StreamProc&,
                                   const StreamProc& write, bool hasData) {
  if (!hasData) return;
  WritePropName(prefix_, name);
  // The size stands before the data, so the block is collected in memory until its size is known.
  TQxBasicHeapMemoryStream block;
  write(block);
  CheckCondition<EWriteError>(block.Size() <= INT32_MAX, "Stream write error");
  WriteBinary(block.Memory(), int32_t(block.Size()));
}

// ---- TReader ---------------------------------------------------------------------------

void TReader::ReadBytes(void* data, size_t size) {
  if (memory_) {
    if (!memory_->ReadFast(data, size)) RaiseStreamReadError();
    return;
  }
  // Checking first means a short stream raises the same error as the memory path, before anything
  // is consumed.
  if (int64_t(size) > stream_.Remaining()) RaiseStreamReadError();
  stream_.ReadBuffer(data, size);
}

uint8_t TReader::PeekByte() {
  if (memory_) {
    // Memory is inspected without moving the position. The general path below reads the byte and
    // steps back, so the stream must support Seek.
    size_t at = memory_->PositionFast();
    if (at >= size_t(memory_->Size())) RaiseStreamReadError();
    return memory_->Memory()[at];
  }
  uint8_t b;
  ReadBytes(&b, 1);
  stream_.Seek(-1, TSeekOrigin::soCurrent);
  return b;
}

int32_t TReader::ReadLength(int32_t minBytesEach) {
  int32_t n;
  ReadBytes(&n, 4);
  // Callers allocate from this count, so it must fit what is left in the stream: 1000 wide
  // characters with 50 bytes remaining raise here. The product is formed in 64 bits and cannot
  // overflow.
  if (n < 0 || int64_t(n) * minBytesEach > stream_.Remaining()) RaiseStreamReadError();
  return n;
}

namespace {
TValueTag TagOf(uint8_t b) {
  if (b > static_cast<uint8_t>(TValueTag::Utf8String)) RaiseInvalidFormat();
  return static_cast<TValueTag>(b);
}
}  // namespace

TValueTag TReader::NextValue() { return TagOf(PeekByte()); }

TValueTag TReader::ReadTag() {
  uint8_t b;
  ReadBytes(&b, 1);
  return TagOf(b);
}

void TReader::ReadListBegin() {
  if (ReadTag() != TValueTag::List) RaiseInvalidValue();
}

void TReader::ReadListEnd() {
  if (ReadTag() != TValueTag::Null) RaiseInvalidValue();
}

int64_t TReader::ReadInteger() {
  // Any integer width is accepted, since the writer chose it by value; checking the range is left
  // to the caller.
  switch (ReadTag()) {
    case TValueTag::Int8: {
      int8_t v;
      ReadBytes(&v, 1);
      return v;
    }
    case TValueTag::Int16: {
      int16_t v;
      ReadBytes(&v, 2);
      return v;
    }
    case TValueTag::Int32: {
      int32_t v;
      ReadBytes(&v, 4);
      return v;
    }
    case TValueTag::Int64: {
      int64_t v;
      ReadBytes(&v, 8);
      return v;
    }
    default:
      RaiseInvalidValue();
  }
}

bool TReader::ReadBoolean() {
  switch (ReadTag()) {
    case TValueTag::True:
      return true;
    case TValueTag::False:
      return false;
    default:
      RaiseInvalidValue();
  }
}

char TReader::ReadChar() {
  AnsiString s = ReadString();
  // The size is tested after conversion: a character outside ASCII travels as several UTF-8 bytes
  // and can be a single char again here.
  if (s.size() != 1) RaiseInvalidValue();
  return s[0];
}

AnsiString TReader::ReadString() {
  switch (ReadTag()) {
    case TValueTag::String: {
      uint8_t n;
      ReadBytes(&n, 1);
      // No ReadLength is needed, as a one-byte length allocates at most 255 characters.
      AnsiString s(n, '\0');
      ReadBytes(s.data(), n);
      return s;
    }
    case TValueTag::LString: {
      AnsiString s(size_t(ReadLength(1)), '\0');
      ReadBytes(s.data(), s.size());
      return s;
    }
    case TValueTag::Utf8String: {
      std::string s(size_t(ReadLength(1)), '\0');
      ReadBytes(s.data(), s.size());
      return WideToAnsi(Utf8ToWide(s));
    }
    case TValueTag::WString: {
      std::u16string w(size_t(ReadLength(2)), u'\0');
      ReadBytes(w.data(), w.size() * 2);
      return WideToAnsi(w);
    }
    default:
      RaiseInvalidValue();
  }
}

AnsiString TReader::ReadPropName() {
  uint8_t n;
  ReadBytes(&n, 1);
  AnsiString s(n, '\0');
  ReadBytes(s.data(), n);
  return s;
}

AnsiString TReader::ReadIdent() {
  // Four of these tags carry no text, so their names are supplied here.
  switch (ReadTag()) {
    case TValueTag::Ident:
      return ReadPropName();
    case TValueTag::False:
      return "False";
    case TValueTag::True:
      return "True";
    case TValueTag::Nil:
      return "nil";
    case TValueTag::Null:
      return "Null";
    default:
      RaiseInvalidValue();
  }
}

long double TReader::ReadFloat() {
  // The tag is only peeked at, because the Currency and integer branches pass it on unread to
  // methods that read it themselves.
  switch (NextValue()) {
    case TValueTag::Extended: {
      ReadTag();
      uint8_t bytes[10];
      ReadBytes(bytes, 10);
      return ExtendedFromBytes(bytes);
    }
    case TValueTag::Single: {
      ReadTag();
      float v;
      ReadBytes(&v, 4);
      return v;
    }
    case TValueTag::Date: {
      ReadTag();
      double v;
      ReadBytes(&v, 8);
      return v;
    }
    case TValueTag::Currency:
      return (long double)ReadCurrency() / 10000;
    default:
      return (long double)ReadInteger();
  }
}

int64_t TReader::ReadCurrency() {
  if (NextValue() == TValueTag::Currency) {
    ReadTag();
    int64_t v;
    ReadBytes(&v, 8);
    return v;
  }
  int64_t amount = ReadInteger();
  // A plain integer is accepted as a whole amount and scaled, so 3 becomes 30000. The limits are
  // tested by division because the product itself could overflow.
  if (amount > INT64_MAX / 10000 || amount < INT64_MIN / 10000) RaiseInvalidValue();
  return amount * 10000;
}

uint32_t TReader::ReadSet(const TPropInfo& prop) {
  if (ReadTag() != TValueTag::Set) RaiseInvalidValue();
  // The names are joined as "a,b" for StringToSet, whose conversion error is turned into the read
  // error used for other bad values.
  AnsiString text;
  for (AnsiString name = ReadPropName(); !name.empty(); name = ReadPropName()) {
    if (!text.empty()) text += ',';
    text += name;
  }
  try {
    return StringToSet(prop, text);
  } catch (const EPropertyConvertError&) {
    RaiseInvalidValue();
  }
}

AnsiString TReader::ReadBinary() {
  if (ReadTag() != TValueTag::Binary) RaiseInvalidValue();
  AnsiString bytes(size_t(ReadLength(1)), '\0');
  ReadBytes(bytes.data(), bytes.size());
  return bytes;
}

Variant TReader::ReadVariant() {
  switch (NextValue()) {
    case TValueTag::Nil:
      ReadTag();
      return Variant();
    case TValueTag::Null:
      ReadTag();
      return Variant::Null();
    case TValueTag::Int8:
      // The cast gives the variant the width of the tag rather than int64_t.
      return Variant(int8_t(ReadInteger()));
    case TValueTag::Int16:
      return Variant(int16_t(ReadInteger()));
    case TValueTag::Int32:
      return Variant(int32_t(ReadInteger()));
    case TValueTag::Int64:
      return Variant(int64_t(ReadInteger()));
    case TValueTag::Extended:
      return Variant(double(ReadFloat()));
    case TValueTag::Single:
      return Variant(float(ReadFloat()));
    case TValueTag::Currency:
      return Variant::Currency(ReadCurrency());
    case TValueTag::Date:
      return Variant::Date(double(ReadFloat()));
    case TValueTag::WString: {
      // Read here and not through ReadString, which would convert the text to the code page.
      ReadTag();
      std::u16string w(size_t(ReadLength(2)), u'\0');
      ReadBytes(w.data(), w.size() * 2);
      return Variant(WideString(std::move(w)));
    }
    case TValueTag::String:
    case TValueTag::LString:
    case TValueTag::Utf8String:
      return Variant(ReadString());
    case TValueTag::False:
    case TValueTag::True:
      return Variant(ReadBoolean());
    default:
      RaiseInvalidValue();
  }
}

bool TReader::AtNameListEnd() { return PeekByte() == 0; }

void TReader::ReadProperties(TPersistent& obj) {
  while (!AtNameListEnd()) ReadProperty(obj);
  ReadListEnd();
}

void TReader::ReadProperty(TPersistent& obj) {
  AnsiString path = ReadPropName();
  TPersistent* target = &obj;
  std::string_view rest = path;
  // Each round follows one segment: for "OSInfo.Version" the target becomes the OSInfo object and
  // "Version" remains as the property name. Only a property of kind Class that holds an object can
  // be stepped through.
  for (;;) {
    auto [head, tail] = FirstSegment(rest);
    if (tail.empty() && head.size() == rest.size()) break;
    const TPropInfo* prop = GetPropInfo(*target, head);
    TPersistent* sub = prop && prop->kind == TPropKind::Class ? prop->getObj(*target) : nullptr;
    if (!sub) throw EReadError("Property " + path + " does not exist");
    target = sub;
    rest = tail;
  }
  if (const TPropInfo* prop = GetPropInfo(*target, rest)) {
    ReadPropValue(*target, *prop);
    return;
  }
  // DefineProperty finds the name it has to match in wanted_ and reports through found_. Both are
  // saved because a defined property's reader may read further objects. wanted_ views the local
  // path, so it must be restored before path goes.
  std::string_view savedWanted = std::exchange(wanted_, rest);
  bool savedFound = std::exchange(found_, false);
  bool found = false;
  {
    zb::Defer restore([&] {
      wanted_ = savedWanted;
      found_ = savedFound;
    });
    target->DefineProperties(*this);
    // Copied out inside the block, since leaving it puts the outer found_ back.
    found = found_;
  }
  if (!found) throw EReadError("Property " + path + " does not exist");
}

void TReader::ReadPropValue(TPersistent& obj, const TPropInfo& prop) {
  if (!prop.IsObjectKind() && prop.IsReadOnly()) throw EReadError("Property is read-only");
  switch (prop.kind) {
    case TPropKind::Ordinal:
    case TPropKind::Int64: {
      int64_t v = ReadInteger();
      // The value is tested in 64 bits before the setter sees it, so 300 for a one-byte property
      // raises and is not cut down.
      if (v < prop.OrdMin() || v > prop.OrdMax()) RaiseInvalidValue();
      prop.setOrd(obj, v);
      return;
    }
    case TPropKind::Char:
      // Going through unsigned char makes byte 0xE9 the ordinal 233 and not -23.
      prop.setOrd(obj, static_cast<unsigned char>(ReadChar()));
      return;
    case TPropKind::Enumeration: {
      int32_t v = prop.enumInfo ? prop.enumInfo->ValueOf(ReadIdent()) : -1;
      if (v < 0) RaiseInvalidValue();
      prop.setOrd(obj, v);
      return;
    }
    case TPropKind::Set:
      prop.setOrd(obj, ReadSet(prop));
      return;
    case TPropKind::Boolean: {
      bool v;
      // A boolean may also be stored as an identifier, with case ignored; any other word is an
      // error.
      if (NextValue() == TValueTag::Ident) {
        AnsiString id = ReadIdent();
        if (!SameText(id, "True") && !SameText(id, "False")) RaiseInvalidValue();
        v = SameText(id, "True");
      } else {
        v = ReadBoolean();
      }
      prop.setOrd(obj, v ? 1 : 0);
      return;
    }
    case TPropKind::Currency:
      prop.setOrd(obj, ReadCurrency());
      return;
    case TPropKind::Single:
    case TPropKind::Double:
    case TPropKind::Extended:
    case TPropKind::DateTime:
      prop.setFloat(obj, ReadFloat());
      return;
    case TPropKind::String:
      prop.setStr(obj, ReadString());
      return;
    case TPropKind::Collection: {
      if (ReadTag() != TValueTag::Collection) RaiseInvalidValue();
      auto* collection = dynamic_cast<TCollection*>(prop.getObj(obj));
      if (!collection) RaiseInvalidValue();
      ReadCollection(*collection);
      return;
    }
    case TPropKind::Class:
      // Only "no object" can stand here; sub-objects travel as "Name.Sub" properties.
      if (ReadTag() != TValueTag::Nil) RaiseInvalidValue();
      return;
  }
}

void TReader::ReadCollection(TCollection& collection) {
  DepthGuard depth(depth_);
  collection.BeginUpdate();
  // The destructor pairs with BeginUpdate even when an item fails to read, so updates do not stay
  // held back.
  struct EndUpdate {
    TCollection& c;
    ~EndUpdate() { c.EndUpdate(); }
  } end{collection};
  // The old items go only when the stream brings new ones; an empty stored collection leaves them.
  if (!EndOfList()) collection.Clear();
  while (!EndOfList()) {
    switch (NextValue()) {
      case TValueTag::Int8:
      case TValueTag::Int16:
      case TValueTag::Int32:
        ReadInteger();
        break;  // an item index, not used
      default:
        break;
    }
    TCollectionItem* item = collection.Add();
    ReadListBegin();
    // This also consumes the end of the item's list, which is why no ReadListEnd follows.
    ReadProperties(*item);
  }
  ReadListEnd();
}

Ref<TComponent> TReader::ReadComponentBody(TComponent* instance, TComponent* owner,
                                           std::vector<Ref<TComponent>>& loaded) {
  DepthGuard depth(depth_);
  AnsiString className = ReadPropName();
  Ref<TComponent> component;
  // With a given instance the class name is read to move past it but is not looked up; otherwise
  // it selects the class to create.
  bool created = instance == nullptr;
  if (created) {
    const RttiClass& cls = FindClass(className);
    // Tested before anything is created, so a registered class that is not a component raises.
    if (!cls.IsComponentClass()) RaiseInvalidValue();
    component = cls.CreateComponent(owner);
  } else {
    component = Ref<TComponent>(instance);
  }
  component->SetComponentState(csLoading | csReading, true);
  try {
    ReadProperties(*component);
    // Only csReading ends here. csLoading stays on until Loaded runs, after the whole tree has
    // been read.
    component->SetComponentState(csReading, false);
    // Added before its children are read, so a parent's Loaded runs ahead of theirs. A component
    // whose own properties fail never enters the list.
    loaded.push_back(component);
    while (!AtNameListEnd()) ReadComponentBody(nullptr, component.get(), loaded);
    ReadListEnd();
  } catch (...) {
    component->SetComponentState(csLoading | csReading, false);
    // The owner's reference would keep a half-read component alive, so one created here is taken
    // out again. A given instance stays with its owner.
    if (created && component->Owner()) component->Owner()->RemoveComponent(*component);
    throw;
  }
  return component;
}

Ref<TComponent> TReader::ReadComponent(TComponent* instance, TComponent* owner) {
  std::vector<Ref<TComponent>> loaded;
  try {
    Ref<TComponent> component = ReadComponentBody(instance, owner, loaded);
    // Loaded waits for the complete tree, so an override can count on the other components being
    // there.
    for (const Ref<TComponent>& c : loaded) c->Loaded();
    return component;
  } catch (...) {
    // This covers components that were read before a later one failed, and those still waiting
    // when a Loaded call raises.
    for (const Ref<TComponent>& c : loaded) c->SetComponentState(csLoading | csReading, false);
    throw;
  }
}

Ref<TComponent> TReader::ReadRootComponent(TComponent* instance, TComponent* owner) {
  char signature[4];
  ReadBytes(signature, 4);
  if (std::memcmp(signature, kComponentSignature, 4) != 0) RaiseInvalidFormat();
  return ReadComponent(instance, owner);
}

void TReader::DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc&,
                             bool) {
  // An object may define several properties in one call; the first with the wanted name reads the
  // value and the rest pass by.
  if (found_ || !SameText(name, wanted_)) return;
  found_ = true;
  read(*this);
}

void TReader::DefineBinaryProperty(std::string_view name, const StreamProc& read, const StreamProc&,
                                   bool) {
  if (found_ || !SameText(name, wanted_)) return;
  found_ = true;
  AnsiString bytes = ReadBinary();
  TQxBasicHeapMemoryStream block;
  block.WriteBuffer(bytes.data(), bytes.size());
  // Writing left the position at the end, and the callback has to read from the start.
  block.SetPosition(0);
  read(block);
}

// ---- the component form on a byte stream ------------------------------------------------

void WriteComponentToStream(TStream& stream, TComponent& component) {
  TWriter writer(stream);
  writer.WriteRootComponent(component);
}

Ref<TComponent> ReadComponentFromStream(TStream& stream, TComponent* instance, TComponent* owner) {
  TReader reader(stream);
  return reader.ReadRootComponent(instance, owner);
}

AnsiString PeekComponentClassNameInStream(TStream& stream) {
  // The position is put back on success and on failure, so the caller can still read the component
  // or try another format.
  int64_t start = stream.Position();
  try {
    TReader reader(stream);
    char signature[4];
    if (stream.Remaining() < 4) RaiseStreamReadError();
    stream.ReadBuffer(signature, 4);
    if (std::memcmp(signature, kComponentSignature, 4) != 0) RaiseInvalidFormat();
    AnsiString name = reader.ReadPropName();
    stream.SetPosition(start);
    return name;
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
}

}  // namespace zb
