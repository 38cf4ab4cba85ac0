#pragma once
// Running aggregates of a TZBKbmMemDataSet: SUM and MAX of one field over the records of
// the current index that pass the filter, computed once in full and then kept up to date
// record by record as records are inserted, edited and deleted.

#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/variant.h"

namespace zb {

class TzbMemTable;
class TZBKbmMemDataSet;
struct TRecord;
class TqxKbmAggregates;

// One aggregate: an expression SUM(field) or MAX(field) with its value.
// Owned by its TqxKbmAggregates; used on the dataset's thread.
class TqxKbmAggregate {
 public:
  enum TKind : int32_t { akNone = 0, akSum = 1, akMax = 2 };
  explicit TqxKbmAggregate(TqxKbmAggregates* owner) : owner_(owner) {}

  AnsiString Name;
  bool Active = false;
  bool Dirty = true;
  Variant Value;
  Variant Saved;

  const AnsiString& Expression() const noexcept { return expression_; }
  // Accepts SUM(field) or MAX(field); anything else fails with "Unsupported expression: ".
  void SetExpression(const AnsiString& expression);
  TKind Kind() const noexcept { return kind_; }
  static const char* KindName(TKind k) noexcept;
  const AnsiString& FieldName() const noexcept { return fieldName_; }
  // Copies the name, the expression (parsed again) and the Active flag.
  void Assign(const TqxKbmAggregate& source);
  // The full computation over the dataset's current view.
  void Recalculate();

  // The updating routines chosen by the full computation.
  void AddTo(Variant& target, bool& hasValue, const TRecord* r);
  void RemoveFrom(const Variant& target, const TRecord* r);

 private:
  friend class TqxKbmAggregates;
  friend class TZBKbmMemDataSet;
  bool ReadValue(const TRecord* r, Variant& out);

  TqxKbmAggregates* owner_;
  AnsiString expression_;
  AnsiString fieldName_;
  TKind kind_ = akNone;
  bool routinesSet_ = false;
  bool stringMax_ = false;
  int fieldSlot_ = -1;
  // Whether Value and Saved hold a value of the set (MAX starts from the first value).
  bool hasValue_ = false;
  bool savedHasValue_ = false;
  uint64_t stamp_ = 0;  // the data's stamp the value belongs to
};

// The aggregates of one dataset (owner must be a TZBKbmMemDataSet) and their Active flag.
// Owned by the dataset; used on its thread.
class TqxKbmAggregates {
 public:
  explicit TqxKbmAggregates(TzbMemTable* owner);
  TqxKbmAggregates(const TqxKbmAggregates&) = delete;
  TqxKbmAggregates& operator=(const TqxKbmAggregates&) = delete;

  TZBKbmMemDataSet* DataSet() const noexcept { return owner_; }
  bool Active() const noexcept { return active_; }
  void SetActive(bool on);

  TqxKbmAggregate* Add();
  // Without regard to case; nullptr when absent.
  TqxKbmAggregate* Find(std::string_view name) const noexcept;
  size_t Count() const noexcept { return items_.size(); }
  TqxKbmAggregate* Item(size_t i) const { return items_[i].get(); }
  void Clear() { items_.clear(); }
  void SetAllDirty() noexcept;
  // How many full computations have run (for diagnostics and tests).
  uint64_t FullPasses() const noexcept { return fullPasses_; }

  // Upkeep hooks driven by the dataset.
  void BeforeInsert();
  void BeforeEditOrDelete();
  void AfterDelete();
  void AfterPost();

 private:
  friend class TqxKbmAggregate;
  template <class F>
  void ForLive(F f);
  void MarkStale() noexcept;

  TZBKbmMemDataSet* owner_;
  std::vector<std::unique_ptr<TqxKbmAggregate>> items_;
  bool active_ = false;
  uint64_t fullPasses_ = 0;
};

}  // namespace zb
