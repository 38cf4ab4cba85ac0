/*
 * Two of the models here copy a task's properties in at construction, let the frame change them
 * and write them back only in ApplyParams; the third just reads a task's results and has them
 * previewed. The run-report model keeps its choice as the current record of an in-memory dataset,
 * so the selected key, the note, the input form and the saved entry follow one cursor. Engine
 * calls go through a struct of functions whose gaps are filled once, when a model is built. The
 * run-report model holds an engine session from its constructor to its destructor.
 */
#include "gui/models/reports/report_task_models.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "framework/values/report_destination.h"
#include "reportwriter/rw_process_link.h"

namespace qx {

namespace {

// Built on first use and returned by reference, so SetDefaultReportFrameEngine can assign to it.
// Until then its members are empty.
TReportFrameEngine& DefaultReportFrameEngine() {
  static TReportFrameEngine engine;
  return engine;
}

// Each member is settled on its own: the caller's function wins, then the default's, then a lambda
// on the context's engine. A caller may pass just showInputForm and still get the default's
// session calls.
TReportFrameEngine WithContextEngine(TReportFrameEngine engine) {
  const TReportFrameEngine& d = DefaultReportFrameEngine();
  if (!engine.startSession) engine.startSession = d.startSession;
  if (!engine.endSession) engine.endSession = d.endSession;
  if (!engine.showInputForm) engine.showInputForm = d.showInputForm;
  if (!engine.previewResults) engine.previewResults = d.previewResults;
  // The context's engine is looked up inside the lambdas, at each call, not when the model is
  // built.
  if (!engine.startSession) engine.startSession = [] { ContextRWLocalEngine()->StartSession(); };
  if (!engine.endSession) engine.endSession = [] { ContextRWLocalEngine()->EndSession(); };
  if (!engine.showInputForm)
    engine.showInputForm = [](int32_t nbr, const AnsiString& level, TrwReportParams& params) {
      return ContextRWLocalEngine()->ShowInputFormModal(nbr, level, params, false, true);
    };
  if (!engine.previewResults)
    engine.previewResults = [](TrwReportResults& results, TrwPreviewContainer* container) {
      ContextRWLocalEngine()->PreviewResults(results, container, false);
    };
  return engine;
}

// The report table rows of one level ("S" system, "B" bureau) through its custom view.
Ref<TqxClientDataSet> ReportTableRows(bool system) {
  // The prefix forms both the table name and its key column: "SY" gives SY_REPORT_WRITER_REPORTS
  // and SY_REPORT_WRITER_REPORTS_NBR. LoadReportList reads the key under the same names, so the
  // two places must change together.
  const AnsiString prefix = system ? "SY" : "SB";
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrent");
  wrapper->SetMacro("Columns",
                    prefix + "_REPORT_WRITER_REPORTS_NBR, REPORT_DESCRIPTION, REPORT_TYPE, NOTES");
  wrapper->SetMacro("TableName", prefix + "_REPORT_WRITER_REPORTS");
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  if (system) {
    RemoteServerDataModule::GetCustomSystemData(*rows, Ref<IExecDSWrapper>(wrapper));
    RemoteServerDataModule::CustomSystemView()->Close();
  } else {
    RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
    RemoteServerDataModule::CustomBureauView()->Close();
  }
  return rows;
}

}  // namespace

// Reaches only models built afterwards, since WithContextEngine copies the functions into each
// model.
void SetDefaultReportFrameEngine(TReportFrameEngine engine) {
  DefaultReportFrameEngine() = std::move(engine);
}

TpfReportParamsModel::TpfReportParamsModel(const Ref<IqxRunReportTask>& task,
                                           TReportFrameEngine engine)
    : task_(task),
      engine_(WithContextEngine(std::move(engine))),
      reportList_(zb::Construct<TrwReportList>()) {
  // Stands before the try block, so a session that failed to start is not ended. Once it has
  // started, the catch must end it, because the destructor does not run for a constructor that
  // throws.
  engine_.startSession();
  try {
    LoadReportList();
    const Ref<zb::IQxDualStream> data = task_->GetReportData();
    if (data && data->Size() > 0) {
      // The stream may have been left at its end by an earlier reader, so it is rewound before
      // loading.
      data->SetPosition(0);
      reportList_->LoadFromStream(data);
    }
    if (reportList_->Count() > 0 && data && data->Size() > 0) {
      printChecked_ = task_->GetDestination() == uint8_t(TrwReportDestination::rdtRemotePrinter);
      const TrwRepParams* entry = reportList_->GetItem(0);
      // The key is the number followed by the level, as LoadReportList stores it: 12 and "S" give
      // "12S".
      SelectReport(zb::IntToStr(entry->NBR) + entry->Level);
      fileName_ = entry->Params().FileName();
    } else {
      // Params() and ApplyParams take entry 0 without checking the count, so the list must hold at
      // least one entry from here on.
      reportList_->Clear();
      reportList_->Add();
    }
    // Comes after both branches because the loaded file name decides whether the print box may
    // stay checked.
    UpdatePrintCheck();
  } catch (...) {
    engine_.endSession();
    throw;
  }
}

TpfReportParamsModel::~TpfReportParamsModel() {
  // Dropped by hand so that this model's reference is gone before the session ends; left to
  // itself, the member would be released only after the destructor's body.
  reportList_ = nullptr;
  try {
    engine_.endSession();
  } catch (...) {
    // A failing engine must not stop the frame from closing.
  }
}

// Merges the system and bureau rows into one in-memory dataset. Both tables may use the same
// number, so KEY adds the level: report 12 of each becomes "12S" and "12B".
void TpfReportParamsModel::LoadReportList() {
  if (reports_ && reports_->Active()) return;
  TqxClientDataSet* sbReports = DM_SERVICE_BUREAU()->GetSB_REPORTS();
  // Closed first, so that EnsureDataSetOpen opens it anew under the empty condition instead of
  // finding it open already.
  sbReports->Close();
  sbReports->SetRetrieveCondition("");
  EnsureDataSetOpen(*sbReports);

  reports_ = zb::Construct<TqxClientDataSet>();
  reports_->DefaultAsOfDate = false;
  reports_->FieldDefs().Add("NBR", zb::TFieldType::ftInteger);
  reports_->FieldDefs().Add("NAME", zb::TFieldType::ftString, 64);
  reports_->FieldDefs().Add("LEVEL", zb::TFieldType::ftString, 1);
  reports_->FieldDefs().Add("NOTES", zb::TFieldType::ftMemo);
  reports_->FieldDefs().Add("KEY", zb::TFieldType::ftString, 16);
  reports_->FieldDefs().Add("Type", zb::TFieldType::ftString, 1);
  reports_->DisableControls();
  // Runs on every way out, including an exception while the rows are copied, so DisableControls is
  // matched in each case.
  zb::Defer enable([this] { reports_->EnableControls(); });
  reports_->CreateDataSet();
  // The tables are appended one after the other; this index is what mixes their rows into a single
  // order by name.
  reports_->SetIndexFieldNames("NAME");

  const Ref<TqxClientDataSet> system = ReportTableRows(true);
  const Ref<TqxClientDataSet> bureau = ReportTableRows(false);
  // Holds plain pointers: the references system and bureau above keep both datasets alive during
  // the loop.
  struct Source {
    TqxClientDataSet* rows;
    const char* nbrField;
    const char* level;
  };
  for (const Source& s : {Source{system.get(), "SY_REPORT_WRITER_REPORTS_NBR", "S"},
                          Source{bureau.get(), "SB_REPORT_WRITER_REPORTS_NBR", "B"}}) {
    for (s.rows->First(); !s.rows->Eof(); s.rows->Next()) {
      const AnsiString type = s.rows->FieldByName("REPORT_TYPE")->AsString();
      // The empty test must come first, as it guards the look at the first character. Only that
      // character counts, and only it is stored in Type.
      if (type.empty() || type[0] != 'M') continue;
      const int32_t nbr = s.rows->FieldByName(s.nbrField)->AsInteger();
      reports_->Append();
      reports_->FieldByName("NBR")->SetAsInteger(nbr);
      reports_->FieldByName("LEVEL")->SetAsString(s.level);
      reports_->FieldByName("KEY")->SetAsString(zb::IntToStr(nbr) + s.level);
      reports_->FieldByName("NAME")->SetAsString(
          s.rows->FieldByName("REPORT_DESCRIPTION")->AsString());
      reports_->FieldByName("NOTES")->SetAsString(s.rows->FieldByName("NOTES")->AsString());
      reports_->FieldByName("Type")->SetAsString(type.substr(0, 1));
      reports_->Post();
    }
  }
  // Appending moved the cursor, so it is put back on the first name, which is the selection when
  // the task brings no report.
  reports_->First();
}

AnsiString TpfReportParamsModel::SelectedKey() const {
  if (!reports_->Active() || reports_->IsEmpty()) return {};
  return reports_->FieldByName("KEY")->AsString();
}

// Moves the cursor that Note, InputFormClick and ApplyParams read, so a successful call also
// changes what will be saved. False means no record has the key.
bool TpfReportParamsModel::SelectReport(const AnsiString& key) {
  return reports_->Locate("KEY", zb::Variant(key), 0);
}

AnsiString TpfReportParamsModel::Note() const {
  if (!reports_->Active() || reports_->IsEmpty()) return {};
  return reports_->FieldByName("NOTES")->AsString();
}

// Ignored while a file name is set, since UpdatePrintCheck has then disabled the box.
void TpfReportParamsModel::SetPrintChecked(bool value) {
  if (printEnabled_) printChecked_ = value;
}

void TpfReportParamsModel::SetFileName(const AnsiString& value) {
  fileName_ = value;
  UpdatePrintCheck();
}

// A file name and printing exclude each other. Clearing the name enables the box again but does
// not bring back its check: checked, then "a.txt", then "" ends unchecked.
void TpfReportParamsModel::UpdatePrintCheck() {
  if (!fileName_.empty()) {
    printChecked_ = false;
    printEnabled_ = false;
  } else {
    printEnabled_ = true;
  }
}

void TpfReportParamsModel::InputFormClick() {
  // A reference into entry 0, so whatever the form changes in the parameters is what ApplyParams
  // later saves.
  TrwReportParams& params = Params();
  const bool haveReport = reports_->Active() && !reports_->IsEmpty();
  params.AddParam("SetupMode", zb::Variant(false));
  params.AddParam("ReportName", zb::Variant(haveReport ? reports_->FieldByName("NAME")->AsString()
                                                       : AnsiString()));
  // The client table CO is open again afterwards, also when the form fails.
  auto reopenCompany = [] { EnsureDataSetOpen(*DM_COMPANY()->GetCO()); };
  int32_t modalResult = 0;
  try {
    modalResult = engine_.showInputForm(
        haveReport ? reports_->FieldByName("NBR")->AsInteger() : 0,
        haveReport ? reports_->FieldByName("LEVEL")->AsString() : AnsiString(), params);
  } catch (...) {
    try {
      reopenCompany();
    } catch (...) {
      // The form's own failure is the one the user sees.
    }
    // The inner handler has finished by now, so this rethrows the form's exception and not one
    // from reopening the table.
    throw;
  }
  reopenCompany();
  if (modalResult == 1) {
    TqxClientDataSet* task = DM_SERVICE_BUREAU()->GetSB_TASK();
    // Edit is called only from browse state; a record already being edited or inserted keeps its
    // state.
    if (task->State() == zb::TDataSetState::dsBrowse) task->Edit();
  }
}

void TpfReportParamsModel::ApplyParams() {
  // The file name is tested first and wins over printing; with neither, the result goes to the
  // preview.
  TrwReportDestination destination = TrwReportDestination::rdtPreview;
  if (!fileName_.empty())
    destination = TrwReportDestination::rdtRemoteStorage;
  else if (printChecked_)
    destination = TrwReportDestination::rdtRemotePrinter;
  task_->SetDestination(uint8_t(destination));

  // Entry 0 is changed in place, which keeps the parameters already in it. Without a report it
  // gets number 0 and an empty level.
  TrwRepParams* entry = reportList_->GetItem(0);
  const bool haveReport = reports_->Active() && !reports_->IsEmpty();
  entry->NBR = haveReport ? reports_->FieldByName("NBR")->AsInteger() : 0;
  entry->Level = haveReport ? reports_->FieldByName("LEVEL")->AsString() : AnsiString();
  entry->Params().SetFileName(fileName_);
  task_->SetCaption(haveReport ? reports_->FieldByName("NAME")->AsString() : AnsiString());
  // Must follow the changes to the entry, because the stream is written from the list as it stands
  // now.
  task_->SetReportData(reportList_->SaveToStream());
}

TrfReportPreviewModel::TrfReportPreviewModel(const Ref<IqxRunReportTask>& task,
                                             TReportFrameEngine engine)
    : results_(zb::Construct<TrwReportResults>()), warnings_(task->GetWarnings()) {
  // A task without results leaves the list as constructed, and the preview call is still made with
  // it.
  const Ref<zb::IQxDualStream> stream = task->GetReportResults();
  if (stream) {
    stream->SetPosition(0);
    results_->LoadFromStream(stream);
  }
  // Only a missing engine program is absorbed; any other exception leaves the constructor.
  try {
    WithContextEngine(std::move(engine)).previewResults(*results_, &previewContainer_);
  } catch (const ErwProgramMissing&) {
    // No report-writer engine is installed: the container's notice says so, and no error
    // names the missing program.
  }
}

TpfRebuildTempTablesModel::TpfRebuildTempTablesModel(const Ref<IqxRebuildTempTablesTask>& task)
    : task_(task) {
  // The spin edits keep their values within their limits.
  auto spin = [](int32_t value, int32_t maximum) { return std::clamp(value, 1, maximum); };
  Values.FullRebuild = task->GetFullRebuild();
  Values.UseRange = task->GetUseRange();
  Values.FromClient = spin(task->GetFromClient(), kClientMaximum);
  Values.ToClient = spin(task->GetToClient(), kClientMaximum);
  Values.UseNumbers = task->GetUseNumbers();
  Values.ClientNumbers = task->GetClientNumbers();
  Values.ThreadsNbr = spin(task->GetThreadsNbr(), kThreadsMaximum);
}

// The first matching choice wins: full rebuild, then range, then numbers. Range 5 to 9 with
// numbers "12,15" gives "Rebuild clients from 5 to 9 and 12,15".
AnsiString TpfRebuildTempTablesModel::CaptionOf(const TRebuildTempTablesValues& v,
                                                const AnsiString& current) {
  if (v.FullRebuild) return "Rebuild all clients";
  if (v.UseRange) {
    AnsiString caption =
        "Rebuild clients from " + zb::IntToStr(v.FromClient) + " to " + zb::IntToStr(v.ToClient);
    if (v.UseNumbers) caption += " and " + v.ClientNumbers;
    return caption;
  }
  // A comma decides the plural: "7" gives "Rebuild client 7", "7,8" gives "Rebuild clients 7,8".
  if (v.UseNumbers)
    return (v.ClientNumbers.find(',') != AnsiString::npos ? "Rebuild clients "
                                                          : "Rebuild client ") +
           v.ClientNumbers;
  return current;
}

void TpfRebuildTempTablesModel::ApplyParams() {
  task_->SetFullRebuild(Values.FullRebuild);
  task_->SetUseRange(Values.UseRange);
  task_->SetFromClient(Values.FromClient);
  task_->SetToClient(Values.ToClient);
  task_->SetUseNumbers(Values.UseNumbers);
  task_->SetClientNumbers(Values.ClientNumbers);
  task_->SetThreadsNbr(Values.ThreadsNbr);
  // With none of the three choices the caption stays exactly as it was: adding the bureau's
  // name again would repeat it on every apply.
  if (!Values.FullRebuild && !Values.UseRange && !Values.UseNumbers) return;
  // At least one choice is set here, so CaptionOf builds a new text and does not return the
  // current caption.
  AnsiString caption = CaptionOf(Values, task_->GetCaption());
  TqxClientDataSet* sb = DM_SERVICE_BUREAU()->GetSB();
  EnsureDataSetOpen(*sb);
  caption += " for " + sb->FieldByName("SB_NAME")->AsString();
  task_->SetCaption(caption);
}

}  // namespace qx
