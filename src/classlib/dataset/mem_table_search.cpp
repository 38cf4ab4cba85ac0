// The table engine's search: Locate and Lookup, the field lists they resolve, and the
// lookup cache that answers repeated searches on a large view.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"

namespace zb {

namespace {
[[noreturn]] void SearchError(const AnsiString& text) { throw EDatabaseError(text); }

// "n value(s) for m field(s)": a key must give one value per key field.
[[noreturn]] void KeyCountError(size_t values, size_t fields) {
  const auto counted = [](size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  SearchError("Key values do not match the key fields: " + counted(values, "value") + " for " +
              counted(fields, "field"));
}
}  // namespace

std::shared_ptr<const std::vector<int>> TzbMemTable::ResolveSlots(std::string_view names) const {
  constexpr size_t kSlotLists = 8;
  for (const TSlotList& l : slotLists_)
    if (l.names == names) return l.fieldNos;
  auto slots = std::make_shared<std::vector<int>>();
  size_t at = 0;
  for (std::string_view n = NextFieldName(names, at); !n.empty(); n = NextFieldName(names, at))
    slots->push_back(FieldByName(n)->FieldNo());
  if (slotLists_.size() < kSlotLists) {
    slotLists_.push_back({AnsiString(names), slots});
  } else {
    TSlotList& l = slotLists_[nextSlotList_];
    nextSlotList_ = (nextSlotList_ + 1) % kSlotLists;
    l.names.assign(names);
    l.fieldNos = slots;
  }
  return slots;
}

bool TzbMemTable::MatchKeys(const TRecord* r, const std::vector<TSearchKey>& keys,
                            TLocateOptions options) const {
  const TRecordLayout& l = data_->Layout();
  for (const TSearchKey& k : keys) {
    const bool isNull = l.IsNull(r, k.slot);
    if (k.clear) {
      if (!isNull) return false;
      continue;
    }
    if (isNull) return false;
    switch (k.kind) {
      case TStorageKind::Int:
        if (k.boolean ? (l.GetInt(r, k.slot) != 0) != (k.number != 0)
                      : l.GetInt(r, k.slot) != k.number)
          return false;
        break;
      case TStorageKind::Float:
        if (l.GetFloat(r, k.slot) != k.real) return false;
        break;
      case TStorageKind::Str: {
        std::string_view v = l.GetStr(r, k.slot);
        if (options & loPartialKey) {
          if (v.size() < k.text.size()) return false;
          v = v.substr(0, k.text.size());
        }
        if (options & loCaseInsensitive ? !AnsiSameText(v, k.text) : v != k.text) return false;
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
  const std::shared_ptr<const std::vector<int>> slotList = ResolveSlots(keyFields);
  const std::vector<int>& slots = *slotList;
  std::vector<Variant> keys;
  if (slots.size() == 1 && !(keyValues.IsArray() && !keyValues.IsByteArray())) {
    keys.push_back(keyValues);
  } else {
    if (!keyValues.IsArray()) KeyCountError(1, slots.size());
    keys.reserve(keyValues.ElementCount());
    for (size_t i = 0; i < keyValues.ElementCount(); ++i) keys.push_back(keyValues.ElementAt(i));
    if (keys.size() != slots.size()) KeyCountError(keys.size(), slots.size());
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
        case TStorageKind::Float:
          keys[i] = Variant(keys[i].AsDouble());
          break;
        default:
          keys[i] = Variant(keys[i].AsString());
          break;
      }
    } catch (const EVariantError&) {
      return -1;
    }
  }
  EnsureView();
  std::lock_guard<std::recursive_mutex> guard(data_->Lock());
  const int64_t cached = FindThroughCache(slots, keys, options);
  if (cached != -2) return cached;
  // A field without a stored value (a calculated one) matches nothing.
  std::vector<TSearchKey> search(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (slots[i] < 0) return -1;
    TSearchKey& k = search[i];
    k.slot = static_cast<size_t>(slots[i]);
    k.clear = VarIsClear(keys[i]);
    k.kind = l.Kind(k.slot);
    if (k.clear) continue;
    switch (k.kind) {
      case TStorageKind::Int:
        k.boolean = l.Type(k.slot) == TFieldType::ftBoolean;
        k.number = k.boolean ? int64_t{keys[i].AsBool()} : keys[i].AsInt64();
        break;
      case TStorageKind::Float:
        k.real = keys[i].AsDouble();
        break;
      case TStorageKind::Str:
        k.text = keys[i].AsString();
        break;
      default:
        break;
    }
  }
  for (size_t i = 0; i < view_.size(); ++i)
    if (MatchKeys(view_[i], search, options)) return static_cast<int64_t>(i);
  return -1;
}

namespace {

// Views smaller than this are scanned: building the cache would cost more than it saves.
constexpr size_t kLookupCacheMinRows = 32;
// Scans of one unchanged view with the same key fields before its cache is built.
constexpr int kLookupCacheScans = 2;
constexpr size_t kLookupCaches = 4;

// True when MatchKeys on these slots is plain equality of the stored values (or of Null):
// integers other than booleans, and texts compared whole and with their case.
bool LookupCacheServes(const TRecordLayout& l, const std::vector<int>& slots,
                       TLocateOptions options) {
  for (int slot : slots) {
    if (slot < 0) return false;
    const size_t s = static_cast<size_t>(slot);
    switch (l.Kind(s)) {
      case TStorageKind::Int:
        if (l.Type(s) == TFieldType::ftBoolean) return false;
        break;
      case TStorageKind::Str:
        if (options & (loPartialKey | loCaseInsensitive)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

// A key's bytes: per field a Null mark, then the integer's 8 bytes or the text's length
// and bytes, so that two keys have equal bytes exactly when MatchKeys matches them.
void AppendKeyPart(std::string& out, bool isNull, TStorageKind kind, int64_t number,
                   std::string_view text) {
  out.push_back(isNull ? '\0' : '\1');
  if (isNull) return;
  if (kind == TStorageKind::Int) {
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
    return;
  }
  const uint64_t size = text.size();
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(text);
}

// A row's key bytes (AppendKeyPart per key field).
void RowKeyBytes(const TRecordLayout& l, const std::vector<int>& slots, const TRecord* r,
                 std::string& out) {
  out.clear();
  for (int slot : slots) {
    const size_t s = static_cast<size_t>(slot);
    const bool isNull = l.IsNull(r, s);
    const bool isInt = l.Kind(s) == TStorageKind::Int;
    AppendKeyPart(out, isNull, l.Kind(s), isNull || !isInt ? 0 : l.GetInt(r, s),
                  isNull || isInt ? std::string_view() : l.GetStr(r, s));
  }
}

}  // namespace

int64_t TzbMemTable::ViewPosition(const TRecord* r) const {
  std::vector<TRecord*>::const_iterator it;
  if (curIndex_)
    it = std::lower_bound(view_.begin(), view_.end(), r, [&](const TRecord* a, const TRecord* b) {
      return Less(*curIndex_, a, b);
    });
  else  // storage order, the order of the record IDs
    it = std::lower_bound(view_.begin(), view_.end(), r, [](const TRecord* a, const TRecord* b) {
      return a->RecordID < b->RecordID;
    });
  if (it == view_.end() || *it != r) it = std::find(view_.begin(), view_.end(), r);
  return it == view_.end() ? -1 : static_cast<int64_t>(it - view_.begin());
}

bool TzbMemTable::SyncLookupCache(TLookupCache& cache) {
  size_t count = 0;
  const TzbTableData::TJournalEntry* changes = data_->ChangesSince(cache.dataStamp, count);
  if (!changes) return false;
  std::vector<std::pair<TRecord*, bool>> named;
  TzbTableData::NewestEntries(changes, count, named);
  if (!named.empty()) {
    const std::vector<TRecord*> gone = TzbTableData::SortedAddresses(named);
    std::erase_if(cache.rows, [&](const std::pair<uint64_t, TRecord*>& e) {
      return std::binary_search(gone.begin(), gone.end(), e.second);
    });
    const TRecordLayout& l = data_->Layout();
    const std::hash<std::string_view> hash;
    for (const auto& [r, freed] : named) {
      if (freed || r->State == TUpdateStatus::usDeleted) continue;
      RowKeyBytes(l, cache.keySlots, r, rowBytes_);
      const std::pair<uint64_t, TRecord*> e(hash(rowBytes_), r);
      cache.rows.insert(std::lower_bound(cache.rows.begin(), cache.rows.end(), e), e);
    }
  }
  cache.dataStamp = data_->Stamp();
  return true;
}

int64_t TzbMemTable::FindThroughCache(const std::vector<int>& slots,
                                      const std::vector<Variant>& keys, TLocateOptions options) {
  const TRecordLayout& l = data_->Layout();
  if (view_.size() < kLookupCacheMinRows || !LookupCacheServes(l, slots, options)) return -2;
  TLookupCache* cache = nullptr;
  for (TLookupCache& c : lookupCaches_)
    if (c.keySlots == slots) cache = &c;
  if (!cache) {
    if (lookupCaches_.size() < kLookupCaches) {
      cache = &lookupCaches_.emplace_back();
    } else {
      cache = &lookupCaches_[nextLookupCache_];
      nextLookupCache_ = (nextLookupCache_ + 1) % kLookupCaches;
      cache->viewGen = 0;
      cache->scans = 0;
      cache->built = false;
      cache->wholeTable = false;
      cache->rows.clear();
    }
    cache->keySlots = slots;
  }
  // Any change of the data reaches the view before a search (EnsureView), and every change
  // of the view moves viewGen_. A view of every live record has the records the data's
  // journal says, in any order: its cache follows the journal, and the scans of such a view
  // count toward building it however its order changes; any other view is taken afresh.
  const bool wholeTable = !FilterActive() && !rangeActive_;
  if (cache->viewGen != viewGen_) {
    const bool sameRecords = cache->wholeTable && wholeTable && cache->openGen == openGen_;
    const bool follows = sameRecords && (!cache->built || SyncLookupCache(*cache));
    cache->viewGen = viewGen_;
    if (!follows) {
      cache->scans = 0;
      cache->built = false;
      cache->rows.clear();
    }
  }
  const std::hash<std::string_view> hash;
  if (!cache->built) {
    cache->wholeTable = wholeTable;
    cache->openGen = openGen_;
    if (++cache->scans <= kLookupCacheScans) return -2;
    cache->rows.reserve(view_.size());
    for (TRecord* r : view_) {
      RowKeyBytes(l, slots, r, rowBytes_);
      cache->rows.emplace_back(hash(rowBytes_), r);
    }
    std::sort(cache->rows.begin(), cache->rows.end());
    cache->built = true;
    cache->dataStamp = data_->Stamp();
  }
  keyBytes_.clear();
  for (size_t i = 0; i < slots.size(); ++i) {
    const TStorageKind kind = l.Kind(static_cast<size_t>(slots[i]));
    const bool isNull = VarIsClear(keys[i]);
    const bool isInt = kind == TStorageKind::Int;
    AnsiString text = isNull || isInt ? AnsiString() : keys[i].AsString();
    AppendKeyPart(keyBytes_, isNull, kind, isNull || !isInt ? 0 : keys[i].AsInt64(), text);
  }
  // The first row in the view's order whose key bytes are the search's.
  const uint64_t h = hash(keyBytes_);
  int64_t first = -1;
  for (auto it = std::lower_bound(cache->rows.begin(), cache->rows.end(),
                                  std::pair<uint64_t, TRecord*>(h, nullptr));
       it != cache->rows.end() && it->first == h; ++it) {
    RowKeyBytes(l, slots, it->second, rowBytes_);
    if (rowBytes_ != keyBytes_) continue;
    const int64_t at = ViewPosition(it->second);
    if (at < 0) {  // not a row of the view: the cache is taken afresh, the view scanned
      cache->built = false;
      cache->scans = 0;
      cache->rows.clear();
      return -2;
    }
    if (first < 0 || at < first) first = at;
  }
  return first;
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
  const std::shared_ptr<const std::vector<int>> slots = ResolveSlots(resultFields);
  // Calculated values are made on a copy of the record, and only when a result is one:
  // the handlers of calculated fields write calculated fields only.
  bool calculated = false;
  if (calcOnRead_ || calcOnFetch_)
    for (int slot : *slots)
      if (slot >= 0 && data_->Fields()[static_cast<size_t>(slot)].Kind != TFieldKind::fkData)
        calculated = true;
  TRecord* tmp = nullptr;
  if (calculated) {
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
  {
    zb::Defer release([&] { l.Free(tmp); });
    out.reserve(slots->size());
    for (int slot : *slots)
      out.push_back(slot < 0 ? Variant::Null() : SlotValue(l, r, static_cast<size_t>(slot)));
  }
  if (out.size() == 1) return out[0];
  return VarArrayOf(out);
}

}  // namespace zb
