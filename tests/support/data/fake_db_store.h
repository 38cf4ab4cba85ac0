#pragma once
// The storage of the fake database server: one SQLite database file per database letter
// (S system, B service bureau, T temporary) and one per client ("C" + number), in a
// temporary folder of its own that goes with the store.
//
// A client's connection opens its client database as "main" and attaches S, B and T, so a
// statement of one commit spans every database the client may touch and one SQLite
// transaction covers them all. Requests without a client use a connection whose "main" is
// empty. Dates are REAL day numbers, so conditions and packets agree.
//
// Received conditions run only through Select, under an authorizer that admits one SELECT
// statement reading known tables and columns with plain functions (no ATTACH, PRAGMA,
// DDL, DML, no other statement after the first). Everything else is the fake's own SQL,
// composed from the known tables' names with every value bound.
//
// The columns the payroll's requests find an employee's or a check's rows by (a check's
// employee, a check line's check, ...) carry an index, so those requests do not read whole
// tables.
//
// A connection keeps up to 256 prepared statements by their text (and by whether the text
// was received, so that a statement prepared without the authorizer never serves received
// SQL) and reuses a free one in place of preparing the text again.
//
// Not thread-safe: the server serialises all use.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/object/list_of_values.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/stream/variant.h"
#include "support/data/fake_db_schema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qx::test {

// Every failure of the fake server: a refused condition, an unknown name, a failing
// statement, a commit that cannot be applied. It travels back to the client by its class
// name (the server registers it), so the client raises it as this class.
ZB_EXCEPTION(EFakeDatabaseError, EqxException);

// Raises EFakeDatabaseError with the text given.
[[noreturn]] void Refuse(const AnsiString& text);

// One SQLite connection of the store.
class TFakeDBConnection {
 public:
  // Opens mainFile as "main" (":memory:" for none) and attaches the shared databases;
  // received SQL may read the tables of schema (which outlives the connection).
  TFakeDBConnection(const std::string& mainFile, const std::string& folder,
                    const FakeSchema& schema);
  ~TFakeDBConnection();
  TFakeDBConnection(const TFakeDBConnection&) = delete;
  TFakeDBConnection& operator=(const TFakeDBConnection&) = delete;

  // The fake's own statement, values bound in order; rows are ignored. Returns the number
  // of rows changed.
  int Exec(const AnsiString& sql, const std::vector<zb::Variant>& binds = {});
  // The first column of the first row as an integer, or fallback when there is no row or
  // it is null.
  int64_t QueryInt(const AnsiString& sql, const std::vector<zb::Variant>& binds, int64_t fallback);
  // The distinct values below 0 of an integer column among the rows the condition rows
  // selects (the fake's own SQL).
  std::vector<int64_t> NegativeValues(const FakeTable& table, const AnsiString& column,
                                      const AnsiString& rows);

  // Runs "SELECT <table's columns> FROM <table> WHERE (<condition>)" [AND <inColumn> IN
  // (<inValues>)] through Query and returns the rows, those of a keyed table in the order of
  // their keys, as an open dataset with the table's columns. condition is received SQL (empty:
  // every row); inColumn must be a column of the table; the values are bound.
  Ref<zb::TZBKbmMemDataSet> Select(const FakeTable& table, const AnsiString& condition,
                                   const AnsiString& inColumn,
                                   const std::vector<int64_t>& inValues);
  // Runs received SQL under the authorizer, values bound in order (a parameter written
  // ":NAME" takes the value of that name from named, without regard to case), and returns
  // the rows as an open dataset. A column read straight from a known table has that column's type,
  // size and required mark; any other column the type of its first value that is not null
  // (integer, float, string as long as its longest value, blob; string when all are null).
  // A refused or failing statement raises EFakeDatabaseError.
  // received false: the fake's own SQL (composed from known names), run without the
  // authorizer.
  Ref<zb::TZBKbmMemDataSet> Query(const AnsiString& sql, const std::vector<zb::Variant>& binds,
                                  const Ref<zb::IzbListOfValues>& named = nullptr,
                                  bool received = true);

  // The schema the table lives in on this connection ("main", "S", "B" or "T").
  static const char* SchemaOf(const FakeTable& table);

 private:
  friend class TFakeDBStore;  // copies whole databases (TFakeDBStore::Shape)
  class Statement;
  static int Authorize(void* self, int action, const char* a, const char* b, const char* db,
                       const char* trigger);
  [[noreturn]] void Fail(const AnsiString& what);
  void DropKeptStatements();

  // Prepared statements kept for their next use, by the SQL text and whether it was received
  // (the authorizer checked it then): preparing is most of a small query's work.
  struct KeptStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  static constexpr size_t kKeptStatements = 256;
  std::map<std::string, KeptStatement> kept_;

  sqlite3* db_ = nullptr;
  const FakeSchema& schema_;
  bool guarding_ = false;  // the authorizer checks only while received SQL is prepared
};

// The databases of one fake server.
//
// Creating the tables costs far more than anything a test then does with them, and most
// stores go through the same steps (the client databases, the dictionary's tables, the
// widened hand-written tables). So the result of each step taken while the store holds no
// rows and nothing but its own tables is kept per process, as an image of every database,
// and a store that takes the same step from the same state copies the images in (SQLite's
// backup) instead of creating the tables again. A store with rows, or tables of its own,
// takes every step the long way.
class TFakeDBStore {
 public:
  // A new folder under $TMPDIR (else /tmp) with the S, B and T databases and their tables.
  TFakeDBStore();
  ~TFakeDBStore();
  TFakeDBStore(const TFakeDBStore&) = delete;
  TFakeDBStore& operator=(const TFakeDBStore&) = delete;

  // The tables known: the hand-written ones and those learnt.
  const FakeSchema& Schema() const { return schema_; }
  // Adds the tables whose names are not known yet to the schema and creates them in their
  // databases (client tables in every client database, and in those added later), all in
  // one transaction per connection; on failure nothing is learnt. Returns the number added.
  int Learn(std::vector<FakeTable> tables);
  // Gives each known table that lacks columns of the table of the same name given those
  // columns (appended, in every database holding the table) and its row versions; all in
  // one transaction per connection. Returns the number of tables widened.
  int Widen(const std::vector<FakeTable>& tables);
  // Creates the client's database with its tables (nothing when it exists).
  void AddClient(int32_t client);
  bool HasClient(int32_t client) const { return clients_.count(client) != 0; }
  // The connection of the client (0 or less: the connection without a client database).
  // EFakeDatabaseError "Client database <n> does not exist" for an unknown client.
  TFakeDBConnection& Connection(int32_t client);
  // The connection for a load of the table: the client's for client tables
  // (EFakeDatabaseError when client is 0 or less), else the one without a client database.
  TFakeDBConnection& ConnectionFor(const FakeTable& table, int32_t client);

 private:
  void CreateShared(const FakeTable& table);
  // Takes a schema step, described by step in full: from the images of that step from the
  // same state when there are some (before is then called first, and change not at all),
  // else by change (which then keeps the images for the next store).
  void Shape(const std::string& step, const std::function<void()>& before,
             const std::function<void()>& change);
  // Row changes and the schema versions of every database: equal to shapeMark_ while the
  // store holds nothing but the result of its steps.
  std::vector<int64_t> ShapeMark();
  // The known state the store is in (0 when new, -1 when it holds anything of its own).
  int64_t shape_ = 0;
  std::vector<int64_t> shapeMark_;
  // Runs change in one transaction per connection: all databases changed, or none.
  void InEveryDatabase(const std::function<void()>& change);
  std::string folder_;
  FakeSchema schema_;
  std::unique_ptr<TFakeDBConnection> shared_;
  std::map<int32_t, std::unique_ptr<TFakeDBConnection>> clients_;
};

}  // namespace qx::test
