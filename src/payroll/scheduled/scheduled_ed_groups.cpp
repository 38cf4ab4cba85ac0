// Module operations the scheduled E/D formulas share: the percentage, the E/D group totals
// of a check, disposable earnings and the amounts of a scheduled group.
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_ed_rules.h"

namespace qx {

// Totals a check's lines for the scheduled E/D formulas: by E/D group, by scheduled group, or as
// the earnings left after taxes. These totals walk one shared cache, which is filled from the
// check lines table on first use and positioned on the check before each walk. Because the cursor
// is shared too, a loop over the cache must not call another total from inside it. A group total
// can also be the starting point of disposable earnings, from which the check's tax rows are then
// taken off.
zb::TZBKbmMemDataSet& TqxPayrollCalculation::ScheduledCheckLines(int32_t checkNbr) {
  if (!checkLinesCache_->Active()) {
    TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
    EnsureDataSetOpen(lines);
    SetCheckLinesCache(lines);
  }
  PositionCheckLinesCache(checkNbr);
  return CheckLinesCache();
}

// Without a benefit rate the row's own PERCENTAGE is the answer, null counting as 0. With one,
// ScheduledPercentageOf also learns whether the rate row was found, so a missing rate can be told
// from a null EE_RATE.
double TqxPayrollCalculation::ScheduledEDPercentage(TqxClientDataSet& scheduledEDs) {
  const zb::Variant benefit = scheduledEDs.FieldByName("CL_BENEFIT_RATES_NBR")->Value();
  const zb::Variant percentage = scheduledEDs.FieldByName("PERCENTAGE")->Value();
  if (zb::VarIsClear(benefit)) return zb::VarToFloatOrZero(percentage);
  TqxClientDataSet& rates = *DM_CLIENT()->GetCL_BENEFIT_RATES();
  EnsureDataSetOpen(rates);
  const bool found = rates.Locate("CL_BENEFIT_RATES_NBR", benefit, 0);
  return ScheduledPercentageOf(found, found ? rates.FieldByName("EE_RATE")->Value() : zb::Variant(),
                               percentage);
}

// A null group gives 0, so a limit worked out from an unset group comes to 0 as well.
double TqxPayrollCalculation::EDGroupCheckTotal(const zb::Variant& group, bool amounts,
                                                int32_t checkNbr) {
  if (zb::VarIsClear(group)) return 0;
  TqxClientDataSet& groups = *DM_CLIENT()->GetCL_E_D_GROUPS();
  TqxClientDataSet& groupCodes = *DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  for (TqxClientDataSet* table : {&groups, &groupCodes, &eds}) EnsureDataSetOpen(*table);
  // Only "N" adds the values as they stand. Any other setting, or a group that is not found, sends
  // each value through SignedAmount with the E/D's code type.
  const bool asStated =
      zb::VarToStr(groups.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS")) == "N";
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(checkNbr);
  double total = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = lines.FieldByName("CL_E_DS_NBR")->Value();
    if (zb::VarIsClear(ed)) continue;
    // The field fetched is part of the key itself, so a clear result means that the group does not
    // hold this E/D.
    if (zb::VarIsClear(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                         zb::VarArrayOf({group, ed}), "CL_E_D_GROUPS_NBR")))
      continue;
    const zb::Variant value = lines.FieldByName(amounts ? "AMOUNT" : "HOURS_OR_PIECES")->Value();
    if (asStated)
      total += zb::VarToFloatOrZero(value);
    else
      total += SignedAmount(zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE")),
                            zb::VarIsClear(value) ? zb::Variant(0.0) : value);
  }
  return total;
}

// For example, gross wages of 1000 with 100 federal tax, 62 OASDI, 14.50 Medicare and no EIC leave
// 823.50 before the state, SUI and local rows come off.
double TqxPayrollCalculation::DisposableEarnings(const zb::Variant& group,
                                                 const TScheduledEDArgs& args) {
  TqxClientDataSet& check = *args.Check;
  const int32_t checkNbr = check.FieldByName("PR_CHECK_NBR")->AsInteger();
  double result = zb::VarIsClear(group) ? check.FieldByName("GROSS_WAGES")->AsFloat()
                                        : EDGroupCheckTotal(group, true, checkNbr);
  result = result - check.FieldByName("FEDERAL_TAX")->AsFloat() -
           check.FieldByName("EE_OASDI_TAX")->AsFloat() -
           check.FieldByName("EE_MEDICARE_TAX")->AsFloat() +
           check.FieldByName("EE_EIC_TAX")->AsFloat();
  // The check's rows of a tax dataset; the dataset's own filter is left as it was.
  auto eachCheckRow = [checkNbr](TqxClientDataSet* rows, auto&& take) {
    // A dataset that is missing or closed is not opened here; its taxes are left out of the
    // result.
    if (!rows || !rows->Active()) return;
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("PR_CHECK_NBR")->AsInteger() == checkNbr) take(*rows);
  };
  eachCheckRow(args.CheckStates, [&](TqxClientDataSet& row) {
    result -= row.FieldByName("STATE_TAX")->AsFloat() + row.FieldByName("EE_SDI_TAX")->AsFloat();
  });
  TqxClientDataSet& coSui = *DM_COMPANY()->GetCO_SUI();
  TqxClientDataSet& sySui = *DM_SYSTEM_STATE()->GetSY_SUI();
  eachCheckRow(args.CheckSUI, [&](TqxClientDataSet& row) {
    EnsureDataSetOpen(coSui);
    EnsureDataSetOpen(sySui);
    const zb::Variant sui =
        coSui.Lookup("CO_SUI_NBR", row.FieldByName("CO_SUI_NBR")->Value(), "SY_SUI_NBR");
    const AnsiString kind =
        zb::VarIsClear(sui)
            ? AnsiString()
            : zb::VarToStr(sySui.Lookup("SY_SUI_NBR", sui, "EE_ER_OR_EE_OTHER_OR_ER_OTHER"));
    // SUI that the employer pays does not reduce what the employee has left, so it is not taken
    // off.
    if (!EmployerSUIType(kind)) result -= row.FieldByName("SUI_TAX")->AsFloat();
  });
  eachCheckRow(args.CheckLocals,
               [&](TqxClientDataSet& row) { result -= row.FieldByName("LOCAL_TAX")->AsFloat(); });
  return result;
}

double TqxPayrollCalculation::ScheduledGroupLineTotal(const zb::Variant& scheduledGroup,
                                                      TqxClientDataSet& line,
                                                      TqxClientDataSet& scheduledEDs) {
  double total = line.FieldByName("AMOUNT")->AsFloat();
  if (zb::VarIsClear(scheduledGroup)) return total;
  const zb::Variant lineNbr = line.FieldByName("PR_CHECK_LINES_NBR")->Value();
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(line.FieldByName("PR_CHECK_NBR")->AsInteger());
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant nbr = lines.FieldByName("PR_CHECK_LINES_NBR")->Value();
    // This line's amount is already in the total, read from the line itself, so its cached copy
    // must not be added again. If either number is null the two cannot be matched, and the cached
    // line goes on to the group test.
    if (!zb::VarIsClear(lineNbr) && !zb::VarIsClear(nbr) && zb::VarSameValue(nbr, lineNbr))
      continue;
    const zb::Variant scheduled = lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    if (zb::VarIsClear(scheduled)) continue;
    // A cached line does not carry its scheduled group, so the group is found through the line's
    // scheduled E/D.
    const zb::Variant group =
        scheduledEDs.Lookup("EE_SCHEDULED_E_DS_NBR", scheduled, "SCHEDULED_E_D_GROUPS_NBR");
    if (!zb::VarIsClear(group) && zb::VarSameValue(group, scheduledGroup))
      total += zb::VarToFloatOrZero(lines.FieldByName("AMOUNT")->Value());
  }
  return total;
}

}  // namespace qx
