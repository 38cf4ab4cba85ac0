#pragma once
// Records of the table engine: one block per record holding a null bitmap, 8-byte slots
// for numbers and std::string slots for text and bytes. A TRecordLayout knows the block's
// shape for one table and is the only code that creates, copies and frees records.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/dataset/field_types.h"

namespace zb {

// Change state of a stored record (the change log).
enum class TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };

struct TRecord {
  uint32_t RecordID = 0;     // given when the record is stored
  uint32_t UniqueRecNo = 0;  // never reused within one table; serves as the bookmark
  TUpdateStatus State = TUpdateStatus::usUnmodified;
  TRecord* Older = nullptr;  // the previous version (owned), kept while the change log keeps it

  unsigned char* Payload() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
  const unsigned char* Payload() const noexcept {
    return reinterpret_cast<const unsigned char*>(this + 1);
  }
};
static_assert(sizeof(TRecord) % 8 == 0);

// The shape of the records of one table: slot i holds field i of the table's layout.
// Immutable once built and shared by all cursors of the table; records are made, copied
// and freed only through it. Not thread-safe by itself: callers hold the table's lock.
class TRecordLayout {
 public:
  TRecordLayout() = default;
  explicit TRecordLayout(std::vector<TFieldType> types);

  size_t Count() const noexcept { return kinds_.size(); }
  TStorageKind Kind(size_t i) const noexcept { return kinds_[i]; }
  TFieldType Type(size_t i) const noexcept { return types_[i]; }

  // A record with every value null.
  TRecord* New() const;
  // A copy of the values and header of src (not its older versions).
  TRecord* Clone(const TRecord* src) const;
  // Frees r and every older version of it.
  void Free(TRecord* r) const noexcept;
  // Frees the older versions of r only.
  void FreeVersions(TRecord* r) const noexcept;
  void CopyValues(TRecord* dst, const TRecord* src) const;
  void ClearValues(TRecord* r) const noexcept;
  bool SameValues(const TRecord* a, const TRecord* b) const noexcept;

  bool IsNull(const TRecord* r, size_t i) const noexcept {
    return (Nulls(r)[i >> 6] >> (i & 63)) & 1u;
  }
  void SetNull(TRecord* r, size_t i) const noexcept {
    Nulls(r)[i >> 6] |= uint64_t{1} << (i & 63);
    if (kinds_[i] == TStorageKind::Str) Strs(r)[slot_[i]].clear();
  }
  int64_t GetInt(const TRecord* r, size_t i) const noexcept { return Nums(r)[slot_[i]].i; }
  double GetFloat(const TRecord* r, size_t i) const noexcept { return Nums(r)[slot_[i]].d; }
  const std::string& GetStr(const TRecord* r, size_t i) const noexcept { return Strs(r)[slot_[i]]; }
  void SetInt(TRecord* r, size_t i, int64_t v) const noexcept {
    Nums(r)[slot_[i]].i = v;
    MarkSet(r, i);
  }
  void SetFloat(TRecord* r, size_t i, double v) const noexcept {
    Nums(r)[slot_[i]].d = v;
    MarkSet(r, i);
  }
  void SetStr(TRecord* r, size_t i, std::string_view v) const {
    Strs(r)[slot_[i]].assign(v.data(), v.size());
    MarkSet(r, i);
  }
  void SetStr(TRecord* r, size_t i, std::string&& v) const {
    Strs(r)[slot_[i]] = std::move(v);
    MarkSet(r, i);
  }

  // Bytes a record takes besides the heap parts of its strings.
  size_t RecordBytes() const noexcept { return bytes_; }

 private:
  union Num {
    int64_t i;
    double d;
  };
  uint64_t* Nulls(TRecord* r) const noexcept { return reinterpret_cast<uint64_t*>(r->Payload()); }
  const uint64_t* Nulls(const TRecord* r) const noexcept {
    return reinterpret_cast<const uint64_t*>(r->Payload());
  }
  Num* Nums(TRecord* r) const noexcept { return reinterpret_cast<Num*>(r->Payload() + numOffset_); }
  const Num* Nums(const TRecord* r) const noexcept {
    return reinterpret_cast<const Num*>(r->Payload() + numOffset_);
  }
  std::string* Strs(TRecord* r) const noexcept {
    return reinterpret_cast<std::string*>(r->Payload() + strOffset_);
  }
  const std::string* Strs(const TRecord* r) const noexcept {
    return reinterpret_cast<const std::string*>(r->Payload() + strOffset_);
  }
  void MarkSet(TRecord* r, size_t i) const noexcept {
    Nulls(r)[i >> 6] &= ~(uint64_t{1} << (i & 63));
  }

  std::vector<TFieldType> types_;
  std::vector<TStorageKind> kinds_;
  std::vector<uint32_t> slot_;
  size_t nullWords_ = 0, numCount_ = 0, strCount_ = 0;
  size_t numOffset_ = 0, strOffset_ = 0, bytes_ = 0;
};

}  // namespace zb
