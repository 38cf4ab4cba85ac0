#include "data/custom_client_dataset.h"

#include <vector>

#include "classlib/base/exception.h"

namespace qx {

namespace {

bool IsKeyField(const zb::TzbField& f) {
  const AnsiString& name = f.FieldName();
  return f.FieldKind() == zb::TFieldKind::fkData && zb::IsInt32Type(f.DataType()) &&
         name.size() >= 4 && name.compare(name.size() - 4, 4, "_NBR") == 0;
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
