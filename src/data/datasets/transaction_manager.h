#pragma once
// TTransactionManager: a component that saves a fixed set of client datasets together.
// SetDataSets replaces the set (in the given order); HasChanges is true at the first
// dataset of the set with unsaved changes; Commit saves the whole set in one transaction
// (ApplyDataSetChanges of the group, with its payroll-in-process check) when HasChanges,
// and does nothing otherwise. The set is not freed with the manager (it only holds
// references); it stays until replaced or the manager is freed. One thread at a time.

#include "data/datasets/client_dataset.h"

namespace qx {

class TTransactionManager : public zb::TComponent {
  ZB_RTTI(TTransactionManager, zb::TComponent)

 public:
  void SetDataSets(const TArrayDS& dataSets) { dataSets_ = dataSets; }
  const TArrayDS& DataSets() const noexcept { return dataSets_; }
  bool HasChanges() const;
  void Commit();

 private:
  TArrayDS dataSets_;
};

}  // namespace qx
