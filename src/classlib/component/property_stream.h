#pragma once
// The binary property stream of the component model (format: docs/component_stream.md):
// TWriter writes an object's published properties by name with tagged values, TReader
// reads them back into an object, and the component form (signature, class name,
// properties, children) is written and read for any registered component.
//
// Both work on a byte stream (TStream) at its position. Reading checks every length
// against the bytes left and bounds nesting; bad bytes raise EReadError ("Stream read
// error", "Invalid stream format", "Invalid property value", "Property X does not exist")
// or EClassNotFound, and what was read before the failure stays.
//
// Threads: a writer or reader is used by one thread, with objects that thread may use.

#include <cstdint>
#include <functional>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "classlib/component/collection.h"
#include "classlib/component/component.h"
#include "classlib/component/persistent.h"
#include "classlib/stream/file_streams.h"
#include "classlib/stream/variant.h"

namespace zb {

class TReader;
class TWriter;

// Value tags of the property stream.
enum class TValueTag : uint8_t {
  Null = 0x00,  // end of a list; a Null Variant
  List = 0x01,
  Int8 = 0x02,
  Int16 = 0x03,
  Int32 = 0x04,
  Extended = 0x05,  // 10-byte x87 extended
  String = 0x06,    // length byte + characters
  Ident = 0x07,
  False = 0x08,
  True = 0x09,
  Binary = 0x0A,  // int32 length + bytes
  Set = 0x0B,
  LString = 0x0C,  // int32 length + characters
  Nil = 0x0D,      // an Unassigned Variant
  Collection = 0x0E,
  Single = 0x0F,
  Currency = 0x10,
  Date = 0x11,     // 8-byte double
  WString = 0x12,  // int32 character count + UTF-16
  Int64 = 0x13,
  Utf8String = 0x14,  // int32 length + UTF-8 bytes
};

// The four bytes that open a component form: "ZBC1".
inline constexpr char kComponentSignature[4] = {'Z', 'B', 'C', '1'};

// What TPersistent::DefineProperties talks to: data written beside the published
// properties under a name of its own, in the order declared.
class TFiler {
 public:
  ZB_DISALLOW_COPY(TFiler);
  using ReaderProc = std::function<void(TReader&)>;
  using WriterProc = std::function<void(TWriter&)>;
  using StreamProc = std::function<void(TStream&)>;

  // Writing: when hasData, the name and what `write` writes. Reading: when the name is the
  // one being read (case ignored), `read` reads its value.
  virtual void DefineProperty(std::string_view name, const ReaderProc& read,
                              const WriterProc& write, bool hasData) = 0;
  // The same with the value as a binary block (Binary tag, int32 length, bytes): `write`
  // fills a stream, `read` gets one holding exactly the block.
  virtual void DefineBinaryProperty(std::string_view name, const StreamProc& read,
                                    const StreamProc& write, bool hasData) = 0;
  TStream& Stream() noexcept { return stream_; }

 protected:
  explicit TFiler(TStream& stream);
  virtual ~TFiler() = default;
  TStream& stream_;
  // The stream itself when it is heap memory: bytes are then copied in place, without a
  // virtual call per value.
  TQxBasicHeapMemoryStream* const memory_;
};

class TWriter : public TFiler {
 public:
  explicit TWriter(TStream& stream) : TFiler(stream) {}

  void WriteTag(TValueTag tag);
  void WriteListBegin() { WriteTag(TValueTag::List); }
  void WriteListEnd() { WriteTag(TValueTag::Null); }
  // The smallest of Int8, Int16, Int32, else Int64.
  void WriteInteger(int64_t value);
  void WriteBoolean(bool value);
  void WriteChar(char value);
  // String (<= 255 ASCII characters), LString (longer ASCII) or Utf8String (any character
  // outside ASCII; the text is converted from the code page to UTF-8).
  void WriteString(std::string_view value);
  // As a string when its UTF-8 form is shorter than two bytes per character, else WString.
  void WriteWideString(std::u16string_view value);
  void WriteIdent(std::string_view ident);
  void WriteFloat(long double value);  // Extended
  void WriteSingle(float value);
  void WriteCurrency(int64_t scaled);
  void WriteDate(double value);
  // Set tag, each member's name (enumeration identifier or decimal number) in ascending
  // order, then an empty name.
  void WriteSet(const TPropInfo& prop, uint32_t members);
  void WriteBinary(const void* data, int32_t size);
  // Unassigned, Null, integers, Single, Double (as Extended), Currency, Date, strings and
  // Boolean; arrays and every other type raise EWriteError "Stream write error".
  void WriteVariant(const Variant& value);
  // A property name: length byte and characters ("String is long" past 255).
  void WritePropName(std::string_view name);

  // The object's published properties that are stored and not at their default, then its
  // defined properties; persistent sub-objects as "Prop.Sub" names.
  void WriteProperties(TPersistent& obj);
  // Collection tag, per item List + its properties + end, then end.
  void WriteCollection(TCollection& collection);
  // Class name, properties, end, children (GetChildren), end.
  void WriteComponent(TComponent& component);
  // Signature, then the component.
  void WriteRootComponent(TComponent& component);

  void DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(std::string_view name, const StreamProc& read, const StreamProc& write,
                            bool hasData) override;

 private:
  void WriteBytes(const void* data, size_t size);
  // The name prefix + name.
  void WritePropName(std::string_view prefix, std::string_view name);
  void WritePropertiesWithPrefix(TPersistent& obj, const AnsiString& prefix);
  void WriteProperty(TPersistent& obj, const TPropInfo& prop, const AnsiString& prefix);

  AnsiString prefix_;
};

class TReader : public TFiler {
 public:
  explicit TReader(TStream& stream) : TFiler(stream) {}

  // The tag at the position, not consumed; "Stream read error" at the end, "Invalid stream
  // format" for a byte that is no tag.
  TValueTag NextValue();
  TValueTag ReadTag();
  bool EndOfList() { return NextValue() == TValueTag::Null; }
  // List tag, else "Invalid property value".
  void ReadListBegin();
  // End tag, else "Invalid property value".
  void ReadListEnd();
  // Int8/Int16/Int32/Int64.
  int64_t ReadInteger();
  bool ReadBoolean();
  char ReadChar();
  // String, LString, Utf8String or WString, in the code page.
  AnsiString ReadString();
  AnsiString ReadIdent();
  // Extended, Single, Date, Currency or an integer.
  long double ReadFloat();
  // Currency (scaled) or an integer amount.
  int64_t ReadCurrency();
  uint32_t ReadSet(const TPropInfo& prop);
  // Binary tag, int32 length, bytes.
  AnsiString ReadBinary();
  Variant ReadVariant();
  AnsiString ReadPropName();

  // Properties by name until the end tag (consumed).
  void ReadProperties(TPersistent& obj);
  // One "name value" pair.
  void ReadProperty(TPersistent& obj);
  // After the Collection tag: items (replacing the existing ones when at least one
  // follows), then the end tag. Items read before a failure stay.
  void ReadCollection(TCollection& collection);
  // The component form without signature into `instance`, or, when null, into a new
  // component of the named registered class owned by `owner`. Loaded runs on the components
  // read once all are read. A new component whose read fails is released.
  Ref<TComponent> ReadComponent(TComponent* instance, TComponent* owner);
  // Checks the signature ("Invalid stream format"), then ReadComponent.
  Ref<TComponent> ReadRootComponent(TComponent* instance, TComponent* owner);

  void DefineProperty(std::string_view name, const ReaderProc& read, const WriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(std::string_view name, const StreamProc& read, const StreamProc& write,
                            bool hasData) override;

 private:
  void ReadBytes(void* data, size_t size);
  // The byte at the position, not consumed; "Stream read error" at the end.
  uint8_t PeekByte();
  // True when the next byte, where a name (property or class) may start, is the end tag.
  bool AtNameListEnd();
  int32_t ReadLength(int32_t minBytesEach);
  void ReadPropValue(TPersistent& obj, const TPropInfo& prop);
  Ref<TComponent> ReadComponentBody(TComponent* instance, TComponent* owner,
                                    std::vector<Ref<TComponent>>& loaded);

  // The defined property being looked for, and whether one took it.
  std::string_view wanted_;
  bool found_ = false;
  int depth_ = 0;
};

// The component form on any byte stream.
void WriteComponentToStream(TStream& stream, TComponent& component);
Ref<TComponent> ReadComponentFromStream(TStream& stream, TComponent* instance, TComponent* owner);
// The class name after the signature; the position is restored.
AnsiString PeekComponentClassNameInStream(TStream& stream);

// The 10 bytes of an x87 extended value, and back.
void ExtendedToBytes(long double value, uint8_t out[10]) noexcept;
long double ExtendedFromBytes(const uint8_t in[10]) noexcept;

}  // namespace zb
