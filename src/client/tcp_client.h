#pragma once
// The client connection: the client program's one connection to the Request Broker. It
// connects on demand to the first reachable host of a host list (the last host that
// worked first), logs in with the calling thread's context, keeps one session, restores a
// lost session in the background, and on a developer workstation records the requests it
// sends for the monitor's -runfile.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client/client_dispatcher.h"
#include "framework/core/module_register.h"
#include "framework/services/common_interfaces.h"
#include "transport/tcp_client.h"

namespace qx {

class IqxTrafficRecorder : public virtual zb::IInterface {
 public:
  ZB_IID("{342FF8E1-1167-4E2B-95E8-872CD98EF058}");
  virtual bool GetRecording() = 0;
  virtual AnsiString GetRecordFile() = 0;
  virtual void StartRecording(const AnsiString& fileName) = 0;
  virtual void StopRecording() = 0;
};

// The waits of the "Restore client session" task: before the first attempt, between two
// attempts, and how long attempts that reach no server go on before the task gives up (a
// server that refuses the restore ends it at once).
struct TqxRestoreTimings {
  uint32_t firstDelayMs = 1000;
  uint32_t retryDelayMs = 5000;
  uint32_t giveUpMs = 60000;  // more than 59 whole seconds
};

// The client connection ("qxTCPClient"). One client lock (the collection's, re-entrant)
// guards the session look-up, connecting, logging off and a whole restore attempt;
// requests are sent and waited for outside it, so several threads wait for answers on the
// one session at once. The encryption type starts at 1 (key exchange and Blowfish), so
// the passwords in request headers never travel in the clear unless type 0 is set
// explicitly; SetPort with a port other than "9500" selects type 2 (TLS).
class TqxTCPClient : public TqxCustomTCPClient,
                     public virtual IqxTCPClient,
                     public virtual IqxTrafficRecorder,
                     public virtual IqxSessionRestore {
  ZB_INTERFACES(TqxCustomTCPClient, IqxTCPClient, IqxTrafficRecorder, IqxSessionRestore)
 public:
  static constexpr const char* kDefaultPort = "9500";

  ~TqxTCPClient() override;
  void DoOnConstruction() override;

  // IqxTCPClient.
  // Unsubscribes from the global callbacks (when the mainboard holds them) and closes the
  // session, ignoring errors; the session ID is cleared in any case.
  void Logoff() override;
  // Connects first when there is no session (EnsureSession under the caller's identity);
  // a session that exists in another state is used as it is (a lost one keeps the caller
  // waiting while it is restored). Records the request when recording is on, then sends
  // it with the session's ID and waits for the answer without a limit.
  Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram) override;
  AnsiString GetHost() override;
  AnsiString GetPort() override;
  void SetHost(const AnsiString& host) override;
  void SetPort(const AnsiString& port) override;
  uint8_t GetEncryptionType() override { return TqxCustomTCPClient::GetEncryptionType(); }
  void SetEncryptionType(uint8_t value) override { TqxCustomTCPClient::SetEncryptionType(value); }
  uint8_t GetCompressionLevel() override { return TqxCustomTCPClient::GetCompressionLevel(); }
  void SetCompressionLevel(uint8_t value) override {
    TqxCustomTCPClient::SetCompressionLevel(value);
  }
  Ref<IqxDatagramDispatcher> GetDispatcher() override {
    return TqxCustomTCPClient::GetDispatcher();
  }
  // The session of SessionID; when the dispatcher no longer has it, SessionID is cleared.
  Ref<IqxSession> GetSession() override;
  AnsiString LastGoodHost() override;

  // IqxTrafficRecorder. Recording writes only on a developer workstation.
  bool GetRecording() override;
  AnsiString GetRecordFile() override;
  void StartRecording(const AnsiString& fileName) override;
  void StopRecording() override;

  AnsiString GetSessionID();
  // Uses an active session; closes a session in any other state but lost (0) and connects
  // (a lost session is restored with its own credentials). Under the client lock.
  void EnsureSession();
  // Stops a running restore task and starts "Restore client session" on the global pool
  // under the calling thread's context, for the current session, which must still be
  // known; it works as the lost session's own user and ends when that session is gone.
  void StartRestoreTask() override;
  // 0 when no restore task runs.
  int32_t GetRestoreTaskID() { return restoreTaskID_.load(); }
  TqxRestoreTimings GetRestoreTimings();
  void SetRestoreTimings(const TqxRestoreTimings& timings);

 protected:
  // The client dispatcher (server callbacks, per-request contexts, restore on a lost
  // session); sessions never expire (timeout -1), two request threads.
  Ref<IqxDatagramDispatcher> CreateDispatcher() override;
  // The text becomes the current wait text of the calling context, the step its progress.
  void ReportProgress(const AnsiString& text, int32_t step) override;

 private:
  // Who a new session logs in as.
  struct Identity {
    AnsiString userAtDomain, password, contextID;
  };
  // The calling context's user, password and ID; "No user account in the calling
  // context" without an account.
  static Identity CallerIdentity();
  void EnsureSessionAs(const Identity& identity);
  // Tries LastGoodHost, then the hosts of the list; "Cannot connect to Quintara server".
  void Connect(const Identity& identity);
  // One attempt; false (the error added to `errors`) on a connection error.
  bool TryHost(const AnsiString& host, const Identity& identity, AnsiString& errors);
  void RestoreBody(const Identity& identity, const AnsiString& sessionID,
                   const TqxRestoreTimings& timings);
  // One attempt under the client lock; true when the task is done (restored, or nothing
  // left to restore), false to try again. Raises when it gives up.
  bool RestoreAttempt(const Identity& identity, const AnsiString& sessionID,
                      std::chrono::steady_clock::time_point start,
                      const TqxRestoreTimings& timings);
  void SetSessionID(const AnsiString& value);
  std::recursive_mutex& ClientLock() { return Mutex(); }

  std::mutex fieldLock_;  // the strings and the timings below; a leaf
  AnsiString sessionID_, host_, port_, recordFile_, lastGoodHost_, sessionContextID_;
  TqxRestoreTimings timings_;
  std::atomic<bool> recording_{false};
  std::mutex taskLock_;  // starting a restore task and clearing its ID; a leaf
  std::atomic<int32_t> restoreTaskID_{0};
  std::vector<int32_t> startedTasks_;  // every restore task started; waited for at the end
};

// Registers "qxTCPClient" (IqxTCPClient): a new client connection per call.
void RegisterClientConnectionModule(IqxModuleRegister& moduleRegister);

}  // namespace qx
