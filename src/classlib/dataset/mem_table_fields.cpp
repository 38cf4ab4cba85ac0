/*
 * Holds a table's field and index definitions and converts column values between their stored form
 * and text, numbers, booleans and bytes. A read asks the data set for its active record and
 * converts the slot by storage kind, with a fallback when there is no record or the slot is null.
 * A write passes through WriteValue, which counts nested writes, and WriteRecord, which picks the
 * record that the data set's state lets be changed. The setters call one another to convert, so
 * just the outermost one reports a field change. The name splitter at the top also serves the
 * index code.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"

namespace zb {

// Skips blank parts, so an empty result can only mean the end of the list. For "A; ;B" the calls
// give "A" (from becomes 2), "B" (from becomes 6, past the size of 5) and then the empty view. The
// view points into names, whose text must outlive it.
std::string_view NextFieldName(std::string_view names, size_t& from) noexcept {
  while (from <= names.size()) {
    size_t e = names.find(';', from);
    if (e == std::string_view::npos) e = names.size();
    std::string_view part = names.substr(from, e - from);
    from = e + 1;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) return part;
  }
  return {};
}

std::vector<AnsiString> SplitFieldNames(std::string_view names) {
  std::vector<AnsiString> out;
  size_t from = 0;
  for (std::string_view part = NextFieldName(names, from); !part.empty();
       part = NextFieldName(names, from))
    out.emplace_back(part);
  return out;
}

namespace {
[[noreturn]] void FieldsError(const AnsiString& text) { throw EDatabaseError(text); }

// Fifteen significant digits are what a double reliably keeps of a decimal number, so 0.1 gives
// "0.1" without the binary tail that 17 digits would show.
AnsiString FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}
}  // namespace

// ---- definitions

void TzbFieldDefs::Add(const AnsiString& name, TFieldType type, int32_t size, bool required) {
  // Tested before anything changes, so a refused duplicate leaves the list as it was.
  if (IndexOf(name) >= 0) FieldsError("Duplicate field name '" + name + "'");
  // items_ can be longer than count_. Entries past count_ are leftovers, and they are overwritten
  // in place here before the vector has to grow.
  if (count_ < items_.size()) {
    TzbFieldDef& def = items_[count_];
    def.Name.assign(name);
    def.DataType = type;
    def.Size = size;
    def.Required = required;
  } else {
    items_.push_back({name, type, size, required});
  }
  ++count_;
}

// The search gets count_ and not items_.size(), because leftover entries past count_ still carry
// old names.
int TzbFieldDefs::IndexOf(std::string_view name) const noexcept {
  return index_.Lookup(name, count_,
                       [this](size_t i) -> std::string_view { return items_[i].Name; });
}

void TzbIndexDefs::Add(TzbIndexDef def) { items_.push_back(std::move(def)); }

int TzbIndexDefs::IndexOf(std::string_view name) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// The pointer leads into items_, so a later Add can invalidate it when the vector grows.
const TzbIndexDef* TzbIndexDefs::Find(std::string_view name) const noexcept {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &items_[static_cast<size_t>(i)];
}

// ---- fields

TzbField::TzbField(TzbMemTable* dataSet, AnsiString name, TFieldType type, int32_t size,
                   TFieldKind kind, bool required)
    : dataSet_(dataSet),
      name_(std::move(name)),
      type_(type),
      size_(size),
      kind_(kind),
      required_(required) {}

void TzbField::SetFieldKind(TFieldKind k) {
  if (dataSet_->state_ != TDataSetState::dsOpening) dataSet_->CheckInactive();
  kind_ = k;
}

// Types other than the two text ones are ignored before the state is looked at, so the call has no
// effect on, say, an integer field even while the table is open.
void TzbField::SetFixedChar(bool fixed) {
  if (type_ != TFieldType::ftString && type_ != TFieldType::ftFixedChar) return;
  if (dataSet_->state_ != TDataSetState::dsOpening) dataSet_->CheckInactive();
  type_ = fixed ? TFieldType::ftFixedChar : TFieldType::ftString;
}

// Null means either a field without a slot or a data set without an active record. Callers must
// test it before they use slot_ as an index.
const TRecord* TzbField::ReadRecord() const {
  if (slot_ < 0) return nullptr;
  return dataSet_->ActiveRecord();
}

// Setters nest: SetValue with a boolean on an integer field runs SetAsBoolean and then
// SetAsLargeInt, so fieldWrites_ climbs to 3. The event goes out once, when the count is back at
// 0.
template <class Write>
void TzbField::WriteValue(Write write) {
  TzbMemTable& ds = *dataSet_;
  ++ds.fieldWrites_;
  {
    // Lowers the count even when write throws. A count left above zero would make each later write
    // look nested and silence its event.
    zb::Defer written([&] { --ds.fieldWrites_; });
    write();
  }
  // Writes to a direct record or to calculated fields stay silent; only a change to the edit
  // buffer is announced.
  if (ds.fieldWrites_ == 0 && !ds.directRec_ &&
      (ds.state_ == TDataSetState::dsEdit || ds.state_ == TDataSetState::dsInsert))
    ds.DataEvent(TDataEvent::deFieldChange, this);
}

// A direct record takes precedence over the state, just as in ActiveRecord, so reads and writes
// meet the same record.
TRecord* TzbField::WriteRecord() {
  TzbMemTable& ds = *dataSet_;
  TRecord* r = nullptr;
  if (ds.directRec_) {
    r = ds.directRec_;
    // Runs before the caller stores its value, so the record still has its old content here.
    if (ds.notingVisitWrites_) ds.NoteVisitWrite(r);
  } else if (ds.state_ == TDataSetState::dsEdit || ds.state_ == TDataSetState::dsInsert)
    r = ds.editBuf_;
  else if (ds.state_ == TDataSetState::dsCalcFields)
    r = ds.calcTarget_;
  if (!r) FieldsError("Dataset not in edit or insert mode");
  if (slot_ < 0) FieldsError("Field '" + name_ + "' has no value in this dataset");
  return r;
}

bool TzbField::IsNull() const {
  const TRecord* r = ReadRecord();
  return !r || dataSet_->data_->Layout().IsNull(r, static_cast<size_t>(slot_));
}

Variant TzbField::Value() const {
  // Comes before ReadRecord because an aggregate is computed by the data set and not read from the
  // active record.
  if (kind_ == TFieldKind::fkAggregate) return dataSet_->AggregateFieldValue(*this);
  const TRecord* r = ReadRecord();
  if (!r) return Variant::Null();
  return TzbMemTable::SlotValue(dataSet_->data_->Layout(), r, static_cast<size_t>(slot_));
}

// Returns a reference, so the cases without a value need the static empty string, which outlives
// the call.
const std::string& TzbField::AsBytes() const {
  static const std::string empty;
  const TRecord* r = ReadRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  if (!r || l.Kind(slot_) != TStorageKind::Str || l.IsNull(r, slot_)) return empty;
  return l.GetStr(r, static_cast<size_t>(slot_));
}

// The getters share the missing-record and null tests here, so their read functions can assume a
// slot with a value.
template <class T, class Read>
T TzbField::ReadValue(T ifNull, Read read) const {
  const TRecord* r = ReadRecord();
  if (!r) return ifNull;
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  if (l.IsNull(r, s)) return ifNull;
  return read(l, r, s);
}

// The type matters where one storage kind serves several: a stored integer 1 is "True" for a
// boolean column and "1" for the others.
AnsiString StoredValueText(const TRecordLayout& l, const TRecord* r, size_t s, TFieldType type) {
  if (l.IsNull(r, s)) return {};
  switch (l.Kind(s)) {
    case TStorageKind::Str:
      return l.GetStr(r, s);
    case TStorageKind::Int:
      if (type == TFieldType::ftBoolean) return l.GetInt(r, s) ? "True" : "False";
      return std::to_string(l.GetInt(r, s));
    case TStorageKind::Float:
      if (type == TFieldType::ftDate || type == TFieldType::ftDateTime ||
          type == TFieldType::ftTime || type == TFieldType::ftTimeStamp)
        return VarToStr(Variant::Date(l.GetFloat(r, s)));
      return FloatText(l.GetFloat(r, s));
    default:
      return AnsiString();
  }
}

AnsiString TzbField::AsString() const {
  return ReadValue<AnsiString>({}, [this](const TRecordLayout& l, const TRecord* r, size_t s) {
    return StoredValueText(l, r, s, type_);
  });
}

int64_t TzbField::AsLargeInt() const {
  return ReadValue<int64_t>(0, [](const TRecordLayout& l, const TRecord* r, size_t s) -> int64_t {
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        return l.GetInt(r, s);
      case TStorageKind::Float:
        // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<int64_t>(std::llround(l.GetFloat(r, s)));
      default:
        return Variant(l.GetStr(r, s)).AsInt64();
    }
  });
}

int32_t TzbField::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

double TzbField::AsFloat() const {
  return ReadValue<double>(0, [](const TRecordLayout& l, const TRecord* r, size_t s) -> double {
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        return static_cast<double>(l.GetInt(r, s));
      case TStorageKind::Float:
        return l.GetFloat(r, s);
      default:
        return Variant(l.GetStr(r, s)).AsDouble();
    }
  });
}

bool TzbField::AsBoolean() const {
  return ReadValue<bool>(false, [](const TRecordLayout& l, const TRecord* r, size_t s) -> bool {
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        return l.GetInt(r, s) != 0;
      case TStorageKind::Float:
        return l.GetFloat(r, s) != 0;
      default:
        return Variant(l.GetStr(r, s)).AsBool();
    }
  });
}

void TzbField::SetAsString(std::string_view v) {
  WriteValue([&] {
    TRecord* r = WriteRecord();
    const TRecordLayout& l = dataSet_->data_->Layout();
    size_t s = static_cast<size_t>(slot_);
    switch (l.Kind(s)) {
      case TStorageKind::Str:
        l.SetStr(r, s, v);
        return;
      case TStorageKind::Int:
      case TStorageKind::Float:
        // Empty text means no value for a number or boolean, while a text column above hands the
        // empty string to SetStr.
        if (v.empty()) {
          l.SetNull(r, s);
          return;
        }
        // Booleans sit in numeric storage, so they must branch off before the number conversion.
        // They also stay outside the try, so their conversion error is not reworded.
        if (type_ == TFieldType::ftBoolean) {
          SetAsBoolean(Variant(AnsiString(v)).AsBool());
          return;
        }
        // The conversion finishes before SetInt or SetFloat is entered, so text that fails to
        // convert leaves the old value in the slot.
        try {
          Variant x{AnsiString(v)};
          if (l.Kind(s) == TStorageKind::Int)
            l.SetInt(r, s, x.AsInt64());
          else
            l.SetFloat(r, s, x.AsDouble());
        } catch (const EVariantError&) {
          throw EConvertError("'" + AnsiString(v) + "' is not a valid value for field '" + name_ +
                              "'");
        }
        return;
      default:
        FieldsError("Field '" + name_ + "' cannot hold a value");
    }
  });
}

void TzbField::SetAsLargeInt(int64_t v) {
  WriteValue([&] {
    TRecord* r = WriteRecord();
    const TRecordLayout& l = dataSet_->data_->Layout();
    size_t s = static_cast<size_t>(slot_);
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        // Booleans are stored as 0 or 1 only: 5 is stored as 1.
        l.SetInt(r, s, type_ == TFieldType::ftBoolean ? (v != 0) : v);
        return;
      case TStorageKind::Float:
        l.SetFloat(r, s, static_cast<double>(v));
        return;
      case TStorageKind::Str:
        l.SetStr(r, s, std::to_string(v));
        return;
      default:
        FieldsError("Field '" + name_ + "' cannot hold a value");
    }
  });
}

void TzbField::SetAsFloat(double v) {
  WriteValue([&] {
    TRecord* r = WriteRecord();
    const TRecordLayout& l = dataSet_->data_->Layout();
    size_t s = static_cast<size_t>(slot_);
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        // A boolean is tested before rounding: 0.3 counts as true, though it would round to 0.
        l.SetInt(r, s,
                 type_ == TFieldType::ftBoolean ? (v != 0) : static_cast<int64_t>(std::llround(v)));
        return;
      case TStorageKind::Float:
        l.SetFloat(r, s, v);
        return;
      case TStorageKind::Str:
        l.SetStr(r, s, FloatText(v));
        return;
      default:
        FieldsError("Field '" + name_ + "' cannot hold a value");
    }
  });
}

void TzbField::SetAsBoolean(bool v) {
  WriteValue([&] {
    // A field without a slot takes the second branch, where WriteRecord raises the error.
    if (dataSet_->data_ && slot_ >= 0 &&
        dataSet_->data_->Layout().Kind(static_cast<size_t>(slot_)) == TStorageKind::Str)
      SetAsString(v ? "True" : "False");
    else
      SetAsLargeInt(v ? 1 : 0);
  });
}

void TzbField::SetBytes(const void* data, size_t size) {
  WriteValue([&] {
    TRecord* r = WriteRecord();
    const TRecordLayout& l = dataSet_->data_->Layout();
    size_t s = static_cast<size_t>(slot_);
    if (l.Kind(s) != TStorageKind::Str)
      FieldsError("Field '" + name_ + "' is not a text or large-object field");
    l.SetStr(r, s, std::string_view(static_cast<const char*>(data), size));
  });
}

void TzbField::SetValue(const Variant& v) {
  WriteValue([&] {
    if (VarIsClear(v)) {
      Clear();
      return;
    }
    // Byte arrays are taken out before the switch, whose default would turn them into text.
    if (v.IsByteArray()) {
      SetBytes(v.ArrayData(), v.ArrayDataSize());
      return;
    }
    switch (v.VarType()) {
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord:
      case varInt64:
        SetAsLargeInt(v.AsInt64());
        return;
      case varBoolean:
        SetAsBoolean(v.AsBool());
        return;
      case varSingle:
      case varDouble:
      case varCurrency:
      case varDate:
        SetAsFloat(v.AsDouble());
        return;
      default:
        SetAsString(v.AsString());
    }
  });
}

void TzbField::Clear() {
  WriteValue([&] {
    TRecord* r = WriteRecord();
    dataSet_->data_->Layout().SetNull(r, static_cast<size_t>(slot_));
  });
}

}  // namespace zb
