// The to-date amount of an E/D group over the E/Ds that stand on the current check.
#include <algorithm>
#include <vector>

#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

// Collects the distinct E/Ds on the current check's lines, keeps those that belong to the group
// and adds up their to-date values. A group E/D with no line on this check contributes nothing,
// even if it has to-date amounts. The call refills the module's shared check lines cache and moves
// its position, so a caller cannot rely on where the cache stood before.
double TqxPayrollCalculation::GetEDGroupAmount(const zb::Variant& group, bool amounts) {
  if (zb::VarIsClear(group)) return 0;
  TqxClientDataSet& groups = *DM_CLIENT()->GetCL_E_D_GROUPS();
  TqxClientDataSet& groupCodes = *DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  for (TqxClientDataSet* table : {&groups, &groupCodes, &eds, &lines}) EnsureDataSetOpen(*table);
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  const zb::Variant checkValue = check.FieldByName("PR_CHECK_NBR")->Value();
  const int32_t checkNbr = zb::VarToIntOrZero(checkValue);
  SetCheckLinesCache(lines);
  PositionCheckLinesCache(checkNbr);

  // The check's E/Ds in the order of their first line; the to-date look-ups below move the
  // cache, so the list is taken first.
  std::vector<int32_t> checkEDs;
  zb::TZBKbmMemDataSet& cache = CheckLinesCache();
  for (cache.First(); !cache.Eof(); cache.Next()) {
    const zb::Variant ed = cache.FieldByName("CL_E_DS_NBR")->Value();
    if (ed.IsNull()) continue;
    // An E/D on two lines must be entered once, because its to-date amount is taken per E/D and
    // not per line; a second entry would count it twice.
    if (std::find(checkEDs.begin(), checkEDs.end(), ed.AsInteger()) == checkEDs.end())
      checkEDs.push_back(ed.AsInteger());
  }

  const zb::Variant subtract = groups.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS");
  // A missing group row or a Null setting counts as subtracting. An earning of 500 and a deduction
  // of 80 then give 420; only a stored "N" gives the plain sum of 580.
  const bool signedSum = subtract.IsNull() || subtract.AsString() != "N";
  const TToDateDataSets dataSets{lines, *DM_PAYROLL()->GetPR_CHECK_SUI(),
                                 *DM_PAYROLL()->GetPR_CHECK_STATES(), check,
                                 *DM_PAYROLL()->GetPR()};
  double result = 0;
  for (int32_t ed : checkEDs) {
    const zb::Variant member =
        groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR", zb::VarArrayOf({group, zb::Variant(ed)}),
                          "CL_E_D_GROUPS_NBR");
    if (member.IsNull()) continue;
    const TToDateAmounts toDate =
        GetEDToDateAmounts({.CheckNbr = checkNbr, .RecordNbr = ed}, dataSets);
    // For an E/D request Tax carries the amount and Wages the hours.
    const double value = amounts ? toDate.Tax : toDate.Wages;
    if (signedSum) {
      const zb::Variant codeType = eds.Lookup("CL_E_DS_NBR", zb::Variant(ed), "E_D_CODE_TYPE");
      result += SignedAmount(zb::VarToStr(codeType), zb::Variant(value));
    } else {
      result += value;
    }
  }
  return result;
}

}  // namespace qx
