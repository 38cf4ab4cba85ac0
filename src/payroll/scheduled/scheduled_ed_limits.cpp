// The closing limits of a scheduled E/D's line (year to date with its scheduled group,
// minimum and maximum per pay period, annual maximum and plan limits, pension fund splits)
// and the pension match calculation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "classlib/base/defer.h"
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
#include "payroll/scheduled/scheduled_limits_math.h"

namespace qx {

namespace {

// Brings the amount of a scheduled E/D's line within its limits, and separately works out the
// amount of a pension match. The limits rewrite the line's AMOUNT in a fixed order, each step
// starting from what the one before left: pay period minimum or else maximum, annual or legal
// limit, fund split. The year to date is gathered before them, because the scheduled group can
// both add to it and change what the percentage maximum is measured on. The match reads the
// employee's pension deductions, turns each into match terms and hands them all to
// PensionMatchAmount.
constexpr int32_t kScheduledLimitsHelp = 1000002;

// In ApplyAnnualMaximum these types let a row of the scheduled group bring in the legal limit even
// when the line's own type is not a retirement one.
bool LimitsHsaOrCareType(const AnsiString& t) {
  return CodeTypeIn(t, {"DV", "D5", "D6", "E^", "E&", "MA", "MB"});
}

// A clear E/D gives a clear value without a lookup, which the callers' conversions then read as
// empty text or 0.
zb::Variant LimitsEDField(TqxClientDataSet& eds, const zb::Variant& ed, const char* field) {
  return zb::VarIsClear(ed) ? zb::Variant() : eds.Lookup("CL_E_DS_NBR", ed, field);
}

// Only the SUI and state datasets have a fallback in the payroll module. The check line, check and
// payroll are dereferenced directly, so the caller must supply them.
TToDateDataSets LimitsToDateDataSets(const TScheduledEDArgs& a) {
  return TToDateDataSets{*a.CheckLine, a.CheckSUI ? *a.CheckSUI : *DM_PAYROLL()->GetPR_CHECK_SUI(),
                         a.CheckStates ? *a.CheckStates : *DM_PAYROLL()->GetPR_CHECK_STATES(),
                         *a.Check, *a.Payroll};
}

// A pension deduction of "PensionDeductions", copied out of the shared view.
struct TLimitsPensionRow {
  // These stay variants because null and 0 take different paths: a null flat match goes on to the
  // percentage, while a flat match of 0 ends the row's terms there.
  zb::Variant scheduled, ed;
  AnsiString codeType, calculationType;
  zb::Variant amount, percentage, flatMatch, group;
  zb::Variant minAmount, minPercentage, minGroup, maxAmount, maxPercentage, maxGroup;
  zb::Variant annualMaximum;
  double firstTier = 0, firstRate = 0, secondTier = 0, secondRate = 0;
};

// The closing limits of one scheduled E/D's line: what the steps read once and share.
class TScheduledLimits {
 public:
  TScheduledLimits(TqxPayrollCalculation& module, const TScheduledEDArgs& a);
  TScheduledLimits(const TScheduledLimits&) = delete;
  TScheduledLimits& operator=(const TScheduledLimits&) = delete;

  // The group must be complete in ytd_ before the annual maximum reads it, and
  // onDisposableEarnings_ must be settled before the percentage maximum. Catch-up types are kept
  // apart on both sides: such a line does not take in its group, and the group walks pass over
  // catch-up E/Ds. The annual maximum and the fund splits follow even when the minimum has raised
  // the amount.
  void Apply() {
    ytd_ = EDToDate(edNbr_);
    onDisposableEarnings_ = code_ == "DQ";
    schedGroup_ = sched_.FieldByName("SCHEDULED_E_D_GROUPS_NBR")->Value();
    if (!CatchUpDeductionType(code_) && !zb::VarIsClear(schedGroup_)) AddGroupToDate();
    if (!ApplyMinimum()) ApplyMaximum();
    ApplyAnnualMaximum();
    ApplyFundSplits();
  }

 private:
  double EDToDate(int32_t record);
  double Amount() const { return line_.FieldByName("AMOUNT")->AsFloat(); }
  // Writes to the line itself, so Amount() in a later step returns the value as limited so far.
  void SetAmount(double value) { line_.FieldByName("AMOUNT")->SetValue(zb::Variant(value)); }
  bool IsCounted(int32_t ed) const;
  void AddGroupToDate();
  void AddGroupCheckLines();
  void AddGroupScheduledRows();
  bool ApplyMinimum();
  double PercentageMaximum();
  double EDCodeMaximum();
  double AverageHourlyMaximum();
  void ApplyMaximum();
  double QuarterToDate();
  void ApplyAnnualMaximum();
  void ApplyFundSplits();

  TqxPayrollCalculation& module_;
  const TScheduledEDArgs& a_;
  TqxClientDataSet& line_;
  TqxClientDataSet& sched_;
  TqxClientDataSet& eds_;
  AnsiString code_;
  zb::Variant ed_;
  int32_t edNbr_ = 0, checkNbr_ = 0, eeNbr_ = 0;
  double checkDate_ = 0;
  TToDateDataSets toDateSets_;
  // Null when the line belongs to no scheduled group; then ytd_ covers its own E/D alone.
  zb::Variant schedGroup_;

  // The legal limit test adds the line's current amount on top of this, so it must not be added
  // here.
  double ytd_ = 0;
  // The maximum percentage is of disposable earnings: the E/D is of type "DQ", or one of
  // its scheduled group of "DQ" or "DR".
  bool onDisposableEarnings_ = false;
  // The code type of a rounded retirement or health row of the group, whose legal limit
  // then holds.
  AnsiString legalLimitType_;
  // The E/Ds whose year to date is in ytd_.
  std::vector<int32_t> counted_;
};

// Holds references to the arguments and their datasets, so it must not outlive them. The scheduled
// E/Ds must stand on the row being calculated: the E/D is read from it here and the limits later.
TScheduledLimits::TScheduledLimits(TqxPayrollCalculation& module, const TScheduledEDArgs& a)
    : module_(module),
      a_(a),
      line_(*a.CheckLine),
      sched_(*a.ScheduledEDs),
      eds_(*a.EDCodes),
      toDateSets_(LimitsToDateDataSets(a)) {
  EnsureDataSetOpen(eds_);
  code_ = a.EDCodeType;
  ed_ = sched_.FieldByName("CL_E_DS_NBR")->Value();
  edNbr_ = zb::VarToIntOrZero(ed_);
  checkNbr_ = a.Check->FieldByName("PR_CHECK_NBR")->AsInteger();
  eeNbr_ = a.Check->FieldByName("EE_NBR")->AsInteger();
  checkDate_ = a.Payroll->FieldByName("CHECK_DATE")->AsFloat();
}

// The cache is filled and positioned on the check before the request, and the returned reference
// is not needed. No dates are set, so the request's defaults decide the span.
double TScheduledLimits::EDToDate(int32_t record) {
  module_.ScheduledCheckLines(checkNbr_);
  TEDToDateRequest request;
  request.CheckNbr = checkNbr_;
  request.RecordNbr = record;
  return module_.GetEDToDateAmounts(request, toDateSets_).Tax;
}

bool TScheduledLimits::IsCounted(int32_t ed) const {
  return std::find(counted_.begin(), counted_.end(), ed) != counted_.end();
}

// The scheduled group shares the year to date: the check's lines of the group's other E/Ds,
// then the stored year of every other E/D of the group.
void TScheduledLimits::AddGroupToDate() {
  // The line's own E/D is already in ytd_; listing it first keeps both walks from adding it again.
  counted_ = {edNbr_};
  onDisposableEarnings_ = code_ == "DQ" || code_ == "DR";
  // The check's lines go first because their E/Ds are totalled through the check. Once counted,
  // they are passed over by the scheduled rows, which would ask for their stored year instead.
  AddGroupCheckLines();
  AddGroupScheduledRows();
}

void TScheduledLimits::AddGroupCheckLines() {
  // The pairs are copied before any total is asked for, because EDToDate repositions the same
  // cache and would disturb a walk in progress.
  std::vector<std::pair<zb::Variant, zb::Variant>> checkLines;  // (E/D, scheduled E/D)
  zb::TZBKbmMemDataSet& cached = module_.ScheduledCheckLines(checkNbr_);
  for (cached.First(); !cached.Eof(); cached.Next())
    checkLines.emplace_back(cached.FieldByName("CL_E_DS_NBR")->Value(),
                            cached.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value());
  for (const auto& [lineEd, lineSched] : checkLines) {
    // The test is by E/D and not by line, so two lines of one E/D bring in its year to date once.
    if (zb::VarIsClear(lineEd) || IsCounted(lineEd.AsInteger())) continue;
    const AnsiString type = zb::VarToStr(LimitsEDField(eds_, lineEd, "E_D_CODE_TYPE"));
    if (CatchUpDeductionType(type) || zb::VarIsClear(lineSched)) continue;
    const zb::Variant otherGroup =
        sched_.Lookup("EE_SCHEDULED_E_DS_NBR", lineSched, "SCHEDULED_E_D_GROUPS_NBR");
    if (zb::VarIsClear(otherGroup) || !zb::VarSameValue(otherGroup, schedGroup_)) continue;
    ytd_ += EDToDate(lineEd.AsInteger());
    counted_.push_back(lineEd.AsInteger());
    if (type == "DQ" || type == "DR") onDisposableEarnings_ = true;
  }
}

void TScheduledLimits::AddGroupScheduledRows() {
  const zb::Variant own = sched_.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  std::vector<std::pair<zb::Variant, zb::Variant>> rows;  // (E/D, group) of every row
  for (sched_.First(); !sched_.Eof(); sched_.Next())
    rows.emplace_back(sched_.FieldByName("CL_E_DS_NBR")->Value(),
                      sched_.FieldByName("SCHEDULED_E_D_GROUPS_NBR")->Value());
  // The walk has moved the dataset to its end. The limits that follow are read from its current
  // row, so it must be put back on the line's own scheduled E/D.
  sched_.Locate("EE_SCHEDULED_E_DS_NBR", own, 0);
  // The stored year runs from 1 January of the check date's year to the check date itself: a check
  // of 15 March asks for 1 January to 15 March.
  const zb::TDateTime yearStart = [&] {
    int y, m, d;
    zb::DecodeDate(checkDate_, y, m, d);
    return zb::EncodeDate(y, 1, 1);
  }();
  for (const auto& [rowEd, rowGroup] : rows) {
    if (zb::VarIsClear(rowEd) || zb::VarIsClear(rowGroup) ||
        !zb::VarSameValue(rowGroup, schedGroup_))
      continue;
    const AnsiString type = zb::VarToStr(LimitsEDField(eds_, rowEd, "E_D_CODE_TYPE"));
    // This comes before the counted test, so a row whose year is already in ytd_, even the line's
    // own, can still name the legal limit. If several rows qualify, the last one holds.
    if ((RetirementDeductionType(code_) ||
         CodeTypeIn(code_, {"D5", "D6", "E^", "E&", "MA", "MB"})) &&
        zb::VarToStr(LimitsEDField(eds_, rowEd, "SD_ROUND")) == "Y")
      legalLimitType_ = type;
    // An E/D with several scheduled rows in the group is added once, since it joins counted_ after
    // its first request.
    if (IsCounted(rowEd.AsInteger()) || CatchUpDeductionType(type)) continue;
    TToDateRequest request;
    request.Kind = TToDateKind::ED;
    request.RecordNbr = rowEd.AsInteger();
    request.EENbr = eeNbr_;
    request.BeginDate = yearStart;
    request.EndDate = checkDate_;
    ytd_ += module_.GetToDateAmounts(request, toDateSets_).Tax;
    counted_.push_back(rowEd.AsInteger());
  }
}

// The minimum per pay period; true when it applies (the maximum is then left alone).
bool TScheduledLimits::ApplyMinimum() {
  const zb::Variant minAmount = sched_.FieldByName("MINIMUM_PAY_PERIOD_AMOUNT")->Value();
  // Null means no minimum, but 0 is a real one: it would raise an amount of -5 to 0.
  if (!zb::VarIsClear(minAmount) && Amount() < minAmount.AsDouble()) {
    SetAmount(minAmount.AsDouble());
    return true;
  }
  // The sign of the percentage is dropped, so 5 or -5 percent of a group total of 800 gives 40,
  // and an amount of 30 is raised to 40. A result of 0 counts as no minimum.
  const double minimum =
      std::fabs(sched_.FieldByName("MINIMUM_PAY_PERIOD_PERCENTAGE")->AsFloat()) * 0.01 *
      module_.EDGroupCheckTotal(sched_.FieldByName("MIN_PPP_CL_E_D_GROUPS_NBR")->Value(), true,
                                checkNbr_);
  if (minimum != 0 && Amount() < minimum) {
    SetAmount(minimum);
    return true;
  }
  return false;
}

// The scheduled E/D's maximum percentage of its group, of its threshold group or of the
// disposable earnings.
double TScheduledLimits::PercentageMaximum() {
  const double share =
      std::fabs(sched_.FieldByName("MAXIMUM_PAY_PERIOD_PERCENTAGE")->Value().AsDouble()) * 0.01;
  const zb::Variant maxGroup = sched_.FieldByName("MAX_PPP_CL_E_D_GROUPS_NBR")->Value();
  const zb::Variant threshold = sched_.FieldByName("THRESHOLD_E_D_GROUPS_NBR")->Value();
  // Away from disposable earnings the threshold group is ignored. On them it replaces the base
  // outright when set; otherwise DisposableEarnings starts from the maximum group, or from gross
  // wages if that is null. At 25 percent, disposable earnings of 823.50 give 205.875, which is not
  // rounded here.
  if (!onDisposableEarnings_) return share * module_.EDGroupCheckTotal(maxGroup, true, checkNbr_);
  if (!zb::VarIsClear(threshold))
    return share * module_.EDGroupCheckTotal(threshold, true, checkNbr_);
  return share * module_.DisposableEarnings(maxGroup, a_);
}

// The E/D code's pay period maximum amount, else its percentage of its maximum group.
double TScheduledLimits::EDCodeMaximum() {
  const double maximum =
      zb::VarToFloatOrZero(LimitsEDField(eds_, ed_, "PAY_PERIOD_MAXIMUM_AMOUNT"));
  const double pct =
      zb::VarToFloatOrZero(LimitsEDField(eds_, ed_, "PAY_PERIOD_MAXIMUM_PERCENT_OF"));
  // A non-zero amount wins over the percentage. If both are 0, the 0 returned sends ApplyMaximum
  // on to its next source.
  if (maximum != 0 || pct == 0) return maximum;
  const zb::Variant group = LimitsEDField(eds_, ed_, "MAX_CL_E_D_GROUPS_NBR");
  // A percentage without a group has no base, and a result of 0 would be read as no maximum, so
  // the setup is refused with an error.
  if (zb::VarIsClear(group))
    throw EInconsistentData(
        "Earn Code Group is not setup for maximum pay period percentage calculation for " +
            zb::VarToStr(LimitsEDField(eds_, ed_, "CUSTOM_E_D_CODE_NUMBER")),
        kScheduledLimitsHelp);
  return module_.EDGroupCheckTotal(group, true, checkNbr_) * pct * 0.01;
}

// The average hourly wage of the amount and hours groups times the maximum rate; 0 without
// hours.
double TScheduledLimits::AverageHourlyMaximum() {
  const zb::Variant avgAmountGroup = sched_.FieldByName("MAX_AVG_AMT_CL_E_D_GROUPS_NBR")->Value();
  const zb::Variant hoursGroup = sched_.FieldByName("MAX_AVG_HRS_CL_E_D_GROUPS_NBR")->Value();
  // This method is reached only when the average amount group is set, so the hours group and the
  // wage rate are both required with it.
  if (zb::VarIsClear(hoursGroup))
    throw EInconsistentData(
        "Maximum Average Hours need to be setup for Average Hourly Wage calculation",
        kScheduledLimitsHelp);
  const zb::Variant wageRate = sched_.FieldByName("MAX_AVERAGE_HOURLY_WAGE_RATE")->Value();
  if (zb::VarIsClear(wageRate))
    throw EInconsistentData(
        "Maximum Average Hourly Wage Rate needs to be setup for Average Hourly Wage calculation",
        kScheduledLimitsHelp);
  const double hours = module_.EDGroupCheckTotal(hoursGroup, false, checkNbr_);
  // Guards the division below; ApplyMaximum reads the 0 as no maximum and leaves the line alone.
  if (hours == 0) return 0;
  // With 1200 in amounts over 40 hours the average is 30, and a rate of 0.5 makes the maximum 15.
  return module_.EDGroupCheckTotal(avgAmountGroup, true, checkNbr_) / hours * wageRate.AsDouble();
}

// The E/D's quarter to date with the line ("D^", "M0").
double TScheduledLimits::QuarterToDate() {
  int y, m, d;
  zb::DecodeDate(checkDate_, y, m, d);
  // Integer division finds the first month of the quarter: for August, (8 - 1) / 3 * 3 + 1 is 7.
  const int firstMonth = (m - 1) / 3 * 3 + 1;
  TEDToDateRequest request;
  request.CheckNbr = checkNbr_;
  request.RecordNbr = edNbr_;
  request.BeginDate = zb::EncodeDate(y, firstMonth, 1);
  // The quarter ends on the day before the next one starts. The fourth is written out because its
  // next month would be 13.
  request.EndDate =
      firstMonth == 10 ? zb::EncodeDate(y, 12, 31) : zb::EncodeDate(y, firstMonth + 3, 1) - 1;
  module_.ScheduledCheckLines(checkNbr_);
  return module_.GetEDToDateAmounts(request, toDateSets_).Tax + Amount();
}

// The maximum per pay period: the scheduled amount or percentage, the E/D code's, then the
// average hourly wage; a shared line keeps its share of it, another the group's total (the
// quarter's for "D^" and "M0") within it.
void TScheduledLimits::ApplyMaximum() {
  // Each further source is tried only while the maximum is still 0, so the first non-zero one
  // holds and 0 stands for not set. If all of them come to 0, the line keeps its amount.
  double maximum = sched_.FieldByName("MAXIMUM_PAY_PERIOD_AMOUNT")->AsFloat();
  if (maximum == 0 && !zb::VarIsClear(sched_.FieldByName("MAXIMUM_PAY_PERIOD_PERCENTAGE")->Value()))
    maximum = PercentageMaximum();
  if (maximum == 0) maximum = EDCodeMaximum();
  if (maximum == 0 && !zb::VarIsClear(sched_.FieldByName("MAX_AVG_AMT_CL_E_D_GROUPS_NBR")->Value()))
    maximum = AverageHourlyMaximum();
  if (maximum == 0) return;
  if (a_.ShareCount > 1) {
    // The share is divided by just below, so a fraction of 0 has to stop the calculation here.
    if (a_.ShareFraction == 0)
      throw EInconsistentData("E/D Code #" +
                                  zb::VarToStr(LimitsEDField(eds_, ed_, "CUSTOM_E_D_CODE_NUMBER")) +
                                  " can not be calculated: its divisor is zero.",
                              kScheduledLimitsHelp);
    // The line is scaled up to the whole before the comparison. A line of 60 at a fraction of 0.5
    // stands for 120; against a maximum of 100 it is cut to 100 * 0.5 = 50. The group and quarter
    // totals play no part for a shared line.
    if (Amount() / a_.ShareFraction > maximum) SetAmount(RoundToCents(maximum * a_.ShareFraction));
    return;
  }
  const double total = code_ == "D^" || code_ == "M0"
                           ? QuarterToDate()
                           : module_.ScheduledGroupLineTotal(schedGroup_, line_, sched_);
  // The total includes this line, so total less its amount is what the others have used. With a
  // maximum of 100, 70 elsewhere and 50 here, the total is 120 and the line is cut to 30.
  if (total > maximum) SetAmount(maximum - (total - Amount()));
}

// The annual maximum, else the E/D code's, else the legal limit of the type.
void TScheduledLimits::ApplyAnnualMaximum() {
  // The scheduled E/D's own maximum is passed through GetPensionMatchLimit with the code type and
  // E/D. A result of 0 means that it sets no limit, and the E/D code's maximum is tried next.
  const double annual = module_.GetPensionMatchLimit(
      sched_.FieldByName("ANNUAL_MAXIMUM_AMOUNT")->Value(), code_, ed_);
  if (annual != 0) {
    SetAmount(AnnualMaximumAmount(Amount(), annual, ytd_));
  } else if (const double c = zb::VarToFloatOrZero(LimitsEDField(eds_, ed_, "ANNUAL_MAXIMUM"));
             c != 0) {
    SetAmount(AnnualMaximumAmount(Amount(),
                                  module_.GetPensionMatchLimit(zb::Variant(c), code_, ed_), ytd_));
  } else if (RetirementDeductionType(code_) || LimitsHsaOrCareType(legalLimitType_)) {
    // A type found among the group's rows takes precedence; the line's own type is used only when
    // there was none.
    if (legalLimitType_.empty()) legalLimitType_ = code_;
    const double limit = LegalLimitAsOfCheckDate(module_, legalLimitType_, *a_.FederalTaxTable);
    // With a limit of 1000, 900 to date and a line of 150, the sum of 1050 is over and the line is
    // cut to 100. A limit of 0 means none.
    if (limit != 0 && Amount() + ytd_ > limit) SetAmount(limit - ytd_);
  }
}

// Pension fund splits: the line keeps its fund's percentage, the last fund the remainder.
void TScheduledLimits::ApplyFundSplits() {
  auto& splits = *DM_EMPLOYEE()->GetEE_PENSION_FUND_SPLITS();
  OpenCompanyEmployeeTable(splits, a_.Payroll->FieldByName("CO_NBR")->AsInteger(), "");
  // One split row for this employee and E/D is enough to tell which side's funds to gather.
  // Without one there is nothing to split and the amount stands.
  const zb::Variant side = splits.Lookup(
      "EE_NBR;CL_E_DS_NBR", zb::VarArrayOf({zb::Variant(eeNbr_), ed_}), "EMPLOYEE_OR_EMPLOYER");
  if (zb::VarIsClear(side)) return;
  std::vector<double> percentages;
  size_t own = 0;
  {
    // The filter and index set below would otherwise stay on the module's dataset and hide rows
    // from its next reader. The deferred step undoes them on leaving the block, also when the walk
    // throws; being noexcept, it has to catch its own errors.
    const AnsiString index = splits.IndexFieldNames();
    zb::Defer removeFilter([&]() noexcept {
      try {
        splits.SetFiltered(false);
        splits.SetFilter("");
        splits.ForceIndexFieldNames(index);
      } catch (...) {  // the filter is put back as a courtesy; the walk's own failure wins
      }
    });
    // Any side other than "R" is read as "E".
    splits.SetFilter("EE_NBR=" + std::to_string(eeNbr_) + " and EMPLOYEE_OR_EMPLOYER='" +
                     (side.AsString() == "R" ? "R" : "E") + "'");
    splits.SetFiltered(true);
    // The order decides which fund comes last and so takes the remainder. A fixed key order keeps
    // that the same for every line of the employee.
    splits.ForceIndexFieldNames("EE_PENSION_FUND_SPLITS_NBR");
    for (splits.First(); !splits.Eof(); splits.Next()) {
      // The position is noted before the percentage is added, so it points at this fund's own
      // entry: the second row gives 1.
      if (splits.FieldByName("CL_E_DS_NBR")->AsInteger() == edNbr_) own = percentages.size();
      percentages.push_back(splits.FieldByName("PERCENTAGE")->AsFloat());
    }
  }
  // The split comes after every limit, so the funds divide the amount as already limited.
  SetAmount(FundSplitAmount(Amount(), percentages, own));
}

}  // namespace

// The limits object lives for this call alone, and the outcome is left in the line's AMOUNT.
void TqxPayrollCalculation::ApplyScheduledEDLimits(const TScheduledEDArgs& a) {
  TScheduledLimits(*this, a).Apply();
}

namespace {

// The employee's pension deductions of the pension as of the check date, copied out of the
// shared view at once.
std::vector<TLimitsPensionRow> PensionDeductionRows(int32_t eeNbr, const zb::Variant& pension,
                                                    double checkDate) {
  std::vector<TLimitsPensionRow> rows;
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("PensionDeductions");
  query->SetIntegerParam("EmployeeNbr", eeNbr);
  query->SetIntegerParam("PensionNbr", pension.AsInteger());
  query->SetMacro("EDCodeType", "'M3', 'M5'");
  query->SetDateParam("CheckDate", checkDate);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  // The view may still hold another request's rows, so it is closed before loading. It is closed
  // again after the copy, and from then on the returned rows do not depend on it.
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  const auto f = [&](const char* name) { return view->FieldByName(name)->Value(); };
  for (view->First(); !view->Eof(); view->Next()) {
    TLimitsPensionRow r;
    r.scheduled = f("EE_SCHEDULED_E_DS_NBR");
    r.ed = f("CL_E_DS_NBR");
    r.codeType = zb::VarToStr(f("E_D_CODE_TYPE"));
    r.calculationType = zb::VarToStr(f("CALCULATION_TYPE"));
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
    // Unlike the fields above, a null tier or rate becomes 0 here, so the match terms cannot tell
    // the two apart.
    r.firstTier = zb::VarToFloatOrZero(f("MATCH_FIRST_AMOUNT"));
    r.firstRate = zb::VarToFloatOrZero(f("MATCH_FIRST_PERCENTAGE"));
    r.secondTier = zb::VarToFloatOrZero(f("MATCH_SECOND_AMOUNT"));
    r.secondRate = zb::VarToFloatOrZero(f("MATCH_SECOND_PERCENTAGE"));
    rows.push_back(std::move(r));
  }
  view->Close();
  return rows;
}

// Whether a line of the check pays one of the pension deductions a non-zero amount.
bool PensionDeductionPaid(zb::TZBKbmMemDataSet& cached,
                          const std::vector<TLimitsPensionRow>& rows) {
  bool paid = false;
  for (cached.First(); !cached.Eof() && !paid; cached.Next()) {
    const zb::Variant lineSched = cached.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
    // Only an amount of exactly 0 is ruled out; a negative one still counts as paid.
    if (zb::VarIsClear(lineSched) ||
        zb::VarToFloatOrZero(cached.FieldByName("AMOUNT")->Value()) == 0)
      continue;
    // The match is by scheduled E/D, so a line with the same E/D but no scheduled number does not
    // count.
    for (const auto& r : rows)
      if (!zb::VarIsClear(r.scheduled) && zb::VarSameValue(r.scheduled, lineSched)) paid = true;
  }
  return paid;
}

// The deduction's amount by its calculation type, within its minimum and maximum per pay
// period.
double PensionDeductionAmount(TqxPayrollCalculation& module, const TLimitsPensionRow& r,
                              double gross, int32_t checkNbr) {
  // The percentage must not be null, even for a fixed amount; PensionMatchRowOf has dealt with
  // such rows before calling.
  const double pct = r.percentage.AsDouble();
  double amount = 0;
  // "F" takes the stored amount, "G" a percentage of gross wages, and any other type a percentage
  // of the E/D group: 4 percent of 2000 is 80.
  if (r.calculationType == "F")
    amount = zb::VarToFloatOrZero(r.amount);
  else if (r.calculationType == "G")
    amount = pct * gross * 0.01;
  else
    amount = pct * module.EDGroupCheckTotal(r.group, true, checkNbr) * 0.01;
  const double minOfGroup = std::fabs(zb::VarToFloatOrZero(r.minPercentage)) *
                            module.EDGroupCheckTotal(r.minGroup, true, checkNbr) * 0.01;
  // At most one bound takes effect. An amount raised to a minimum is not checked against a
  // maximum, and the percentage maximum is reached only if the maximum amount is unset or not
  // exceeded.
  if (!zb::VarIsClear(r.minAmount) && amount < r.minAmount.AsDouble()) {
    amount = r.minAmount.AsDouble();
  } else if (minOfGroup > amount) {
    amount = minOfGroup;
  } else if (zb::VarToFloatOrZero(r.maxAmount) != 0 && amount > zb::VarToFloatOrZero(r.maxAmount)) {
    amount = zb::VarToFloatOrZero(r.maxAmount);
  } else if (!zb::VarIsClear(r.maxPercentage) && !zb::VarIsClear(r.maxGroup)) {
    const double maxOfGroup = std::fabs(r.maxPercentage.AsDouble()) *
                              module.EDGroupCheckTotal(r.maxGroup, true, checkNbr) * 0.01;
    // A group total of 0 brings a positive amount down to 0 here, whereas in ApplyMaximum a
    // maximum of 0 means none.
    if (maxOfGroup < amount) amount = maxOfGroup;
  }
  return amount;
}

// One deduction's terms of the match: a flat match, a skipped "DX" without a percentage, or
// its amount, base and tiers (with its year to date and limit when the match stops at the
// maximum).
TPensionMatchRow PensionMatchRowOf(TqxPayrollCalculation& module, const TScheduledEDArgs& a,
                                   const TLimitsPensionRow& r, double gross, int32_t checkNbr,
                                   bool stopAtMaximum, const TToDateDataSets& toDateSets) {
  TPensionMatchRow m;
  // This comes before the percentage test, so a deduction with a flat match needs no percentage,
  // and its other terms keep their defaults.
  if (!zb::VarIsClear(r.flatMatch)) {
    m.flatMatch = r.flatMatch.AsDouble();
    return m;
  }
  if (zb::VarIsClear(r.percentage)) {
    if (r.codeType == "DX") {
      m.skipped = true;
      return m;
    }
    throw EInconsistentData(
        "Scheduled pension with corresponding match does not have a percentage setup!",
        kScheduledLimitsHelp);
  }
  m.amount = PensionDeductionAmount(module, r, gross, checkNbr);
  m.percentage = r.percentage.AsDouble();
  m.fixed = r.calculationType == "F";
  // The tiers are measured on the deduction's group, or on gross wages when it names none.
  m.base = zb::VarIsClear(r.group) ? gross : module.EDGroupCheckTotal(r.group, true, checkNbr);
  m.firstTier = r.firstTier;
  m.firstRate = r.firstRate;
  m.secondTier = r.secondTier;
  m.secondRate = r.secondRate;
  if (stopAtMaximum) {
    module.ScheduledCheckLines(checkNbr);
    TEDToDateRequest request;
    request.CheckNbr = checkNbr;
    request.RecordNbr = zb::VarToIntOrZero(r.ed);
    // The current check is left out because this deduction's amount for it is carried separately
    // in m.amount.
    request.ExcludeCurrentCheck = true;
    m.yearToDate = module.GetEDToDateAmounts(request, toDateSets).Tax;
    m.limit = module.GetPensionMatchLimit(r.annualMaximum, r.codeType, r.ed);
    // The deduction's own annual maximum comes first, and the plan limit of its type fills in when
    // that gives 0.
    if (m.limit == 0) m.limit = module.PensionPlanLimit(r.codeType, *a.FederalTaxTable);
  }
  return m;
}

}  // namespace

// Returns true with the match in the line's AMOUNT, or false with AMOUNT at 0 when a match that
// stops at the maximum has no paid deduction beside it. The two EWrongMatchSetup errors are thrown
// before the line is touched; a missing percentage is reported after AMOUNT has been set to 0.
bool TqxPayrollCalculation::CalculatePensionMatch(const TScheduledEDArgs& a) {
  TqxClientDataSet& line = *a.CheckLine;
  TqxClientDataSet& eds = *a.EDCodes;
  TqxClientDataSet& check = *a.Check;
  EnsureDataSetOpen(eds);
  const zb::Variant ed = a.ScheduledEDs->FieldByName("CL_E_DS_NBR")->Value();
  const zb::Variant pension = LimitsEDField(eds, ed, "CL_PENSION_NBR");
  if (zb::VarIsClear(pension))
    throw EWrongMatchSetup("Cannot calculate match because pension number is not attached to " +
                               zb::VarToStr(LimitsEDField(eds, ed, "CUSTOM_E_D_CODE_NUMBER")) + ".",
                           kScheduledLimitsHelp);
  const int32_t eeNbr = check.FieldByName("EE_NBR")->AsInteger();
  const int32_t checkNbr = check.FieldByName("PR_CHECK_NBR")->AsInteger();
  const std::vector<TLimitsPensionRow> rows =
      PensionDeductionRows(eeNbr, pension, a.Payroll->FieldByName("CHECK_DATE")->AsFloat());
  if (rows.empty()) {
    TqxClientDataSet& ee = *a.Employees;
    EnsureDataSetOpen(ee);
    throw EWrongMatchSetup(
        "Corresponding pension deduction does not exist for match for employee #" +
            AnsiString(zb::Trim(
                zb::VarToStr(ee.Lookup("EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER")))) +
            "!",
        kScheduledLimitsHelp);
  }
  // Cleared before the early return below, so that an amount from an earlier calculation does not
  // stay on the line.
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(0.0));
  TqxClientDataSet& pensions = a.Pensions ? *a.Pensions : *DM_CLIENT()->GetCL_PENSION();
  EnsureDataSetOpen(pensions);
  const bool stopAtMaximum =
      zb::VarToStr(pensions.Lookup("CL_PENSION_NBR", pension, "STOP_WHEN_EE_REACHES_MAX")) == "Y";
  // A match that stops at the maximum is paid only beside a paid deduction.
  if (stopAtMaximum && !PensionDeductionPaid(ScheduledCheckLines(checkNbr), rows)) return false;
  const TToDateDataSets toDateSets = LimitsToDateDataSets(a);
  const double gross = check.FieldByName("GROSS_WAGES")->AsFloat();
  std::vector<TPensionMatchRow> matchRows;
  // Every deduction is turned into terms first, and PensionMatchAmount then sees them all in one
  // call.
  for (const auto& r : rows)
    matchRows.push_back(PensionMatchRowOf(*this, a, r, gross, checkNbr, stopAtMaximum, toDateSets));
  const TPensionMatch match = PensionMatchAmount(matchRows);
  // The flat and the percentage parts are paid together: 25 flat and 40 matched put 65 on the
  // line.
  line.FieldByName("AMOUNT")->SetValue(zb::Variant(match.flat + match.match));
  return true;
}

}  // namespace qx
