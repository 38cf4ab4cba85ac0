// Module operations the scheduled E/D formulas share: the percentage, the E/D group totals
// of a check, disposable earnings and the amounts of a scheduled group.
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_ed_rules.h"
#include "payroll/scheduled/scheduled_ed_support.h"

namespace qx {

zb::TZBKbmMemDataSet& TqxPayrollCalculation::ScheduledCheckLines(int32_t checkNbr) {
  if (!checkLinesCache_->Active()) {
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    EnsureDataSetOpen(lines);
    SetCheckLinesCache(lines);
  }
  PositionCheckLinesCache(checkNbr);
  return CheckLinesCache();
}

double TqxPayrollCalculation::ScheduledEDPercentage(TqxClientDataSet& scheduledEDs) {
  const zb::Variant benefit = scheduledEDs.FieldByName("CL_BENEFIT_RATES_NBR")->Value();
  const zb::Variant percentage = scheduledEDs.FieldByName("PERCENTAGE")->Value();
  if (SchedIsNull(benefit)) return SchedNumber(percentage);
  TqxClientDataSet& rates = *DM_CLIENT()->GetCL_BENEFIT_RATES();
  EnsureDataSetOpen(rates);
  const bool found = rates.Locate("CL_BENEFIT_RATES_NBR", benefit, 0);
  return ScheduledPercentageOf(found, found ? rates.FieldByName("EE_RATE")->Value() : zb::Variant(),
                               percentage);
}

double TqxPayrollCalculation::EDGroupCheckTotal(const zb::Variant& group, bool amounts,
                                                int32_t checkNbr) {
  if (SchedIsNull(group)) return 0;
  TqxClientDataSet& groups = *DM_CLIENT()->GetCL_E_D_GROUPS();
  TqxClientDataSet& groupCodes = *DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  for (TqxClientDataSet* table : {&groups, &groupCodes, &eds}) EnsureDataSetOpen(*table);
  const bool asStated =
      SchedText(groups.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS")) == "N";
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(checkNbr);
  double total = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = lines.FieldByName("CL_E_DS_NBR")->Value();
    if (SchedIsNull(ed)) continue;
    if (SchedIsNull(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR", zb::VarArrayOf({group, ed}),
                                      "CL_E_D_GROUPS_NBR")))
      continue;
    const zb::Variant value =
        lines.FieldByName(amounts ? "AMOUNT" : "HOURS_OR_PIECES")->Value();
    if (asStated)
      total += SchedNumber(value);
    else
      total += SignedAmount(SchedText(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE")),
                            SchedIsNull(value) ? zb::Variant(0.0) : value);
  }
  return total;
}

double TqxPayrollCalculation::DisposableEarnings(const zb::Variant& group,
                                                 const TScheduledEDArgs& args) {
  TqxClientDataSet& check = *args.Check;
  const int32_t checkNbr = SchedInteger(check, "PR_CHECK_NBR");
  double result = SchedIsNull(group) ? SchedNumber(check, "GROSS_WAGES")
                                     : EDGroupCheckTotal(group, true, checkNbr);
  result = result - SchedNumber(check, "FEDERAL_TAX") - SchedNumber(check, "EE_OASDI_TAX") -
           SchedNumber(check, "EE_MEDICARE_TAX") + SchedNumber(check, "EE_EIC_TAX");
  // The check's rows of a tax dataset; the dataset's own filter is left as it was.
  auto eachCheckRow = [checkNbr](TqxClientDataSet* rows, auto&& take) {
    if (!rows || !rows->Active()) return;
    for (rows->First(); !rows->Eof(); rows->Next())
      if (SchedInteger(*rows, "PR_CHECK_NBR") == checkNbr) take(*rows);
  };
  eachCheckRow(args.CheckStates, [&](TqxClientDataSet& row) {
    result -= SchedNumber(row, "STATE_TAX") + SchedNumber(row, "EE_SDI_TAX");
  });
  TqxClientDataSet& coSui = *DM_COMPANY()->GetCO_SUI();
  TqxClientDataSet& sySui = *DM_SYSTEM_STATE()->GetSY_SUI();
  eachCheckRow(args.CheckSUI, [&](TqxClientDataSet& row) {
    EnsureDataSetOpen(coSui);
    EnsureDataSetOpen(sySui);
    const zb::Variant sui =
        coSui.Lookup("CO_SUI_NBR", row.FieldByName("CO_SUI_NBR")->Value(), "SY_SUI_NBR");
    const AnsiString kind =
        SchedIsNull(sui) ? AnsiString()
                         : SchedText(sySui.Lookup("SY_SUI_NBR", sui, "EE_ER_OR_EE_OTHER_OR_ER_OTHER"));
    if (!EmployerSUIType(kind)) result -= SchedNumber(row, "SUI_TAX");
  });
  eachCheckRow(args.CheckLocals,
               [&](TqxClientDataSet& row) { result -= SchedNumber(row, "LOCAL_TAX"); });
  return result;
}

double TqxPayrollCalculation::ScheduledGroupLineTotal(const zb::Variant& scheduledGroup,
                                                      TqxClientDataSet& line,
                                                      TqxClientDataSet& scheduledEDs) {
  double total = SchedNumber(line, "AMOUNT");
  if (SchedIsNull(scheduledGroup)) return total;
  const zb::Variant lineNbr = line.FieldByName("PR_CHECK_LINES_NBR")->Value();
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(SchedInteger(line, "PR_CHECK_NBR"));
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant nbr = lines.FieldByName("PR_CHECK_LINES_NBR")->Value();
    if (!SchedIsNull(lineNbr) && !SchedIsNull(nbr) && zb::VarSameValue(nbr, lineNbr)) continue;
    const zb::Variant scheduled = lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    if (SchedIsNull(scheduled)) continue;
    const zb::Variant group =
        scheduledEDs.Lookup("EE_SCHEDULED_E_DS_NBR", scheduled, "SCHEDULED_E_D_GROUPS_NBR");
    if (!SchedIsNull(group) && zb::VarSameValue(group, scheduledGroup))
      total += SchedNumber(lines.FieldByName("AMOUNT")->Value());
  }
  return total;
}

}  // namespace qx
