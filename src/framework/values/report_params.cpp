/*
 * Keeps a report's named Variant parameters and print settings and moves them to and from property
 * streams. Reading a parameter restores VarType first and then VarValue, whose handler picks the
 * binary or the plain form from that type and hands the result to SetValue. SetValue in turn looks
 * at the owner's State, which WriteToStream and ReadFromStream set for their duration; callers of
 * ReadCollectionForm set it themselves. The last two functions hold the stream layout for
 * collections in general.
 */
#include "framework/values/report_params.h"

#include "classlib/component/published.h"
#include "classlib/stream/file_streams.h"
#include "classlib/stream/variant_stream.h"

namespace qx {

using zb::TReader;
using zb::TWriter;

namespace {

// Blanks and control characters off both ends, as the platform's Trim does.
AnsiString TrimBlanks(const AnsiString& text) {
  // The casts to uint8_t keep bytes above 127 from counting as negative, and so as blanks, where
  // char is signed. For " a b " begin stops at 1 and end at 4, leaving "a b"; blanks alone give an
  // empty string.
  size_t begin = 0, end = text.size();
  while (begin < end && uint8_t(text[begin]) <= ' ') ++begin;
  while (end > begin && uint8_t(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// The Variant held in its binary form (current or older) in `bytes`.
Variant DecodeVariant(const AnsiString& bytes) {
  zb::TQxBasicHeapMemoryStream block;
  block.WriteBuffer(bytes.data(), bytes.size());
  // Writing left the position at the end; decoding has to start at 0.
  block.SetPosition(0);
  Variant value;
  zb::StreamToVariant(block, value);
  return value;
}

}  // namespace

// VarType has to be read ahead of the value, because ReadVarValue chooses the form by it.
ZB_PUBLISHED(TrwReportParam, zb::TCollectionItem, zb::Published("Name", &TrwReportParam::name_),
             zb::Published("VarType", &TrwReportParam::GetVarType, &TrwReportParam::SetVarType),
             zb::Published("Store", &TrwReportParam::store_).Default(1))

ZB_PUBLISHED(TrwReportParams, zb::TCollection,
             zb::Published("FileName", &TrwReportParams::FileName, &TrwReportParams::SetFileName),
             zb::Published("Duplexing", &TrwReportParams::duplexing_).Default(0),
             zb::Published("Copies", &TrwReportParams::copies_).Default(1),
             zb::Published("Layers", &TrwReportParams::layers_).AsSetOfRange(0, 31).Default(0))

// ---- TrwReportParam

TrwReportParams* TrwReportParam::Params() const noexcept {
  return dynamic_cast<TrwReportParams*>(Collection());
}

void TrwReportParam::SetVarType(int32_t varType) {
  if (varType == varType_) return;
  value_.Clear();
  varType_ = varType;
}

void TrwReportParam::SetValue(const Variant& value) {
  // The type held so far decides, not the new value's. Giving 5 to an array parameter stores 5
  // and, through the last line, makes it a plain parameter, so a later string is kept as text.
  if (varType_ & zb::varArray) {
    zb::TVarType type = value.VarType();
    if (type == zb::varString || type == zb::varOleStr) {
      AnsiString bytes = value.AsString();
      value_ = bytes.empty() ? zb::VarArrayCreate({{0, 0}}, zb::varVariant) : DecodeVariant(bytes);
    } else {
      value_ = value;
    }
  } else {
    TrwReportParams* params = Params();
    // Without an owner there is no State and the value is stored as it comes. While reading, an
    // integer 5 for a parameter recorded as varDouble becomes the double 5.
    bool reading = params && params->State() == TrwParamsState::Reading;
    if (reading && value.VarType() != varType_)
      value_ = zb::VarAsType(value, zb::TVarType(varType_));
    else
      value_ = value;
  }
  varType_ = value_.VarType();
}

void TrwReportParam::WriteVarValue(TWriter& writer) {
  if (varType_ & zb::varArray) {
    zb::TQxBasicHeapMemoryStream block;
    zb::WriteVariantToStream(value_, block);
    writer.WriteBinary(block.Memory(), int32_t(block.Size()));
  } else {
    writer.WriteVariant(value_);
  }
}

void TrwReportParam::ReadVarValue(TReader& reader) {
  if (varType_ & zb::varArray) {
    zb::ZbAssert(reader.NextValue() == zb::TValueTag::Binary, "Error of reading array data");
    SetValue(DecodeVariant(reader.ReadBinary()));
  } else {
    SetValue(reader.ReadVariant());
  }
}

void TrwReportParam::DefineProperties(zb::TFiler& filer) {
  zb::TCollectionItem::DefineProperties(filer);
  filer.DefineProperty(
      "VarValue", [this](TReader& r) { ReadVarValue(r); }, [this](TWriter& w) { WriteVarValue(w); },
      true);
}

void TrwReportParam::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TrwReportParam*>(source);
  if (!other) {
    zb::TCollectionItem::Assign(source);
    return;
  }
  // Copied field by field, since SetValue would decode a string as a binary Variant if this
  // parameter held an array before.
  name_ = other->name_;
  store_ = other->store_;
  varType_ = other->varType_;
  value_ = other->value_;
}

// ---- TrwReportParams

TrwReportParams::TrwReportParams() : zb::TCollection(TrwReportParam::StaticClass()) {}

void TrwReportParams::Reset() {
  Clear();
  SetFileName("");
  duplexing_ = false;
  copies_ = 1;
  layers_ = 0;
}

void TrwReportParams::SetFileName(const AnsiString& fileName) {
  // The "+" stays in the name: "out.txt+ " is kept as "out.txt+" with AppendToFile true.
  fileName_ = TrimBlanks(fileName);
  appendToFile_ = !fileName_.empty() && fileName_.back() == '+';
}

int32_t TrwReportParams::IndexOfParam(const AnsiString& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (zb::SameText(Items(i)->Name(), name)) return i;
  return -1;
}

TrwReportParam* TrwReportParams::FindParam(const AnsiString& name) const {
  int32_t index = IndexOfParam(name);
  return index < 0 ? nullptr : Items(index);
}

TrwReportParam* TrwReportParams::AddParam(const AnsiString& name, const Variant& value,
                                          bool store) {
  TrwReportParam* param = FindParam(name);
  // Adding "Year" and then "YEAR" leaves one item, still named "Year", with the second value and
  // Store flag.
  if (!param) {
    param = AddItem<TrwReportParam>();
    param->SetName(name);
  }
  param->SetStore(store);
  param->SetValue(value);
  return param;
}

void TrwReportParams::AddParamArray(const TReportParamArrayType& items) {
  for (const TReportParamArrayItem& item : items) AddParam(item.Name, item.Value, false);
}

void TrwReportParams::WriteCollectionForm(TWriter& writer) {
  WriteCollectionStreamForm(writer, *this);
}

void TrwReportParams::ReadCollectionForm(TReader& reader) {
  ReadCollectionStreamForm(reader, *this);
}

void TrwReportParams::WriteToStream(zb::TStream& stream) {
  TrwParamsStateScope writing(*this, TrwParamsState::Writing);
  TWriter writer(stream);
  WriteCollectionForm(writer);
}

void TrwReportParams::ReadFromStream(zb::TStream& stream) {
  // There is no Reset here: settings the stream leaves out keep their present values.
  TrwParamsStateScope reading(*this, TrwParamsState::Reading);
  TReader reader(stream);
  ReadCollectionForm(reader);
}

void TrwReportParams::SaveToFile(const AnsiString& fileName) {
  zb::TQxFileStream file(fileName, zb::TFileMode::Create());
  WriteToStream(file);
  // Flushing explicitly turns a failed last write into an EWriteError the caller sees.
  zb::CheckCondition<zb::EWriteError>(file.FlushBuffer(), "Stream write error");
}

void TrwReportParams::Assign(const zb::TPersistent* source) {
  auto* other = dynamic_cast<const TrwReportParams*>(source);
  zb::TCollection::Assign(source);
  if (!other) return;
  // The setter derives AppendToFile again from the name; State is not copied.
  SetFileName(other->fileName_);
  duplexing_ = other->duplexing_;
  copies_ = other->copies_;
  layers_ = other->layers_;
}

// ---- the collection stream form

void WriteCollectionStreamForm(TWriter& writer, zb::TCollection& collection) {
  // With no properties and no items to write, the form is the four bytes 01 00 0E 00.
  writer.WriteListBegin();
  writer.WriteProperties(collection);
  writer.WriteListEnd();
  writer.WriteCollection(collection);
}

void ReadCollectionStreamForm(TReader& reader, zb::TCollection& collection) {
  reader.ReadListBegin();
  reader.ReadProperties(collection);  // up to and with the list end
  uint8_t collectionStart;
  // WriteCollection writes the collection start itself, but ReadCollection begins after it, so the
  // byte is taken here.
  reader.Stream().ReadBuffer(&collectionStart, 1);  // not checked
  reader.ReadCollection(collection);
}

}  // namespace qx
