#pragma once
// Report parameters: TrwReportParam (one named Variant value) and TrwReportParams (the
// parameters of one report with its print settings), collections of the component model
// written in the property-stream form, plus the collection stream form that the report
// list and results share.

#include <cstdint>
#include <vector>

#include "classlib/component/collection.h"
#include "classlib/component/property_stream.h"
#include "classlib/stream/variant.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;
using zb::Variant;

// What a parameters collection is doing: values read while Reading are converted to the
// Variant type recorded ahead of them.
enum class TrwParamsState : uint8_t { Idle, Reading, Writing };

class TrwReportParams;

// One named parameter. Published: Name, VarType (always written), Store (default true);
// the value travels as the defined property "VarValue". An array parameter (VarType with
// varArray) travels as a binary block holding the Variant's binary form.
class TrwReportParam : public zb::TCollectionItem {
  ZB_RTTI(TrwReportParam, zb::TCollectionItem)

 public:
  const AnsiString& Name() const noexcept { return name_; }
  void SetName(const AnsiString& name) { name_ = name; }
  bool Store() const noexcept { return store_; }
  void SetStore(bool store) noexcept { store_ = store; }
  int32_t GetVarType() const noexcept { return varType_; }
  // A different type clears the value; the same type changes nothing.
  void SetVarType(int32_t varType);
  const Variant& Value() const noexcept { return value_; }
  // An array parameter takes a string as the Variant's binary form ("" gives an empty
  // array of Variants); while the owner reads, other values are converted to VarType.
  // VarType becomes the stored value's type.
  void SetValue(const Variant& value);

  // The owning parameters, or nullptr.
  TrwReportParams* Params() const noexcept;
  void DefineProperties(zb::TFiler& filer) override;
  // From another TrwReportParam: name, Store, VarType and value.
  void Assign(const zb::TPersistent* source) override;

  TrwReportParam() = default;  // for Construct only

 private:
  void WriteVarValue(zb::TWriter& writer);
  void ReadVarValue(zb::TReader& reader);

  AnsiString name_;
  int32_t varType_ = zb::varEmpty;
  Variant value_;
  bool store_ = true;
};

// {Name, Value} records for TrwReportParams::AddParamArray.
struct TReportParamArrayItem {
  AnsiString Name;
  Variant Value;
};
using TReportParamArrayType = std::vector<TReportParamArrayItem>;

// The parameters of one report. Published: FileName (written when set; setting trims
// blanks and a final "+" sets AppendToFile), Duplexing (default false), Copies (default
// 1), Layers (set of layers 0-31, default empty). Items: TrwReportParam, found by name
// without regard to the case of A-Z. One thread at a time.
class TrwReportParams : public zb::TCollection {
  ZB_RTTI(TrwReportParams, zb::TCollection)

 public:
  TrwReportParams();

  // Removes every parameter; FileName empty, AppendToFile and Duplexing false, Copies 1,
  // Layers empty.
  void Reset();
  // The parameter of that name (appended when missing) with its Store flag and value set.
  TrwReportParam* AddParam(const AnsiString& name, const Variant& value, bool store = true);
  // AddParam(name, value, false) for each record in order.
  void AddParamArray(const TReportParamArrayType& items);
  // The first parameter of that name, or nullptr.
  TrwReportParam* FindParam(const AnsiString& name) const;
  int32_t IndexOfParam(const AnsiString& name) const;
  TrwReportParam* Items(int32_t index) const { return Item<TrwReportParam>(index); }

  // The collection stream form at the stream's position.
  void WriteToStream(zb::TStream& stream);
  void ReadFromStream(zb::TStream& stream);
  // Creates the file (replacing one) and writes the collection stream form into it.
  void SaveToFile(const AnsiString& fileName);

  // From another TrwReportParams: the parameters (name, Store, value), FileName, Duplexing,
  // Copies and Layers.
  void Assign(const zb::TPersistent* source) override;

  const AnsiString& FileName() const noexcept { return fileName_; }
  void SetFileName(const AnsiString& fileName);
  bool AppendToFile() const noexcept { return appendToFile_; }
  bool Duplexing() const noexcept { return duplexing_; }
  void SetDuplexing(bool value) noexcept { duplexing_ = value; }
  uint8_t Copies() const noexcept { return copies_; }
  void SetCopies(uint8_t value) noexcept { copies_ = value; }
  // Bit n: layer n.
  uint32_t Layers() const noexcept { return layers_; }
  void SetLayers(uint32_t value) noexcept { layers_ = value; }
  TrwParamsState State() const noexcept { return state_; }
  void SetState(TrwParamsState state) noexcept { state_ = state; }

  // Writes and reads the full collection stream form with an existing writer or reader:
  // list start, own properties, list end, collection start, items, end.
  void WriteCollectionForm(zb::TWriter& writer);
  void ReadCollectionForm(zb::TReader& reader);

 private:
  AnsiString fileName_;
  bool appendToFile_ = false;
  bool duplexing_ = false;
  uint8_t copies_ = 1;
  uint32_t layers_ = 0;
  TrwParamsState state_ = TrwParamsState::Idle;
};

// Sets the parameters' State for a scope and returns it to Idle on the way out (also on
// failure).
class TrwParamsStateScope {
 public:
  TrwParamsStateScope(TrwReportParams& params, TrwParamsState state) : params_(params) {
    params_.SetState(state);
  }
  ~TrwParamsStateScope() { params_.SetState(TrwParamsState::Idle); }
  ZB_DISALLOW_COPY(TrwParamsStateScope);

 private:
  TrwReportParams& params_;
};

// The collection stream form of any collection: list start (01), the collection's own
// published properties, list end (00), collection start (0E), the items, end (00).
// Reading takes the two bytes between properties and items unchecked, and removes the
// existing items only when at least one item follows.
void WriteCollectionStreamForm(zb::TWriter& writer, zb::TCollection& collection);
void ReadCollectionStreamForm(zb::TReader& reader, zb::TCollection& collection);

}  // namespace qx
