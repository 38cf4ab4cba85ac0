// The shift differential of a check line, the tipped and piecework minimum-wage make-ups
// of its check (queued in the lines to add, never written here) and the minimum wage of an
// employee state.
#include <optional>
#include <string>
#include <vector>

#include "classlib/base/defer.h"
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

namespace qx {

namespace {

// Finishes the amount of one check line and works out what its check still lacks to reach a
// minimum wage. ApplyShiftsAndMinimumWage builds a TMakeUps for a single call, and Apply runs its
// steps in a fixed order: shift differential, sign, reading of the check's lines, tipped pass,
// piecework pass. The differential and the sign change the line's own AMOUNT, while the make-ups
// go to LinesToAdd through Queue. Earlier steps fill employeeCompany_, cache_ and lines_ for the
// later ones. GetMinimumWage stands apart: it takes its tables from the data modules and shares
// only the comparison of state and federal wage.
constexpr int32_t kMakeUpHelp = 1000002;

AnsiString MakeUpTrimmed(const zb::Variant& v) { return AnsiString(zb::Trim(zb::VarToStr(v))); }

zb::Variant MakeUpEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return zb::VarIsClear(ed) ? zb::Variant() : eds.Lookup("CL_E_DS_NBR", ed, field);
}

// The minimum wage of a company state: the next-state wage when entered, else the state's,
// raised to the federal one when that is greater.
double MakeUpStateWage(const zb::Variant& coState, TqxClientDataSet& coStates,
                       TqxClientDataSet& syStates, TqxClientDataSet& federal) {
  // The company state only names the state; the wages come from the system table by that name. An
  // entered next-state wage replaces the state's own even when lower: with 7.00 entered, 8.00 for
  // the state and 7.25 federal, the result is 7.25.
  const zb::Variant state = coStates.Lookup("CO_STATES_NBR", coState, "STATE");
  const zb::Variant next = syStates.Lookup("STATE", state, "NEXT_STATE_MINIMUM_WAGE");
  double wage = zb::VarIsClear(next)
                    ? zb::VarToFloatOrZero(syStates.Lookup("STATE", state, "STATE_MINIMUM_WAGE"))
                    : next.AsDouble();
  const double federalWage = federal.FieldByName("FEDERAL_MINIMUM_WAGE")->AsFloat();
  if (federalWage > wage) wage = federalWage;
  return wage;
}

// The E/D of a make-up type, or the missing-setup message.
int32_t MakeUpED(TqxClientDataSet& eds, const char* codeType, const char* message) {
  const zb::Variant ed = eds.Lookup("E_D_CODE_TYPE", zb::Variant(codeType), "CL_E_DS_NBR");
  if (zb::VarIsClear(ed)) throw EInconsistentData(message, kMakeUpHelp);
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

// A null eeStatesNbr means the home state of the employee on the current check. The employee
// states table belongs to the data module, so its index and range are dropped for the look-ups and
// dealt with again before returning. PR must stand on a payroll of the wanted company.
double TqxPayrollCalculation::GetMinimumWage(const zb::Variant& eeStatesNbr) {
  TqxClientDataSet& federal = *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  TqxClientDataSet& syStates = *DM_SYSTEM_STATE()->GetSY_STATES();
  EnsureDataSetOpen(federal);
  EnsureDataSetOpen(syStates);
  auto& eeStates = *DM_EMPLOYEE()->GetEE_STATES();
  // Taken before anything is changed, because putBack decides from these two whether the table
  // needs its employee range again.
  const AnsiString condition = eeStates.RetrieveCondition();
  const bool hadIndex = !eeStates.IndexFieldNames().empty();
  eeStates.CancelRange();
  eeStates.ForceIndexFieldNames("");
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  TqxClientDataSet& payroll = *DM_PAYROLL()->GetPR();
  // Does nothing when the table had no index and still has the same retrieve condition. Otherwise
  // the table is indexed by EE_NBR and limited to the employee of the current check, or to a null
  // employee when the check dataset is not active.
  const auto putBack = [&] {
    if (!hadIndex && eeStates.RetrieveCondition() == condition) return;
    eeStates.ForceIndexFieldNames("EE_NBR");
    const zb::Variant ee = check.Active() ? check.FieldByName("EE_NBR")->Value() : zb::Variant();
    eeStates.SetRange({ee}, {ee});
  };
  // Covers an exception in the look-ups below. Errors of putBack are swallowed here because the
  // handler is noexcept, and a throw leaving it would end the program.
  zb::Defer putBackOnFailure([&]() noexcept {
    try {
      putBack();
    } catch (...) {  // the look-up's own failure wins
    }
  });
  OpenCompanyEmployeeTable(eeStates, payroll.FieldByName("CO_NBR")->AsInteger(), "");
  TqxClientDataSet& coStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(coStates);
  zb::Variant state = eeStatesNbr;
  if (zb::VarIsClear(state)) {
    TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
    EnsureDataSetOpen(ee);
    state = ee.Lookup("EE_NBR", check.FieldByName("EE_NBR")->Value(), "HOME_TAX_EE_STATES_NBR");
  }
  const zb::Variant coState = eeStates.Lookup("EE_STATES_NBR", state, "CO_STATES_NBR");
  const double wage = MakeUpStateWage(coState, coStates, syStates, federal);
  // Cancelled first so that putBack runs once, and so that a failure in it reaches the caller on
  // the normal path.
  putBackOnFailure.Cancel();
  putBack();
  return wage;
}

namespace {

// The shift differential and the make-ups of one check line: what the steps read once and
// share.
class TMakeUps {
 public:
  TMakeUps(TqxPayrollCalculation& module, const TCheckLineDataSets& ds);
  TMakeUps(const TMakeUps&) = delete;
  TMakeUps& operator=(const TMakeUps&) = delete;

  // The differential comes before the sign, so a new DO line negates both: 100 plus 10 becomes
  // -110. The make-ups come last because they read the AMOUNT these steps leave behind.
  void Apply() {
    ApplyShiftDifferential();
    // Reimbursement sign.
    const bool isNew = line_.State() == zb::TDataSetState::dsInsert;
    // Only on insert, so that calculating an existing line does not flip its sign again.
    if (type_ == "DO" && isNew)
      line_.FieldByName("AMOUNT")->SetValue(zb::Variant(-line_.FieldByName("AMOUNT")->AsFloat()));
    // ER and ES are the types the make-ups themselves are queued under, so a make-up line does not
    // start further make-ups.
    if (type_ == "ER" || type_ == "ES") return;
    if (!ReadCheckLines(isNew)) return;
    MakeUpTippedMinimumWage();
    MakeUpPieceworkMinimumWage(isNew);
  }

 private:
  zb::Variant EmployeeField(const char* field) const { return ee_.Lookup("EE_NBR", eeNbr_, field); }
  bool InGroup(const zb::Variant& group, const zb::Variant& member) const;
  bool HasMakeUpRule(const zb::Variant& lineEd) const;
  TMakeUpCheckLine ReadLine(zb::TZBKbmMemDataSet& from, bool current) const;
  // The lines' values, each marked whether its E/D is in the group.
  std::vector<TMakeUpLine> GroupValues(const std::vector<TMakeUpCheckLine>& lines,
                                       const zb::Variant& group) const;
  // Queues an amount with the line as the source of its other fields.
  void Queue(int32_t makeUpEd, const TMakeUpCheckLine& source, double amount);
  void ApplyShiftDifferential();
  double ShiftDifferential(const zb::Variant& shift);
  bool ReadCheckLines(bool isNew);
  void MakeUpTippedMinimumWage();
  double TippedStateWage(const TMakeUpCheckLine& entry);
  void MakeUpPieceworkMinimumWage(bool isNew);
  double PieceworkWage(const TMakeUpCheckLine& entry, char method, std::optional<zb::Variant>& job);

  TqxPayrollCalculation& module_;
  const TCheckLineDataSets& ds_;
  TqxClientDataSet& line_;
  TqxClientDataSet& eds_;
  TqxClientDataSet& ee_;
  TqxClientDataSet& groupCodes_;
  zb::Variant eeNbr_, ed_;
  AnsiString type_;
  std::string employeeCompany_;  // the retrieve condition of the employee's company
  // Set by ReadCheckLines; Queue dereferences it, so nothing may be queued before that.
  zb::TZBKbmMemDataSet* cache_ = nullptr;
  std::vector<TMakeUpCheckLine> lines_;
};

// The datasets are dereferenced at once and kept as references, so they must exist and outlive
// this object. The E/D table is opened before the type is looked up in it.
TMakeUps::TMakeUps(TqxPayrollCalculation& module, const TCheckLineDataSets& ds)
    : module_(module),
      ds_(ds),
      line_(*ds.CheckLines),
      eds_(*ds.EDCodes),
      ee_(*ds.Employees),
      groupCodes_(*ds.EDGroupCodes) {
  EnsureDataSetOpen(eds_);
  EnsureDataSetOpen(ee_);
  eeNbr_ = ds.Check->FieldByName("EE_NBR")->Value();
  ed_ = line_.FieldByName("CL_E_DS_NBR")->Value();
  type_ = zb::VarToStr(MakeUpEDField(eds_, ed_, "E_D_CODE_TYPE"));
}

// Membership is a row in the group codes table holding both keys; a null group or E/D is never a
// member. ApplyShiftDifferential opens that table, so it has to run before the make-up passes.
bool TMakeUps::InGroup(const zb::Variant& group, const zb::Variant& member) const {
  return !zb::VarIsClear(group) && !zb::VarIsClear(member) &&
         !zb::VarIsClear(groupCodes_.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                            zb::VarArrayOf({group, member}),
                                            "CL_E_D_GROUP_CODES_NBR"));
}

// A coarse test: it looks at the two rule fields, not at groups or code types, so the passes can
// still find nothing to do after it returns true.
bool TMakeUps::HasMakeUpRule(const zb::Variant& lineEd) const {
  const AnsiString tip = zb::VarToStr(MakeUpEDField(eds_, lineEd, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE"));
  const AnsiString piece = zb::VarToStr(MakeUpEDField(eds_, lineEd, "PW_MIN_WAGE_MAKE_UP_METHOD"));
  return (!tip.empty() && tip != "N") || (!piece.empty() && piece != "N");
}

TMakeUpCheckLine TMakeUps::ReadLine(zb::TZBKbmMemDataSet& from, bool current) const {
  TMakeUpCheckLine l;
  l.current = current;
  l.lineNbr = from.FieldByName("PR_CHECK_LINES_NBR")->Value();
  l.ed = from.FieldByName("CL_E_DS_NBR")->Value();
  l.suiState = from.FieldByName("EE_SUI_STATES_NBR")->Value();
  l.state = from.FieldByName("EE_STATES_NBR")->Value();
  l.values.codeType = zb::VarToStr(MakeUpEDField(eds_, l.ed, "E_D_CODE_TYPE"));
  l.values.rate = zb::VarToFloatOrZero(from.FieldByName("RATE_OF_PAY")->Value());
  l.values.hours = zb::VarToFloatOrZero(from.FieldByName("HOURS_OR_PIECES")->Value());
  l.values.amount = zb::VarToFloatOrZero(from.FieldByName("AMOUNT")->Value());
  l.values.overstateHours =
      zb::VarToStr(MakeUpEDField(eds_, l.ed, "OVERSTATE_HOURS_FOR_OVERTIME")) == "Y";
  // Left unset rather than 0 when missing, so that PieceworkTotals can raise an error for an EF
  // line that needs it.
  const zb::Variant multiplier = MakeUpEDField(eds_, l.ed, "REGULAR_OT_RATE");
  if (!zb::VarIsClear(multiplier)) l.values.multiplier = multiplier.AsDouble();
  l.values.edNumber = zb::VarToStr(MakeUpEDField(eds_, l.ed, "CUSTOM_E_D_CODE_NUMBER"));
  l.values.job = from.FieldByName("CO_JOBS_NBR")->Value();
  return l;
}

// Membership is worked out anew for each entry, since the same line can belong to one entry's
// group and not to another's.
std::vector<TMakeUpLine> TMakeUps::GroupValues(const std::vector<TMakeUpCheckLine>& lines,
                                               const zb::Variant& group) const {
  std::vector<TMakeUpLine> values;
  for (const auto& l : lines) {
    values.push_back(l.values);
    values.back().inGroup = InGroup(group, l.ed);
  }
  return values;
}

void TMakeUps::Queue(int32_t makeUpEd, const TMakeUpCheckLine& source, double amount) {
  // The line being calculated is taken from its own dataset, as is a line the cache does not find.
  // Otherwise Locate leaves the cache on the source record, so the Add on the cache must follow
  // without moving it.
  if (source.current || !cache_->Locate("PR_CHECK_LINES_NBR", source.lineNbr, 0)) {
    module_.LinesToAdd().Add(makeUpEd, line_, amount);
    return;
  }
  module_.LinesToAdd().Add(makeUpEd, *cache_, amount);
}

// The line's shift, or the employee's automatic one when the line's E/D is in its group;
// the differential is added to the line's amount.
void TMakeUps::ApplyShiftDifferential() {
  TqxClientDataSet& shifts = *ds_.CompanyShifts;
  TqxClientDataSet& workShifts = *ds_.WorkShifts;
  // Set before the early return below, along with the opening of the group codes, because the
  // tipped pass uses employeeCompany_ and both passes need the group codes even for a line without
  // a shift.
  employeeCompany_ =
      "CO_NBR=" + std::to_string(int32_t(zb::VarToFloatOrZero(EmployeeField("CO_NBR"))));
  RemoteServerDataModule::OpenDataSet(shifts, employeeCompany_);
  EnsureDataSetOpen(workShifts);
  EnsureDataSetOpen(groupCodes_);
  zb::Variant shift = line_.FieldByName("CO_SHIFTS_NBR")->Value();
  if (zb::VarIsClear(shift)) {
    const zb::Variant autoShift = EmployeeField("AUTOPAY_CO_SHIFTS_NBR");
    // The automatic shift applies only where its group holds the line's E/D; a shift entered on
    // the line is not tested against the group.
    if (!zb::VarIsClear(autoShift) &&
        InGroup(shifts.Lookup("CO_SHIFTS_NBR", autoShift, "CL_E_D_GROUPS_NBR"), ed_))
      shift = autoShift;
  }
  if (zb::VarIsClear(shift)) return;
  const double differential = ShiftDifferential(shift);
  // The differential is added to whatever AMOUNT holds, so the base amount must be in place and
  // free of an earlier differential. AMOUNT takes it unrounded, while the separate field is
  // rounded to cents.
  line_.FieldByName("AMOUNT")->SetValue(
      zb::Variant(line_.FieldByName("AMOUNT")->AsFloat() + differential));
  line_.FieldByName("E_D_DIFFERENTIAL_AMOUNT")->SetValue(zb::Variant(RoundToCents(differential)));
}

// The employee's percentage of the line's amount, else the shift rate per hour (times the
// overtime multiplier of an "EF" line).
double TMakeUps::ShiftDifferential(const zb::Variant& shift) {
  TqxClientDataSet& workShifts = *ds_.WorkShifts;
  const auto employeeText = [&] { return MakeUpTrimmed(EmployeeField("CUSTOM_EMPLOYEE_NUMBER")); };
  const zb::Variant key = zb::VarArrayOf({eeNbr_, shift});
  if (zb::VarIsClear(workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "EE_WORK_SHIFTS_NBR")))
    throw EInconsistentData("Shift is not setup for EE #" + employeeText(), kMakeUpHelp);
  // A percentage other than 0 wins over the rate: 5 percent of 200 is 10. A missing percentage
  // reads as 0 and leads on to the rate.
  const double percentage =
      zb::VarToFloatOrZero(workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "SHIFT_PERCENTAGE"));
  if (percentage != 0) return line_.FieldByName("AMOUNT")->AsFloat() * percentage * 0.01;
  const zb::Variant shiftRate = workShifts.Lookup("EE_NBR;CO_SHIFTS_NBR", key, "SHIFT_RATE");
  if (zb::VarIsClear(shiftRate))
    throw EInconsistentData("Shift rate or % is not setup for EE #" + employeeText(), kMakeUpHelp);
  // With 8 hours at 0.50, an EF line with multiplier 1.5 gets 6.00 and a line of another type gets
  // 4.00.
  if (type_ != "EF") return line_.FieldByName("HOURS_OR_PIECES")->AsFloat() * shiftRate.AsDouble();
  const zb::Variant multiplier = MakeUpEDField(eds_, ed_, "REGULAR_OT_RATE");
  if (zb::VarIsClear(multiplier))
    throw EInconsistentData("Overtime rate multiplier is missing for " +
                                zb::VarToStr(MakeUpEDField(eds_, ed_, "CUSTOM_E_D_CODE_NUMBER")),
                            kMakeUpHelp);
  return line_.FieldByName("HOURS_OR_PIECES")->AsFloat() * shiftRate.AsDouble() *
         multiplier.AsDouble();
}

// The check's lines: the cache, the line being calculated read from its own dataset. False
// (nothing to make up) unless an E/D of the check has a make-up rule.
bool TMakeUps::ReadCheckLines(bool isNew) {
  const int32_t checkNbr = line_.FieldByName("PR_CHECK_NBR")->AsInteger();
  const zb::Variant currentNbr = line_.FieldByName("PR_CHECK_LINES_NBR")->Value();
  zb::TZBKbmMemDataSet& cache = module_.ScheduledCheckLines(checkNbr);
  cache_ = &cache;
  // A new line counts through its own E/D; for an existing one the cached rows decide. The scan
  // stops at the first rule found.
  bool anyRule = isNew && HasMakeUpRule(ed_);
  for (cache.First(); !cache.Eof() && !anyRule; cache.Next())
    anyRule = HasMakeUpRule(cache.FieldByName("CL_E_DS_NBR")->Value());
  if (!anyRule) return false;
  for (cache.First(); !cache.Eof(); cache.Next()) {
    const zb::Variant nbr = cache.FieldByName("PR_CHECK_LINES_NBR")->Value();
    // The current line's fresh values replace the cached ones. A line with no number yet matches
    // no row; the piecework pass appends a new line itself.
    const bool current = !zb::VarIsClear(currentNbr) && zb::VarSameValue(nbr, currentNbr);
    lines_.push_back(current ? ReadLine(line_, true) : ReadLine(cache, false));
  }
  return true;
}

// The minimum wage of a tipped line's SUI state (the employee's home state when the line
// names none).
double TMakeUps::TippedStateWage(const TMakeUpCheckLine& entry) {
  TqxClientDataSet& eeStates = *ds_.EmployeeStates;
  TqxClientDataSet& coStates = *ds_.CompanyStates;
  zb::Variant state = !zb::VarIsClear(entry.suiState) ? entry.suiState : entry.state;
  const bool home = zb::VarIsClear(state);
  if (home) state = EmployeeField("HOME_TAX_EE_STATES_NBR");
  const zb::Variant coState =
      zb::VarIsClear(state) ? zb::Variant()
                            : eeStates.Lookup("EE_STATES_NBR", state, "SUI_APPLY_CO_STATES_NBR");
  // Only the fallback to the home state raises; a state named on the line goes on without this
  // check.
  if (home && (zb::VarIsClear(coState) ||
               zb::VarIsClear(coStates.Lookup("CO_STATES_NBR", coState, "STATE"))))
    throw EInconsistentData("There is no home state SUI set up for employee #" +
                                MakeUpTrimmed(EmployeeField("CUSTOM_EMPLOYEE_NUMBER")) +
                                ". Home state #" +
                                zb::VarToStr(EmployeeField("HOME_TAX_EE_STATES_NBR")),
                            kMakeUpHelp);
  return MakeUpStateWage(coState, coStates, *ds_.SystemStates, *ds_.FederalTaxTable);
}

// Tipped minimum wage: each line of a tip make-up type with a group gets its make-up (a
// tipped credit "F" or a minimum wage make-up).
void TMakeUps::MakeUpTippedMinimumWage() {
  std::vector<size_t> tipped;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const AnsiString makeUp =
        zb::VarToStr(MakeUpEDField(eds_, lines_[i].ed, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE"));
    if (!makeUp.empty() && makeUp != "N" && lines_[i].values.codeType != "EK" &&
        !zb::VarIsClear(MakeUpEDField(eds_, lines_[i].ed, "CL_E_D_GROUPS_NBR")))
      tipped.push_back(i);
  }
  if (tipped.empty()) return;
  EnsureDataSetOpen(*ds_.FederalTaxTable);
  EnsureDataSetOpen(*ds_.SystemStates);
  EnsureDataSetOpen(*ds_.EmployeeStates);
  RemoteServerDataModule::OpenDataSet(*ds_.CompanyStates, employeeCompany_);
  for (size_t index : tipped) {
    const TMakeUpCheckLine& entry = lines_[index];
    const double wage = TippedStateWage(entry);
    const zb::Variant group = MakeUpEDField(eds_, entry.ed, "CL_E_D_GROUPS_NBR");
    // The whole check is passed, not just the group, since TippedMakeUp also counts E! lines
    // outside it.
    const double makeUp = TippedMakeUp(GroupValues(lines_, group), wage);
    const bool credit =
        zb::VarToStr(MakeUpEDField(eds_, entry.ed, "TIP_MINIMUM_WAGE_MAKE_UP_TYPE")) == "F";
    // The E/D is looked up whatever the amount, so missing setup raises even for a make-up of 0,
    // which is queued too.
    const int32_t makeUpEd =
        credit
            ? MakeUpED(eds_, "ER", "Tipped Credit Makeup E/D code is missing. Please, set it up.")
            : MakeUpED(eds_, "ES", kMinimumWageMakeUpMissing);
    Queue(makeUpEd, entry, makeUp);
  }
}

// The piecework minimum wage of the method: the employee's rate 1 ("F"), the E/D's ("P")
// or the job's rate per hour ("J", which also names the job).
double TMakeUps::PieceworkWage(const TMakeUpCheckLine& entry, char method,
                               std::optional<zb::Variant>& job) {
  if (method == 'F') {
    TqxClientDataSet& rates = *ds_.EmployeeRates;
    EnsureDataSetOpen(rates);
    return zb::VarToFloatOrZero(rates.Lookup(
        "EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr_, zb::Variant(1)}), "RATE_AMOUNT"));
  }
  if (method == 'P')
    return zb::VarToFloatOrZero(MakeUpEDField(eds_, entry.ed, "PIECEWORK_MINIMUM_WAGE"));
  if (method != 'J') return 0;
  TqxClientDataSet& jobs = *DM_COMPANY()->GetCO_JOBS();
  EnsureDataSetOpen(jobs);
  // Set even when the line has no job: an engaged optional limits the totals to that job value,
  // while an empty one lets the lines of all jobs count.
  job = entry.values.job;
  return zb::VarIsClear(entry.values.job)
             ? 0
             : zb::VarToFloatOrZero(jobs.Lookup("CO_JOBS_NBR", entry.values.job, "RATE_PER_HOUR"));
}

// Piecework minimum wage: one entry per job, the new current line last; each entry queues
// the make-up that runs up to it.
void TMakeUps::MakeUpPieceworkMinimumWage(bool isNew) {
  // A copy, so that the new line joins this pass without changing lines_. An existing current line
  // comes in through its cached row.
  std::vector<TMakeUpCheckLine> all = lines_;
  if (isNew) all.push_back(ReadLine(line_, true));
  const auto pieceworkEntry = [&](const TMakeUpCheckLine& l) {
    const AnsiString method = zb::VarToStr(MakeUpEDField(eds_, l.ed, "PW_MIN_WAGE_MAKE_UP_METHOD"));
    return !method.empty() && method != "N" && l.values.codeType == "EM" &&
           !zb::VarIsClear(MakeUpEDField(eds_, l.ed, "PIECE_CL_E_D_GROUPS_NBR"));
  };
  std::vector<size_t> entries;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!pieceworkEntry(all[i])) continue;
    bool seen = false;
    // Lines without a job are never merged: two lines of job 7 and two without a job give three
    // entries.
    if (!zb::VarIsClear(all[i].values.job))
      for (size_t e : entries)
        if (!zb::VarIsClear(all[e].values.job) &&
            zb::VarSameValue(all[e].values.job, all[i].values.job))
          seen = true;
    if (!seen) entries.push_back(i);
  }
  double running = 0;
  for (size_t index : entries) {
    const TMakeUpCheckLine& entry = all[index];
    // Taking the first character is valid because pieceworkEntry let only non-empty methods
    // through.
    const char method =
        zb::VarToStr(MakeUpEDField(eds_, entry.ed, "PW_MIN_WAGE_MAKE_UP_METHOD"))[0];
    std::optional<zb::Variant> job;
    const double wage = PieceworkWage(entry, method, job);
    const zb::Variant group = MakeUpEDField(eds_, entry.ed, "PIECE_CL_E_D_GROUPS_NBR");
    // Under J the shortfall adds up over the entries: 20 short on one job and 5 on the next queue
    // 20, then 25.
    running =
        NextPieceworkMakeUp(running, method, PieceworkTotals(GroupValues(all, group), wage, job));
    Queue(MakeUpED(eds_, "ES", kMinimumWageMakeUpMissing), entry, running);
  }
}

}  // namespace

// The working object is a temporary: it holds references to the module and ds, and nothing it read
// carries over to the next line.
void TqxPayrollCalculation::ApplyShiftsAndMinimumWage(const TCheckLineDataSets& ds) {
  TMakeUps(*this, ds).Apply();
}

}  // namespace qx
