#pragma once
// The data access service of a context (IqxDataAccess): the context's shared table objects,
// one per table class, owned by one component together with the context's other shared
// datasets; the open dataset of a table number; and the opening of a client.

#include <utility>
#include <vector>

#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// One instance per context (the module register's factory makes it, the context keeps it);
// the thread that runs the context uses it, so it takes no lock.
class TqxDataAccess : public zb::TInterfacedObject, public virtual IqxDataAccess {
  ZB_INTERFACES(zb::TInterfacedObject, IqxDataAccess)
 public:
  void DoOnConstruction() override;
  ~TqxDataAccess() override;

  // Created with the owner component on first use; the class must be a table class
  // ("Class X is not a table class").
  zb::Ref<zb::TComponent> GetSharedTable(const zb::RttiClass& tableClass) override;
  // The first open table among the owner's datasets whose table number is tableNumber.
  zb::Ref<zb::TComponent> FindOpenDataSet(int32_t tableNumber) override;
  zb::Ref<zb::TComponent> GetDataSetsOwner() override { return owner_; }
  // Makes the client current in the context's database-access service and gives it to
  // the shared tables of the client database (which closes those holding another client).
  void OpenClient(int32_t clientNumber) override;

 private:
  zb::Ref<zb::TComponent> owner_;
  std::vector<std::pair<const zb::RttiClass*, zb::Ref<zb::TComponent>>> tables_;
};

// Registers the service as "Data Access" under IqxDataAccess with the register.
void RegisterDataAccessModule(IqxModuleRegister& reg);

}  // namespace qx
