/*
 * Keeps SUM and MAX values over a dataset's view records, by a full pass or by adjusting them
 * around each change. Recalculate does the full pass and resolves the field. After that,
 * BeforeInsert or BeforeEditOrDelete must run ahead of a change to put the value without the old
 * record into Saved, and AfterPost or AfterDelete turns Saved into Value. The data stamp kept with
 * each value shows whether another cursor has changed the shared data; such aggregates become
 * Dirty and skip these adjustments until recalculated.
 */
#include "classlib/dataset/aggregates.h"

#include "classlib/base/defer.h"
#include "classlib/dataset/kbm_mem_dataset.h"

namespace zb {

namespace {
AnsiString TrimWhite(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return AnsiString(s.substr(b, e - b + 1));
}
}  // namespace

const char* TqxKbmAggregate::KindName(TKind k) noexcept {
  return k == akSum ? "SUM" : k == akMax ? "MAX" : "";
}

// Accepts SUM(field) or MAX(field) in any case, with nothing after the first closing parenthesis:
// "SUM( Amount )" gives Amount, "SUM(a)+1" throws. No member changes until the text has passed.
void TqxKbmAggregate::SetExpression(const AnsiString& expression) {
  AnsiString e = TrimWhite(expression);
  TKind kind = akNone;
  if (e.size() >= 4 && e[3] == '(') {
    if (SameText(e.substr(0, 3), "SUM"))
      kind = akSum;
    else if (SameText(e.substr(0, 3), "MAX"))
      kind = akMax;
  }
  size_t close = kind == akNone ? AnsiString::npos : e.find(')', 4);
  if (kind == akNone || close != e.size() - 1)
    throw EAssertionFailed("Unsupported expression: " + expression);
  expression_ = expression;
  fieldName_ = TrimWhite(std::string_view(e).substr(4, close - 4));
  kind_ = kind;
  routinesSet_ = false;
  Dirty = true;
}

void TqxKbmAggregate::Assign(const TqxKbmAggregate& source) {
  Name = source.Name;
  if (source.kind_ != akNone) SetExpression(source.expression_);
  Active = source.Active;
}

// False means the record contributes nothing: a null, an unresolved slot or a storage kind not
// handled here. Relies on fieldSlot_ and stringMax_ from Recalculate.
bool TqxKbmAggregate::ReadValue(const TRecord* r, Variant& out) {
  TZBKbmMemDataSet* ds = owner_->DataSet();
  const TRecordLayout& l = ds->Data()->Layout();
  if (fieldSlot_ < 0 || l.IsNull(r, static_cast<size_t>(fieldSlot_))) return false;
  auto s = static_cast<size_t>(fieldSlot_);
  if (stringMax_) {
    out = Variant(l.GetStr(r, s));
    return true;
  }
  switch (l.Kind(s)) {
    case TStorageKind::Int:
      out = Variant(static_cast<double>(l.GetInt(r, s)));
      return true;
    case TStorageKind::Float:
      out = Variant(l.GetFloat(r, s));
      return true;
    case TStorageKind::Str:
      out = Variant(Variant(l.GetStr(r, s)).AsDouble());
      return true;
    default:
      return false;
  }
}

// SUM adds the value as a float; MAX keeps the greater, starting from the first value of
// the set (an empty set keeps the start value, 0 or the empty text).
void TqxKbmAggregate::AddTo(Variant& target, bool& hasValue, const TRecord* r) {
  Variant v;
  if (!ReadValue(r, v)) return;
  if (kind_ == akSum) {
    target = Variant(target.AsDouble() + v.AsDouble());
    return;
  }
  // Without the flag the start value 0 would win over -5 and -3, where the maximum is -3.
  if (!hasValue) {
    target = v;
    hasValue = true;
    return;
  }
  if (stringMax_ ? AnsiCompareStr(v.AsString(), target.AsString()) > 0
                 : v.AsDouble() > target.AsDouble())
    target = v;
}

void TqxKbmAggregate::RemoveFrom(const Variant& target, const TRecord* r) {
  if (kind_ == akSum) return;  // handled by the caller, which owns the target
  Variant v;
  if (!ReadValue(r, v)) return;
  // Losing a record equal to the maximum leaves the next greatest unknown, so only a full pass can
  // tell. Of 3, 7 and 5, removing 7 sets Dirty and removing 3 does not.
  if (stringMax_ ? v.AsString() == target.AsString() : v.AsDouble() == target.AsDouble())
    Dirty = true;
}

void TqxKbmAggregate::Recalculate() {
  ZbAssert(Active, "Aggregate needs to be active");
  TZBKbmMemDataSet* ds = owner_->DataSet();
  ZbAssert(ds->Active(), "Aggregate needs active dataset");
  TzbField* f = ds->FindField(fieldName_);
  ZbAssert(f != nullptr, "Aggregated field " + fieldName_ + " is missing in dataset");
  ZbAssert(kind_ != akNone, "Unsupported aggregation type ");
  fieldSlot_ = f->FieldNo();
  stringMax_ = kind_ == akMax && StorageOf(f->DataType()) == TStorageKind::Str;
  routinesSet_ = true;
  Value = stringMax_ ? Variant(AnsiString()) : Variant(0.0);
  hasValue_ = false;
  const TRecordLayout& l = ds->Data()->Layout();
  // A field not stored in the record is calculated on a scratch copy, which leaves the shared
  // records untouched.
  bool calc = !f->IsStored() && ds->HasCalcFields();
  TRecord* scratch = calc ? l.New() : nullptr;
  {
    zb::Defer release([&] { l.Free(scratch); });
    for (const TRecord* r : ds->ViewRecords()) {
      if (calc) {
        l.CopyValues(scratch, r);
        ds->CalculateFields(scratch);
        r = scratch;
      }
      AddTo(Value, hasValue_, r);
    }
  }
  ++owner_->fullPasses_;
  // Reached only when the whole pass succeeded; an exception before this leaves Dirty as it was.
  stamp_ = ds->Data()->Stamp();
  Dirty = false;
}

TqxKbmAggregates::TqxKbmAggregates(TzbMemTable* owner)
    : owner_(dynamic_cast<TZBKbmMemDataSet*>(owner)) {
  ZbAssert(owner_ != nullptr, "Aggregates need a TZBKbmMemDataSet");
}

void TqxKbmAggregates::SetActive(bool on) {
  if (on && !active_) SetAllDirty();
  active_ = on;
}

TqxKbmAggregate* TqxKbmAggregates::Add() {
  items_.push_back(std::make_unique<TqxKbmAggregate>(this));
  return items_.back().get();
}

TqxKbmAggregate* TqxKbmAggregates::Find(std::string_view name) const noexcept {
  for (const auto& a : items_)
    if (AnsiSameText(a->Name, name)) return a.get();
  return nullptr;
}

void TqxKbmAggregates::SetAllDirty() noexcept {
  for (auto& a : items_) a->Dirty = true;
}

// Values computed before another cursor changed the shared data are not updated record
// by record: they are computed again when next asked for.
void TqxKbmAggregates::MarkStale() noexcept {
  uint64_t stamp = owner_->Data() ? owner_->Data()->Stamp() : 0;
  for (auto& a : items_)
    if (a->stamp_ != stamp) a->Dirty = true;
}

template <class F>
void TqxKbmAggregates::ForLive(F f) {
  for (auto& a : items_)
    if (a->Active && !a->Dirty && a->routinesSet_) f(*a);
}

void TqxKbmAggregates::BeforeInsert() {
  MarkStale();
  ForLive([](TqxKbmAggregate& a) {
    a.Saved = a.Value;
    a.savedHasValue_ = a.hasValue_;
  });
}

// SUM takes the old value out here: with a sum of 60, editing a record of 20 saves 40, and posting
// it as 25 gives 65. A MAX may turn Dirty instead, and AfterPost and AfterDelete then skip it.
void TqxKbmAggregates::BeforeEditOrDelete() {
  MarkStale();
  const TRecord* r = owner_->ViewRecords().empty() ? nullptr : owner_->ActiveRecord();
  ForLive([r](TqxKbmAggregate& a) {
    a.Saved = a.Value;
    a.savedHasValue_ = a.hasValue_;
    if (!r) return;
    if (a.Kind() == TqxKbmAggregate::akSum) {
      Variant v;
      if (a.ReadValue(r, v)) a.Saved = Variant(a.Saved.AsDouble() - v.AsDouble());
    } else {
      a.RemoveFrom(a.Saved, r);
    }
  });
}

void TqxKbmAggregates::AfterDelete() {
  uint64_t stamp = owner_->Data()->Stamp();
  ForLive([stamp](TqxKbmAggregate& a) {
    a.Value = a.Saved;
    a.hasValue_ = a.savedHasValue_;
    // Takes the current stamp, or the next MarkStale could treat this dataset's own change as
    // another cursor's.
    a.stamp_ = stamp;
  });
}

void TqxKbmAggregates::AfterPost() {
  const TRecord* r = owner_->LastPostedRecord();
  // A posted record that the filter leaves out does not count.
  bool counts = r && owner_->RecordPassesFilter(r);
  uint64_t stamp = owner_->Data()->Stamp();
  ForLive([&](TqxKbmAggregate& a) {
    if (counts) a.AddTo(a.Saved, a.savedHasValue_, r);
    // When the record does not count, Saved already lacks its old value, so a record edited out of
    // the filter drops out of the result.
    a.Value = a.Saved;
    a.hasValue_ = a.savedHasValue_;
    a.stamp_ = stamp;
  });
}

}  // namespace zb
