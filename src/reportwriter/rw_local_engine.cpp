/*
 * Collects report requests into a group and, when the outermost group closes, runs them on the
 * server or queues them as one task. Callers open with BeginGroup, add entries, then close with
 * EndGroup or EndGroupAsTask; the nesting count, the report list and the error text are shared
 * between these calls, so one engine object holds one open group at a time. Input forms, compiling
 * and result conversion go to the facade, while preview, print and merge go to the output object
 * built on that facade. Databases, queue, settings and the thread test are reached through the
 * environment's functions, which Create fills in where the caller left them empty.
 */
#include "reportwriter/rw_local_engine.h"

#include <algorithm>
#include <cstring>

#include "classlib/base/defer.h"
#include "classlib/runtime/error_text.h"
#include "data/access/thread_state.h"
#include "data/basic_params.h"
#include "data/datasets/client_dataset.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/main_thread.h"
#include "data/utils/message_dialog.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/values/report_list.h"
#include "framework/values/task_interfaces.h"
#include "tasks/types/run_report_task.h"

namespace qx {

namespace {

using TRD = TrwReportDestination;

// The wait indicator for the length of a scope (on with no text and no maximum).
class RWLocalWait {
 public:
  RWLocalWait() { StartWait("", 0); }
  ~RWLocalWait() { EndWait(); }
  // A copy would call EndWait a second time for a single StartWait, so copying is ruled out.
  RWLocalWait(const RWLocalWait&) = delete;
  RWLocalWait& operator=(const RWLocalWait&) = delete;
};

// Builds one select from a named query template by filling in table, columns and condition, then
// sends it to the client ('C'), bureau ('B') or, for any other letter, system database. Only the
// first field of the first row is used; no rows or no fields gives nullopt, which lets a caller
// tell "not found" from a number 0.
std::optional<int32_t> SelectFirstOnCustomView(char db, const AnsiString& table,
                                               const AnsiString& columns,
                                               const AnsiString& condition) {
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  wrapper->SetMacro("TABLENAME", table);
  wrapper->SetMacro("COLUMNS", columns);
  wrapper->SetMacro("CONDITION", condition);
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  const Ref<IExecDSWrapper> w(wrapper);
  if (db == 'C')
    RemoteServerDataModule::GetCustomClientData(*rows, w);
  else if (db == 'B')
    RemoteServerDataModule::GetCustomBureauData(*rows, w);
  else
    RemoteServerDataModule::GetCustomSystemData(*rows, w);
  if (!rows->Active() || rows->RecordCount() == 0 || rows->FieldCount() == 0) return std::nullopt;
  rows->First();
  return rows->Field(0)->AsInteger();
}

void CustomQueryOnDatabase(TqxClientDataSet& target, const AnsiString& query, char db) {
  RunCustomQuery(target, query, db, zb::Construct<zb::TzbListOfValues>());
}

// A text as the caption of a queued task holds it: at most 255 bytes.
AnsiString TaskCaptionText(const AnsiString& text) {
  return text.size() <= 255 ? text : text.substr(0, 255);
}

}  // namespace

// Finds the component name inside the raw bytes of a report: the marker text, a byte 6, one length
// byte, then the name. With the marker at offset 10, the length byte is at 24 and the name starts
// at 25. An empty result means that no name was found or that the name has no length.
AnsiString LibComponentNameOfBytes(std::string_view bytes) {
  static constexpr std::string_view kMarker("_LibComponent\x06", 14);
  const size_t at = bytes.find(kMarker);
  // The marker must start within the first 50 bytes, offsets 0 to 49; a later match is treated as
  // no match.
  if (at == std::string_view::npos || at + 1 > 50) return {};
  const size_t lengthAt = at + kMarker.size();
  if (lengthAt >= bytes.size()) return {};
  const size_t length = uint8_t(bytes[lengthAt]);
  // The length byte can claim more than the data holds, so the name is cut to what is left: a
  // length of 8 with 5 bytes remaining gives 5 bytes.
  const size_t available = bytes.size() - lengthAt - 1;
  return AnsiString(bytes.substr(lengthAt + 1, std::min(length, available)));
}

// Fills the empty members of the environment, then builds the facade, the output object and the
// report list. The defaults are functions, so the context or mainboard is asked when an operation
// needs it and not when the engine is created.
Ref<TrwLocalEngineObject> TrwLocalEngineObject::Create(TrwLocalEngineEnvironment env) {
  if (!env.makeFacade)
    env.makeFacade = [] { return Ref<IqxReportWriterProxy>(TqxReportWriterProxy::Create()); };
  if (!env.remoteEngine) env.remoteEngine = [] { return ContextRWRemoteEngine(); };
  if (!env.vmrEngine) env.vmrEngine = [] { return ContextVmrEngine(); };
  if (!env.taskQueue) env.taskQueue = [] { return MainboardTaskQueue(); };
  if (!env.gui) env.gui = [] { return ContextQuintaraGUI(); };
  if (!env.settings) env.settings = [] { return MainboardAppSettings(); };
  if (!env.notMainThread) env.notMainThread = [] { return NotMainThread(); };
  if (!env.currentClientID) env.currentClientID = [] { return CurrentClientID(); };
  if (!env.selectFirst) env.selectFirst = SelectFirstOnCustomView;
  if (!env.customQuery) env.customQuery = CustomQueryOnDatabase;
  if (!env.loadReport)
    env.loadReport = [](int32_t nbr, const AnsiString& level, zb::IQxDualStream& stream) {
      // The qualification is needed: inside this class the plain name would find the member
      // LoadReportData, which has other parameters.
      return qx::LoadReportData(nbr, level, true, stream);
    };
  if (!env.dumpParams) env.dumpParams = DumpReportParams;
  // The output object shares the engine's settings and thread test unless it was given its own.
  // This must come after the defaults above, or empty functions would be copied.
  if (!env.output.settings) env.output.settings = env.settings;
  if (!env.output.notMainThread) env.output.notMainThread = env.notMainThread;
  Ref<TrwLocalEngineObject> engine = zb::Construct<TrwLocalEngineObject>();
  engine->env_ = std::move(env);
  // The environment has been moved into the engine by now, so it is read from there and not from
  // the parameter. The facade has to exist before the output object, which is constructed from it.
  engine->facade_ = engine->env_.makeFacade();
  engine->output_ = std::make_unique<TrwResultOutput>(*engine->facade_, engine->env_.output);
  engine->reportList_ = zb::Construct<TrwReportList>();
  return engine;
}

TrwLocalEngineObject::~TrwLocalEngineObject() = default;

// Turns the bare client level "C" into one that names the current client: with client 123, "C"
// becomes "C123". Other levels, including one that already carries a number, pass unchanged, so
// completing a level twice does no harm.
AnsiString TrwLocalEngineObject::CompletedLevel(const AnsiString& level) {
  return level == "C" ? level + std::to_string(env_.currentClientID()) : level;
}

// The input form methods call this first, so on a thread other than the main one they throw before
// the wait indicator goes on or a report is loaded.
void TrwLocalEngineObject::CheckDialog() {
  if (env_.notMainThread()) throw zb::Exception("Dialog form cannot be shown in this context");
}

// --- Groups -------------------------------------------------------------------------------

void TrwLocalEngineObject::BeginGroup(bool& nested) {
  // An inner group joins the open one: the list and error text stay as they are and only the count
  // goes up. The flag is set only in this case and otherwise left alone, so the caller has to
  // initialise it.
  if (nestingLevel_ > 0) {
    nested = true;
    ++nestingLevel_;
    return;
  }
  reportList_->Clear();
  nestingLevel_ = 1;
  errorText_.clear();
}

// Answers true only when the outermost group closes, and then prepares the list for running. After
// two calls of BeginGroup the count is 2; the first close takes it to 1 and answers false, the
// second takes it to 0 and goes on. The destination, description and numbers given to an inner
// close are ignored, so an inner cancel does not cancel the group.
bool TrwLocalEngineObject::FinishGroup(TRD destination, const AnsiString& description,
                                       int32_t coNbr, int32_t prNbr, TDateTime eventDate) {
  --nestingLevel_;
  if (nestingLevel_ > 0) return false;
  if (nestingLevel_ < 0) nestingLevel_ = 0;  // a close without an open group
  if (destination == TRD::rdtCancel) return true;
  reportList_->Descr = description;
  // Zero means "not given" and leaves the entry's own value in place. The event date is applied
  // only together with a company or payroll number; a date passed with both numbers 0 has no
  // effect.
  if (coNbr != 0 || prNbr != 0) {
    for (int32_t i = 0; i < reportList_->Count(); ++i) {
      TrwRepParams* e = reportList_->GetItem(i);
      if (coNbr != 0) e->VmrCoNbr = coNbr;
      if (prNbr != 0) e->VmrPrNbr = prNbr;
      if (eventDate != 0) e->VmrEventDate = eventDate;
    }
  }
  // The dump comes after the stamping loop and before the run. Off the main thread the files are
  // still written, but the message that names them is left out.
  if (env_.settings()->GetBoolean("Settings\\DumpRWParams")) {
    AnsiString files;
    for (int32_t i = 0; i < reportList_->Count(); ++i) {
      TrwRepParams* e = reportList_->GetItem(i);
      files += env_.dumpParams(e->Params(), e->Caption) + "\r\n";
    }
    if (!env_.notMainThread())
      QxMessageDlg("Report parameters are dumped into files:\r\n" + files,
                   zb::TMsgDlgType::mtInformation, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
  }
  // Mailbox groups are assigned on the list itself, before the reports run or are queued. Without
  // a mail room engine this step is passed over.
  if (destination == TRD::rdtVMR || destination == TRD::rdtPrepareVMR)
    if (Ref<IqxVmrEngine> vmr = env_.vmrEngine()) vmr->AssignMailBoxGroups(*reportList_);
  return true;
}

Ref<zb::IQxDualStream> TrwLocalEngineObject::EndGroup(uint8_t destinationCode,
                                                      const AnsiString& description, int32_t coNbr,
                                                      int32_t prNbr, TDateTime eventDate) {
  TRD destination = TRD(destinationCode);
  if (!FinishGroup(destination, description, coNbr, prNbr, eventDate)) return nullptr;
  // Set up only after the outermost close, since an inner close must keep the collected entries.
  // From here on the list is emptied on every way out, exceptions included, so the next group does
  // not inherit its reports.
  zb::Defer empty([this] { reportList_->Clear(); });
  if (destination == TRD::rdtCancel) return nullptr;
  // The preparation was done in FinishGroup, which needed the original code; from here the run
  // only has to return its results as a stream.
  if (destination == TRD::rdtPrepareVMR) destination = TRD::rdtNone;

  Ref<TrwReportResults> results;
  // A failed run, or a server engine that is not there, becomes error text and empty results
  // instead of an exception. What the user sees of it is decided below, by destination and thread.
  try {
    Ref<IqxRWRemoteEngine> remote = env_.remoteEngine();
    if (!remote) throw zb::Exception("The report engine of the server is not available");
    results = remote->RunReportsToResults(*reportList_);
    errorText_ = results->GetErrorMessages();
    warningText_ = results->GetWarningMessages();
  } catch (const zb::Exception& e) {
    errorText_ = zb::MakeFullErrorMessage(e.Message());
    results = nullptr;
  }
  const bool mainThread = !env_.notMainThread();
  if ((destination == TRD::rdtPrinter || destination == TRD::rdtPreview) && mainThread) {
    // For print and preview on the main thread, an error stops the close before anything is
    // output, even when some results came back. On other threads and for other destinations the
    // text stays in errorText_, and results that exist are still processed.
    if (!errorText_.empty()) throw zb::Exception(errorText_);
    if (!warningText_.empty())
      QxMessageDlg(warningText_, zb::TMsgDlgType::mtWarning,
                   zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
  }
  if (!results) return nullptr;
  Ref<zb::IQxDualStream> stream;
  switch (destination) {
    case TRD::rdtPreview:
      output_->PreviewResults(*results, nullptr, false);
      break;
    case TRD::rdtPrinter:
      output_->PrintResults(*results, "");
      break;
    case TRD::rdtVMR: {
      stream = results->SaveToStream();
      stream->SetPosition(0);
      if (Ref<IqxVmrEngine> vmr = env_.vmrEngine()) {
        if (vmr->SubmitResultsStream(stream) && mainThread)
          QxMessageDlg("Some of the reports have been submitted to mail room",
                       zb::TMsgDlgType::mtInformation, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
      }
      // Printing follows whether or not a mail room engine was found or accepted anything.
      output_->PrintResultsStream(stream, "");
      break;
    }
    default:
      stream = results->SaveToStream();
      break;
  }
  // The caller gets the stream rewound to its start. Preview and print leave it null, as does a
  // failed run.
  if (stream) stream->SetPosition(0);
  return stream;
}

// Closes the group like EndGroup, but hands the list to the task queue instead of running it. The
// answer is the new task's ID, or an empty text when an inner group was closed or the group was
// cancelled.
AnsiString TrwLocalEngineObject::EndGroupAsTask(uint8_t destinationCode,
                                                const AnsiString& description, int32_t coNbr,
                                                int32_t prNbr, TDateTime eventDate) {
  TRD destination = TRD(destinationCode);
  if (!FinishGroup(destination, description, coNbr, prNbr, eventDate)) return {};
  zb::Defer empty([this] { reportList_->Clear(); });
  if (destination == TRD::rdtCancel) return {};
  if (destination == TRD::rdtPrepareVMR) destination = TRD::rdtNone;
  // On the main thread this setting replaces whatever destination the caller asked for, including
  // none. Other threads keep their destination, and the setting is not read there.
  if (!env_.notMainThread() && env_.settings()->GetBoolean("Settings\\AlwaysDoPreview"))
    destination = TRD::rdtPreview;

  Ref<IqxTaskQueue> queue = env_.taskQueue();
  if (!queue) throw zb::Exception("The task queue is not available");
  Ref<IqxRunReportTask> task = zb::As<IqxRunReportTask>(queue->CreateTask("Task Run Report", true));
  task->SetCaption("");
  // The task caption is built up in the task itself: captions "A" and "B" give "A, B". Once 255
  // bytes are reached, further captions are cut off, but their reports remain in the data that is
  // queued.
  for (int32_t i = 0; i < reportList_->Count(); ++i) {
    const AnsiString caption = task->GetCaption();
    // A long group is queued with its caption cut to what a task caption holds.
    task->SetCaption(TaskCaptionText(caption.empty()
                                         ? reportList_->GetItem(i)->Caption
                                         : caption + ", " + reportList_->GetItem(i)->Caption));
  }
  // The list is written out before the deferred clearing empties it, and rewound so that the task
  // receives it from the start.
  Ref<zb::IQxDualStream> data = reportList_->SaveToStream();
  data->SetPosition(0);
  task->SetReportData(data);
  task->SetDestination(uint8_t(destination));
  // With a user interface present the task goes in through it; otherwise it is put on the queue
  // directly.
  if (Ref<IqxQuintaraGUI> gui = env_.gui())
    gui->AddTaskToQueue(task, true);
  else
    queue->AddTask(task);
  return task->GetID();
}

// Adds an entry to the current list with its level completed now, so a bare "C" is fixed to the
// client that is current at this moment and not at the time of the run.
TrwRepParams* TrwLocalEngineObject::AddReport(int32_t reportNbr, const AnsiString& level,
                                              const TrwReportParams& params,
                                              const AnsiString& caption) {
  TrwRepParams* e = reportList_->AddReport(reportNbr, CompletedLevel(level), params);
  e->Caption = caption;
  return e;
}

// Looks a report up by its description, ignoring case, in the client, bureau and system tables in
// that order; the first match wins, so a client report hides a system report of the same
// description. When none matches, an entry with report number 0 and an empty level is added rather
// than an error raised.
TrwRepParams* TrwLocalEngineObject::AddReportByDescription(const AnsiString& description,
                                                           const TrwReportParams& params,
                                                           const AnsiString& caption) {
  AnsiString upper;
  // The cast matters: toupper is undefined for negative values, which bytes above 127 can have
  // where char is signed. Zero bytes are dropped from the search text.
  for (char c : description)
    if (c != '\0') upper += char(std::toupper(static_cast<unsigned char>(c)));
  const AnsiString condition = "UpperCase(REPORT_DESCRIPTION)=" + SqlString(upper);
  struct Table {
    char db;
    const char* prefix;
  } tables[] = {{'C', "CL"}, {'B', "SB"}, {'S', "SY"}};
  for (const Table& t : tables) {
    const AnsiString table = AnsiString(t.prefix) + "_REPORT_WRITER_REPORTS";
    if (std::optional<int32_t> nbr = env_.selectFirst(t.db, table, table + "_NBR", condition)) {
      // The client number is put in here, giving for example "C123", which CompletedLevel in
      // AddReport then leaves unchanged.
      const AnsiString level =
          t.db == 'C' ? "C" + std::to_string(env_.currentClientID()) : AnsiString(1, t.db);
      return AddReport(*nbr, level, params, caption);
    }
  }
  return AddReport(0, "", params, caption);
}

// Puts an entry the caller has already built into the group's list and returns the same pointer.
// Its level is not completed here, unlike in AddReport.
TrwRepParams* TrwLocalEngineObject::AddReportItem(TrwRepParams* item) {
  item->SetCollection(reportList_.get());
  return item;
}

// --- The facade's operations --------------------------------------------------------------

std::pair<AnsiString, AnsiString> TrwLocalEngineObject::CompileReport(const Ref<IStream>& report) {
  return facade_->CompileReport(report);
}

bool TrwLocalEngineObject::ShowInputForm(int32_t reportNbr, const AnsiString& level,
                                         TrwInputFormContainer* container, TrwReportParams& params,
                                         bool run) {
  CheckDialog();
  RWLocalWait wait;
  Ref<zb::TMemStream> report = zb::TMemStream::Create();
  LoadReportData(reportNbr, level, *report);
  return facade_->ShowInputForm(report, params, container, run);
}

bool TrwLocalEngineObject::ShowInputFormByClass(const AnsiString& className,
                                                TrwInputFormContainer* container,
                                                TrwReportParams& params, bool run) {
  CheckDialog();
  RWLocalWait wait;
  return facade_->ShowInputFormByClass(className, params, container, run);
}

// Shows the report's form modally and passes on the facade's modal result. A result of 0 is
// treated as a report without parameters: the user is told so if asked for, or else a run is
// answered with mrOk so that the caller goes on as if the form had been confirmed.
int32_t TrwLocalEngineObject::ShowInputFormModal(int32_t reportNbr, const AnsiString& level,
                                                 TrwReportParams& params, bool run,
                                                 bool noParamsMessage) {
  CheckDialog();
  int32_t result = 0;
  {
    // The inner scope switches the wait indicator off before the message below comes up.
    RWLocalWait wait;
    Ref<zb::TMemStream> report = zb::TMemStream::Create();
    LoadReportData(reportNbr, level, *report);
    result = facade_->ShowInputFormModal(report, params, run);
  }
  if (result != 0) return result;
  if (noParamsMessage) {
    QxMessageDlg("There are no parameters for this report", zb::TMsgDlgType::mtInformation,
                 zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
    return 0;
  }
  return run ? zb::mrOk : 0;
}

TrwRect TrwLocalEngineObject::GetInputFormBounds() { return facade_->GetInputFormBounds(); }

bool TrwLocalEngineObject::CloseInputForm(int32_t modalResult, TrwReportParams* params) {
  return facade_->CloseInputForm(modalResult, params);
}

// Prefers the ancestor class name stored with the report; only when that is empty are the loaded
// bytes searched for a component name.
AnsiString TrwLocalEngineObject::GetLibComponentName(int32_t reportNbr, const AnsiString& level) {
  Ref<zb::TMemStream> report = zb::TMemStream::Create();
  const TrwStoredReport stored = env_.loadReport(reportNbr, CompletedLevel(level), *report);
  if (!stored.ancestorClassName.empty()) return stored.ancestorClassName;
  return LibComponentNameOfBytes(report->GetAsString());
}

AnsiString TrwLocalEngineObject::GetClassDisplayName(const AnsiString& className) {
  return facade_->GetClassDisplayName(className);
}

void TrwLocalEngineObject::LoadReportData(int32_t reportNbr, const AnsiString& level,
                                          IStream& stream) {
  env_.loadReport(reportNbr, CompletedLevel(level), stream);
}

bool TrwLocalEngineObject::ClassInheritsFrom(const AnsiString& className,
                                             const AnsiString& ancestorClassName) {
  return facade_->ClassInheritsFrom(className, ancestorClassName);
}

// Replaces the caller's reference with the changed file. If the facade throws, the assignment does
// not happen and the caller keeps the old one.
void TrwLocalEngineObject::ChangeRWAInfo(Ref<IStream>& resultFile,
                                         const AnsiString& previewPassword,
                                         const AnsiString& printPassword) {
  resultFile = facade_->ChangeRWAInfo(resultFile, previewPassword, printPassword);
}

Ref<zb::IQxDualStream> TrwLocalEngineObject::RWAtoPDF(const Ref<IStream>& resultFile,
                                                      const TrwPDFDocInfo& info) {
  return facade_->RWAtoPDF(resultFile, info);
}

// --- Results ------------------------------------------------------------------------------

void TrwLocalEngineObject::PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                                          bool secured) {
  output_->PreviewResults(results, container, secured);
}
void TrwLocalEngineObject::PreviewResultsStream(const Ref<IStream>& results) {
  output_->PreviewResultsStream(results);
}
void TrwLocalEngineObject::PrintResults(TrwReportResults& results, const AnsiString& printerName) {
  output_->PrintResults(results, printerName);
}
void TrwLocalEngineObject::PrintResultsStream(const Ref<IStream>& results,
                                              const AnsiString& printerName) {
  output_->PrintResultsStream(results, printerName);
}
void TrwLocalEngineObject::SaveASCIIResults(TrwReportResults& results) {
  output_->SaveASCIIResults(results);
}
void TrwLocalEngineObject::SaveASCIIResultsStream(const Ref<IStream>& results) {
  output_->SaveASCIIResultsStream(results);
}
Ref<TrwReportResults> TrwLocalEngineObject::MergeGraphicResults(TrwReportResults& results,
                                                                const AnsiString& name) {
  return output_->MergeGraphicResults(results, name);
}

void TrwLocalEngineObject::PrintTaskResults(const AnsiString& taskID,
                                            const AnsiString& printerName) {
  Ref<IqxTaskQueue> queue = env_.taskQueue();
  if (!queue) throw zb::Exception("The task queue is not available");
  // A task that does not offer the printable interface is passed over without an error, whereas a
  // missing queue throws.
  if (Ref<IqxPrintableTask> task = zb::Supports<IqxPrintableTask>(queue->GetTask(taskID)))
    output_->PrintResultsStream(task->GetReportResults(), printerName);
}

// --- Look-ups and queries -----------------------------------------------------------------

Ref<TqxClientDataSet> TrwLocalEngineObject::GetReportsDataSet(
    const std::vector<AnsiString>& ancestorClasses, const AnsiString& levels,
    zb::TComponent* owner) {
  Ref<TqxClientDataSet> ds = zb::TComponent::Create<TqxClientDataSet>(owner);
  try {
    ds->AddField("Level", zb::TFieldType::ftString, 1);
    ds->AddField("Nbr", zb::TFieldType::ftInteger);
    ds->AddField("Description", zb::TFieldType::ftString, 64);
    ds->AddField("Class_Name", zb::TFieldType::ftString, 40);
    ds->AddField("Ancestor_Class_Name", zb::TFieldType::ftString, 40);
    ds->CreateDataSet();
    struct Level {
      char letter;
      const char* prefix;
    } order[] = {{'S', "SY"}, {'B', "SB"}, {'C', "CL"}};
    for (const Level& l : order) {
      if (levels.find(l.letter) == AnsiString::npos) continue;
      const AnsiString prefix = l.prefix;
      Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
      env_.customQuery(*rows,
                       "select " + prefix +
                           "_report_writer_reports_nbr, report_description, class_name, "
                           "ancestor_class_name from " +
                           prefix +
                           "_report_writer_reports_hist('now') order by ancestor_class_name",
                       l.letter);
      // The rows are sorted by ancestor, so the facade is asked once for a run of equal names and
      // the answer is reused. Ten reports under one ancestor need one round of checks, not ten.
      // The flag is needed because the first ancestor may be empty and would then equal the
      // initial previous value; it starts afresh for each level.
      bool decided = false, take = false;
      AnsiString previous;
      for (rows->First(); !rows->Eof(); rows->Next()) {
        const AnsiString ancestor = rows->Field(3)->AsString();
        if (ancestorClasses.empty()) {
          take = true;
        } else if (!decided || !zb::SameText(ancestor, previous)) {
          take = std::any_of(
              ancestorClasses.begin(), ancestorClasses.end(),
              [&](const AnsiString& a) { return facade_->ClassInheritsFrom(ancestor, a); });
          decided = true;
        }
        previous = ancestor;
        if (!take) continue;
        ds->AppendRecord({zb::Variant(AnsiString(1, l.letter)),
                          zb::Variant(rows->Field(0)->AsInteger()),
                          zb::Variant(rows->Field(1)->AsString()),
                          zb::Variant(rows->Field(2)->AsString()), zb::Variant(ancestor)});
      }
    }
    ds->First();
  } catch (...) {
    if (owner) owner->RemoveComponent(*ds);  // the dataset goes with the last reference
    throw;
  }
  return ds;
}

// Runs a query into the dataset, either locally through the facade or on the server. The server
// gets one stream, the query's bytes followed directly by the packed parameters, so the order of
// the two copies is part of the format.
void TrwLocalEngineObject::RunQuery(const Ref<IStream>& query, int32_t clientNbr, int32_t coNbr,
                                    const std::vector<std::pair<AnsiString, zb::Variant>>& params,
                                    TqxClientDataSet& dataSet, bool remote) {
  if (!remote) {
    facade_->RunQuery(query, clientNbr, coNbr, params, dataSet);
    return;
  }
  Ref<zb::TMemStream> request = zb::TMemStream::Create();
  if (query) request->CopyFrom(query, 0);
  TQxBasicParams basic;
  for (const auto& [name, value] : params) basic.AddValue(name, value);
  request->CopyFrom(basic.Stream(), 0);
  request->SetPosition(0);
  Ref<zb::IQxDualStream> answer;
  try {
    Ref<IqxRWRemoteEngine> engine = env_.remoteEngine();
    if (!engine) throw zb::Exception("The report engine of the server is not available");
    answer = engine->RunQBQuery(Ref<zb::IInterface>(zb::Identity(Ref<zb::IQxDualStream>(request))),
                                clientNbr, coNbr);
  } catch (const zb::Exception& e) {
    // The text is kept in both cases, but only the main thread gets an exception. On other threads
    // the call returns normally with the dataset untouched, so callers there have to look at the
    // error text.
    errorText_ = e.Message();
    if (!env_.notMainThread()) throw zb::Exception(errorText_);
    return;
  }
  if (answer) answer->SetPosition(0);
  dataSet.LoadFromDataPacket(answer);
}

// The registered function creates a new engine with the default environment at each call, so open
// groups and error texts are not shared between module instances.
void RegisterRWLocalModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = Ref<IqxRWLocalEngine>(TrwLocalEngineObject::Create()); },
      IqxRWLocalEngine::IID, "RW Local Module");
}

}  // namespace qx
