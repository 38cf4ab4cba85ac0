/*
 * Stands in for the server's database access on the client side. Calls that change data inside a
 * transaction are queued in calls_ and travel together when the outermost CommitTransaction sends
 * them; the other remote calls go out at once through TRemoteCall. Datasets whose changes were
 * queued are kept in dataSets_ with their earlier change base, so that a commit can give them the
 * server's key map and a rollback can give them their changes back. The disabled-database methods
 * send no request of their own and use the process's list for the caller's domain.
 */
#include "data/db_access_proxy.h"

#include <exception>
#include <string>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "data/access/data_access.h"
#include "data/access/thread_state.h"
#include "data/get_data.h"
#include "data/query_objects.h"
#include "data/qx_dataset.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

constexpr char kModule[] = "DBAccess.";

// Makes a string of one character, so the database letter travels as text and not as a number.
zb::Variant DBTypeText(char dbType) { return zb::Variant(AnsiString(1, dbType)); }

// The object of a reply value as I: nil for a nil object, the interface-cast error for an
// object without I, the list's "Item ... does not exist" when the value is missing.
template <class I>
Ref<I> ReplyObject(const Ref<IqxDatagram>& reply, const char* name) {
  Ref<zb::IInterface> object = reply->GetParams()->GetValue(name).AsInterface();
  return object ? zb::As<I>(object) : nullptr;
}

zb::Variant ReplyValue(const Ref<IqxDatagram>& reply, const char* name) {
  return reply->GetParams()->GetValue(name);
}

}  // namespace

void TqxDBAccessProxy::DoOnConstruction() {
  TqxProxyModule::DoOnConstruction();
  // The collection must exist before the first queued call, because QueueTransactionCall uses it
  // without a null check.
  calls_ = zb::Construct<zb::TzbParamsCollection>();
}

// The destroy notifications capture this proxy, so they are removed here; a dataset that outlives
// the proxy would otherwise call into a freed object.
TqxDBAccessProxy::~TqxDBAccessProxy() { ForgetAllDataSets(); }

// --- Transaction ----------------------------------------------------------------------

void TqxDBAccessProxy::StartTransaction(TqxDBKinds kinds) {
  // The outermost start fixes the database kinds. After a start with system and client, a nested
  // start with client passes, and one with bureau fails before the depth is raised.
  if (!kinds_.Empty())
    zb::CheckCondition(kinds.IsSubsetOf(kinds_), "Cannot append database into active transaction");
  else
    kinds_ = kinds;
  ++depth_;
}

Ref<zb::IzbListOfValues> TqxDBAccessProxy::QueueTransactionCall(const AnsiString& method) {
  zb::CheckCondition(depth_ > 0, "No active transaction");
  // Calls are named by their place in the queue: "1", "2" and so on. Calls are never removed one
  // by one, so count plus one is a free name, and numbering begins again with the new collection
  // of the next transaction.
  Ref<zb::IzbListOfValues> call = calls_->AddItem(std::to_string(calls_->GetCount() + 1));
  call->AddValue("Method", zb::Variant(method));
  return call;
}

void TqxDBAccessProxy::CommitTransaction() {
  zb::CheckCondition(depth_ > 0, "No active transaction");
  // An inner commit only leaves its level; nothing is sent until the outermost one. With depth 2,
  // the first commit lowers it to 1 and the second sends the request.
  if (depth_ > 1) {
    --depth_;
    return;
  }
  Ref<IqxDatagram> request = CreateDatagram(AnsiString(kModule) + "CommitNestedTransactions");
  // The letters come in the fixed order S, C, B, T, whatever order the kinds were given in: client
  // and system together give "SC".
  AnsiString letters;
  if (kinds_.Has(kDBKindSystem)) letters += 'S';
  if (kinds_.Has(kDBKindClient)) letters += 'C';
  if (kinds_.Has(kDBKindServiceBureau)) letters += 'B';
  if (kinds_.Has(kDBKindTemporary)) letters += 'T';
  request->GetParams()->AddValue("DBInTran", zb::Variant(letters));
  request->GetParams()->AddValue("Params", zb::Variant(calls_));
  // If sending throws, depth, kinds, queue and kept bases are still as they were, so the caller
  // can roll back.
  Ref<IqxDatagram> reply = SendRequest(request, true);
  Ref<zb::IzbValueMap> keyMap = ReplyObject<zb::IzbValueMap>(reply, "KeyMap");
  zb::CheckCondition(keyMap != nullptr, "The commit returned no key map");
  // The server has saved: the transaction ends even when a dataset cannot take the map
  // (a retry would save the same rows twice); the first such failure is raised after.
  // No rollback can follow, so the bases go first: a base would copy every row the map
  // writes.
  std::exception_ptr failure;
  for (KeptDataSet& kept : dataSets_) kept.base = nullptr;
  for (const KeptDataSet& kept : dataSets_) {
    try {
      // A dataset closed since its changes were queued has no rows to take the new keys and is
      // passed over.
      if (kept.dataSet->IsActive()) kept.dataSet->ApplyKeyMap(keyMap);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  EndTransaction();
  // The depth is zero before the failure is raised again. A caller that answers with a rollback,
  // as InDBTransaction does, then gets "No active transaction" instead of undoing changes that the
  // server has already saved.
  depth_ = 0;
  if (failure) std::rethrow_exception(failure);
}

void TqxDBAccessProxy::RollbackTransaction() {
  zb::CheckCondition(depth_ > 0, "No active transaction");
  // An inner rollback undoes nothing itself: the queued calls and the kept bases stay until the
  // outermost level ends. The failure has to reach the outer level for that one to roll back too.
  if (depth_ > 1) {
    --depth_;
    return;
  }
  // Datasets get back the changes that were accepted when queued and never saved.
  std::exception_ptr failure;
  for (const KeptDataSet& kept : dataSets_) {
    try {
      // One dataset's failure does not stop the others from getting their changes back; the first
      // failure is raised once the transaction has ended.
      kept.dataSet->RestoreChangeBase(kept.base);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  EndTransaction();
  depth_ = 0;
  if (failure) std::rethrow_exception(failure);
}

// Shared end of commit and rollback. It leaves depth_ to the caller, which sets it to zero right
// afterwards.
void TqxDBAccessProxy::EndTransaction() {
  kinds_ = TqxDBKinds();
  // A new collection, so a request that still holds the old one keeps what it carried.
  calls_ = zb::Construct<zb::TzbParamsCollection>();
  ForgetAllDataSets();
}

// Takes one dataset out of the list, so that a later commit or rollback does not touch a destroyed
// object. ApplyDataSetChanges keeps a dataset at most once, so the search can stop at the first
// match, and returning at once avoids using the iterator that erase made invalid.
void TqxDBAccessProxy::ForgetDataSet(IqxTransactionDataSet* dataSet) {
  for (auto it = dataSets_.begin(); it != dataSets_.end(); ++it) {
    if (it->dataSet != dataSet) continue;
    dataSet->SetOnDestroyNotify(nullptr);
    dataSets_.erase(it);
    return;
  }
}

void TqxDBAccessProxy::ForgetAllDataSets() {
  // The notifications go first, while the list still tells which datasets have one.
  for (const KeptDataSet& kept : dataSets_) kept.dataSet->SetOnDestroyNotify(nullptr);
  dataSets_.clear();
}

// --- Queued calls -----------------------------------------------------------------------

void TqxDBAccessProxy::ApplyTableChanges(const AnsiString& table,
                                         const Ref<zb::IQxDualStream>& data, double asOfDate) {
  // Queuing checks the transaction first, so outside one this throws before anything is stored.
  Ref<zb::IzbListOfValues> call = QueueTransactionCall("ApplyTableChanges");
  call->AddValue("ATable", zb::Variant(table));
  call->AddValue("AData", zb::Variant(data));
  call->AddValue("AsOfDate", zb::Variant::Date(asOfDate));
}

void TqxDBAccessProxy::ApplyDataSetChanges(const AnsiString& tableName,
                                           const Ref<IqxTransactionDataSet>& dataSet,
                                           double asOfDate) {
  // A missing, closed or unchanged dataset is no error and adds no call to the queue.
  if (!dataSet || !dataSet->IsActive() || !dataSet->HasChanges()) return;
  Ref<zb::IQxDualStream> changes = dataSet->SaveWithDeltas();
  // Queued before AcceptChanges: when no transaction is active this throws, and the dataset still
  // has its changes.
  ApplyTableChanges(tableName, changes, asOfDate);
  IqxTransactionDataSet* raw = dataSet.get();
  bool kept = false;
  // Looks for an earlier acceptance in this transaction. If a dataset is applied twice, both sets
  // of changes are queued, but only the base from before the first is kept, so a rollback returns
  // both.
  for (const KeptDataSet& k : dataSets_) kept = kept || k.dataSet == raw;
  // The base before the first acceptance is what a rollback gives back as the base; later
  // acceptances in this transaction only move the dataset's own base.
  Ref<zb::TzbChangeBase> base = kept ? nullptr : dataSet->SaveChangeBase();
  // The changes count as accepted from here on, although the server has not seen them. A second
  // apply in the same transaction therefore sends only what changed since.
  dataSet->AcceptChanges();
  if (kept) return;
  // The list holds a plain pointer that does not keep the dataset alive, so the dataset has to
  // report its own destruction.
  dataSet->SetOnDestroyNotify([this](IqxTransactionDataSet* dying) { ForgetDataSet(dying); });
  dataSets_.push_back({raw, base});
}

// Like the other queued calls, this returns no result, and a failure on the server shows only when
// the outermost commit sends the queue.
void TqxDBAccessProxy::RunInTransaction(const AnsiString& methodName,
                                        const Ref<zb::IzbListOfValues>& params) {
  Ref<zb::IzbListOfValues> call = QueueTransactionCall("RunInTransaction");
  call->AddValue("AMethodName", zb::Variant(methodName));
  call->AddValue("AParams", zb::Variant(params));
}

void TqxDBAccessProxy::StoreDataToTable(const AnsiString& tableName, const zb::Variant& data,
                                        double timeShift) {
  Ref<zb::IzbListOfValues> call = QueueTransactionCall("StoreDataToTable");
  call->AddValue("TableName", zb::Variant(tableName));
  call->AddValue("Data", data);
  call->AddValue("TimeShift", zb::Variant::Date(timeShift));
}

void TqxDBAccessProxy::ExecQuery(const AnsiString& queryName,
                                 const Ref<zb::IzbListOfValues>& params,
                                 const Ref<zb::IzbListOfValues>& macros) {
  Ref<zb::IzbListOfValues> call = QueueTransactionCall("ExecQuery");
  call->AddValue("AQueryName", zb::Variant(queryName));
  call->AddValue("AParams", zb::Variant(params));
  call->AddValue("AMacros", zb::Variant(macros));
}

// --- Remote calls -----------------------------------------------------------------------

namespace {

// A request "DBAccess.<method>" with the named values, sent with "ClientID".
class TRemoteCall {
 public:
  // Callers chain Add and end with Send, which returns the reply. Nothing goes out before Send,
  // and the queue of an open transaction is not involved.
  explicit TRemoteCall(const char* method)
      : request_(TqxRemoteAccess::Create(AnsiString(kModule) + method)) {}
  TRemoteCall& Add(const char* name, const zb::Variant& value) {
    request_->GetParams()->AddValue(name, value);
    return *this;
  }
  Ref<IqxDatagram> Send() { return TqxRemoteAccess::Send(request_); }

 private:
  // The proxy base's protected helpers, reached from this file's helpers.
  struct TqxRemoteAccess : TqxProxyModule {
    static Ref<IqxDatagram> Create(const AnsiString& method) { return CreateDatagram(method); }
    static Ref<IqxDatagram> Send(const Ref<IqxDatagram>& d) { return SendRequest(d, true); }
  };
  Ref<IqxDatagram> request_;
};

}  // namespace

// Sends a copy of the request stream, so the caller's stream keeps its content and position.
// Without a "Result" object in the reply the answer is nil.
Ref<zb::IQxDualStream> TqxDBAccessProxy::GetDataSets(TBasicGetDataParams& request) {
  const Ref<zb::IQxDualStream>& source = request.Stream();
  // The size is known: the copy stays in memory unless memory cannot hold it.
  Ref<zb::IQxDualStream> copy = zb::TQxDualStreamHolder::CreateWithSize(source->Size());
  int32_t position = source->Position();
  {
    // Copying moves the source's position; the guard puts it back at the end of this block, also
    // when the copy fails, and before the request is sent.
    zb::Defer restore([&] { source->SetPosition(position); });
    copy->CopyFrom(source, 0);
  }
  // Writing left the copy at its end, so it is rewound for whoever reads it next.
  copy->SetPosition(0);
  Ref<IqxDatagram> reply =
      TRemoteCall("GetDataSets").Add("DataSetParams", zb::Variant(copy)).Send();
  return ReplyObject<zb::IQxDualStream>(reply, "Result");
}

AnsiString TqxDBAccessProxy::GetClientsList() {
  return ReplyValue(TRemoteCall("GetClientsList").Send(), "Result").AsString();
}

void TqxDBAccessProxy::DeleteClientDB(int32_t clientNumber) {
  TRemoteCall("DeleteClientDB").Add("ClientNumber", zb::Variant::Integer(clientNumber)).Send();
}

int32_t TqxDBAccessProxy::CreateClientDB() {
  return ReplyValue(TRemoteCall("CreateClientDB").Send(), "Result").AsInteger();
}

// Goes to the server at once, even with a transaction open. Changes still waiting in the queue
// have not been sent by then, so the result cannot show them.
Ref<IqxDataSet> TqxDBAccessProxy::OpenQuery(const AnsiString& queryName,
                                            const Ref<zb::IzbListOfValues>& params,
                                            const Ref<zb::IzbListOfValues>& macros) {
  Ref<IqxDatagram> reply = TRemoteCall("OpenQuery")
                               .Add("AQueryName", zb::Variant(queryName))
                               .Add("AParams", zb::Variant(params))
                               .Add("AMacros", zb::Variant(macros))
                               .Send();
  return ReplyObject<IqxDataSet>(reply, "Result");
}

Ref<zb::IzbListOfValues> TqxDBAccessProxy::ExecStoredProc(const AnsiString& procName,
                                                          const Ref<zb::IzbListOfValues>& params) {
  Ref<IqxDatagram> reply = TRemoteCall("ExecStoredProc")
                               .Add("AProcName", zb::Variant(procName))
                               .Add("AParams", zb::Variant(params))
                               .Send();
  return ReplyObject<zb::IzbListOfValues>(reply, "Result");
}

// Unlike GetNewKeyValue, this asks the server for each value. The type letter selects the database
// that holds the generator.
int32_t TqxDBAccessProxy::GetGeneratorValue(const AnsiString& generatorName, char dbType,
                                            int32_t increment) {
  Ref<IqxDatagram> reply = TRemoteCall("GetGeneratorValue")
                               .Add("AGeneratorName", zb::Variant(generatorName))
                               .Add("ADBType", DBTypeText(dbType))
                               .Add("AIncrement", zb::Variant::Integer(increment))
                               .Send();
  return ReplyValue(reply, "Result").AsInteger();
}

void TqxDBAccessProxy::SetGeneratorValue(const AnsiString& generatorName, char dbType,
                                         int32_t value) {
  TRemoteCall("SetGeneratorValue")
      .Add("AGeneratorName", zb::Variant(generatorName))
      .Add("ADBType", DBTypeText(dbType))
      .Add("AValue", zb::Variant::Integer(value))
      .Send();
}

// Makes keys locally, without a request, as the negative of a running total. With newKey_ at 4 and
// an increment of 3, the total becomes 7 and the answer is -7; the next call with 1 gives -8. The
// total is shared by all tables, as the name is ignored, and a positive increment is needed for a
// new key. Ending a transaction does not reset it.
int32_t TqxDBAccessProxy::GetNewKeyValue(const AnsiString&, int32_t increment) {
  newKey_ += increment;
  return -newKey_;
}

zb::Variant TqxDBAccessProxy::RebuildTemporaryTables(const zb::Variant& clientNumbers) {
  return ReplyValue(
      TRemoteCall("RebuildTemporaryTables").Add("ClientNumbers", clientNumbers).Send(), "Result");
}

void TqxDBAccessProxy::CleanDeletedClientsFromTemp() {
  TRemoteCall("CleanDeletedClientsFromTemp").Send();
}

AnsiString TqxDBAccessProxy::GetDBVersion(char dbType) {
  return ReplyValue(TRemoteCall("GetDBVersion").Add("ADBType", DBTypeText(dbType)).Send(), "Result")
      .AsString();
}

Ref<zb::IQxDualStream> TqxDBAccessProxy::BackupDB(const AnsiString& dbName, bool metadataOnly) {
  Ref<IqxDatagram> reply = TRemoteCall("BackupDB")
                               .Add("ADBName", zb::Variant(dbName))
                               .Add("AMetadataOnly", zb::Variant(metadataOnly))
                               .Send();
  return ReplyObject<zb::IQxDualStream>(reply, "Result");
}

void TqxDBAccessProxy::RestoreDB(const AnsiString& dbName, const Ref<zb::IQxDualStream>& data) {
  TRemoteCall("RestoreDB")
      .Add("ADBName", zb::Variant(dbName))
      .Add("AData", zb::Variant(data))
      .Send();
}

int32_t TqxDBAccessProxy::GetLastTransactionNbr(char dbType) {
  return ReplyValue(TRemoteCall("GetLastTransactionNbr").Add("ADBType", DBTypeText(dbType)).Send(),
                    "Result")
      .AsInteger();
}

// --- Disabled databases ---------------------------------------------------------------------

namespace {

// The calling context's domain: its domain information's name, else its account's domain.
AnsiString CallerDomain() {
  if (Ref<IqxDomainInfo> info = ContextDomainInfo()) return info->GetDomainName();
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  // Both a thread without a context and a context without an account end here, since the account
  // is nil in either case.
  zb::CheckCondition(account != nullptr, "No user account in the calling context");
  return account->GetDomain();
}

// Turns a missing list into a clear error, so the two methods below can use the result directly.
Ref<IqxDisabledDBList> CheckedDisabledDBList() {
  Ref<IqxDisabledDBList> list = DisabledDBList();
  zb::CheckCondition(list != nullptr, "The disabled-database list is not created");
  return list;
}

}  // namespace

void TqxDBAccessProxy::SetDisabledDBs(const Ref<zb::IzbStringList>& dbList) {
  CheckedDisabledDBList()->SetDisabledDBs(CallerDomain(), dbList);
}

Ref<zb::IzbStringList> TqxDBAccessProxy::GetDisabledDBs() {
  return CheckedDisabledDBList()->GetDisabledDBs(CallerDomain());
}

// --- Registration -------------------------------------------------------------------------

void RegisterDBAccessModule(IqxModuleRegister& reg) {
  // Each call of the factory makes a new proxy, and with it a transaction depth, queue and key
  // counter of its own.
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxDBAccessProxy>(); },
                     IqxDBAccess::IID, "DB Access");
}

void InitDataAccess() {
  InitThreadState();
  InitQueryObjects();
  InitDisabledDBList();
  InitCustomViews();
}

// Takes the parts down in the reverse of their start order, so the views, started last, go first.
void FiniDataAccess() {
  FiniCustomViews();
  FiniDisabledDBList();
  FiniQueryObjects();
}

}  // namespace qx
