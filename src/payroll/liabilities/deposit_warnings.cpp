// Warnings before a payroll of the current company is processed: deposits that may already
// be late, a payroll of an earlier quarter, tax forms of its periods already processed.
#include <vector>

#include "classlib/object/string_list.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Runs the request on the client view, closed before; the caller reads and closes it.
TqxClientDataSet& RunWarningRequest(const zb::Ref<TExecDSWrapper>& query) {
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  if (view->Active()) view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  return *view;
}

// The first field of the liability total of the company's FEIN due by the date (Null when
// there is none); the view is closed after.
zb::Variant SumTaxLiabilities(const AnsiString& fein, zb::TDateTime dueDate, const char* taxType,
                              const char* level) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("SumTaxLiabilities");
  query->SetStringParam("Fein", fein);
  query->SetDateParam("DueDate", dueDate);
  query->SetStringParam("TaxType", taxType);
  query->SetMacro("Level", level);
  TqxClientDataSet& view = RunWarningRequest(query);
  const zb::Variant total =
      !view.Eof() && view.FieldCount() > 0 ? view.Field(0)->Value() : zb::Variant::Null();
  view.Close();
  return total;
}

// A date of the "Dates" macro: its day number between quotes, written as numbers go on
// the wire.
AnsiString QuotedDayNumber(zb::TDateTime date) {
  return '\'' + zb::FloatToStr(zb::DateOf(date)) + '\'';
}

bool ReturnsProcessed(int32_t coNbr, zb::TDateTime checkDate) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("CheckReturnQueueForProcessedReturns");
  query->SetIntegerParam("CoNbr", coNbr);
  query->SetMacro("Dates", QuotedDayNumber(zb::GetEndMonth(checkDate)) + "," +
                               QuotedDayNumber(zb::GetEndQuarter(checkDate)) + "," +
                               QuotedDayNumber(zb::GetEndYear(checkDate)));
  TqxClientDataSet& view = RunWarningRequest(query);
  const bool any = !view.Eof();
  view.Close();
  return any;
}

struct TWarningDepositRow {
  AnsiString name;
  int32_t number = 0;
  int32_t frequencyNbr = 0;
};

// The company's rows of a table, in table order (read before the due dates are worked out,
// which may look into the same tables).
std::vector<TWarningDepositRow> CompanyDepositRows(TqxClientDataSet& table, int32_t coNbr,
                                                   const char* nameColumn, const char* numberColumn,
                                                   const char* frequencyColumn) {
  const AnsiString condition = "CO_NBR=" + SqlInteger(coNbr);
  if (!table.Active() || table.RetrieveCondition() != condition)
    RemoteServerDataModule::OpenDataSet(table, condition);
  std::vector<TWarningDepositRow> rows;
  zb::Ref<TqxClientDataSet> walk = TqxClientDataSet::GetClonedDataSet(table, "DepositWarnings");
  for (walk->First(); !walk->Eof(); walk->Next()) {
    if (zb::VarToIntOrZero(walk->FieldByName("CO_NBR")->Value()) != coNbr) continue;
    TWarningDepositRow row;
    if (nameColumn) row.name = zb::VarToStr(walk->FieldByName(nameColumn)->Value());
    if (numberColumn) row.number = zb::VarToIntOrZero(walk->FieldByName(numberColumn)->Value());
    row.frequencyNbr = zb::VarToIntOrZero(walk->FieldByName(frequencyColumn)->Value());
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

void TqxPayrollCalculation::GetTaxDepositWarnings(AnsiString& warnings, zb::TDateTime checkDate) {
  EnsureDataSetOpen(*DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAYS());
  EnsureDataSetOpen(*DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAY_EXPS());
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  const int32_t coNbr = zb::VarToIntOrZero(co.FieldByName("CO_NBR")->Value());
  const AnsiString fein = zb::VarToStr(co.FieldByName("FEIN")->Value());
  const zb::TDateTime today = zb::DateOf(Today());
  // A deposit due on D is possibly late from D on (today > D - 1).
  auto late = [today](zb::TDateTime due) { return today > due - 1; };
  zb::Ref<zb::TzbStringList> lines = zb::Construct<zb::TzbStringList>();
  zb::TDateTime begin = 0, end = 0, due = 0;

  const AnsiString federalCode =
      zb::VarToStr(co.FieldByName("FEDERAL_TAX_DEPOSIT_FREQUENCY")->Value()).substr(0, 1);
  GetDepositPeriod(federalCode, checkDate, begin, end, due);
  bool federalLate = late(due);
  if (!federalLate) {
    const zb::Variant total = SumTaxLiabilities(fein, due, "F", "FED");
    TqxClientDataSet& federal = *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
    EnsureDataSetOpen(federal);
    const zb::Variant threshold = federal.FieldByName("FED_DEPOSIT_FREQ_THRESHOLD")->Value();
    federalLate = !zb::VarIsClear(total) && total.AsDouble() > zb::VarToFloatOrZero(threshold);
  }
  if (federalLate) lines->Add("Possibility of a late penalty for Federal.");

  for (const TWarningDepositRow& state : CompanyDepositRows(
           *DM_COMPANY()->GetCO_STATES(), coNbr, "STATE", nullptr, "SY_STATE_DEPOSIT_FREQ_NBR")) {
    GetStateDepositPeriod(state.name, state.frequencyNbr, checkDate, begin, end, due);
    bool stateLate = late(due);
    if (!stateLate) {
      const zb::Variant total = SumTaxLiabilities(fein, due, "S", "STATE");
      stateLate =
          !zb::VarIsClear(total) && StateDepositThresholdExceeded(state.name, total.AsDouble());
    }
    if (stateLate) lines->Add("Possibility of a late penalty for " + state.name + ".");
  }

  TqxClientDataSet& syLocals = *DM_SYSTEM_LOCAL()->GetSY_LOCALS();
  for (const TWarningDepositRow& local :
       CompanyDepositRows(*DM_COMPANY()->GetCO_LOCAL_TAX(), coNbr, nullptr, "SY_LOCALS_NBR",
                          "SY_LOCAL_DEPOSIT_FREQ_NBR")) {
    GetLocalDepositPeriod(local.number, local.frequencyNbr, checkDate, begin, end, due);
    if (!late(due)) continue;
    EnsureDataSetOpen(syLocals);
    lines->Add("Possibility of a late penalty for " +
               zb::VarToStr(syLocals.Lookup("SY_LOCALS_NBR", zb::Variant(local.number), "NAME")) +
               ".");
  }

  if (zb::GetYear(checkDate) != zb::GetYear(today) ||
      zb::GetQuarter(checkDate) != zb::GetQuarter(today))
    lines->Add("This is a prior quarter payroll!");
  if (ReturnsProcessed(coNbr, checkDate))
    lines->Add("Some tax forms have been processed for this payroll!");
  warnings = lines->GetText();
}

}  // namespace qx
