// The taxes of a payroll spread over the DBDT levels of each check for ACH: one row per
// check, level and tax in cents, plus one correction row per check and tax carrying the
// rounding difference, so that a check's rows add up to its rounded tax.
//
// The sum of the rounded rows is kept in whole cents and compared in cents with the rounded
// exact sum: a difference of doubles below a cent is no difference, so no zero correction
// row appears.
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/time_source.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr const char* kAchLevelColumns[] = {"co_division_nbr", "co_branch_nbr", "co_department_nbr",
                                            "co_team_nbr"};

int64_t AchCents(double rounded) { return std::llround(rounded * 100.0); }

bool SameAchCheck(const zb::Variant& a, const zb::Variant& b) {
  if (zb::VarIsClear(a) || zb::VarIsClear(b)) return zb::VarIsClear(a) && zb::VarIsClear(b);
  return a.AsInteger() == b.AsInteger();
}

struct TAchOutput {
  zb::TZBKbmMemDataSet& rows;
  zb::TzbField* fname;
};

// Appends one output row: the tax in cents, the check and levels of the source row.
void AppendAchRow(TAchOutput& out, int64_t cents, const zb::Variant& checkNbr,
                  const std::vector<zb::Variant>& levels, const AnsiString& columnName) {
  out.rows.Append();
  out.rows.FieldByName("tax")->SetValue(zb::Variant::Currency(cents * 100));
  out.rows.FieldByName("pr_check_nbr")->SetValue(checkNbr);
  for (size_t i = 0; i < std::size(kAchLevelColumns); ++i)
    out.rows.FieldByName(kAchLevelColumns[i])->SetValue(levels[i]);
  if (out.fname) out.fname->SetValue(zb::Variant(columnName));
  out.rows.Post();
}

// The payroll's rows of one distribution query; a row of a local or SUI whose system number
// the filtered system table (when given) does not show is left out.
void DistributeQueryTaxes(TAchOutput& out, int32_t prNbr, const char* queryName, int firstColumn,
                          int lastColumn, TqxClientDataSet* gate, const char* gateColumn) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create(queryName);
  query->SetMacro("PrNbr", SqlInteger(prNbr));
  query->SetIntegerParam("PrNbr", prNbr);
  query->SetDateParam("dt", ServerNow());
  zb::Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, query->AsExecDSWrapper());

  if (rows->FieldCount() < size_t(lastColumn))
    throw EInconsistentData("The answer of " + AnsiString(queryName) + " has " +
                                std::to_string(rows->FieldCount()) + " columns, " +
                                std::to_string(lastColumn) + " tax columns expected",
                            1000002);
  const size_t count = size_t(lastColumn - firstColumn + 1);
  std::vector<zb::TzbField*> columns(count);
  for (size_t k = 0; k < count; ++k) columns[k] = rows->Field(size_t(firstColumn - 1) + k);
  zb::TzbField* gateField = gate ? rows->FindField(gateColumn) : nullptr;
  std::vector<double> exact(count, 0.0);
  std::vector<int64_t> roundedCents(count, 0);
  zb::Variant lastCheck = zb::Variant::Null();
  std::vector<zb::Variant> lastLevels(std::size(kAchLevelColumns));
  bool any = false;
  auto correct = [&] {
    if (!any) return;
    for (size_t k = 0; k < count; ++k) {
      const int64_t diff = AchCents(RoundToDigits(2, exact[k])) - roundedCents[k];
      if (diff != 0) AppendAchRow(out, diff, lastCheck, lastLevels, columns[k]->FieldName());
      exact[k] = 0;
      roundedCents[k] = 0;
    }
  };
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (gateField && zb::VarIsClear(gate->Lookup(gateColumn, gateField->Value(), gateColumn)))
      continue;
    const zb::Variant check = rows->FieldByName("pr_check_nbr")->Value();
    if (any && !SameAchCheck(check, lastCheck)) correct();
    std::vector<zb::Variant> levels;
    for (const char* level : kAchLevelColumns) levels.push_back(rows->FieldByName(level)->Value());
    for (size_t k = 0; k < count; ++k) {
      const zb::Variant value = columns[k]->Value();
      const double amount = zb::VarToFloatOrZero(value);
      const int64_t cents = AchCents(RoundToDigits(2, amount));
      AppendAchRow(out, cents, check, levels, columns[k]->FieldName());
      exact[k] += amount;
      roundedCents[k] += cents;
    }
    lastCheck = check;
    lastLevels = levels;
    any = true;
  }
  correct();
}

// Filters a system table to the rows whose number is in the module's number text while the
// distribution of its taxes runs; the table's own filter comes back after.
class TAchSystemFilter {
 public:
  TAchSystemFilter(TqxClientDataSet& table, std::function<bool(zb::TZBKbmMemDataSet&)> passes)
      : table_(table), saved_(table.OnFilterRecord), wasFiltered_(table.Filtered()) {
    table_.OnFilterRecord = [passes](zb::TzbMemTable& t, bool& accept) {
      accept = passes(static_cast<zb::TZBKbmMemDataSet&>(t));
    };
    table_.SetFiltered(false);
    table_.SetFiltered(true);
  }
  ~TAchSystemFilter() {
    table_.OnFilterRecord = saved_;
    try {
      table_.SetFiltered(false);
      if (wasFiltered_) table_.SetFiltered(true);
    } catch (...) {
      // Leaving a filter in place is all that can go wrong here, during another failure.
    }
  }
  TAchSystemFilter(const TAchSystemFilter&) = delete;
  TAchSystemFilter& operator=(const TAchSystemFilter&) = delete;

 private:
  TqxClientDataSet& table_;
  zb::TzbMemTable::TFilterRecord saved_;
  bool wasFiltered_;
};

// The blank-separated numbers of the table's rows whose column holds one of the letters.
AnsiString AchNumbersOf(TqxClientDataSet& table, const char* numberColumn, const char* letterColumn,
                        const char* letters) {
  AnsiString text;
  zb::Ref<TqxClientDataSet> walk = TqxClientDataSet::GetClonedDataSet(table, "AchNumbers");
  for (walk->First(); !walk->Eof(); walk->Next()) {
    const zb::Variant letter = walk->FieldByName(letterColumn)->Value();
    const AnsiString value = zb::VarToStr(letter);
    if (value.size() != 1 || AnsiString(letters).find(value[0]) == AnsiString::npos) continue;
    if (!text.empty()) text += ' ';
    text += walk->FieldByName(numberColumn)->Value().AsString();
  }
  return text;
}

}  // namespace

void TqxPayrollCalculation::DistributeTaxesForACH(int32_t prNbr, zb::TZBKbmMemDataSet& output,
                                                  int32_t kind) {
  const bool aggregates = output.AggregatesActive();
  output.SetAggregatesActive(false);
  zb::Defer restoreAggregates([&] { output.SetAggregatesActive(aggregates); });
  if (!output.Active()) output.CreateDataSet();
  output.EmptyTable();
  TAchOutput out{output, output.FindField("fname")};

  const int federalFirst = kind == 2 ? 6 : 1, federalLast = kind == 1 ? 5 : 8;
  const int stateFirst = kind == 2 ? 3 : 1, stateLast = kind == 1 ? 2 : 3;
  DistributeQueryTaxes(out, prNbr, "DistrFederalTaxesForACH", federalFirst, federalLast, nullptr,
                       nullptr);
  DistributeQueryTaxes(out, prNbr, "DistrStateTaxesForACH", stateFirst, stateLast, nullptr,
                       nullptr);

  const bool filtered = kind == 1 || kind == 2;
  TqxClientDataSet& locals = *DM_SYSTEM_LOCAL()->GetSY_LOCALS();
  TqxClientDataSet& suis = *DM_SYSTEM_STATE()->GetSY_SUI();
  if (filtered) {
    EnsureDataSetOpen(locals);
    SetAchNumberText(AchNumbersOf(locals, "SY_LOCALS_NBR", "TAX_TYPE", kind == 1 ? "E" : "R"));
    TAchSystemFilter filter(locals,
                            [this](zb::TZBKbmMemDataSet& t) { return LocalNumberFilter(t); });
    DistributeQueryTaxes(out, prNbr, "DistrLocalTaxesForACH", 1, 1, &locals, "sy_locals_nbr");
  } else {
    DistributeQueryTaxes(out, prNbr, "DistrLocalTaxesForACH", 1, 1, nullptr, nullptr);
  }
  if (filtered) {
    EnsureDataSetOpen(suis);
    SetAchNumberText(
        AchNumbersOf(suis, "SY_SUI_NBR", "EE_ER_OR_EE_OTHER_OR_ER_OTHER", kind == 1 ? "EF" : "RS"));
    TAchSystemFilter filter(suis, [this](zb::TZBKbmMemDataSet& t) { return SUINumberFilter(t); });
    DistributeQueryTaxes(out, prNbr, "DistrSUITaxesForACH", 1, 1, &suis, "sy_sui_nbr");
  } else {
    DistributeQueryTaxes(out, prNbr, "DistrSUITaxesForACH", 1, 1, nullptr, nullptr);
  }
  output.First();
}

}  // namespace qx
