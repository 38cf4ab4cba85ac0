/*
 * Runs a list of reports as queue sub-tasks and lets a report steer its own re-runs through a
 * five-element run-control value. Run plants that control in each report and sends the whole list
 * out. SubTaskFinished takes each answer to HandleFirstRun or HandleRerun, and both let
 * HandleRunControl follow the command a report sent back. A command stores data in a tree and may
 * send the report out again, whole or split into parts that are joined later. ReportResults holds
 * the state between answers; once no sub-task is running, it feeds the mail room and the ASCII
 * files.
 */
#include "tasks/types/run_report_task.h"

#include <numeric>
#include <utility>
#include <vector>

#include "classlib/component/published.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "tasks/ascii_file_writer.h"
#include "tasks/types/task_fields.h"

namespace qx {

namespace {

using zb::Variant;

// A run-control value or path that cannot be followed: the re-run fails.
ZB_EXCEPTION(ERunReportControlError, zb::Exception);

// Divides a server message: AddServerMessage puts the text before it under Exceptions and the text
// after it under Warnings.
constexpr char kRunReportEndStr[] = "$ENDSTR$";
constexpr char kRunReportReturn[] = "$RETURN$";

// Element k (from 0) of a one-dimensional array.
Variant RunControlElement(const Variant& array, int32_t k) {
  // Positions count from the array's own low bound, so a control reads the same whether its array
  // starts at 0 or at 1. Path elements differ: they are used as real array indexes.
  return array.GetElement(array.LowBound(1) + k);
}
void SetRunControlElement(Variant& array, int32_t k, const Variant& value) {
  array.PutElement(array.LowBound(1) + k, value);
}

// True for a one-dimensional array of at least `count` elements.
bool IsRunControlArray(const Variant& value, size_t count) {
  return value.IsArray() && value.DimCount() == 1 && value.ElementCount() >= count;
}

// Path element k as an index; raises for a path that is no array of numbers.
int32_t RunControlPathIndex(const Variant& path, int32_t k) {
  const Variant element = RunControlElement(path, k);
  if (!zb::VarIsNumeric(element)) throw ERunReportControlError("a path element is not a number");
  return element.AsInteger();
}

int32_t RunControlPathLength(const Variant& path) {
  if (!path.IsArray() || path.DimCount() != 1)
    throw ERunReportControlError("the path is not a list");
  return int32_t(path.ElementCount());
}

// The node of the tree that the first `depth` elements of the path reach.
Variant RunControlTreeAt(const Variant& tree, const Variant& path, int32_t depth) {
  // Depth 0 returns the whole tree, which command 3 relies on when the parent of a one-element
  // path is empty.
  Variant node = tree;
  for (int32_t k = 0; k < depth; ++k) {
    const int32_t index = RunControlPathIndex(path, k);
    if (!node.IsArray() || node.DimCount() != 1 || index < node.LowBound(1) ||
        index > node.HighBound(1))
      throw ERunReportControlError("the path leaves the data tree");
    node = node.GetElement(index);
  }
  return node;
}

// tree[path[depth]][path[depth+1]]... := value (every element of the path is used).
void RunControlPutAt(Variant& tree, const Variant& path, int32_t depth, const Variant& value) {
  const int32_t length = RunControlPathLength(path);
  if (length == 0) throw ERunReportControlError("the path is empty");
  const int32_t index = RunControlPathIndex(path, depth);
  if (!tree.IsArray() || tree.DimCount() != 1 || index < tree.LowBound(1) ||
      index > tree.HighBound(1))
    throw ERunReportControlError("the path leaves the data tree");
  if (depth + 1 == length) {
    tree.PutElement(index, value);
    return;
  }
  // The child is a local value, so each level has to write its changed child back. With tree [[a,
  // b]], path [0, 1] and value x, the inner call turns [a, b] into [a, x] and the outer one stores
  // that at index 0. A path that leaves the tree raises before the first write, so the tree is
  // then unchanged.
  Variant child = tree.GetElement(index);
  RunControlPutAt(child, path, depth + 1, value);
  tree.PutElement(index, child);
}

// The path without its last element (a new array of Variants).
Variant RunControlParentPath(const Variant& path) {
  const int32_t length = RunControlPathLength(path);
  if (length == 0) throw ERunReportControlError("the path is empty");
  // [0, 2] gives [0], and [0] gives an empty list, which stands for the root of the tree.
  std::vector<Variant> parts;
  for (int32_t k = 0; k + 1 < length; ++k) parts.push_back(RunControlElement(path, k));
  return zb::VarArrayOf(parts);
}

// The path with one more element (Integer 0) at its end.
std::vector<Variant> RunControlLongerPath(const Variant& path) {
  const int32_t length = RunControlPathLength(path);
  std::vector<Variant> parts;
  for (int32_t k = 0; k < length; ++k) parts.push_back(RunControlElement(path, k));
  // A placeholder that command 2 overwrites with each part's number: [0] becomes [0, 0] here and
  // then [0, 1], [0, 2] and so on.
  parts.push_back(Variant(int32_t(0)));
  return parts;
}

// The "__RunControl" value among the parameters, or Unassigned.
Variant RunControlValueOf(const TrwReportParams& params) {
  const TrwReportParam* param = params.FindParam(kRunControlParam);
  return param ? param->Value() : Variant();
}

void SetRunControlValue(TrwReportParams& params, const Variant& value) {
  // Replaces the control it finds, so a repeated call does not add a second one.
  if (TrwReportParam* param = params.FindParam(kRunControlParam))
    param->SetValue(value);
  else
    params.AddParam(kRunControlParam, value);
}

// The command of a run-control value; 0 (none) for anything that is no command.
int32_t RunControlCommand(const Variant& control) {
  // This also covers a report that sent no control, since RunControlValueOf then gives Unassigned.
  if (!IsRunControlArray(control, 5)) return 0;
  try {
    return RunControlElement(control, 1).AsInteger();
  } catch (const zb::Exception&) {
    return 0;
  }
}

// The lines of a text as the platform's Text property splits them (CR, LF or CR LF).
std::vector<AnsiString> RunReportMessageLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == AnsiString::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // A CR LF pair counts as one break, and a break at the very end adds no empty line:
    // "a\r\n\r\nb\n" gives "a", "" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

AnsiString ReplaceAllText(AnsiString text, const AnsiString& what, const AnsiString& with) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (size_t at = text.find(what); at != AnsiString::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// ---- TQxRunReportTaskProxy

void TQxRunReportTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  TQxPrintableTaskProxy::WriteSelfToStream(stream);
  // The nested stream follows the printable part, and ReadSelfFromStream takes them in the same
  // order.
  stream.WriteStream(reportData_);
}

void TQxRunReportTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  TQxPrintableTaskProxy::ReadSelfFromStream(stream, revision);
  reportData_ = ReadNestedTaskStream(stream, true);
}

Variant InitialRunControl() {
  // The elements are, in order, a text, the command (0 for none), the data tree, the path and the
  // value. The tree starts as a single Null with the path [0] pointing at it, so a first put at
  // [0] replaces that Null with the report's own data.
  return zb::VarArrayOf({Variant(AnsiString("Init")), Variant(int8_t(0)),
                         zb::VarArrayOf({Variant::Null()}), zb::VarArrayOf({Variant(uint8_t(0))}),
                         Variant::Null()});
}

Ref<IqxVmrEngine> OptionalContextVmrEngine() {
  // The context is checked before the module register, and the register before the engine is asked
  // for. Where one of them is missing the result is null, and SubmitResultsToMailRoom then returns
  // false.
  if (!Context()) return nullptr;
  Ref<IqxModuleRegister> modules = Mainboard()->ModuleRegister();
  if (!modules || !modules->FindModule(IqxVmrEngine::IID)) return nullptr;
  return ContextVmrEngine();
}

bool SubmitResultsToMailRoom(Ref<zb::IQxDualStream>& results) {
  Ref<IqxVmrEngine> engine = OptionalContextVmrEngine();
  if (!engine || !results) return false;
  results->SetPosition(0);
  // The engine replaces the stream by one of the results it did not take: what it
  // delivered leaves the task, so it is neither submitted nor printed again.
  const bool submitted = engine->SubmitResultsStream(results);
  // This may be a different stream from the one the caller passed in; it is rewound for whoever
  // reads it next.
  results->SetPosition(0);
  return submitted;
}

// ---- TRunReportQueueTask

ZB_PUBLISHED(TRunReportQueueTask, TDefRunReportQueueTask,
             zb::Published("ThreadPriority", &TRunReportQueueTask::ThreadPriority))

ZB_PUBLISHED(TRunReportThreadQueueTask, TParallelQueueTask)

void TRunReportQueueTask::DoOnConstruction() {
  TDefRunReportQueueTask::DoOnConstruction();
  // Unless it is set otherwise later, the parts of a split run get the same priority as the task
  // has at this point.
  ThreadPriority = Priority;
}

Ref<IqxTask> TRunReportQueueTask::CreateQueueTask() {
  Ref<IqxRunReportTask> task = NewQueueTaskAs<IqxRunReportTask>(kRunReportTaskType);
  task->SetReportData(ReportList);
  task->SetDestination(uint8_t(Destination));
  return task;
}

Ref<zb::IInterface> TRunReportQueueTask::PrintJob() {
  // For rdtVMR this offers what the mail room left in ReportResults.
  if (Destination == TrwReportDestination::rdtPrinter ||
      Destination == TrwReportDestination::rdtVMR)
    return ReportResults;
  return nullptr;
}

void TRunReportQueueTask::Run() {
  TDefRunReportQueueTask::Run();
  // Command 2 switches Priority to ThreadPriority for its parts, and commands 1 and 3 go back to
  // this value.
  savedPriority_ = Priority;
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  ReportList->SetPosition(0);
  list->LoadFromStream(ReportList);
  // HandleRunControl builds its requests from the control stored here, and a report without one
  // cannot have its commands followed.
  for (int32_t i = 0; i < list->Count(); ++i)
    list->GetItem(i)->Params().AddParam(kRunControlParam, InitialRunControl());
  zb::CopyStream(list->SaveToStream(), ReportList);
  ReportList->SetPosition(0);
  // The empty text before the final 0 marks the first run; Resubmit puts the report's index in
  // that place.
  AddSubTask("Report(s)", 2, ClientID, "RunReports", "", ReportList, "", "", 0);
}

void TRunReportQueueTask::SubTaskFinished(const Ref<IBasicQueueSubTask>& subTask) {
  TDefRunReportQueueTask::SubTaskFinished(subTask);
  const Ref<zb::IQxDualStream> results = subTask->GetResults();
  if (results) {
    // A working copy of the list: nothing here writes it back.
    Ref<TrwReportList> list = zb::Construct<TrwReportList>();
    ReportList->SetPosition(0);
    list->LoadFromStream(ReportList);
    if (!subTask->GetText().empty())
      HandleRerun(subTask, *list);
    else
      HandleFirstRun(results, *list);
    // The mail room takes out what it delivers, which moves the later results up: while a
    // re-run is outstanding its report would be delivered unfinished and its index would
    // point at another report's result, so the set goes to the mail room once all are in.
    if (Destination == TrwReportDestination::rdtVMR && SubTasksRunning() == 0) SubmitToMailRoom();
    if (HelperStatusText().empty() && SubTasksRunning() == 0 &&
        (Destination == TrwReportDestination::rdtPrinter ||
         Destination == TrwReportDestination::rdtVMR))
      SaveAsciiResults();
  }
  // Also reached when the last sub-task brought no results, so that the results of earlier ones
  // still go to the mail room.
  if (SubTasksRunning() == 0 && Destination == TrwReportDestination::rdtVMR) SubmitToMailRoom();
  AddServerMessage(subTask->GetMessage(), subTask->GetServerName());
}

void TRunReportQueueTask::HandleFirstRun(const Ref<zb::IQxDualStream>& results,
                                         TrwReportList& list) {
  zb::CopyStream(results, ReportResults);
  Ref<TrwReportResults> accumulated = zb::Construct<TrwReportResults>();
  ReportResults->SetPosition(0);
  accumulated->LoadFromStream(ReportResults);
  for (int32_t i = 0; i < accumulated->Count(); ++i) {
    TrwReportResult& result = *accumulated->GetItem(i);
    // A failed report keeps its error message, and no command is taken from it.
    if (!result.ErrorMessage.empty()) continue;
    try {
      HandleRunControl(result, i, list, *accumulated);
    } catch (const ERunReportControlError& error) {
      // One report's bad control is recorded and the loop goes on, so the other reports still have
      // their commands followed.
      FailedRerun(zb::IntToStr(i), error.Message());
    }
  }
  zb::CopyStream(accumulated->SaveToStream(), ReportResults);
  ReportResults->SetPosition(0);
}

void TRunReportQueueTask::HandleRerun(const Ref<IBasicQueueSubTask>& subTask, TrwReportList& list) {
  const AnsiString indexText = subTask->GetText();
  Ref<TrwReportResults> accumulated = zb::Construct<TrwReportResults>();
  ReportResults->SetPosition(0);
  accumulated->LoadFromStream(ReportResults);
  Ref<TrwReportResults> returned = zb::Construct<TrwReportResults>();
  const Ref<zb::IQxDualStream> results = subTask->GetResults();
  results->SetPosition(0);
  returned->LoadFromStream(results);

  // -1 stands for a text that is no number, so the range check below turns it down together with
  // negative and too large indexes.
  int32_t index = -1;
  try {
    index = zb::StrToInt(indexText);
  } catch (const zb::Exception&) {
  }
  if (index < 0 || index >= accumulated->Count()) {
    FailedRerun(indexText, "no such report among the results");
    return;
  }
  if (returned->Count() == 0) {
    FailedRerun(indexText, "the run returned no result");
    return;
  }
  TrwReportResult& first = *returned->GetItem(0);
  if (!first.ErrorMessage.empty() || !subTask->GetMessage().empty()) {
    // No command is followed after a failure, but the result still replaces the stored one below,
    // so that its error message is kept.
    HandSubTaskText(indexText);
  } else {
    try {
      HandleRunControl(first, index, list, *accumulated);
    } catch (const ERunReportControlError& error) {
      FailedRerun(indexText, error.Message());
    }
  }
  // This has to come after HandleRunControl: command 3 still needs the parts gathered in this
  // entry, and assigning first would overwrite them.
  accumulated->GetItem(index)->Assign(&first);
  zb::CopyStream(accumulated->SaveToStream(), ReportResults);
  ReportResults->SetPosition(0);
}

void TRunReportQueueTask::HandleRunControl(TrwReportResult& result, int32_t index,
                                           TrwReportList& list, TrwReportResults& accumulated) {
  const Variant control = RunControlValueOf(result.ReturnValues());
  const int32_t command = RunControlCommand(control);
  // Without a command the result stands as the report's answer. A number above 3 matches no branch
  // below and sends nothing out.
  if (command <= 0) return;
  if (index >= list.Count()) throw ERunReportControlError("no such report in the list");
  // This is the control that Run stored, since the list is loaded afresh for each answer and
  // changes to it are not written back. Data from earlier commands is not in its tree, so command
  // 3 takes that from the accumulated results.
  Variant request = RunControlValueOf(list.GetItem(index)->Params());
  if (!IsRunControlArray(request, 5)) throw ERunReportControlError("the report has no run control");
  try {
    const Variant path = RunControlElement(control, 3);
    const Variant value = RunControlElement(control, 4);
    // The report gets its own text back, while command and value are cleared so that the request
    // itself carries no order.
    SetRunControlElement(request, 0, RunControlElement(control, 0));
    SetRunControlElement(request, 1, Variant(int8_t(0)));
    SetRunControlElement(request, 4, Variant::Null());
    // Command 1 stores the value and runs the report once more. With the starting tree [Null],
    // path [0] and value v, the report receives the tree [v].
    if (command == 1) {
      Variant tree = RunControlElement(request, 2);
      RunControlPutAt(tree, path, 0, value);
      SetRunControlElement(request, 2, tree);
      SetRunControlValue(result.ReturnValues(), request);
      Priority = savedPriority_;
      Resubmit(list, index, request);
    } else if (command == 2) {
      // Command 2 splits the run: the value is a list, and the report runs once for each element.
      // With the starting path [0] and three elements, the requests carry the paths [0, 0], [0, 1]
      // and [0, 2], each with the full list in the tree.
      Variant tree = RunControlElement(request, 2);
      RunControlPutAt(tree, path, 0, value);
      if (!value.IsArray() || value.DimCount() != 1)
        throw ERunReportControlError("the value is not a list");
      std::vector<Variant> longer = RunControlLongerPath(RunControlElement(request, 3));
      // Checked before anything is resubmitted: the same path takes the empty array below.
      Variant emptied = tree;
      // The kept tree gets an array of the same bounds with unassigned elements, in which command
      // 3 collects the answers. An element that is still unassigned marks a part yet to come.
      RunControlPutAt(
          emptied, path, 0,
          zb::VarArrayCreate(std::span<const zb::VarArrayBound>(value.Bounds()), zb::varVariant));
      std::vector<int32_t> order(value.ElementCount());
      std::iota(order.begin(), order.end(), 0);
      // An empty list has nothing to shuffle, and order.size() - 1 would wrap around to a huge
      // upper limit.
      if (!order.empty()) {
        std::uniform_int_distribution<size_t> pick(0, order.size() - 1);
        // The parts go out in random order; swapping keeps each element number in the list exactly
        // once.
        for (int pass = 0; pass < 10; ++pass)
          for (size_t i = 0; i < order.size(); ++i) std::swap(order[i], order[pick(random_)]);
      }
      SetRunControlElement(request, 2, tree);
      Priority = ThreadPriority;
      for (int32_t element : order) {
        // Resubmit saves each request to a stream of its own, so the next pass can overwrite the
        // path in the same list item.
        longer.back() = Variant(element);
        SetRunControlElement(request, 3, zb::VarArrayOf(longer));
        Resubmit(list, index, request);
      }
      // The result keeps the emptied tree, not the full one that was sent out. Its path is left
      // over from the last part, and command 3 replaces it when all parts are in.
      SetRunControlElement(request, 3, zb::VarArrayOf(longer));
      SetRunControlElement(request, 2, emptied);
      SetRunControlValue(result.ReturnValues(), request);
    } else if (command == 3) {
      if (index >= accumulated.Count())
        throw ERunReportControlError("no such report among the results");
      // Command 3 hands in the answer of one part. It goes into the tree kept with the accumulated
      // result, because that is where the answers of the earlier parts are.
      Variant all = RunControlValueOf(accumulated.GetItem(index)->ReturnValues());
      if (!IsRunControlArray(all, 5))
        throw ERunReportControlError("the results hold no run control");
      Variant tree = RunControlElement(all, 2);
      RunControlPutAt(tree, path, 0, value);
      SetRunControlElement(all, 2, tree);
      // The sibling parts lie under the parent path: for [0, 2] they are the elements of tree[0].
      // While one of them is unassigned, the answer is only stored. The answer that fills the last
      // gap sends the report out once more, with the joined tree and the path [0].
      const Variant parent = RunControlParentPath(path);
      const Variant parts = RunControlTreeAt(tree, parent, RunControlPathLength(parent));
      bool filled = parts.IsArray();
      for (size_t i = 0; filled && i < parts.ElementCount(); ++i)
        filled = !parts.ElementAt(i).IsEmpty();
      if (filled) {
        SetRunControlElement(all, 3, parent);
        SetRunControlElement(request, 3, parent);
        SetRunControlElement(request, 2, tree);
      }
      // Stored even while parts are missing, because HandleRerun overwrites the accumulated entry
      // with this result and the answers gathered so far would be lost.
      SetRunControlValue(result.ReturnValues(), all);
      if (filled) {
        Priority = savedPriority_;
        Resubmit(list, index, request);
      }
    }
  } catch (const zb::EVariantError& error) {
    // Values the report sent that do not fit (element types, bounds); the helper's own
    // errors pass on.
    throw ERunReportControlError(error.Message());
  }
}

void TRunReportQueueTask::Resubmit(TrwReportList& list, int32_t index, const Variant& request) {
  SetRunControlValue(list.GetItem(index)->Params(), request);
  Ref<TrwReportList> single = zb::Construct<TrwReportList>();
  // The new list holds just this report, so the others are not run again. Its result therefore
  // comes back as item 0, and the index sent as text tells HandleRerun which entry to replace.
  single->Add()->Assign(list.GetItem(index));
  Ref<zb::IQxDualStream> stream = single->SaveToStream();
  stream->SetPosition(0);
  AddSubTask("Request", 2, ClientID, "RunReports", "", stream, "", zb::IntToStr(index), 0);
}

void TRunReportQueueTask::FailedRerun(const AnsiString& indexText, const AnsiString& reason) {
  Exceptions->Add("Re-run of report " + indexText + " failed: " + reason);
  HandSubTaskText(indexText);
}

void TRunReportQueueTask::SubmitToMailRoom() {
  if (SubmitResultsToMailRoom(ReportResults)) Notes->Add(kMailRoomSubmittedNote);
}

void TRunReportQueueTask::SaveAsciiResults() {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  ReportResults->SetPosition(0);
  results->LoadFromStream(ReportResults);
  ReportResults->SetPosition(0);
  for (int32_t i = 0; i < results->Count(); ++i) {
    const TrwReportResult& result = *results->GetItem(i);
    if (result.FileName.empty() || result.ReportType != TReportType::rtASCIIFile ||
        !zb::StreamHasData(result.Data))
      continue;
    try {
      SaveAsciiFile(result.FileName, result.Data);
      Notes->Add("Saved ASCII file for report " + result.ReportName +
                 ". File name is: " + result.FileName);
    } catch (const zb::Exception& error) {
      // A file that cannot be saved becomes a warning, and the loop goes on with the remaining
      // reports.
      Warnings->Add("Failed to save ASCII file for report " + result.ReportName +
                    ". Given error is: " + error.Message());
    }
  }
}

void TRunReportQueueTask::AddServerMessage(const AnsiString& message,
                                           const AnsiString& serverName) {
  // The markers become CR first, so that the line splitting below works on both halves of the
  // message.
  AnsiString text = ReplaceAllText(message, kRunReportReturn, "\r");
  const AnsiString head = "Server: " + serverName + "\r";
  const size_t endStr = text.find(kRunReportEndStr);
  // From server S, "A$RETURN$B$ENDSTR$C" adds "Server: S", "C" and an empty line to Warnings, then
  // "Server: S", "A", "B" and an empty line to Exceptions. Without the marker the whole text goes
  // to Exceptions.
  if (endStr != AnsiString::npos) {
    for (const AnsiString& line :
         RunReportMessageLines(head + text.substr(endStr + sizeof(kRunReportEndStr) - 1)))
      Warnings->Add(line);
    Warnings->Add("");
    // Cuts off the marker and what follows it. A message that begins with the marker leaves
    // nothing here and so adds no exception.
    text.resize(endStr);
  }
  if (!text.empty()) {
    for (const AnsiString& line : RunReportMessageLines(head + text)) Exceptions->Add(line);
    Exceptions->Add("");
  }
}

}  // namespace qx
