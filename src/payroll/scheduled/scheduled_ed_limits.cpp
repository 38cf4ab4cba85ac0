// The closing limits of a scheduled E/D's line (year to date with its scheduled group,
// minimum and maximum per pay period, annual maximum and plan limits, pension fund splits)
// and the pension match calculation.
#include <cmath>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "data/views/named_requests.h"
#include "dictionary/databases.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/lines/check_line_math.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_ed_rules.h"
#include "payroll/scheduled/scheduled_ed_support.h"
#include "payroll/scheduled/scheduled_limits_math.h"

namespace qx {

namespace {

constexpr int32_t kScheduledLimitsHelp = 1000002;

bool LimitsHsaOrCareType(const AnsiString& t) {
  return CodeTypeIn(t, {"DV", "D5", "D6", "E^", "E&", "MA", "MB"});
}

zb::Variant LimitsEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return SchedIsNull(ed) ? zb::Variant() : eds.Lookup("CL_E_DS_NBR", ed, field);
}

TToDateDataSets LimitsToDateDataSets(const TScheduledEDArgs& a) {
  return TToDateDataSets{*a.CheckLine,
                         a.CheckSUI ? *a.CheckSUI : *DM_PAYROLL()->GetPR_CHECK_SUI(),
                         a.CheckStates ? *a.CheckStates : *DM_PAYROLL()->GetPR_CHECK_STATES(),
                         *a.Check, *a.Payroll};
}

// A pension deduction of "PensionDeductions", copied out of the shared view.
struct TLimitsPensionRow {
  zb::Variant scheduled, ed;
  AnsiString codeType, calculationType;
  zb::Variant amount, percentage, flatMatch, group;
  zb::Variant minAmount, minPercentage, minGroup, maxAmount, maxPercentage, maxGroup;
  zb::Variant annualMaximum;
  double firstTier = 0, firstRate = 0, secondTier = 0, secondRate = 0;
};

}  // namespace

void TqxPayrollCalculation::ApplyScheduledEDLimits(const TScheduledEDArgs& a) {
  TqxClientDataSet& line = *a.CheckLine;
  TqxClientDataSet& sched = *a.ScheduledEDs;
  TqxClientDataSet& eds = *a.EDCodes;
  EnsureDataSetOpen(eds);
  const AnsiString code = a.EDCodeType;
  const zb::Variant ed = sched.FieldByName("CL_E_DS_NBR")->Value();
  const int32_t edNbr = SchedIsNull(ed) ? 0 : ed.AsInteger();
  const int32_t checkNbr = SchedInteger(*a.Check, "PR_CHECK_NBR");
  const int32_t eeNbr = SchedInteger(*a.Check, "EE_NBR");
  const double checkDate = SchedNumber(*a.Payroll, "CHECK_DATE");
  const TToDateDataSets toDateSets = LimitsToDateDataSets(a);
  const auto edToDate = [&](int32_t record) {
    ScheduledCheckLines(checkNbr);
    TEDToDateRequest request;
    request.CheckNbr = checkNbr;
    request.RecordNbr = record;
    return GetEDToDateAmounts(request, toDateSets).Tax;
  };
  const auto amount = [&] { return SchedNumber(line, "AMOUNT"); };
  const auto setAmount = [&](double value) { SchedSet(line, "AMOUNT", zb::Variant(value)); };

  // 1.-2.
  double ytd = edToDate(edNbr);
  bool g = code == "DQ";
  AnsiString lt;
  // 3. The scheduled group shares the year to date.
  const zb::Variant schedGroup = sched.FieldByName("SCHEDULED_E_D_GROUPS_NBR")->Value();
  if (!CatchUpDeductionType(code) && !SchedIsNull(schedGroup)) {
    std::vector<int32_t> counted = {edNbr};
    const auto isCounted = [&](int32_t n) {
      for (int32_t c : counted)
        if (c == n) return true;
      return false;
    };
    g = code == "DQ" || code == "DR";
    std::vector<std::pair<zb::Variant, zb::Variant>> checkLines;  // (E/D, scheduled E/D)
    zb::TZBKbmMemDataSet& cached = ScheduledCheckLines(checkNbr);
    for (cached.First(); !cached.Eof(); cached.Next())
      checkLines.emplace_back(cached.FieldByName("CL_E_DS_NBR")->Value(),
                              cached.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value());
    for (const auto& [lineEd, lineSched] : checkLines) {
      if (SchedIsNull(lineEd) || isCounted(lineEd.AsInteger())) continue;
      const AnsiString type = SchedText(LimitsEDField(eds, lineEd, "E_D_CODE_TYPE"));
      if (CatchUpDeductionType(type) || SchedIsNull(lineSched)) continue;
      const zb::Variant otherGroup =
          sched.Lookup("EE_SCHEDULED_E_DS_NBR", lineSched, "SCHEDULED_E_D_GROUPS_NBR");
      if (SchedIsNull(otherGroup) || !zb::VarSameValue(otherGroup, schedGroup)) continue;
      ytd += edToDate(lineEd.AsInteger());
      counted.push_back(lineEd.AsInteger());
      if (type == "DQ" || type == "DR") g = true;
    }
    const zb::Variant own = sched.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    std::vector<std::pair<zb::Variant, zb::Variant>> rows;  // (E/D, group) of every row
    for (sched.First(); !sched.Eof(); sched.Next())
      rows.emplace_back(sched.FieldByName("CL_E_DS_NBR")->Value(),
                        sched.FieldByName("SCHEDULED_E_D_GROUPS_NBR")->Value());
    sched.Locate("EE_SCHEDULED_E_DS_NBR", own, 0);
    const zb::TDateTime yearStart = [&] {
      int y, m, d;
      zb::DecodeDate(checkDate, y, m, d);
      return zb::EncodeDate(y, 1, 1);
    }();
    for (const auto& [rowEd, rowGroup] : rows) {
      if (SchedIsNull(rowEd) || SchedIsNull(rowGroup) || !zb::VarSameValue(rowGroup, schedGroup))
        continue;
      const AnsiString type = SchedText(LimitsEDField(eds, rowEd, "E_D_CODE_TYPE"));
      if ((RetirementDeductionType(code) || CodeTypeIn(code, {"D5", "D6", "E^", "E&", "MA", "MB"})) &&
          SchedText(LimitsEDField(eds, rowEd, "SD_ROUND")) == "Y")
        lt = type;
      if (isCounted(rowEd.AsInteger()) || CatchUpDeductionType(type)) continue;
      TToDateRequest request;
      request.Kind = TToDateKind::ED;
      request.RecordNbr = rowEd.AsInteger();
      request.EENbr = eeNbr;
      request.BeginDate = yearStart;
      request.EndDate = checkDate;
      ytd += GetToDateAmounts(request, toDateSets).Tax;
      counted.push_back(rowEd.AsInteger());
    }
  }

  // 4. Minimum per pay period; one that applies leaves the maximum alone.
  bool minimumApplied = false;
  const zb::Variant minAmount = sched.FieldByName("MINIMUM_PAY_PERIOD_AMOUNT")->Value();
  if (!SchedIsNull(minAmount) && amount() < minAmount.AsDouble()) {
    setAmount(minAmount.AsDouble());
    minimumApplied = true;
  } else {
    const double m = std::fabs(SchedNumber(sched, "MINIMUM_PAY_PERIOD_PERCENTAGE")) * 0.01 *
                     EDGroupCheckTotal(sched.FieldByName("MIN_PPP_CL_E_D_GROUPS_NBR")->Value(), true,
                                       checkNbr);
    if (m != 0 && amount() < m) {
      setAmount(m);
      minimumApplied = true;
    }
  }

  // 5. Maximum per pay period.
  if (!minimumApplied) {
    double x = SchedNumber(sched, "MAXIMUM_PAY_PERIOD_AMOUNT");
    const zb::Variant maxPct = sched.FieldByName("MAXIMUM_PAY_PERIOD_PERCENTAGE")->Value();
    if (x == 0 && !SchedIsNull(maxPct)) {
      const double q = std::fabs(maxPct.AsDouble()) * 0.01;
      const zb::Variant maxGroup = sched.FieldByName("MAX_PPP_CL_E_D_GROUPS_NBR")->Value();
      const zb::Variant threshold = sched.FieldByName("THRESHOLD_E_D_GROUPS_NBR")->Value();
      if (!g)
        x = q * EDGroupCheckTotal(maxGroup, true, checkNbr);
      else if (!SchedIsNull(threshold))
        x = q * EDGroupCheckTotal(threshold, true, checkNbr);
      else
        x = q * DisposableEarnings(maxGroup, a);
    }
    if (x == 0) {
      x = SchedNumber(LimitsEDField(eds, ed, "PAY_PERIOD_MAXIMUM_AMOUNT"));
      const double pct = SchedNumber(LimitsEDField(eds, ed, "PAY_PERIOD_MAXIMUM_PERCENT_OF"));
      if (x == 0 && pct != 0) {
        const zb::Variant group = LimitsEDField(eds, ed, "MAX_CL_E_D_GROUPS_NBR");
        if (SchedIsNull(group))
          throw EInconsistentData(
              "Earn Code Group is not setup for maximum pay period percentage calculation for " +
                  SchedText(LimitsEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")),
              kScheduledLimitsHelp);
        x = EDGroupCheckTotal(group, true, checkNbr) * pct * 0.01;
      }
    }
    const zb::Variant avgAmountGroup = sched.FieldByName("MAX_AVG_AMT_CL_E_D_GROUPS_NBR")->Value();
    if (x == 0 && !SchedIsNull(avgAmountGroup)) {
      const zb::Variant hoursGroup = sched.FieldByName("MAX_AVG_HRS_CL_E_D_GROUPS_NBR")->Value();
      if (SchedIsNull(hoursGroup))
        throw EInconsistentData("Maximum Average Hours need to be setup for Average Hourly Wage calculation",
                                kScheduledLimitsHelp);
      const zb::Variant wageRate = sched.FieldByName("MAX_AVERAGE_HOURLY_WAGE_RATE")->Value();
      if (SchedIsNull(wageRate))
        throw EInconsistentData(
            "Maximum Average Hourly Wage Rate needs to be setup for Average Hourly Wage calculation",
            kScheduledLimitsHelp);
      const double h = EDGroupCheckTotal(hoursGroup, false, checkNbr);
      if (h != 0) x = EDGroupCheckTotal(avgAmountGroup, true, checkNbr) / h * wageRate.AsDouble();
    }
    if (x != 0) {
      if (a.ShareCount > 1) {
        if (a.ShareFraction == 0)
          throw EInconsistentData("E/D Code #" + SchedText(LimitsEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")) +
                                      " can not be calculated: its divisor is zero.",
                                  kScheduledLimitsHelp);
        if (amount() / a.ShareFraction > x) setAmount(RoundToCents(x * a.ShareFraction));
      } else {
        double s = 0;
        if (code == "D^" || code == "M0") {
          int y, m, d;
          zb::DecodeDate(checkDate, y, m, d);
          const int firstMonth = (m - 1) / 3 * 3 + 1;
          TEDToDateRequest request;
          request.CheckNbr = checkNbr;
          request.RecordNbr = edNbr;
          request.BeginDate = zb::EncodeDate(y, firstMonth, 1);
          request.EndDate = firstMonth == 10 ? zb::EncodeDate(y, 12, 31)
                                             : zb::EncodeDate(y, firstMonth + 3, 1) - 1;
          ScheduledCheckLines(checkNbr);
          s = GetEDToDateAmounts(request, toDateSets).Tax + amount();
        } else {
          s = ScheduledGroupLineTotal(schedGroup, line, sched);
        }
        if (s > x) setAmount(x - (s - amount()));
      }
    }
  }

  // 6. Annual maximum, else the plan limit.
  const double annual = GetPensionMatchLimit(sched.FieldByName("ANNUAL_MAXIMUM_AMOUNT")->Value(), code, ed);
  if (annual != 0) {
    setAmount(AnnualMaximumAmount(amount(), annual, ytd));
  } else if (const double c = SchedNumber(LimitsEDField(eds, ed, "ANNUAL_MAXIMUM")); c != 0) {
    setAmount(AnnualMaximumAmount(amount(), GetPensionMatchLimit(zb::Variant(c), code, ed), ytd));
  } else if (RetirementDeductionType(code) || LimitsHsaOrCareType(lt)) {
    if (lt.empty()) lt = code;
    const double limit = LegalLimitAsOfCheckDate(*this, lt, *a.FederalTaxTable);
    if (limit != 0 && amount() + ytd > limit) setAmount(limit - ytd);
  }

  // 7. Pension fund splits: the last fund takes the remainder.
  auto& splits = *DM_EMPLOYEE()->GetEE_PENSION_FUND_SPLITS();
  OpenCompanyEmployeeTable(splits, SchedInteger(*a.Payroll, "CO_NBR"), "");
  const zb::Variant side = splits.Lookup("EE_NBR;CL_E_DS_NBR",
                                         zb::VarArrayOf({zb::Variant(eeNbr), ed}), "EMPLOYEE_OR_EMPLOYER");
  if (SchedIsNull(side)) return;
  std::vector<double> percentages;
  size_t own = 0;
  const AnsiString index = splits.IndexFieldNames();
  const auto removeFilter = [&] {
    splits.SetFiltered(false);
    splits.SetFilter("");
    splits.ForceIndexFieldNames(index);
  };
  try {
    splits.SetFilter("EE_NBR=" + std::to_string(eeNbr) + " and EMPLOYEE_OR_EMPLOYER='" +
                     (side.AsString() == "R" ? "R" : "E") + "'");
    splits.SetFiltered(true);
    splits.ForceIndexFieldNames("EE_PENSION_FUND_SPLITS_NBR");
    for (splits.First(); !splits.Eof(); splits.Next()) {
      if (SchedInteger(splits, "CL_E_DS_NBR") == edNbr) own = percentages.size();
      percentages.push_back(SchedNumber(splits, "PERCENTAGE"));
    }
  } catch (...) {
    removeFilter();
    throw;
  }
  removeFilter();
  setAmount(FundSplitAmount(amount(), percentages, own));
}

bool TqxPayrollCalculation::CalculatePensionMatch(const TScheduledEDArgs& a) {
  TqxClientDataSet& line = *a.CheckLine;
  TqxClientDataSet& eds = *a.EDCodes;
  TqxClientDataSet& check = *a.Check;
  EnsureDataSetOpen(eds);
  const zb::Variant ed = a.ScheduledEDs->FieldByName("CL_E_DS_NBR")->Value();
  // 1.
  const zb::Variant pension = LimitsEDField(eds, ed, "CL_PENSION_NBR");
  if (SchedIsNull(pension))
    throw EWrongMatchSetup("Cannot calculate match because pension number is not attached to " +
                               SchedText(LimitsEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")) + ".",
                           kScheduledLimitsHelp);
  // 2. The employee's pension deductions, copied out of the shared view at once.
  const int32_t eeNbr = SchedInteger(check, "EE_NBR");
  const int32_t checkNbr = SchedInteger(check, "PR_CHECK_NBR");
  std::vector<TLimitsPensionRow> rows;
  {
    zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("PensionDeductions");
    query->SetIntegerParam("EmployeeNbr", eeNbr);
    query->SetIntegerParam("PensionNbr", pension.AsInteger());
    query->SetMacro("EDCodeType", "'M3', 'M5'");
    query->SetDateParam("CheckDate", SchedNumber(*a.Payroll, "CHECK_DATE"));
    zb::Ref<TqxClientDataSet> view = GetCustomClientView();
    view->Close();
    RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
    const auto f = [&](const char* name) { return view->FieldByName(name)->Value(); };
    for (view->First(); !view->Eof(); view->Next()) {
      TLimitsPensionRow r;
      r.scheduled = f("EE_SCHEDULED_E_DS_NBR");
      r.ed = f("CL_E_DS_NBR");
      r.codeType = SchedText(f("E_D_CODE_TYPE"));
      r.calculationType = SchedText(f("CALCULATION_TYPE"));
      r.amount = f("AMOUNT");
      r.percentage = f("PERCENTAGE");
      r.flatMatch = f("FLAT_MATCH_AMOUNT");
      r.group = f("CL_E_D_GROUPS_NBR");
      r.minAmount = f("MINIMUM_PAY_PERIOD_AMOUNT");
      r.minPercentage = f("MINIMUM_PAY_PERIOD_PERCENTAGE");
      r.minGroup = f("MIN_PPP_CL_E_D_GROUPS_NBR");
      r.maxAmount = f("MAXIMUM_PAY_PERIOD_AMOUNT");
      r.maxPercentage = f("MAXIMUM_PAY_PERIOD_PERCENTAGE");
      r.maxGroup = f("MAX_PPP_CL_E_D_GROUPS_NBR");
      r.annualMaximum = f("ANNUAL_MAXIMUM_AMOUNT");
      r.firstTier = SchedNumber(f("MATCH_FIRST_AMOUNT"));
      r.firstRate = SchedNumber(f("MATCH_FIRST_PERCENTAGE"));
      r.secondTier = SchedNumber(f("MATCH_SECOND_AMOUNT"));
      r.secondRate = SchedNumber(f("MATCH_SECOND_PERCENTAGE"));
      rows.push_back(std::move(r));
    }
    view->Close();
  }
  // 3.
  if (rows.empty()) {
    TqxClientDataSet& ee = *a.Employees;
    EnsureDataSetOpen(ee);
    throw EWrongMatchSetup("Corresponding pension deduction does not exist for match for employee #" +
                               AnsiString(zb::Trim(SchedText(ee.Lookup(
                                   "EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER")))) +
                               "!",
                           kScheduledLimitsHelp);
  }
  // 4.-5.
  SchedSet(line, "AMOUNT", zb::Variant(0.0));
  TqxClientDataSet& pensions = a.Pensions ? *a.Pensions : *DM_CLIENT()->GetCL_PENSION();
  EnsureDataSetOpen(pensions);
  const bool stopAtMaximum =
      SchedText(pensions.Lookup("CL_PENSION_NBR", pension, "STOP_WHEN_EE_REACHES_MAX")) == "Y";
  if (stopAtMaximum) {
    bool paid = false;
    zb::TZBKbmMemDataSet& cached = ScheduledCheckLines(checkNbr);
    for (cached.First(); !cached.Eof() && !paid; cached.Next()) {
      const zb::Variant lineSched = cached.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
      if (SchedIsNull(lineSched) || SchedNumber(cached.FieldByName("AMOUNT")->Value()) == 0) continue;
      for (const auto& r : rows)
        if (!SchedIsNull(r.scheduled) && zb::VarSameValue(r.scheduled, lineSched)) paid = true;
    }
    if (!paid) return false;
  }
  // 6. Each deduction's amount within its bounds and its limit.
  const TToDateDataSets toDateSets = LimitsToDateDataSets(a);
  const double gross = SchedNumber(check, "GROSS_WAGES");
  std::vector<TPensionMatchRow> matchRows;
  for (const auto& r : rows) {
    TPensionMatchRow m;
    if (!SchedIsNull(r.flatMatch)) {
      m.flatMatch = r.flatMatch.AsDouble();
      matchRows.push_back(m);
      continue;
    }
    if (SchedIsNull(r.percentage)) {
      if (r.codeType == "DX") {
        m.skipped = true;
        matchRows.push_back(m);
        continue;
      }
      throw EInconsistentData("Scheduled pension with corresponding match does not have a percentage setup!",
                              kScheduledLimitsHelp);
    }
    const double pct = r.percentage.AsDouble();
    double amount = 0;
    if (r.calculationType == "F")
      amount = SchedNumber(r.amount);
    else if (r.calculationType == "G")
      amount = pct * gross * 0.01;
    else
      amount = pct * EDGroupCheckTotal(r.group, true, checkNbr) * 0.01;
    const double minOfGroup =
        std::fabs(SchedNumber(r.minPercentage)) * EDGroupCheckTotal(r.minGroup, true, checkNbr) * 0.01;
    if (!SchedIsNull(r.minAmount) && amount < r.minAmount.AsDouble()) {
      amount = r.minAmount.AsDouble();
    } else if (minOfGroup > amount) {
      amount = minOfGroup;
    } else if (SchedNumber(r.maxAmount) != 0 && amount > SchedNumber(r.maxAmount)) {
      amount = SchedNumber(r.maxAmount);
    } else if (!SchedIsNull(r.maxPercentage) && !SchedIsNull(r.maxGroup)) {
      const double maxOfGroup =
          std::fabs(r.maxPercentage.AsDouble()) * EDGroupCheckTotal(r.maxGroup, true, checkNbr) * 0.01;
      if (maxOfGroup < amount) amount = maxOfGroup;
    }
    m.amount = amount;
    m.percentage = pct;
    m.fixed = r.calculationType == "F";
    m.base = SchedIsNull(r.group) ? gross : EDGroupCheckTotal(r.group, true, checkNbr);
    m.firstTier = r.firstTier;
    m.firstRate = r.firstRate;
    m.secondTier = r.secondTier;
    m.secondRate = r.secondRate;
    if (stopAtMaximum) {
      ScheduledCheckLines(checkNbr);
      TEDToDateRequest request;
      request.CheckNbr = checkNbr;
      request.RecordNbr = SchedIsNull(r.ed) ? 0 : r.ed.AsInteger();
      request.ExcludeCurrentCheck = true;
      m.yearToDate = GetEDToDateAmounts(request, toDateSets).Tax;
      m.limit = GetPensionMatchLimit(r.annualMaximum, r.codeType, r.ed);
      if (m.limit == 0) m.limit = PensionPlanLimit(r.codeType, *a.FederalTaxTable);
    }
    matchRows.push_back(m);
  }
  // 7.-8.
  const TPensionMatch match = PensionMatchAmount(matchRows);
  SchedSet(line, "AMOUNT", zb::Variant(match.flat + match.match));
  return true;
}

}  // namespace qx
