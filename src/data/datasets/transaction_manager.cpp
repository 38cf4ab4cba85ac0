/*
 * Saves a held group of datasets as one: a single changed dataset is enough for Commit to pass the
 * whole group to ApplyDataSetChanges.
 */
#include "data/datasets/transaction_manager.h"

#include "classlib/component/published.h"
#include "data/datasets/dataset_groups.h"

namespace qx {

ZB_PUBLISHED(TTransactionManager, zb::TComponent)

bool TTransactionManager::HasChanges() const {
  for (const Ref<TqxClientDataSet>& dataSet : dataSets_)
    if (dataSet->HasChanges()) return true;
  return false;
}

void TTransactionManager::Commit() {
  if (HasChanges()) ApplyDataSetChanges(dataSets_);
}

}  // namespace qx
