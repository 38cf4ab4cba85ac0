#pragma once
// The client side of the server's database service "DBAccess". Reads, queries, generator
// and administration calls are requests "DBAccess.<Method>" carrying "ClientID"; writes are
// queued as numbered calls ("1", "2", ... each with "Method" first) in a client-side
// transaction and sent together as "DBAccess.CommitNestedTransactions" when its outermost
// level commits. The reply's "KeyMap" re-keys the new records of the datasets whose changes
// were queued.

#include <vector>

#include "classlib/object/params_collection.h"
#include "client/proxy_module.h"
#include "data/disabled_db_list.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// One instance per context (the module register's factory makes it, the context keeps
// it); the thread that runs the context calls it, so it takes no lock.
//
// Transaction: depth 0 closed, 1 open, 2+ nested. Nested levels belong to the outermost:
// only its commit sends and only its rollback discards. A failed commit leaves everything
// as it was (depth 1, calls, kinds and datasets), so the caller can roll back or retry.
// Datasets are kept without a count until the transaction ends or they are destroyed.
// Each is kept with the base of its changes before its first queued change; a rollback
// makes that the base again of a dataset that is still open, so it keeps every row and
// value it holds and every change the server has not saved, queued once, several times
// or not at all, is pending again.
class TqxDBAccessProxy : public TqxProxyModule, public virtual IqxDBAccess {
  ZB_INTERFACES(TqxProxyModule, IqxDBAccess)
 public:
  void DoOnConstruction() override;
  ~TqxDBAccessProxy() override;

  // "Attempt to call local method as remote".
  void ServerConnect() override { RaiseLocalMethodAsRemote(); }
  void ServerDisconnect() override { RaiseLocalMethodAsRemote(); }
  void ServerSetSession(const zb::Variant&) override { RaiseLocalMethodAsRemote(); }
  void SetCurrentClient(int32_t clientNumber) override { currentClient_ = clientNumber; }
  int32_t GetCurrentClient() override { return currentClient_; }
  // A nested start may name only kinds the transaction has: else "Cannot append database
  // into active transaction", nothing changed. An empty set leaves the kinds to the next.
  void StartTransaction(TqxDBKinds kinds) override;
  // "No active transaction" at depth 0.
  void CommitTransaction() override;
  void RollbackTransaction() override;
  // Sends a copy of the request stream; its position is kept.
  Ref<zb::IQxDualStream> GetDataSets(TBasicGetDataParams& request) override;
  void ApplyTableChanges(const AnsiString& table, const Ref<zb::IQxDualStream>& data,
                         double asOfDate) override;
  // Nothing for a closed dataset or one without changes; else queues its rows with their
  // deltas under ApplyTableChanges, accepts its changes and keeps it for the commit.
  void ApplyDataSetChanges(const AnsiString& tableName, const Ref<IqxTransactionDataSet>& dataSet,
                           double asOfDate) override;
  void RunInTransaction(const AnsiString& methodName,
                        const Ref<zb::IzbListOfValues>& params) override;
  AnsiString GetClientsList() override;
  void DeleteClientDB(int32_t clientNumber) override;
  void StoreDataToTable(const AnsiString& tableName, const zb::Variant& data,
                        double timeShift) override;
  int32_t CreateClientDB() override;
  Ref<IqxDataSet> OpenQuery(const AnsiString& queryName, const Ref<zb::IzbListOfValues>& params,
                            const Ref<zb::IzbListOfValues>& macros) override;
  void ExecQuery(const AnsiString& queryName, const Ref<zb::IzbListOfValues>& params,
                 const Ref<zb::IzbListOfValues>& macros) override;
  Ref<zb::IzbListOfValues> ExecStoredProc(const AnsiString& procName,
                                          const Ref<zb::IzbListOfValues>& params) override;
  int32_t GetGeneratorValue(const AnsiString& generatorName, char dbType,
                            int32_t increment) override;
  void SetGeneratorValue(const AnsiString& generatorName, char dbType, int32_t value) override;
  // Adds increment to the counter and returns it negated; the table name is not used.
  int32_t GetNewKeyValue(const AnsiString& tableName, int32_t increment) override;
  zb::Variant RebuildTemporaryTables(const zb::Variant& clientNumbers) override;
  void CleanDeletedClientsFromTemp() override;
  AnsiString GetDBVersion(char dbType) override;
  // The process-wide disabled-database list, under the calling context's domain.
  void SetDisabledDBs(const Ref<zb::IzbStringList>& dbList) override;
  Ref<zb::IzbStringList> GetDisabledDBs() override;
  Ref<zb::IQxDualStream> BackupDB(const AnsiString& dbName, bool metadataOnly) override;
  void RestoreDB(const AnsiString& dbName, const Ref<zb::IQxDualStream>& data) override;
  int32_t GetLastTransactionNbr(char dbType) override;

  int32_t TransactionDepth() const noexcept { return depth_; }

 private:
  struct KeptDataSet {
    IqxTransactionDataSet* dataSet;
    // The base of its changes before its first queued change.
    Ref<zb::TzbChangeBase> base;
  };

  // A new numbered call with "Method"; "No active transaction" at depth 0.
  Ref<zb::IzbListOfValues> QueueTransactionCall(const AnsiString& method);
  // Ends the outermost level: no kinds, no calls, no datasets.
  void EndTransaction();
  void ForgetDataSet(IqxTransactionDataSet* dataSet);
  void ForgetAllDataSets();

  int32_t currentClient_ = 0;
  Ref<zb::IzbParamsCollection> calls_;
  std::vector<KeptDataSet> dataSets_;
  TqxDBKinds kinds_;
  int32_t depth_ = 0;
  int32_t newKey_ = 0;
};

// Registers the proxy as "DB Access" under IqxDBAccess with the register.
void RegisterDBAccessModule(IqxModuleRegister& reg);

// Start-up of the data-access layer: registers the query objects with the object factory,
// creates the process-wide disabled-database list and installs the custom views. The
// layer's modules register in their places of the program's start-up
// (AddDataAccessStartup). FiniDataAccess undoes it.
void InitDataAccess();
void FiniDataAccess();

}  // namespace qx
