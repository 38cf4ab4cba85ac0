/*
 * Decides whether a check's exclusion flags rule out a scheduled line, and builds the sort order
 * and number filters used for checks. The decisions are made by free functions working on plain
 * values, while the TqxPayrollCalculation methods read the fields and hand them over. For an
 * exclusion, the method gathers facts from the check, its current line, the scheduled E/D and,
 * where needed, the E/D code, then passes them to ScheduledLineExcluded. The check and line
 * datasets must already stand on the right rows, whereas the other two are positioned here.
 */
#include "payroll/checks/check_support.h"

#include "classlib/runtime/qx_exceptions.h"
#include "data/datasets/client_dataset.h"
#include "data/utils/payroll_codes.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

bool CheckFlagIsYes(const zb::Variant& value) { return !value.IsNull() && value.AsString() == "Y"; }

// The row of the table whose key column holds key; EInconsistentData naming the table and
// the record when there is none.
void LocateCheckSupportRow(TqxClientDataSet& dataSet, const char* table, const zb::Variant& key) {
  // The key column is derived from the table name: "CL_E_DS" gives "CL_E_DS_NBR". On success the
  // cursor stays on the found row, which the caller then reads.
  const AnsiString keyField = AnsiString(table) + "_NBR";
  if (!dataSet.Locate(keyField, key, 0))
    throw EInconsistentData(AnsiString(table) + " record #" + key.AsString() + " is not found");
}

}  // namespace

// Joins grouping fields, employee fields and a fixed tail. Secondary "2" with primary "A" gives
// "CUSTOM_DIVISION_NUMBER;CUSTOM_BRANCH_NUMBER;LAST_NAME;FIRST_NAME;CHECK_TYPE;PAYMENT_SERIAL_NUMBER".
AnsiString CheckSortOrderText(const zb::Variant& secondarySort, const zb::Variant& primarySort) {
  static const char* const kDbdtSortFields[] = {"CUSTOM_DIVISION_NUMBER", ";CUSTOM_BRANCH_NUMBER",
                                                ";CUSTOM_DEPARTMENT_NUMBER", ";CUSTOM_TEAM_NUMBER"};
  const AnsiString secondary = zb::VarToStr(secondarySort);
  AnsiString text;
  // The digit is cumulative: "3" adds division, branch and department. The separators are part of
  // the table entries, so the table's order must not change. Any other value adds no grouping
  // field.
  if (secondary.size() == 1 && secondary[0] >= '1' && secondary[0] <= '4')
    for (int i = 0; i <= secondary[0] - '1'; ++i) text += kDbdtSortFields[i];
  const AnsiString primary = zb::VarToStr(primarySort);
  const char* primaryFields = primary == "A"   ? "LAST_NAME;FIRST_NAME"
                              : primary == "E" ? "CUSTOM_EMPLOYEE_NUMBER"
                              : primary == "S" ? "SOCIAL_SECURITY_NUMBER"
                                               : nullptr;
  if (primaryFields) {
    // Secondary "0" adds no grouping fields, so the primary fields start the text without a
    // separator.
    if (secondary != "0") text += ';';
    text += primaryFields;
  }
  if (!text.empty()) text += ";";
  return text + "CHECK_TYPE;PAYMENT_SERIAL_NUMBER";
}

// The first two rules concern lines with a direct deposit, the last two scheduled lines without
// one. excludeDDExceptNet drops a direct deposit only if its DEDUCT_WHOLE_CHECK is "N".
// excludeExceptPension spares retirement deductions, types "M3" and "M5", and lines whose
// scheduled E/D names no E/D code.
bool ScheduledLineExcluded(const TScheduledLineFacts& f) {
  if (f.excludeDD && f.hasDirectDeposit) return true;
  if (f.excludeDDExceptNet && f.hasDirectDeposit && f.deductWholeCheckNo) return true;
  if (f.excludeAllScheduled && f.hasScheduledED && !f.hasDirectDeposit) return true;
  return f.excludeExceptPension && f.hasScheduledED && !f.hasDirectDeposit && f.hasClED &&
         !RetirementDeductionType(f.edCodeType) && f.edCodeType != "M3" && f.edCodeType != "M5";
}

bool NumberInBlankSeparatedText(const zb::Variant& number, const AnsiString& numbers) {
  if (number.IsNull()) return false;
  // Blanks around both the list and the number force whole-number matches: 5 is not found in "15
  // 25", because " 15 25 " does not contain " 5 ".
  return (" " + numbers + " ").find(' ' + number.AsString() + ' ') != AnsiString::npos;
}

// Judges the line on which checkLines currently stands. It moves the cursors of scheduledEDs and
// sometimes clEDs, and throws EInconsistentData if a referenced row is not found.
bool TqxPayrollCalculation::ScheduledEDExcludedFromCheck(TqxClientDataSet& check,
                                                         TqxClientDataSet& checkLines,
                                                         TqxClientDataSet& scheduledEDs,
                                                         TqxClientDataSet& clEDs) {
  TScheduledLineFacts f;
  f.excludeDD = CheckFlagIsYes(check.FieldByName("EXCLUDE_DD")->Value());
  f.excludeDDExceptNet = CheckFlagIsYes(check.FieldByName("EXCLUDE_DD_EXCEPT_NET")->Value());
  f.excludeAllScheduled = CheckFlagIsYes(check.FieldByName("EXCLUDE_ALL_SCHED_E_D_CODES")->Value());
  f.excludeExceptPension =
      CheckFlagIsYes(check.FieldByName("EXCLUDE_SCH_E_D_EXCEPT_PENSION")->Value());
  const zb::Variant scheduledNbr = checkLines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  f.hasScheduledED = !scheduledNbr.IsNull();
  if (f.hasScheduledED) {
    LocateCheckSupportRow(scheduledEDs, "EE_SCHEDULED_E_DS", scheduledNbr);
    f.hasDirectDeposit = !scheduledEDs.FieldByName("EE_DIRECT_DEPOSIT_NBR")->Value().IsNull();
    const zb::Variant whole = scheduledEDs.FieldByName("DEDUCT_WHOLE_CHECK")->Value();
    f.deductWholeCheckNo = !whole.IsNull() && whole.AsString() == "N";
    const zb::Variant edNbr = scheduledEDs.FieldByName("CL_E_DS_NBR")->Value();
    f.hasClED = !edNbr.IsNull();
    // The E/D code row is looked up only when the pension rule will read its type, so a missing
    // code row is no error for lines which that rule cannot affect.
    if (f.hasClED && f.excludeExceptPension && !f.hasDirectDeposit) {
      LocateCheckSupportRow(clEDs, "CL_E_DS", edNbr);
      f.edCodeType = zb::VarToStr(clEDs.FieldByName("E_D_CODE_TYPE")->Value());
    }
  }
  return ScheduledLineExcluded(f);
}

bool TqxPayrollCalculation::PayFrequencyInCombination(const AnsiString& frequency,
                                                      const AnsiString& code) {
  return FrequencyInCombination(frequency, code);
}

AnsiString TqxPayrollCalculation::GetCheckSortOrder() {
  TCO* co = DM_COMPANY()->GetCO();
  return CheckSortOrderText(co->FieldByName("CO_CHECK_SECONDARY_SORT")->Value(),
                            co->FieldByName("CO_CHECK_PRIMARY_SORT")->Value());
}

// Both filters below search the same achText_, so it must hold numbers of the kind being filtered
// at the time a filter runs. An empty text matches no row.
bool TqxPayrollCalculation::NumberInText(zb::TZBKbmMemDataSet& dataSet, const char* column) const {
  return NumberInBlankSeparatedText(dataSet.FieldByName(column)->Value(), achText_);
}

bool TqxPayrollCalculation::LocalNumberFilter(zb::TZBKbmMemDataSet& dataSet) const {
  return NumberInText(dataSet, "SY_LOCALS_NBR");
}

bool TqxPayrollCalculation::SUINumberFilter(zb::TZBKbmMemDataSet& dataSet) const {
  return NumberInText(dataSet, "SY_SUI_NBR");
}

}  // namespace qx
