// The formulas of the calculation types of a scheduled E/D (step 8 of CalculateScheduledED),
// garnishments, New York and Hawaii disability and workers' compensation per hour.
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed.h"
#include "payroll/scheduled/scheduled_ed_rules.h"

namespace qx {

namespace {

AnsiString SchedTypeEDCode(const TScheduledEDArgs& a) {
  return AnsiString(zb::Trim(zb::VarToStr(a.EDCodes->Lookup(
      "CL_E_DS_NBR", a.CheckLine->FieldByName("CL_E_DS_NBR")->Value(), "CUSTOM_E_D_CODE_NUMBER"))));
}

}  // namespace

// Gives type H the hours it multiplies by its rate. A code type other than "E!" takes the group
// total, where the false flag asks for hours instead of amounts; "E!" walks the check's lines
// itself because it must judge the rate of pay line by line.
double TqxPayrollCalculation::ScheduledHoursTotal(const TScheduledEDArgs& a,
                                                  const zb::Variant& group, int32_t checkNbr) {
  if (a.EDCodeType != "E!") return EDGroupCheckTotal(group, false, checkNbr);
  // Meal credit: the hours of the group's lines paid nothing or below the minimum wage.
  double hours = 0;
  if (zb::VarIsClear(group)) return hours;
  TqxClientDataSet& groups = *DM_CLIENT()->GetCL_E_D_GROUPS();
  TqxClientDataSet& groupCodes = *DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  for (TqxClientDataSet* table : {&groups, &groupCodes}) EnsureDataSetOpen(*table);
  // "N" adds the hours as they stand; with another value SignedAmount sets the sign from the code
  // type of the line's E/D.
  const bool asStated =
      zb::VarToStr(groups.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS")) == "N";
  // Read the rows first: the minimum wage look-up may use the cache.
  struct MealLine {
    zb::Variant ed, state;
    double rate, hours;
  };
  std::vector<MealLine> rows;
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(checkNbr);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = lines.FieldByName("CL_E_DS_NBR")->Value();
    if (zb::VarIsClear(ed) ||
        zb::VarIsClear(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                         zb::VarArrayOf({group, ed}), "CL_E_D_GROUPS_NBR")))
      continue;
    rows.push_back({ed, lines.FieldByName("EE_STATES_NBR")->Value(),
                    zb::VarToFloatOrZero(lines.FieldByName("RATE_OF_PAY")->Value()),
                    zb::VarToFloatOrZero(lines.FieldByName("HOURS_OR_PIECES")->Value())});
  }
  for (const MealLine& row : rows) {
    // A zero rate counts without a minimum wage lookup, and a rate equal to the minimum is already
    // too high. With a minimum of 7.25, lines at 0 and 5.00 add their hours, while lines at 7.25
    // and 12.00 are passed over.
    if (row.rate != 0 && row.rate >= GetMinimumWage(row.state)) continue;
    hours += asStated ? row.hours
                      : SignedAmount(
                            zb::VarToStr(a.EDCodes->Lookup("CL_E_DS_NBR", row.ed, "E_D_CODE_TYPE")),
                            zb::Variant(row.hours));
  }
  return hours;
}

// Gathers the inputs into TGarnishmentValues, lets GarnishmentAmount work out the figure and
// writes it to the line. Returns false when the check's gross wages are null or when
// GarnishmentAmount reports a stop; in the second case the amount it returned is still written.
bool TqxPayrollCalculation::CalculateGarnishment(const TScheduledEDArgs& a, char type) {
  TqxClientDataSet& sched = *a.ScheduledEDs;
  TqxClientDataSet& line = *a.CheckLine;
  TqxClientDataSet& check = *a.Check;
  // Cleared first so that the early return below leaves 0 and no earlier amount stands in the line
  // while the group totals are taken.
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
  const zb::Variant gross = check.FieldByName("GROSS_WAGES")->Value();
  if (zb::VarIsClear(gross)) return false;
  const int32_t checkNbr = check.FieldByName("PR_CHECK_NBR")->AsInteger();
  const zb::Variant group = sched.FieldByName("CL_E_D_GROUPS_NBR")->Value();
  TGarnishmentValues v;
  // Type R starts from disposable earnings. Type O takes the amounts of its E/D group, or the
  // check's gross wages when the schedule names no group.
  if (type == 'R')
    v.base = DisposableEarnings(group, a);
  else
    v.base = zb::VarIsClear(group) ? zb::VarToFloatOrZero(gross)
                                   : EDGroupCheckTotal(group, true, checkNbr);
  const zb::Variant threshold = sched.FieldByName("THRESHOLD_E_D_GROUPS_NBR")->Value();
  v.disposable = zb::VarIsClear(threshold) ? v.base : DisposableEarnings(threshold, a);
  v.percentage = sched.FieldByName("PERCENTAGE")->AsFloat();
  v.multiplier = sched.FieldByName("MINIMUM_WAGE_MULTIPLIER")->AsFloat();
  v.maxGarnishPercent = sched.FieldByName("MAXIMUM_GARNISH_PERCENT")->AsFloat();
  v.takeHomePay = sched.FieldByName("TAKE_HOME_PAY")->AsFloat();
  v.scheduledAmount = sched.FieldByName("AMOUNT")->AsFloat();
  v.periodsPerYear = PayPeriodsPerYear(a.PayrollBatch->FieldByName("FREQUENCY")->AsString());

  // The home state's garnishment set-up.
  TqxClientDataSet& syStates = *a.SystemStates;
  TqxClientDataSet& coStates = *a.CompanyStates;
  TqxClientDataSet& eeStates = *a.EmployeeStates;
  for (TqxClientDataSet* table : {&syStates, &coStates, &eeStates, a.Employees})
    EnsureDataSetOpen(*table);
  const zb::Variant eeNbr = check.FieldByName("EE_NBR")->Value();
  const zb::Variant home = a.Employees->Lookup("EE_NBR", eeNbr, "HOME_TAX_EE_STATES_NBR");
  // The state is reached in steps: employee, home EE_STATES row, its CO_STATES row, state code. A
  // null link leaves the code empty, which counts as state not found and leads to the federal
  // minimum wage.
  const zb::Variant coState = zb::VarIsClear(home)
                                  ? zb::Variant()
                                  : eeStates.Lookup("EE_STATES_NBR", home, "CO_STATES_NBR");
  const AnsiString state = zb::VarIsClear(coState)
                               ? AnsiString()
                               : zb::VarToStr(coStates.Lookup("CO_STATES_NBR", coState, "STATE"));
  // Locate also moves the cursor: the state fields below are read from the row found here, so they
  // are valid only while stateFound holds.
  const bool stateFound = !state.empty() && syStates.Locate("STATE", zb::Variant(state), 0);
  if (stateFound) {
    v.stateMultiplier = syStates.FieldByName("GARNISH_MIN_WAGE_MULTIPLIER")->AsFloat();
    v.stateMaxFraction = syStates.FieldByName("MAXIMUM_GARNISHMENT_PERCENT")->AsFloat();
  }
  // DD_CHILD_SUPPORT works here as the switch between two minimum wages: "Y" takes the state's,
  // another value or an unknown state the federal one. The multiplier and maximum above come from
  // a found state either way.
  if (stateFound && syStates.FieldByName("DD_CHILD_SUPPORT")->AsString() == "Y") {
    v.minimumWage = syStates.FieldByName("STATE_MINIMUM_WAGE")->AsFloat();
  } else {
    EnsureDataSetOpen(*a.FederalTaxTable);
    v.minimumWage = a.FederalTaxTable->FieldByName("FEDERAL_MINIMUM_WAGE")->AsFloat();
  }
  v.illinois = state == "IL";
  // The check's other lines of the same scheduled group (this line holds 0 here).
  const zb::Variant scheduledGroup = sched.FieldByName("SCHEDULED_E_D_GROUPS_NBR")->Value();
  v.otherGroupLines = ScheduledGroupLineTotal(scheduledGroup, line, sched);

  bool stopped = false;
  const double amount = GarnishmentAmount(v, SchedTypeEDCode(a), &stopped);
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
  return !stopped;
}

// Follows the employee's home state to the company state set for SDI, works out a cap per period
// and hands it to DisabilityAmount with the wages and the employee rate. A state other than NY or
// HI, or no state at all, sets the line to 0.
void TqxPayrollCalculation::CalculateStateDisability(const TScheduledEDArgs& a) {
  TqxClientDataSet& line = *a.CheckLine;
  TqxClientDataSet& check = *a.Check;
  RemoteServerDataModule::OpenDataSet(
      *a.CompanyStates, "CO_NBR=" + std::to_string(a.Payroll->FieldByName("CO_NBR")->AsInteger()));
  EnsureDataSetOpen(*a.Employees);
  EnsureDataSetOpen(*a.EmployeeStates);
  const zb::Variant home =
      a.Employees->Lookup("EE_NBR", check.FieldByName("EE_NBR")->Value(), "HOME_TAX_EE_STATES_NBR");
  const zb::Variant sdiState =
      zb::VarIsClear(home)
          ? zb::Variant()
          : a.EmployeeStates->Lookup("EE_STATES_NBR", home, "SDI_APPLY_CO_STATES_NBR");
  AnsiString state;
  zb::Variant syState;
  if (!zb::VarIsClear(sdiState) && a.CompanyStates->Locate("CO_STATES_NBR", sdiState, 0)) {
    state = a.CompanyStates->FieldByName("STATE")->AsString();
    syState = a.CompanyStates->FieldByName("SY_STATES_NBR")->Value();
  }
  if (state != "NY" && state != "HI") {
    line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
    return;
  }
  TqxClientDataSet& syStates = *a.SystemStates;
  EnsureDataSetOpen(syStates);
  const bool found = !zb::VarIsClear(syState) && syStates.Locate("SY_STATES_NBR", syState, 0);
  const double cap = DisabilityCapPerPeriod(
      found ? syStates.FieldByName("WEEKLY_SDI_TAX_CAP")->Value() : zb::Variant::Null(),
      check.FieldByName("TAX_FREQUENCY")->AsString(), state);
  // With the check's states closed the routine stops before writing, so the line keeps the amount
  // it came with, unlike the 0 written for other states.
  if (!a.CheckStates || !a.CheckStates->Active()) return;
  double wages = check.FieldByName("GROSS_WAGES")->AsFloat();
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(check.FieldByName("PR_CHECK_NBR")->AsInteger());
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const AnsiString lineCode = zb::VarToStr(a.EDCodes->Lookup(
        "CL_E_DS_NBR", lines.FieldByName("CL_E_DS_NBR")->Value(), "E_D_CODE_TYPE"));
    // Non-cash earnings come on top of GROSS_WAGES with the sign their code type gives; a null
    // amount counts 0. Gross wages of 900 and a non-cash line signed +100 make a base of 1,000.
    if (NonCashEarningType(lineCode)) {
      const zb::Variant amount = lines.FieldByName("AMOUNT")->Value();
      wages += SignedAmount(lineCode, zb::VarIsClear(amount) ? zb::Variant(0.0) : amount);
    }
  }
  line.FieldByName("AMOUNT")->SetValue(
      zb::Variant(DisabilityAmount(wages, syStates.FieldByName("EE_SDI_RATE")->AsFloat(), cap)));
}

// Runs the formula of one calculation letter and writes the result into the check line. The result
// is true except where R, O and S pass on what their own routine returns, so the caller has to
// heed false for those letters.
bool TqxPayrollCalculation::CalculateScheduledEDType(const TScheduledEDArgs& a, char letter) {
  TqxClientDataSet& sched = *a.ScheduledEDs;
  TqxClientDataSet& line = *a.CheckLine;
  const int32_t checkNbr = line.FieldByName("PR_CHECK_NBR")->AsInteger();
  const zb::Variant group = sched.FieldByName("CL_E_D_GROUPS_NBR")->Value();
  switch (letter) {
    case 'F':
      CalculateFixedScheduledED(a);
      break;
    case 'G':
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(PercentOfBase(ScheduledEDPercentage(sched), a.GrossWages)));
      break;
    case 'N':
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(PercentOfBase(ScheduledEDPercentage(sched), a.NetWages)));
      break;
    case 'D':
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(PercentOfBase(ScheduledEDPercentage(sched), DisposableEarnings(group, a))));
      break;
    // A percentage of the group's amounts. For code type "DH" MassRetirementBase first adjusts
    // that base, given the pay periods per year and the custom E/D code.
    case 'P': {
      double base = EDGroupCheckTotal(group, true, checkNbr);
      if (a.EDCodeType == "DH")
        base = MassRetirementBase(
            base, PayPeriodsPerYear(a.PayrollBatch->FieldByName("FREQUENCY")->AsString()),
            SchedTypeEDCode(a));
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(PercentOfBase(ScheduledEDPercentage(sched), base)));
      break;
    }
    // B and C both apply the percentage to the group's hours. C applies it to the group's amounts
    // as well, while B writes an amount of 0. The rate number and rate of pay are reset because
    // neither figure comes from an hourly rate.
    case 'B':
    case 'C': {
      const double p = ScheduledEDPercentage(sched);
      line.FieldByName("AMOUNT")->SetValue(zb::Variant(
          letter == 'B' ? 0.0 : PercentOfBase(p, EDGroupCheckTotal(group, true, checkNbr))));
      line.FieldByName("HOURS_OR_PIECES")
          ->SetValue(zb::Variant(PercentOfBase(p, EDGroupCheckTotal(group, false, checkNbr))));
      line.FieldByName("RATE_NUMBER")->SetValue(zb::Variant(0));
      line.FieldByName("RATE_OF_PAY")->SetValue(zb::Variant::Null());
      break;
    }
    case 'K': {
      const int32_t eeNbr = a.Check->FieldByName("EE_NBR")->AsInteger();
      TqxClientDataSet& rates = *DM_EMPLOYEE()->GetEE_RATES();
      const int32_t primary = PrimaryRateNumber(eeNbr, *a.Employees, rates);
      const zb::Variant rate =
          rates.Lookup("EE_NBR;RATE_NUMBER",
                       zb::VarArrayOf({zb::Variant(eeNbr), zb::Variant(primary)}), "RATE_AMOUNT");
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(PercentOfBase(ScheduledEDPercentage(sched), zb::VarToFloatOrZero(rate))));
      break;
    }
    case 'L':
      line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
      break;
    case 'H': {
      const double hours = ScheduledHoursTotal(a, group, checkNbr);
      const zb::Variant own = sched.FieldByName("AMOUNT")->Value();
      double rate = 0;
      // The schedule's AMOUNT is an hourly rate here, and null differs from 0: null falls back to
      // the E/D's OVERRIDE_RATE, while an entered 0 stays a rate of 0. A rate of 2.00 on 38 hours
      // writes 76.00.
      if (zb::VarIsClear(own)) {
        rate = zb::VarToFloatOrZero(a.EDCodes->Lookup(
            "CL_E_DS_NBR", line.FieldByName("CL_E_DS_NBR")->Value(), "OVERRIDE_RATE"));
      } else {
        rate = own.AsDouble();
      }
      line.FieldByName("AMOUNT")->SetValue(zb::Variant(rate * hours));
      line.FieldByName("RATE_OF_PAY")->SetValue(zb::Variant(rate));
      line.FieldByName("HOURS_OR_PIECES")->SetValue(zb::Variant(hours));
      line.FieldByName("RATE_NUMBER")->SetValue(zb::Variant::Null());
      break;
    }
    // The schedule's AMOUNT is a factor on the group's amounts: 0.05 on 800.00 gives 40.00.
    // Without a factor the amount is 0, while RATE_OF_PAY receives the null itself.
    case 'A': {
      const zb::Variant own = sched.FieldByName("AMOUNT")->Value();
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(zb::VarToFloatOrZero(own) * EDGroupCheckTotal(group, true, checkNbr)));
      line.FieldByName("RATE_OF_PAY")->SetValue(own);
      break;
    }
    case 'R':
    case 'O':
      return CalculateGarnishment(a, letter);
    case 'S':
      return CalculatePensionMatch(a);
    case 'Y':
      CalculateStateDisability(a);
      break;
    case 'W':
      CalculateWorkersCompScheduledED(a);
      break;
    default:  // the letters without a formula
      break;
  }
  return true;
}

}  // namespace qx
