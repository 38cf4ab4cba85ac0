#pragma once
// The client datasets between the class library's memory dataset and the full client
// dataset: the product's base (TQxBasicClientDataSet) and the dataset that result streams
// are read into (TqxCustomClientDataSet), with the output values of the last server
// routine that answered it and the hooks around a packet load.

#include <functional>
#include <memory>

#include "classlib/dataset/basic_client_dataset.h"
#include "data/basic_params.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// The product's base client dataset; adds no behaviour.
class TQxBasicClientDataSet : public zb::TZBBasicClientDataSet {};

// Created with zb::Construct<TqxCustomClientDataSet>(); one thread at a time. As an
// IqxTransactionDataSet it lets the database-access service queue its changes, re-key its
// new records after a save and hand back its pending changes after a rollback.
class TqxCustomClientDataSet : public TQxBasicClientDataSet, public virtual IqxTransactionDataSet {
  ZB_INTERFACES(TQxBasicClientDataSet, IqxTransactionDataSet)
 public:
  // The output values of the last server-routine request that answered this dataset;
  // nullptr until then. Owned by the dataset.
  TQxBasicParams* ExecDsResult() const noexcept { return execDsResult_.get(); }
  void SetExecDsResult(std::unique_ptr<TQxBasicParams> result) {
    execDsResult_ = std::move(result);
  }

  AnsiString RequiredOverride;
  // The status column and the status-date column whose pairing the client dataset keeps.
  AnsiString StatusField;
  AnsiString StatusDateField;

  // Called before a packet is loaded into the dataset and after it was loaded.
  virtual void PrepareLookups() {}
  virtual void UnprepareLookups() {}

  bool IsActive() override { return Active(); }
  bool HasChanges() override { return TZBKbmMemDataSet::HasChanges(); }
  Ref<zb::IQxDualStream> SaveWithDeltas() override;
  // CheckPointChanges of the memory dataset.
  void AcceptChanges() override;
  // Visits every stored record in storage order, filters ignored; every value below 0 of
  // an integer field named "..._NBR" is decoded through the map (all of them first, so a
  // missing number changes nothing), then written; then AcceptChanges. An empty map
  // changes no value.
  void ApplyKeyMap(const Ref<zb::IzbValueMap>& map) override;
  Ref<zb::TzbChangeBase> SaveChangeBase() override;
  void RestoreChangeBase(const Ref<zb::TzbChangeBase>& base) override;
  void SetOnDestroyNotify(std::function<void(IqxTransactionDataSet*)> handler) override {
    onDestroyNotify_ = std::move(handler);
  }

  void BeforeDestruction() noexcept override;

 protected:
  // Told before ApplyKeyMap writes a decoded key into a field of the current record.
  virtual void DoKeyMapped(zb::TzbField&, int32_t, int32_t) {}

 private:
  std::unique_ptr<TQxBasicParams> execDsResult_;
  std::function<void(IqxTransactionDataSet*)> onDestroyNotify_;
};

}  // namespace qx
