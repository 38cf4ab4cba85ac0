#pragma once
// A fake of the server's database service for tests: it answers the "DBAccess." requests
// of the database-access proxy, "TimeSource.GetDateTime" and the "GlobalFlagsManager."
// lock requests from SQLite databases (TFakeDBStore) and in-memory state.
//
// It is a fake: loads ignore ",ASOF=" (a versioned table's EFFECTIVE_DATE and
// CREATION_DATE are set once, at insertion, and so is ACTIVE_RECORD 'C' of a table with row
// versions; rows marked otherwise are the test's own, and only records a test gave versions
// with InsertVersion have several, fake_named_queries.h), speaks SQLite's dialect,
// checks no rights, and hands out keys from one simple generator per table. It reads and
// writes the product's own streams (the data request and result streams of
// data/get_data.h, the wrapper of data/exec_ds_wrapper.h, the typed values of
// data/basic_params.h, dataset packets and the table stream with deltas).
//
// Reachable two ways, both through Handle: in process behind the proxy seam
// (ServeInProcess on the test's fake client connection) and over loopback through the
// test broker (ServeOnBroker). Handle serialises all requests under one mutex, so any
// thread may call it.
//
// Loads ("DBAccess.GetDataSets"), per entry in order, by the wrapper's name:
//   SELECT=["cond"][,UPFIELD=F,UPPROVIDER=P][,LOADVALS="A,B"][,ASOF=n]
//       rows of the provider's table (name + "_PROV") where cond (received SQL, run under
//       the store's authorizer); with UPFIELD, only rows whose F is among the values
//       P's entry kept of F by its LOADVALS earlier in the same request.
//   <TABLE>;SelectHistoryOfChangesNBR  (params RecordNbr, EffectiveDate; macros TableName,
//       Columns "*"): the stored version of the record, its only one.
//   AUDIT=<TABLE>_PROV,NO=<n>  (the history view) every stored version of the record.
//   the named queries of the server's registry of stand-ins (fake_named_query_registry.h;
//       the built-in ones of fake_named_queries.h first) and SQL texts, for the entry's
//       client or else the request's; each recorded with its parameters and macros. A name
//       that no stand-in answers fails, naming it.
//   ;<routine>  a server routine a test set with SetRoutine: its output values (typed
//       parameters) instead of a packet; ";GenericUpdateWithCondition" is built in
//       (fake_generic_update.h, recorded like a named request, no output values).
// Stored procedures ("DBAccess.ExecStoredProc"): "EE_YTD" (fake_named_queries.h).
// Generators ("DBAccess.GetGeneratorValue"): a named generator of the database of ADBType
// (C the request's client) moves by AIncrement from 0 (or the value set) and answers it.
// Queries ("DBAccess.OpenQuery"): the query name is an SQL text, run under the authorizer
// with its ":NAME" parameters bound from AParams; the rows come back as a TqxDataSet.
// Saves ("DBAccess.CommitNestedTransactions"): every queued call in one SQLite
// transaction; table changes insert, update and delete by the key column (a change of a
// versioned row as of a date before its EFFECTIVE_DATE moves that date back), with new keys
// for new records and negative (temporary) numbers of the same commit replaced in every
// "_NBR" integer column whatever the order of the calls; ";StoredProc" calls run
// ";LOCK_PR" and ";UNLOCK_PR" (param "Pr_Nbr"). The answer's "KeyMap" maps each temporary
// key to its new key. Any failure rolls the whole commit back and answers with an
// EFakeDatabaseError.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "classlib/util/date_utils.h"
#include "data/basic_params.h"
#include "support/data/fake_db_store.h"
#include "support/data/fake_named_query_registry.h"
#include "transport/datagram.h"

namespace qx::test {

class TFakeTCPClient;
class TestBroker;

// One entry of a data request stream (data/get_data.h): provider, client, wrapper.
struct RequestEntry {
  AnsiString provider;
  int32_t client = 0;
  AnsiString name;
  Ref<zb::IzbListOfValues> params;
  Ref<zb::IzbListOfValues> macros;
};
// The entries of a data request stream, read from its position to its end.
std::vector<RequestEntry> ReadRequestEntries(const Ref<zb::IQxDualStream>& stream);

class TFakeDBServer {
 public:
  // A store with the system, bureau and temporary databases and one client database per
  // number given. Registers EFakeDatabaseError with the exception registry.
  explicit TFakeDBServer(std::vector<int32_t> clients = {1});
  TFakeDBServer(const TFakeDBServer&) = delete;
  TFakeDBServer& operator=(const TFakeDBServer&) = delete;

  // Answers one request (the answer to its header): the result, or the error answer of
  // whatever the handling raised. Methods it does not serve answer EFakeDatabaseError.
  Ref<IqxDatagram> Handle(const Ref<IqxDatagram>& request);
  // True for the methods the fake serves: "DBAccess.*", "TimeSource.GetDateTime",
  // "GlobalFlagsManager.*" (any case).
  static bool Serves(const AnsiString& method);

  // Makes the fake client connection answer the served methods through Handle (others as
  // before: an empty answer).
  void ServeInProcess(TFakeTCPClient& client);
  // Routes the served methods of the broker to Handle.
  void ServeOnBroker(TestBroker& broker);

  // --- Test set-up and inspection (any thread) ---
  // Learns the tables whose names it does not know yet (TFakeDBStore::Learn): a table it
  // already knows keeps its definition. Returns the number learnt.
  int LearnTables(std::vector<FakeTable> tables);
  // Gives known tables the columns they lack of the tables given (TFakeDBStore::Widen):
  // the hand-written tables take the dictionary's other columns. Returns the number widened.
  int WidenTables(const std::vector<FakeTable>& tables);
  // The known table of that name (it stays valid with the server), or null; the number of
  // known tables.
  const FakeTable* FindTable(const AnsiString& name);
  size_t TableCount();
  void AddClient(int32_t client);
  // Inserts a row (column name -> value) as the fake's own data; a row without its key
  // column gets the next key. Returns the key.
  int32_t Insert(int32_t client, const AnsiString& table,
                 const std::vector<std::pair<AnsiString, zb::Variant>>& values);
  // Sets columns of the row with that key (the fake's own SQL, values bound); returns the
  // number of rows changed.
  int Update(int32_t client, const AnsiString& table, int32_t key,
             const std::vector<std::pair<AnsiString, zb::Variant>>& values);
  // The number of rows of the table that satisfy the condition (the fake's own SQL).
  int64_t Count(int32_t client, const AnsiString& table, const AnsiString& condition = "1=1");
  // One value of the row with that key; Null when the row or the value is missing.
  zb::Variant Value(int32_t client, const AnsiString& table, int32_t key, const AnsiString& column);
  bool PayrollLocked(int32_t client, int32_t prNbr);
  // A server routine that loads may name (";" + name): it fills the output values from the
  // wrapper's parameters, on the serving thread, under the server's mutex.
  using Routine = std::function<void(const Ref<zb::IzbListOfValues>& params, TQxBasicParams& out)>;
  void SetRoutine(const AnsiString& name, Routine routine);
  // Adds a version of a record of a versioned table (the key column among the values,
  // else the next key), effective at effectiveDate and created at the clock. Current reads
  // see the version in force at the clock (none: no row), "SelectHist" the one in force at
  // its StatusDate, the history view every version. Returns the key.
  int32_t InsertVersion(int32_t client, const AnsiString& table,
                        const std::vector<std::pair<AnsiString, zb::Variant>>& values,
                        zb::TDateTime effectiveDate);
  // Change logging (off by default): every row a commit or InsertVersion writes to a table
  // with row versions becomes a version of its record (its EFFECTIVE_DATE, CREATION_DATE
  // and ACTIVE_RECORD as written: 'X' a back-dated version, 'N' a deletion, null 'C'), the
  // table shows the version in force at the clock, and a row of the database's change log
  // (CL_CHANGE_LOG, SB_CHANGE_LOG, SY_CHANGE_LOG) records table, record number and dates.
  void SetChangeLogging(bool on);
  // Adds or replaces a named-query stand-in of this server.
  void SetNamedQuery(const AnsiString& name, FakeNamedQueryRegistry::SqlBuilder sql);
  void SetNamedQueryHandler(const AnsiString& name, FakeNamedQueryRegistry::Handler handler);
  // Every named request answered or refused so far, in order.
  std::vector<FakeNamedCall> NamedCalls();
  // Sets a named generator of a database ('S', 'B', 'T', or 'C' with the client).
  void SetGenerator(char database, int32_t client, const AnsiString& name, int64_t value);
  // The server clock of "TimeSource.GetDateTime" and of new records: fixed at the value
  // set, the system clock after ClearNow. Records with versions follow the clock.
  void SetNow(zb::TDateTime now);
  void ClearNow();
  zb::TDateTime Now();
  // What the server was asked: per "DBAccess.GetDataSets", its entries as (provider,
  // wrapper name) in order; and the number of "DBAccess.CommitNestedTransactions".
  using LoadEntry = std::pair<AnsiString, AnsiString>;
  std::vector<std::vector<LoadEntry>> Loads();
  int32_t Commits();
  // Off: Loads and NamedCalls hold the last data request's entries only, so that a long
  // run (a benchmark of thousands of checks) does not keep every request it made. On by
  // default.
  void KeepRequestLog(bool on);
  // Every request the server was sent, of any method (answered or refused); the clock
  // requests ("TimeSource.GetDateTime") among them.
  int64_t Requests();
  int64_t ClockRequests();

 private:
  class Commit;
  Ref<zb::IzbListOfValues> Dispatch(const AnsiString& method, const Ref<IqxDatagram>& request);
  Ref<zb::IQxDualStream> GetDataSets(const Ref<zb::IzbListOfValues>& params);
  Ref<zb::IInterface> OpenQuery(const Ref<zb::IzbListOfValues>& params);
  Ref<zb::IzbListOfValues> CommitNestedTransactions(const Ref<zb::IzbListOfValues>& params);
  Ref<zb::IzbListOfValues> GlobalFlags(const AnsiString& method, const Ref<IqxDatagram>& request);
  TFakeDBConnection& ConnectionFor(const FakeTable& table, int32_t client);
  int64_t GeneratorValue(const Ref<zb::IzbListOfValues>& params, int32_t client);
  TFakeDBConnection& GeneratorConnection(char database, int32_t client, AnsiString& schema);
  void MaterializeVersions();
  const FakeTable& KnownTable(const AnsiString& name);

  std::recursive_mutex mutex_;
  TFakeDBStore store_;
  std::optional<zb::TDateTime> now_;
  std::map<AnsiString, Routine> routines_;
  std::vector<std::vector<LoadEntry>> loads_;
  FakeNamedQueryRegistry queries_ = FakeNamedQueryRegistry::Defaults();
  std::vector<FakeNamedCall> namedCalls_;
  bool keepRequestLog_ = true;
  // The tables with versions, by client (0 for the shared databases).
  std::set<std::pair<int32_t, AnsiString>> versioned_;
  int32_t commits_ = 0;
  int64_t requests_ = 0;
  int64_t clockRequests_ = 0;
  bool changeLogging_ = false;
  // Global locks by type and tag: the holder's context ID and its description.
  struct Flag {
    AnsiString holderContext;
    AnsiString user;
    zb::TDateTime time = 0;
  };
  std::map<std::pair<AnsiString, AnsiString>, Flag> flags_;
};

}  // namespace qx::test
