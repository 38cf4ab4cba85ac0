// The employer's workers' compensation premium of a payroll: the wages of the check lines
// assigned to a company workers' comp code, less the overtime premium the code takes out,
// capped by the yearly wage limit per employee and code, times the code's rate and its
// experience rating. Wages, premium parts and the limit room are Currency (ten-thousandths).
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/module/stored_records.h"

namespace qx {

namespace {

// The room of an employee and code without a limit: 92,233,720,368,547.0000, the largest
// whole amount a Currency holds.
constexpr int64_t kWcUnlimitedRoom = 922337203685470000;

using TWcKeyPart = std::optional<int32_t>;

int64_t WcCurrency(double amount) {
  const double scaled = std::nearbyint(amount * 10000.0);
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
    throw EInconsistentData("Workers' comp amount is out of range", 1000002);
  return static_cast<int64_t>(scaled);
}
double WcAmount(int64_t currency) { return static_cast<double>(currency) / 10000.0; }

TWcKeyPart WcKeyOf(const zb::Variant& value) {
  return zb::VarIsClear(value) ? TWcKeyPart() : TWcKeyPart(value.AsInteger());
}

// The working table's key in its order: EE_NBR, wc_nbr, division, branch, department, team,
// then the company.
struct TWcRowKey {
  TWcKeyPart ee, wc, division, branch, department, team, company;
  bool operator<(const TWcRowKey& o) const {
    return std::tie(ee, wc, division, branch, department, team, company) <
           std::tie(o.ee, o.wc, o.division, o.branch, o.department, o.team, o.company);
  }
};

struct TWcRow {
  int64_t gw = 0, op = 0;
  std::optional<int64_t> limit;
  double wcrate = 0, er = 0;
  char sp = 'Y';
};

// The working-table columns a breakdown may be keyed on.
constexpr const char* kWcKeyColumns[] = {
    "EE_NBR",        "wc_nbr",         "CO_NBR", "CO_TEAM_NBR", "CO_DEPARTMENT_NBR",
    "CO_BRANCH_NBR", "CO_DIVISION_NBR"};

TWcKeyPart WcKeyColumnValue(const TWcRowKey& key, size_t column) {
  const TWcKeyPart parts[] = {key.ee,         key.wc,     key.company, key.team,
                              key.department, key.branch, key.division};
  return parts[column];
}

// Loads a named request of the client's custom provider into its own dataset.
zb::Ref<TqxClientDataSet> WcQuery(const zb::Ref<TExecDSWrapper>& query) {
  zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, query->AsExecDSWrapper());
  rows->First();
  return rows;
}

zb::Ref<TqxClientDataSet> WcPayrollQuery(const char* name, int32_t prNbr) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create(name);
  query->SetIntegerParam("PrNbr", prNbr);
  return WcQuery(query);
}

// The stored row of a table's record with the columns given; a missing record raises.
zb::Ref<TqxClientDataSet> WcStoredRecord(const char* table, const char* columns, int32_t nbr) {
  zb::Ref<TqxClientDataSet> rows = ReadStoredRecord(table, columns, nbr);
  if (rows->Eof())
    throw EInconsistentData(AnsiString(table) + " record #" + std::to_string(nbr) + " is not found",
                            1000002);
  return rows;
}

// CHECK_DATE and RUN_NUMBER of a payroll that the open PR table does not hold.
zb::Variant StoredPayrollDateAndRun(int32_t prNbr) {
  zb::Ref<TqxClientDataSet> rows = WcStoredRecord("PR", "CHECK_DATE, RUN_NUMBER", prNbr);
  return zb::VarArrayOf(
      {rows->FieldByName("CHECK_DATE")->Value(), rows->FieldByName("RUN_NUMBER")->Value()});
}

// The index of the breakdown column among kWcKeyColumns (case-insensitive); their count when
// it is none of them.
size_t WcKeyColumnIndex(const AnsiString& keyColumn) {
  size_t keyIndex = std::size(kWcKeyColumns);
  for (size_t i = 0; i < std::size(kWcKeyColumns); ++i)
    if (zb::SameText(keyColumn, kWcKeyColumns[i])) keyIndex = i;
  return keyIndex;
}

// Makes the breakdown an empty table of the key column and an Amount, indexed by the key.
void CreateWcBreakdown(zb::TZBKbmMemDataSet& breakdown, const AnsiString& keyColumn) {
  breakdown.Close();
  breakdown.SetIndexFieldNames("");
  breakdown.ClearFields();
  breakdown.FieldDefs().Clear();
  breakdown.IndexDefs().Clear();
  breakdown.FieldDefs().Add(keyColumn, zb::TFieldType::ftInteger);
  breakdown.FieldDefs().Add("Amount", zb::TFieldType::ftCurrency);
  breakdown.CreateDataSet();
  breakdown.SetIndexFieldNames(keyColumn);
}

// Adds a premium to the breakdown's row of the key value (created at 0).
void AddToWcBreakdown(zb::TZBKbmMemDataSet& breakdown, const AnsiString& keyColumn,
                      const zb::Variant& keyValue, int64_t amount) {
  if (breakdown.Locate(keyColumn, keyValue, 0)) {
    breakdown.Edit();
  } else {
    breakdown.Append();
    breakdown.FieldByName(keyColumn)->SetValue(keyValue);
    breakdown.FieldByName("Amount")->SetAsCurrency(0);
  }
  zb::TzbField& amountField = *breakdown.FieldByName("Amount");
  amountField.SetValue(zb::Variant::Currency(WcCurrency(amountField.AsCurrency()) + amount));
  breakdown.Post();
}

using TWcTable = std::map<TWcRowKey, TWcRow>;

// The payroll's check lines with the company's codes, groups and employee rates they are
// read against, summed into the working table by employee, code and location.
class TWcLines {
 public:
  TWcLines(TqxPayrollCalculation& module, int32_t prNbr, int32_t coWorkersCompNbr);
  TWcLines(const TWcLines&) = delete;
  TWcLines& operator=(const TWcLines&) = delete;

  void AddTo(TWcTable& table) {
    for (; !lines_->Eof(); lines_->Next()) AddLine(table);
  }
  // GROSS_WAGES by EE_NBR of the year before this payroll.
  TqxClientDataSet& GrossYtd() { return *grossYtd_; }

 private:
  zb::Variant Field(const char* name) const { return lines_->FieldByName(name)->Value(); }
  double RateOfPay(const zb::Variant& eeNbr);
  double MinimumWage(const zb::Variant& eeNbr);
  bool InFluctuatingList() const;
  zb::Variant RateCode(const zb::Variant& eeNbr) const;
  bool CountsForCode(const zb::Variant& group, const AnsiString& codeType,
                     bool& subtractDeductions) const;
  TWcRow& RowOf(TWcTable& table, const zb::Variant& eeNbr, const zb::Variant& code,
                const zb::Variant& setup) const;
  double PremiumFactor(const TWcRow& row, const zb::Variant& eeNbr, const zb::Variant& code,
                       const AnsiString& codeType);
  void AddLine(TWcTable& table);

  TqxPayrollCalculation& module_;
  TqxClientDataSet& codes_;
  TqxClientDataSet& groupCodes_;
  TqxClientDataSet& groups_;
  TqxClientDataSet& eeRates_;
  zb::Ref<TqxClientDataSet> lines_, fluctuating_, rates_, grossYtd_;
  // The minimum wage by employee, read once each.
  std::map<int32_t, double> minimumWages_;
};

TWcLines::TWcLines(TqxPayrollCalculation& module, int32_t prNbr, int32_t coWorkersCompNbr)
    : module_(module),
      codes_(*DM_COMPANY()->GetCO_WORKERS_COMP()),
      groupCodes_(*DM_CLIENT()->GetCL_E_D_GROUP_CODES()),
      groups_(*DM_CLIENT()->GetCL_E_D_GROUPS()),
      eeRates_(*DM_EMPLOYEE()->GetEE_RATES()) {
  // Loaded afresh: an open table with the same condition would keep its old rows.
  for (TqxClientDataSet* table : {&codes_, &groupCodes_, &groups_, &eeRates_}) table->Close();
  RemoteServerDataModule::OpenDataSet(
      codes_, coWorkersCompNbr != 0 ? "CO_WORKERS_COMP_NBR=" + SqlInteger(coWorkersCompNbr)
                                    : AnsiString("ALL"));
  RemoteServerDataModule::OpenDataSet(groupCodes_, "ALL");
  RemoteServerDataModule::OpenDataSet(groups_, "ALL");
  RemoteServerDataModule::OpenDataSet(eeRates_, "ALL");
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  if (!pr.Active()) RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + SqlInteger(prNbr));
  zb::Variant payroll = pr.Lookup("PR_NBR", zb::Variant(prNbr), "CHECK_DATE;RUN_NUMBER");
  if (zb::VarIsClear(payroll)) payroll = StoredPayrollDateAndRun(prNbr);
  const zb::TDateTime checkDate = zb::VarToFloatOrZero(payroll.GetElement(0));

  lines_ = WcPayrollQuery("EEListWC", prNbr);
  fluctuating_ = WcPayrollQuery("FluctuatingListWC", prNbr);
  rates_ = WcQuery(TExecDSWrapper::Create("RatesWC"));
  zb::Ref<TExecDSWrapper> ytdQuery = TExecDSWrapper::Create("GrossWagesYTD");
  ytdQuery->SetDateParam("BeginDate", zb::GetBeginYear(checkDate));
  ytdQuery->SetDateParam("CheckDate", checkDate);
  ytdQuery->SetParam("RunNumber", payroll.GetElement(1));
  grossYtd_ = WcQuery(ytdQuery);
}

double TWcLines::RateOfPay(const zb::Variant& eeNbr) {
  const double own = zb::VarToFloatOrZero(Field("rate_of_pay"));
  if (own != 0) return own;
  const zb::Variant rateNumber = Field("rate_number");
  const zb::Variant amount =
      zb::VarToFloatOrZero(rateNumber) != 0
          ? eeRates_.Lookup("EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr, rateNumber}),
                            "RATE_AMOUNT")
          : eeRates_.Lookup("EE_NBR;PRIMARY_RATE", zb::VarArrayOf({eeNbr, zb::Variant("Y")}),
                            "RATE_AMOUNT");
  if (zb::VarIsClear(amount)) throw zb::Exception("Unable to calc rate_of_pay");
  return amount.AsDouble();
}

// The minimum wage of the line's own employee (its home tax state), not of whatever check
// the payroll datasets stand on; an employee without a home state gets the federal one.
double TWcLines::MinimumWage(const zb::Variant& eeNbr) {
  const int32_t nbr = eeNbr.AsInteger();
  auto [at, created] = minimumWages_.try_emplace(nbr, 0.0);
  if (created) {
    const zb::Variant home = WcStoredRecord("EE", "HOME_TAX_EE_STATES_NBR", nbr)
                                 ->FieldByName("HOME_TAX_EE_STATES_NBR")
                                 ->Value();
    // Null would mean the current check's employee: 0 is a state no employee has.
    at->second = module_.GetMinimumWage(zb::VarIsClear(home) ? zb::Variant(0) : home);
  }
  return at->second;
}

bool TWcLines::InFluctuatingList() const {
  return !zb::VarIsClear(
      fluctuating_->Lookup("pr_check_nbr", Field("PR_CHECK_NBR"), "pr_check_nbr"));
}

// The code of a line without one: the employee rate's, the line's rate first, then the
// primary rate.
zb::Variant TWcLines::RateCode(const zb::Variant& eeNbr) const {
  zb::Variant code = rates_->Lookup(
      "ee_nbr;rate_number;cl_e_ds_nbr",
      zb::VarArrayOf({eeNbr, Field("rate_number"), Field("cl_e_ds_nbr")}), "CO_WORKERS_COMP_NBR");
  if (zb::VarIsClear(code))
    code = rates_->Lookup("ee_nbr;primary_rate;cl_e_ds_nbr",
                          zb::VarArrayOf({eeNbr, zb::Variant("Y"), Field("cl_e_ds_nbr")}),
                          "CO_WORKERS_COMP_NBR");
  return code;
}

// Whether the line counts for its code: an earning when the code has no E/D group, else a
// member of the group (whose SUBTRACT_DEDUCTIONS is then read).
bool TWcLines::CountsForCode(const zb::Variant& group, const AnsiString& codeType,
                             bool& subtractDeductions) const {
  if (zb::VarIsClear(group)) return !codeType.empty() && codeType[0] == 'E';
  if (zb::VarIsClear(groupCodes_.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                        zb::VarArrayOf({group, Field("cl_e_ds_nbr")}),
                                        "CL_E_DS_NBR")))
    return false;
  subtractDeductions =
      zb::VarToStr(groups_.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS")) == "Y";
  return true;
}

// The working table's row of the line, created with the code's limit, rate, experience
// rating and SUBTRACT_PREMIUM.
TWcRow& TWcLines::RowOf(TWcTable& table, const zb::Variant& eeNbr, const zb::Variant& code,
                        const zb::Variant& setup) const {
  const TWcRowKey key{WcKeyOf(eeNbr),
                      WcKeyOf(code),
                      WcKeyOf(Field("CO_DIVISION_NBR")),
                      WcKeyOf(Field("CO_BRANCH_NBR")),
                      WcKeyOf(Field("CO_DEPARTMENT_NBR")),
                      WcKeyOf(Field("CO_TEAM_NBR")),
                      WcKeyOf(Field("CO_NBR"))};
  auto [at, created] = table.try_emplace(key);
  TWcRow& row = at->second;
  if (created) {
    const zb::Variant limit = Field("WORKERS_COMP_WAGE_LIMIT");
    if (!zb::VarIsClear(limit)) row.limit = WcCurrency(limit.AsDouble());
    row.wcrate = zb::VarToFloatOrZero(setup.GetElement(1));
    row.er = zb::VarToFloatOrZero(setup.GetElement(2));
    const AnsiString sp = zb::VarToStr(setup.GetElement(3));
    row.sp = sp.empty() ? '\0' : sp[0];
  }
  return row;
}

// The part of the line's wages that is overtime premium (or, for weighted and average
// overtime, the rate its hours are valued at).
double TWcLines::PremiumFactor(const TWcRow& row, const zb::Variant& eeNbr, const zb::Variant& code,
                               const AnsiString& codeType) {
  const double otRate = zb::VarToFloatOrZero(Field("regular_ot_rate"));
  const bool overtime = codeType == "EF", waitstaff = codeType == "EG" || codeType == "E%",
             halfTime = codeType == "EH";
  double factor = 0;
  if (overtime)
    factor = otRate >= 1 ? 1 - 1 / otRate : 1;
  else if (waitstaff)
    factor = 1.0 / 3;
  else if (halfTime)
    factor = 1;
  else if (codeType == "EI")
    factor = InFluctuatingList() || row.sp == 'N' ? 0 : RateOfPay(eeNbr);
  else if (codeType == "EJ" && otRate > 1)
    factor = row.sp == 'N' && otRate == 1.5 && zb::VarToStr(Field("REDUCE")) == "N"
                 ? 0
                 : RateOfPay(eeNbr);
  if ((overtime || waitstaff || halfTime) && factor > 0) {
    zb::ZbAssert(
        row.sp == 'Y' || row.sp == 'N' || row.sp == 'X',
        "SUBTRACT_PREMIUM of workers' comp code #" + zb::VarToStr(code) + " is not Y, N or X");
    if (row.sp == 'N') factor = 1;
    if (row.sp == 'X') factor = 0;
  }
  return factor;
}

void TWcLines::AddLine(TWcTable& table) {
  const zb::Variant eeNbr = Field("ee_nbr");
  zb::Variant code = Field("CO_WORKERS_COMP_NBR");
  if (zb::VarIsClear(code)) code = RateCode(eeNbr);
  if (zb::VarIsClear(code)) return;
  const zb::Variant setup = codes_.Lookup(
      "CO_WORKERS_COMP_NBR", code, "CL_E_D_GROUPS_NBR;RATE;EXPERIENCE_RATING;SUBTRACT_PREMIUM");
  if (zb::VarIsClear(setup)) return;
  const AnsiString codeType = zb::VarToStr(Field("E_D_CODE_TYPE"));
  bool subtractDeductions = true;
  if (!CountsForCode(setup.GetElement(0), codeType, subtractDeductions)) return;
  TWcRow& row = RowOf(table, eeNbr, code, setup);

  const double amount = zb::VarToFloatOrZero(Field("Amount"));
  const double hours = zb::VarToFloatOrZero(Field("HOURS_OR_PIECES"));
  const double factor = PremiumFactor(row, eeNbr, code, codeType);
  const bool waitstaff = codeType == "EG" || codeType == "E%";
  double wages = amount;
  if (subtractDeductions && (codeType.empty() || codeType[0] != 'E')) wages = -amount;
  double premium = 0;
  if (codeType == "EF" || codeType == "EH") {
    premium = wages * factor;
  } else if (waitstaff) {
    if (row.sp == 'X')
      premium = 0;
    else if (row.sp != 'N')
      premium = MinimumWage(eeNbr) * 0.5 * hours;
    else
      premium = wages * factor;
  } else if (codeType == "EI" || codeType == "EJ") {
    premium = wages - hours * factor;
  }
  row.op += WcCurrency(RoundToDigits(2, premium));
  row.gw += WcCurrency(wages);
}

// The room under the employee's yearly limit of the code whose rows start at `first`.
int64_t WcLimitRoom(const TWcTable& table, TWcTable::const_iterator first,
                    TqxClientDataSet& grossYtd) {
  const TWcRowKey& key = first->first;
  const zb::Variant gross =
      key.ee ? grossYtd.Lookup("EE_NBR", zb::Variant(*key.ee), "GROSS_WAGES") : zb::Variant::Null();
  const std::optional<int64_t> ytd = zb::VarIsClear(gross)
                                         ? std::optional<int64_t>()
                                         : std::optional<int64_t>(WcCurrency(gross.AsDouble()));
  const std::optional<int64_t>& limit = first->second.limit;
  if (!limit || !ytd || *limit >= *ytd) return kWcUnlimitedRoom;
  int64_t groupWages = 0;
  for (auto g = first; g != table.end() && g->first.ee == key.ee && g->first.wc == key.wc; ++g)
    groupWages += g->second.gw;
  return std::max<int64_t>(0, *limit - (*ytd - groupWages));
}

// The premium of every row within the room of its employee and code, added to the
// breakdown when there is one; the total.
int64_t WcPremiums(TWcTable& table, TqxClientDataSet& grossYtd, zb::TZBKbmMemDataSet* breakdown,
                   const AnsiString& keyColumn, size_t keyIndex) {
  int64_t total = 0;
  int64_t room = 0;
  for (auto it = table.begin(); it != table.end(); ++it) {
    const TWcRowKey& key = it->first;
    if (it == table.begin() || std::prev(it)->first.ee != key.ee ||
        std::prev(it)->first.wc != key.wc)
      room = WcLimitRoom(table, it, grossYtd);
    TWcRow& row = it->second;
    int64_t wages = row.gw;
    if (room >= row.gw) {
      room -= row.gw;
    } else {
      wages = room;
      row.op = std::min(row.op, wages);
      room = 0;
    }
    double premium = RoundToDigits(2, row.wcrate * WcAmount(wages - row.op));
    if (row.er != 0) premium = RoundToDigits(2, row.er * premium);
    const int64_t amount = WcCurrency(premium);
    total += amount;
    if (breakdown) {
      const TWcKeyPart value = WcKeyColumnValue(key, keyIndex);
      AddToWcBreakdown(*breakdown, keyColumn, value ? zb::Variant(*value) : zb::Variant::Null(),
                       amount);
    }
  }
  return total;
}

}  // namespace

int64_t TqxPayrollCalculation::CalculateWorkersComp(int32_t prNbr, const AnsiString& keyColumn,
                                                    int32_t coWorkersCompNbr,
                                                    zb::TZBKbmMemDataSet* breakdown) {
  const size_t keyIndex = WcKeyColumnIndex(keyColumn);
  if (breakdown && keyIndex == std::size(kWcKeyColumns))
    throw EInvalidParameters("Workers' comp breakdown column \"" + keyColumn + "\" is unknown",
                             1000016);
  if (breakdown) CreateWcBreakdown(*breakdown, keyColumn);
  TWcLines lines(*this, prNbr, coWorkersCompNbr);
  TWcTable table;
  lines.AddTo(table);
  // The room under each employee's yearly limit of a code, then the premium per row.
  const int64_t total = WcPremiums(table, lines.GrossYtd(), breakdown, keyColumn, keyIndex);
  if (breakdown) breakdown->First();
  return total;
}

}  // namespace qx
