// Opening a payroll for editing and refreshing the scheduled lines of a batch's checks.
#include "payroll/check/batch_operations.h"

#include "classlib/base/defer.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "data/views/named_requests.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "framework/core/context.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Opens the datasets of one payroll and rebuilds the automatic lines of one batch's checks.
// Opening sets a condition on each table, switches lookups off while the rows load, and either
// follows the loaded employees down to checks and lines or takes the whole payroll. The refresh
// loads the batch's lines from the server, deletes the automatic ones, reserves line numbers, has
// PrepareCheck work on each eligible check, and then commits the lines. Both work on the shared
// datasets of the data modules, so they move cursors and replace loaded rows. Deferred blocks put
// lookups, flags and the wait window back on return and on exceptions.
Ref<TqxClientDataSet> BatchRef(TqxClientDataSet* dataSet) { return Ref<TqxClientDataSet>(dataSet); }

zb::Variant BatchField(TqxClientDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

void ClearBatchFilter(TqxClientDataSet& dataSet) {
  dataSet.SetFiltered(false);
  dataSet.SetFilter(AnsiString());
}

}  // namespace

// The employee filter acts as a switch: its text enters no condition here. When it is not empty,
// the restriction comes from the rows of the EE dataset, which must already hold the wanted
// employees.
void OpenPayrollFiltered(int32_t prNbr, const AnsiString& employeeFilter) {
  TDM_CLIENT& db = *DM_PAYROLL();
  TqxClientDataSet& batch = *db.GetPR_BATCH();
  TqxClientDataSet& checks = *db.GetPR_CHECK();
  TqxClientDataSet& lines = *db.GetPR_CHECK_LINES();
  TqxClientDataSet& lineLocals = *db.GetPR_CHECK_LINE_LOCALS();
  TqxClientDataSet& locals = *db.GetPR_CHECK_LOCALS();
  TqxClientDataSet& states = *db.GetPR_CHECK_STATES();
  TqxClientDataSet& sui = *db.GetPR_CHECK_SUI();
  TqxClientDataSet& scheduled = *db.GetPR_SCHEDULED_E_DS();
  const AnsiString condition = "PR_NBR = " + SqlInteger(prNbr);
  const int32_t client = CurrentClientID();
  const bool filtered = !employeeFilter.empty();
  if (filtered) {
    SetClientAndCondition(batch, client, condition, true);
    // The conditions are chained from parent to child: checks follow EE, lines follow checks, and
    // line locals follow lines. Keep this order, since each call takes the dataset configured just
    // before it as its parent.
    SetConditionFromParent(checks, client, "EE_NBR", *DM_EMPLOYEE()->GetEE(), condition);
    SetConditionFromParent(lines, client, "PR_CHECK_NBR", checks, "");
    SetConditionFromParent(lineLocals, client, "PR_CHECK_LINES_NBR", lines, "");
    for (TqxClientDataSet* detail : {&locals, &states, &sui})
      SetConditionFromParent(*detail, client, "PR_CHECK_NBR", checks, "");
    SetClientAndCondition(scheduled, client, condition, true);
  } else {
    for (TqxClientDataSet* table : {&batch, &checks, &lines, &locals, &states, &sui, &scheduled})
      SetClientAndCondition(*table, client, condition, true);
    // Line locals get an empty condition here, unlike the other tables, which are limited by
    // PR_NBR.
    SetClientAndCondition(lineLocals, client, AnsiString(), true);
  }
  // Old filters are removed so that they cannot hide rows of the payroll being opened. The lines,
  // line locals and scheduled E/Ds are not in this list.
  for (TqxClientDataSet* table : {&batch, &checks, &locals, &states, &sui})
    ClearBatchFilter(*table);
  TqxClientDataSet* const quiet[] = {&lines, &locals, &states, &sui};
  for (TqxClientDataSet* table : quiet) table->SetLookupsEnabled(false);
  lines.SetTag(1);
  // Runs when the function ends, also through the early return below or an exception. It sets
  // lookups on and the tag to 0 outright instead of restoring earlier values.
  zb::Defer lookupsBack([&] {
    for (TqxClientDataSet* table : quiet) table->SetLookupsEnabled(true);
    lines.SetTag(0);
  });
  if (filtered) {
    OpenDataSets({BatchRef(&batch), BatchRef(&checks), BatchRef(&lines), BatchRef(&locals),
                  BatchRef(&states), BatchRef(&sui), BatchRef(&lineLocals), BatchRef(&scheduled)});
    return;
  }
  // Checks that are already active are kept as they are. Otherwise they are opened through the
  // company's employee table call, with lookups prepared just for the length of this block.
  if (!checks.Active()) {
    checks.PrepareLookups();
    zb::Defer unprepare([&] { checks.UnprepareLookups(); });
    OpenCompanyEmployeeTable(*db.GetPR_CHECK(),
                             zb::VarToIntOrZero(BatchField(*db.GetPR(), "CO_NBR")), condition);
  }
  OpenDataSets({BatchRef(&batch), BatchRef(&lines), BatchRef(&locals), BatchRef(&states),
                BatchRef(&sui), BatchRef(&lineLocals), BatchRef(&scheduled)});
}

void TqxPayrollCalculation::OpenPayroll(int32_t prNbr) {
  OpenPayrollFiltered(prNbr, PayrollFilterText());
}

// Rebuilds the "S" and "D" lines of the batch's regular checks, and of its manual checks too
// unless regularOnly is set. PR, PR_CHECK and CO must already be loaded, because they are read
// here without being opened.
void TqxPayrollCalculation::RefreshBatchChecks(int32_t batchNbr, bool regularOnly) {
  TDM_CLIENT& db = *DM_PAYROLL();
  TqxClientDataSet& pr = *db.GetPR();
  TqxClientDataSet& batch = *db.GetPR_BATCH();
  TqxClientDataSet& checks = *db.GetPR_CHECK();
  TqxClientDataSet& lines = *db.GetPR_CHECK_LINES();
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  TqxClientDataSet& eeRates = *DM_EMPLOYEE()->GetEE_RATES();
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();

  StartWait("Processing...", 0);
  SetCheckCalcNestingFlag(false);
  TqxClientDataSet* const quiet[] = {&checks, &lines, &ee, &eeRates};
  for (TqxClientDataSet* table : quiet) table->SetLookupsEnabled(false);
  // Runs on each way out from here on, including the rethrow at the end, so the nesting flag, the
  // lookups and the wait window are put back after a failed refresh as well.
  zb::Defer cleanUp([&] {
    SetCheckCalcNestingFlag(true);
    for (TqxClientDataSet* table : quiet) table->SetLookupsEnabled(true);
    EndWait();
  });

  // The batch's own settings and frequency apply to its checks.
  if (batch.Active()) batch.Locate("PR_BATCH_NBR", zb::Variant(batchNbr), 0);
  const int32_t coNbr = zb::VarToIntOrZero(BatchField(pr, "CO_NBR"));
  RemoteServerDataModule::OpenDataSet(
      ee, "CO_NBR=" + SqlInteger(zb::VarToIntOrZero(BatchField(co, "CO_NBR"))));
  OpenCompanyEmployeeTable(*DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), coNbr, AnsiString());

  // With regularOnly true just "R" passes; with false, "R" and "M" pass. The deletion and the
  // rebuilding must share this test, or a check could lose its automatic lines without being
  // prepared again.
  const auto refreshed = [&](const AnsiString& type) {
    return type == "R" || (type == "M" && !regularOnly);
  };
  // Goes through the manual checks of the whole dataset, not just this batch. It stands before the
  // loading and deleting of lines, so an exception raised here leaves the lines untouched.
  if (!regularOnly)
    for (checks.First(); !checks.Eof(); checks.Next())
      if (zb::VarToStr(BatchField(checks, "CHECK_TYPE")) == "M")
        CheckManualCheckNotPrinted(zb::VarToStr(BatchField(checks, "PR_NBR")),
                                   zb::VarToStr(BatchField(checks, "PR_CHECK_NBR")));

  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  // Selects the columns of the lines table joined to PR_CHECK through the check key, limited to
  // the checks whose PR_BATCH key equals batchNbr.
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create("GenericSelect2CurrentNbr");
  request->SetMacro("Columns", "T1.*");
  request->SetMacro("TABLE1", TqxClientDataSet::GetDataSetTableName(lines));
  request->SetMacro("TABLE2", "PR_CHECK");
  request->SetMacro("NBRFIELD", "PR_BATCH");
  request->SetMacro("JOINFIELD", "PR_CHECK");
  request->SetIntegerParam("RecordNbr", batchNbr);
  view->DataRequest(request->AsExecDSWrapper());
  view->Open();
  lines.SetClientID(CurrentClientID());
  lines.CopyDataFrom(view.get());
  // Records which rows the dataset now holds, because they arrived by copying and not by opening
  // it with a condition.
  lines.SetLoadedCondition("PR_BATCH_NBR = " + SqlInteger(batchNbr));

  // From here on a failure cancels what the refresh did to the loaded lines (the lines
  // deleted and made so far), so that a later save from a screen cannot store it.
  try {
    // The automatic lines of the checks refreshed below go; the count starts at 1.
    int32_t count = 1;
    // The loop has no step of its own: after Delete the cursor already stands on the following
    // row, and calling Next as well would skip a line. Locate moves the cursor of the checks,
    // which is harmless because the later loop starts again with First.
    for (lines.First(); !lines.Eof();) {
      const AnsiString lineType = zb::VarToStr(BatchField(lines, "LINE_TYPE"));
      if ((lineType == "S" || lineType == "D") &&
          checks.Locate("PR_CHECK_NBR", BatchField(lines, "PR_CHECK_NBR"), 0) &&
          refreshed(zb::VarToStr(BatchField(checks, "CHECK_TYPE")))) {
        lines.Delete();
        ++count;
        continue;
      }
      lines.Next();
    }
    // The generator advances by count and returns the last number of the block. With 4 lines
    // deleted, count is 5; if the result is 1005, the reserved numbers run from 1001 to 1005, and
    // 1005 - 5 + 1 gives the first.
    const int32_t last =
        RequiredContextDBAccess()->GetGeneratorValue("PR_CHECK_LINES_GEN", 'C', count);
    // The thread keeps the first reserved number in the first of its two values.
    SetReservedCheckLineCount(last - count + 1);
    SetLastReservedCheckLineNbr(last);

    const zb::TDateTime checkDate = BatchField(pr, "CHECK_DATE").AsDouble();
    int year = 0, month = 0, day = 0;
    zb::DecodeDate(checkDate, year, month, day);
    // The period runs from 1 January of the check date's year to the check date. For a check date
    // of 15 March 2024 it is 1 January to 15 March 2024.
    LoadDeductionTemplateCache(coNbr, zb::VarToIntOrZero(BatchField(pr, "PR_NBR")),
                               zb::EncodeDate(year, 1, 1), checkDate);
    SetInPayrollCalculation(true);
    {
      // The inner block ends before the lines are saved, so the calculation flag is off and the
      // template cache is empty by the time of the commit. Both are also reset when a check fails.
      zb::Defer endCalculation([&] {
        SetInPayrollCalculation(false);
        ClearDeductionTemplateCache();
      });
      // Both settings come from the current PR_BATCH row, which the Locate near the start
      // selected, so nothing in between may move that cursor.
      const bool payStandardHours = zb::VarToStr(BatchField(batch, "PAY_STANDARD_HOURS")) == "Y";
      const bool paySalary = zb::VarToStr(BatchField(batch, "PAY_SALARY")) == "Y";
      const int32_t total = checks.RecordCount();
      int32_t counter = 0;
      for (checks.First(); !checks.Eof(); checks.Next()) {
        // Only the batch's lines were loaded (and their automatic ones deleted).
        if (!refreshed(zb::VarToStr(BatchField(checks, "CHECK_TYPE"))) ||
            zb::VarToIntOrZero(BatchField(checks, "PR_BATCH_NBR")) != batchNbr)
          continue;
        ++counter;
        // The lookup column is not computed while the lookups are off: then the number
        // comes from the employee loaded above.
        zb::TzbField* lookup = checks.FindField("EE_Custom_Number");
        AnsiString number = lookup ? zb::VarToStr(lookup->Value()) : AnsiString();
        if (number.empty())
          number = zb::VarToStr(
              ee.Lookup("EE_NBR", BatchField(checks, "EE_NBR"), "CUSTOM_EMPLOYEE_NUMBER"));
        UpdateWait("Refreshing check for EE #" + AnsiString(zb::Trim(number)) + "  (" +
                       std::to_string(counter) + " of " + std::to_string(total) + ")...",
                   0, 0);
        // Each check is prepared with the batch context loaded again (no reuse): the
        // previous payroll's date and E/Ds as they stand when the check is refreshed.
        PrepareCheck(pr, batch, checks, lines, *db.GetPR_CHECK_STATES(), *db.GetPR_CHECK_SUI(),
                     *db.GetPR_CHECK_LOCALS(), *db.GetPR_CHECK_LINE_LOCALS(),
                     *db.GetPR_SCHEDULED_E_DS(), *DM_CLIENT()->GetCL_E_DS(),
                     *DM_CLIENT()->GetCL_PERSON(), *DM_CLIENT()->GetCL_PENSION(), co,
                     *DM_COMPANY()->GetCO_E_D_CODES(), *DM_COMPANY()->GetCO_STATES(), ee, scheduled,
                     *DM_EMPLOYEE()->GetEE_STATES(), *DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE(),
                     *DM_SYSTEM_STATE()->GetSY_STATES(), false, paySalary, payStandardHours, true,
                     false, false);
      }
    }
    UpdateWait("Saving...", 0, 0);
    // The lines are the one dataset committed here, and just once after the last check, so a
    // failure halfway through the batch stores none of the rebuilt lines.
    CommitDataSets({BatchRef(&lines)});
  } catch (...) {
    CancelDataSetsChanges({BatchRef(&lines)});
    throw;
  }
}

}  // namespace qx
