#include "classlib/dataset/mem_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace zb {

std::vector<AnsiString> SplitFieldNames(std::string_view names) {
  std::vector<AnsiString> out;
  size_t b = 0;
  while (b <= names.size()) {
    size_t e = names.find(';', b);
    if (e == std::string_view::npos) e = names.size();
    std::string_view part = names.substr(b, e - b);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    b = e + 1;
  }
  return out;
}

namespace {
[[noreturn]] void DbError(const AnsiString& text) { throw EDatabaseError(text); }

bool ContainsName(const std::vector<AnsiString>& list, std::string_view name) {
  for (const auto& n : list)
    if (SameText(n, name)) return true;
  return false;
}

AnsiString FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}
}  // namespace

// ---- definitions

void TzbFieldDefs::Add(const AnsiString& name, TFieldType type, int32_t size, bool required) {
  if (IndexOf(name) >= 0) DbError("Duplicate field name '" + name + "'");
  items_.push_back({name, type, size, required});
}

int TzbFieldDefs::IndexOf(std::string_view name) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void TzbIndexDefs::Add(TzbIndexDef def) { items_.push_back(std::move(def)); }

int TzbIndexDefs::IndexOf(std::string_view name) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const TzbIndexDef* TzbIndexDefs::Find(std::string_view name) const noexcept {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &items_[static_cast<size_t>(i)];
}

// ---- fields

TzbField::TzbField(TzbMemTable* dataSet, AnsiString name, TFieldType type, int32_t size,
                   TFieldKind kind, bool required)
    : dataSet_(dataSet), name_(std::move(name)), type_(type), size_(size), kind_(kind),
      required_(required) {}

void TzbField::SetFieldKind(TFieldKind k) {
  if (dataSet_->state_ != TDataSetState::dsOpening) dataSet_->CheckInactive();
  kind_ = k;
}

const TRecord* TzbField::ReadRecord() const {
  if (slot_ < 0) return nullptr;
  return dataSet_->ActiveRecord();
}

TRecord* TzbField::WriteRecord() {
  TzbMemTable& ds = *dataSet_;
  TRecord* r = nullptr;
  if (ds.directRec_) r = ds.directRec_;
  else if (ds.state_ == TDataSetState::dsEdit || ds.state_ == TDataSetState::dsInsert) r = ds.editBuf_;
  else if (ds.state_ == TDataSetState::dsCalcFields) r = ds.calcTarget_;
  if (!r) DbError("Dataset not in edit or insert mode");
  if (slot_ < 0) DbError("Field '" + name_ + "' has no value in this dataset");
  return r;
}

bool TzbField::IsNull() const {
  const TRecord* r = ReadRecord();
  return !r || dataSet_->data_->Layout().IsNull(r, static_cast<size_t>(slot_));
}

Variant TzbField::Value() const {
  if (kind_ == TFieldKind::fkAggregate) return dataSet_->AggregateFieldValue(*this);
  const TRecord* r = ReadRecord();
  if (!r) return Variant::Null();
  return TzbMemTable::SlotValue(dataSet_->data_->Layout(), r, static_cast<size_t>(slot_));
}

const std::string& TzbField::AsBytes() const {
  static const std::string empty;
  const TRecord* r = ReadRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  if (!r || l.Kind(slot_) != TStorageKind::Str || l.IsNull(r, slot_)) return empty;
  return l.GetStr(r, static_cast<size_t>(slot_));
}

template <class T, class Read>
T TzbField::ReadValue(T ifNull, Read read) const {
  const TRecord* r = ReadRecord();
  if (!r) return ifNull;
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  if (l.IsNull(r, s)) return ifNull;
  return read(l, r, s);
}

AnsiString TzbField::AsString() const {
  return ReadValue<AnsiString>(
      {}, [this](const TRecordLayout& l, const TRecord* r, size_t s) -> AnsiString {
        switch (l.Kind(s)) {
          case TStorageKind::Str:
            return l.GetStr(r, s);
          case TStorageKind::Int:
            if (type_ == TFieldType::ftBoolean) return l.GetInt(r, s) ? "True" : "False";
            return std::to_string(l.GetInt(r, s));
          case TStorageKind::Float:
            if (type_ == TFieldType::ftDate || type_ == TFieldType::ftDateTime ||
                type_ == TFieldType::ftTime || type_ == TFieldType::ftTimeStamp)
              return VarToStr(Variant::Date(l.GetFloat(r, s)));
            return FloatText(l.GetFloat(r, s));
          default:
            return AnsiString();
        }
      });
}

int64_t TzbField::AsLargeInt() const {
  return ReadValue<int64_t>(0, [](const TRecordLayout& l, const TRecord* r, size_t s) -> int64_t {
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        return l.GetInt(r, s);
      case TStorageKind::Float:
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
  TRecord* r = WriteRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  switch (l.Kind(s)) {
    case TStorageKind::Str:
      l.SetStr(r, s, v);
      return;
    case TStorageKind::Int:
    case TStorageKind::Float:
      if (v.empty()) {
        l.SetNull(r, s);
        return;
      }
      if (type_ == TFieldType::ftBoolean) {
        SetAsBoolean(Variant(AnsiString(v)).AsBool());
        return;
      }
      try {
        Variant x{AnsiString(v)};
        if (l.Kind(s) == TStorageKind::Int) l.SetInt(r, s, x.AsInt64());
        else l.SetFloat(r, s, x.AsDouble());
      } catch (const EVariantError&) {
        throw EConvertError("'" + AnsiString(v) + "' is not a valid value for field '" + name_ + "'");
      }
      return;
    default:
      DbError("Field '" + name_ + "' cannot hold a value");
  }
}

void TzbField::SetAsLargeInt(int64_t v) {
  TRecord* r = WriteRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  switch (l.Kind(s)) {
    case TStorageKind::Int: l.SetInt(r, s, type_ == TFieldType::ftBoolean ? (v != 0) : v); return;
    case TStorageKind::Float: l.SetFloat(r, s, static_cast<double>(v)); return;
    case TStorageKind::Str: l.SetStr(r, s, std::to_string(v)); return;
    default: DbError("Field '" + name_ + "' cannot hold a value");
  }
}

void TzbField::SetAsFloat(double v) {
  TRecord* r = WriteRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  switch (l.Kind(s)) {
    case TStorageKind::Int:
      l.SetInt(r, s, type_ == TFieldType::ftBoolean ? (v != 0) : static_cast<int64_t>(std::llround(v)));
      return;
    case TStorageKind::Float: l.SetFloat(r, s, v); return;
    case TStorageKind::Str: l.SetStr(r, s, FloatText(v)); return;
    default: DbError("Field '" + name_ + "' cannot hold a value");
  }
}

void TzbField::SetAsBoolean(bool v) {
  if (dataSet_->data_ && slot_ >= 0 &&
      dataSet_->data_->Layout().Kind(static_cast<size_t>(slot_)) == TStorageKind::Str)
    SetAsString(v ? "True" : "False");
  else
    SetAsLargeInt(v ? 1 : 0);
}

void TzbField::SetBytes(const void* data, size_t size) {
  TRecord* r = WriteRecord();
  const TRecordLayout& l = dataSet_->data_->Layout();
  size_t s = static_cast<size_t>(slot_);
  if (l.Kind(s) != TStorageKind::Str) DbError("Field '" + name_ + "' is not a text or large-object field");
  l.SetStr(r, s, std::string_view(static_cast<const char*>(data), size));
}

void TzbField::SetValue(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  if (v.IsByteArray()) {
    SetBytes(v.ArrayData(), v.ArrayDataSize());
    return;
  }
  switch (v.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      SetAsLargeInt(v.AsInt64());
      return;
    case varBoolean:
      SetAsBoolean(v.AsBool());
      return;
    case varSingle: case varDouble: case varCurrency: case varDate:
      SetAsFloat(v.AsDouble());
      return;
    default:
      SetAsString(v.AsString());
  }
}

void TzbField::Clear() {
  TRecord* r = WriteRecord();
  dataSet_->data_->Layout().SetNull(r, static_cast<size_t>(slot_));
}

// ---- dataset

TzbMemTable::TzbMemTable() = default;

TzbMemTable::~TzbMemTable() {
  try {
    if (master_) {
      auto& d = master_->details_;
      d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (TzbMemTable* d : details_) d->master_ = nullptr;
    FreeBuffers();
    if (directRec_ && data_) data_->Layout().Free(directRec_);
  } catch (...) {
  }
}

void TzbMemTable::FreeBuffers() noexcept {
  if (!data_) return;
  const TRecordLayout& l = data_->Layout();
  l.Free(editBuf_);
  l.Free(calcBuf_);
  editBuf_ = calcBuf_ = nullptr;
  editTarget_ = nullptr;
  calcFor_ = nullptr;
}

TzbField* TzbMemTable::AddField(const AnsiString& name, TFieldType type, int32_t size,
                                TFieldKind kind, bool required) {
  CheckInactive();
  if (FindField(name)) DbError("Duplicate field name '" + name + "'");
  fields_.push_back(std::make_unique<TzbField>(this, name, type, size, kind, required));
  fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
  defaultFields_ = false;
  return fields_.back().get();
}

void TzbMemTable::ClearFields() {
  CheckInactive();
  fields_.clear();
  defaultFields_ = false;
}

TzbField* TzbMemTable::FindField(std::string_view name) const noexcept {
  for (const auto& f : fields_)
    if (SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TzbField* TzbMemTable::FieldByName(std::string_view name) const {
  TzbField* f = FindField(name);
  if (!f) DbError("Field '" + AnsiString(name) + "' not found");
  return f;
}

void TzbMemTable::CheckActive() const {
  if (!Active()) DbError("Cannot perform this operation on a closed dataset");
}
void TzbMemTable::CheckInactive() const {
  if (Active()) DbError("Cannot perform this operation on an open dataset");
}

void TzbMemTable::SetState(TDataSetState s) {
  if (state_ == s) return;
  state_ = s;
  DataEvent(TDataEvent::deUpdateState);
}

void TzbMemTable::AttachTo(TzbMemTable* source) {
  CheckInactive();
  if (!source) {
    attachedTo_ = nullptr;
    attachData_ = nullptr;
    return;
  }
  source->CheckActive();
  attachedTo_ = source->attachedTo_ ? source->attachedTo_ : source;
  attachData_ = source->data_;
}

bool TzbMemTable::LogChanges() const noexcept {
  return data_ ? data_->LogChanges() : logChangesPending_;
}

void TzbMemTable::SetLogChanges(bool on) {
  logChangesPending_ = on;
  if (data_) data_->SetLogChanges(on);
}

void TzbMemTable::BindFields() {
  const auto& tf = data_->Fields();
  for (auto& f : fields_) f->slot_ = -1;
  for (auto& f : fields_) {
    if (f->kind_ == TFieldKind::fkAggregate) continue;
    int slot = data_->FieldIndex(f->FieldName());
    if (slot >= 0 && tf[static_cast<size_t>(slot)].DataType == f->DataType()) f->slot_ = slot;
  }
  calcOnRead_ = anyCalc_ = false;
  for (auto& f : fields_) {
    if (f->kind_ == TFieldKind::fkCalculated || f->kind_ == TFieldKind::fkLookup) calcOnRead_ = true;
    if (!f->IsStored() && f->kind_ != TFieldKind::fkAggregate) anyCalc_ = true;
    if (f->kind_ == TFieldKind::fkInternalCalc) anyCalc_ = true;
  }
}

void TzbMemTable::Open() {
  if (Active()) return;
  DoBeforeOpen();
  state_ = TDataSetState::dsOpening;
  try {
    if (attachData_) {
      data_ = attachData_;
      if (fields_.empty()) {
        for (const auto& f : data_->Fields()) {
          if (f.Kind != TFieldKind::fkData && f.Kind != TFieldKind::fkInternalCalc) continue;
          fields_.push_back(std::make_unique<TzbField>(this, f.Name, f.DataType, f.Size, f.Kind, false));
          fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
        }
        defaultFields_ = true;
      }
    } else {
      if (fields_.empty()) {
        for (size_t i = 0; i < fieldDefs_.Count(); ++i) {
          const auto& d = fieldDefs_[i];
          fields_.push_back(std::make_unique<TzbField>(this, d.Name, d.DataType, d.Size,
                                                       TFieldKind::fkData, d.Required));
          fields_.back()->index_ = static_cast<int>(fields_.size() - 1);
        }
        defaultFields_ = true;
      }
      DoBeforeBind();
      std::vector<TTableField> tf;
      for (const auto& f : fields_) {
        if (f->kind_ == TFieldKind::fkAggregate) continue;
        if (StorageOf(f->DataType()) == TStorageKind::None)
          DbError(AnsiString("Field type ") + FieldTypeName(f->DataType()) + " is not supported");
        tf.push_back({f->FieldName(), f->DataType(), f->Size(), f->FieldKind()});
      }
      if (tf.empty()) DbError("Dataset has no fields");
      data_ = TzbTableData::Create(std::move(tf));
      data_->SetLogChanges(logChangesPending_);
    }
    if (attachData_) DoBeforeBind();
    BindFields();
    for (size_t i = 0; i < indexDefs_.Count(); ++i)
      if (!HasLiveIndex(indexDefs_[i].Name)) AddLiveIndex(indexDefs_[i]);
    for (auto& ix : liveIndexes_) {
      ix->rows.clear();
      ix->stamp = 0;
      CompileIndex(*ix);
    }
    ResolveCurrentIndex();
    CompileFilter();
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    data_ = nullptr;
    if (defaultFields_) {
      fields_.clear();
      defaultFields_ = false;
    }
    throw;
  }
  viewDirty_ = true;
  SetState(TDataSetState::dsBrowse);
  First();
  DoAfterOpen();
  NotifyDetails();
}

void TzbMemTable::Close() {
  if (!Active()) return;
  DoBeforeClose();
  EndLoad();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  FreeBuffers();
  if (directRec_) {
    data_->Layout().Free(directRec_);
    directRec_ = nullptr;
  }
  view_.clear();
  view_.shrink_to_fit();
  for (auto& ix : liveIndexes_) {
    ix->rows.clear();
    ix->rows.shrink_to_fit();
    ix->stamp = 0;
  }
  curIndex_ = nullptr;
  filter_.reset();
  data_ = nullptr;
  attachData_ = nullptr;
  attachedTo_ = nullptr;
  for (auto& f : fields_) f->slot_ = -1;
  if (defaultFields_) {
    fields_.clear();
    defaultFields_ = false;
  }
  eof_ = bof_ = true;
  pos_ = 0;
  SetState(TDataSetState::dsInactive);
  DoAfterUnbind();
  DoAfterClose();
  NotifyDetails();
}

void TzbMemTable::CheckBrowseMode() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
}

// ---- indexes

void TzbMemTable::AddLiveIndex(const TzbIndexDef& def, bool internal) {
  if (HasLiveIndex(def.Name)) DbError("Index '" + def.Name + "' already exists");
  auto ix = std::make_unique<TLiveIndex>();
  ix->def = def;
  ix->internal = internal;
  if (data_) CompileIndex(*ix);
  liveIndexes_.push_back(std::move(ix));
}

void TzbMemTable::DeleteLiveIndex(std::string_view name) {
  for (auto it = liveIndexes_.begin(); it != liveIndexes_.end(); ++it) {
    if (!SameText((*it)->def.Name, name)) continue;
    if (curIndex_ == it->get()) {
      curIndex_ = nullptr;
      viewDirty_ = true;
    }
    liveIndexes_.erase(it);
    return;
  }
}

bool TzbMemTable::HasLiveIndex(std::string_view name) const noexcept {
  for (const auto& ix : liveIndexes_)
    if (SameText(ix->def.Name, name)) return true;
  return false;
}

const AnsiString* TzbMemTable::FindLiveIndexByFields(std::string_view fields) const noexcept {
  auto want = SplitFieldNames(fields);
  for (const auto& ix : liveIndexes_) {
    auto have = SplitFieldNames(ix->def.Fields);
    if (have.size() != want.size() || !ix->def.DescFields.empty() ||
        !ix->def.CaseInsFields.empty() || (ix->def.Options & (ixDescending | ixCaseInsensitive)))
      continue;
    bool same = true;
    for (size_t i = 0; i < have.size() && same; ++i) same = SameText(have[i], want[i]);
    if (same) return &ix->def.Name;
  }
  return nullptr;
}

std::vector<TzbIndexDef> TzbMemTable::LiveIndexDefs(bool includeInternal) const {
  std::vector<TzbIndexDef> out;
  for (const auto& ix : liveIndexes_)
    if (includeInternal || !ix->internal) out.push_back(ix->def);
  return out;
}

void TzbMemTable::CompileIndex(TLiveIndex& ix) {
  ix.key.clear();
  auto names = SplitFieldNames(ix.def.Fields);
  auto desc = SplitFieldNames(ix.def.DescFields);
  auto ci = SplitFieldNames(ix.def.CaseInsFields);
  // Descending fields outside the field list join the key after it.
  for (const auto& d : desc)
    if (!ContainsName(names, d)) names.push_back(d);
  for (const auto& n : names) {
    int slot = data_->FieldIndex(n);
    if (slot < 0) DbError("Field '" + n + "' not found");
    size_t s = static_cast<size_t>(slot);
    ix.key.push_back({s, data_->Layout().Kind(s),
                      (ix.def.Options & ixDescending) != 0 || ContainsName(desc, n),
                      (ix.def.Options & ixCaseInsensitive) != 0 || ContainsName(ci, n)});
  }
}

bool TzbMemTable::Less(const TLiveIndex& ix, const TRecord* a, const TRecord* b) const {
  const TRecordLayout& l = data_->Layout();
  for (const TKeyPart& k : ix.key) {
    int c;
    bool na = l.IsNull(a, k.slot), nb = l.IsNull(b, k.slot);
    if (na || nb) {
      c = na == nb ? 0 : na ? -1 : 1;
    } else {
      switch (k.kind) {
        case TStorageKind::Int: {
          int64_t x = l.GetInt(a, k.slot), y = l.GetInt(b, k.slot);
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Float: {
          double x = l.GetFloat(a, k.slot), y = l.GetFloat(b, k.slot);
          c = x < y ? -1 : x > y ? 1 : 0;
          break;
        }
        case TStorageKind::Str:
          c = k.ci ? AnsiCompareText(l.GetStr(a, k.slot), l.GetStr(b, k.slot))
                   : AnsiCompareStr(l.GetStr(a, k.slot), l.GetStr(b, k.slot));
          break;
        default:
          c = 0;
      }
    }
    if (c != 0) return k.desc ? c > 0 : c < 0;
  }
  return a->UniqueRecNo < b->UniqueRecNo;
}

void TzbMemTable::EnsureIndex(TLiveIndex& ix) {
  if (ix.stamp == data_->Stamp()) return;
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  if (ix.key.empty()) CompileIndex(ix);
  ix.rows.clear();
  ix.rows.reserve(data_->LiveCount());
  for (TRecord* r : data_->Records())
    if (r->State != TUpdateStatus::usDeleted) ix.rows.push_back(r);
  std::sort(ix.rows.begin(), ix.rows.end(),
            [&](const TRecord* a, const TRecord* b) { return Less(ix, a, b); });
  ix.stamp = data_->Stamp();
}

void TzbMemTable::ResolveCurrentIndex() {
  curIndex_ = nullptr;
  if (!indexName_.empty()) {
    for (auto& ix : liveIndexes_)
      if (SameText(ix->def.Name, indexName_)) curIndex_ = ix.get();
    if (!curIndex_) DbError("Index '" + indexName_ + "' not found");
  } else if (!indexFieldNames_.empty()) {
    const AnsiString* name = FindLiveIndexByFields(indexFieldNames_);
    if (!name) {
      TzbIndexDef def;
      def.Name = "\x01" + indexFieldNames_;  // internal, never clashes with a user's name
      def.Fields = indexFieldNames_;
      AddLiveIndex(def, true);
      name = &liveIndexes_.back()->def.Name;
    }
    for (auto& ix : liveIndexes_)
      if (&ix->def.Name == name) curIndex_ = ix.get();
  }
  viewDirty_ = true;
}

void TzbMemTable::SetIndexName(const AnsiString& name) {
  if (Active()) CheckBrowseMode();
  AnsiString oldName = indexName_, oldFields = indexFieldNames_;
  indexName_ = name;
  if (!name.empty()) indexFieldNames_.clear();
  if (!Active()) return;
  if (!name.empty() && !HasLiveIndex(name)) {
    const TzbIndexDef* def = indexDefs_.Find(name);
    if (def) AddLiveIndex(*def);
  }
  SwitchIndex(oldName, oldFields);
}

void TzbMemTable::SetIndexFieldNames(const AnsiString& names) {
  if (Active()) CheckBrowseMode();
  AnsiString oldName = indexName_, oldFields = indexFieldNames_;
  indexFieldNames_ = names;
  if (!names.empty()) indexName_.clear();
  if (!Active()) return;
  SwitchIndex(oldName, oldFields);
}

void TzbMemTable::SwitchIndex(const AnsiString& oldName, const AnsiString& oldFields) {
  try {
    ResolveCurrentIndex();
  } catch (...) {
    indexName_ = oldName;
    indexFieldNames_ = oldFields;
    ResolveCurrentIndex();
    throw;
  }
  wantCurrent_ = pos_ < view_.size() ? view_[pos_] : nullptr;
  DoIndexChanged();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- filter

void TzbMemTable::CompileFilter() {
  filter_.reset();
  if (!data_ || !filtered_) return;
  std::string_view t = filterText_;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  if (t.empty()) return;
  auto resolve = [this](std::string_view name, int& slot, TFieldType& type) {
    TzbField* f = FindField(name);
    if (!f || f->FieldNo() < 0) return false;
    slot = f->FieldNo();
    type = f->DataType();
    return true;
  };
  filter_ = TzbFilterExpr::Compile(filterText_, resolve, (filterOptions_ & foCaseInsensitive) != 0);
}

void TzbMemTable::SetFilter(const AnsiString& text) {
  if (text == filterText_) return;
  AnsiString old = filterText_;
  filterText_ = text;
  if (Active()) RecompileFilter(old, filtered_);
}

void TzbMemTable::SetFiltered(bool on) {
  if (on == filtered_) return;
  filtered_ = on;
  if (Active()) RecompileFilter(filterText_, !on);
}

void TzbMemTable::SetFilterOptions(TFilterOptions o) {
  filterOptions_ = o;
  if (!Active()) return;
  CompileFilter();
  FilterChanged();
}

void TzbMemTable::RecompileFilter(const AnsiString& oldText, bool oldFiltered) {
  CheckBrowseMode();
  try {
    CompileFilter();
  } catch (...) {
    filterText_ = oldText;
    filtered_ = oldFiltered;
    CompileFilter();
    throw;
  }
  FilterChanged();
}

void TzbMemTable::FilterChanged() {
  viewDirty_ = true;
  DoFilterChanged();
  First();
}

bool TzbMemTable::FilterActive() const noexcept {
  return (filtered_ && (filter_ || OnFilterRecord)) ||
         (master_ && !masterFields_.empty() && !detailFields_.empty());
}

bool TzbMemTable::RecordPassesFilter(const TRecord* r) {
  if (filtered_ && filter_ && !filter_->Matches(data_->Layout(), r)) return false;
  if (master_ && !masterFields_.empty() && !detailFields_.empty()) {
    if (!master_->Active()) return false;
    auto mf = SplitFieldNames(masterFields_);
    auto df = SplitFieldNames(detailFields_);
    size_t n = std::min(mf.size(), df.size());
    for (size_t i = 0; i < n; ++i) {
      Variant mv = master_->FieldByName(mf[i])->Value();
      TzbField* d = FieldByName(df[i]);
      if (d->FieldNo() < 0) return false;
      Variant dv = SlotValue(data_->Layout(), r, static_cast<size_t>(d->FieldNo()));
      if (mv.IsNull() || dv.IsNull() || !VarSameValue(mv, dv)) return false;
    }
  }
  if (filtered_ && OnFilterRecord) {
    TRecord* saved = directRec_;
    TDataSetState savedState = state_;
    directRec_ = const_cast<TRecord*>(r);
    state_ = TDataSetState::dsFilter;
    bool accept = true;
    try {
      OnFilterRecord(*this, accept);
    } catch (...) {
      directRec_ = saved;
      state_ = savedState;
      throw;
    }
    directRec_ = saved;
    state_ = savedState;
    return accept;
  }
  return true;
}

// ---- view

void TzbMemTable::EnsureView() {
  if (!data_) return;
  if (viewDirty_ || viewStamp_ != data_->Stamp()) RebuildView();
}

void TzbMemTable::RebuildView() {
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  const TRecord* cur = wantCurrent_ ? wantCurrent_ : (pos_ < view_.size() ? view_[pos_] : nullptr);
  wantCurrent_ = nullptr;
  const std::vector<TRecord*>* rows;
  std::vector<TRecord*> storage;
  if (curIndex_) {
    EnsureIndex(*curIndex_);
    rows = &curIndex_->rows;
  } else {
    storage.reserve(data_->LiveCount());
    for (TRecord* r : data_->Records())
      if (r->State != TUpdateStatus::usDeleted) storage.push_back(r);
    rows = &storage;
  }
  if (FilterActive()) {
    std::vector<TRecord*> v;
    for (TRecord* r : *rows)
      if (RecordPassesFilter(r)) v.push_back(r);
    view_.swap(v);
  } else if (rows == &storage) {
    view_.swap(storage);
  } else {
    view_ = *rows;
  }
  viewStamp_ = data_->Stamp();
  viewDirty_ = false;
  calcFor_ = nullptr;
  size_t found = view_.size();
  if (cur)
    for (size_t i = 0; i < view_.size(); ++i)
      if (view_[i] == cur) {
        found = i;
        break;
      }
  if (found < view_.size()) pos_ = found;
  else if (pos_ >= view_.size()) pos_ = view_.empty() ? 0 : view_.size() - 1;
  if (view_.empty()) eof_ = bof_ = true;
}

const std::vector<TRecord*>& TzbMemTable::ViewRecords() {
  CheckActive();
  EnsureView();
  return view_;
}

const TRecord* TzbMemTable::ActiveRecord() {
  if (directRec_) return directRec_;
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return editBuf_;
    case TDataSetState::dsCalcFields:
      return calcTarget_;
    case TDataSetState::dsInactive:
      return nullptr;
    default:
      break;
  }
  EnsureView();
  if (view_.empty()) return nullptr;
  TRecord* r = view_[pos_];
  if (!calcOnRead_) return r;
  if (calcFor_ != r || calcStamp_ != data_->Stamp()) {
    const TRecordLayout& l = data_->Layout();
    if (!calcBuf_) calcBuf_ = l.New();
    l.CopyValues(calcBuf_, r);
    calcBuf_->UniqueRecNo = r->UniqueRecNo;
    calcFor_ = r;
    calcStamp_ = data_->Stamp();
    CalculateFields(calcBuf_);
  }
  return calcBuf_;
}

void TzbMemTable::SetDirectRecord(TRecord* r, TDataSetState state) {
  directRec_ = r;
  state_ = r ? state : TDataSetState::dsBrowse;
}

void TzbMemTable::CalculateFields(TRecord* r) {
  TDataSetState savedState = state_;
  TRecord* savedTarget = calcTarget_;
  TRecord* savedDirect = directRec_;
  state_ = TDataSetState::dsCalcFields;
  calcTarget_ = r;
  directRec_ = nullptr;
  auto restore = [&] {
    state_ = savedState;
    calcTarget_ = savedTarget;
    directRec_ = savedDirect;
  };
  try {
    for (auto& f : fields_)
      if (f->kind_ == TFieldKind::fkLookup && f->slot_ >= 0) ComputeLookupField(f.get());
    DoOnCalcFields();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TzbMemTable::ComputeLookupField(TzbField* f) {
  if (!f->LookupDataSet || !f->LookupDataSet->Active()) {
    f->Clear();
    return;
  }
  auto keys = SplitFieldNames(f->KeyFields);
  Variant kv;
  if (keys.size() == 1) {
    kv = FieldByName(keys[0])->Value();
  } else {
    std::vector<Variant> vs;
    for (const auto& k : keys) vs.push_back(FieldByName(k)->Value());
    kv = VarArrayOf(vs);
  }
  f->SetValue(f->LookupDataSet->Lookup(f->LookupKeyFields, kv, f->LookupResultField));
}

Variant TzbMemTable::SlotValue(const TRecordLayout& l, const TRecord* r, size_t slot) {
  if (l.IsNull(r, slot)) return Variant::Null();
  switch (l.Type(slot)) {
    case TFieldType::ftBoolean: return Variant(l.GetInt(r, slot) != 0);
    case TFieldType::ftSmallint: return Variant(static_cast<int16_t>(l.GetInt(r, slot)));
    case TFieldType::ftWord: return Variant(static_cast<int32_t>(l.GetInt(r, slot)));
    case TFieldType::ftLargeint: return Variant(static_cast<int64_t>(l.GetInt(r, slot)));
    case TFieldType::ftCurrency: return Variant::CurrencyFromDouble(l.GetFloat(r, slot));
    case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
      return Variant::Date(l.GetFloat(r, slot));
    case TFieldType::ftBytes: case TFieldType::ftVarBytes: {
      const std::string& s = l.GetStr(r, slot);
      return Variant::ByteArray(s.data(), s.size());
    }
    default:
      break;
  }
  switch (l.Kind(slot)) {
    case TStorageKind::Int: return Variant(static_cast<int32_t>(l.GetInt(r, slot)));
    case TStorageKind::Float: return Variant(l.GetFloat(r, slot));
    case TStorageKind::Str: return Variant(l.GetStr(r, slot));
    default: return Variant::Null();
  }
}

// ---- navigation

void TzbMemTable::Scrolled() {
  calcFor_ = nullptr;
  DoAfterScroll();
  DataEvent(TDataEvent::deDataSetScroll);
  NotifyDetails();
}

void TzbMemTable::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  EnsureView();
  pos_ = 0;
  bof_ = true;
  eof_ = view_.empty();
  Scrolled();
}

void TzbMemTable::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  EnsureView();
  pos_ = view_.empty() ? 0 : view_.size() - 1;
  eof_ = true;
  bof_ = view_.empty();
  Scrolled();
}

int32_t TzbMemTable::MoveBy(int32_t distance) {
  CheckBrowseMode();
  EnsureView();
  if (distance == 0) return 0;
  DoBeforeScroll();
  int64_t target = static_cast<int64_t>(pos_) + distance;
  int64_t last = static_cast<int64_t>(view_.size()) - 1;
  eof_ = bof_ = false;
  if (view_.empty()) {
    eof_ = bof_ = true;
    target = 0;
  } else if (target > last) {
    target = last;
    eof_ = true;
  } else if (target < 0) {
    target = 0;
    bof_ = true;
  }
  int32_t moved = static_cast<int32_t>(target - static_cast<int64_t>(pos_));
  pos_ = static_cast<size_t>(target);
  Scrolled();
  return moved;
}

void TzbMemTable::Next() { MoveBy(1); }
void TzbMemTable::Prior() { MoveBy(-1); }

bool TzbMemTable::IsEmpty() {
  CheckActive();
  EnsureView();
  return view_.empty();
}

int32_t TzbMemTable::RecordCount() {
  if (!Active()) return 0;
  EnsureView();
  return static_cast<int32_t>(view_.size());
}

int32_t TzbMemTable::RecNo() {
  if (!Active()) return 0;
  if (state_ == TDataSetState::dsInsert) return 0;
  EnsureView();
  return view_.empty() ? 0 : static_cast<int32_t>(pos_ + 1);
}

void TzbMemTable::SetRecNo(int32_t recNo) {
  CheckBrowseMode();
  EnsureView();
  if (view_.empty()) return;
  int64_t t = std::clamp<int64_t>(recNo, 1, static_cast<int64_t>(view_.size()));
  DoBeforeScroll();
  pos_ = static_cast<size_t>(t - 1);
  eof_ = bof_ = false;
  Scrolled();
}

int64_t TzbMemTable::GetBookmark() {
  if (!Active()) return -1;
  EnsureView();
  return view_.empty() ? -1 : static_cast<int64_t>(view_[pos_]->UniqueRecNo);
}

bool TzbMemTable::BookmarkValid(int64_t bookmark) {
  if (!Active() || bookmark < 0) return false;
  EnsureView();
  for (TRecord* r : view_)
    if (r->UniqueRecNo == bookmark) return true;
  return false;
}

void TzbMemTable::GotoBookmark(int64_t bookmark) {
  CheckBrowseMode();
  EnsureView();
  for (size_t i = 0; i < view_.size(); ++i)
    if (view_[i]->UniqueRecNo == bookmark) {
      DoBeforeScroll();
      pos_ = i;
      eof_ = bof_ = false;
      Scrolled();
      return;
    }
  DbError("Record not found");
}

// ---- editing

void TzbMemTable::Append() { Insert(); }

void TzbMemTable::Insert() {
  CheckBrowseMode();
  DoBeforeInsert();
  DoBeforeScroll();
  FreeBuffers();
  editBuf_ = data_->Layout().New();
  editTarget_ = nullptr;
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  DoAfterInsert();
  DoAfterScroll();
}

void TzbMemTable::Edit() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  CheckActive();
  EnsureView();
  if (view_.empty()) {
    Insert();
    return;
  }
  DoBeforeEdit();
  FreeBuffers();
  editTarget_ = view_[pos_];
  editBuf_ = data_->Layout().Clone(editTarget_);
  SetState(TDataSetState::dsEdit);
  if (calcOnRead_) CalculateFields(editBuf_);
  DoAfterEdit();
}

void TzbMemTable::Post() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
    CheckActive();
    return;
  }
  DoBeforePost();
  if (anyCalc_ || OnCalcFields) CalculateFields(editBuf_);
  const TRecordLayout& l = data_->Layout();
  for (auto& f : fields_)
    if (f->Required() && f->IsStored() && f->slot_ >= 0 &&
        l.IsNull(editBuf_, static_cast<size_t>(f->slot_)))
      DbError("Field '" + f->FieldName() + "' must have a value");
  TRecord* changed;
  {
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    uint64_t before = data_->Stamp();
    if (state_ == TDataSetState::dsInsert) {
      changed = l.Clone(editBuf_);
      data_->Store(changed, true);
    } else {
      changed = editTarget_;
      data_->BeginChange(changed);
      l.CopyValues(changed, editBuf_);
      data_->EndChange(changed);
    }
    AfterChange(changed, false, state_ == TDataSetState::dsInsert, before);
    lastPosted_ = changed;
  }
  FreeBuffers();
  SetState(TDataSetState::dsBrowse);
  DoAfterPost();
  DataEvent(TDataEvent::deDataSetChange);
  NotifyDetails();
}

void TzbMemTable::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DoBeforeCancel();
  FreeBuffers();
  SetState(TDataSetState::dsBrowse);
  DoAfterCancel();
  DataEvent(TDataEvent::deDataSetChange);
}

void TzbMemTable::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  CheckBrowseMode();
  EnsureView();
  if (view_.empty()) DbError("Cannot perform this operation on an empty dataset");
  DoBeforeDelete();
  DoBeforeScroll();
  {
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    TRecord* r = view_[pos_];
    uint64_t before = data_->Stamp();
    if (lastPosted_ == r) lastPosted_ = nullptr;
    data_->Delete(r);
    AfterChange(r, true, false, before);
  }
  calcFor_ = nullptr;
  DoAfterDelete();
  Scrolled();
  DataEvent(TDataEvent::deDataSetChange);
}

void TzbMemTable::AfterChange(TRecord* r, bool removed, bool inserted, uint64_t stampBefore) {
  uint64_t now = data_->Stamp();
  bool ixFresh = curIndex_ && curIndex_->stamp == stampBefore;
  bool viewFresh = !viewDirty_ && viewStamp_ == stampBefore;
  auto eraseFrom = [r, inserted](std::vector<TRecord*>& v) {
    if (inserted) return;  // a new record is in no list yet
    auto it = std::find(v.begin(), v.end(), r);
    if (it != v.end()) v.erase(it);
  };
  if (ixFresh) {
    eraseFrom(curIndex_->rows);
    if (!removed) {
      auto it = std::upper_bound(curIndex_->rows.begin(), curIndex_->rows.end(), r,
                                 [&](const TRecord* a, const TRecord* b) { return Less(*curIndex_, a, b); });
      curIndex_->rows.insert(it, r);
    }
    curIndex_->stamp = now;
  }
  if (!viewFresh || (curIndex_ && !ixFresh)) {
    viewDirty_ = true;
    if (!removed) wantCurrent_ = r;
    else if (pos_ < view_.size() && view_[pos_] == r) {
      // Keep the position: the next record takes the place of the deleted one.
      wantCurrent_ = pos_ + 1 < view_.size() ? view_[pos_ + 1] : (pos_ > 0 ? view_[pos_ - 1] : nullptr);
    }
    return;
  }
  size_t at = view_.size();
  if (!inserted)
    for (size_t i = 0; i < view_.size(); ++i)
      if (view_[i] == r) {
        at = i;
        break;
      }
  if (at < view_.size()) view_.erase(view_.begin() + static_cast<ptrdiff_t>(at));
  if (!removed && RecordPassesFilter(r)) {
    std::vector<TRecord*>::iterator it;
    if (curIndex_)
      it = std::upper_bound(view_.begin(), view_.end(), r,
                            [&](const TRecord* a, const TRecord* b) { return Less(*curIndex_, a, b); });
    else
      it = std::upper_bound(view_.begin(), view_.end(), r, [](const TRecord* a, const TRecord* b) {
        return a->UniqueRecNo < b->UniqueRecNo;
      });
    pos_ = static_cast<size_t>(it - view_.begin());
    view_.insert(it, r);
  } else if (at < view_.size()) {
    pos_ = at;
  } else if (!view_.empty() && pos_ >= view_.size()) {
    pos_ = view_.size() - 1;
  }
  if (view_.empty()) {
    pos_ = 0;
    eof_ = bof_ = true;
  } else {
    eof_ = bof_ = false;
  }
  viewStamp_ = now;
  calcFor_ = nullptr;
}

void TzbMemTable::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
      if (!values[i].IsEmpty()) fields_[i]->SetValue(values[i]);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

void TzbMemTable::CheckPoint() {
  CheckActive();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  data_->CheckPoint();
}

void TzbMemTable::Rollback() {
  CheckActive();
  Cancel();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  data_->Rollback();
  viewDirty_ = true;
  First();
}

void TzbMemTable::EmptyTable() {
  CheckActive();
  Cancel();
  {
    std::lock_guard<std::recursive_mutex> guard(data_->Lock());
    data_->Empty();
  }
  viewDirty_ = true;
  First();
  DataEvent(TDataEvent::deDataSetChange);
}

std::vector<TRecord*> TzbMemTable::IndexRecords() {
  CheckActive();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  if (curIndex_) {
    EnsureIndex(*curIndex_);
    return curIndex_->rows;
  }
  std::vector<TRecord*> rows;
  rows.reserve(data_->LiveCount());
  for (TRecord* r : data_->Records())
    if (r->State != TUpdateStatus::usDeleted) rows.push_back(r);
  return rows;
}

// ---- loading

void TzbMemTable::BeginLoad() {
  CheckActive();
  Cancel();
  data_->Lock().lock();
  try {
    data_->Empty();
  } catch (...) {
    data_->Lock().unlock();
    throw;
  }
  loading_ = true;
  SetState(TDataSetState::dsBlockRead);
}

TRecord* TzbMemTable::NewLoadRecord() {
  if (!loading_) DbError("Dataset is not loading");
  if (directRec_) data_->Layout().Free(directRec_);
  directRec_ = nullptr;
  directRec_ = data_->Layout().New();
  return directRec_;
}

void TzbMemTable::StoreLoadRecord() {
  if (!loading_ || !directRec_) DbError("Dataset is not loading");
  TRecord* r = directRec_;
  if (anyCalc_ || OnCalcFields) {
    try {
      CalculateFields(r);
    } catch (...) {
      directRec_ = nullptr;
      data_->Layout().Free(r);
      throw;
    }
  }
  directRec_ = nullptr;
  data_->Store(r, false);
}

void TzbMemTable::EndLoad() {
  if (!loading_) return;
  if (directRec_) {
    data_->Layout().Free(directRec_);
    directRec_ = nullptr;
  }
  loading_ = false;
  data_->SetModified(false);
  data_->Lock().unlock();
  viewDirty_ = true;
  SetState(TDataSetState::dsBrowse);
}

// ---- search

std::vector<int> TzbMemTable::ResolveSlots(std::string_view names) const {
  std::vector<int> slots;
  for (const auto& n : SplitFieldNames(names)) {
    TzbField* f = FieldByName(n);
    slots.push_back(f->FieldNo());
  }
  return slots;
}

bool TzbMemTable::MatchKeys(const TRecord* r, const std::vector<int>& slots,
                            const std::vector<Variant>& keys, TLocateOptions options) const {
  const TRecordLayout& l = data_->Layout();
  for (size_t i = 0; i < slots.size(); ++i) {
    const Variant& k = keys[i];
    if (slots[i] < 0) return false;
    size_t s = static_cast<size_t>(slots[i]);
    bool isNull = l.IsNull(r, s);
    if (VarIsClear(k)) {
      if (!isNull) return false;
      continue;
    }
    if (isNull) return false;
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        if (l.Type(s) == TFieldType::ftBoolean) {
          if ((l.GetInt(r, s) != 0) != k.AsBool()) return false;
        } else if (l.GetInt(r, s) != k.AsInt64()) {
          return false;
        }
        break;
      case TStorageKind::Float:
        if (l.GetFloat(r, s) != k.AsDouble()) return false;
        break;
      case TStorageKind::Str: {
        const std::string& v = l.GetStr(r, s);
        AnsiString ks = k.AsString();
        std::string_view vv = v;
        if (options & loPartialKey) {
          if (vv.size() < ks.size()) return false;
          vv = vv.substr(0, ks.size());
        }
        if (options & loCaseInsensitive ? !AnsiSameText(vv, ks) : vv != ks) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

int64_t TzbMemTable::FindRecord(std::string_view keyFields, const Variant& keyValues,
                                TLocateOptions options) {
  CheckActive();
  std::vector<int> slots = ResolveSlots(keyFields);
  std::vector<Variant> keys;
  if (slots.size() == 1 && !(keyValues.IsArray() && !keyValues.IsByteArray())) {
    keys.push_back(keyValues);
  } else {
    if (!keyValues.IsArray()) DbError("Key values do not match the key fields");
    for (size_t i = 0; i < keyValues.ElementCount(); ++i) keys.push_back(keyValues.ElementAt(i));
    if (keys.size() != slots.size()) DbError("Key values do not match the key fields");
  }
  // Convert the keys to the fields' kinds once: a key that cannot convert matches nothing.
  const TRecordLayout& l = data_->Layout();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (VarIsClear(keys[i]) || slots[i] < 0) continue;
    try {
      switch (l.Kind(static_cast<size_t>(slots[i]))) {
        case TStorageKind::Int:
          keys[i] = l.Type(static_cast<size_t>(slots[i])) == TFieldType::ftBoolean
                        ? Variant(keys[i].AsBool())
                        : Variant(keys[i].AsInt64());
          break;
        case TStorageKind::Float: keys[i] = Variant(keys[i].AsDouble()); break;
        default: keys[i] = Variant(keys[i].AsString()); break;
      }
    } catch (const EVariantError&) {
      return -1;
    }
  }
  EnsureView();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  for (size_t i = 0; i < view_.size(); ++i)
    if (MatchKeys(view_[i], slots, keys, options)) return static_cast<int64_t>(i);
  return -1;
}

bool TzbMemTable::Locate(std::string_view keyFields, const Variant& keyValues,
                         TLocateOptions options) {
  CheckBrowseMode();
  int64_t at = FindRecord(keyFields, keyValues, options);
  if (at < 0) return false;
  DoBeforeScroll();
  pos_ = static_cast<size_t>(at);
  eof_ = bof_ = false;
  Scrolled();
  return true;
}

Variant TzbMemTable::Lookup(std::string_view keyFields, const Variant& keyValues,
                            std::string_view resultFields) {
  int64_t at = FindRecord(keyFields, keyValues, 0);
  if (at < 0) return Variant::Null();
  TRecord* r = view_[static_cast<size_t>(at)];
  const TRecordLayout& l = data_->Layout();
  TRecord* tmp = nullptr;
  if (calcOnRead_) {
    tmp = l.Clone(r);
    try {
      CalculateFields(tmp);
    } catch (...) {
      l.Free(tmp);
      throw;
    }
    r = tmp;
  }
  std::vector<Variant> out;
  try {
    for (const auto& n : SplitFieldNames(resultFields)) {
      TzbField* f = FieldByName(n);
      out.push_back(f->FieldNo() < 0 ? Variant::Null() : SlotValue(l, r, static_cast<size_t>(f->FieldNo())));
    }
  } catch (...) {
    l.Free(tmp);
    throw;
  }
  l.Free(tmp);
  if (out.size() == 1) return out[0];
  return VarArrayOf(out);
}

// ---- master fields

void TzbMemTable::SetMasterSource(TzbMemTable* master) {
  if (master == master_) return;
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  master_ = master;
  if (master_) master_->details_.push_back(this);
  MasterChanged();
}

void TzbMemTable::SetMasterFields(const AnsiString& masterFields, const AnsiString& detailFields) {
  masterFields_ = masterFields;
  detailFields_ = detailFields;
  MasterChanged();
}

void TzbMemTable::MasterChanged() {
  if (!Active() || state_ != TDataSetState::dsBrowse) return;
  viewDirty_ = true;
  DoFilterChanged();
  First();
}

void TzbMemTable::NotifyDetails() {
  for (TzbMemTable* d : details_) d->MasterChanged();
}

// ---- events

void TzbMemTable::EnableControls() {
  if (disableCount_ > 0 && --disableCount_ == 0 && pendingEvent_) {
    pendingEvent_ = false;
    DataEvent(TDataEvent::deDataSetChange);
  }
}

int TzbMemTable::AddDataListener(TDataListener l) {
  listeners_.emplace_back(nextListener_, std::move(l));
  return nextListener_++;
}

void TzbMemTable::RemoveDataListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& p) { return p.first == id; }),
                   listeners_.end());
}

void TzbMemTable::DataEvent(TDataEvent event) {
  if (disableCount_ > 0) {
    pendingEvent_ = true;
    return;
  }
  for (auto& l : listeners_) l.second(event);
}

#define ZB_FIRE(Hook, Event) \
  void TzbMemTable::Hook() { \
    if (Event) Event(*this);  \
  }
ZB_FIRE(DoBeforeOpen, BeforeOpen)
ZB_FIRE(DoAfterOpen, AfterOpen)
ZB_FIRE(DoBeforeClose, BeforeClose)
ZB_FIRE(DoAfterClose, AfterClose)
ZB_FIRE(DoBeforeInsert, BeforeInsert)
ZB_FIRE(DoAfterInsert, AfterInsert)
ZB_FIRE(DoBeforeEdit, BeforeEdit)
ZB_FIRE(DoAfterEdit, AfterEdit)
ZB_FIRE(DoBeforePost, BeforePost)
ZB_FIRE(DoAfterPost, AfterPost)
ZB_FIRE(DoBeforeCancel, BeforeCancel)
ZB_FIRE(DoAfterCancel, AfterCancel)
ZB_FIRE(DoBeforeDelete, BeforeDelete)
ZB_FIRE(DoAfterDelete, AfterDelete)
ZB_FIRE(DoBeforeScroll, BeforeScroll)
ZB_FIRE(DoAfterScroll, AfterScroll)
ZB_FIRE(DoOnNewRecord, OnNewRecord)
ZB_FIRE(DoOnCalcFields, OnCalcFields)
#undef ZB_FIRE

}  // namespace zb
