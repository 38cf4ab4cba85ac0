/*
 * Runs a queued job as a chain of named phases, with requests doing the work between them. RunTask
 * activates "Begin"; later calls let SchedulePhases pick further phases from the route names of
 * finished requests, and once no unfinished request is left, "End" leads to Finish. ActivatePhase
 * counts the phases and saves the requests in a folder per phase, from which Open restores the
 * task after a restart. Until Open has set the file names, WriteStateFile and SaveRequests do
 * nothing. The fields share one lock that nested calls take again (SetState calls ClockNow, for
 * example), so it has to be recursive.
 */
#include "tasks/engine/custom_task.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/error_text.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "data/query_objects.h"
#include "data/utils/resource_locks.h"
#include "framework/core/mainboard.h"
#include "framework/settings/settings_interfaces.h"
#include "framework/values/task_info.h"
#include "tasks/engine/task_files.h"
#include "tasks/task_stream_form.h"

namespace qx {

namespace {

// A registered phase operation, held by the sorted phase list.
class TqxTaskPhaseEntry : public zb::TInterfacedObject {
 public:
  // Receives the requests that led to the phase: one for a Stop or Fork route, the whole group for
  // a Merge, an empty list for "Begin" and "End".
  TqxTaskPhase operation;
};

// Rethrows the stored error just to test its type. RunTask uses the answer to leave an EAbort's
// own message out of the exceptions text; the task is terminated either way.
bool TaskAbortInFlight(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const zb::EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The phase of a route name: the text before the first ".".
AnsiString RoutePhase(const AnsiString& route) { return route.substr(0, route.find('.')); }

// Compares the tail without regard to case: for "Load.Stop" and ".Stop" the last 5 characters are
// taken. The length test must come first, since size() - n is unsigned and would wrap for a route
// shorter than the suffix.
bool RouteEndsWith(const AnsiString& route, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return route.size() >= n && zb::SameText(route.substr(route.size() - n), suffix);
}

// A query value text with its single quotes doubled.
AnsiString QuotedSqlText(const AnsiString& text) {
  // Keeps a quote inside the text from ending the SQL literal it is placed in: O'Neil becomes
  // O''Neil.
  AnsiString out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The Integer in the first column of the first row; 0 for none or Null.
int32_t FirstPriorityValue(const Ref<IqxDataSet>& rows) {
  // Callers read 0 as "no priority set here" and go on to the next source, so a stored priority of
  // 0 counts as absent too.
  if (!rows || rows->RecordCount() == 0) return 0;
  rows->First();
  std::vector<zb::TzbField*> fields = rows->Fields();
  if (fields.empty()) return 0;
  return zb::VarToIntOrZero(fields.front()->Value());
}

// Looks up PRIORITY through the named query, whose table, column and condition are filled in as
// macros. The condition goes in as SQL text, so values in it must already be quoted by the caller.
int32_t CurrentRowPriority(const AnsiString& table, const AnsiString& condition) {
  Ref<TqxQuery> query = TqxQuery::Create("GenericSelectCurrentWithCondition", 1);
  query->GetMacros()->AddValue("TABLENAME", zb::Variant(table));
  query->GetMacros()->AddValue("COLUMNS", zb::Variant(AnsiString("PRIORITY")));
  query->GetMacros()->AddValue("CONDITION", zb::Variant(condition));
  return FirstPriorityValue(query->GetResult());
}

// The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative, compare
// below 0x20 and be taken for a control character.
bool HasControlCharacter(const AnsiString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

// In this format nn stands for the minutes, as mm is taken by the month.
AnsiString TaskLogStamp(double moment) {
  return zb::FormatDateTime("mm/dd/yy h:nn:ss am/pm", moment);
}

// ---- Construction

void TqxCustomTask::DoOnConstruction() {
  // The base collection is set up first because the name and the requests live in it. The phase
  // list gets its rules before RegisterPhases fills it: sorted for Find, blind to case, and
  // raising an error on a second phase of the same name instead of silently keeping two.
  zb::TzbCollection::DoOnConstruction();
  asyncCalls_ = TqxAsyncCalls::Create();
  SetName(NewTaskID());
  priority_ = GetDefaultPriority();
  daysToStayInQueue_ = 3;
  phases_ = zb::TzbStringList::Create(false);
  phases_->SetCaseSensitive(false);
  phases_->SetSorted(true);
  phases_->SetDuplicates(zb::dupError);
  RegisterPhases();
  // A thread without an account (the dummy context, or none) gives empty credentials.
  if (Ref<IqxContext> context = Context())
    if (Ref<IqxUserAccount> account = context->GetUserAccount()) {
      // The credentials are copied now, from the account of the constructing thread. RunTask later
      // logs on with these copies, whichever thread it runs on, unless SetCredentials has replaced
      // them.
      domain_ = account->GetDomain();
      user_ = account->GetUserName();
      password_ = account->GetPassword();
    }
  // Assigned directly and not through SetState, so construction does not count as a change in
  // lastChange_.
  state_ = kTaskQueued;
}

// The string list holds objects, not functions, so the operation is wrapped in an entry that
// ActivatePhase casts back. The name must match the part of a route before its first dot.
void TqxCustomTask::RegisterPhase(const AnsiString& name, TqxTaskPhase operation) {
  Ref<TqxTaskPhaseEntry> entry = zb::Construct<TqxTaskPhaseEntry>();
  entry->operation = std::move(operation);
  phases_->AddObject(name, entry);
}

// RunTask activates "Begin" and "End" by name, so both must be registered; ActivatePhase asserts
// on an unknown name, and that would terminate the task. The lambdas hold a bare this, which is
// enough because the list is a field of the same task.
void TqxCustomTask::RegisterPhases() {
  RegisterPhase("Begin", [this](const TqxTaskRequests& r) { PhaseBegin(r); });
  RegisterPhase("End", [this](const TqxTaskRequests& r) { PhaseEnd(r); });
}

void TqxCustomTask::PhaseBegin(const TqxTaskRequests&) { startTime_ = ClockNow(); }

// Finish comes first so that the queue, when told, already finds the final state and status.
void TqxCustomTask::PhaseEnd(const TqxTaskRequests&) {
  Finish();
  NotifyQueue();
}

// ---- Values

void TqxCustomTask::SetCredentials(const AnsiString& domain, const AnsiString& user,
                                   const AnsiString& password) {
  std::lock_guard guard(Mutex());
  domain_ = domain;
  user_ = user;
  password_ = password;
}

// Each getter returns a copy made under the lock, so a text being appended by another thread is
// not read half changed.
#define QX_TASK_GETTER(Type, Name, field) \
  Type TqxCustomTask::Name() {            \
    std::lock_guard guard(Mutex());       \
    return field;                         \
  }
QX_TASK_GETTER(int32_t, GetNumber, number_)
QX_TASK_GETTER(AnsiString, GetUser, user_)
QX_TASK_GETTER(AnsiString, GetDomain, domain_)
QX_TASK_GETTER(int32_t, GetPriority, priority_)
QX_TASK_GETTER(AnsiString, GetNotificationEmail, notificationEmail_)
QX_TASK_GETTER(bool, GetSendEmailNotification, sendEmailNotification_)
QX_TASK_GETTER(uint8_t, GetNotificationCondition, notificationCondition_)
QX_TASK_GETTER(double, GetLastChange, lastChange_)
QX_TASK_GETTER(uint8_t, GetState, state_)
QX_TASK_GETTER(AnsiString, GetCaption, caption_)
QX_TASK_GETTER(AnsiString, GetStatus, status_)
QX_TASK_GETTER(AnsiString, GetLog, log_)
QX_TASK_GETTER(AnsiString, GetExceptions, exceptions_)
QX_TASK_GETTER(AnsiString, GetWarnings, warnings_)
QX_TASK_GETTER(AnsiString, GetNotes, notes_)
QX_TASK_GETTER(bool, GetSeenByUser, seenByUser_)
QX_TASK_GETTER(int32_t, GetDaysToStayInQueue, daysToStayInQueue_)
QX_TASK_GETTER(double, GetStartTime, startTime_)
QX_TASK_GETTER(Ref<IqxContext>, RunContext, runContext_)
QX_TASK_GETTER(AnsiString, GetStateFileName, stateFileName_)
QX_TASK_GETTER(AnsiString, GetWorkFolder, workFolder_)
QX_TASK_GETTER(int32_t, GetPhaseCounter, phaseCounter_)
#undef QX_TASK_GETTER

void TqxCustomTask::SetPriority(int32_t value) {
  // Requests present now take over the new value as well, so that calls already made for them can
  // be moved to the new priority.
  std::lock_guard guard(Mutex());
  priority_ = value;
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot()) request->UpdateCallPriority(value);
}

// Unlike SetState and SetStatus, these setters leave lastChange_ alone.
#define QX_TASK_SETTER(Type, Name, field) \
  void TqxCustomTask::Name(Type value) {  \
    std::lock_guard guard(Mutex());       \
    field = value;                        \
  }
QX_TASK_SETTER(const AnsiString&, SetNotificationEmail, notificationEmail_)
QX_TASK_SETTER(bool, SetSendEmailNotification, sendEmailNotification_)
QX_TASK_SETTER(uint8_t, SetNotificationCondition, notificationCondition_)
QX_TASK_SETTER(const AnsiString&, SetCaption, caption_)
QX_TASK_SETTER(int32_t, SetNumber, number_)
QX_TASK_SETTER(int32_t, SetDaysToStayInQueue, daysToStayInQueue_)
#undef QX_TASK_SETTER

void TqxCustomTask::SetState(uint8_t value) {
  std::lock_guard guard(Mutex());
  state_ = value;
  lastChange_ = ClockNow();
}

void TqxCustomTask::SetStatus(const AnsiString& value) {
  std::lock_guard guard(Mutex());
  status_ = value;
  lastChange_ = ClockNow();
}

void TqxCustomTask::AddException(const AnsiString& text) {
  std::lock_guard guard(Mutex());
  AppendTaskText(exceptions_, text);
  lastChange_ = ClockNow();
}

void TqxCustomTask::AddWarning(const AnsiString& text) {
  std::lock_guard guard(Mutex());
  AppendTaskText(warnings_, text);
  lastChange_ = ClockNow();
}

void TqxCustomTask::AddNote(const AnsiString& text) {
  std::lock_guard guard(Mutex());
  AppendTaskText(notes_, text);
  lastChange_ = ClockNow();
}

// An empty text adds no line but still moves lastChange_, so it can serve as a bare sign of
// activity. Every line begins with a carriage return, the first one included, and its stamp is the
// same moment as lastChange_.
void TqxCustomTask::AddLogLine(const AnsiString& text) {
  std::lock_guard guard(Mutex());
  lastChange_ = ClockNow();
  if (text.empty()) return;
  log_ += '\r';
  log_ += TaskLogStamp(lastChange_);
  log_ += "   ";
  log_ += text;
}

void TqxCustomTask::SetChangeSink(const Ref<IqxTaskChangeSink>& sink) {
  std::lock_guard guard(Mutex());
  sink_ = sink;
}

void TqxCustomTask::SetClock(TqxTaskClock clock) {
  std::lock_guard guard(Mutex());
  clock_ = std::move(clock);
}

// Takes the clock given to SetClock, or the system time if none is set. The clock function runs
// under the task's lock.
double TqxCustomTask::ClockNow() {
  std::lock_guard guard(Mutex());
  return clock_ ? clock_() : zb::Now();
}

// The given function replaces SharedDatabaseDisabled in UpdateWaitingState. It has to return true
// when the database is disabled, which keeps waiting requests from being executed.
void TqxCustomTask::SetSharedDatabaseCheck(std::function<bool()> check) {
  std::lock_guard guard(Mutex());
  sharedDatabaseCheck_ = std::move(check);
}

// The sink is copied under the lock and called after this guard has been released. Its exceptions
// are swallowed: the method is noexcept, so one getting out would end the process.
void TqxCustomTask::NotifyQueue() noexcept {
  Ref<IqxTaskChangeSink> sink;
  {
    std::lock_guard guard(Mutex());
    sink = sink_;
  }
  if (!sink) return;
  try {
    sink->TaskStateChanged();
  } catch (...) {
  }
}

// Masks the password in error texts before they are stored. An empty password returns early
// because an empty search text matches at every position. The search resumes 3 characters on,
// behind the inserted stars: with password "ab", "ab ab" becomes "*** ab", and the next search
// from 3 finds the one at 4. Searching the stars again would never end for a password of "*".
AnsiString TqxCustomTask::WithoutPassword(AnsiString text) {
  std::lock_guard guard(Mutex());
  if (password_.empty()) return text;
  for (size_t at = text.find(password_); at != AnsiString::npos; at = text.find(password_, at + 3))
    text.replace(at, password_.size(), "***");
  return text;
}

void TqxCustomTask::AddRequest(const Ref<TqxTaskRequest>& request) {
  std::lock_guard guard(Mutex());
  AddChild(request);
}

// Returns a separate list, so callers can add or remove requests while they walk through it. The
// children come in collection order, and those that are not requests are skipped. It takes no
// guard of its own; its callers here hold the lock.
TqxTaskRequests TqxCustomTask::RequestSnapshot() {
  TqxTaskRequests requests;
  for (const Ref<zb::IInterface>& child : Snapshot())
    if (auto* request = dynamic_cast<TqxTaskRequest*>(child.get())) requests.emplace_back(request);
  return requests;
}

// The list is filled once, so requests added or removed later do not show in it.
Ref<zb::IzbList> TqxCustomTask::GetRequests() {
  std::lock_guard guard(Mutex());
  Ref<zb::IzbList> list = zb::Construct<zb::TzbList>();
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot())
    list->Add(Ref<IqxTaskRequest>(request));
  return list;
}

// ---- Stream form

void TqxCustomTask::WriteSelfToStream(zb::IQxDualStream& stream) {
  // The collection's part precedes the task's common part, and ReadSelfFromStream has to read them
  // in the same order.
  std::lock_guard guard(Mutex());
  zb::TzbCollection::WriteSelfToStream(stream);
  TqxTaskStreamForm::Write(*this, stream);
}

void TqxCustomTask::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  std::lock_guard guard(Mutex());
  zb::TzbCollection::ReadSelfFromStream(stream, revision);
  // The ID read from the stream goes through SetName, because a task's ID is kept as its object
  // name. It replaces the one DoOnConstruction generated.
  TqxTaskStreamForm::Read(*this, stream, [this](const AnsiString& id) { SetName(id); });
}

// The layout of state.tmp: the values that change as the task runs. The stream carries no field
// names or version, so ReadState must read the same types in the same order, and a new field has
// to be added to both at the same place.
void TqxCustomTask::WriteState(zb::IQxDualStream& stream) {
  std::lock_guard guard(Mutex());
  stream.WriteByte(state_);
  stream.WriteDouble(lastChange_);
  stream.WriteInteger(phaseCounter_);
  stream.WriteInteger(priority_);
  stream.WriteShortString(caption_);
  stream.WriteString(status_);
  stream.WriteString(log_);
  stream.WriteString(exceptions_);
  stream.WriteString(warnings_);
}

void TqxCustomTask::ReadState(zb::IQxDualStream& stream) {
  std::lock_guard guard(Mutex());
  state_ = stream.ReadByte();
  lastChange_ = ReadTaskDateTime(stream);
  phaseCounter_ = stream.ReadInteger();
  priority_ = stream.ReadInteger();
  caption_ = stream.ReadShortString();
  status_ = stream.ReadString();
  log_ = stream.ReadString();
  exceptions_ = stream.ReadString();
  warnings_ = stream.ReadString();
}

// ---- Running

bool TqxCustomTask::RunTask() {
  // The thread's own context is put aside for the run and comes back on every way out, exceptions
  // included. The lock guard is declared after the deferred pop and so is released before it.
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  manager->PushThreadContext();
  zb::Defer popContext([&] { manager->PopThreadContext(); });
  std::lock_guard guard(Mutex());
  bool waitingToStart = false;
  try {
    zb::CheckCondition(state_ != kTaskFinished, "Attempt to run finished task");
    // Created on the first run and reused by later ones until Finish drops it, so credentials set
    // after that first run do not reach it. A restored task has none yet and logs on again here.
    if (!runContext_)
      runContext_ = manager->CreateContext(zb::MakeUserAtDomain(user_, domain_), password_, "",
                                           "Task " + GetName());
    manager->SetThreadContext(runContext_);
    // A counter of 0 means that "Begin" has not run. If CanStart refuses, counter and state stay
    // as they are and the next run asks again. A task restored with a higher counter goes straight
    // to scheduling, so "Begin" is not repeated.
    if (phaseCounter_ == 0) {
      if (!CanStart())
        waitingToStart = true;
      else
        ActivatePhase("Begin", {});
    } else {
      SchedulePhases();
    }
    if (!waitingToStart) {
      // Starts as true, so a task without requests goes on to "End" in the same run. The requests
      // are read afresh here because the phases just run may have added or removed some.
      bool allFinished = true;
      for (const Ref<TqxTaskRequest>& request : RequestSnapshot())
        allFinished = allFinished && request->GetState() == kRequestFinished;
      if (allFinished && state_ != kTaskFinished) ActivatePhase("End", {});
      // The "End" phase has set the state to finished through Finish; without this test
      // UpdateWaitingState would overwrite it with a waiting state.
      if (state_ != kTaskFinished) UpdateWaitingState();
    }
  } catch (...) {
    // An error from a phase or from starting requests ends the whole task. The password is masked
    // before the message reaches the exceptions text, which is saved to file. After an EAbort that
    // text still gets the line Terminate adds.
    std::exception_ptr error = std::current_exception();
    if (!TaskAbortInFlight(error))
      AddException(WithoutPassword(zb::MakeFullErrorMessage(TaskErrorMessage(error))));
    Terminate();
  }
  // True while the task waits to begin or has a request executing; false once it is finished or
  // waits for resources.
  return waitingToStart || state_ == kTaskExecuting;
}

// Runs one phase and saves the task as the phase left it. An exception from the operation skips
// the saving and reaches RunTask, which terminates the task.
void TqxCustomTask::ActivatePhase(const AnsiString& name, const TqxTaskRequests& requests,
                                  const Ref<TqxTaskRequest>& stopped) {
  SetState(kTaskExecuting);
  int32_t index = -1;
  zb::ZbAssert(phases_->Find(name, index), "Task phase \"" + name + "\" is not found");
  AddLogLine("Phase \"" + name + "\" activated");
  // Counted before the operation runs, because SaveRequests names the folder after the counter:
  // "Begin" makes it 1, so the requests it adds are saved under Phase1. After "End" the state is
  // finished and SaveRequests returns without writing.
  ++phaseCounter_;
  TqxTaskPhase operation = dynamic_cast<TqxTaskPhaseEntry&>(*phases_->GetObject(index)).operation;
  operation(requests);
  // A stopped request is routed once: its route goes before the new files are written, and
  // from its file of the phase before as well (a crash before the new snapshot restores
  // from there), so a restore never routes it again.
  if (stopped) {
    stopped->ClearRouteName();
    stopped->WriteFile();
  }
  SaveRequests();
}

// Turns finished requests into phases by the end of their route: "Load.Stop" activates phase
// "Load". The three passes run in the order Stop, Fork, Merge, each on a fresh snapshot, so a
// later pass also sees requests added by the phases of an earlier one.
void TqxCustomTask::SchedulePhases() {
  // Stop: first to last over the requests present now; the request stays.
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot()) {
    const AnsiString route = request->GetRouteName();
    if (request->GetState() != kRequestFinished || !RouteEndsWith(route, ".Stop")) continue;
    ActivatePhase(RoutePhase(route), {request}, request);
  }
  // Fork: last to first; the request leaves the task.
  TqxTaskRequests present = RequestSnapshot();
  // Each request is removed before its phase is activated, so that the SaveRequests at the end of
  // the activation no longer includes it and a restore cannot fork it twice. The reference in the
  // snapshot keeps it alive while the phase reads it.
  for (auto it = present.rbegin(); it != present.rend(); ++it) {
    const Ref<TqxTaskRequest>& request = *it;
    const AnsiString route = request->GetRouteName();
    if (request->GetState() != kRequestFinished || !RouteEndsWith(route, ".Fork")) continue;
    RemoveChild(request);
    ActivatePhase(RoutePhase(route), {request});
  }
  // Merge: each distinct route (sorted, without regard to case) once all its requests are
  // finished, with them in collection order.
  Ref<zb::TzbStringList> routes = zb::TzbStringList::CreateIgnoreDuplicates(false);
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot())
    if (RouteEndsWith(request->GetRouteName(), ".Merge")) routes->Add(request->GetRouteName());
  // The requests are scanned again for each route, since a merge phase just run may have changed
  // them. With three requests on "Sum.Merge" and two finished, ready is false and nothing happens;
  // when the third finishes, phase "Sum" runs once with all three.
  for (int32_t i = 0; i < routes->GetCount(); ++i) {
    const AnsiString route = routes->Get(i);
    TqxTaskRequests group;
    bool ready = true;
    for (const Ref<TqxTaskRequest>& request : RequestSnapshot()) {
      if (!zb::SameText(request->GetRouteName(), route)) continue;
      group.push_back(request);
      ready = ready && request->GetState() == kRequestFinished;
    }
    if (!ready || group.empty()) continue;
    // The whole group leaves before the phase runs, so the files saved for the new phase hold only
    // what is still to be done.
    for (const Ref<TqxTaskRequest>& request : group) RemoveChild(request);
    ActivatePhase(RoutePhase(route), group);
  }
}

// Offers waiting requests for execution and sets the task's state from the outcome. The database
// check is made at most once per call, and only if some request is waiting; while the database is
// disabled, waiting requests are passed over.
void TqxCustomTask::UpdateWaitingState() {
  bool running = false;
  std::optional<bool> disabled;
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot()) {
    const uint8_t state = request->GetState();
    if (state == kRequestExecuting) {
      running = true;
    } else if (state == kRequestWaiting) {
      if (!disabled)
        disabled = sharedDatabaseCheck_ ? sharedDatabaseCheck_() : SharedDatabaseDisabled();
      if (*disabled) continue;
      const uint8_t result = request->Execute();
      if (result == kRequestStarted) running = true;
      // Ends the pass, leaving the requests behind this one for a later run. If the first was
      // started and the second not accepted, the third is not tried and the task still counts as
      // executing.
      if (result == kRequestFailed || result == kRequestNotAccepted) break;
    }
  }
  SetState(running ? kTaskExecuting : kTaskWaitingForResources);
}

// Exceptions outrank warnings: a task with both reports exceptions.
AnsiString TqxCustomTask::FinishedStatus() {
  if (!exceptions_.empty()) return kStatusFinishedWithExceptions;
  if (!warnings_.empty()) return kStatusFinishedWithWarnings;
  return kStatusFinishedSuccessfully;
}

// Sets the final values, informs the user and then settles the files. The status is set twice: the
// mail quotes it, so it must exist before sending, and OnFinished or a failed mail may add a
// warning that changes it from successful to finished with warnings.
void TqxCustomTask::Finish() {
  std::lock_guard guard(Mutex());
  runContext_ = nullptr;
  SetState(kTaskFinished);
  SetStatus(FinishedStatus());
  AddLogLine("Task finished");
  // The state file and the work folder, whatever the notification did.
  try {
    OnFinished();
    SendNotification();
    SetStatus(FinishedStatus());
  } catch (...) {
    WriteStateFile();
    RemoveWorkFolder();
    throw;
  }
  // The state file goes first, so the final result is on disk before the snapshots in the work
  // folder are removed.
  WriteStateFile();
  RemoveWorkFolder();
}

// Ends the task early. The requests are told to terminate before they are removed, as the snapshot
// would be empty afterwards, and the exception text is added before Finish so that the status
// reports it. The inner block releases this guard before the queue is notified.
void TqxCustomTask::Terminate() {
  {
    std::lock_guard guard(Mutex());
    AddLogLine("Task terminating");
    for (const Ref<TqxTaskRequest>& request : RequestSnapshot()) request->Terminate();
    RemoveAllChildren();
    AddException("Task has been terminated");
    Finish();
  }
  NotifyQueue();
}

// Does nothing unless mail is wanted, an address is set and the condition fits the outcome. Any
// failure, a missing mailer included, becomes a warning and not an exception, so a mail problem
// cannot stop Finish.
void TqxCustomTask::SendNotification() {
  if (!sendEmailNotification_ || notificationEmail_.empty() ||
      !NotificationMailDue(notificationCondition_, exceptions_, warnings_))
    return;
  try {
    // An address with a line break or another control character could add headers.
    zb::CheckCondition(!HasControlCharacter(notificationEmail_),
                       "The notification address holds a control character");
    Ref<IqxSettings> settings = MainboardGlobalSettings();
    zb::CheckCondition(settings != nullptr, "No e-mail settings");
    Ref<IqxEMailInfo> info = settings->GetEMailInfo();
    zb::CheckCondition(info != nullptr, "No e-mail settings");
    Ref<IqxEMailer> mailer = ContextEMailer();
    zb::CheckCondition(mailer != nullptr, "No e-mailer");
    const AnsiString separator = "\n\r";
    mailer->SendMessage(notificationEmail_, "Queue_manager@" + info->GetNotificationDomain(),
                        "Your task " + status_,
                        "#" + std::to_string(number_) + separator + GetTypeID() + separator +
                            caption_ + separator + status_);
  } catch (...) {
    AddWarning(kNotificationFailedWarning);
  }
}

// ---- Defaults and properties

void TqxCustomTask::ApplyDefaults() {
  // Finds the starting priority from the most specific source to the most general: the user's own
  // row, the highest among the user's groups, the row with neither user nor group, the SY table,
  // the type's default. The first value other than 0 wins: with no user row and groups at 3 and 5
  // the result is 5, and the rest is not queried. Without an account the user number is 0 and the
  // address empty.
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  const AnsiString email = account ? account->GetEMail() : AnsiString();
  const AnsiString user = std::to_string(account ? account->GetInternalNbr() : 0);
  const AnsiString method = QuotedSqlText(zb::UpperCase(TaskTypeToQueueMethod(GetTypeID())));
  const AnsiString byMethod = "UpperCase(METHOD_NAME) = '" + method + "'";
  int32_t priority =
      CurrentRowPriority("SB_QUEUE_PRIORITY", "SB_USER_NBR = " + user + " AND " + byMethod);
  if (priority == 0) {
    Ref<TqxQuery> groups = TqxQuery::Create(
        "SELECT Max(Priority) FROM SB_QUEUE_PRIORITY p, SB_SEC_GROUP_MEMBERS s WHERE "
        "p.Active_Record = 'C' and s.Active_Record = 'C' and p.SB_SEC_GROUPS_NBR = "
        "s.SB_SEC_GROUPS_NBR and s.Sb_User_Nbr = " +
            user + " and UpperCase(Method_Name) = '" + method + "'",
        1);
    priority = FirstPriorityValue(groups->GetResult());
  }
  if (priority == 0)
    priority = CurrentRowPriority(
        "SB_QUEUE_PRIORITY", "SB_USER_NBR IS NULL AND SB_SEC_GROUPS_NBR IS NULL AND " + byMethod);
  if (priority == 0) priority = CurrentRowPriority("SY_QUEUE_PRIORITY", byMethod);
  if (priority == 0) priority = GetDefaultPriority();
  // Locked only for the assignment, so other threads can read the task while the queries run.
  std::lock_guard guard(Mutex());
  notificationEmail_ = email;
  priority_ = priority;
}

// Changes one property by name, for a closed set of properties; any other name fails the assertion
// before anything is changed. Priority goes through SetPriority because the requests need it too.
void TqxCustomTask::ModifyProperty(const AnsiString& name, const zb::Variant& value) {
  std::lock_guard guard(Mutex());
  std::optional<TqxTaskProperty> property = TaskPropertyOf(name);
  zb::ZbAssert(property.has_value(), "Task property \"" + name + "\" cannot be modified");
  switch (*property) {
    case TqxTaskProperty::Priority:
      SetPriority(value.AsInteger());
      break;
    case TqxTaskProperty::NotificationEmail:
      notificationEmail_ = value.AsString();
      break;
    case TqxTaskProperty::SendEmailNotification:
      sendEmailNotification_ = value.AsBool();
      break;
    case TqxTaskProperty::SeenByUser:
      seenByUser_ = value.AsBool();
      break;
    case TqxTaskProperty::Notes:
      notes_ = value.AsString();
      break;
  }
  // Of the properties above, WriteState holds only the priority, and SaveRequests skips a finished
  // task, so the state file has to be written as well.
  if (!stateFileName_.empty()) WriteStateFile();
  SaveRequests();
}

// ---- Files

void TqxCustomTask::WriteStateFile() {
  std::lock_guard guard(Mutex());
  if (stateFileName_.empty()) return;
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  WriteToStream(*stream);
  WriteOwnerOnlyFile(stateFileName_, stream->GetAsString());
}

// The state is written in full to a second file, which then takes the place of state.tmp. An
// interrupted write thus leaves the previous snapshot readable.
void TqxCustomTask::WriteSnapshot() {
  std::lock_guard guard(Mutex());
  if (workFolder_.empty()) return;
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  WriteState(*stream);
  const AnsiString fresh = workFolder_ + "new_state.tmp";
  WriteOwnerOnlyFile(fresh, stream->GetAsString());
  ReplaceFile(fresh, workFolder_ + "state.tmp");
}

void TqxCustomTask::RemoveWorkFolder() {
  // The check on both names comes before anything is deleted, since the folder's contents go with
  // it.
  if (TaskWorkFolderRemovable(stateFileName_, workFolder_) && TaskFolderExists(workFolder_))
    zb::ClearDirectory(workFolder_, true);
}

// Gives the requests their files for the current phase: with counter 2 and three requests,
// Phase2/request0.tmp to request2.tmp. A folder already there is cleared first, so that no
// leftover file is restored as an extra request. The snapshot comes last because it holds the
// counter by which Restore picks the folder; until then a restore goes by the earlier one.
void TqxCustomTask::SaveRequests() {
  std::lock_guard guard(Mutex());
  if (stateFileName_.empty() || state_ == kTaskFinished) return;
  const AnsiString folder = workFolder_ + "Phase" + std::to_string(phaseCounter_) + "/";
  if (phaseCounter_ > 0 && TaskFolderExists(folder)) zb::ClearDirectory(folder, true);
  int32_t i = 0;
  for (const Ref<TqxTaskRequest>& request : RequestSnapshot())
    request->SetFileName(folder + "request" + std::to_string(i++) + ".tmp");
  WriteSnapshot();
}

void TqxCustomTask::Open(const AnsiString& stateFileName) {
  // The work folder is the name without its extension: without one it would be the state
  // file's own path.
  zb::CheckCondition(std::filesystem::path(stateFileName).has_extension(),
                     "The task's state file name \"" + stateFileName + "\" has no extension");
  // Ties the task to its files. The names must be set first, as the saving methods return early
  // without them. An existing work folder means the task ran before and is restored from it;
  // otherwise an unfinished task gets a new folder and a first snapshot, and a finished one needs
  // none. An existing state file is left as it is and not read here.
  std::lock_guard guard(Mutex());
  stateFileName_ = stateFileName;
  workFolder_ = TaskWorkFolderOf(stateFileName);
  if (!TaskFileExists(stateFileName_)) WriteStateFile();
  if (TaskFolderExists(workFolder_)) {
    Restore();
  } else if (state_ != kTaskFinished) {
    ForceOwnerOnlyFolders(workFolder_);
    SaveRequests();
  }
}

void TqxCustomTask::Restore() {
  try {
    const AnsiString snapshot = workFolder_ + "state.tmp";
    if (TaskFileExists(snapshot)) {
      Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
      stream->SetAsString(ReadOwnerOnlyFile(snapshot));
      stream->SetPosition(0);
      ReadState(*stream);
    }
    // Uses the counter just read from the snapshot. Without a snapshot the task keeps the values
    // it had, and their counter picks the folder.
    const AnsiString folder = workFolder_ + "Phase" + std::to_string(phaseCounter_) + "/";
    std::vector<AnsiString> files;
    if (TaskFolderExists(folder)) {
      Ref<zb::IzbStringList> found = zb::GetFilesByMask(folder + "*.tmp");
      for (int32_t i = 0; i < found->GetCount(); ++i) files.push_back(found->Get(i));
    }
    // Numeric order of the index ("request2" before "request10"); other names after them.
    std::stable_sort(files.begin(), files.end(), [](const AnsiString& a, const AnsiString& b) {
      // A negative index marks a name without a number. The order matters because requests are
      // added in it, and Merge hands its group to the phase in collection order.
      const long ia = RequestFileIndex(a), ib = RequestFileIndex(b);
      if ((ia < 0) != (ib < 0)) return ib < 0;
      return ia != ib ? ia < ib : a < b;
    });
    for (const AnsiString& file : files) {
      // Built empty and then tied to its saved file. One that was executing goes back to waiting,
      // as its call did not outlive the restart; a finished one stays finished, so its route can
      // still be scheduled.
      Ref<TqxTaskRequest> request = TqxTaskRequest::Create("", "", nullptr, "", 0, "");
      request->SetFileName(file);
      request->SetWaitingUnlessFinished();
      AddChild(request);
    }
    // No request is executing right after a restore, so the task cannot be either; the next run
    // sets the state anew.
    if (state_ == kTaskExecuting) state_ = kTaskWaitingForResources;
  } catch (...) {
    // A failed restore does not throw out of Open: the task stays in the queue as finished, with
    // the reason in its exceptions. The fields are set here and not through Finish, so OnFinished
    // is not called and no mail is sent.
    const AnsiString message = TaskErrorMessage(std::current_exception());
    RemoveAllChildren();
    status_ = kStatusFinishedWithExceptions;
    AddException("Task creation error: " + WithoutPassword(zb::MakeFullErrorMessage(message)));
    state_ = kTaskFinished;
    WriteStateFile();
    RemoveWorkFolder();
  }
}

}  // namespace qx
