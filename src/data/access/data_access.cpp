/*
 * Keeps one table object per table class in a list, and creates each under an owner component that
 * may hold other datasets too. A look-up by class goes through the list, while a look-up by table
 * number walks the owner's components. Opening a client informs the database access first, then
 * the listed tables.
 */
#include "data/access/data_access.h"

#include "data/tables/dd_table.h"
#include "framework/core/context.h"

namespace qx {

void TqxDataAccess::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  owner_ = zb::Construct<zb::TComponent>();
}

TqxDataAccess::~TqxDataAccess() {
  // The tables go with their owner; close them first so none outlives it open.
  for (auto& entry : tables_)
    if (auto* table = dynamic_cast<TddTable*>(entry.second.get())) table->Close();
}

zb::Ref<zb::TComponent> TqxDataAccess::GetSharedTable(const zb::RttiClass& tableClass) {
  // Classes are matched by address, so a listed descendant does not answer for its base class.
  for (auto& entry : tables_)
    if (entry.first == &tableClass) return entry.second;
  if (!tableClass.InheritsFrom(TddTable::StaticClass()))
    throw zb::Exception("Class " + tableClass.Name() + " is not a table class");
  zb::Ref<zb::TComponent> table = tableClass.CreateComponent(owner_.get());
  tables_.emplace_back(&tableClass, table);
  return table;
}

zb::Ref<zb::TComponent> TqxDataAccess::FindOpenDataSet(int32_t tableNumber) {
  for (int32_t i = 0; i < owner_->ComponentCount(); ++i) {
    auto* table = dynamic_cast<TddTable*>(owner_->Components(i));
    // Components that are not tables give null here and are passed over.
    if (table && table->Active() && table->TableClass().TableNumber() == tableNumber)
      return zb::Ref<zb::TComponent>(table);
  }
  return nullptr;
}

void TqxDataAccess::OpenClient(int32_t clientNumber) {
  // Without a database access the tables still receive the client number.
  if (Ref<IqxDBAccess> dbAccess = ContextDBAccess()) dbAccess->SetCurrentClient(clientNumber);
  for (auto& entry : tables_)
    if (auto* table = dynamic_cast<TddTable*>(entry.second.get());
        table && table->TableClass().DatabaseLetter() == 'C')
      table->SetClientID(clientNumber);
}

void RegisterDataAccessModule(IqxModuleRegister& reg) {
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxDataAccess>(); },
                     IqxDataAccess::IID, "Data Access");
}

}  // namespace qx
