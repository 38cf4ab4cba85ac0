#pragma once
// The service interfaces of the framework, one place for every part of the product. A
// service is found by its interface ID in the module register; the process-wide ones are
// held by the mainboard, the per-user ones by each context. Each interface declares the
// operations that the framework itself calls; the subsystem that implements a service adds
// the rest of its operations here. service_table.h lists the IDs with their module names.
//
// Types that other framework units define (the context, the user account and its rights,
// the global flag information) are only named here.

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "classlib/base/interface.h"
#include "classlib/component/component.h"
#include "classlib/dataset/table_data.h"
#include "classlib/object/list.h"
#include "classlib/object/list_of_values.h"
#include "classlib/object/params_collection.h"
#include "classlib/object/string_list.h"
#include "classlib/object/value_map.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"
#include "framework/security/security_records.h"
#include "framework/settings/settings_interfaces.h"
#include "framework/values/printer_info.h"
#include "framework/values/task_info.h"
#include "transport/datagram_dispatcher.h"

namespace qx {

class IqxContext;
class IqxUserAccount;
class IqxSecAccountRights;
class IqxGlobalFlagInfo;
class IqxSecurityStructure;
// Of the data-access layer: a data request and the result set of a query.
class TBasicGetDataParams;
class IqxDataSet;
class TrwReportList;
class TrwReportResults;
class TrwRepParams;
class TrwReportParams;
class IqxTask;
// Of the report-writer layer: the client facade, the container frames, a rectangle, what a
// PDF made from a result file carries; of the data layer: the client dataset.
class IqxReportWriterProxy;
class TrwPreviewContainer;
class TrwInputFormContainer;
struct TrwRect;
struct TrwPDFDocInfo;
class TqxClientDataSet;

using zb::TDateTime;

// The interface ID of the data layer's streamable dataset (IqxDataSet); services below that
// layer hand such objects on as plain interfaces checked against this ID.
inline constexpr zb::Guid kIqxDataSetIID =
    zb::Guid::Parse("{6DB1E059-F925-4344-BCFC-92C12FD26BA6}");

// --- Process-wide services (held by the mainboard) ---------------------------------------

// Environment-wide events: each has the event (what a caller reports) and its reaction
// (Do..., what happens locally).
class IqxGlobalCallbacks : public virtual zb::IInterface {
 public:
  ZB_IID("{A05D29E8-70A7-4759-AF6A-D9927714A3F0}");
  virtual void Subscribe(const AnsiString& subscriberID, uint8_t eventType,
                         const AnsiString& itemID) = 0;
  // Event type 0 removes the subscriber from every item.
  virtual void Unsubscribe(const AnsiString& subscriberID, uint8_t eventType,
                           const AnsiString& itemID) = 0;
  virtual void SecurityChange(const AnsiString& changedItem) = 0;
  virtual void TaskSchedulerChange(const zb::Variant& change) = 0;
  virtual void TaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                              const AnsiString& taskID) = 0;
  virtual void GlobalFlagChange(const Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) = 0;
  virtual void GlobalSettingsChange(const AnsiString& changedItem) = 0;
  virtual void PopupMessage(const AnsiString& text, const AnsiString& fromUser,
                            const AnsiString& toUser) = 0;
  // Tells the security service of every context of the current context's domain.
  virtual void DoSecurityChange(const AnsiString& changedItem) = 0;
  // Refreshes the mainboard's task scheduler, when held; the argument is not used.
  virtual void DoTaskSchedulerChange(const zb::Variant& change) = 0;
  virtual void DoTaskQueueEvent(const AnsiString& userAtDomain, uint8_t event,
                                const AnsiString& taskID) = 0;
  virtual void DoGlobalFlagChange(const Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) = 0;
  virtual void DoGlobalSettingsChange(const AnsiString& changedItem) = 0;
  virtual void DoPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                              const AnsiString& toUser) = 0;
};

// The environment's time: the server's clock as seen from this client.
class IqxTimeSource : public virtual zb::IInterface {
 public:
  ZB_IID("{C3093F4C-2920-4921-8752-F671E53893BD}");
  virtual TDateTime GetDateTime() = 0;
};

// The task queue: creates tasks by type name, queues them, and lists, fetches, modifies
// and removes them by ID. On a client it is the proxy of the server's queue.
class IqxTaskQueue : public virtual zb::IInterface {
 public:
  ZB_IID("{5B01D782-89DC-47AB-94C2-E0BC8014A5E1}");
  // A new task of the type (state 0, with its ID); with applyDefaults the account's
  // defaults are applied.
  virtual Ref<IqxTask> CreateTask(const AnsiString& taskType, bool applyDefaults) = 0;
  virtual void AddTask(const Ref<IqxTask>& task) = 0;
  virtual void RemoveTask(const AnsiString& id) = 0;
  virtual Ref<IqxTaskInfo> GetTaskInfo(const AnsiString& id) = 0;
  virtual Ref<IqxTask> GetTask(const AnsiString& id) = 0;
  // One request summary (TqxTaskRequestInfo) per request of the task.
  virtual Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString& id) = 0;
  // Whether a local task queue is switched on (the server's own queue only).
  virtual bool GetActive() = 0;
  // Switches a local task queue on or off (the mainboard's activation).
  virtual void SetActive(bool active) = 0;
  // The task engine's notification that a task or one of its requests changed.
  virtual void TaskStateChanged() = 0;
  // Counts for the calling user: "UserActiveTasks", "OtherActiveTasks",
  // "UserFinishedTasks", "UserNotSeenTasks".
  virtual Ref<zb::IzbListOfValues> GetUserTaskStatus() = 0;
  // One task summary (IqxTaskInfo) per task of the calling user.
  virtual Ref<zb::IzbListOfValues> GetUserTaskInfoList() = 0;
  // Changes a queued task's property by name (compared without regard to case).
  virtual void ModifyTaskProperty(const AnsiString& id, const AnsiString& propName,
                                  const zb::Variant& newValue) = 0;
};

class IqxTaskScheduler : public virtual zb::IInterface {
 public:
  ZB_IID("{84FA307B-207F-4D94-B960-E1337B266138}");
  virtual void SetActive(bool active) = 0;
  // Reacts to a change of the scheduled tasks.
  virtual void Refresh() = 0;
};

class IqxAsyncFunctions : public virtual zb::IInterface {
 public:
  ZB_IID("{CA99B408-385F-41C5-BF5F-60E4FCB62453}");
  // Starts the named call under the calling thread's context; its ID, or "" when the call
  // is not accepted now.
  virtual AnsiString MakeCall(const AnsiString& name, const Ref<zb::IzbListOfValues>& params,
                              int32_t priority) = 0;
  virtual void ChangePriority(const AnsiString& callID, int32_t priority) = 0;
  virtual void Terminate(const AnsiString& callID) = 0;
};

// Named flags and locks kept for the whole environment. A flag is set and released by
// name; a lock is taken and given back by a type and a tag and tells who holds it.
class IqxGlobalFlagsManager : public virtual zb::IInterface {
 public:
  ZB_IID("{B305F9E8-74C0-4CF9-AAE8-CB316A34FAD0}");
  // Housekeeping of the server's own flags manager: the flags held by a session or a user.
  virtual void ReleaseSessionFlags(const AnsiString& sessionID) = 0;
  virtual void ReleaseUserFlags(const AnsiString& userAtDomain) = 0;
  virtual bool SetFlag(const AnsiString& flagName) = 0;
  virtual bool ReleaseFlag(const AnsiString& flagName) = 0;
  // flagInfo: the lock's description (its holder when it is taken), nil when none.
  virtual bool TryLock(const AnsiString& type, const AnsiString& tag,
                       Ref<IqxGlobalFlagInfo>& flagInfo) = 0;
  virtual bool TryLock2(const AnsiString& flagName) = 0;
  virtual bool TryUnLock(const AnsiString& type, const AnsiString& tag,
                         Ref<IqxGlobalFlagInfo>& flagInfo) = 0;
  virtual bool TryUnLock2(const AnsiString& flagName) = 0;
  virtual void ForcedUnlock(const AnsiString& type, const AnsiString& tag) = 0;
  virtual void ForcedUnlock2(const AnsiString& flagName) = 0;
  // flagInfo: the lock's description, nil when it is not locked.
  virtual void GetLockedFlag(const AnsiString& type, const AnsiString& tag,
                             Ref<IqxGlobalFlagInfo>& flagInfo) = 0;
  virtual void GetLockedFlag2(const AnsiString& flagName, Ref<IqxGlobalFlagInfo>& flagInfo) = 0;
  // Lists of IqxGlobalFlagInfo.
  virtual Ref<zb::IzbList> GetLockedFlagList(const AnsiString& type) = 0;
  virtual Ref<zb::IzbList> GetSetFlagList(const AnsiString& type) = 0;
};

class IqxXmlRpcServer : public virtual zb::IInterface {
 public:
  ZB_IID("{30A78B5C-77F4-427B-A3FD-087183F55C39}");
  virtual void SetActive(bool active) = 0;
};

// What a user interface shows of dial-up progress, and its answer before a connection is
// dropped.
class IqxRASAccessGUI : public virtual zb::IInterface {
 public:
  ZB_IID("{E188566D-32EF-465A-BADC-6A56406E8345}");
  virtual void ShowStatusText(const AnsiString& text) = 0;
  virtual void ShowConnectedText(const AnsiString& text) = 0;
  virtual void ShowErrorText(const AnsiString& text) = 0;
  virtual void AskDropConnection(const AnsiString& entryName, bool& drop) = 0;
};

class IqxRASAccess : public virtual zb::IInterface {
 public:
  ZB_IID("{D6E4D327-A602-4861-917D-6F776B71F2E8}");
  // The phone-book entries, each followed by CR LF; empty when they cannot be listed.
  virtual AnsiString GetEntryNames() = 0;
  virtual void SetIdle() = 0;
  virtual void Dial(const AnsiString& entryName, const AnsiString& userName,
                    const AnsiString& password) = 0;
  virtual void HangUp(const AnsiString& entryName) = 0;
  virtual void SelectConnection(const AnsiString& entryName) = 0;
  virtual AnsiString GetActiveConnectionName() = 0;
  virtual bool CheckConnected() = 0;
  virtual bool IsConnected() = 0;
  virtual void SetGUI(const zb::Ref<IqxRASAccessGUI>& gui) = 0;
};

class IqxHRVexa : public virtual zb::IInterface {
 public:
  ZB_IID("{29644E10-FB14-4283-B7F4-D27D1B3690D1}");
  // True while the background synchronisation is switched on.
  virtual bool GetActive() = 0;
  // True starts the background synchronisation once; false stops it and waits for its end.
  virtual void Activate(bool active) = 0;
};

// The client's self-update (the integrations layer implements it).
class IqxVersionUpdateLocal : public virtual zb::IInterface {
 public:
  ZB_IID("{936CC0AD-6707-47DD-A1C5-710EE835CE39}");
  // True when no update is needed.
  virtual bool CheckVersion() = 0;
  // The full name of the pack file that is ready to apply (after a CheckVersion that
  // returned false).
  virtual void DownloadUpdatePack(AnsiString& packFile) = 0;
  // Installs the pack into the application of appFile; raises when it failed (after the
  // rollback).
  virtual void ApplyUpdatePack(const AnsiString& packFile, const AnsiString& appFile) = 0;
  // True when an updater process has been started.
  virtual bool CheckAndUpdate(bool ask) = 0;
  // False when the command line names no pack and application; else applies the pack and
  // restarts the application.
  virtual bool RunFromUpdaterCommandLine() = 0;
};

// The server side of the client's self-update. The parameter collections' items are the
// self-update's.
class IqxVersionUpdateRemote : public virtual zb::IInterface {
 public:
  ZB_IID("{9740CFAA-7C53-42E8-9EA6-08D58BC6EA33}");
  virtual Ref<zb::IzbListOfValues> GetVersionInfo() = 0;
  // True when the running version is the required one; updateInfo: what is required.
  virtual bool Check(const Ref<zb::IzbParamsCollection>& appFileInfo,
                     Ref<zb::IzbParamsCollection>& updateInfo) = 0;
  virtual Ref<zb::IzbParamsCollection> GetUpdatePack(
      const Ref<zb::IzbParamsCollection>& appFileInfo) = 0;
};

// The client's one connection to the Request Broker (the client layer implements it).
class IqxTCPClient : public virtual zb::IInterface {
 public:
  ZB_IID("{422BE415-0EE9-44C6-899D-255ED9BE16A8}");
  // Ends the session with the Request Broker, if any; errors are ignored.
  virtual void Logoff() = 0;
  // Sends the request on the session (connecting and logging in first when there is
  // none) and waits for its answer; an error answer is raised as its own exception.
  virtual Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram) = 0;
  virtual AnsiString GetHost() = 0;
  virtual AnsiString GetPort() = 0;
  // Both are ignored while a session exists.
  virtual void SetHost(const AnsiString& host) = 0;
  virtual void SetPort(const AnsiString& port) = 0;
  virtual uint8_t GetEncryptionType() = 0;
  virtual void SetEncryptionType(uint8_t value) = 0;
  virtual uint8_t GetCompressionLevel() = 0;
  virtual void SetCompressionLevel(uint8_t value) = 0;
  virtual Ref<IqxDatagramDispatcher> GetDispatcher() = 0;
  // The current session, or nil.
  virtual Ref<IqxSession> GetSession() = 0;
  // The host of the last successful connection; empty until one succeeds.
  virtual AnsiString LastGoodHost() = 0;
};

class IqxTCPServer : public virtual zb::IInterface {
 public:
  ZB_IID("{67664DB0-C95C-4801-A352-4C080FEFBD57}");
  virtual void SetActive(bool active) = 0;
  // The port it listens on, as text.
  virtual AnsiString GetPort() = 0;
};

class IqxSVClient : public virtual zb::IInterface {
 public:
  ZB_IID("{FBCE5C40-2670-4885-94A2-4C3B1271A63D}");
  virtual void SetActive(bool active) = 0;
};

// --- Per-context services -----------------------------------------------------------------

// The e-mail service of a context: a message is prepared through the properties and
// attachments and sent with Send; SendMessage sends a short plain message in one call.
// Address texts hold one or more addresses separated by ",", ";" or line breaks.
class IqxEMailer : public virtual zb::IInterface {
 public:
  ZB_IID("{79B1713C-5FCF-45DB-9E7D-8EF08AD3672D}");
  virtual AnsiString GetSmtpHost() = 0;
  virtual void SetSmtpHost(const AnsiString& value) = 0;
  virtual int32_t GetSmtpPort() = 0;
  virtual void SetSmtpPort(int32_t value) = 0;
  virtual AnsiString GetUserName() = 0;
  virtual void SetUserName(const AnsiString& value) = 0;
  virtual AnsiString GetPassword() = 0;
  virtual void SetPassword(const AnsiString& value) = 0;
  virtual AnsiString GetSendTo() = 0;
  virtual void SetSendTo(const AnsiString& value) = 0;
  virtual AnsiString GetCc() = 0;
  virtual void SetCc(const AnsiString& value) = 0;
  virtual AnsiString GetBcc() = 0;
  virtual void SetBcc(const AnsiString& value) = 0;
  virtual AnsiString GetFrom() = 0;
  virtual void SetFrom(const AnsiString& value) = 0;
  virtual AnsiString GetSubject() = 0;
  virtual void SetSubject(const AnsiString& value) = 0;
  virtual AnsiString GetPriority() = 0;
  virtual void SetPriority(const AnsiString& value) = 0;
  virtual bool GetReadReceipt() = 0;
  virtual void SetReadReceipt(bool value) = 0;
  virtual AnsiString GetBody() = 0;
  virtual void SetBody(const AnsiString& value) = 0;
  virtual AnsiString GetContentType() = 0;
  virtual void SetContentType(const AnsiString& value) = 0;
  // Adds the file's content; its content type comes from the file's extension.
  virtual void AddAttachment(const AnsiString& fileName) = 0;
  // Adds a copy of the stream's whole content under that name.
  virtual void AddAttachmentFromStream(const AnsiString& name,
                                       const Ref<zb::IQxDualStream>& stream) = 0;
  // Sends the prepared message. A failure raises.
  virtual void Send() = 0;
  // Sends one plain message. A failure raises.
  virtual void SendMessage(const AnsiString& to, const AnsiString& from, const AnsiString& subject,
                           const AnsiString& body) = 0;
  // Empties the message (not the server settings or the sender) and its attachments.
  virtual void Clear() = 0;
};

class IqxQuintaraGUI : public virtual zb::IInterface {
 public:
  ZB_IID("{59BF771F-AC91-4E8C-ABD7-2E6BB2E0D522}");
  // Creates and shows the main window once, under the calling thread's context (the GUI
  // context), and subscribes that user to the task-queue events; later calls do nothing.
  virtual void CreateMainForm() = 0;
  // Frees the main window and forgets the GUI context.
  virtual void DestroyMainForm() = 0;
  // Sets the state of every security element among the component and the components it
  // owns (depth first) from the current context's account rights.
  virtual void ApplySecurity(zb::TComponent* component) = 0;
  // The GUI's own context (the logged-in user's), nil before CreateMainForm.
  virtual Ref<IqxContext> GetGUIContext() = 0;
  // Queues the task; with showMessage set, tells the user it was queued.
  virtual void AddTaskToQueue(const Ref<IqxTask>& task, bool showMessage) = 0;
  // The client connection's session changed state (4: active).
  virtual void OnConnectionState(int32_t newState, int32_t oldState) = 0;
  virtual void RefreshStatus() = 0;
  virtual void OnTaskFinished(const AnsiString& taskID) = 0;
  virtual void NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) = 0;
  // Dispatches waiting window messages on the main thread; elsewhere does nothing.
  virtual void ProcessWaitMessages() = 0;
  virtual void ShowPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                const AnsiString& toUser) = 0;
};

// The data access service of a context: the context's shared table objects and datasets.
// Tables and datasets are components of the data layer, handed out as such.
class IqxDataAccess : public virtual zb::IInterface {
 public:
  ZB_IID("{F57F7D0F-79AD-4B34-9300-F32E5E30D434}");
  // The context's shared table object of that table class, created on first use and kept
  // by the service for the context's life: the same object for the same class.
  virtual zb::Ref<zb::TComponent> GetSharedTable(const zb::RttiClass& tableClass) = 0;
  // The context's open client dataset of that table number, or nil.
  virtual zb::Ref<zb::TComponent> FindOpenDataSet(int32_t tableNumber) = 0;
  // The component that owns the context's shared datasets.
  virtual zb::Ref<zb::TComponent> GetDataSetsOwner() = 0;
  // Opens the client with that number.
  virtual void OpenClient(int32_t clientNumber) = 0;
};

// A set of database kinds (kDBKindSystem ... kDBKindTemporary) in one byte: the kind's
// value is its bit number (system 4, service bureau 8, client 16, temporary 32).
class TqxDBKinds {
 public:
  constexpr TqxDBKinds() = default;
  constexpr TqxDBKinds(std::initializer_list<TqxDBKind> kinds) {
    for (TqxDBKind k : kinds) bits_ = uint8_t(bits_ | (1u << k));
  }
  static constexpr TqxDBKinds FromBits(uint8_t bits) {
    TqxDBKinds kinds;
    kinds.bits_ = bits;
    return kinds;
  }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Has(TqxDBKind k) const { return (bits_ >> k) & 1u; }
  constexpr bool IsSubsetOf(TqxDBKinds other) const { return (bits_ & ~other.bits_) == 0; }
  constexpr bool operator==(const TqxDBKinds&) const = default;

 private:
  uint8_t bits_ = 0;
};

// A dataset whose changes a client-side transaction queues. The database-access service
// keeps such datasets without counting them, from their first queued change until the
// transaction ends or they are destroyed (the destruction notice takes them out).
class IqxTransactionDataSet : public virtual zb::IInterface {
 public:
  ZB_IID("{8E39E1F6-0137-49FE-A8A3-EF900F59161B}");
  virtual bool IsActive() = 0;
  // True while it holds changes not yet accepted.
  virtual bool HasChanges() = 0;
  // Its rows with their change deltas in the table stream form, rewound.
  virtual Ref<zb::IQxDualStream> SaveWithDeltas() = 0;
  // The recorded changes become the new base.
  virtual void AcceptChanges() = 0;
  // Replaces the temporary (negative) numbers of its integer "_NBR" fields by the map's
  // and accepts the changes; a number the map lacks fails before any value changes.
  virtual void ApplyKeyMap(const Ref<zb::IzbValueMap>& map) = 0;
  // The base its changes are counted from now: the rows a cancel of its changes would
  // give back.
  virtual Ref<zb::TzbChangeBase> SaveChangeBase() = 0;
  // Makes a base that SaveChangeBase gave the base of its changes again while every row
  // keeps its values, so every change since then is pending. Nothing when it was closed
  // or reloaded since.
  virtual void RestoreChangeBase(const Ref<zb::TzbChangeBase>& base) = 0;
  // Called at the start of the dataset's destruction; an empty function clears it.
  virtual void SetOnDestroyNotify(std::function<void(IqxTransactionDataSet*)> handler) = 0;
};

// The database-access service of a context. Letters name the databases in "ADBType":
// 'S' system, 'B' service bureau, 'C' client, 'T' temporary. Dates are day numbers.
class IqxDBAccess : public virtual zb::IInterface {
 public:
  ZB_IID("{53096510-E7A9-4D9A-8CE9-34BDD595C7D5}");
  // Carried out only by the server's own implementation of the service.
  virtual void ServerConnect() = 0;
  virtual void ServerDisconnect() = 0;
  virtual void ServerSetSession(const zb::Variant& session) = 0;
  // The client number that later requests of this service carry as "ClientID".
  virtual void SetCurrentClient(int32_t clientNumber) = 0;
  virtual int32_t GetCurrentClient() = 0;
  // A client-side transaction over the databases named; nested levels add to the depth.
  virtual void StartTransaction(TqxDBKinds kinds) = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;
  // Sends a data request at once (also inside a transaction); the answer is a result
  // stream to read with TGetDataResults.
  virtual Ref<zb::IQxDualStream> GetDataSets(TBasicGetDataParams& request) = 0;
  // Queued in the open transaction.
  virtual void ApplyTableChanges(const AnsiString& table, const Ref<zb::IQxDualStream>& data,
                                 double asOfDate) = 0;
  virtual void ApplyDataSetChanges(const AnsiString& tableName,
                                   const Ref<IqxTransactionDataSet>& dataSet, double asOfDate) = 0;
  virtual void RunInTransaction(const AnsiString& methodName,
                                const Ref<zb::IzbListOfValues>& params) = 0;
  virtual AnsiString GetClientsList() = 0;
  virtual void DeleteClientDB(int32_t clientNumber) = 0;
  virtual void StoreDataToTable(const AnsiString& tableName, const zb::Variant& data,
                                double timeShift) = 0;
  virtual int32_t CreateClientDB() = 0;
  virtual Ref<IqxDataSet> OpenQuery(const AnsiString& queryName,
                                    const Ref<zb::IzbListOfValues>& params,
                                    const Ref<zb::IzbListOfValues>& macros) = 0;
  virtual void ExecQuery(const AnsiString& queryName, const Ref<zb::IzbListOfValues>& params,
                         const Ref<zb::IzbListOfValues>& macros) = 0;
  virtual Ref<zb::IzbListOfValues> ExecStoredProc(const AnsiString& procName,
                                                  const Ref<zb::IzbListOfValues>& params) = 0;
  virtual int32_t GetGeneratorValue(const AnsiString& generatorName, char dbType,
                                    int32_t increment) = 0;
  virtual void SetGeneratorValue(const AnsiString& generatorName, char dbType, int32_t value) = 0;
  // A temporary record number for a new record: -1, -2, ... for the service's life.
  virtual int32_t GetNewKeyValue(const AnsiString& tableName, int32_t increment) = 0;
  virtual zb::Variant RebuildTemporaryTables(const zb::Variant& clientNumbers) = 0;
  virtual void CleanDeletedClientsFromTemp() = 0;
  virtual AnsiString GetDBVersion(char dbType) = 0;
  // The databases of the calling context's domain that are closed for maintenance.
  virtual void SetDisabledDBs(const Ref<zb::IzbStringList>& dbList) = 0;
  virtual Ref<zb::IzbStringList> GetDisabledDBs() = 0;
  virtual Ref<zb::IQxDualStream> BackupDB(const AnsiString& dbName, bool metadataOnly) = 0;
  virtual void RestoreDB(const AnsiString& dbName, const Ref<zb::IQxDualStream>& data) = 0;
  virtual int32_t GetLastTransactionNbr(char dbType) = 0;
};

class IqxSecurity : public virtual zb::IInterface {
 public:
  ZB_IID("{9AD8F19F-50DC-4FC7-A428-AED33EDA640A}");
  // The authorised account of the calling context.
  virtual Ref<IqxUserAccount> GetAuthorization() = 0;
  virtual Ref<IqxSecAccountRights> GetAccountRights() = 0;
  // The security administration, passed through to the server.
  virtual Ref<IqxSecurityStructure> GetSecStructure() = 0;
  virtual Ref<IqxSecurityStructure> GetUserSecStructure(int32_t userInternalNbr) = 0;
  virtual Ref<IqxSecurityStructure> GetGroupSecStructure(int32_t secGroupInternalNbr) = 0;
  virtual void SetGroupSecStructure(int32_t secGroupInternalNbr,
                                    const Ref<IqxSecurityStructure>& structure) = 0;
  virtual void SetUserSecStructure(int32_t userInternalNbr,
                                   const Ref<IqxSecurityStructure>& structure) = 0;
  virtual Ref<IqxSecAccountRights> GetUserGroupLevelRights(int32_t userInternalNbr) = 0;
  // checkTotalEarnings is Currency (ten-thousandths).
  virtual void CreateEEAccount(const AnsiString& userName, const AnsiString& password,
                               const AnsiString& companyNumber, const AnsiString& ssn,
                               int32_t checkNumber, int64_t checkTotalEarnings) = 0;
  virtual void ChangePassword(const AnsiString& newPassword) = 0;
  // While enabled at least once more than disabled, GetAccountRights answers the system
  // account's rights.
  virtual void EnableSystemAccountRights() = 0;
  virtual void DisableSystemAccountRights() = 0;
  // Marks the cached rights outdated when `changedItem` concerns the context's user.
  virtual void SecurityChanged(const AnsiString& changedItem) = 0;
};

// Payroll processing, billing, ACH files and quarter-end work, run by the server. Money
// amounts of type Currency are ten-thousandths; "object" parameters are objects of the
// class library or dual streams (nil travels as no object).
class IqxPayrollProcessing : public virtual zb::IInterface {
 public:
  ZB_IID("{3B9BE7D4-42C8-4D76-8E4A-02790888CC22}");
  using IStream = zb::IQxDualStream;
  using IObject = zb::IInterface;

  virtual void ProcessBilling(int32_t prNumber, bool forPayroll, int32_t invoiceNumber,
                              bool returnDS) = 0;
  virtual bool DoQuarterEndCleanup(int32_t coNbr, TDateTime qtrEndDate, double minTax,
                                   int32_t cleanupAction, const AnsiString& reportFilePath,
                                   const AnsiString& eeCustomNbr, bool forceCleanup,
                                   bool printReports, bool currentQuarterOnly, uint8_t lockType,
                                   const zb::Variant& extraOptions) = 0;
  virtual AnsiString ProcessPayroll(int32_t payrollNumber, bool justPreProcess, uint8_t lockType,
                                    AnsiString& log) = 0;
  virtual Ref<IStream> PrintPayroll(int32_t prNbr, bool printChecks, bool useSbMiskCheckForm) = 0;
  virtual Ref<IStream> ReprintPayroll(int32_t prNbr, bool printReports, bool printInvoices,
                                      bool currentTOA, const AnsiString& payrollChecks,
                                      const AnsiString& agencyChecks, const AnsiString& taxChecks,
                                      const AnsiString& billingChecks, const AnsiString& checkForm,
                                      const AnsiString& miscCheckForm, TDateTime checkDate,
                                      bool skipCheckStubCheck, bool dontPrintBankInfo,
                                      bool hideBackground, bool dontUseVMRSettings,
                                      bool forcePrintVoucher, AnsiString& aWarnings,
                                      AnsiString& aErrors) = 0;
  virtual void RecreateVmrHistory(int32_t coNbr, TDateTime periodBeginDate,
                                  TDateTime periodEndDate) = 0;
  virtual void ReRunPayrolReportsForVmr(int32_t prNbr) = 0;
  virtual Ref<IStream> RebuildTempTables(const AnsiString& clientNumbers) = 0;
  virtual void DoERTaxAdjPayroll(TDateTime aDate) = 0;
  virtual void DoQtrEndTaxLiabAdj(int32_t coNbr, TDateTime aDate, double minLiability) = 0;
  virtual void CreateTaxAdjCheck(TDateTime aDate) = 0;
  virtual void CleanupTaxableTips(TDateTime periodBegin, TDateTime periodEnd) = 0;
  virtual int32_t CreatePR(int32_t co_Nbr, TDateTime checkDate) = 0;
  virtual void CreatePRBatchDetails(int32_t prBatchNumber, bool twoChecksPerEE, bool calcCheckLines,
                                    const AnsiString& checkType, const AnsiString& check945Type,
                                    int32_t numberOfChecks, int32_t salaryOrHourly,
                                    const zb::Variant& eeNumbers, const Ref<IObject>& tcFileIn,
                                    const Ref<IObject>& tcFileOut, uint8_t tcLookupOption,
                                    uint8_t tcDBDTOption, bool tcFourDigitYear,
                                    uint8_t tcFileFormat, bool tcAutoImportJobCodes,
                                    bool tcUseEmployeePayRates) = 0;
  virtual void LoadYTD(int32_t cl_Nbr, int32_t co_Nbr, int32_t year, int32_t eeNbr) = 0;
  virtual void ProcessBillingForServices(int32_t clNbr, int32_t coNbr, const AnsiString& list,
                                         TDateTime effDate, const AnsiString& notes) = 0;
  virtual bool IsQuarterEndCleanupNecessary(int32_t coNbr, TDateTime qtrEndDate) = 0;
  virtual void ProcessPrenoteACH(const Ref<IObject>& achOptions, const AnsiString& achFolder,
                                 bool aPrenoteCLAccounts, const Ref<IObject>& achDataStream,
                                 Ref<IStream>& achFile, Ref<IStream>& achRegularReport,
                                 Ref<IStream>& achDetailedReport, Ref<zb::IzbListOfValues>& achSave,
                                 AnsiString& achFileName, AnsiString& aExceptions) = 0;
  virtual void ProcessManualACH(bool bPreprocess, bool bVRQ, const AnsiString& achFolder,
                                const AnsiString& batchBANK_REGISTER_TYPE,
                                const Ref<IObject>& achOptions, const Ref<IObject>& achDataStream,
                                Ref<IStream>& achFile, Ref<IStream>& achRegularReport,
                                Ref<IStream>& achDetailedReport, Ref<zb::IzbListOfValues>& achSave,
                                AnsiString& achFileName, AnsiString& aExceptions) = 0;
  virtual void ProcessSBACH(const AnsiString& achFolder, const Ref<IObject>& achOptions,
                            bool reversalACH, TDateTime dtFrom, TDateTime dtTo,
                            int32_t statusFromIndex, int32_t statusToIndex,
                            bool blockNegativeChecks, bool blockTrustImpound, bool blockTaxImpound,
                            bool blockBillingImpound, bool blockCompanyDD, int32_t includeOffsets,
                            int32_t iSB_BANK_ACCOUNTS_NBR, int32_t combine, int64_t fThreshold,
                            bool bUseSBEIN, bool bVRQ, bool bPreprocess,
                            const Ref<IObject>& achDataStream, Ref<IStream>& achFile,
                            Ref<IStream>& achRegularReport, Ref<IStream>& achDetailedReport,
                            Ref<zb::IzbListOfValues>& achSave, AnsiString& aExceptions,
                            AnsiString& aWarnings) = 0;
  virtual void CopyPayroll(int32_t aPayrollNbr) = 0;
  virtual void VoidPayroll(int32_t aPayrollNbr, bool voidTaxChecks, bool voidAgencyChecks,
                           bool voidBillingChecks, bool printReports, bool deleteInvoice,
                           bool blockBilling) = 0;
  virtual void DeletePayroll(int32_t aPayrollNbr) = 0;
};

// Check printing on the server.
class IqxPayrollCheckPrint : public virtual zb::IInterface {
 public:
  ZB_IID("{63867E11-C839-4DB7-B785-0BAA64EF8321}");
  // checkNumbers is read and replaced by the numbers the server printed.
  virtual void PrintChecks(int32_t payrollNbr, zb::IzbStringList& checkNumbers, uint8_t checkType,
                           bool currentTOA, bool printReports, const AnsiString& checkForm,
                           bool preview, TDateTime checkDate, bool skipCheckStubCheck,
                           bool dontPrintBankInfo, bool hideBackground, bool forcePrintVoucher) = 0;
};

// The server's miscellaneous payroll routines; most take one parameter object and answer
// a dual stream that the caller reads.
class IqxRemoteMiscRoutines : public virtual zb::IInterface {
 public:
  ZB_IID("{82B98C91-D4B0-4154-9C3B-AD26FB4C41A0}");
  using IStream = zb::IQxDualStream;
  using IObject = zb::IInterface;

  virtual Ref<zb::IzbListOfValues> PreProcessForQuarter(const Ref<IObject>& syBackDates,
                                                        int32_t cl_NBR, int32_t cO_NBR,
                                                        bool forceProcessing, bool consolidation,
                                                        TDateTime begDate, TDateTime endDate,
                                                        int64_t qecCleanUpLimit,
                                                        int64_t taxAdjLimit, bool printReports) = 0;
  virtual Ref<IStream> GetSyBackDatesDM(TDateTime begDate, TDateTime endDate) = 0;
  virtual Ref<IStream> PayTaxes(const AnsiString& fedTaxLiabilityList,
                                const AnsiString& stateTaxLiabilityList,
                                const AnsiString& suiTaxLiabilityList,
                                const AnsiString& localTaxLiabilityList, bool forceChecks,
                                const AnsiString& eftpReference) = 0;
  // A new results collection; the caller owns it.
  virtual Ref<TrwReportResults> PrintChecksAndCouponsForTaxes(
      const AnsiString& taxPayrollFilter) = 0;
  virtual Ref<IStream> FinalizeTaxPayments(const Ref<IObject>& params,
                                           const Ref<IObject>& achOptions) = 0;
  virtual Ref<IStream> CalculateTaxes(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> CalculateCheckLines(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> RefreshEDS(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> CreateCheck(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> TCImport(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> GetW2(const Ref<IObject>& params, const AnsiString& param) = 0;
  virtual Ref<IStream> ChangeCheckStatus(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> HolidayDay(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> NextPayrollDates(const Ref<IObject>& params) = 0;
  virtual Ref<IStream> ReportToPDF(const Ref<IObject>& params) = 0;
  virtual void SaveAPIBilling(const Ref<IObject>& params) = 0;
  // The data layer's dataset (it supports kIqxDataSetIID), nil when the server sent none.
  virtual Ref<IObject> GetAPIBilling() = 0;
};

// The mail room's engine of a context, in slot order. The submit operations answer true
// when at least one result went into a mail box.
class IqxVmrEngine : public virtual zb::IInterface {
 public:
  ZB_IID("{24660AC5-B056-43E1-B66E-548E47FC0DFF}");
  // Gives each entry of the report list the mail-box groups its results go to.
  virtual void AssignMailBoxGroups(TrwReportList& reportList) = 0;
  // Reads a result set (TrwReportResults stream form) from position 0 and submits it;
  // `results` becomes a new stream holding the results that did not go into a box.
  virtual bool SubmitResultsStream(Ref<zb::IQxDualStream>& results) = 0;
  virtual bool SubmitResults(TrwReportResults& results) = 0;
  // As above for results already delivered; the stream is not rewritten.
  virtual bool SubmitResultsStreamMode1(const Ref<zb::IQxDualStream>& results) = 0;
  virtual bool SubmitResultsMode1(TrwReportResults& results) = 0;
  virtual void CheckAndReleaseMailBoxes(int32_t topBoxNbr, int32_t flags) = 0;
  virtual void RevertTopMailBox(int32_t topBoxNbr) = 0;
  // Removes the contents whose stored file is gone, box by box; failures are swallowed
  // per box.
  virtual void RemoveMissingMailBoxContent(const std::vector<int32_t>& boxNbrs) = 0;
};

// A set of release kinds of the mail room: bit n is the kind with the ordinal n.
using TVmrReleaseTypes = std::bitset<4>;

// The server side of the virtual mail room: its file store, barcodes and boxes, pickup
// sheets, the server's printers and the release and revert of top boxes.
class IqxVmrRemote : public virtual zb::IInterface {
 public:
  ZB_IID("{BD22CFCC-46C6-4ABE-A139-D8ACE08FE0ED}");
  using IStream = zb::IQxDualStream;

  // The name the file was stored under.
  virtual AnsiString StoreFile(const AnsiString& fileName, const Ref<zb::IInterface>& content,
                               bool autoRename) = 0;
  virtual Ref<IStream> RetrieveFile(const AnsiString& fileName) = 0;
  virtual bool FileDoesExist(const AnsiString& fileName) = 0;
  virtual void DeleteFile(const AnsiString& fileName) = 0;
  virtual bool CheckScannedBarcode(const AnsiString& barCode, AnsiString& expectedBarcode,
                                   AnsiString& lastScannedBarcode) = 0;
  virtual void RemoveScannedBarcode(const AnsiString& barCode) = 0;
  virtual void RemoveScannedBarcodes(const AnsiString& mailBoxBarCode) = 0;
  virtual AnsiString PutInBoxes(const AnsiString& barCode, const AnsiString& toBarCode) = 0;
  virtual AnsiString FindInBoxes(const AnsiString& barCode) = 0;
  virtual void RemoveFromBoxes(const AnsiString& barCode) = 0;
  virtual Ref<IStream> RetrievePickupSheetsXMLData() = 0;
  virtual TPrinterInfoArray GetPrinterList() = 0;
  virtual void PrintRwResults(TrwReportResults& aRepResults) = 0;
  virtual void ProcessRelease(int32_t topBoxNbr, TVmrReleaseTypes releaseType) = 0;
  virtual void ProcessRevert(int32_t topBoxNbr) = 0;
};

class IqxRWDesigner : public virtual zb::IInterface {
 public:
  ZB_IID("{047C6BF5-71C9-40C4-A5AE-E5424955310D}");
};

// Reports and query-builder queries run by the server's report engine.
class IqxRWRemoteEngine : public virtual zb::IInterface {
 public:
  ZB_IID("{0B028300-F83C-42FE-BDB4-7F24E245C720}");
  // The results collection in its stream form.
  virtual Ref<zb::IQxDualStream> RunReports(TrwReportList& aReportList) = 0;
  // As RunReports, read into a new results collection.
  virtual Ref<TrwReportResults> RunReportsToResults(TrwReportList& aReportList) = 0;
  virtual Ref<zb::IQxDualStream> RunQBQuery(const Ref<zb::IInterface>& aQuery, int32_t aClientNbr,
                                            int32_t aCompanyNbr) = 0;
  // Housekeeping of the server's own engine.
  virtual void ClearReportCache() = 0;
  virtual void SetMaxReportThreads(int32_t count) = 0;
};

// The local report-writer module of a context: report groups run on the server's engine
// and their results previewed, printed, mailed, returned or queued as a task; input forms,
// queries and conversions through the report-writer client facade. Used by its context's
// thread. The destination is a TrwReportDestination ordinal.
class IqxRWLocalEngine : public virtual zb::IInterface {
 public:
  ZB_IID("{F8182AE7-52CD-4140-AA0E-520FC083CE39}");
  using IStream = zb::IQxDualStream;
  virtual Ref<IqxReportWriterProxy> GetReportWriterProxy() = 0;
  // Opens a group; an inner group sets `nested` to true.
  virtual void BeginGroup(bool& nested) = 0;
  // Closes a group; the outermost close runs it. Returns the results stream of the
  // destinations that give one (none otherwise), positioned at its start.
  virtual Ref<IStream> EndGroup(uint8_t destination, const AnsiString& description, int32_t coNbr,
                                int32_t prNbr, TDateTime eventDate) = 0;
  // Closes a group; the outermost close queues it as a "Task Run Report". Returns the
  // task ID (empty when nothing was queued).
  virtual AnsiString EndGroupAsTask(uint8_t destination, const AnsiString& description,
                                    int32_t coNbr, int32_t prNbr, TDateTime eventDate) = 0;
  virtual TrwRepParams* AddReportByDescription(const AnsiString& description,
                                               const TrwReportParams& params,
                                               const AnsiString& caption) = 0;
  virtual TrwRepParams* AddReport(int32_t reportNbr, const AnsiString& level,
                                  const TrwReportParams& params, const AnsiString& caption) = 0;
  virtual TrwRepParams* AddReportItem(TrwRepParams* item) = 0;
  // The class name and the ancestor class name.
  virtual std::pair<AnsiString, AnsiString> CompileReport(const Ref<IStream>& report) = 0;
  virtual void StartSession() = 0;
  virtual void EndSession() = 0;
  virtual bool ShowInputForm(int32_t reportNbr, const AnsiString& level,
                             TrwInputFormContainer* container, TrwReportParams& params,
                             bool run) = 0;
  virtual bool ShowInputFormByClass(const AnsiString& className, TrwInputFormContainer* container,
                                    TrwReportParams& params, bool run) = 0;
  virtual int32_t ShowInputFormModal(int32_t reportNbr, const AnsiString& level,
                                     TrwReportParams& params, bool run, bool noParamsMessage) = 0;
  virtual TrwRect GetInputFormBounds() = 0;
  virtual bool CloseInputForm(int32_t modalResult, TrwReportParams* params) = 0;
  virtual AnsiString GetLibComponentName(int32_t reportNbr, const AnsiString& level) = 0;
  virtual AnsiString GetClassDisplayName(const AnsiString& className) = 0;
  virtual void PreviewResults(TrwReportResults& results, TrwPreviewContainer* container,
                              bool secured) = 0;
  virtual void PreviewResultsStream(const Ref<IStream>& results) = 0;
  virtual void PrintResults(TrwReportResults& results, const AnsiString& printerName) = 0;
  virtual void PrintResultsStream(const Ref<IStream>& results, const AnsiString& printerName) = 0;
  virtual void PrintTaskResults(const AnsiString& taskID, const AnsiString& printerName) = 0;
  virtual void SaveASCIIResults(TrwReportResults& results) = 0;
  virtual void SaveASCIIResultsStream(const Ref<IStream>& results) = 0;
  virtual Ref<IStream> RWAtoPDF(const Ref<IStream>& resultFile, const TrwPDFDocInfo& info) = 0;
  virtual AnsiString GetErrorText() = 0;
  virtual AnsiString GetWarningText() = 0;
  virtual void LoadReportData(int32_t reportNbr, const AnsiString& level, IStream& stream) = 0;
  virtual Ref<TqxClientDataSet> GetReportsDataSet(const std::vector<AnsiString>& ancestorClasses,
                                                  const AnsiString& levels,
                                                  zb::TComponent* owner) = 0;
  virtual bool ClassInheritsFrom(const AnsiString& className,
                                 const AnsiString& ancestorClassName) = 0;
  virtual void ChangeRWAInfo(Ref<IStream>& resultFile, const AnsiString& previewPassword,
                             const AnsiString& printPassword) = 0;
  virtual void RunQuery(const Ref<IStream>& query, int32_t clientNbr, int32_t coNbr,
                        const std::vector<std::pair<AnsiString, zb::Variant>>& params,
                        TqxClientDataSet& dataSet, bool remote) = 0;
  virtual Ref<TrwReportResults> MergeGraphicResults(TrwReportResults& results,
                                                    const AnsiString& name) = 0;
  virtual TrwReportList& GetReportList() = 0;
};

class IqxDemoLocal : public virtual zb::IInterface {
 public:
  ZB_IID("{7FB748FF-0209-4F8A-9F78-7833C07E1656}");
};

class IqxDemoRemote : public virtual zb::IInterface {
 public:
  ZB_IID("{1232E9D1-1979-41B8-BE70-314A83BCC77C}");
};

// The interface of a screen package module (asked for with GetModuleInstance).
// Its menu entries are read between BeginMenu and EndMenu: GetMenuPath gives the next
// entry's path ("Tab\\Menu\\Item|ScreenClass"; the text after "|" names the entry's screen
// class) and "" after the last one; GetMenuBitmap and GetMenuOrderKey describe the entry
// GetMenuPath gave last.
class IqxScreenPackage : public virtual zb::IInterface {
 public:
  ZB_IID("{907E0AE5-DEBF-46FD-B1F4-68139655FF31}");
  virtual AnsiString GetMenuPath() = 0;
  // A bitmap handle of the entry, 0 for none.
  virtual int32_t GetMenuBitmap() = 0;
  virtual AnsiString GetMenuOrderKey() = 0;
  // False: the package offers no entries now.
  virtual bool BeginMenu() = 0;
  // Shows the package on the work panel; false when it cannot.
  virtual bool Activate(zb::TComponent* panel) = 0;
  // False: the package's screen must not be left now.
  virtual bool CanDeactivate() = 0;
  // Opens the screen of that class, titled by the caption path; false when it cannot.
  virtual bool OpenScreen(const AnsiString& screenClass, const AnsiString& captionPath) = 0;
  virtual void EndMenu() = 0;
};

// --- Process flags ------------------------------------------------------------------------

// The process works without a server connection. No setter exists: always false.
bool InStandAloneMode();
// Demonstration-only behaviour is on. Always false.
bool InDemoMode();

// --- Routines of the security interface ---------------------------------------------------
// AddAtomContextRecord (append one atom-context record to an array, copying the whole
// record) comes with the records themselves from security_records.h.

}  // namespace qx
