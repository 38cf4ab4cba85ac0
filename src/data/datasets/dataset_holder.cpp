/*
 * Makes holders that each own one client dataset and opens those made for a table through a
 * process-wide hook. CreateForTable builds on CreateLike and then calls the hook, so
 * SetHolderOpenHook must have run before it.
 */
#include "data/datasets/dataset_holder.h"

#include <mutex>

namespace qx {

namespace {

struct HolderHook {
  std::mutex lock;
  THolderOpenHook open;
};

// The function-local static is built on first use, so the hook can be set during start-up whatever
// the initialization order of other files.
HolderHook& Hook() {
  static HolderHook hook;
  return hook;
}

}  // namespace

void SetHolderOpenHook(THolderOpenHook hook) {
  std::lock_guard<std::mutex> guard(Hook().lock);
  Hook().open = std::move(hook);
}

void TQxClientDataSetHolder::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  dataSet_ = zb::Construct<TqxClientDataSet>();
}

Ref<TQxClientDataSetHolder> TQxClientDataSetHolder::Create() {
  return zb::Construct<TQxClientDataSetHolder>();
}

Ref<TQxClientDataSetHolder> TQxClientDataSetHolder::CreateLike(const TddTable& table) {
  Ref<TQxClientDataSetHolder> holder = Create();
  holder->dataSet_->SetClientID(table.ClientID());
  holder->dataSet_->SetProviderName(table.ProviderName());
  return holder;
}

Ref<TQxClientDataSetHolder> TQxClientDataSetHolder::CreateForTable(const TddTable& table,
                                                                   const AnsiString& condition) {
  Ref<TQxClientDataSetHolder> holder = CreateLike(table);
  THolderOpenHook open;
  {
    // Only the copy is made under the lock; the opening runs outside it, so it cannot deadlock on
    // this mutex.
    std::lock_guard<std::mutex> guard(Hook().lock);
    open = Hook().open;
  }
  zb::CheckCondition(bool(open), "The opening of a held dataset is not installed");
  open(*holder->dataSet_, condition);
  return holder;
}

}  // namespace qx
