#include "classlib/dataset/table_data.h"

#include <algorithm>

namespace zb {

Ref<TzbTableData> TzbTableData::Create(std::vector<TTableField> fields) {
  Ref<TzbTableData> d = Construct<TzbTableData>();
  std::vector<TFieldType> types;
  types.reserve(fields.size());
  for (const auto& f : fields) types.push_back(f.DataType);
  d->fields_ = std::move(fields);
  d->layout_ = TRecordLayout(types);
  return d;
}

TzbTableData::~TzbTableData() {
  for (TRecord* r : records_) layout_.Free(r);
}

int TzbTableData::FieldIndex(std::string_view name) const noexcept {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (SameText(fields_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void TzbTableData::Store(TRecord* r, bool logged) {
  r->RecordID = nextRecordID_++;
  r->UniqueRecNo = nextUniqueRecNo_++;
  r->State = logged && logChanges_ ? TUpdateStatus::usInserted : TUpdateStatus::usUnmodified;
  try {
    records_.push_back(r);
  } catch (...) {
    layout_.Free(r);
    throw;
  }
  ++liveCount_;
  if (logged) modified_ = true;
  Touch();
}

void TzbTableData::StoreLoaded(TRecord* r) {
  try {
    records_.push_back(r);
  } catch (...) {
    layout_.Free(r);
    throw;
  }
  if (r->State != TUpdateStatus::usDeleted) ++liveCount_;
  nextRecordID_ = std::max(nextRecordID_, r->RecordID + 1);
  nextUniqueRecNo_ = std::max(nextUniqueRecNo_, r->UniqueRecNo + 1);
  Touch();
}

void TzbTableData::BeginChange(TRecord* r) {
  if (!logChanges_) return;
  TRecord* old = layout_.Clone(r);
  old->Older = r->Older;
  r->Older = old;
}

void TzbTableData::EndChange(TRecord* r) {
  if (logChanges_ && r->State == TUpdateStatus::usUnmodified) r->State = TUpdateStatus::usModified;
  modified_ = true;
  Touch();
}

void TzbTableData::Delete(TRecord* r) {
  modified_ = true;
  --liveCount_;
  Touch();
  if (logChanges_ && r->State != TUpdateStatus::usInserted) {
    BeginChange(r);
    r->State = TUpdateStatus::usDeleted;
    return;
  }
  auto it = std::find(records_.begin(), records_.end(), r);
  if (it != records_.end()) records_.erase(it);
  layout_.Free(r);
}

void TzbTableData::CheckPoint() {
  size_t out = 0;
  for (TRecord* r : records_) {
    if (r->State == TUpdateStatus::usDeleted) {
      layout_.Free(r);
      continue;
    }
    layout_.FreeVersions(r);
    r->State = TUpdateStatus::usUnmodified;
    records_[out++] = r;
  }
  records_.resize(out);
  modified_ = false;
  Touch();
}

void TzbTableData::Rollback() {
  size_t out = 0;
  liveCount_ = 0;
  for (TRecord* r : records_) {
    if (r->State == TUpdateStatus::usInserted) {
      layout_.Free(r);
      continue;
    }
    if (r->Older) {
      TRecord* oldest = r->Older;
      while (oldest->Older) oldest = oldest->Older;
      layout_.CopyValues(r, oldest);
      layout_.FreeVersions(r);
    }
    r->State = TUpdateStatus::usUnmodified;
    records_[out++] = r;
    ++liveCount_;
  }
  records_.resize(out);
  modified_ = false;
  Touch();
}

void TzbTableData::Empty() {
  for (TRecord* r : records_) layout_.Free(r);
  records_.clear();
  liveCount_ = 0;
  Touch();
}

}  // namespace zb
