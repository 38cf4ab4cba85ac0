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
#include "payroll/scheduled/scheduled_ed_support.h"

namespace qx {

namespace {

constexpr int32_t kCheckLineHelp = 1000002;

AnsiString ClTrimmed(const zb::Variant& v) { return AnsiString(zb::Trim(SchedText(v))); }

// A field of the scheduled E/D row `nbr` without moving the caller's cursor.
zb::Variant ClScheduledField(TqxClientDataSet& scheduled, const zb::Variant& nbr,
                             const char* field) {
  return scheduled.Lookup("EE_SCHEDULED_E_DS_NBR", nbr, field);
}

zb::Variant ClEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return eds.Lookup("CL_E_DS_NBR", ed, field);
}

void ClNegateNewReimbursement(TqxClientDataSet& line, const AnsiString& type, bool isNew) {
  if (type == "DO" && isNew) SchedSet(line, "AMOUNT", zb::Variant(-SchedNumber(line, "AMOUNT")));
}

TToDateDataSets ClToDateDataSets(const TCheckLineDataSets& ds) {
  return TToDateDataSets{*ds.CheckLines, *DM_PAYROLL()->GetPR_CHECK_SUI(),
                         *DM_PAYROLL()->GetPR_CHECK_STATES(), *ds.Check, *ds.Payroll};
}

}  // namespace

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

double LegalLimitAsOfCheckDate(TqxPayrollCalculation& module, const AnsiString& codeType,
                               TqxClientDataSet& federalTaxTable) {
  const TLegalLimit legal = LegalLimitOf(codeType);
  if (legal.fixed) return *legal.fixed;
  if (!legal.field) return 0;
  zb::Variant value;
  module.GetValueAsOfCheckDate(federalTaxTable, legal.field, value);
  return SchedNumber(value);
}

void TqxPayrollCalculation::CalculateCheckLine(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  TqxClientDataSet& ee = *ds.Employees;
  TqxClientDataSet& scheduled = *ds.ScheduledEDs;
  const bool isNew = line.State() == zb::TDataSetState::dsInsert;

  // 1. A line without a shift has no differential.
  if (SchedIsNull(line.FieldByName("CO_SHIFTS_NBR")->Value()))
    SchedSet(line, "E_D_DIFFERENTIAL_AMOUNT", zb::Variant::Null());
  // 2. The E/D type; the employee of the check.
  EnsureDataSetOpen(eds);
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = SchedText(ClEDField(eds, ed, "E_D_CODE_TYPE"));
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  EnsureDataSetOpen(ee);
  if (!zb::VarSameValue(ee.FieldByName("EE_NBR")->Value(), eeNbr)) ee.Locate("EE_NBR", eeNbr, 0);
  EnsureDataSetOpen(scheduled);
  // 3. The rate of pay.
  if (RateBasedCodeType(type))
    AssignRateOfPay(*ds.Check, line, eds, *DM_COMPANY()->GetCO(), *DM_COMPANY()->GetCO_DIVISION(),
                    *DM_COMPANY()->GetCO_BRANCH(), *DM_COMPANY()->GetCO_DEPARTMENT(),
                    *DM_COMPANY()->GetCO_TEAM(), *DM_COMPANY()->GetCO_JOBS(), ee, *ds.EmployeeRates,
                    false);
  // 4. Waitstaff overtime needs a rate.
  if ((type == "EG" || type == "E%") && SchedNumber(line, "RATE_OF_PAY") == 0)
    throw EInconsistentData(
        "Waitstaff Overtime check line can not have a zero rate of pay for employee #" +
            ClTrimmed(ee.FieldByName("CUSTOM_EMPLOYEE_NUMBER")->Value()),
        kCheckLineHelp);

  // 5. The amount by the first rule that applies.
  const bool rateNull = SchedIsNull(line.FieldByName("RATE_OF_PAY")->Value());
  const zb::Variant rateNumber = line.FieldByName("RATE_NUMBER")->Value();
  const zb::Variant hoursValue = line.FieldByName("HOURS_OR_PIECES")->Value();
  if (rateNull && !CodeTypeIn(type, {"EH", "EI", "EJ", "E3", "EM"})) {
    // no amount computed: the limits only
  } else if (CodeTypeIn(type, {"M2", "M3", "M5", "M6", "M7", "M8", "M0"}) ||
             (!SchedIsNull(rateNumber) && rateNumber.AsDouble() == 0)) {
    ClNegateNewReimbursement(line, type, isNew);
    ApplyAnnualMaximum(ds);
    CheckCheckMaximums(ds);
    return;
  } else if (SchedNumber(hoursValue) == 0 && type != "E3") {
    ClNegateNewReimbursement(line, type, isNew);
    if (!SchedIsNull(hoursValue)) SchedSet(line, "AMOUNT", zb::Variant(0.0));
    ApplyAnnualMaximum(ds);
    CheckCheckMaximums(ds);
    if (SchedNumber(line, "AMOUNT") == 0) ApplyShiftsAndMinimumWage(ds);
    return;
  } else if (OvertimeCodeType(type)) {
    CalculateOvertimeLineOn(ds, type);
  } else if (type == "E3") {
    // Group-term life: the hours hold the months of the pay period.
    if (!SchedIsNull(hoursValue))
      SchedSet(line, "AMOUNT", zb::Variant(GroupTermLifeAmount(*ds.Payroll, hoursValue.AsDouble())));
  } else if (type == "EM") {
    CalculatePieceworkLine(ds);
  } else {
    double amount = SchedNumber(line, "RATE_OF_PAY") * SchedNumber(hoursValue);
    if (type == "DO" && !isNew) amount = -amount;
    SchedSet(line, "AMOUNT", zb::Variant(amount));
  }

  const int32_t checkNbr = SchedInteger(*ds.Check, "PR_CHECK_NBR");
  const zb::Variant schedNbr = line.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  const bool hasScheduled =
      !SchedIsNull(schedNbr) &&
      !SchedIsNull(ClScheduledField(scheduled, schedNbr, "EE_SCHEDULED_E_DS_NBR"));
  const auto employeeText = [&] {
    return ClTrimmed(ee.FieldByName("CUSTOM_EMPLOYEE_NUMBER")->Value());
  };
  const auto edText = [&] { return SchedText(ClEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")); };
  const auto groupTotal = [&](const zb::Variant& group, const AnsiString& message) {
    if (SchedIsNull(group)) throw EInconsistentData(message, kCheckLineHelp);
    return EDGroupCheckTotal(group, true, checkNbr);
  };
  const auto amount = [&] { return SchedNumber(line, "AMOUNT"); };

  // 6. Minimum per pay period of the scheduled E/D.
  double m = 0;
  if (hasScheduled) {
    m = SchedNumber(ClScheduledField(scheduled, schedNbr, "MINIMUM_PAY_PERIOD_AMOUNT"));
    const double pct =
        std::fabs(SchedNumber(ClScheduledField(scheduled, schedNbr, "MINIMUM_PAY_PERIOD_PERCENTAGE")));
    if (m == 0 && pct != 0)
      m = groupTotal(ClScheduledField(scheduled, schedNbr, "MIN_PPP_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for minimum pay period percentage calculation "
                     "for employee #" + employeeText()) *
          pct * 0.01;
    const double target = SchedNumber(ClScheduledField(scheduled, schedNbr, "TARGET_AMOUNT"));
    const double balance = SchedNumber(ClScheduledField(scheduled, schedNbr, "BALANCE"));
    const bool targetReached = target != 0 && !(balance < target);
    if (amount() < m && m != 0 && !targetReached) SchedSet(line, "AMOUNT", zb::Variant(m));
  }
  // 7. The E/D code's minimum.
  if (m == 0) {
    m = SchedNumber(ClEDField(eds, ed, "PAY_PERIOD_MINIMUM_AMOUNT"));
    const double pct = SchedNumber(ClEDField(eds, ed, "PAY_PERIOD_MINIMUM_PERCENT_OF"));
    if (m == 0 && pct != 0)
      m = groupTotal(ClEDField(eds, ed, "MIN_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for minimum pay period percentage calculation "
                     "for " + edText()) *
          pct * 0.01;
    if (amount() < m && m != 0) SchedSet(line, "AMOUNT", zb::Variant(m));
  }
  // 8. Maximum per pay period of the scheduled E/D.
  double x = 0;
  if (!SchedIsNull(schedNbr)) {
    x = SchedNumber(ClScheduledField(scheduled, schedNbr, "MAXIMUM_PAY_PERIOD_AMOUNT"));
    const double pct =
        std::fabs(SchedNumber(ClScheduledField(scheduled, schedNbr, "MAXIMUM_PAY_PERIOD_PERCENTAGE")));
    if (x == 0 && SchedIsNull(ClScheduledField(scheduled, schedNbr, "EE_CHILD_SUPPORT_CASES_NBR")) &&
        pct != 0)
      x = groupTotal(ClScheduledField(scheduled, schedNbr, "MAX_PPP_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for maximum pay period percentage calculation "
                     "for employee #" + employeeText()) *
          pct * 0.01;
    if (amount() > x && x != 0) SchedSet(line, "AMOUNT", zb::Variant(x));
  }
  // 9. The E/D code's maximum.
  if (x == 0) {
    x = SchedNumber(ClEDField(eds, ed, "PAY_PERIOD_MAXIMUM_AMOUNT"));
    const double pct = SchedNumber(ClEDField(eds, ed, "PAY_PERIOD_MAXIMUM_PERCENT_OF"));
    if (x == 0 && pct != 0)
      x = pct *
          groupTotal(ClEDField(eds, ed, "MAX_CL_E_D_GROUPS_NBR"),
                     "Earn Code Group is not setup for maximum pay period percentage calculation "
                     "for " + edText()) *
          0.01;
    if (amount() > x && x != 0) SchedSet(line, "AMOUNT", zb::Variant(x));
  }
  // 10.
  ApplyAnnualMaximum(ds);
  ApplyShiftsAndMinimumWage(ds);
  CheckCheckMaximums(ds);
}

void TqxPayrollCalculation::CalculatePieceworkLine(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& work = *DM_EMPLOYEE()->GetEE_PIECE_WORK();
  TqxClientDataSet& pieces = *ds.Pieces;
  EnsureDataSetOpen(work);
  EnsureDataSetOpen(pieces);
  const zb::Variant piece = line.FieldByName("CL_PIECES_NBR")->Value();
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  const AnsiString edNumber = SchedText(
      ClEDField(*ds.EDCodes, line.FieldByName("CL_E_DS_NBR")->Value(), "CUSTOM_E_D_CODE_NUMBER"));
  const zb::Variant workNbr =
      SchedIsNull(piece) ? zb::Variant()
                         : work.Lookup("EE_NBR;CL_PIECES_NBR", zb::VarArrayOf({eeNbr, piece}),
                                       "EE_PIECE_WORK_NBR");
  zb::Variant rateAmount, quantity;
  if (!SchedIsNull(workNbr)) {
    rateAmount = work.Lookup("EE_PIECE_WORK_NBR", workNbr, "RATE_AMOUNT");
    quantity = work.Lookup("EE_PIECE_WORK_NBR", workNbr, "RATE_QUANTITY");
  } else {
    rateAmount = SchedIsNull(piece) ? zb::Variant() : pieces.Lookup("CL_PIECES_NBR", piece, "DEFAULT_RATE");
    quantity = SchedIsNull(piece) ? zb::Variant() : pieces.Lookup("CL_PIECES_NBR", piece, "DEFAULT_QUANTITY");
  }
  if (SchedNumber(line, "RATE_OF_PAY") == 0)
    SchedSet(line, "RATE_OF_PAY",
             zb::Variant(PieceworkRate(SchedNumber(rateAmount),
                                       SchedIsNull(quantity) ? 1.0 : quantity.AsDouble(), edNumber)));
  if (SchedNumber(line, "HOURS_OR_PIECES") == 0) SchedSet(line, "HOURS_OR_PIECES", quantity);
  SchedSet(line, "AMOUNT",
           zb::Variant(SchedNumber(line, "RATE_OF_PAY") * SchedNumber(line, "HOURS_OR_PIECES")));
}

void TqxPayrollCalculation::CalculateOvertimeLine(TqxClientDataSet& line, const AnsiString& codeType) {
  CalculateOvertimeLineOn(
      ClientCheckLineDataSets(*DM_PAYROLL()->GetPR(), *DM_PAYROLL()->GetPR_CHECK(), line), codeType);
}

void TqxPayrollCalculation::CalculateOvertimeLineOn(const TCheckLineDataSets& ds,
                                                    const AnsiString& codeType) {
  if (!OvertimeCodeType(codeType)) return;
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  const zb::Variant rate = line.FieldByName("RATE_OF_PAY")->Value();
  const zb::Variant hours = line.FieldByName("HOURS_OR_PIECES")->Value();
  if (SchedIsNull(rate) && SchedIsNull(hours) && !SchedIsNull(line.FieldByName("AMOUNT")->Value()))
    return;
  EnsureDataSetOpen(eds);
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  TOvertimeInput in;
  in.codeType = codeType;
  in.rate = SchedNumber(rate);
  in.hours = SchedNumber(hours);
  const zb::Variant multiplier = ClEDField(eds, ed, "REGULAR_OT_RATE");
  if (!SchedIsNull(multiplier)) in.multiplier = multiplier.AsDouble();
  in.overstateHours = SchedText(ClEDField(eds, ed, "OVERSTATE_HOURS_FOR_OVERTIME"));
  in.edNumber = SchedText(ClEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER"));
  in.minimumWage = GetMinimumWage(line.FieldByName("EE_STATES_NBR")->Value());
  const int32_t checkNbr = SchedInteger(line, "PR_CHECK_NBR");

  if (codeType == "EG" || (codeType == "E%" && in.rate < in.minimumWage)) {
    ScheduledCheckLines(checkNbr);
  } else if (GroupOvertimeCodeType(codeType)) {
    TqxClientDataSet& ee = *ds.Employees;
    const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
    const zb::Variant group = ClEDField(eds, ed, "OT_ALL_CL_E_D_GROUPS_NBR");
    if (SchedIsNull(group)) {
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
      if (!SchedIsNull(lineNbr) && zb::VarSameValue(nbr, lineNbr)) continue;
      const zb::Variant other = lines.FieldByName("CL_E_DS_NBR")->Value();
      if (SchedIsNull(other) ||
          SchedIsNull(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                        zb::VarArrayOf({group, other}), "CL_E_D_GROUP_CODES_NBR")))
        continue;
      in.group.push_back({SchedNumber(lines.FieldByName("HOURS_OR_PIECES")->Value()),
                          SchedNumber(lines.FieldByName("AMOUNT")->Value()),
                          SchedText(ClEDField(eds, other, "E_D_CODE_TYPE")) == "EA"});
    }
    if (OvertimeNeedsEmployeeRate(in)) {
      TqxClientDataSet& rates = *ds.EmployeeRates;
      EnsureDataSetOpen(rates);
      EnsureDataSetOpen(ee);
      int32_t number = std::abs(SchedInteger(line, "RATE_NUMBER"));
      if (number == 0) number = PrimaryRateNumber(eeNbr.AsInteger(), ee, rates);
      in.employeeRate = SchedNumber(rates.Lookup(
          "EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr, zb::Variant(number)}), "RATE_AMOUNT"));
    }
  }
  SchedSet(line, "AMOUNT", zb::Variant(OvertimeAmount(in)));
}

void TqxPayrollCalculation::ApplyAnnualMaximum(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  const double amount = SchedNumber(line, "AMOUNT");
  if (amount == 0) return;
  TqxClientDataSet& eds = *ds.EDCodes;
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = SchedText(ClEDField(eds, ed, "E_D_CODE_TYPE"));
  const zb::Variant schedNbr = line.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  zb::Variant maximum = SchedIsNull(schedNbr)
                            ? zb::Variant()
                            : ClScheduledField(*ds.ScheduledEDs, schedNbr, "ANNUAL_MAXIMUM_AMOUNT");
  if (SchedIsNull(maximum)) maximum = zb::Variant(SchedNumber(ClEDField(eds, ed, "ANNUAL_MAXIMUM")));
  double x = GetPensionMatchLimit(maximum, type, ed);
  if (x == 0 && (RetirementDeductionType(type) ||
                 CodeTypeIn(type, {"DV", "D5", "D6", "E^", "E&", "MA", "MB"})))
    x = LegalLimitAsOfCheckDate(*this, type, *ds.FederalTaxTable);
  if (x == 0) return;
  TEDToDateRequest request;
  request.CheckNbr = SchedInteger(*ds.Check, "PR_CHECK_NBR");
  // The to-date walk reads the check's cached lines.
  ScheduledCheckLines(request.CheckNbr);
  request.RecordNbr = SchedIsNull(ed) ? 0 : ed.AsInteger();
  const double y = GetEDToDateAmounts(request, ClToDateDataSets(ds)).Tax;
  SchedSet(line, "AMOUNT", zb::Variant(AnnualMaximumAmount(amount, x, y)));
}

double TqxPayrollCalculation::GetPensionMatchLimit(const zb::Variant& maximum,
                                                   const AnsiString& codeType,
                                                   const zb::Variant& edNbr) {
  if (!((codeType == "M3" || codeType == "M5") && SchedIsNull(maximum))) return SchedNumber(maximum);
  zb::Variant limit;
  GetValueAsOfCheckDate(*DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE(), "COMPENSATION_LIMIT", limit);
  if (SchedIsNull(limit))
    throw EInconsistentData(
        "Please, fill 'Compensation Limit' field on screen 'Brantex -> Federal -> Tax Table' with "
        "proper value!",
        kCheckLineHelp);
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  EnsureDataSetOpen(eds);
  return PensionMatchLimitAmount(limit.AsDouble(),
                                 SchedNumber(ClEDField(eds, edNbr, "MATCH_FIRST_AMOUNT")),
                                 SchedNumber(ClEDField(eds, edNbr, "MATCH_FIRST_PERCENTAGE")),
                                 SchedNumber(ClEDField(eds, edNbr, "MATCH_SECOND_AMOUNT")),
                                 SchedNumber(ClEDField(eds, edNbr, "MATCH_SECOND_PERCENTAGE")));
}

void TqxPayrollCalculation::CheckCheckMaximums(const TCheckLineDataSets& ds) {
  if (!MaxHoursCheckOn()) return;
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  EnsureDataSetOpen(co);
  const zb::Variant maxHoursValue = co.FieldByName("MAXIMUM_HOURS_ON_CHECK")->Value();
  const zb::Variant maxDollarsValue = co.FieldByName("MAXIMUM_DOLLARS_ON_CHECK")->Value();
  if (SchedIsNull(maxHoursValue) && SchedIsNull(maxDollarsValue)) return;
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  const bool isNew = line.State() == zb::TDataSetState::dsInsert;
  const auto isDeduction = [&](const zb::Variant& ed) {
    const AnsiString t = SchedText(ClEDField(eds, ed, "E_D_CODE_TYPE"));
    return !t.empty() && t[0] == 'D';
  };
  double hours = 0;
  double amount = 0;
  if (isNew) {
    const double sign = isDeduction(line.FieldByName("CL_E_DS_NBR")->Value()) ? -1 : 1;
    hours = sign * WholeNumberHalfEven(SchedNumber(line, "HOURS_OR_PIECES"));
    amount = sign * WholeNumberHalfEven(SchedNumber(line, "AMOUNT"));
  }
  zb::TZBKbmMemDataSet& lines = ScheduledCheckLines(SchedInteger(line, "PR_CHECK_NBR"));
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const double sign = isDeduction(lines.FieldByName("CL_E_DS_NBR")->Value()) ? -1 : 1;
    hours = WholeNumberHalfEven(hours + sign * SchedNumber(lines.FieldByName("HOURS_OR_PIECES")->Value()));
    amount = WholeNumberHalfEven(amount + sign * SchedNumber(lines.FieldByName("AMOUNT")->Value()));
  }
  std::optional<double> maxHours, maxDollars;
  if (!SchedIsNull(maxHoursValue)) maxHours = maxHoursValue.AsDouble();
  if (!SchedIsNull(maxDollarsValue)) maxDollars = maxDollarsValue.AsDouble();
  const int32_t flags = CheckMaximumFlags(maxHours, maxDollars, hours, amount);
  if (flags == 0) return;

  TqxClientDataSet& ee = *ds.Employees;
  TqxClientDataSet& persons = *ds.Persons;
  EnsureDataSetOpen(ee);
  EnsureDataSetOpen(persons);
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  const AnsiString employee = ClTrimmed(ee.Lookup("EE_NBR", eeNbr, "CUSTOM_EMPLOYEE_NUMBER"));
  const zb::Variant person = ee.Lookup("EE_NBR", eeNbr, "CL_PERSON_NBR");
  const AnsiString name =
      SchedIsNull(person)
          ? AnsiString(" ")
          : ClTrimmed(persons.Lookup("CL_PERSON_NBR", person, "LAST_NAME")) + " " +
                ClTrimmed(persons.Lookup("CL_PERSON_NBR", person, "FIRST_NAME"));
  static const char* const kExceededKinds[] = {"", "hours", "amounts", "amounts&hours"};
  static const char* const kExceededTexts[] = {
      "", "Total number of hours exceeds the maximum. Would you like to continue?",
      "Total amount exceeds the maximum. Would you like to continue?",
      "Total amount and hours exceeds the maximum. Would you like to continue?"};
  bool goOn = false;
  if (ds.Question) {
    goOn = ds.Question(employee, name, kExceededKinds[flags]);
  } else {
    goOn = QxMessageDlg(employee + ": " + name + "\n" + kExceededTexts[flags],
                        zb::TMsgDlgType::mtConfirmation,
                        zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo}),
                        zb::TMsgDlgBtn::mbNo) == zb::mrYes;
  }
  if (!goOn) zb::RaiseAbort();
}

}  // namespace qx
