// CalculateScheduledED: the checks made before a formula, the formula of the calculation
// type, and the closing steps (sign, limits, sharing, the net test and the target).
#include <cmath>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_ed_rules.h"

namespace qx {

namespace {

constexpr int32_t kScheduledCalcHelp = 1000002;

// The length test comes first because a code or type may be empty, and then there is no first
// letter to read.
bool SchedStartsWith(const AnsiString& text, char letter) {
  return !text.empty() && text[0] == letter;
}

AnsiString SchedEmployeeNumber(TqxClientDataSet& employees, int32_t eeNbr) {
  EnsureDataSetOpen(employees);
  return AnsiString(zb::Trim(
      zb::VarToStr(employees.Lookup("EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER"))));
}

// The E/D code's CUSTOM_E_D_CODE_NUMBER for messages.
AnsiString SchedEDCodeNumber(TqxClientDataSet& edCodes, const zb::Variant& ed) {
  return AnsiString(
      zb::Trim(zb::VarToStr(edCodes.Lookup("CL_E_DS_NBR", ed, "CUSTOM_E_D_CODE_NUMBER"))));
}

// The check dates of "SelectAllPayrollsAfterDate" (its first field), in order.
std::vector<zb::TDateTime> SchedPayrollDates(const AnsiString& frequency, int32_t coNbr,
                                             zb::TDateTime endCheckDate) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("SelectAllPayrollsAfterDate");
  query->SetStringParam("Frequency", frequency);
  query->SetIntegerParam("CoNbr", coNbr);
  query->SetDateParam("EndCheckDate", endCheckDate);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  std::vector<zb::TDateTime> dates;
  for (view->First(); !view->Eof(); view->Next())
    dates.push_back(zb::VarToFloatOrZero(view->Field(0)->Value()));
  view->Close();
  return dates;
}

}  // namespace

// Returns the plan's limit for a deduction code, such as SY_401K_LIMIT for "DA" and "D(". Codes
// outside the table give 0, which BelowThreshold takes as no limit, and for them the tax table is
// not even opened.
double TqxPayrollCalculation::PensionPlanLimit(const AnsiString& codeType,
                                               TqxClientDataSet& federalTaxTable) {
  static const struct {
    const char* codeType;
    const char* field;
  } kPlanLimitFields[] = {{"DA", "SY_401K_LIMIT"}, {"D(", "SY_401K_LIMIT"}, {"DB", "SY_403B_LIMIT"},
                          {"D)", "SY_403B_LIMIT"}, {"DC", "SY_457_LIMIT"},  {"DD", "SY_501C_LIMIT"},
                          {"DE", "SIMPLE_LIMIT"},  {"DF", "SEP_LIMIT"}};
  for (const auto& row : kPlanLimitFields)
    if (codeType == row.codeType) {
      EnsureDataSetOpen(federalTaxTable);
      return federalTaxTable.FieldByName(row.field)->AsFloat();
    }
  return 0;
}

// The date of the employee's last check with this E/D, or 0 when there is none. A loaded cache has
// the last word: a pair missing from it gives 0 without a query. prNbr serves the query alone and
// plays no part in the cache lookup.
zb::TDateTime TqxPayrollCalculation::LastEDCheckDate(int32_t eeNbr, int32_t edNbr, int32_t prNbr) {
  if (TqxClientDataSet* cache = LastEDCheckDates()) {
    return zb::VarToFloatOrZero(
        cache->Lookup("EE_NBR;CL_E_DS_NBR",
                      zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant(edNbr)}), "CHECK_DATE"));
  }
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("EmployeeLastEDCheckDate");
  query->SetIntegerParam("EmployeeNbr", eeNbr);
  query->SetIntegerParam("PrNbr", prNbr);
  query->SetIntegerParam("EDNbr", edNbr);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  const zb::TDateTime date =
      view->Eof() ? 0 : zb::VarToFloatOrZero(view->FieldByName("CHECK_DATE")->Value());
  view->Close();
  return date;
}

// Writes the fixed amount, then for a scheduled E/D marked ALWAYS_PAY adds the same amount again
// for each payroll counted as missed since the last check.
void TqxPayrollCalculation::CalculateFixedScheduledED(const TScheduledEDArgs& a) {
  TqxClientDataSet& sched = *a.ScheduledEDs;
  TqxClientDataSet& line = *a.CheckLine;
  const zb::Variant benefit = sched.FieldByName("CL_BENEFIT_RATES_NBR")->Value();
  double x = sched.FieldByName("AMOUNT")->AsFloat();
  if (!zb::VarIsClear(benefit)) {
    TqxClientDataSet& rates = *DM_CLIENT()->GetCL_BENEFIT_RATES();
    EnsureDataSetOpen(rates);
    const bool found = rates.Locate("CL_BENEFIT_RATES_NBR", benefit, 0);
    // Codes starting with M take the ER_RATE of the benefit rate, others the EE_RATE.
    const char* field = SchedStartsWith(a.EDCodeType, 'M') ? "ER_RATE" : "EE_RATE";
    x = FixedAmountOf(found, found ? rates.FieldByName(field)->Value() : zb::Variant(),
                      sched.FieldByName("AMOUNT")->Value());
  }
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(x));
  if (sched.FieldByName("ALWAYS_PAY")->AsString() != "Y") return;

  const int32_t eeNbr = sched.FieldByName("EE_NBR")->AsInteger();
  const int32_t edNbr = sched.FieldByName("CL_E_DS_NBR")->AsInteger();
  const zb::TDateTime last =
      LastEDCheckDate(eeNbr, edNbr, a.Payroll->FieldByName("PR_NBR")->AsInteger());
  // Without an earlier check there is no point from which to count missed payrolls, so a first
  // payment is not multiplied.
  if (last == 0) return;
  TqxClientDataSet& employees = *a.Employees;
  EnsureDataSetOpen(employees);
  const zb::Variant hire = employees.Lookup("EE_NBR", zb::Variant(eeNbr), "CURRENT_HIRE_DATE");
  const zb::Variant frequency = employees.Lookup("EE_NBR", zb::Variant(eeNbr), "PAY_FREQUENCY");
  const zb::TDateTime start = MissedPayrollStart(
      last, sched.FieldByName("EFFECTIVE_START_DATE")->AsFloat(), zb::VarToFloatOrZero(hire));
  const zb::TDateTime checkDate = a.Payroll->FieldByName("CHECK_DATE")->AsFloat();
  TMissedPayrollRule rule{sched.FieldByName("FREQUENCY")->AsString(),
                          sched.FieldByName("WHICH_CHECKS")->AsString(),
                          sched.FieldByName("PLAN_TYPE")->AsString(),
                          {}};
  // Index 0 holds week 1 and index 4 week 5.
  static const char* const kExcludeWeekFields[] = {
      "EXCLUDE_WEEK_1", "EXCLUDE_WEEK_2", "EXCLUDE_WEEK_3", "EXCLUDE_WEEK_4", "EXCLUDE_WEEK_5"};
  for (size_t i = 0; i < 5; ++i)
    rule.excludeWeek[i] = sched.FieldByName(kExcludeWeekFields[i])->AsString() == "Y";
  const int32_t count = CountMissedPayrolls(
      rule,
      SchedPayrollDates(zb::VarToStr(frequency), a.Payroll->FieldByName("CO_NBR")->AsInteger(),
                        checkDate),
      start, checkDate);
  // With x at 50 and two missed payrolls the line becomes 50 + 2 * 50 = 150; with none missed it
  // stays at 50.
  line.FieldByName("AMOUNT")->SetValue(
      zb::Variant(line.FieldByName("AMOUNT")->AsFloat() + count * x));
}

namespace {

// An earning without other pay on the check (regular or unit earnings, or "EA" lines) is not
// paid unless it always pays; true when the line is left so (an hourly or amount type keeps
// the scheduled amount as its rate).
bool UnpaidWithoutOtherPay(TqxPayrollCalculation& module, const TScheduledEDArgs& a,
                           int32_t checkNbr, const AnsiString& calcType) {
  const AnsiString& code = a.EDCodeType;
  TqxClientDataSet& sched = *a.ScheduledEDs;
  // The test does not concern deductions other than "DO", nor "M3" and "M5", and ALWAYS_PAY lifts
  // it with whatever value but "N", an empty one included.
  if ((SchedStartsWith(code, 'D') && code != "DO") || code == "M3" || code == "M5" ||
      sched.FieldByName("ALWAYS_PAY")->AsString() != "N")
    return false;
  zb::TZBKbmMemDataSet& lines = module.ScheduledCheckLines(checkNbr);
  double pay = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const AnsiString lineCode = zb::VarToStr(a.EDCodes->Lookup(
        "CL_E_DS_NBR", lines.FieldByName("CL_E_DS_NBR")->Value(), "E_D_CODE_TYPE"));
    const AnsiString lineType = zb::VarToStr(lines.FieldByName("LINE_TYPE")->Value());
    if (lineCode == "EA" || (SchedStartsWith(lineCode, 'E') &&
                             (SchedStartsWith(lineType, 'R') || SchedStartsWith(lineType, 'U'))))
      pay += zb::VarToFloatOrZero(lines.FieldByName("AMOUNT")->Value());
  }
  // The sum decides, not the number of lines: pay of 100 and a reversal of -100 come to 0 and
  // count as no other pay.
  if (pay != 0) return false;
  if (SchedStartsWith(calcType, 'H') || SchedStartsWith(calcType, 'A'))
    a.CheckLine->FieldByName("RATE_OF_PAY")->SetValue(sched.FieldByName("AMOUNT")->Value());
  return true;
}

// True when the threshold group's amount stays under the threshold (or the pension limit).
bool BelowThreshold(TqxPayrollCalculation& module, const TScheduledEDArgs& a) {
  TqxClientDataSet& sched = *a.ScheduledEDs;
  const zb::Variant thresholdGroup = sched.FieldByName("THRESHOLD_E_D_GROUPS_NBR")->Value();
  // A true result ends CalculateScheduledED with AMOUNT as it stands. Reaching the threshold is
  // enough to go on: at 500, a group amount of 499.99 is below and 500 is not. A threshold or
  // pension limit of 0 means none is set.
  if (zb::VarIsClear(thresholdGroup)) return false;
  const double g = module.GetEDGroupAmount(thresholdGroup, true);
  if (sched.FieldByName("USE_PENSION_LIMIT")->AsString() == "Y") {
    const double limit = module.PensionPlanLimit(a.EDCodeType, *a.FederalTaxTable);
    return limit != 0 && limit > g;
  }
  const double threshold = sched.FieldByName("THRESHOLD_AMOUNT")->AsFloat();
  return threshold != 0 && g < threshold;
}

// "DJ" and "D8": the percentage of the check's tax ("DJ") or taxable wages of the E/D's
// state, within the percent-of-tax limit.
void PercentOfStateAmount(TqxPayrollCalculation& module, const TScheduledEDArgs& a,
                          int32_t checkNbr, int32_t eeNbr, int32_t coNbr, const zb::Variant& ed) {
  const AnsiString& code = a.EDCodeType;
  // Narrowed to this company first, because the lookup below goes by SY_STATES_NBR alone and could
  // otherwise meet another company's row.
  RemoteServerDataModule::OpenDataSet(*a.CompanyStates, "CO_NBR=" + std::to_string(coNbr));
  EnsureDataSetOpen(*a.EmployeeStates);
  // The state is followed in three steps, from the E/D's system state to the company's state to
  // the employee's. A gap at an earlier step passes on as an empty value, so one test at the end
  // catches all of them.
  const zb::Variant state = a.EDCodes->Lookup("CL_E_DS_NBR", ed, "SY_STATE_NBR");
  const zb::Variant coState =
      zb::VarIsClear(state) ? zb::Variant()
                            : a.CompanyStates->Lookup("SY_STATES_NBR", state, "CO_STATES_NBR");
  const zb::Variant eeState =
      zb::VarIsClear(coState) ? zb::Variant()
                              : a.EmployeeStates->Lookup(
                                    "EE_NBR;CO_STATES_NBR",
                                    zb::VarArrayOf({zb::Variant(eeNbr), coState}), "EE_STATES_NBR");
  if (zb::VarIsClear(eeState))
    throw EInconsistentData("Employee #" + SchedEmployeeNumber(*a.Employees, eeNbr) +
                                " you are trying to do % of state deduction for is not setup in "
                                "that state!",
                            kScheduledCalcHelp);
  // Stays 0 when the check has no record for the state, so the line is written as zero and does
  // not keep an old amount.
  double amount = 0;
  const double p = a.ScheduledEDs->FieldByName("PERCENTAGE")->AsFloat();
  if (a.CheckStates && a.CheckStates->Active() &&
      a.CheckStates->Locate("PR_CHECK_NBR;EE_STATES_NBR",
                            zb::VarArrayOf({zb::Variant(checkNbr), eeState}), 0)) {
    amount = code == "DJ" ? PercentOfStateTax(a.CheckStates->FieldByName("STATE_TAX")->AsFloat(), p,
                                              SchedEDCodeNumber(*a.EDCodes, ed))
                          : PercentOfStateWages(
                                a.CheckStates->FieldByName("STATE_TAXABLE_WAGES")->AsFloat(), p);
  }
  // The ceiling applies to "DJ" and "D8" alike: with a limit of 300, a result of 340 becomes 300.
  if (amount > module.PercentOfTaxLimit()) amount = module.PercentOfTaxLimit();
  a.CheckLine->FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
}

// "M9": the percentage of the check's SUI taxable wages of the E/D's state.
void PercentOfSuiWagesAmount(const TScheduledEDArgs& a, int32_t checkNbr, int32_t coNbr,
                             const zb::Variant& ed) {
  TqxClientDataSet& coSui = *DM_COMPANY()->GetCO_SUI();
  TqxClientDataSet& sySui = *DM_SYSTEM_STATE()->GetSY_SUI();
  RemoteServerDataModule::OpenDataSet(coSui, "CO_NBR=" + std::to_string(coNbr));
  EnsureDataSetOpen(sySui);
  // Unlike in PercentOfStateAmount, a gap in the chain from system state to SY_SUI to CO_SUI
  // raises nothing; the amount is then 0.
  const zb::Variant state = a.EDCodes->Lookup("CL_E_DS_NBR", ed, "SY_STATE_NBR");
  const zb::Variant sui =
      zb::VarIsClear(state) ? zb::Variant()
                            : sySui.Lookup("SY_STATES_NBR;EE_ER_OR_EE_OTHER_OR_ER_OTHER",
                                           zb::VarArrayOf({state, zb::Variant("E")}), "SY_SUI_NBR");
  const zb::Variant coSuiNbr =
      zb::VarIsClear(sui) ? zb::Variant() : coSui.Lookup("SY_SUI_NBR", sui, "CO_SUI_NBR");
  // PERCENTAGE is held in whole percent, hence the factor 0.01: wages of 2000 at 1.5 give 30.
  double amount = 0;
  if (a.CheckSUI && a.CheckSUI->Active() && !zb::VarIsClear(coSuiNbr) &&
      a.CheckSUI->Locate("PR_CHECK_NBR;CO_SUI_NBR",
                         zb::VarArrayOf({zb::Variant(checkNbr), coSuiNbr}), 0))
    amount = a.CheckSUI->FieldByName("SUI_TAXABLE_WAGES")->AsFloat() *
             a.ScheduledEDs->FieldByName("PERCENTAGE")->AsFloat() * 0.01;
  a.CheckLine->FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
}

// The calculated amount settled: garnishments never pay the employee, shared lines take
// their share of the net, the net test, then the target (whose test amount only served the
// target step). False when the target removed the line.
bool SettleScheduledAmount(TqxPayrollCalculation& module, const TScheduledEDArgs& a, int32_t eeNbr,
                           const zb::Variant& ed) {
  TqxClientDataSet& line = *a.CheckLine;
  const AnsiString& code = a.EDCodeType;
  // An empty amount means there is nothing to settle; the line is kept, and the target step is not
  // run.
  if (zb::VarIsClear(line.FieldByName("AMOUNT")->Value())) return true;
  double amount = line.FieldByName("AMOUNT")->AsFloat();
  if ((code == "DQ" || code == "DR") && amount < 0) amount = 0;
  // Sharing comes after the garnishment floor and before the net test, so the test sees this
  // line's part and not the whole shared amount.
  if (a.ShareCount > 1)
    amount = SharedNetAmount(amount, a.ShareFraction, a.ShareBase, a.NetWages,
                             SchedEDCodeNumber(*a.EDCodes, ed));
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
  const double beforeNetTest = amount;
  amount = NetTestAmount(amount, code, a.NetWages,
                         a.ScheduledEDs->FieldByName("DEDUCTIONS_TO_ZERO")->AsString() == "Y");
  // The target check is handed the line itself and may change its AMOUNT or remove it, which is
  // why the net-tested amount is written first.
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
  const double afterNetTest = amount;
  const bool kept =
      module.CheckScheduledEDTarget(*a.Employees, *a.ScheduledEDs, line, eeNbr, a.NoBalanceUpdate);
  // An unchanged AMOUNT shows that the target did not step in, so the amount from before the net
  // test goes back. Say 120 was cut to 80 by the net test: left at 80, the line returns to 120;
  // lowered to 60 by the target, it stays at 60. A removed line is not read, as kept is tested
  // first.
  if (kept && line.FieldByName("AMOUNT")->AsFloat() == afterNetTest)
    line.FieldByName("AMOUNT")->SetValue(zb::Variant(beforeNetTest));
  return kept;
}

}  // namespace

// False comes back only when the target step in SettleScheduledAmount removed the line, and the
// caller must then treat the row as gone. The early exits return true and leave or write AMOUNT
// themselves. The order runs from exclusions, through the state and SUI codes with formulas of
// their own, to the calculation type and its closing steps.
bool TqxPayrollCalculation::CalculateScheduledED(const TScheduledEDArgs& a) {
  TqxClientDataSet& sched = *a.ScheduledEDs;
  TqxClientDataSet& line = *a.CheckLine;
  const AnsiString& code = a.EDCodeType;
  // Group-term life is never calculated here.
  EnsureDataSetOpen(*a.EDCodes);
  if (code == "E3") return true;
  // A direct deposit still in prenote pays nothing.
  const int32_t schedNbr = sched.FieldByName("EE_SCHEDULED_E_DS_NBR")->AsInteger();
  if (DirectDepositInPrenote(schedNbr, a.Payroll->FieldByName("CHECK_DATE")->AsFloat())) {
    line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
    return true;
  }
  const int32_t checkNbr = line.FieldByName("PR_CHECK_NBR")->AsInteger();
  const AnsiString calcType = sched.FieldByName("CALCULATION_TYPE")->AsString();
  // UnpaidWithoutOtherPay stands first and may also set RATE_OF_PAY; when it holds, the threshold
  // is not examined. In both cases AMOUNT is left as it was.
  if (UnpaidWithoutOtherPay(*this, a, checkNbr, calcType) || BelowThreshold(*this, a)) return true;
  const int32_t eeNbr = a.Check->FieldByName("EE_NBR")->AsInteger();
  const int32_t coNbr = a.Payroll->FieldByName("CO_NBR")->AsInteger();
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  // These codes go by their own percentage whatever CALCULATION_TYPE says, and leave before the
  // sign, limit, sharing, net and target steps.
  if (code == "DJ" || code == "D8") {
    PercentOfStateAmount(*this, a, checkNbr, eeNbr, coNbr, ed);
    return true;
  }
  if (code == "M9") {
    PercentOfSuiWagesAmount(a, checkNbr, coNbr, ed);
    return true;
  }
  // The formula of the calculation type.
  if (calcType.empty() || calcType == "Z") {
    // An amount already on the line is kept as entered; just an empty one is turned into 0.
    if (zb::VarIsClear(line.FieldByName("AMOUNT")->Value()))
      line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
    return true;
  }
  // The empty type was handled above, so calcType[0] exists. A false result skips the limits and
  // the settling.
  if (!CalculateScheduledEDType(a, calcType[0])) return true;
  // A reimbursement is paid back with the opposite sign (once, when the line is new).
  if (code == "DO" && line.State() != zb::TDataSetState::dsInsert) {
    const zb::Variant amount = line.FieldByName("AMOUNT")->Value();
    if (!zb::VarIsClear(amount))
      line.FieldByName("AMOUNT")->SetValue(zb::Variant(-amount.AsDouble()));
  }
  // Limits come first, so that sharing, the net test and the target work on the limited amount.
  ApplyScheduledEDLimits(a);
  return SettleScheduledAmount(*this, a, eeNbr, ed);
}

}  // namespace qx
