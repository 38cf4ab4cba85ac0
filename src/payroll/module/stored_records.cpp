/*
 * Reads one record by its number through the generic GenericSelectCurrentNBR query and returns it
 * in a newly constructed dataset.
 */
#include "payroll/module/stored_records.h"

#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"

namespace qx {

zb::Ref<TqxClientDataSet> ReadStoredRecord(const char* table, const char* columns, int32_t nbr) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelectCurrentNBR");
  query->SetMacro("Columns", columns);
  query->SetMacro("TableName", table);
  // NbrField takes the bare table name, without the _NBR of the key column.
  query->SetMacro("NbrField", table);
  query->SetIntegerParam("RecordNbr", nbr);
  zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, query->AsExecDSWrapper());
  rows->First();
  return rows;
}

}  // namespace qx
