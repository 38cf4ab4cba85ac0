#include "client/tcp_client.h"

#include <chrono>

#include "classlib/object/string_list.h"
#include "classlib/runtime/error_text.h"
#include "classlib/util/text_utils.h"
#include "client/request_recorder.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {
namespace {

AnsiString Trimmed(const AnsiString& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == AnsiString::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

void TqxTCPClient::DoOnConstruction() {
  TqxCustomTCPClient::DoOnConstruction();
  TqxCustomTCPClient::SetEncryptionType(1);
  GetDispatcher()->SetThreadCount(2);
  SocketClient()->SetThreadCount(2);
}

TqxTCPClient::~TqxTCPClient() {
  // A stopped task may still finish an attempt that it began: wait for every one.
  std::vector<int32_t> tasks;
  {
    std::lock_guard<std::mutex> guard(taskLock_);
    tasks.swap(startedTasks_);
  }
  if (tasks.empty() || !zb::GlobalThreadManagerExists()) return;
  Ref<zb::IThreadManager> pool = zb::GlobalThreadManager();
  for (int32_t task : tasks) pool->StopTask(task);
  for (int32_t task : tasks) pool->WaitForTaskEnd(task);
}

Ref<IqxDatagramDispatcher> TqxTCPClient::CreateDispatcher() {
  Ref<TqxClientDatagramDispatcher> dispatcher = zb::Construct<TqxClientDatagramDispatcher>();
  dispatcher->SetSessionTimeout(-1);
  return dispatcher;
}

void TqxTCPClient::ReportProgress(const AnsiString& text, int32_t step) {
  TqxCustomTCPClient::ReportProgress(text, step);
  UpdateWait(text, step, -1);
}

AnsiString TqxTCPClient::GetSessionID() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return sessionID_;
}

void TqxTCPClient::SetSessionID(const AnsiString& value) {
  std::lock_guard<std::mutex> guard(fieldLock_);
  sessionID_ = value;
}

AnsiString TqxTCPClient::GetHost() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return host_;
}

AnsiString TqxTCPClient::GetPort() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return port_;
}

void TqxTCPClient::SetHost(const AnsiString& host) {
  std::lock_guard<std::mutex> guard(fieldLock_);
  if (sessionID_.empty()) host_ = host;
}

void TqxTCPClient::SetPort(const AnsiString& port) {
  std::lock_guard<std::mutex> guard(fieldLock_);
  if (!sessionID_.empty()) return;
  port_ = port;
  if (port != kDefaultPort) TqxCustomTCPClient::SetEncryptionType(2);
}

AnsiString TqxTCPClient::LastGoodHost() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return lastGoodHost_;
}

bool TqxTCPClient::GetRecording() { return recording_.load(); }

AnsiString TqxTCPClient::GetRecordFile() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return recordFile_;
}

void TqxTCPClient::StartRecording(const AnsiString& fileName) {
  {
    std::lock_guard<std::mutex> guard(fieldLock_);
    recordFile_ = fileName;
  }
  recording_.store(true);
}

void TqxTCPClient::StopRecording() { recording_.store(false); }

TqxRestoreTimings TqxTCPClient::GetRestoreTimings() {
  std::lock_guard<std::mutex> guard(fieldLock_);
  return timings_;
}

void TqxTCPClient::SetRestoreTimings(const TqxRestoreTimings& timings) {
  std::lock_guard<std::mutex> guard(fieldLock_);
  timings_ = timings;
}

Ref<IqxSession> TqxTCPClient::GetSession() {
  std::lock_guard<std::recursive_mutex> lock(ClientLock());
  AnsiString id = GetSessionID();
  if (id.empty()) return nullptr;
  Ref<IqxSession> session = FindSession(id);
  if (!session) SetSessionID({});
  return session;
}

TqxTCPClient::Identity TqxTCPClient::CallerIdentity() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  zb::CheckCondition(account != nullptr, "No user account in the calling context");
  return {zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()),
          account->GetPassword(), context->GetID()};
}

bool TqxTCPClient::TryHost(const AnsiString& host, const Identity& identity, AnsiString& errors) {
  StartWait("Connecting to server", 3);
  try {
    AnsiString id = CreateConnection(host, GetPort(), identity.userAtDomain, identity.password,
                                     GetSessionID(), identity.contextID);
    {
      std::lock_guard<std::mutex> guard(fieldLock_);
      sessionID_ = id;
      lastGoodHost_ = host;
      sessionContextID_ = identity.contextID;
    }
    errors.clear();
    EndWait();
    return true;
  } catch (const EqxConnection& e) {
    EndWait();
    // Each host's error as one readable line, not an extended message inside another.
    zb::AddWithSeparator(errors, zb::MakeReadableErrorMessage(e.Message()), "\r");
    return false;
  } catch (...) {
    EndWait();
    throw;
  }
}

void TqxTCPClient::Connect(const Identity& identity) {
  Ref<zb::TzbStringList> hosts = zb::TzbStringList::Create(false);
  hosts->SetSorted(false);  // the hosts stay in the order given
  hosts->SetDuplicates(zb::dupAccept);
  hosts->SetCommaText(Trimmed(GetHost()));
  AnsiString errors;
  AnsiString lastGood = LastGoodHost();
  bool connected = false;
  if (!lastGood.empty()) {
    for (int32_t i = hosts->GetCount() - 1; i >= 0; --i)
      if (zb::SameText(hosts->Get(i), lastGood)) hosts->Delete(i);
    connected = TryHost(lastGood, identity, errors);
  }
  for (int32_t i = 0; !connected && i < hosts->GetCount(); ++i)
    connected = TryHost(hosts->Get(i), identity, errors);
  if (!connected)
    throw EqxConnection(
        zb::MakeExtendedErrorMessage("Cannot connect to Quintara server", errors, true));
}

void TqxTCPClient::EnsureSession() { EnsureSessionAs(CallerIdentity()); }

void TqxTCPClient::EnsureSessionAs(const Identity& identity) {
  std::lock_guard<std::recursive_mutex> lock(ClientLock());
  Ref<IqxSession> session = GetSession();
  if (session && session->GetState() == TqxSessionState::Active) return;
  if (session && session->GetState() != TqxSessionState::Idle) {
    // Half opened or being closed: start afresh under a new session ID, which the broker
    // does not hold in another state.
    CloseSession(session->GetSessionID());
    SetSessionID({});
  }
  Connect(identity);
  GetSession();
}

Ref<IqxDatagram> TqxTCPClient::SendRequest(const Ref<IqxDatagram>& datagram) {
  Ref<IqxSession> session;
  {
    std::lock_guard<std::recursive_mutex> lock(ClientLock());
    session = GetSession();
    if (!session) {
      EnsureSession();
      session = GetSession();
    }
  }
  zb::CheckCondition<EqxProtocol>(session != nullptr, "Session is not active");
  if (recording_.load() && DeveloperWorkstation()) AppendRecordedRequest(GetRecordFile(), datagram);
  StartWait("", 0);
  try {
    datagram->GetHeader()->SetSessionID(session->GetSessionID());
    Ref<IqxDatagram> response = session->SendRequest(datagram, true);
    EndWait();
    return response;
  } catch (...) {
    EndWait();
    throw;
  }
}

void TqxTCPClient::Logoff() {
  std::lock_guard<std::recursive_mutex> lock(ClientLock());
  AnsiString id = GetSessionID();
  if (id.empty()) return;
  try {
    if (MainboardExists())
      if (Ref<IqxGlobalCallbacks> callbacks = Mainboard()->HeldService<IqxGlobalCallbacks>())
        callbacks->Unsubscribe("", 0, "");
  } catch (...) {
    // Logging off goes on whatever the broker says.
  }
  try {
    CloseSession(id);
  } catch (...) {
  }
  SetSessionID({});
}

void TqxTCPClient::StartRestoreTask() {
  AnsiString sessionID = GetSessionID();
  Ref<IqxSession> session = FindSession(sessionID);
  if (!session) return;  // nothing left to restore; the next request connects anew
  Identity identity;
  identity.userAtDomain = session->GetUser();
  identity.password = session->GetPassword();
  // The timings in force when the session was lost apply to its restore, however late the
  // pool starts the task.
  TqxRestoreTimings timings;
  {
    std::lock_guard<std::mutex> guard(fieldLock_);
    identity.contextID = sessionContextID_;
    timings = timings_;
  }

  std::lock_guard<std::mutex> guard(taskLock_);
  if (int32_t running = restoreTaskID_.load(); running != 0 && zb::GlobalThreadManagerExists())
    zb::GlobalThreadManager()->StopTask(running);
  auto body = [this, identity, sessionID, timings](const TqxParallelParams&) {
    RestoreBody(identity, sessionID, timings);
  };
  Ref<IqxContext> context = Context();
  int32_t task = context ? context->RunParallelMethod(body, {}, "Restore client session",
                                                      zb::ThreadPriority::Normal, nullptr)
                         : zb::GlobalThreadManager()->RunMethodTask([body] { body({}); },
                                                                    "Restore client session");
  restoreTaskID_.store(task);
  if (task != 0) startedTasks_.push_back(task);
}

void TqxTCPClient::RestoreBody(const Identity& identity, const AnsiString& sessionID,
                               const TqxRestoreTimings& timings) {
  zb::Snooze(timings.firstDelayMs);
  const int32_t own = zb::CurrentTaskID();
  {
    // A task replaced while it waited was stopped under taskLock_: it must not take the ID
    // of the task that replaced it.
    std::lock_guard<std::mutex> guard(taskLock_);
    if (zb::CurrentTaskIsStopping()) return;
    restoreTaskID_.store(own);
  }
  struct ClearTaskID {
    TqxTCPClient* client;
    int32_t own;
    ~ClearTaskID() {
      std::lock_guard<std::mutex> guard(client->taskLock_);
      int32_t expected = own;
      client->restoreTaskID_.compare_exchange_strong(expected, 0);
    }
  } clear{this, own};

  const auto start = std::chrono::steady_clock::now();
  while (!zb::CurrentTaskIsStopping()) {
    if (RestoreAttempt(identity, sessionID, start, timings)) return;
    // The client lock is free while the task waits: a request meanwhile finds the lost
    // session and waits on it with the window kept responsive, instead of blocking on the
    // lock until the restore ends.
    zb::Snooze(timings.retryDelayMs);
  }
}

bool TqxTCPClient::RestoreAttempt(const Identity& identity, const AnsiString& sessionID,
                                  std::chrono::steady_clock::time_point start,
                                  const TqxRestoreTimings& timings) {
  std::lock_guard<std::recursive_mutex> lock(ClientLock());
  // Only the lost session is restored, as its own user: once it is gone (closed, logged
  // off, replaced) the next request connects under its caller's identity.
  if (zb::CurrentTaskIsStopping() || !zb::SameText(GetSessionID(), sessionID) ||
      !FindSession(sessionID))
    return true;
  auto endSession = [this, &sessionID] {
    try {
      CloseSession(sessionID);
    } catch (...) {
    }
    if (zb::SameText(GetSessionID(), sessionID)) SetSessionID({});
  };
  try {
    EnsureSessionAs(identity);
    return true;
  } catch (const EqxConnection&) {
    // No server reached: try again until the time is up.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timings.giveUpMs))
      return false;
    endSession();
    throw;
  } catch (...) {
    // A server answered and refused (a restarted server knows no such session): asking
    // again gets the same answer. The lost session ends now, its waiting requests fail
    // within a second, and the next request logs in anew.
    endSession();
    throw;
  }
}

void RegisterClientConnectionModule(IqxModuleRegister& moduleRegister) {
  moduleRegister.RegisterModule(
      [](Ref<zb::IInterface>& instance) { instance = zb::Construct<TqxTCPClient>(); },
      IqxTCPClient::IID, "qxTCPClient");
}

}  // namespace qx
