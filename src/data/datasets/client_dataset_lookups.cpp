// The client dataset's lookup columns: the load-time cache (sorted key/value pairs read
// once per lookup dataset before a packet is loaded), the lookup items built at opening,
// and the field calculation that fills the lookup columns of a record.
#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/client_dataset.h"
#include "data/datasets/shadow_dataset.h"
#include "framework/core/context.h"

namespace qx {

namespace {

// Keys of 32-bit integer columns are cached and looked up by number; wider integers go by
// their text, so that no key is cut to 32 bits.
bool IsIntegerField(const zb::TzbField& f) { return zb::IsInt32Type(f.DataType()); }

// The value of the pair whose key equals key in pairs sorted by key; empty when absent.
template <class Pairs, class Key>
AnsiString FindPair(const Pairs& pairs, const Key& key) {
  // The pairs must already be sorted by key. The search stops at the first pair whose key is not
  // less than the wanted one: with keys 3, 7, 9 a search for 7 stops at 7 and returns its value,
  // while a search for 8 stops at 9, which differs, so the result is empty.
  auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                             [](const auto& pair, const Key& k) { return pair.Key < k; });
  return it != pairs.end() && it->Key == key ? it->Value : AnsiString();
}

// The text of the result column in the shadow row of the two keys; empty when none.
AnsiString FindTwoKeys(const TQxLookupFieldRecord& item) {
  if (item.Key1->IsNull() || item.Key2->IsNull()) return {};
  Ref<TqxShadowClientDataSet> shadow = GetShadowDataSet(*item.LookupDataSet);
  // The key values follow the order of the shadow's index fields. BuildLookupItems lists an item
  // only when that index equals the column's LookupKeyFields, so Key1 and Key2 line up with it.
  std::vector<zb::Variant> keys{zb::Variant(item.Key1->AsInteger()),
                                zb::Variant(item.Key2->AsInteger())};
  if (!shadow->Locate(shadow->IndexFieldNames(), zb::VarArrayOf(keys), 0)) return {};
  return shadow->Field(size_t(item.ResultIndex))->AsString();
}

// Datasets are compared by identity, field names without regard to letter case.
bool SameRecord(const TLookupRecord& r, const TqxClientDataSet* dataSet, std::string_view keys,
                std::string_view result) {
  return r.DataSet == dataSet && zb::SameText(r.KeyFields, keys) &&
         zb::SameText(r.ResultField, result);
}

// Reads the pairs of every not-loaded one-key record of the dataset of records[first] in one
// walk of that dataset, with its lookups off and its controls disabled; its position, its
// lookups switch and its controls are restored whatever happens.
void LoadLookupRecords(TLookupArray& records, size_t first) {
  TqxClientDataSet& ds = *records[first].DataSet;
  struct Column {
    TLookupRecord* record;
    zb::TzbField* key;
    zb::TzbField* result;
  };
  std::vector<Column> columns;
  {
    // The inner block ends the walk before the sorting starts, so the dataset is back in its
    // former state by then.
    int64_t bookmark = ds.GetBookmark();
    bool enabled = ds.LookupsEnabled();
    ds.DisableControls();
    ds.SetLookupsEnabled(false);
    // The position goes back first, while lookups and controls are still off. A negative bookmark,
    // or one no longer valid, leaves the cursor where the walk ended.
    zb::Defer restore([&] {
      if (bookmark >= 0 && ds.BookmarkValid(bookmark)) ds.GotoBookmark(bookmark);
      ds.SetLookupsEnabled(enabled);
      ds.EnableControlsAndNotify();
    });
    ds.First();
    // Records before first need no look: PrepareLookups goes through the list in order and has
    // already loaded or passed over them.
    for (size_t i = first; i < records.size(); ++i) {
      TLookupRecord& r = records[i];
      // Keys of several columns are not cached; two-key columns are read through the shadow
      // instead.
      if (r.DataSet != &ds || r.Loaded || r.KeyFields.find(';') != AnsiString::npos) continue;
      // The column keeps a pointer into records, so the list must not grow or shrink during the
      // walk.
      Column c{&r, ds.FieldByName(r.KeyFields), ds.FieldByName(r.ResultField)};
      r.IntegerKey = IsIntegerField(*c.key);
      columns.push_back(c);
    }
    int32_t count = ds.RecordCount();
    for (const Column& c : columns)
      c.record->IntegerKey ? c.record->IntegerPairs.reserve(size_t(count))
                           : c.record->StringPairs.reserve(size_t(count));
    for (; !ds.Eof(); ds.Next()) {
      for (const Column& c : columns) {
        if (c.record->IntegerKey)
          c.record->IntegerPairs.push_back({c.result->AsString(), c.key->AsInteger()});
        else
          c.record->StringPairs.push_back({c.result->AsString(), c.key->AsString()});
      }
    }
  }
  auto byKey = [](const auto& a, const auto& b) { return a.Key < b.Key; };
  // Each record filled just one of its two lists; sorting the other, empty one does nothing.
  // Loaded is set only after the sort that FindPair depends on.
  for (const Column& c : columns) {
    std::sort(c.record->IntegerPairs.begin(), c.record->IntegerPairs.end(), byKey);
    std::sort(c.record->StringPairs.begin(), c.record->StringPairs.end(), byKey);
    c.record->Loaded = true;
  }
}

}  // namespace

// The trimmed text serves the blank test and the integer conversion, but a text key is searched
// untrimmed: " 12 " finds the integer key 12, yet does not match the text key "12".
AnsiString TLookupRecord::Find(std::string_view key) const {
  const std::string_view text = zb::Trim(key);
  if (text.empty()) return {};
  if (IntegerKey) return FindPair(IntegerPairs, zb::StrToInt(text));
  return FindPair(StringPairs, AnsiString(key));
}

void TqxClientDataSet::PrepareLookups() {
  if (!lookupsEnabled_) return;
  StartWait("", 0);
  AnsiString condition = retrieveCondition_;
  // Runs on every way out, so a condition changed meanwhile, for example by the OnPrepareLookups
  // handler, does not outlast the preparation.
  zb::Defer finally([&] {
    SetRetrieveCondition(condition);
    EndWait();
  });
  std::vector<AnsiString> names = LookupFieldNames();
  // On a closed dataset that reports no lookup names, the names are gathered from the fields of
  // lookup kind.
  if (names.empty() && !Active())
    for (size_t i = 0; i < FieldCount(); ++i)
      if (Field(i)->FieldKind() == zb::TFieldKind::fkLookup) names.push_back(Field(i)->FieldName());
  std::sort(names.begin(), names.end(),
            [](const AnsiString& a, const AnsiString& b) { return zb::CompareText(a, b) < 0; });
  TLookupArray records;
  for (const AnsiString& name : names) {
    zb::TzbField* f = FieldByName(name);
    auto* lookup = dynamic_cast<TqxClientDataSet*>(f->LookupDataSet);
    // A column without a lookup dataset is allowed and its record stays unloaded; a lookup dataset
    // of another class raises.
    if (f->LookupDataSet && !lookup) throw zb::EInvalidCast("Invalid class typecast");
    TLookupRecord r;
    r.DataSet = lookup;
    r.KeyFields = f->LookupKeyFields;
    r.ResultField = f->LookupResultField;
    records.push_back(std::move(r));
  }
  if (OnPrepareLookups) OnPrepareLookups(records);
  // The handler decides which records are listed, not what they hold: pairs it filled in are
  // dropped and read afresh.
  for (TLookupRecord& r : records) {
    r.IntegerPairs.clear();
    r.StringPairs.clear();
    r.Loaded = false;
  }
  // One call loads all the one-key records of a dataset. With records on datasets A, B, A, the
  // first step loads records 0 and 2, the second loads 1, and the third finds its record already
  // loaded. Records of closed datasets stay empty.
  for (size_t i = 0; i < records.size(); ++i) {
    const TLookupRecord& r = records[i];
    if (!r.Loaded && r.KeyFields.find(';') == AnsiString::npos && r.DataSet && r.DataSet->Active())
      LoadLookupRecords(records, i);
  }
  // The cache is replaced only once loading has succeeded; an exception before this leaves the
  // former cache and flag as they were.
  lookupCache_ = std::move(records);
  lookupCacheReady_ = true;
}

void TqxClientDataSet::UnprepareLookups() {
  // The flag falls before the list is emptied, so calculations from here on take the shadow path.
  lookupCacheReady_ = false;
  lookupCache_.clear();
  if (lookupsEnabled_ && OnUnPrepareLookups) OnUnPrepareLookups();
}

void TqxClientDataSet::BuildLookupItems() {
  lookupItems_.clear();
  defaultLookups_.clear();
  for (size_t i = 0; i < FieldCount(); ++i) {
    zb::TzbField* f = Field(i);
    if (f->FieldKind() != zb::TFieldKind::fkLookup) continue;
    auto* lookup = dynamic_cast<TqxClientDataSet*>(f->LookupDataSet);
    // Such a column enters neither list, so DoOnCalcFields leaves it alone until a later build.
    if (!lookup || !lookup->Active()) continue;
    std::vector<AnsiString> keys = zb::SplitFieldNames(f->KeyFields);
    Ref<TqxShadowClientDataSet> shadow;
    if (keys.size() <= 2 && std::count(f->KeyFields.begin(), f->KeyFields.end(), ';') <= 1)
      shadow = GetShadowDataSet(*lookup);
    zb::TzbField* result = shadow ? shadow->FindField(f->LookupResultField) : nullptr;
    TQxLookupFieldRecord item{f,
                              keys.empty() ? nullptr : FindField(keys[0]),
                              keys.size() == 2 ? FindField(keys[1]) : nullptr,
                              lookup,
                              result ? result->Index() : -1,
                              -1};
    // The shadow can serve the column only when its index is on exactly the lookup key fields and
    // the key and result fields exist. Other columns go to ComputeLookupField.
    bool served = shadow && shadow->IndexFieldNames() == f->LookupKeyFields && item.Key1 &&
                  result && (keys.size() == 1 || item.Key2);
    if (!served) {
      defaultLookups_.push_back(f);
      continue;
    }
    // Without a match CacheIndex stays -1 and DoOnCalcFields searches the cache by dataset and
    // names.
    if (keys.size() == 1)
      for (size_t c = 0; c < lookupCache_.size() && item.CacheIndex < 0; ++c)
        if (SameRecord(lookupCache_[c], lookup, f->LookupKeyFields, f->LookupResultField))
          item.CacheIndex = int32_t(c);
    lookupItems_.push_back(item);
  }
}

// The items hold plain pointers to fields and lookup datasets, so they must not outlive the
// opening they were built for.
void TqxClientDataSet::DropLookupItems() {
  lookupItems_.clear();
  defaultLookups_.clear();
}

void TqxClientDataSet::DoOnCalcFields() {
  if (lookupsEnabled_) {
    for (const TQxLookupFieldRecord& item : lookupItems_) {
      AnsiString text;
      if (item.Key2) {
        // Two-key columns read the shadow even during a load, since the cache holds no pairs for
        // them.
        if (lookupCacheReady_ || item.LookupDataSet->Active()) text = FindTwoKeys(item);
      } else if (lookupCacheReady_) {
        // During a load a column with no matching record gets an empty text; there is no fallback
        // to the shadow.
        const TLookupRecord* record = nullptr;
        if (item.CacheIndex >= 0 && size_t(item.CacheIndex) < lookupCache_.size()) {
          record = &lookupCache_[size_t(item.CacheIndex)];
        } else {
          for (const TLookupRecord& r : lookupCache_)
            if (!record && SameRecord(r, item.LookupDataSet, item.Field->LookupKeyFields,
                                      item.Field->LookupResultField))
              record = &r;
        }
        // An integer key column is looked up by its number (the same answer as by its
        // text, without the conversions).
        if (record && record->IntegerKey && IsIntegerField(*item.Key1))
          text = item.Key1->IsNull() ? AnsiString()
                                     : FindPair(record->IntegerPairs, item.Key1->AsInteger());
        else if (record)
          text = record->Find(item.Key1->AsString());
      } else if (!item.Key1->IsNull() && item.LookupDataSet->Active()) {
        Ref<TqxShadowClientDataSet> shadow = GetShadowDataSet(*item.LookupDataSet);
        if (ShadowFindKey(*shadow, item.Key1->AsInteger()))
          text = shadow->Field(size_t(item.ResultIndex))->AsString();
      }
      // A missing match and an empty result value end alike: the field is cleared, so no value of
      // the previous calculation remains.
      if (text.empty())
        item.Field->Clear();
      else
        item.Field->SetAsString(text);
    }
  }
  // These columns are computed even while lookups are off. The calculation event comes last, so
  // its handler can read the lookup columns already filled.
  for (zb::TzbField* f : defaultLookups_) ComputeLookupField(f);
  if (lookupsEnabled_ || AlwaysCallCalcFields) CallOnCalcFields();
}

}  // namespace qx
