#pragma once
// The link to the report-writer programs (engine, designer, preview): each pooled proxy
// starts one program from the program folder, learns the port it listens on from a
// connection file, opens a local transport session to it and sends every call as a named
// request on that session.
//
// Process-wide: the owner ID (32 hexadecimal digits) and a named mutex of that name, held
// until the process ends, so that a started program can tell when its owner is gone; and
// the pool lock, which serialises the creation of the connection pool. Both are made on
// first use and may be read from any thread.
//
// A program is started with an absolute path and an argument vector, never through a
// shell: "/server" <connection file> "/owner" <owner ID>. It is never killed: freeing its
// proxy removes the session, and the program ends itself when its session closes, when
// its owner is gone or when nobody connects in time. Ended programs are reaped.

#include <cstdint>
#include <memory>

#include "classlib/base/exception.h"
#include "classlib/object/list_of_values.h"
#include "classlib/runtime/lock.h"
#include "classlib/runtime/object_pool.h"
#include "platform/process.h"
#include "transport/datagram_dispatcher.h"
#include "transport/session.h"
#include "transport/tcp_client.h"

namespace qx {

// The owner ID of this process; the first call makes it and takes its named mutex.
AnsiString RWOwnerID();
// The lock that serialises the creation of the connection pool.
Ref<zb::IzbLock> RWPoolLock();
// At the end of the process: closes the owner mutex and clears the owner ID (a later
// RWOwnerID makes a new one). The pool lock stays.
void FiniRWOwner();

// A report-writer program that is not in the program folder: no report-writer engine is
// installed on this computer. The message says so and names the folder.
ZB_EXCEPTION(ErwProgramMissing, zb::EOSError);

// How long a start waits for the connection file: up to fileChecks looks for it,
// fileCheckIntervalMs apart, then up to openAttempts reads, openRetryMs apart.
struct TrwStartTimings {
  int32_t fileChecks = 100;
  int32_t fileCheckIntervalMs = 100;
  int32_t openAttempts = 10;
  int32_t openRetryMs = 1000;
};

class IqxRWCommClient : public virtual zb::IInterface {
 public:
  ZB_IID("{1F2ED7E7-646E-454D-933A-E2AC75FDD2AF}");
  virtual Ref<IqxDatagramDispatcher> GetDispatcher() = 0;
  // Opens a session to the program listening on the port ("localhost", no credentials,
  // no session to join); gives the new session's ID.
  virtual AnsiString ConnectToProcess(const AnsiString& port) = 0;
};

// The TCP client of the report-writer sessions: encryption type 0, compression level 0,
// a dispatcher with two dispatch threads. One belongs to the connection pool; any thread
// may open sessions on it.
class TqxRWCommClient : public TqxCustomTCPClient, public virtual IqxRWCommClient {
  ZB_INTERFACES(TqxCustomTCPClient, IqxRWCommClient)
 public:
  static constexpr int32_t kDispatchThreads = 2;
  Ref<IqxDatagramDispatcher> GetDispatcher() override {
    return TqxCustomTCPClient::GetDispatcher();
  }
  AnsiString ConnectToProcess(const AnsiString& port) override;

 protected:
  Ref<IqxDatagramDispatcher> CreateDispatcher() override;
};

// What a proxy is started with: its pool's comm client, the folder of the programs and
// the timings of the wait for the connection file.
struct TrwStartContext {
  Ref<IqxRWCommClient> commClient;
  AnsiString exeFolder;  // absolute, ending in "/"
  TrwStartTimings timings;
};

// One started report-writer program and its session. Made by the connection pool, which
// starts it (Start) right after construction; used by one caller at a time between the
// pool's acquire and release. Freeing it removes its session (no logout) and leaves the
// program to end itself.
class TrwProxy : public zb::TzbObjectFromPool {
  ZB_CLASS(TrwProxy, zb::TzbObjectFromPool, zb::TzbObjectFromPool::TypeID())
 public:
  ~TrwProxy() override;

  // The program's file name ("zbRWEngine.exe", ...); each kind names its own.
  virtual AnsiString GetExeFileName() { return {}; }

  // Starts the program, reads its port from the connection file and connects. Raises the
  // system's error when the program cannot be started, "Cannot initialize Report Writer"
  // (the reason in the details) when no port could be read, and the transport's errors
  // when the port does not answer.
  void Start(const TrwStartContext& context);

  Ref<IqxSession> GetSession() const { return session_; }
  // The program this proxy started (none before Start): the only process the client
  // signals or re-prioritises, whatever number the program names itself.
  zb::platform::ChildProcess* Program() const { return process_.get(); }
  // A new request with the full method name ("rwEngine.RunReport") on this proxy's session.
  Ref<IqxDatagram> NewRequest(const AnsiString& method);
  // Sends the request and waits for the answer; gives its parameters. An error answer is
  // raised with its own class; a lost session raises EqxSessionLost.
  Ref<zb::IzbListOfValues> SendRequest(const Ref<IqxDatagram>& request);

 private:
  // Waits for the connection file and reads the port from it.
  int32_t ReadPort(const std::string& fileName, const TrwStartTimings& timings);

  Ref<IqxRWCommClient> commClient_;
  Ref<IqxSession> session_;
  std::unique_ptr<zb::platform::ChildProcess> process_;
};

}  // namespace qx
