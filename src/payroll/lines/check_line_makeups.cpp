// The shift differential of a check line, the tipped and piecework minimum-wage make-ups
// of its check (queued in the lines to add, never written here) and the minimum wage of an
// employee state.
#include <optional>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "data/views/named_requests.h"
#include "dictionary/databases.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/lines/check_line_math.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/scheduled/scheduled_ed_support.h"

namespace qx {

namespace {

constexpr int32_t kMakeUpHelp = 1000002;

AnsiString MakeUpTrimmed(const zb::Variant& v) { return AnsiString(zb::Trim(SchedText(v))); }

zb::Variant MakeUpEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return SchedIsNull(ed) ? zb::Variant() : eds.Lookup("CL_E_DS_NBR", ed, field);
}

// The minimum wage of a company state: the next-state wage when entered, else the state's,
// raised to the federal one when that is greater.
double MakeUpStateWage(const zb::Variant& coState, TqxClientDataSet& coStates,
                       TqxClientDataSet& syStates, TqxClientDataSet& federal) {
  const zb::Variant state = coStates.Lookup("CO_STATES_NBR", coState, "STATE");
  const zb::Variant next = syStates.Lookup("STATE", state, "NEXT_STATE_MINIMUM_WAGE");
  double wage = SchedIsNull(next) ? SchedNumber(syStates.Lookup("STATE", state, "STATE_MINIMUM_WAGE"))
                                  : next.AsDouble();
  const double federalWage = SchedNumber(federal, "FEDERAL_MINIMUM_WAGE");
  if (federalWage > wage) wage = federalWage;
  return wage;
}

// The E/D of a make-up type, or the missing-setup message.
int32_t MakeUpED(TqxClientDataSet& eds, const char* codeType, const char* message) {
  const zb::Variant ed = eds.Lookup("E_D_CODE_TYPE", zb::Variant(codeType), "CL_E_DS_NBR");
  if (SchedIsNull(ed)) throw EInconsistentData(message, kMakeUpHelp);
  return ed.AsInteger();
}

constexpr const char* kMinimumWageMakeUpMissing =
    "Minimum Wage Makeup E/D code is missing. Please, set it up.";

// One line of the check with what the make-ups read of it.
struct TMakeUpCheckLine {
  zb::Variant lineNbr;
  zb::Variant ed;
  zb::Variant suiState, state;
  TMakeUpLine values;
  bool current = false;  // the line being calculated, read from its own dataset
};

}  // namespace

double TqxPayrollCalculation::GetMinimumWage(const zb::Variant& eeStatesNbr) {
  TqxClientDataSet& federal = *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  TqxClientDataSet& syStates = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(federal);
  EnsureDataSetOpen(syStates);
  auto& eeStates = *DM_EMPLOYEE()->GetEE_STATES();
  const AnsiString condition = eeStates.RetrieveCondition();
  const bool hadIndex = !eeStates.IndexFieldNames().empty();
  eeStates.CancelRange();
  eeStates.ForceIndexFieldNames("");
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  TqxClientDataSet& payroll = *DM_PAYROLL()->GetPR();
  const auto putBack = [&] {
    if (!hadIndex && eeStates.RetrieveCondition() == condition) return;
    eeStates.ForceIndexFieldNames("EE_NBR");
    const zb::Variant ee = check.Active() ? check.FieldByName("EE_NBR")->Value() : zb::Variant();
    eeStates.SetRange({ee}, {ee});
  };
  double wage = 0;
  try {
    OpenCompanyEmployeeTable(eeStates, SchedInteger(payroll, "CO_NBR"), "");
    TqxClientDataSet& coStates = *DM_COMPANY()->GetCO_STATES();
    EnsureDataSetOpen(coStates);
    zb::Variant state = eeStatesNbr;
    if (SchedIsNull(state)) {
      TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
      EnsureDataSetOpen(ee);
      state = ee.Lookup("EE_NBR", check.FieldByName("EE_NBR")->Value(), "HOME_TAX_EE_STATES_NBR");
    }
    const zb::Variant coState = eeStates.Lookup("EE_STATES_NBR", state, "CO_STATES_NBR");
    wage = MakeUpStateWage(coState, coStates, syStates, federal);
  } catch (...) {
    try {
      putBack();
    } catch (...) {
    }
    throw;
  }
  putBack();
  return wage;
}

void TqxPayrollCalculation::ApplyShiftsAndMinimumWage(const TCheckLineDataSets& ds) {
  TqxClientDataSet& line = *ds.CheckLines;
  TqxClientDataSet& eds = *ds.EDCodes;
  TqxClientDataSet& ee = *ds.Employees;
  TqxClientDataSet& groupCodes = *ds.EDGroupCodes;
  EnsureDataSetOpen(eds);
  EnsureDataSetOpen(ee);
  const zb::Variant eeNbr = ds.Check->FieldByName("EE_NBR")->Value();
  const auto employeeField = [&](const char* field) { return ee.Lookup("EE_NBR", eeNbr, field); };
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = SchedText(MakeUpEDField(eds, ed, "E_D_CODE_TYPE"));
  const auto inGroup = [&](const zb::Variant& group, const zb::Variant& member) {
    return !SchedIsNull(group) && !SchedIsNull(member) &&
           !SchedIsNull(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                          zb::VarArrayOf({group, member}), "CL_E_D_GROUP_CODES_NBR"));
  };

  // Shift differential.
  TqxClientDataSet& shifts = *ds.CompanyShifts;
  TqxClientDataSet& workShifts = *ds.WorkShifts;
  const std::string employeeCompany = "CO_NBR=" + std::to_string(int32_t(SchedNumber(employeeField("CO_NBR"))));
  RemoteServerDataModule::OpenDataSet(shifts, employeeCompany);
  EnsureDataSetOpen(workShifts);
  EnsureDataSetOpen(groupCodes);
  zb::Variant shift = line.FieldByName("CO_SHIFTS_NBR")->Value();
  if (SchedIsNull(shift)) {
    const zb::Variant autoShift = employeeField("AUTOPAY_CO_SHIFTS_NBR");
    if (!SchedIsNull(autoShift) &&
        inGroup(shifts.Lookup("CO_SHIFTS_NBR", autoShift, "CL_E_D_GROUPS_NBR"), ed))
      shift = autoShift;
  }
  if (!SchedIsNull(shift)) {
    const auto employeeText = [&] { return MakeUpTrimmed(employeeField("CUSTOM_EMPLOYEE_NUMBER")); };
    const zb::Variant key = zb::VarArrayOf({eeNbr, shift});
    if (SchedIsNull(workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "EE_WORK_SHIFTS_NBR")))
      throw EInconsistentData("Shift is not setup for EE #" + employeeText(), kMakeUpHelp);
    const double percentage =
        SchedNumber(workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "SHIFT_PERCENTAGE"));
    double d = 0;
    if (percentage != 0) {
      d = SchedNumber(line, "AMOUNT") * percentage * 0.01;
    } else {
      const zb::Variant shiftRate = workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "SHIFT_RATE");
      if (SchedIsNull(shiftRate))
        throw EInconsistentData("Shift rate or % is not setup for EE #" + employeeText(), kMakeUpHelp);
      if (type == "EF") {
        const zb::Variant multiplier = MakeUpEDField(eds, ed, "REGULAR_OT_RATE");
        if (SchedIsNull(multiplier))
          throw EInconsistentData("Overtime rate multiplier is missing for " +
                                      SchedText(MakeUpEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")),
                                  kMakeUpHelp);
        d = SchedNumber(line, "HOURS_OR_PIECES") * shiftRate.AsDouble() * multiplier.AsDouble();
      } else {
        d = SchedNumber(line, "HOURS_OR_PIECES") * shiftRate.AsDouble();
      }
    }
    SchedSet(line, "AMOUNT", zb::Variant(SchedNumber(line, "AMOUNT") + d));
    SchedSet(line, "E_D_DIFFERENTIAL_AMOUNT", zb::Variant(RoundToCents(d)));
  }

  // Reimbursement sign.
  const bool isNew = line.State() == zb::TDataSetState::dsInsert;
  if (type == "DO" && isNew) SchedSet(line, "AMOUNT", zb::Variant(-SchedNumber(line, "AMOUNT")));
  if (type == "ER" || type == "ES") return;

  // The check's lines: the cache, the line being calculated read from its own dataset.
  const int32_t checkNbr = SchedInteger(line, "PR_CHECK_NBR");
  const zb::Variant currentNbr = line.FieldByName("PR_CHECK_LINES_NBR")->Value();
  zb::TZBKbmMemDataSet& cache = ScheduledCheckLines(checkNbr);
  // Nothing to make up unless an E/D of the check has a make-up rule.
  const auto hasMakeUpRule = [&](const zb::Variant& lineEd) {
    const AnsiString tip = SchedText(MakeUpEDField(eds, lineEd, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE"));
    const AnsiString piece = SchedText(MakeUpEDField(eds, lineEd, "PW_MIN_WAGE_MAKE_UP_METHOD"));
    return (!tip.empty() && tip != "N") || (!piece.empty() && piece != "N");
  };
  bool anyRule = isNew && hasMakeUpRule(ed);
  for (cache.First(); !cache.Eof() && !anyRule; cache.Next())
    anyRule = hasMakeUpRule(cache.FieldByName("CL_E_DS_NBR")->Value());
  if (!anyRule) return;
  const auto read = [&](zb::TZBKbmMemDataSet& from, bool current) {
    TMakeUpCheckLine l;
    l.current = current;
    l.lineNbr = from.FieldByName("PR_CHECK_LINES_NBR")->Value();
    l.ed = from.FieldByName("CL_E_DS_NBR")->Value();
    l.suiState = from.FieldByName("EE_SUI_STATES_NBR")->Value();
    l.state = from.FieldByName("EE_STATES_NBR")->Value();
    l.values.codeType = SchedText(MakeUpEDField(eds, l.ed, "E_D_CODE_TYPE"));
    l.values.rate = SchedNumber(from.FieldByName("RATE_OF_PAY")->Value());
    l.values.hours = SchedNumber(from.FieldByName("HOURS_OR_PIECES")->Value());
    l.values.amount = SchedNumber(from.FieldByName("AMOUNT")->Value());
    l.values.overstateHours = SchedText(MakeUpEDField(eds, l.ed, "OVERSTATE_HOURS_FOR_OVERTIME")) == "Y";
    const zb::Variant multiplier = MakeUpEDField(eds, l.ed, "REGULAR_OT_RATE");
    if (!SchedIsNull(multiplier)) l.values.multiplier = multiplier.AsDouble();
    l.values.edNumber = SchedText(MakeUpEDField(eds, l.ed, "CUSTOM_E_D_CODE_NUMBER"));
    l.values.job = from.FieldByName("CO_JOBS_NBR")->Value();
    return l;
  };
  std::vector<TMakeUpCheckLine> lines;
  for (cache.First(); !cache.Eof(); cache.Next()) {
    const zb::Variant nbr = cache.FieldByName("PR_CHECK_LINES_NBR")->Value();
    const bool current = !SchedIsNull(currentNbr) && zb::VarSameValue(nbr, currentNbr);
    lines.push_back(current ? read(line, true) : read(cache, false));
  }
  // Queues an amount with the line as the source of its other fields.
  const auto queue = [&](int32_t makeUpEd, const TMakeUpCheckLine& source, double amount) {
    if (source.current || !cache.Locate("PR_CHECK_LINES_NBR", source.lineNbr, 0)) {
      LinesToAdd().Add(makeUpEd, line, amount);
      return;
    }
    LinesToAdd().Add(makeUpEd, cache, amount);
  };

  // Tipped minimum wage.
  std::vector<size_t> tipped;
  for (size_t i = 0; i < lines.size(); ++i) {
    const AnsiString makeUp = SchedText(MakeUpEDField(eds, lines[i].ed, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE"));
    if (!makeUp.empty() && makeUp != "N" && lines[i].values.codeType != "EK" &&
        !SchedIsNull(MakeUpEDField(eds, lines[i].ed, "CL_E_D_GROUPS_NBR")))
      tipped.push_back(i);
  }
  if (!tipped.empty()) {
    TqxClientDataSet& federal = *ds.FederalTaxTable;
    TqxClientDataSet& syStates = *ds.SystemStates;
    TqxClientDataSet& eeStates = *ds.EmployeeStates;
    TqxClientDataSet& coStates = *ds.CompanyStates;
    EnsureDataSetOpen(federal);
    EnsureDataSetOpen(syStates);
    EnsureDataSetOpen(eeStates);
    RemoteServerDataModule::OpenDataSet(coStates, employeeCompany);
    for (size_t index : tipped) {
      const TMakeUpCheckLine& entry = lines[index];
      zb::Variant state = !SchedIsNull(entry.suiState) ? entry.suiState : entry.state;
      const bool home = SchedIsNull(state);
      if (home) state = employeeField("HOME_TAX_EE_STATES_NBR");
      const zb::Variant coState =
          SchedIsNull(state) ? zb::Variant()
                             : eeStates.Lookup("EE_STATES_NBR", state, "SUI_APPLY_CO_STATES_NBR");
      if (home && (SchedIsNull(coState) ||
                   SchedIsNull(coStates.Lookup("CO_STATES_NBR", coState, "STATE"))))
        throw EInconsistentData("There is no home state SUI set up for employee #" +
                                    MakeUpTrimmed(employeeField("CUSTOM_EMPLOYEE_NUMBER")) +
                                    ". Home state #" + SchedText(employeeField("HOME_TAX_EE_STATES_NBR")),
                                kMakeUpHelp);
      const double wage = MakeUpStateWage(coState, coStates, syStates, federal);
      const zb::Variant group = MakeUpEDField(eds, entry.ed, "CL_E_D_GROUPS_NBR");
      std::vector<TMakeUpLine> values;
      for (const auto& l : lines) {
        values.push_back(l.values);
        values.back().inGroup = inGroup(group, l.ed);
      }
      const double makeUp = TippedMakeUp(values, wage);
      const bool credit = SchedText(MakeUpEDField(eds, entry.ed, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE")) == "F";
      const int32_t makeUpEd =
          credit ? MakeUpED(eds, "ER", "Tipped Credit Makeup E/D code is missing. Please, set it up.")
                 : MakeUpED(eds, "ES", kMinimumWageMakeUpMissing);
      queue(makeUpEd, entry, makeUp);
    }
  }

  // Piecework minimum wage: one entry per job, the new current line last.
  std::vector<TMakeUpCheckLine> all = lines;
  if (isNew) all.push_back(read(line, true));
  const auto pieceworkEntry = [&](const TMakeUpCheckLine& l) {
    const AnsiString method = SchedText(MakeUpEDField(eds, l.ed, "PW_MIN_WAGE_MAKE_UP_METHOD"));
    return !method.empty() && method != "N" && l.values.codeType == "EM" &&
           !SchedIsNull(MakeUpEDField(eds, l.ed, "PIECE_CL_E_D_GROUPS_NBR"));
  };
  std::vector<size_t> entries;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!pieceworkEntry(all[i])) continue;
    bool seen = false;
    if (!SchedIsNull(all[i].values.job))
      for (size_t e : entries)
        if (!SchedIsNull(all[e].values.job) && zb::VarSameValue(all[e].values.job, all[i].values.job))
          seen = true;
    if (!seen) entries.push_back(i);
  }
  double running = 0;
  for (size_t index : entries) {
    const TMakeUpCheckLine& entry = all[index];
    const char method = SchedText(MakeUpEDField(eds, entry.ed, "PW_MIN_WAGE_MAKE_UP_METHOD"))[0];
    double wage = 0;
    std::optional<zb::Variant> job;
    if (method == 'F') {
      TqxClientDataSet& rates = *ds.EmployeeRates;
      EnsureDataSetOpen(rates);
      wage = SchedNumber(rates.Lookup("EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr, zb::Variant(1)}),
                                      "RATE_AMOUNT"));
    } else if (method == 'P') {
      wage = SchedNumber(MakeUpEDField(eds, entry.ed, "PIECEWORK_MINIMUM_WAGE"));
    } else if (method == 'J') {
      TqxClientDataSet& jobs = *DM_COMPANY()->GetCO_JOBS();
      EnsureDataSetOpen(jobs);
      job = entry.values.job;
      wage = SchedIsNull(entry.values.job)
                 ? 0
                 : SchedNumber(jobs.Lookup("CO_JOBS_NBR", entry.values.job, "RATE_PER_HOUR"));
    }
    const zb::Variant group = MakeUpEDField(eds, entry.ed, "PIECE_CL_E_D_GROUPS_NBR");
    std::vector<TMakeUpLine> values;
    for (const auto& l : all) {
      values.push_back(l.values);
      values.back().inGroup = inGroup(group, l.ed);
    }
    running = NextPieceworkMakeUp(running, method, PieceworkTotals(values, wage, job));
    queue(MakeUpED(eds, "ES", kMinimumWageMakeUpMissing), entry, running);
  }
}

}  // namespace qx
