// CalculateCheckLine and its steps: piecework, overtime, the annual maximum, the pension
// match limit and the check maximums.
#include "payroll/lines/check_line_calc.h"

#include <cmath>
#include <optional>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/utils/message_dialog.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/lines/check_line_math.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Calculates the AMOUNT of one payroll check line in place, on the current record of the datasets
// bundled in TCheckLineDataSets. CalculateCheckLine settles the rate of pay first, then takes the
// amount from the first rule that fits: kept as entered, overtime, group-term life, piecework or
// rate times hours. The result then passes the limits in a fixed order, and some kept amounts skip
// part of them. Steps that look at the whole check go through the cached lines of
// ScheduledCheckLines. Setup errors raise EInconsistentData, and a declined maximum question
// aborts the calculation.
constexpr int32_t kCheckLineHelp = 1000002;

AnsiString ClTrimmed(const zb::Variant& v) { return AnsiString(zb::Trim(zb::VarToStr(v))); }

// A field of the scheduled E/D row `nbr` without moving the caller's cursor.
zb::Variant ClScheduledField(TqxClientDataSet& scheduled, const zb::Variant& nbr,
                             const char* field) {
  return scheduled.Lookup("EE_SCHEDULED_E_DS_NBR", nbr, field);
}

zb::Variant ClEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return eds.Lookup("CL_E_DS_NBR", ed, field);
}

// Flips the sign of a DO amount only while the line is being inserted: 50 becomes -50, and a later
// recalculation of the line in edit state leaves -50 alone.
void ClNegateNewReimbursement(TqxClientDataSet& line, const AnsiString& type, bool isNew) {
  if (type == "DO" && isNew)
    line.FieldByName("AMOUNT")->SetValue(zb::Variant(-line.FieldByName("AMOUNT")->AsFloat()));
}

// The lines, check and payroll are the caller's, but the SUI and state rows come from the payroll
// data module whatever datasets the caller passed.
TToDateDataSets ClToDateDataSets(const TCheckLineDataSets& ds) {
  return TToDateDataSets{*ds.CheckLines, *DM_PAYROLL()->GetPR_CHECK_SUI(),
                         *DM_PAYROLL()->GetPR_CHECK_STATES(), *ds.Check, *ds.Payroll};
}

}  // namespace

// Only payroll, check and lines are the caller's; everything else is a table of the data modules.
// Question is not filled here, and while it is empty CheckCheckMaximums asks through a message
// dialog.
TCheckLineDataSets ClientCheckLineDataSets(TqxClientDataSet& payroll, TqxClientDataSet& check,
                                           TqxClientDataSet& checkLines) {
  TCheckLineDataSets ds;
  ds.Payroll = &payroll;
  ds.Check = &check;
  ds.SystemStates = DM_SYSTEM_STATE()->GetSY_STATES();
  ds.FederalTaxTable = DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  ds.WorkShifts = DM_EMPLOYEE()->GetEE_WORK_SHIFTS();
  ds.EmployeeStates = DM_EMPLOYEE()->GetEE_STATES();
  ds.EmployeeRates = DM_EMPLOYEE()->GetEE_RATES();
  ds.ScheduledEDs = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  ds.Employees = DM_EMPLOYEE()->GetEE();
  ds.CompanyStates = DM_COMPANY()->GetCO_STATES();
  ds.CompanyShifts = DM_COMPANY()->GetCO_SHIFTS();
  ds.Pieces = DM_CLIENT()->GetCL_PIECES();
  ds.Persons = DM_CLIENT()->GetCL_PERSON();
  ds.EDGroupCodes = DM_CLIENT()->GetCL_E_D_GROUP_CODES();
  ds.EDCodes = DM_CLIENT()->GetCL_E_DS();
  ds.CheckLines = &checkLines;
  return ds;
}

// A limit is either a fixed figure or a field of the federal tax table. With neither, or with a
// null field, the result is 0, which ApplyAnnualMaximum takes as no limit.
double LegalLimitAsOfCheckDate(TqxPayrollCalculation& module, const AnsiString& codeType,
                               TqxClientDataSet& federalTaxTable) {
  const TLegalLimit legal = LegalLimitOf(codeType);
  if (legal.fixed) return *legal.fixed;
  if (!legal.field) return 0;
  zb::Variant value;
  module.GetValueAsOfCheckDate(federalTaxTable, legal.field, value);
  return zb::VarToFloatOrZero(value);
}

namespace {

// The pay period minimum and maximum of a calculated line: the scheduled E/D's, else the
// E/D code's, each an amount or a percentage of an E/D group of the check.
class TLinePayPeriodLimits {
 public:
  TLinePayPeriodLimits(TqxPayrollCalculation& module, const TCheckLineDataSets& ds,
                       const zb::Variant& ed)
      : module_(module),
        line_(*ds.CheckLines),
        eds_(*ds.EDCodes),
        ee_(*ds.Employees),
        scheduled_(*ds.ScheduledEDs),
        ed_(ed),
        checkNbr_(ds.Check->FieldByName("PR_CHECK_NBR")->AsInteger()),
        schedNbr_(line_.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value()) {}

  // The minimum goes first so that the maximum wins when they conflict: with minimum 100 and
  // maximum 80, an amount of 50 rises to 100 and ends at 80. The E/D code's limit is consulted
  // only when the scheduled E/D gave 0.
  void Apply() {
    // A scheduled number whose row cannot be found counts as no scheduled E/D, so the E/D code's
    // minimum applies.
    const bool hasScheduled =
        !zb::VarIsClear(schedNbr_) &&
        !zb::VarIsClear(ClScheduledField(scheduled_, schedNbr_, "EE_SCHEDULED_E_DS_NBR"));
    const double minimum = hasScheduled ? ApplyScheduledMinimum() : 0;
    if (minimum == 0) ApplyEDCodeMinimum();
    const double maximum = zb::VarIsClear(schedNbr_) ? 0 : ApplyScheduledMaximum();
    if (maximum == 0) ApplyEDCodeMaximum();
  }

 private:
  // Reads the current employee row, so the employee table must already stand on the check's
  // employee, as CalculateCheckLine arranges before using this class.
  AnsiString EmployeeText() const {
    return ClTrimmed(ee_.FieldByName("CUSTOM_EMPLOYEE_NUMBER")->Value());
  }
  AnsiString EDText() const { return zb::VarToStr(ClEDField(eds_, ed_, "CUSTOM_E_D_CODE_NUMBER")); }
  zb::Variant Scheduled(const char* field) const {
    return ClScheduledField(scheduled_, schedNbr_, field);
  }
  // A percentage without its group is a setup error and raises; returning 0 would silently drop
  // the limit.
  double GroupTotal(const zb::Variant& group, const AnsiString& message) {
    if (zb::VarIsClear(group)) throw EInconsistentData(message, kCheckLineHelp);
    return module_.EDGroupCheckTotal(group, true, checkNbr_);
  }
  double Amount() const { return line_.FieldByName("AMOUNT")->AsFloat(); }
  void SetAmount(double value) { line_.FieldByName("AMOUNT")->SetValue(zb::Variant(value)); }

  // The scheduled E/D's minimum, not applied once its target is reached; 0 when none.
  double ApplyScheduledMinimum() {
    double m = zb::VarToFloatOrZero(Scheduled("MINIMUM_PAY_PERIOD_AMOUNT"));
    // The sign of a scheduled percentage is ignored. It is used only when no fixed amount is set:
    // 5 percent of a group total of 2000 gives a minimum of 100.
    const double pct = std::fabs(zb::VarToFloatOrZero(Scheduled("MINIMUM_PAY_PERIOD_PERCENTAGE")));
    if (m == 0 && pct != 0)
      m = GroupTotal(Scheduled("MIN_PPP_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for minimum pay period percentage calculation "
                     "for employee #" +
                         EmployeeText()) *
          pct * 0.01;
    const double target = zb::VarToFloatOrZero(Scheduled("TARGET_AMOUNT"));
    const double balance = zb::VarToFloatOrZero(Scheduled("BALANCE"));
    // A target of 0 or null means no target. With a target of 500, a balance of 500 counts as
    // reached and 499.99 does not.
    const bool targetReached = target != 0 && !(balance < target);
    if (Amount() < m && m != 0 && !targetReached) SetAmount(m);
    // The minimum is returned even when the reached target kept it from being applied, so Apply
    // does not fall back to the E/D code's minimum in that case.
    return m;
  }

  // Balance and target play no part here. A line whose scheduled E/D has no minimum of its own
  // therefore gets this one even after its target is reached.
  void ApplyEDCodeMinimum() {
    double m = zb::VarToFloatOrZero(ClEDField(eds_, ed_, "PAY_PERIOD_MINIMUM_AMOUNT"));
    const double pct = zb::VarToFloatOrZero(ClEDField(eds_, ed_, "PAY_PERIOD_MINIMUM_PERCENT_OF"));
    if (m == 0 && pct != 0)
      m = GroupTotal(ClEDField(eds_, ed_, "MIN_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for minimum pay period percentage calculation "
                     "for " +
                         EDText()) *
          pct * 0.01;
    if (Amount() < m && m != 0) SetAmount(m);
  }

  // The scheduled E/D's maximum (a percentage only without a child support case); 0 when
  // none.
  double ApplyScheduledMaximum() {
    double x = zb::VarToFloatOrZero(Scheduled("MAXIMUM_PAY_PERIOD_AMOUNT"));
    const double pct = std::fabs(zb::VarToFloatOrZero(Scheduled("MAXIMUM_PAY_PERIOD_PERCENTAGE")));
    // A fixed maximum still applies to a line with a child support case; only the percentage is
    // left out, and Apply then turns to the E/D code's maximum.
    if (x == 0 && zb::VarIsClear(Scheduled("EE_CHILD_SUPPORT_CASES_NBR")) && pct != 0)
      x = GroupTotal(Scheduled("MAX_PPP_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for maximum pay period percentage calculation "
                     "for employee #" +
                         EmployeeText()) *
          pct * 0.01;
    // Without the zero test, a missing maximum would cut every positive amount to 0.
    if (Amount() > x && x != 0) SetAmount(x);
    return x;
  }

  void ApplyEDCodeMaximum() {
    double x = zb::VarToFloatOrZero(ClEDField(eds_, ed_, "PAY_PERIOD_MAXIMUM_AMOUNT"));
    const double pct = zb::VarToFloatOrZero(ClEDField(eds_, ed_, "PAY_PERIOD_MAXIMUM_PERCENT_OF"));
    // The fixed amount wins again. Otherwise 10 percent of a group total of 1500 gives 150, and a
    // line of 200 is cut to 150.
    if (x == 0 && pct != 0)
      x = pct *
          GroupTotal(ClEDField(eds_, ed_, "MAX_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for maximum pay period percentage calculation "
                     "for " +
                         EDText()) *
          0.01;
    if (Amount() > x && x != 0) SetAmount(x);
  }

  // The datasets and the module are held by reference, so an object of this class must not outlive
  // the call that builds it.
  TqxPayrollCalculation& module_;
  TqxClientDataSet& line_;
  TqxClientDataSet& eds_;
  TqxClientDataSet& ee_;
  TqxClientDataSet& scheduled_;
  const zb::Variant ed_;
  const int32_t checkNbr_;
  // Initialized through line_, which therefore has to stay declared above it.
  const zb::Variant schedNbr_;
};

}  // namespace

// Changes the line's fields without posting them. An exception, including the abort of
// CheckCheckMaximums, can leave the method after AMOUNT was already written, so the caller has to
// deal with a half-finished record.
void TqxPayrollCalculation::CalculateCheckLine(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  TqxClientDataSet& ee = *ds.Employees;
  TqxClientDataSet& scheduled = *ds.ScheduledEDs;
  const bool isNew = line.State() == zb::TDataSetState::dsInsert;

  // A line without a shift has no differential.
  if (zb::VarIsClear(line.FieldByName("CO_SHIFTS_NBR")->Value()))
    line.FieldByName("E_D_DIFFERENTIAL_AMOUNT")->SetValue(zb::Variant::Null());
  // The E/D type; the employee of the check.
  EnsureDataSetOpen(eds);
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = zb::VarToStr(ClEDField(eds, ed, "E_D_CODE_TYPE"));
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  EnsureDataSetOpen(ee);
  // Later steps read the current employee row, so the cursor is moved to the check's employee when
  // it stands elsewhere. It is not moved back.
  if (!zb::VarSameValue(ee.FieldByName("EE_NBR")->Value(), eeNbr)) ee.Locate("EE_NBR", eeNbr, 0);
  EnsureDataSetOpen(scheduled);
  // The rate of pay.
  if (RateBasedCodeType(type))
    AssignRateOfPay(*ds.Check, line, eds, *DM_COMPANY()->GetCO(), *DM_COMPANY()->GetCO_DIVISION(),
                    *DM_COMPANY()->GetCO_BRANCH(), *DM_COMPANY()->GetCO_DEPARTMENT(),
                    *DM_COMPANY()->GetCO_TEAM(), *DM_COMPANY()->GetCO_JOBS(), ee, *ds.EmployeeRates,
                    false);
  // Waitstaff overtime needs a rate.
  if ((type == "EG" || type == "E%") && line.FieldByName("RATE_OF_PAY")->AsFloat() == 0)
    throw EInconsistentData(
        "Waitstaff Overtime check line can not have a zero rate of pay for employee #" +
            ClTrimmed(ee.FieldByName("CUSTOM_EMPLOYEE_NUMBER")->Value()),
        kCheckLineHelp);

  // The amount by the first rule that applies.
  const bool rateNull = zb::VarIsClear(line.FieldByName("RATE_OF_PAY")->Value());
  // Rate, rate number and hours are read only after AssignRateOfPay, so that a rate it stores
  // takes part in choosing the rule.
  const zb::Variant rateNumber = line.FieldByName("RATE_NUMBER")->Value();
  const zb::Variant hoursValue = line.FieldByName("HOURS_OR_PIECES")->Value();
  // Tested before the other rules, so a line without a rate keeps its amount but still goes
  // through all the limits below. The types listed can do without a rate here: EM, for one, finds
  // its own in CalculatePieceworkLine.
  if (rateNull && !CodeTypeIn(type, {"EH", "EI", "EJ", "E3", "EM"})) {
    // no amount computed: the limits only
  } else if (CodeTypeIn(type, {"M2", "M3", "M5", "M6", "M7", "M8", "M0"}) ||
             (!zb::VarIsClear(rateNumber) && rateNumber.AsDouble() == 0)) {
    // These types, and lines whose rate number is explicitly 0, keep their amount and skip the pay
    // period limits and the shift step. A null rate number is not 0 and goes on to the next rules.
    ClNegateNewReimbursement(line, type, isNew);
    ApplyAnnualMaximum(ds);
    CheckCheckMaximums(ds);
    return;
  } else if (zb::VarToFloatOrZero(hoursValue) == 0 && type != "E3") {
    // E3 is kept out of this branch because its own rule below tests the hours.
    ClNegateNewReimbursement(line, type, isNew);
    // Null hours keep the entered amount, while an explicit 0 clears it: an amount of 100 stays
    // 100 with null hours and becomes 0 with 0 hours.
    if (!zb::VarIsClear(hoursValue)) line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
    ApplyAnnualMaximum(ds);
    CheckCheckMaximums(ds);
    // An amount that survived here was entered without hours, so the shift and minimum wage step
    // is left out for it.
    if (line.FieldByName("AMOUNT")->AsFloat() == 0) ApplyShiftsAndMinimumWage(ds);
    return;
  } else if (OvertimeCodeType(type)) {
    CalculateOvertimeLineOn(ds, type);
  } else if (type == "E3") {
    // Group-term life: the hours hold the months of the pay period.
    if (!zb::VarIsClear(hoursValue))
      line.FieldByName("AMOUNT")->SetValue(
          zb::Variant(GroupTermLifeAmount(*ds.Payroll, hoursValue.AsDouble())));
  } else if (type == "EM") {
    // Reached only with nonzero pieces, as 0 and null took the branch above.
    CalculatePieceworkLine(ds);
  } else {
    double amount = line.FieldByName("RATE_OF_PAY")->AsFloat() * zb::VarToFloatOrZero(hoursValue);
    if (type == "DO" && !isNew) amount = -amount;
    line.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
  }

  // The order matters. A pay period minimum may raise the amount, so the annual maximum has to
  // come after it, and the check maximums come last to judge the amount that results from the
  // other steps.
  TLinePayPeriodLimits(*this, ds, ed).Apply();
  ApplyAnnualMaximum(ds);
  ApplyShiftsAndMinimumWage(ds);
  CheckCheckMaximums(ds);
}

// Fills in only what the line lacks: an entered rate or quantity other than 0 is kept. With a rate
// of 2 and 30 pieces entered, the amount is 60 whatever the setup says.
void TqxPayrollCalculation::CalculatePieceworkLine(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& work = *DM_EMPLOYEE()->GetEE_PIECE_WORK();
  TqxClientDataSet& pieces = *ds.Pieces;
  EnsureDataSetOpen(work);
  EnsureDataSetOpen(pieces);
  const zb::Variant piece = line.FieldByName("CL_PIECES_NBR")->Value();
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  const AnsiString edNumber = zb::VarToStr(
      ClEDField(*ds.EDCodes, line.FieldByName("CL_E_DS_NBR")->Value(), "CUSTOM_E_D_CODE_NUMBER"));
  const zb::Variant workNbr =
      zb::VarIsClear(piece) ? zb::Variant()
                            : work.Lookup("EE_NBR;CL_PIECES_NBR", zb::VarArrayOf({eeNbr, piece}),
                                          "EE_PIECE_WORK_NBR");
  zb::Variant rateAmount, quantity;
  // The employee's own row for the piece replaces the defaults as a whole. A null rate or quantity
  // in it is not filled from the piece's defaults.
  if (!zb::VarIsClear(workNbr)) {
    rateAmount = work.Lookup("EE_PIECE_WORK_NBR", workNbr, "RATE_AMOUNT");
    quantity = work.Lookup("EE_PIECE_WORK_NBR", workNbr, "RATE_QUANTITY");
  } else {
    rateAmount = zb::VarIsClear(piece) ? zb::Variant()
                                       : pieces.Lookup("CL_PIECES_NBR", piece, "DEFAULT_RATE");
    quantity = zb::VarIsClear(piece) ? zb::Variant()
                                     : pieces.Lookup("CL_PIECES_NBR", piece, "DEFAULT_QUANTITY");
  }
  // For the rate, a null quantity counts as 1 and a null rate amount as 0. The E/D number is
  // handed to PieceworkRate along with them.
  if (line.FieldByName("RATE_OF_PAY")->AsFloat() == 0)
    line.FieldByName("RATE_OF_PAY")
        ->SetValue(zb::Variant(PieceworkRate(zb::VarToFloatOrZero(rateAmount),
                                             zb::VarIsClear(quantity) ? 1.0 : quantity.AsDouble(),
                                             edNumber)));
  if (line.FieldByName("HOURS_OR_PIECES")->AsFloat() == 0)
    line.FieldByName("HOURS_OR_PIECES")->SetValue(quantity);
  // Multiplies the fields as they now stand on the line, so the values filled in above take part.
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(line.FieldByName("RATE_OF_PAY")->AsFloat() *
                                                   line.FieldByName("HOURS_OR_PIECES")->AsFloat()));
}

// Takes the check and payroll from the payroll data module, so its PR_CHECK must stand on the
// line's check: group overtime takes the employee from there.
void TqxPayrollCalculation::CalculateOvertimeLine(TqxClientDataSet& line,
                                                  const AnsiString& codeType) {
  CalculateOvertimeLineOn(
      ClientCheckLineDataSets(*DM_PAYROLL()->GetPR(), *DM_PAYROLL()->GetPR_CHECK(), line),
      codeType);
}

// Gathers the line, its E/D setup and, for group types, the check's other lines into a
// TOvertimeInput, and leaves the arithmetic to OvertimeAmount. Types that are not overtime return
// with the line unchanged.
void TqxPayrollCalculation::CalculateOvertimeLineOn(const TCheckLineDataSets& ds,
                                                    const AnsiString& codeType) {
  if (!OvertimeCodeType(codeType)) return;
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  const zb::Variant rate = line.FieldByName("RATE_OF_PAY")->Value();
  const zb::Variant hours = line.FieldByName("HOURS_OR_PIECES")->Value();
  // With neither rate nor hours there is nothing to calculate from, so an entered amount stays. If
  // either one is present, the amount is recalculated and the missing one counts as 0.
  if (zb::VarIsClear(rate) && zb::VarIsClear(hours) &&
      !zb::VarIsClear(line.FieldByName("AMOUNT")->Value()))
    return;
  EnsureDataSetOpen(eds);
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  TOvertimeInput in;
  in.codeType = codeType;
  in.rate = zb::VarToFloatOrZero(rate);
  in.hours = zb::VarToFloatOrZero(hours);
  const zb::Variant multiplier = ClEDField(eds, ed, "REGULAR_OT_RATE");
  // A null multiplier leaves the input as TOvertimeInput initializes it, so that it is not
  // mistaken for an entered 0.
  if (!zb::VarIsClear(multiplier)) in.multiplier = multiplier.AsDouble();
  in.overstateHours = zb::VarToStr(ClEDField(eds, ed, "OVERSTATE_HOURS_FOR_OVERTIME"));
  in.edNumber = zb::VarToStr(ClEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER"));
  in.minimumWage = GetMinimumWage(line.FieldByName("EE_STATES_NBR")->Value());
  const int32_t checkNbr = line.FieldByName("PR_CHECK_NBR")->AsInteger();

  // An E% line below the minimum wage is handled like EG and gathers no group. With a minimum of
  // 7.25, a rate of 5 comes here, while a rate of 7.25 goes on to the group test.
  if (codeType == "EG" || (codeType == "E%" && in.rate < in.minimumWage)) {
    ScheduledCheckLines(checkNbr);
  } else if (GroupOvertimeCodeType(codeType)) {
    TqxClientDataSet& ee = *ds.Employees;
    const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
    const zb::Variant group = ClEDField(eds, ed, "OT_ALL_CL_E_D_GROUPS_NBR");
    // Group overtime is worked out from the other lines of this group, so a missing group raises
    // before any amount is written.
    if (zb::VarIsClear(group)) {
      EnsureDataSetOpen(ee);
      throw EInconsistentData("E/D Group for Overtime Calculation is not setup for employee #" +
                                  ClTrimmed(ee.Lookup("EE_NBR", eeNbr, "CUSTOM_EMPLOYEE_NUMBER")),
                              kCheckLineHelp);
    }
    TqxClientDataSet& groupCodes = *ds.EDGroupCodes;
    EnsureDataSetOpen(groupCodes);
    const zb::Variant lineNbr = line.FieldByName("PR_CHECK_LINES_NBR")->Value();
    zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(checkNbr);
    for (lines.First(); !lines.Eof(); lines.Next()) {
      const zb::Variant nbr = lines.FieldByName("PR_CHECK_LINES_NBR")->Value();
      // The line must not feed its own result, so its stored copy is left out. A line without a
      // number yet has no copy to match.
      if (!zb::VarIsClear(lineNbr) && zb::VarSameValue(nbr, lineNbr)) continue;
      const zb::Variant other = lines.FieldByName("CL_E_DS_NBR")->Value();
      if (zb::VarIsClear(other) || zb::VarIsClear(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                                                    zb::VarArrayOf({group, other}),
                                                                    "CL_E_D_GROUP_CODES_NBR")))
        continue;
      // Null hours or amounts count as 0. The last value marks lines of type EA, so OvertimeAmount
      // can tell them from the rest of the group.
      in.group.push_back({zb::VarToFloatOrZero(lines.FieldByName("HOURS_OR_PIECES")->Value()),
                          zb::VarToFloatOrZero(lines.FieldByName("AMOUNT")->Value()),
                          zb::VarToStr(ClEDField(eds, other, "E_D_CODE_TYPE")) == "EA"});
    }
    // Decided only once the group is complete, because the test receives the whole input. The rate
    // tables are opened just for the lines that need them.
    if (OvertimeNeedsEmployeeRate(in)) {
      TqxClientDataSet& rates = *ds.EmployeeRates;
      EnsureDataSetOpen(rates);
      EnsureDataSetOpen(ee);
      // The sign of the rate number is ignored, so -2 reads rate 2. A rate number of 0 means the
      // employee's primary rate, and a rate row that is not found gives 0.
      int32_t number = std::abs(line.FieldByName("RATE_NUMBER")->AsInteger());
      if (number == 0) number = PrimaryRateNumber(eeNbr.AsInteger(), ee, rates);
      in.employeeRate = zb::VarToFloatOrZero(rates.Lookup(
          "EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr, zb::Variant(number)}), "RATE_AMOUNT"));
    }
  }
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(OvertimeAmount(in)));
}

// Looks for a maximum in three places: the scheduled E/D, the E/D code, and for certain types the
// legal limit. It then hands the amount, the maximum and the to-date figure to
// AnnualMaximumAmount.
void TqxPayrollCalculation::ApplyAnnualMaximum(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  const double amount = line.FieldByName("AMOUNT")->AsFloat();
  if (amount == 0) return;
  TqxClientDataSet& eds = *ds.EDCodes;
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = zb::VarToStr(ClEDField(eds, ed, "E_D_CODE_TYPE"));
  const zb::Variant schedNbr = line.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  zb::Variant maximum = zb::VarIsClear(schedNbr)
                            ? zb::Variant()
                            : ClScheduledField(*ds.ScheduledEDs, schedNbr, "ANNUAL_MAXIMUM_AMOUNT");
  // Only a null scheduled maximum falls back to the E/D code. A stored 0 does not: with 0 on the
  // scheduled E/D and 5000 on the code, the 5000 is not used, and only a legal limit can still
  // apply.
  if (zb::VarIsClear(maximum))
    maximum = zb::Variant(zb::VarToFloatOrZero(ClEDField(eds, ed, "ANNUAL_MAXIMUM")));
  double x = GetPensionMatchLimit(maximum, type, ed);
  // A maximum set on the scheduled E/D or the E/D code takes precedence, so the legal limit is
  // looked up only when that gave 0.
  if (x == 0 && (RetirementDeductionType(type) ||
                 CodeTypeIn(type, {"DV", "D5", "D6", "E^", "E&", "MA", "MB"})))
    x = LegalLimitAsOfCheckDate(*this, type, *ds.FederalTaxTable);
  // Still 0 means no limit is known, and the amount stays as it is.
  if (x == 0) return;
  TEDToDateRequest request;
  request.CheckNbr = ds.Check->FieldByName("PR_CHECK_NBR")->AsInteger();
  // The to-date walk reads the check's cached lines.
  ScheduledCheckLines(request.CheckNbr);
  request.RecordNbr = zb::VarToIntOrZero(ed);
  const double y = GetEDToDateAmounts(request, ClToDateDataSets(ds)).Tax;
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(AnnualMaximumAmount(amount, x, y)));
}

// Returns the given maximum, with null as 0, except for M3 and M5 with a null maximum, where the
// limit is derived from the compensation limit and the two match tiers of the E/D code. A stored 0
// is not null and comes back as 0.
double TqxPayrollCalculation::GetPensionMatchLimit(const zb::Variant& maximum,
                                                   const AnsiString& codeType,
                                                   const zb::Variant& edNbr) {
  if (!((codeType == "M3" || codeType == "M5") && zb::VarIsClear(maximum)))
    return zb::VarToFloatOrZero(maximum);
  zb::Variant limit;
  GetValueAsOfCheckDate(*DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE(), "COMPENSATION_LIMIT", limit);
  // Without a compensation limit the match has no base, so this raises instead of returning 0,
  // which would read as no limit.
  if (zb::VarIsClear(limit))
    throw EInconsistentData(
        "Please, fill 'Compensation Limit' field on screen 'Brantex -> Federal -> Tax Table' with "
        "proper value!",
        kCheckLineHelp);
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  EnsureDataSetOpen(eds);
  return PensionMatchLimitAmount(
      limit.AsDouble(), zb::VarToFloatOrZero(ClEDField(eds, edNbr, "MATCH_FIRST_AMOUNT")),
      zb::VarToFloatOrZero(ClEDField(eds, edNbr, "MATCH_FIRST_PERCENTAGE")),
      zb::VarToFloatOrZero(ClEDField(eds, edNbr, "MATCH_SECOND_AMOUNT")),
      zb::VarToFloatOrZero(ClEDField(eds, edNbr, "MATCH_SECOND_PERCENTAGE")));
}

// Totals the check's hours and amounts and asks for confirmation when a company maximum is
// exceeded. It never changes the line: it either returns or aborts, and the abort also ends
// CalculateCheckLine.
void TqxPayrollCalculation::CheckCheckMaximums(const TCheckLineDataSets& ds) {
  if (!MaxHoursCheckOn()) return;
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  EnsureDataSetOpen(co);
  const zb::Variant maxHoursValue = co.FieldByName("MAXIMUM_HOURS_ON_CHECK")->Value();
  const zb::Variant maxDollarsValue = co.FieldByName("MAXIMUM_DOLLARS_ON_CHECK")->Value();
  if (zb::VarIsClear(maxHoursValue) && zb::VarIsClear(maxDollarsValue)) return;
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  const bool isNew = line.State() == zb::TDataSetState::dsInsert;
  // E/D types starting with D count against both totals: earnings of 1000 and a deduction of 200
  // make 800.
  const auto isDeduction = [&](const zb::Variant& ed) {
    const AnsiString t = zb::VarToStr(ClEDField(eds, ed, "E_D_CODE_TYPE"));
    return !t.empty() && t[0] == 'D';
  };
  double hours = 0;
  double amount = 0;
  // A line still being inserted is added here from its own fields; a line being edited is counted
  // only through the cached lines below.
  if (isNew) {
    const double sign = isDeduction(line.FieldByName("CL_E_DS_NBR")->Value()) ? -1 : 1;
    hours = sign * WholeNumberHalfEven(line.FieldByName("HOURS_OR_PIECES")->AsFloat());
    amount = sign * WholeNumberHalfEven(line.FieldByName("AMOUNT")->AsFloat());
  }
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(line.FieldByName("PR_CHECK_NBR")->AsInteger());
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const double sign = isDeduction(lines.FieldByName("CL_E_DS_NBR")->Value()) ? -1 : 1;
    // The running total is rounded after each line, not once at the end. Two lines of 10.5 hours
    // give 10 and then 20, where rounding the plain sum would give 21, so changing this can shift
    // the point at which the question appears.
    hours = WholeNumberHalfEven(
        hours + sign * zb::VarToFloatOrZero(lines.FieldByName("HOURS_OR_PIECES")->Value()));
    amount = WholeNumberHalfEven(amount +
                                 sign * zb::VarToFloatOrZero(lines.FieldByName("AMOUNT")->Value()));
  }
  std::optional<double> maxHours, maxDollars;
  // A null maximum stays empty, which keeps no limit apart from a limit of 0.
  if (!zb::VarIsClear(maxHoursValue)) maxHours = maxHoursValue.AsDouble();
  if (!zb::VarIsClear(maxDollarsValue)) maxDollars = maxDollarsValue.AsDouble();
  const int32_t flags = CheckMaximumFlags(maxHours, maxDollars, hours, amount);
  if (flags == 0) return;

  // The employee and person tables are needed only for the wording of the question, so they are
  // opened only once a maximum is exceeded.
  TqxClientDataSet& ee = *ds.Employees;
  TqxClientDataSet& persons = *ds.Persons;
  EnsureDataSetOpen(ee);
  EnsureDataSetOpen(persons);
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  const AnsiString employee = ClTrimmed(ee.Lookup("EE_NBR", eeNbr, "CUSTOM_EMPLOYEE_NUMBER"));
  const zb::Variant person = ee.Lookup("EE_NBR", eeNbr, "CL_PERSON_NBR");
  const AnsiString name =
      zb::VarIsClear(person)
          ? AnsiString(" ")
          : ClTrimmed(persons.Lookup("CL_PERSON_NBR", person, "LAST_NAME")) + " " +
                ClTrimmed(persons.Lookup("CL_PERSON_NBR", person, "FIRST_NAME"));
  // Both arrays are indexed by the flags: 1 for hours, 2 for amounts, 3 for both. Entry 0 is a
  // placeholder, since 0 has already returned.
  static const char* const kExceededKinds[] = {"", "hours", "amounts", "amounts&hours"};
  static const char* const kExceededTexts[] = {
      "", "Total number of hours exceeds the maximum. Would you like to continue?",
      "Total amount exceeds the maximum. Would you like to continue?",
      "Total amount and hours exceeds the maximum. Would you like to continue?"};
  bool goOn = false;
  // A caller's Question replaces the dialog and gets the short kind, such as "amounts&hours" for
  // flags 3, instead of the full sentence.
  if (ds.Question) {
    goOn = ds.Question(employee, name, kExceededKinds[flags]);
  } else {
    goOn = QxMessageDlg(employee + ": " + name + "\n" + kExceededTexts[flags],
                        zb::TMsgDlgType::mtConfirmation,
                        zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo}),
                        zb::TMsgDlgBtn::mbNo) == zb::mrYes;
  }
  // Anything other than consent aborts, including a dialog closed without an answer of Yes.
  if (!goOn) zb::RaiseAbort();
}

}  // namespace qx
