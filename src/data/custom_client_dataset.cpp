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

// The new value of every temporary (negative) key in these fields, record by record in
// storage order with deleted records left out (the order in which the visit that writes
// them meets them), read from the stored values themselves rather than by visiting every
// record through the dataset. Key fields are 32-bit integer fields, stored as integers.
std::vector<int32_t> DecodeTemporaryKeys(zb::TzbTableData& data,
                                         const std::vector<zb::TzbField*>& keys,
                                         zb::IzbValueMap& map) {
  const zb::TRecordLayout& layout = data.Layout();
  std::vector<size_t> slots;
  for (const zb::TzbField* f : keys)
    if (f->FieldNo() >= 0) slots.push_back(static_cast<size_t>(f->FieldNo()));
  std::vector<int32_t> decoded;
  std::lock_guard<std::recursive_mutex> guard(data.Lock());
  for (const zb::TRecord* r : data.Records()) {
    if (r->State == zb::TUpdateStatus::usDeleted) continue;
    for (size_t slot : slots) {
      if (layout.IsNull(r, slot)) continue;
      const auto key = static_cast<int32_t>(layout.GetInt(r, slot));
      if (key < 0) decoded.push_back(map.Decode(zb::Variant(key)).AsInteger());
    }
  }
  return decoded;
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
    // Every new value is decoded before the first is written.
    const std::vector<int32_t> decoded = DecodeTemporaryKeys(*Data(), keys, *map);
    if (!decoded.empty()) {
      size_t next = 0;
      ForEachRecord(
          false, false, true, false,
          [&](void*, int32_t, int32_t, int32_t) {
            for (zb::TzbField* f : keys)
              if (!f->IsNull() && f->AsInteger() < 0) {
                const int32_t newKey = decoded.at(next++);  // the same keys as above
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
