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
#include "payroll/module/stored_records.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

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
double WcNumberOf(const zb::Variant& value) { return zb::VarIsClear(value) ? 0.0 : value.AsDouble(); }
AnsiString WcTextOf(const zb::Variant& value) { return zb::VarIsClear(value) ? AnsiString() : value.AsString(); }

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
constexpr const char* kWcKeyColumns[] = {"EE_NBR",           "wc_nbr",         "CO_NBR",         "CO_TEAM_NBR",
                                         "CO_DEPARTMENT_NBR", "CO_BRANCH_NBR", "CO_DIVISION_NBR"};

TWcKeyPart WcKeyColumnValue(const TWcRowKey& key, size_t column) {
  const TWcKeyPart parts[] = {key.ee, key.wc, key.company, key.team, key.department, key.branch, key.division};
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
    throw EInconsistentData(AnsiString(table) + " record #" + std::to_string(nbr) + " is not found", 1000002);
  return rows;
}

// CHECK_DATE and RUN_NUMBER of a payroll that the open PR table does not hold.
zb::Variant StoredPayrollDateAndRun(int32_t prNbr) {
  zb::Ref<TqxClientDataSet> rows = WcStoredRecord("PR", "CHECK_DATE, RUN_NUMBER", prNbr);
  return zb::VarArrayOf({rows->FieldByName("CHECK_DATE")->Value(), rows->FieldByName("RUN_NUMBER")->Value()});
}

}  // namespace

int64_t TqxPayrollCalculation::CalculateWorkersComp(int32_t prNbr, const AnsiString& keyColumn,
                                                    int32_t coWorkersCompNbr, zb::TZBKbmMemDataSet* breakdown) {
  size_t keyIndex = std::size(kWcKeyColumns);
  for (size_t i = 0; i < std::size(kWcKeyColumns); ++i)
    if (zb::SameText(keyColumn, kWcKeyColumns[i])) keyIndex = i;
  if (breakdown && keyIndex == std::size(kWcKeyColumns))
    throw EInvalidParameters("Workers' comp breakdown column \"" + keyColumn + "\" is unknown", 1000016);
  if (breakdown) {
    breakdown->Close();
    breakdown->SetIndexFieldNames("");
    breakdown->ClearFields();
    breakdown->FieldDefs().Clear();
    breakdown->IndexDefs().Clear();
    breakdown->FieldDefs().Add(keyColumn, zb::TFieldType::ftInteger);
    breakdown->FieldDefs().Add("Amount", zb::TFieldType::ftCurrency);
    breakdown->CreateDataSet();
    breakdown->SetIndexFieldNames(keyColumn);
  }

  TDM_CLIENT& client = *DM_CLIENT();
  TqxClientDataSet& codes = *DM_COMPANY()->GetCO_WORKERS_COMP();
  TqxClientDataSet& groupCodes = *client.GetCL_E_D_GROUP_CODES();
  TqxClientDataSet& groups = *client.GetCL_E_D_GROUPS();
  TqxClientDataSet& eeRates = *DM_EMPLOYEE()->GetEE_RATES();
  // Loaded afresh: an open table with the same condition would keep its old rows.
  for (TqxClientDataSet* table : {&codes, &groupCodes, &groups, &eeRates}) table->Close();
  RemoteServerDataModule::OpenDataSet(
      codes, coWorkersCompNbr != 0 ? "CO_WORKERS_COMP_NBR=" + SqlInteger(coWorkersCompNbr) : AnsiString("ALL"));
  RemoteServerDataModule::OpenDataSet(groupCodes, "ALL");
  RemoteServerDataModule::OpenDataSet(groups, "ALL");
  RemoteServerDataModule::OpenDataSet(eeRates, "ALL");
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  if (!pr.Active()) RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + SqlInteger(prNbr));
  zb::Variant payroll = pr.Lookup("PR_NBR", zb::Variant(prNbr), "CHECK_DATE;RUN_NUMBER");
  if (zb::VarIsClear(payroll)) payroll = StoredPayrollDateAndRun(prNbr);
  const zb::TDateTime checkDate = WcNumberOf(payroll.GetElement(0));

  zb::Ref<TqxClientDataSet> lines = WcPayrollQuery("EEListWC", prNbr);
  zb::Ref<TqxClientDataSet> fluctuating = WcPayrollQuery("FluctuatingListWC", prNbr);
  zb::Ref<TqxClientDataSet> rates = WcQuery(TExecDSWrapper::Create("RatesWC"));
  zb::Ref<TExecDSWrapper> ytdQuery = TExecDSWrapper::Create("GrossWagesYTD");
  ytdQuery->SetDateParam("BeginDate", zb::GetBeginYear(checkDate));
  ytdQuery->SetDateParam("CheckDate", checkDate);
  ytdQuery->SetParam("RunNumber", payroll.GetElement(1));
  zb::Ref<TqxClientDataSet> grossYtd = WcQuery(ytdQuery);

  auto field = [&lines](const char* name) { return lines->FieldByName(name)->Value(); };
  auto rateOfPay = [&](const zb::Variant& eeNbr) {
    const double own = WcNumberOf(field("rate_of_pay"));
    if (own != 0) return own;
    const zb::Variant rateNumber = field("rate_number");
    const zb::Variant amount =
        WcNumberOf(rateNumber) != 0
            ? eeRates.Lookup("EE_NBR;RATE_NUMBER", zb::VarArrayOf({eeNbr, rateNumber}), "RATE_AMOUNT")
            : eeRates.Lookup("EE_NBR;PRIMARY_RATE", zb::VarArrayOf({eeNbr, zb::Variant("Y")}), "RATE_AMOUNT");
    if (zb::VarIsClear(amount)) throw zb::Exception("Unable to calc rate_of_pay");
    return amount.AsDouble();
  };
  // The minimum wage of the line's own employee (its home tax state), not of whatever check
  // the payroll datasets stand on; an employee without a home state gets the federal one.
  std::map<int32_t, double> minimumWages;
  auto minimumWage = [&](const zb::Variant& eeNbr) {
    const int32_t nbr = eeNbr.AsInteger();
    auto [at, created] = minimumWages.try_emplace(nbr, 0.0);
    if (created) {
      const zb::Variant home =
          WcStoredRecord("EE", "HOME_TAX_EE_STATES_NBR", nbr)->FieldByName("HOME_TAX_EE_STATES_NBR")->Value();
      // Null would mean the current check's employee: 0 is a state no employee has.
      at->second = GetMinimumWage(zb::VarIsClear(home) ? zb::Variant(0) : home);
    }
    return at->second;
  };
  auto inFluctuatingList = [&]() {
    return !zb::VarIsClear(fluctuating->Lookup("pr_check_nbr", field("PR_CHECK_NBR"), "pr_check_nbr"));
  };
  // The code of a line without one: the employee rate's, the line's rate first, then the
  // primary rate.
  auto rateCode = [&](const zb::Variant& eeNbr) {
    zb::Variant code = rates->Lookup("ee_nbr;rate_number;cl_e_ds_nbr",
                                     zb::VarArrayOf({eeNbr, field("rate_number"), field("cl_e_ds_nbr")}),
                                     "CO_WORKERS_COMP_NBR");
    if (zb::VarIsClear(code))
      code = rates->Lookup("ee_nbr;primary_rate;cl_e_ds_nbr",
                           zb::VarArrayOf({eeNbr, zb::Variant("Y"), field("cl_e_ds_nbr")}), "CO_WORKERS_COMP_NBR");
    return code;
  };

  std::map<TWcRowKey, TWcRow> table;
  for (; !lines->Eof(); lines->Next()) {
    const zb::Variant eeNbr = field("ee_nbr");
    zb::Variant code = field("CO_WORKERS_COMP_NBR");
    if (zb::VarIsClear(code)) code = rateCode(eeNbr);
    if (zb::VarIsClear(code)) continue;
    const zb::Variant setup = codes.Lookup("CO_WORKERS_COMP_NBR", code,
                                           "CL_E_D_GROUPS_NBR;RATE;EXPERIENCE_RATING;SUBTRACT_PREMIUM");
    if (zb::VarIsClear(setup)) continue;
    const AnsiString codeType = WcTextOf(field("E_D_CODE_TYPE"));
    bool subtractDeductions = true;
    const zb::Variant group = setup.GetElement(0);
    if (zb::VarIsClear(group)) {
      if (codeType.empty() || codeType[0] != 'E') continue;
    } else {
      if (zb::VarIsClear(groupCodes.Lookup("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                           zb::VarArrayOf({group, field("cl_e_ds_nbr")}), "CL_E_DS_NBR")))
        continue;
      subtractDeductions = WcTextOf(groups.Lookup("CL_E_D_GROUPS_NBR", group, "SUBTRACT_DEDUCTIONS")) == "Y";
    }

    const TWcRowKey key{WcKeyOf(eeNbr),
                        WcKeyOf(code),
                        WcKeyOf(field("CO_DIVISION_NBR")),
                        WcKeyOf(field("CO_BRANCH_NBR")),
                        WcKeyOf(field("CO_DEPARTMENT_NBR")),
                        WcKeyOf(field("CO_TEAM_NBR")),
                        WcKeyOf(field("CO_NBR"))};
    auto [at, created] = table.try_emplace(key);
    TWcRow& row = at->second;
    if (created) {
      const zb::Variant limit = field("WORKERS_COMP_WAGE_LIMIT");
      if (!zb::VarIsClear(limit)) row.limit = WcCurrency(limit.AsDouble());
      row.wcrate = WcNumberOf(setup.GetElement(1));
      row.er = WcNumberOf(setup.GetElement(2));
      const AnsiString sp = WcTextOf(setup.GetElement(3));
      row.sp = sp.empty() ? '\0' : sp[0];
    }

    const double amount = WcNumberOf(field("Amount"));
    const double hours = WcNumberOf(field("HOURS_OR_PIECES"));
    const double otRate = WcNumberOf(field("regular_ot_rate"));
    const bool overtime = codeType == "EF", waitstaff = codeType == "EG" || codeType == "E%",
               halfTime = codeType == "EH", weighted = codeType == "EI", average = codeType == "EJ";
    double f = 0;
    if (overtime)
      f = otRate >= 1 ? 1 - 1 / otRate : 1;
    else if (waitstaff)
      f = 1.0 / 3;
    else if (halfTime)
      f = 1;
    else if (weighted)
      f = inFluctuatingList() || row.sp == 'N' ? 0 : rateOfPay(eeNbr);
    else if (average && otRate > 1)
      f = row.sp == 'N' && otRate == 1.5 && WcTextOf(field("REDUCE")) == "N" ? 0 : rateOfPay(eeNbr);
    if ((overtime || waitstaff || halfTime) && f > 0) {
      zb::ZbAssert(row.sp == 'Y' || row.sp == 'N' || row.sp == 'X',
                   "SUBTRACT_PREMIUM of workers' comp code #" + WcTextOf(code) + " is not Y, N or X");
      if (row.sp == 'N') f = 1;
      if (row.sp == 'X') f = 0;
    }

    double w = amount;
    if (subtractDeductions && (codeType.empty() || codeType[0] != 'E')) w = -amount;
    double p = 0;
    if (overtime || halfTime) {
      p = w * f;
    } else if (waitstaff) {
      if (row.sp == 'X')
        p = 0;
      else if (row.sp != 'N')
        p = minimumWage(eeNbr) * 0.5 * hours;
      else
        p = w * f;
    } else if (weighted || average) {
      p = w - hours * f;
    }
    row.op += WcCurrency(RoundToDigits(2, p));
    row.gw += WcCurrency(w);
  }

  // The room under each employee's yearly limit of a code, then the premium per row.
  int64_t total = 0;
  int64_t room = 0;
  for (auto it = table.begin(); it != table.end(); ++it) {
    const TWcRowKey& key = it->first;
    if (it == table.begin() || std::prev(it)->first.ee != key.ee || std::prev(it)->first.wc != key.wc) {
      const TWcRow& first = it->second;
      const zb::Variant gross =
          key.ee ? grossYtd->Lookup("EE_NBR", zb::Variant(*key.ee), "GROSS_WAGES") : zb::Variant::Null();
      const std::optional<int64_t> ytd =
          zb::VarIsClear(gross) ? std::optional<int64_t>() : std::optional<int64_t>(WcCurrency(gross.AsDouble()));
      if (!first.limit || !ytd || *first.limit >= *ytd) {
        room = kWcUnlimitedRoom;
      } else {
        int64_t groupWages = 0;
        for (auto g = it; g != table.end() && g->first.ee == key.ee && g->first.wc == key.wc; ++g)
          groupWages += g->second.gw;
        room = std::max<int64_t>(0, *first.limit - (*ytd - groupWages));
      }
    }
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
      const zb::Variant keyValue = value ? zb::Variant(*value) : zb::Variant::Null();
      if (breakdown->Locate(keyColumn, keyValue, 0)) {
        breakdown->Edit();
      } else {
        breakdown->Append();
        breakdown->FieldByName(keyColumn)->SetValue(keyValue);
        breakdown->FieldByName("Amount")->SetAsCurrency(0);
      }
      zb::TzbField& amountField = *breakdown->FieldByName("Amount");
      amountField.SetValue(zb::Variant::Currency(WcCurrency(amountField.AsCurrency()) + amount));
      breakdown->Post();
    }
  }
  if (breakdown) breakdown->First();
  return total;
}

}  // namespace qx
