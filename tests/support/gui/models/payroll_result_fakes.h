#pragma once
// Test support for the payroll and report result frames: task forms whose report results
// a test sets, a report engine without programs, a scripted Payroll Expert dialog, and a
// dictionary-on-fake-database fixture with the stand-in of the "GenericSelectCurrent" request.

#include <deque>
#include <vector>

#include "classlib/runtime/dialog_service.h"
#include "framework/values/report_results.h"
#include "gui/models/payroll_results/payroll_expert.h"
#include "gui/models/reports/report_task_models.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "tasks/types/process_payrolls_task.h"
#include "tasks/types/reprint_payroll_task.h"
#include "tasks/types/run_report_task.h"

namespace qx::test {

class TProcessPayrollTaskWithResults : public TQxProcessPayrollTaskProxy {
  ZB_CLASS(TProcessPayrollTaskWithResults, TQxProcessPayrollTaskProxy, kProcessPayrollsTaskType)
 public:
  Ref<zb::IQxDualStream> results;
  Ref<zb::IQxDualStream> GetReportResults() override { return results; }
};

class TReprintPayrollTaskWithResults : public TQxReprintPayrollTaskProxy {
  ZB_CLASS(TReprintPayrollTaskWithResults, TQxReprintPayrollTaskProxy, kReprintPayrollTaskType)
 public:
  Ref<zb::IQxDualStream> results;
  Ref<zb::IQxDualStream> GetReportResults() override { return results; }
};

class TRunReportTaskWithResults : public TQxRunReportTaskProxy {
  ZB_CLASS(TRunReportTaskWithResults, TQxRunReportTaskProxy, kRunReportTaskType)
 public:
  Ref<zb::IQxDualStream> results;
  Ref<zb::IQxDualStream> GetReportResults() override { return results; }
};

// The stream form of results made of (name, type, error message) triples.
struct ResultSpec {
  const char* name;
  TReportType type;
  const char* error = "";
};
Ref<zb::IQxDualStream> ReportResultsStreamOf(const std::vector<ResultSpec>& specs);

// The report frames' engine over a pool whose program folder is empty, as on a computer
// without a report-writer engine: previews start the real pool and fail to find the program.
TReportFrameEngine ReportFrameEngineWithoutPrograms();

// Answers the Payroll Expert dialog from a script while installed: each question takes the
// next answer (a modal result and the value the window gives); none left: Cancel.
class ScriptedPayrollExpert {
 public:
  struct Answer {
    int32_t modalResult;
    zb::Variant value;
  };
  ScriptedPayrollExpert();
  ~ScriptedPayrollExpert();
  ScriptedPayrollExpert(const ScriptedPayrollExpert&) = delete;
  ScriptedPayrollExpert& operator=(const ScriptedPayrollExpert&) = delete;

  void Add(int32_t modalResult, zb::Variant value = zb::Variant::Null()) {
    answers.push_back({modalResult, std::move(value)});
  }
  std::deque<Answer> answers;
  std::vector<AnsiString> messages;      // the message of each question shown
  std::vector<TExpertControl> controls;  // its control (Kind MessageOnly: none)
  std::vector<int32_t> labelHeights, bevelTops;
};

// The dictionary over the fake database with the client components, the time source and
// "GenericSelectCurrent" (SELECT <Columns> FROM <TableName>, current rows only).
class ReportFramesOnFakeDB : public DictionaryOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qx::test
