/*
 * Launches the report writer program as a child process and talks to it through a datagram session
 * on localhost. Start passes the child a connection file name and the owner ID, waits for the port
 * to appear in that file, connects and keeps the session. Requests are then made by NewRequest and
 * sent by SendRequest, both of which need that session. The owner ID, its mutex and the pool lock
 * are shared by the whole process under one lock.
 */
#include "reportwriter/rw_process_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "classlib/runtime/thread_manager.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "platform/named_mutex.h"
#include "reportwriter/connection_file.h"
#include "transport/datagram.h"

namespace qx {

namespace {

constexpr const char* kRWInitFailed = "Cannot initialize Report Writer";

// The owner ID and its mutex, made on first use.
struct RWOwnerState {
  std::mutex lock;
  AnsiString ownerID;
  zb::platform::NamedMutex mutex;
  Ref<zb::IzbLock> poolLock;
};

RWOwnerState& TheRWOwner() {
  static RWOwnerState* state = new RWOwnerState();  // lives until the process ends
  return *state;
}

// The fixed message and the particular reason travel as separate arguments of the exception.
[[noreturn]] void RaiseRWInitFailed(const AnsiString& reason) {
  throw zb::EzbException(kRWInitFailed, reason, false, 0, 0);
}

}  // namespace

// The ID is stored only once its mutex is open and held. A failure therefore leaves it empty, and
// the next call tries again with a new ID.
AnsiString RWOwnerID() {
  RWOwnerState& s = TheRWOwner();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.ownerID.empty()) {
    AnsiString id = zb::GetUniqueID();
    // The programs watch this mutex: while it is held, their owner lives.
    std::string why = s.mutex.Open(id);
    if (!why.empty())
      throw zb::EzbException("Cannot create the report writer's owner mutex: " + why);
    if (int rc = s.mutex.Acquire(false)) {
      // Closed before raising, so that a later call can open the mutex under another ID.
      s.mutex.Close();
      zb::RaiseOSError(rc, "Cannot take the report writer's owner mutex");
    }
    s.ownerID = id;
  }
  return s.ownerID;
}

Ref<zb::IzbLock> RWPoolLock() {
  RWOwnerState& s = TheRWOwner();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.poolLock) s.poolLock = zb::TzbLock::Create();
  return s.poolLock;
}

// Gives up the mutex that running programs watch. The pool lock stays, and a later RWOwnerID call
// makes a new ID and mutex.
void FiniRWOwner() {
  RWOwnerState& s = TheRWOwner();
  std::lock_guard<std::mutex> guard(s.lock);
  s.mutex.Close();
  s.ownerID.clear();
}

// ---- TqxRWCommClient

AnsiString TqxRWCommClient::ConnectToProcess(const AnsiString& port) {
  return CreateConnection("localhost", port, "", "", "", "");
}

Ref<IqxDatagramDispatcher> TqxRWCommClient::CreateDispatcher() {
  Ref<TqxDatagramDispatcher> dispatcher = zb::Construct<TqxDatagramDispatcher>();
  dispatcher->SetThreadCount(kDispatchThreads);
  return dispatcher;
}

// ---- TrwProxy

TrwProxy::~TrwProxy() {
  // The program notices the closed session and ends; ChildProcess reaps it meanwhile.
  if (session_ && commClient_) {
    // An exception leaving a destructor would end the process, so it is swallowed here.
    try {
      commClient_->GetDispatcher()->RemoveSession(session_);
    } catch (...) {
      // Removing a session only closes sockets; nothing to report from a destructor.
    }
  }
}

// Works once per object: process_ is set before the launch, so a second call is refused even after
// a failed one. The arguments are checked before any member changes.
void TrwProxy::Start(const TrwStartContext& context) {
  zb::CheckCondition(session_ == nullptr && process_ == nullptr,
                     "The report writer process is started already");
  zb::CheckCondition(context.commClient != nullptr, "No comm client to reach the report writer");
  const AnsiString exeName = GetExeFileName();
  // Without a slash in the name, the program can only be one directly in the given folder.
  zb::CheckCondition(!exeName.empty() && exeName.find('/') == AnsiString::npos,
                     '"' + GetName() + "\" names no report writer program");
  // The name is appended as it is, so the closing slash is required: "/opt/rw/" and "engine" give
  // "/opt/rw/engine".
  zb::CheckCondition(!context.exeFolder.empty() && context.exeFolder.front() == '/' &&
                         context.exeFolder.back() == '/',
                     "The report writer's program folder must be an absolute folder name");
  commClient_ = context.commClient;

  // A fresh name for each start keeps two starts from reading each other's port.
  const std::string connectionFile = zb::AppTempFolder() + zb::GetUniqueID() + ".tmp";
  zb::platform::SpawnRequest request;
  request.file = context.exeFolder + exeName;
  // Calling RWOwnerID here means the owner mutex is already held when the child begins to watch
  // it.
  request.args = {"/server", connectionFile, "/owner", RWOwnerID()};
  request.workDir = context.exeFolder;
  process_ = std::make_unique<zb::platform::ChildProcess>();
  if (int rc = process_->Start(request)) {
    // A user is told in plain words, never the program's file name.
    if (rc == ENOENT)
      throw ErwProgramMissing("No report-writer engine is installed on this computer (none in \"" +
                              context.exeFolder + "\")");
    zb::RaiseOSError(rc, "Cannot start \"" + request.file + "\"");
  }

  // Blocks until the child has written its port, or raises when the waiting runs out.
  const int32_t port = ReadPort(connectionFile, context.timings);
  const AnsiString sessionID = commClient_->ConnectToProcess(zb::IntToStr(port));
  session_ = commClient_->GetDispatcher()->FindSession(sessionID);
  zb::CheckCondition(session_ != nullptr, "The report writer's session is not found");
}

// Waits in two stages: first for the file to exist, then for it to be readable. With 50 checks at
// 100 ms the first stage lasts about 5 seconds at most; if the file is still absent, the second
// stage runs all the same.
int32_t TrwProxy::ReadPort(const std::string& fileName, const TrwStartTimings& timings) {
  struct stat st;
  for (int32_t i = 0; i < timings.fileChecks && ::lstat(fileName.c_str(), &st) != 0; ++i)
    zb::Snooze(uint32_t(std::max(timings.fileCheckIntervalMs, 0)));
  std::string reason = "The connection file \"" + fileName + "\" was not written";
  // At least one read is made, even when the timings say 0.
  const int32_t attempts = std::max(timings.openAttempts, 1);
  for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
    TrwConnectionFileRead read = ReadConnectionFile(fileName);
    if (read.status == TrwConnectionFileRead::Status::kRead) {
      // Port 0 means the text did not parse, and reason then says why. A file that was read is not
      // tried again.
      const int32_t port = ParseConnectionPort(read.text, reason);
      if (port == 0) RaiseRWInitFailed(reason);
      return port;
    }
    // A missing file keeps the earlier reason, so the message tells the last thing learned about
    // the file.
    if (read.status != TrwConnectionFileRead::Status::kMissing) reason = read.reason;
    // A file we must not trust does not become trustworthy by waiting.
    if (read.status == TrwConnectionFileRead::Status::kRejected) RaiseRWInitFailed(reason);
    // No sleep follows the last attempt: 3 attempts sleep twice.
    if (attempt < attempts) zb::Snooze(uint32_t(std::max(timings.openRetryMs, 0)));
  }
  ::unlink(fileName.c_str());  // what a writer still holds is of no use any more
  RaiseRWInitFailed(reason + " (" + zb::IntToStr(attempts) + " attempts)");
}

// Stamps the request with the current session's ID; the caller adds the parameters.
Ref<IqxDatagram> TrwProxy::NewRequest(const AnsiString& method) {
  zb::CheckCondition(session_ != nullptr, "The report writer process is not connected");
  Ref<TqxDatagram> request = TqxDatagram::Create(method);
  request->GetHeader()->SetSessionID(session_->GetSessionID());
  return request;
}

// Returns the reply's parameters. The session is not checked here, so take the request from
// NewRequest, which does check it.
Ref<zb::IzbListOfValues> TrwProxy::SendRequest(const Ref<IqxDatagram>& request) {
  return session_->SendRequest(request, true)->GetParams();
}

}  // namespace qx
