// Whether a stored check carries tax overrides (its saved rows, not the datasets in edit).
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Loads the custom client view with the check's rows of the table.
TqxClientDataSet& ReadStoredCheckRows(int32_t checkNbr, const char* table, const char* columns) {
  // The reference returned is to the custom client view itself, so a caller should finish with one
  // table's rows before asking for the next. The view stands on the first row, or at its end if
  // the check has none.
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("GenericSelectCurrentNBR");
  query->SetMacro("Columns", columns);
  query->SetMacro("TableName", table);
  query->SetMacro("NbrField", "PR_CHECK");
  query->SetIntegerParam("RecordNbr", checkNbr);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  return *view;
}

// Only null means no override; a stored 0 is an override.
bool StoredOverrideSet(TqxClientDataSet& rows, const char* field) {
  return !rows.FieldByName(field)->Value().IsNull();
}

// An amount or manual override of the kind held in typeField ("A..." or "M...").
bool StoredAmountOverride(TqxClientDataSet& rows, const char* valueField, const char* typeField) {
  // A value alone is not enough: with an empty type, or one starting with another letter, the
  // result is false.
  if (!StoredOverrideSet(rows, valueField)) return false;
  const AnsiString text = zb::VarToStr(rows.FieldByName(typeField)->Value());
  return !text.empty() && (text[0] == 'A' || text[0] == 'M');
}

}  // namespace

// Looks at federal, state, SUI and local rows in that order, and the first override found settles
// the answer. A positive shortfall beside it turns the answer to false: an OASDI override with a
// FEDERAL_SHORTFALL of 25 returns false without reading the other tables.
bool TqxPayrollCalculation::CheckHasTaxOverrides(int32_t checkNbr) {
  TqxClientDataSet& check = ReadStoredCheckRows(
      checkNbr, "PR_CHECK",
      "OR_CHECK_FEDERAL_VALUE, OR_CHECK_OASDI, OR_CHECK_MEDICARE, OR_CHECK_EIC, "
      "OR_CHECK_BACK_UP_WITHHOLDING, FEDERAL_SHORTFALL, OR_CHECK_FEDERAL_TYPE");
  if (!check.Eof() &&
      (StoredAmountOverride(check, "OR_CHECK_FEDERAL_VALUE", "OR_CHECK_FEDERAL_TYPE") ||
       StoredOverrideSet(check, "OR_CHECK_OASDI") ||
       StoredOverrideSet(check, "OR_CHECK_MEDICARE") || StoredOverrideSet(check, "OR_CHECK_EIC") ||
       StoredOverrideSet(check, "OR_CHECK_BACK_UP_WITHHOLDING")))
    return check.FieldByName("FEDERAL_SHORTFALL")->AsFloat() <= 0;

  TqxClientDataSet& states = ReadStoredCheckRows(
      checkNbr, "PR_CHECK_STATES",
      "STATE_OVERRIDE_VALUE, STATE_OVERRIDE_TYPE, STATE_SHORTFALL, EE_SDI_OVERRIDE, "
      "EE_SDI_SHORTFALL");
  // The first state row with an override decides for all states, and both of its shortfalls must
  // be 0 or less, whichever of the two overrides was set.
  for (; !states.Eof(); states.Next())
    if (StoredAmountOverride(states, "STATE_OVERRIDE_VALUE", "STATE_OVERRIDE_TYPE") ||
        StoredOverrideSet(states, "EE_SDI_OVERRIDE"))
      return states.FieldByName("STATE_SHORTFALL")->AsFloat() <= 0 &&
             states.FieldByName("EE_SDI_SHORTFALL")->AsFloat() <= 0;

  // SUI rows are read without any shortfall, so an override here is enough for true.
  TqxClientDataSet& sui = ReadStoredCheckRows(checkNbr, "PR_CHECK_SUI", "OVERRIDE_AMOUNT");
  for (; !sui.Eof(); sui.Next())
    if (StoredOverrideSet(sui, "OVERRIDE_AMOUNT")) return true;

  TqxClientDataSet& locals =
      ReadStoredCheckRows(checkNbr, "PR_CHECK_LOCALS", "OVERRIDE_AMOUNT, LOCAL_SHORTFALL");
  // As with the states, the first overridden local decides and later rows are not read.
  for (; !locals.Eof(); locals.Next())
    if (StoredOverrideSet(locals, "OVERRIDE_AMOUNT"))
      return locals.FieldByName("LOCAL_SHORTFALL")->AsFloat() <= 0;
  locals.Close();
  return false;
}

}  // namespace qx
