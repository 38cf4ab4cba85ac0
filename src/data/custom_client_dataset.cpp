#include "data/custom_client_dataset.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "classlib/base/exception.h"

namespace qx {

namespace {

bool IsKeyField(const zb::TzbField& f) {
  const AnsiString& name = f.FieldName();
  return f.FieldKind() == zb::TFieldKind::fkData && zb::IsInt32Type(f.DataType()) &&
         name.size() >= 4 && name.compare(name.size() - 4, 4, "_NBR") == 0;
}

// True when no stored record holds a temporary (negative) key in these fields, read from
// the stored values themselves: then the key map has nothing to write, and the visit of
// every record through the dataset is spared. False whenever a value may be one.
bool NoTemporaryKeys(zb::TzbTableData& data, const std::vector<zb::TzbField*>& keys) {
  const zb::TRecordLayout& layout = data.Layout();
  std::vector<size_t> slots;
  for (const zb::TzbField* f : keys) {
    if (f->FieldNo() < 0) return false;
    const size_t slot = static_cast<size_t>(f->FieldNo());
    if (layout.Kind(slot) != zb::TStorageKind::Int) return false;
    slots.push_back(slot);
  }
  std::lock_guard<std::recursive_mutex> guard(data.Lock());
  for (const zb::TRecord* r : data.Records())
    for (size_t slot : slots) {
      if (layout.IsNull(r, slot)) continue;
      const int64_t value = layout.GetInt(r, slot);
      if (value < 0 || value > INT32_MAX) return false;
    }
  return true;
}

}  // namespace

Ref<zb::IQxDualStream> TqxCustomClientDataSet::SaveWithDeltas() {
  return zb::SaveDataSetChanges(this);
}

void TqxCustomClientDataSet::AcceptChanges() { CheckPointChanges(); }

void TqxCustomClientDataSet::ApplyKeyMap(const Ref<zb::IzbValueMap>& map) {
  zb::ZbAssert(map != nullptr, "Assertion failure");
  if (map->GetCount() > 0 && Active()) {
    std::vector<zb::TzbField*> keys;
    for (size_t i = 0; i < FieldCount(); ++i)
      if (IsKeyField(*Field(i))) keys.push_back(Field(i));
    if (NoTemporaryKeys(*Data(), keys)) {
      AcceptChanges();
      return;
    }
    // Every new value is decoded before the first is written.
    std::vector<int32_t> decoded;
    ForEachRecord(
        false, false, false, false,
        [&](void*, int32_t, int32_t, int32_t) {
          for (zb::TzbField* f : keys)
            if (!f->IsNull() && f->AsInteger() < 0)
              decoded.push_back(map->Decode(zb::Variant(f->AsInteger())).AsInteger());
        },
        nullptr);
    if (!decoded.empty()) {
      size_t next = 0;
      ForEachRecord(
          false, false, true, false,
          [&](void*, int32_t, int32_t, int32_t) {
            for (zb::TzbField* f : keys)
              if (!f->IsNull() && f->AsInteger() < 0) {
                int32_t newKey = decoded[next++];
                DoKeyMapped(*f, f->AsInteger(), newKey);
                f->SetAsInteger(newKey);
              }
          },
          nullptr);
    }
  }
  AcceptChanges();
}

Ref<zb::TzbChangeBase> TqxCustomClientDataSet::SaveChangeBase() {
  return Active() ? Data()->SaveBase() : nullptr;
}

void TqxCustomClientDataSet::RestoreChangeBase(const Ref<zb::TzbChangeBase>& base) {
  if (base && Active() && Data()->RestoreBase(*base)) DataEvent(zb::TDataEvent::deDataSetChange);
}

void TqxCustomClientDataSet::BeforeDestruction() noexcept {
  if (onDestroyNotify_) {
    auto handler = std::move(onDestroyNotify_);
    handler(this);
  }
  TQxBasicClientDataSet::BeforeDestruction();
}

}  // namespace qx
