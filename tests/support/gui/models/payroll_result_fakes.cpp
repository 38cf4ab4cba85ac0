/*
 * Supplies result streams, a report engine, scripted dialog answers and a database fixture to
 * tests of the result frames. The engine's callback owns what it needs, while the dialog script
 * works through one runner shared by all TPayroll_Expert dialogs, installed and removed with the
 * script object.
 */
#include "support/gui/models/payroll_result_fakes.h"

#include <memory>

#include "classlib/test_files.h"
#include "data/datasets/dataset_groups.h"
#include "reportwriter/rw_connection_pool.h"
#include "reportwriter/rw_facade.h"

namespace qx::test {

Ref<zb::IQxDualStream> ReportResultsStreamOf(const std::vector<ResultSpec>& specs) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (const ResultSpec& s : specs) {
    TrwReportResult* r = results->AddResult(s.name, s.type, nullptr);
    r->ErrorMessage = s.error;
  }
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

TReportFrameEngine ReportFrameEngineWithoutPrograms() {
  auto folder = std::make_shared<zb::testfiles::TempFolder>("qx-rw-none");
  TrwPoolSettings settings;
  settings.exeFolder = folder->Dir() + "/";
  Ref<IqxRWConnectionPool> pool = TqxRWConnectionPool::Create(settings);
  TrwFacadeEnvironment environment;
  environment.pool = [pool] { return pool; };
  Ref<TqxReportWriterProxy> facade = TqxReportWriterProxy::Create(environment);
  TReportFrameEngine engine;
  // Capturing folder and facade keeps both alive as long as the engine's callback, so the
  // temporary folder outlasts this function.
  engine.previewResults = [folder, facade](TrwReportResults& results,
                                           TrwPreviewContainer* container) {
    facade->PreviewResults(results, container, false);
  };
  return engine;
}

ScriptedPayrollExpert::ScriptedPayrollExpert() {
  // The runner captures this object, which is why the destructor must remove it and copying is
  // forbidden.
  TPayroll_Expert::SetModalRunner([this](TPayroll_Expert& dialog) {
    messages.push_back(dialog.Message());
    TExpertControl none;
    none.Kind = TExpertValueKind::MessageOnly;
    // A dialog without a control still adds an entry, so the same index in all four lists refers
    // to the same question.
    controls.push_back(dialog.Control() ? *dialog.Control() : none);
    labelHeights.push_back(dialog.LabelHeight());
    bevelTops.push_back(dialog.BevelTop());
    // The question is recorded before this test, so one that runs out of answers still appears in
    // the lists.
    if (answers.empty()) return int32_t(zb::mrCancel);
    Answer a = answers.front();
    answers.pop_front();
    dialog.Answer = a.value;
    return a.modalResult;
  });
}

ScriptedPayrollExpert::~ScriptedPayrollExpert() { TPayroll_Expert::SetModalRunner(nullptr); }

void ReportFramesOnFakeDB::SetUp() {
  // The base fixture is set up first; the table and the query below are added on top of it.
  DictionaryOnFakeDB::SetUp();
  // The dictionary's registration leaves out blob columns; the reprint reason is one.
  FakeTable history;
  history.name = "PR_REPRINT_HISTORY";
  history.columns = {{"REASON", zb::TFieldType::ftBlob, 0, false}};
  server.WidenTables({history});
  server.SetNamedQuery("GenericSelectCurrent", [](const FakeSchema& schema, const auto& macros) {
    const FakeTable& table = FakeTableMacro(schema, macros, "TableName");
    AnsiString sql = "SELECT " + FakeMacro(macros, "Columns") + "\n FROM \"" + table.name + "\"";
    // Only tables with this column get the filter; others return all their rows.
    if (table.FindColumn("ACTIVE_RECORD")) sql += " WHERE \"ACTIVE_RECORD\" = 'C'";
    return sql;
  });
}

void ReportFramesOnFakeDB::TearDown() { DictionaryOnFakeDB::TearDown(); }

}  // namespace qx::test
