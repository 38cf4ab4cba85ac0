/*
 * Builds, copies and frees records that are single heap blocks: the TRecord header, then null
 * bits, 8-byte numbers and strings. The constructor computes the offsets once, and the other
 * methods walk the block by them. Strings are built in place, so a record must come from New or
 * Clone and go back through Free.
 */
#include "classlib/dataset/record.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace zb {

TRecordLayout::TRecordLayout(std::vector<TFieldType> types) : types_(std::move(types)) {
  kinds_.reserve(types_.size());
  slot_.reserve(types_.size());
  for (TFieldType t : types_) {
    TStorageKind k = StorageOf(t);
    kinds_.push_back(k);
    // Text and numbers are counted apart, so an integer, a text and a float get slots 0, 0 and 1;
    // their null word takes 8 bytes and the strings start at payload byte 24.
    slot_.push_back(static_cast<uint32_t>(k == TStorageKind::Str ? strCount_++ : numCount_++));
  }
  nullWords_ = (types_.size() + 63) / 64;
  numOffset_ = nullWords_ * 8;
  strOffset_ = numOffset_ + numCount_ * 8;
  static_assert(alignof(std::string) <= 8);
  bytes_ = sizeof(TRecord) + strOffset_ + strCount_ * sizeof(std::string);
}

TRecord* TRecordLayout::New() const {
  void* mem = ::operator new(bytes_);
  auto* r = new (mem) TRecord();
  // A set bit means null, so 0xFF makes every field null.
  std::memset(r->Payload(), 0xFF, nullWords_ * 8);
  std::memset(r->Payload() + numOffset_, 0, numCount_ * 8);
  std::string* s = Strs(r);
  for (size_t i = 0; i < strCount_; ++i) new (s + i) std::string();
  return r;
}

TRecord* TRecordLayout::Clone(const TRecord* src) const {
  TRecord* r = New();
  r->RecordID = src->RecordID;
  r->UniqueRecNo = src->UniqueRecNo;
  r->State = src->State;
  try {
    CopyValues(r, src);
  } catch (...) {
    Free(r);
    throw;
  }
  return r;
}

void TRecordLayout::CopyValues(TRecord* dst, const TRecord* src) const {
  // One memcpy covers null bits and numbers; strings own memory and must be assigned singly. The
  // header of dst stays as it is.
  std::memcpy(dst->Payload(), src->Payload(), strOffset_);
  const std::string* from = Strs(src);
  std::string* to = Strs(dst);
  for (size_t i = 0; i < strCount_; ++i) to[i] = from[i];
}

void TRecordLayout::ClearValues(TRecord* r) const noexcept {
  std::memset(r->Payload(), 0xFF, nullWords_ * 8);
  std::memset(r->Payload() + numOffset_, 0, numCount_ * 8);
  std::string* s = Strs(r);
  for (size_t i = 0; i < strCount_; ++i) s[i].clear();
}

bool TRecordLayout::SameValues(const TRecord* a, const TRecord* b) const noexcept {
  for (size_t i = 0; i < types_.size(); ++i) {
    bool na = IsNull(a, i), nb = IsNull(b, i);
    if (na != nb) return false;
    if (na) continue;
    switch (kinds_[i]) {
      case TStorageKind::Str:
        if (GetStr(a, i) != GetStr(b, i)) return false;
        break;
      case TStorageKind::None:
        break;
      default:
        // Floats are compared by their bits too, so 0.0 and -0.0 count as different.
        if (Nums(a)[slot_[i]].i != Nums(b)[slot_[i]].i) return false;
    }
  }
  return true;
}

void TRecordLayout::FreeVersions(TRecord* r) const noexcept {
  TRecord* v = r->Older;
  r->Older = nullptr;
  while (v) {
    TRecord* next = v->Older;
    // Detached first, because Free calls back here: the loop frees the chain without deep
    // recursion.
    v->Older = nullptr;
    Free(v);
    v = next;
  }
}

void TRecordLayout::Free(TRecord* r) const noexcept {
  if (!r) return;
  FreeVersions(r);
  std::string* s = Strs(r);
  for (size_t i = 0; i < strCount_; ++i) s[i].~basic_string();
  r->~TRecord();
  ::operator delete(r);
}

}  // namespace zb
