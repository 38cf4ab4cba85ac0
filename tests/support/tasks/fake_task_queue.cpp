/*
 * Answers task queue requests from records held in memory, in place of a real server. A request
 * enters at Handle, which passes the method name without its prefix to Dispatch; Dispatch works on
 * the records under the mutex and returns named values that Handle copies into a response, or
 * throws, which Handle turns into an error response. Tasks cross between objects and records only
 * through their stream form, so writer and parser must agree on field order. When a harness is
 * attached, a record is only a copy of the running engine object and is refreshed from it before
 * lookups and listings. Test setters work on the same records under the same mutex.
 */
#include "support/tasks/fake_task_queue.h"

#include "classlib/object/object_factory.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/text_utils.h"
#include "framework/values/task_info.h"
#include "support/client/fake_client.h"
#include "support/tasks/engine_harness.h"
#include "support/tasks/test_task_types.h"
#include "support/transport/test_broker.h"
#include "tasks/task_model.h"
#include "transport/datagram_dispatcher.h"

namespace qx::test {
namespace {

using zb::Variant;

// Thrown inside Dispatch, this becomes an error response in Handle; thrown from a test setter such
// as SetTaskState, it reaches the test directly. Being noreturn, it lets callers use a checked
// pointer straight after the check.
[[noreturn]] void RefuseTaskRequest(const AnsiString& text) { throw EFakeTaskQueueError(text); }

// The summary block: its revision byte and the sixteen values (Domain before User).
void WriteFakeSummary(zb::IQxDualStream& s, const FakeTaskRecord& r) {
  // The stream carries no field names, so this order and these widths are the format.
  // ParseFakeTask must read the same sequence; a field moved or resized here alone would shift
  // every value after it.
  s.WriteByte(0);
  s.WriteShortString(r.id);
  s.WriteInteger(r.number);
  s.WriteShortString(r.typeID);
  s.WriteShortString(r.domain);
  s.WriteShortString(r.user);
  s.WriteByte(r.state);
  s.WriteInteger(r.priority);
  s.WriteShortString(r.notificationEmail);
  s.WriteBoolean(r.sendEmailNotification);
  s.WriteShortString(r.caption);
  s.WriteString(r.status);
  s.WriteDouble(r.lastChange);
  s.WriteBoolean(r.seenByUser);
  s.WriteInteger(r.daysToStayInQueue);
  s.WriteDouble(r.startTime);
  s.WriteByte(r.notificationCondition);
}

// The task's plain form: revision, summary, password, log, notes, exceptions, warnings,
// own fields.
Ref<zb::IQxDualStream> FakeTaskPlainForm(const FakeTaskRecord& r) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  s->WriteByte(0);
  WriteFakeSummary(*s, r);
  s->WriteShortString(r.password);
  s->WriteString(r.log);
  s->WriteString(r.notes);
  s->WriteString(r.exceptions);
  s->WriteString(r.warnings);
  // The type's own bytes go last and without a length: the parser takes whatever remains as
  // theirs, so nothing may be written after them.
  s->WriteBuffer(r.ownFields.data(), int32_t(r.ownFields.size()));
  // Rewound so that the reader starts at the revision byte rather than at the end of what was just
  // written.
  s->SetPosition(0);
  return s;
}

// Turns a task object into a record by streaming it out and reading the bytes back field by field.
// Requests are not part of this form, so the returned record has none.
FakeTaskRecord ParseFakeTask(zb::IzbInterfacedObject& task) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  task.WriteToStream(*s);
  s->SetPosition(0);
  FakeTaskRecord r;
  // Two revision bytes open the form, the task's and then the summary's; the left-to-right
  // evaluation of || reads them in that order.
  if (s->ReadByte() != 0 || s->ReadByte() != 0) RefuseTaskRequest("Unknown task revision");
  r.id = s->ReadShortString();
  r.number = s->ReadInteger();
  r.typeID = s->ReadShortString();
  r.domain = s->ReadShortString();
  r.user = s->ReadShortString();
  r.state = s->ReadByte();
  r.priority = s->ReadInteger();
  r.notificationEmail = s->ReadShortString();
  r.sendEmailNotification = s->ReadBoolean();
  r.caption = s->ReadShortString();
  r.status = s->ReadString();
  r.lastChange = s->ReadDouble();
  r.seenByUser = s->ReadBoolean();
  r.daysToStayInQueue = s->ReadInteger();
  r.startTime = s->ReadDouble();
  r.notificationCondition = s->ReadByte();
  r.password = s->ReadShortString();
  r.log = s->ReadString();
  r.notes = s->ReadString();
  r.exceptions = s->ReadString();
  r.warnings = s->ReadString();
  // Depends on all the reads above having run: the position now stands just past the warnings, and
  // the rest is kept as raw bytes without being interpreted.
  r.ownFields = std::string(s->GetAsString()).substr(size_t(s->Position()));
  return r;
}

// Builds a new object of the record's type and fills it from the record, so the receiver never
// holds the queue's own data. The type must be known to the object factory.
Variant FakeTaskValue(const FakeTaskRecord& r) {
  Ref<zb::IzbInterfacedObject> task = zb::ObjectFactory()->CreateByTypeID(r.typeID);
  task->ReadFromStream(*FakeTaskPlainForm(r));
  return Variant(Ref<zb::IInterface>(task));
}

Variant FakeTaskInfoValue(const FakeTaskRecord& r) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  WriteFakeSummary(*s, r);
  s->SetPosition(0);
  Ref<TqxTaskInfo> info = zb::Construct<TqxTaskInfo>();
  info->ReadFromStream(*s);
  return Variant(Ref<zb::IInterface>(info));
}

// A stored request as the summary reads it.
class TFakeRequestView : public zb::TInterfacedObject, public virtual IqxTaskRequest {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskRequest)
 public:
  // A copy of the stored request, so the view does not depend on the record staying in place.
  FakeTaskRequest data;
  AnsiString GetID() override { return data.id; }
  AnsiString GetMethodName() override { return {}; }
  AnsiString GetRouteName() override { return {}; }
  Ref<zb::IzbListOfValues> GetParams() override { return nullptr; }
  Ref<zb::IzbListOfValues> GetResults() override { return nullptr; }
  AnsiString GetErrorText() override { return data.errorText; }
  AnsiString GetWarningText() override { return data.warningText; }
  double GetStartTime() override { return data.startTime; }
  double GetFinishTime() override { return data.finishTime; }
  uint8_t GetState() override { return data.state; }
  AnsiString GetProgress() override { return data.progress; }
};

// Writes the datagram out and reads it back as a new object, so that neither side shares objects
// with the other.
Ref<IqxDatagram> ThroughStreamForm(const Ref<IqxDatagram>& datagram) {
  Ref<zb::IQxDualStream> s = zb::TMemStream::Create();
  zb::As<zb::IzbInterfacedObject>(datagram)->WriteToStream(*s);
  return TqxDatagram::CreateFromStream(*s);
}

// Both parts must match, ignoring case: the same user name in another domain is another account.
bool SameAccount(const FakeTaskRecord& r, const AnsiString& user, const AnsiString& domain) {
  return zb::SameText(r.user, user) && zb::SameText(r.domain, domain);
}

}  // namespace

TFakeTaskQueue::TFakeTaskQueue() {
  zb::RegisterExceptionClasses<EFakeTaskQueueError>();
  RegisterTestTaskTypes();
}

// The prefix is 10 characters long and the name must be longer, so "TaskQueue.GetTask" is served
// but a bare "TaskQueue." is not. Handle relies on this when it cuts off the first 10 characters.
bool TFakeTaskQueue::Serves(const AnsiString& method) {
  return method.size() > 10 && zb::SameText(method.substr(0, 10), "TaskQueue.");
}

Ref<IqxDatagram> TFakeTaskQueue::Handle(const Ref<IqxDatagram>& request) {
  Ref<IqxDatagramHeader> header = request->GetHeader();
  try {
    // The mutex is held only while Dispatch runs; the response is then built from the returned
    // list without it.
    Ref<zb::IzbListOfValues> values = Dispatch(header->GetMethod().substr(10), request);
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(header);
    for (int32_t i = 0; i < values->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> v = values->GetItem(i);
      answer->GetParams()->AddValue(v->GetName(), v->GetValue());
    }
    return answer;
  } catch (const zb::EzbException& e) {
    // Its message and stream form without the stack text: the client raises it again as
    // its own class with just the message.
    return TqxDatagram::CreateExceptionResponse(header, e.Message(), e.GetAsStream());
  } catch (...) {
    // The current exception exists only inside the handler, so it has to be captured here.
    return TqxDatagramDispatcher::MakeErrorResponse(header, std::current_exception());
  }
}

// Holds the non-recursive mutex for the whole request. Find, Stored and RefreshFromEngine
// therefore expect it to be held and must not lock it themselves. Methods without a result leave
// the answer list empty.
Ref<zb::IzbListOfValues> TFakeTaskQueue::Dispatch(const AnsiString& method,
                                                  const Ref<IqxDatagram>& request) {
  std::lock_guard<std::mutex> guard(mutex_);
  Ref<IqxDatagramHeader> header = request->GetHeader();
  Ref<zb::IzbListOfValues> params = request->GetParams();
  Ref<zb::IzbListOfValues> answer = zb::Construct<zb::TzbListOfValues>();
  AnsiString callerUser, callerDomain;
  zb::SplitUserAtDomain(header->GetUser(), callerUser, callerDomain);

  if (zb::SameText(method, "CreateTask")) {
    AnsiString type = params->GetValue("ATaskType").AsString();
    bool applyDefaults = params->GetValue("ApplyDefaults").AsBool();
    Ref<zb::IzbInterfacedObject> made;
    try {
      made = zb::ObjectFactory()->CreateByTypeID(type);
    } catch (const zb::Exception&) {
      // Replaces the factory's exception with the queue's own class, so the client sees one kind
      // of refusal.
      RefuseTaskRequest("Unknown task type \"" + type + "\"");
    }
    FakeTaskRecord r = ParseFakeTask(*made);
    r.id = NewTaskID();
    r.state = kTaskQueued;
    // The test is for presence, not value. With a default of 500, ApplyDefaults true gives 500 and
    // false gives 1000; a default of 0 is still used, and with no default set both give 1000.
    r.priority = applyDefaults && defaultPriority_ ? *defaultPriority_ : 1000;
    if (!zb::Supports<IqxTaskControl>(made)) r.daysToStayInQueue = 3;
    answer->AddValue("Result", FakeTaskValue(r));
  } else if (zb::SameText(method, "AddTask")) {
    Ref<zb::IzbInterfacedObject> task =
        zb::As<zb::IzbInterfacedObject>(params->GetValue("ATask").AsInterface());
    if (!task) RefuseTaskRequest("No task to add");
    FakeTaskRecord r = ParseFakeTask(*task);
    // An empty ID could not be looked up later, and a repeated one would hide the second record,
    // since Find stops at the first match.
    if (r.id.empty() || Find(r.id)) RefuseTaskRequest("Task \"" + r.id + "\" cannot be added");
    // The account is the caller's, whatever the task says.
    r.domain = callerDomain;
    r.user = callerUser;
    r.password = header->GetPassword();
    // Taken only after the checks have passed, so a refused task uses up no number.
    r.number = nextNumber_++;
    r.state = kTaskQueued;
    tasks_.push_back(r);
    // Needs both an engine task and a harness; otherwise the record alone stands for the task. The
    // harness receives the object itself with the number and account just stored, so later
    // refreshes can find it by its ID.
    if (auto* engine = dynamic_cast<TqxCustomTask*>(task->GetImplementation()); engine && harness_)
      harness_->Start(Ref<TqxCustomTask>(engine), r.number, r.domain, r.user, r.password);
  } else if (zb::SameText(method, "RemoveTask")) {
    AnsiString id = params->GetValue("AID").AsString();
    std::erase_if(tasks_, [&](const FakeTaskRecord& r) { return r.id == id; });
  } else if (zb::SameText(method, "GetTaskInfo") || zb::SameText(method, "GetTask")) {
    FakeTaskRecord* r = Find(params->GetValue("AID").AsString());
    Variant result;
    // An unknown ID leaves the variant empty instead of raising, unlike the methods that go
    // through Stored.
    if (r) result = zb::SameText(method, "GetTask") ? FakeTaskValue(*r) : FakeTaskInfoValue(*r);
    answer->AddValue("Result", result);
  } else if (zb::SameText(method, "GetTaskRequests")) {
    FakeTaskRecord& r = Stored(params->GetValue("AID").AsString());
    Ref<zb::IzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
    for (const FakeTaskRequest& request : r.requests) {
      // The first request with an ID wins: stored IDs A, B, A give a list of A and B, with the
      // values of the first A.
      if (list->FindValue(request.id)) continue;
      Ref<TFakeRequestView> view = zb::Construct<TFakeRequestView>();
      view->data = request;
      list->AddValue(request.id, Variant(Ref<zb::IInterface>(TqxTaskRequestInfo::Create(*view))));
    }
    answer->AddValue("Result", Variant(Ref<zb::IInterface>(list)));
  } else if (zb::SameText(method, "GetUserTaskStatus")) {
    // A running engine task may have changed state since the last request, so the records are
    // refreshed before counting.
    for (FakeTaskRecord& r : tasks_) RefreshFromEngine(r);
    int32_t userActive = 0, otherActive = 0, userFinished = 0, userNotSeen = 0;
    for (const FakeTaskRecord& r : tasks_) {
      const bool mine = SameAccount(r, callerUser, callerDomain);
      const bool finished = r.state == kTaskFinished;
      // Every state but finished counts as active. If the caller has one queued task, one finished
      // and seen and one finished and unseen, and another user has one queued, the counts are 1
      // active, 1 other active, 2 finished and 1 not seen. Finished tasks of others are counted
      // nowhere.
      if (!finished) ++(mine ? userActive : otherActive);
      if (mine && finished) ++userFinished;
      if (mine && finished && !r.seenByUser) ++userNotSeen;
    }
    Ref<zb::IzbListOfValues> counts = zb::Construct<zb::TzbListOfValues>();
    counts->AddValue("UserActiveTasks", Variant(userActive));
    counts->AddValue("OtherActiveTasks", Variant(otherActive));
    counts->AddValue("UserFinishedTasks", Variant(userFinished));
    counts->AddValue("UserNotSeenTasks", Variant(userNotSeen));
    answer->AddValue("Result", Variant(Ref<zb::IInterface>(counts)));
  } else if (zb::SameText(method, "GetUserTaskInfoList")) {
    for (FakeTaskRecord& r : tasks_) RefreshFromEngine(r);
    Ref<zb::IzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
    for (const FakeTaskRecord& r : tasks_)
      if (SameAccount(r, callerUser, callerDomain)) list->AddValue(r.id, FakeTaskInfoValue(r));
    answer->AddValue("Result", Variant(Ref<zb::IInterface>(list)));
  } else if (zb::SameText(method, "ModifyTaskProperty")) {
    FakeTaskRecord& r = Stored(params->GetValue("AID").AsString());
    AnsiString name = params->GetValue("APropName").AsString();
    Variant value = params->GetValue("ANewValue");
    // Checked before the engine is asked, so an unknown name is refused alike for engine tasks and
    // plain records.
    std::optional<TqxTaskProperty> property = TaskPropertyOf(name);
    if (!property) RefuseTaskRequest("Unknown task property \"" + name + "\"");
    // For an engine task the object is the source of truth: a value written only to the record
    // would be lost at the next refresh. The change goes to the engine and the record is then read
    // back from it.
    if (Ref<TqxCustomTask> engine = harness_ ? harness_->Engine(r.id) : nullptr) {
      engine->ModifyProperty(name, value);
      RefreshFromEngine(r);
      return answer;
    }
    switch (*property) {
      case TqxTaskProperty::Priority:
        r.priority = value.AsInteger();
        break;
      case TqxTaskProperty::NotificationEmail:
        r.notificationEmail = value.AsString();
        break;
      case TqxTaskProperty::SendEmailNotification:
        r.sendEmailNotification = value.AsBool();
        break;
      case TqxTaskProperty::SeenByUser:
        r.seenByUser = value.AsBool();
        break;
      case TqxTaskProperty::Notes:
        r.notes = value.AsString();
        break;
    }
  } else {
    RefuseTaskRequest("The fake task queue does not serve TaskQueue." + method);
  }
  return answer;
}

// Expects the mutex to be held. The pointer leads into the vector, so it is good only until a
// record is added or removed.
FakeTaskRecord* TFakeTaskQueue::Find(const AnsiString& id) {
  for (FakeTaskRecord& r : tasks_)
    if (r.id == id) {
      RefreshFromEngine(r);
      return &r;
    }
  return nullptr;
}

// Does nothing for a record without an engine object. Otherwise it replaces the record in place,
// so references to it stay valid, and rebuilds the request list from the engine; values set on the
// record by a test setter do not survive this.
void TFakeTaskQueue::RefreshFromEngine(FakeTaskRecord& record) {
  Ref<TqxCustomTask> engine = harness_ ? harness_->Engine(record.id) : nullptr;
  if (!engine) return;
  FakeTaskRecord fresh = ParseFakeTask(*engine);
  // The password is carried over from the record, whatever the engine's stream form holds.
  fresh.password = record.password;
  Ref<zb::IzbList> requests = engine->GetRequests();
  for (int32_t i = 0; i < requests->GetCount(); ++i) {
    Ref<IqxTaskRequest> request = zb::As<IqxTaskRequest>(requests->Get(i));
    fresh.requests.push_back({request->GetID(), request->GetProgress(), request->GetErrorText(),
                              request->GetWarningText(), request->GetState(),
                              request->GetStartTime(), request->GetFinishTime()});
  }
  record = std::move(fresh);
}

// Null detaches the harness, and records then keep their last refreshed values. The queue does not
// own the harness.
void TFakeTaskQueue::RunEngineTasks(TEngineHarness* harness) {
  std::lock_guard<std::mutex> guard(mutex_);
  harness_ = harness;
}

FakeTaskRecord& TFakeTaskQueue::Stored(const AnsiString& id) {
  FakeTaskRecord* r = Find(id);
  if (!r) RefuseTaskRequest("Task \"" + id + "\" not found");
  return *r;
}

void TFakeTaskQueue::ServeInProcess(TFakeTCPClient& client) {
  // The script captures this queue, so the queue must outlive its use by the client. Methods
  // outside the prefix get a null answer.
  client.SetScript([this](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    if (!Serves(request->GetHeader()->GetMethod())) return nullptr;
    return ThroughStreamForm(Handle(ThroughStreamForm(request)));
  });
}

void TFakeTaskQueue::ServeOnBroker(TestBroker& broker) {
  broker.SetHandler(&TFakeTaskQueue::Serves,
                    [this](const Ref<IqxDatagram>& request) { return Handle(request); });
}

void TFakeTaskQueue::SetAccountDefaultPriority(std::optional<int32_t> priority) {
  std::lock_guard<std::mutex> guard(mutex_);
  defaultPriority_ = priority;
}

void TFakeTaskQueue::SetTaskState(const AnsiString& id, uint8_t state, const AnsiString& status) {
  std::lock_guard<std::mutex> guard(mutex_);
  FakeTaskRecord& r = Stored(id);
  r.state = state;
  r.status = status;
}

void TFakeTaskQueue::SetTaskLastChange(const AnsiString& id, double lastChange) {
  std::lock_guard<std::mutex> guard(mutex_);
  Stored(id).lastChange = lastChange;
}

// Repeated IDs are accepted here; they are merged only when the requests are listed.
void TFakeTaskQueue::AddTaskRequest(const AnsiString& id, const FakeTaskRequest& request) {
  std::lock_guard<std::mutex> guard(mutex_);
  Stored(id).requests.push_back(request);
}

// Unlike AddTask, it keeps the task's own account and state, does not check for a repeated ID and
// starts nothing on the harness.
AnsiString TFakeTaskQueue::Store(zb::IzbInterfacedObject& task,
                                 const std::function<void(FakeTaskRecord&)>& edit) {
  std::lock_guard<std::mutex> guard(mutex_);
  FakeTaskRecord r = ParseFakeTask(task);
  if (r.id.empty()) r.id = NewTaskID();
  r.number = nextNumber_++;
  // Runs after the ID and number are set, so it may override both, and the ID returned is the
  // edited one. It is called with the mutex held, so it must not call back into the queue.
  if (edit) edit(r);
  tasks_.push_back(r);
  return r.id;
}

// Returns copies without refreshing them, so an engine task appears as it was when a request last
// refreshed it.
std::vector<FakeTaskRecord> TFakeTaskQueue::Tasks() {
  std::lock_guard<std::mutex> guard(mutex_);
  return tasks_;
}

}  // namespace qx::test
