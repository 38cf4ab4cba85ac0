#include "support/data/fake_db_store.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "classlib/base/ansi_text.h"

namespace qx::test {

namespace {

using zb::TFieldType;
using zb::Variant;

constexpr const char* kSharedLetters = "SBT";

// Functions a received condition may call: plain scalar and aggregate functions only.
const std::set<std::string>& AllowedFunctions() {
  static const std::set<std::string> names = {
      "abs", "avg", "coalesce", "count", "ifnull", "instr", "length", "like", "lower", "ltrim",
      "max", "min", "nullif", "round", "rtrim", "substr", "sum", "trim", "upper", "total", "iif",
      "date", "julianday", "uppercase",
      // The server's own.
      "convertnullinteger"};
  return names;
}

// Steps a received statement may run before it is stopped (bounded runs).
constexpr int kProgressSteps = 1000;
constexpr int kProgressBudget = 50000;  // x kProgressSteps virtual-machine steps

bool IsBlank(const char* text) {
  for (; *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

AnsiString Quoted(const AnsiString& identifier) { return "\"" + identifier + "\""; }

// --- Images of the stores' schema steps ---------------------------------------------------

// Every property of a table or column that its SQLite table or the schema depends on.
std::string DescribeShapeColumn(const FakeColumn& column) {
  return column.name + ':' + std::to_string(int(column.type)) + ':' + std::to_string(column.size) +
         (column.required ? ":R;" : ":;");
}

std::string DescribeShapeTable(const FakeTable& table) {
  std::string text = table.name + '|' + table.letter + (table.versioned ? 'V' : '-') +
                     (table.keyed ? 'K' : '-') + (table.rowVersions ? 'R' : '-') + '|';
  for (const FakeColumn& column : table.columns) text += DescribeShapeColumn(column);
  return text + '\n';
}

// The databases of a store after a step: each by its name ("S", "B", "T", "C<client>") with
// the bytes of its file.
struct FakeShapeImages {
  int64_t id = 0;
  std::vector<std::pair<std::string, std::string>> databases;
};

// The images of every step taken so far in the process, by the state the step started from
// and the step's description. Shared by all threads.
class FakeShapeCache {
 public:
  static FakeShapeCache& Instance() {
    static FakeShapeCache cache;
    return cache;
  }
  std::shared_ptr<const FakeShapeImages> Find(int64_t from, const std::string& step) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = images_.find({from, step});
    return it == images_.end() ? nullptr : it->second;
  }
  // Keeps the images (unless another store kept the same step first); returns their id.
  int64_t Keep(int64_t from, const std::string& step, FakeShapeImages images) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& kept = images_[{from, step}];
    if (!kept) {
      images.id = ++lastId_;
      kept = std::make_shared<const FakeShapeImages>(std::move(images));
    }
    return kept->id;
  }

 private:
  std::mutex mutex_;
  int64_t lastId_ = 0;
  std::map<std::pair<int64_t, std::string>, std::shared_ptr<const FakeShapeImages>> images_;
};

// The bytes of one database of the connection ("main" or an attached one).
std::string FakeDatabaseBytes(sqlite3* db, const char* schema) {
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, schema, &size, 0);
  if (!bytes) throw EFakeDatabaseError(std::string("The fake database cannot copy ") + schema);
  std::string copy(reinterpret_cast<const char*>(bytes), size_t(size));
  sqlite3_free(bytes);
  return copy;
}

// Replaces the database of the connection with the bytes (SQLite's backup, so every other
// connection to the file sees the new content).
void RestoreFakeDatabase(sqlite3* db, const char* schema, const std::string& bytes) {
  sqlite3* image = nullptr;
  bool done = false;
  if (sqlite3_open_v2(":memory:", &image, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK &&
      sqlite3_deserialize(image, "main",
                          reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                          sqlite3_int64(bytes.size()), sqlite3_int64(bytes.size()),
                          SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
    if (sqlite3_backup* backup = sqlite3_backup_init(db, schema, image, "main")) {
      done = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
      done = sqlite3_backup_finish(backup) == SQLITE_OK && done;
    }
  }
  sqlite3_close(image);
  if (!done)
    throw EFakeDatabaseError(std::string("The fake database cannot restore ") + schema + ": " +
                             sqlite3_errmsg(db));
}

// The columns the payroll's requests join and filter on per employee or per check, each
// with an index so that those requests cost what they read, not the size of the tables.
constexpr std::pair<const char*, const char*> kIndexedColumns[] = {
    {"EE", "CL_PERSON_NBR"},
    {"EE_CHILD_SUPPORT_CASES", "EE_NBR"},
    {"EE_LOCALS", "EE_NBR"},
    {"EE_SCHEDULED_E_DS", "EE_NBR"},
    {"EE_STATES", "EE_NBR"},
    {"PR_CHECK", "EE_NBR"},
    {"PR_CHECK_LINES", "PR_CHECK_NBR"},
    {"PR_CHECK_LINES", "EE_SCHEDULED_E_DS_NBR"},
    {"PR_CHECK_LINE_LOCALS", "PR_CHECK_LINES_NBR"},
    {"PR_CHECK_LOCALS", "PR_CHECK_NBR"},
    {"PR_CHECK_STATES", "PR_CHECK_NBR"},
    {"PR_CHECK_STATES", "EE_STATES_NBR"},
    {"PR_CHECK_SUI", "PR_CHECK_NBR"},
};

// Creates the indexes of the table's columns among kIndexedColumns (those it lacks yet).
void CreateFakeIndexes(TFakeDBConnection& connection, const AnsiString& schema,
                       const FakeTable& table) {
  for (const auto& [name, column] : kIndexedColumns)
    if (table.name == name && table.FindColumn(column))
      connection.Exec("CREATE INDEX IF NOT EXISTS " + schema + ".\"FAKE_I_" + table.name + "_" +
                      column + "\" ON \"" + table.name + "\" (\"" + column + "\")");
}

// Creates the table in the schema of the connection, with its indexes.
void CreateFakeTable(TFakeDBConnection& connection, const AnsiString& schema,
                     const FakeTable& table) {
  connection.Exec("CREATE TABLE " + schema + "." +
                  CreateTableSql(table).substr(sizeof("CREATE TABLE ") - 1));
  CreateFakeIndexes(connection, schema, table);
}

}  // namespace

void Refuse(const AnsiString& text) { throw EFakeDatabaseError(text); }

// A prepared statement: one the connection kept from an earlier use of the same text when
// it is free, else a new one; given back to the connection's kept ones (reset, its values
// cleared) with the object.
class TFakeDBConnection::Statement {
 public:
  Statement(TFakeDBConnection& owner, const AnsiString& sql) : owner_(owner) {
    key_ = (owner.guarding_ ? "R" : "P") + sql;
    auto found = owner.kept_.find(key_);
    if (found != owner.kept_.end() && !found->second.inUse) {
      stmt_ = found->second.stmt;
      found->second.inUse = true;
      return;
    }
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(owner.db_, sql.c_str(), int(sql.size()), &stmt_, &tail) != SQLITE_OK)
      owner.Fail("cannot prepare the statement");
    // One statement only: anything after the first is refused, not run.
    if (tail && !IsBlank(tail)) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throw EFakeDatabaseError("The fake database runs one statement only");
    }
    if (found != owner.kept_.end()) return;  // the kept one is in use: this one goes after use
    if (owner.kept_.size() >= kKeptStatements) owner.DropKeptStatements();
    owner.kept_[key_] = KeptStatement{stmt_, true};
  }
  ~Statement() {
    auto found = owner_.kept_.find(key_);
    if (found == owner_.kept_.end() || found->second.stmt != stmt_) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    found->second.inUse = false;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, const Variant& value) {
    int rc;
    switch (value.VarType()) {
      case zb::varEmpty:
      case zb::varNull:
        rc = sqlite3_bind_null(stmt_, index);
        break;
      case zb::varDouble:
      case zb::varDate:
      case zb::varSingle:
      case zb::varCurrency:
        rc = sqlite3_bind_double(stmt_, index, value.AsDouble());
        break;
      case zb::varString:
      case zb::varOleStr: {
        AnsiString text = value.AsString();
        rc = sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        break;
      }
      default:
        if (value.IsByteArray()) {
          rc = sqlite3_bind_blob(stmt_, index, value.ArrayData(), int(value.ArrayDataSize()),
                                 SQLITE_TRANSIENT);
        } else {
          rc = sqlite3_bind_int64(stmt_, index, value.AsInt64());
        }
        break;
    }
    if (rc != SQLITE_OK) owner_.Fail("cannot bind a value");
  }
  void BindAll(const std::vector<Variant>& values) {
    for (size_t i = 0; i < values.size(); ++i) Bind(int(i) + 1, values[i]);
  }
  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) owner_.Fail("the statement failed");
    return false;
  }
  sqlite3_stmt* Handle() const { return stmt_; }

 private:
  TFakeDBConnection& owner_;
  std::string key_;
  sqlite3_stmt* stmt_ = nullptr;
};

TFakeDBConnection::TFakeDBConnection(const std::string& mainFile, const std::string& folder,
                                     const FakeSchema& schema)
    : schema_(schema) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(mainFile.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    AnsiString text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw EFakeDatabaseError("The fake database cannot open " + mainFile + ": " + text);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_set_authorizer(db_, &TFakeDBConnection::Authorize, this);
  // The server's UpperCase(text): ASCII letters to upper case; Null stays Null.
  sqlite3_create_function(
      db_, "UpperCase", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
      [](sqlite3_context* context, int, sqlite3_value** values) {
        if (sqlite3_value_type(values[0]) == SQLITE_NULL) return sqlite3_result_null(context);
        std::string text(reinterpret_cast<const char*>(sqlite3_value_text(values[0])),
                         size_t(sqlite3_value_bytes(values[0])));
        for (char& c : text)
          if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        sqlite3_result_text(context, text.data(), int(text.size()), SQLITE_TRANSIENT);
      },
      nullptr, nullptr);
  // The server's ConvertNullInteger(value, fallback): the value as an integer, the fallback
  // (as an integer) when the value is Null; Null only when both are.
  sqlite3_create_function(
      db_, "ConvertNullInteger", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
      [](sqlite3_context* context, int, sqlite3_value** values) {
        sqlite3_value* chosen =
            sqlite3_value_type(values[0]) != SQLITE_NULL ? values[0] : values[1];
        if (sqlite3_value_type(chosen) == SQLITE_NULL) return sqlite3_result_null(context);
        sqlite3_result_int64(context, sqlite3_value_int64(chosen));
      },
      nullptr, nullptr);
  try {
    // A test's data lives as long as its folder: no journal on disk and no sync, for the
    // main database and for each attached one (an attached database keeps SQLite's defaults,
    // a journal file and a full sync on every commit).
    Exec("PRAGMA journal_mode = MEMORY");
    Exec("PRAGMA synchronous = OFF");
    for (const char* letter = kSharedLetters; *letter; ++letter) {
      Exec("ATTACH DATABASE ? AS " + AnsiString(1, *letter),
           {Variant(AnsiString(folder + "/" + *letter + ".db"))});
      Exec("PRAGMA " + AnsiString(1, *letter) + ".journal_mode = MEMORY");
      Exec("PRAGMA " + AnsiString(1, *letter) + ".synchronous = OFF");
    }
  } catch (...) {
    DropKeptStatements();
    sqlite3_close(db_);
    throw;
  }
}

TFakeDBConnection::~TFakeDBConnection() {
  DropKeptStatements();
  sqlite3_close(db_);
}

void TFakeDBConnection::DropKeptStatements() {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->second.inUse) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = kept_.erase(it);
  }
}

void TFakeDBConnection::Fail(const AnsiString& what) {
  if ((sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_AUTH)
    throw EFakeDatabaseError("The fake database " + what +
                             " (not authorized): " + sqlite3_errmsg(db_));
  throw EFakeDatabaseError("The fake database " + what + ": " + sqlite3_errmsg(db_));
}

const char* TFakeDBConnection::SchemaOf(const FakeTable& table) {
  switch (table.letter) {
    case 'S':
      return "S";
    case 'B':
      return "B";
    case 'T':
      return "T";
    default:
      return "main";
  }
}

int TFakeDBConnection::Authorize(void* self, int action, const char* a, const char* b,
                                 const char* db, const char*) {
  auto* connection = static_cast<TFakeDBConnection*>(self);
  if (!connection->guarding_) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_READ: {
      const FakeTable* table = a ? connection->schema_.Find(a) : nullptr;
      if (!table) return SQLITE_DENY;
      // A read without a column (count(*)) names no schema; the names are unique anyway.
      if (!b || !*b) return SQLITE_OK;
      if (!db || std::string(db) != SchemaOf(*table)) return SQLITE_DENY;
      return table->FindColumn(b) ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
      return b && AllowedFunctions().count(zb::LowerCase(b)) ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;  // ATTACH, PRAGMA, DDL, DML, transactions, recursion
  }
}

int TFakeDBConnection::Exec(const AnsiString& sql, const std::vector<Variant>& binds) {
  Statement statement(*this, sql);
  statement.BindAll(binds);
  while (statement.Step()) {
  }
  return sqlite3_changes(db_);
}

int64_t TFakeDBConnection::QueryInt(const AnsiString& sql, const std::vector<Variant>& binds,
                                    int64_t fallback) {
  Statement statement(*this, sql);
  statement.BindAll(binds);
  if (!statement.Step() || sqlite3_column_type(statement.Handle(), 0) == SQLITE_NULL)
    return fallback;
  return sqlite3_column_int64(statement.Handle(), 0);
}

std::vector<int64_t> TFakeDBConnection::NegativeValues(const FakeTable& table,
                                                       const AnsiString& column,
                                                       const AnsiString& rows) {
  Statement statement(*this, "SELECT DISTINCT " + Quoted(column) + " FROM " + SchemaOf(table) +
                                 "." + Quoted(table.name) + " WHERE " + rows + " AND " +
                                 Quoted(column) + " < 0");
  std::vector<int64_t> values;
  while (statement.Step()) values.push_back(sqlite3_column_int64(statement.Handle(), 0));
  return values;
}

Ref<zb::TZBKbmMemDataSet> TFakeDBConnection::Select(const FakeTable& table,
                                                    const AnsiString& condition,
                                                    const AnsiString& inColumn,
                                                    const std::vector<int64_t>& inValues) {
  AnsiString sql = "SELECT ";
  for (size_t i = 0; i < table.columns.size(); ++i)
    sql += (i ? ", " : "") + Quoted(table.columns[i].name);
  // The line break ends a trailing "--" comment of the condition before the parenthesis.
  sql +=
      " FROM " + Quoted(table.name) + " WHERE (" + (condition.empty() ? "1=1" : condition) + "\n)";
  std::vector<Variant> binds;
  if (!inColumn.empty()) {
    if (!table.FindColumn(inColumn))
      throw EFakeDatabaseError("The fake database has no column " + inColumn + " in " + table.name);
    sql += " AND " + Quoted(inColumn) + " IN (";
    for (size_t i = 0; i < inValues.size(); ++i) {
      sql += i ? ",?" : "?";
      binds.push_back(Variant::Int64(inValues[i]));
    }
    sql += ")";
  }
  // In the order of the rows' keys, as a plain scan gives them: an index chosen for the
  // condition would give them in its own order.
  if (table.keyed) sql += " ORDER BY " + Quoted(table.KeyColumn());
  try {
    return Query(sql, binds);
  } catch (const EFakeDatabaseError& e) {
    throw EFakeDatabaseError("The fake database refuses the condition \"" + condition + "\" of " +
                             table.name + ": " + e.Message());
  }
}

namespace {

// One result column of a received statement.
struct ResultColumn {
  AnsiString name;
  const FakeColumn* known = nullptr;  // read straight from a known table's column
  int storage = SQLITE_NULL;          // else: the storage class of its first value
  size_t longest = 0;
};

Variant StoredValue(sqlite3_stmt* s, int column, const ResultColumn& c) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER:
      if (c.known &&
          (c.known->type == TFieldType::ftDate || c.known->type == TFieldType::ftDateTime))
        return Variant::Date(sqlite3_column_double(s, column));
      return Variant::Int64(sqlite3_column_int64(s, column));
    case SQLITE_FLOAT:
      if (c.known &&
          (c.known->type == TFieldType::ftDate || c.known->type == TFieldType::ftDateTime))
        return Variant::Date(sqlite3_column_double(s, column));
      return Variant(sqlite3_column_double(s, column));
    default: {
      const void* bytes = sqlite3_column_blob(s, column);
      int size = sqlite3_column_bytes(s, column);
      return Variant(AnsiString(static_cast<const char*>(bytes), size_t(size)));
    }
  }
}

}  // namespace

Ref<zb::TZBKbmMemDataSet> TFakeDBConnection::Query(const AnsiString& sql,
                                                   const std::vector<Variant>& binds,
                                                   const Ref<zb::IzbListOfValues>& named,
                                                   bool received) {
  int budget = kProgressBudget;
  sqlite3_progress_handler(
      db_, kProgressSteps, [](void* left) { return --*static_cast<int*>(left) < 0 ? 1 : 0; },
      &budget);
  std::vector<ResultColumn> columns;
  std::vector<std::vector<Variant>> rows;
  guarding_ = received;
  try {
    Statement statement(*this, sql);
    guarding_ = false;
    sqlite3_stmt* s = statement.Handle();
    size_t positional = 0;
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
      const char* name = sqlite3_bind_parameter_name(s, i);
      if (name && *name == ':') {
        Ref<zb::IzbNamedValue> value = named ? named->FindValue(name + 1) : nullptr;
        if (!value)
          throw EFakeDatabaseError(AnsiString("The statement's parameter ") + name +
                                   " has no value");
        statement.Bind(i, value->GetValue());
      } else {
        if (name || positional >= binds.size())
          throw EFakeDatabaseError("The statement's parameters do not match its values");
        statement.Bind(i, binds[positional++]);
      }
    }
    // The columns are read after the first step: a statement kept from before a schema
    // change is prepared again by it, and only then names the columns it has now.
    bool more = statement.Step();
    columns.resize(size_t(sqlite3_column_count(s)));
    for (size_t i = 0; i < columns.size(); ++i) {
      const int column = int(i);
      columns[i].name = sqlite3_column_name(s, column);
      const char* table = sqlite3_column_table_name(s, column);
      const char* origin = sqlite3_column_origin_name(s, column);
      if (const FakeTable* known = table ? schema_.Find(table) : nullptr)
        columns[i].known = origin ? known->FindColumn(origin) : nullptr;
    }
    for (; more; more = statement.Step()) {
      std::vector<Variant>& row = rows.emplace_back();
      for (size_t i = 0; i < columns.size(); ++i) {
        const int column = int(i);
        ResultColumn& c = columns[i];
        if (c.storage == SQLITE_NULL) c.storage = sqlite3_column_type(s, column);
        row.push_back(StoredValue(s, column, c));
        if (row.back().VarType() == zb::varString)
          c.longest = std::max(c.longest, size_t(sqlite3_column_bytes(s, column)));
      }
    }
  } catch (...) {
    guarding_ = false;
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    throw;
  }
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);

  // Required columns are marked after the rows are in: the fake's rows need not pass the
  // client's checks, but the packet carries the marks.
  Ref<zb::TZBKbmMemDataSet> result = zb::Construct<zb::TZBKbmMemDataSet>();
  for (const ResultColumn& c : columns) {
    if (c.known) {
      result->FieldDefs().Add(c.name, c.known->type, c.known->size, false);
      continue;
    }
    switch (c.storage) {
      case SQLITE_INTEGER:
        result->FieldDefs().Add(c.name, TFieldType::ftInteger);
        break;
      case SQLITE_FLOAT:
        result->FieldDefs().Add(c.name, TFieldType::ftFloat);
        break;
      case SQLITE_BLOB:
        result->FieldDefs().Add(c.name, TFieldType::ftBlob);
        break;
      default:
        result->FieldDefs().Add(c.name, TFieldType::ftString,
                                int32_t(std::max<size_t>(c.longest, 1)));
        break;
    }
  }
  result->CreateDataSet();
  for (const std::vector<Variant>& row : rows) result->AppendRecord(row);
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].known) result->Field(i)->SetRequired(columns[i].known->required);
  result->First();
  return result;
}

// --- Store --------------------------------------------------------------------------------

TFakeDBStore::TFakeDBStore() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx-fake-db-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw EFakeDatabaseError("The fake database cannot create its folder " + pattern);
  folder_ = pattern;
  try {
    shared_ = std::make_unique<TFakeDBConnection>(":memory:", folder_, schema_);
    for (const FakeTable& table : schema_.Tables())
      if (table.letter != 'C') CreateShared(table);
    for (const char* letter = kSharedLetters; *letter; ++letter)
      shared_->Exec("CREATE TABLE " + AnsiString(1, *letter) +
                    ".FAKE_GENERATORS (NAME TEXT PRIMARY KEY, VALUE INTEGER NOT NULL)");
    shapeMark_ = ShapeMark();
  } catch (...) {
    shared_.reset();
    std::filesystem::remove_all(folder_);
    throw;
  }
}

TFakeDBStore::~TFakeDBStore() {
  clients_.clear();
  shared_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TFakeDBStore::CreateShared(const FakeTable& table) {
  CreateFakeTable(*shared_, TFakeDBConnection::SchemaOf(table), table);
}

void TFakeDBStore::InEveryDatabase(const std::function<void()>& change) {
  std::vector<TFakeDBConnection*> connections{shared_.get()};
  for (auto& entry : clients_) connections.push_back(entry.second.get());
  for (TFakeDBConnection* connection : connections) connection->Exec("BEGIN");
  try {
    change();
    for (TFakeDBConnection* connection : connections) connection->Exec("COMMIT");
  } catch (...) {
    for (TFakeDBConnection* connection : connections) {
      try {
        connection->Exec("ROLLBACK");
      } catch (const EFakeDatabaseError&) {
        // No transaction left to undo on this connection.
      }
    }
    throw;
  }
}

int TFakeDBStore::Learn(std::vector<FakeTable> tables) {
  std::vector<FakeTable> fresh;
  std::set<AnsiString> names;
  for (FakeTable& table : tables)
    if (!schema_.Find(table.name) && names.insert(table.name).second)
      fresh.push_back(std::move(table));
  if (fresh.empty()) return 0;
  std::string step = "learn\n";
  for (const FakeTable& table : fresh) step += DescribeShapeTable(table);
  // All tables or none: the schema learns them once every database has them.
  Shape(
      step, [] {},
      [&] {
        InEveryDatabase([&] {
          for (const FakeTable& table : fresh) {
            if (table.letter != 'C') {
              CreateShared(table);
            } else {
              for (auto& entry : clients_) CreateFakeTable(*entry.second, "main", table);
            }
          }
        });
      });
  for (FakeTable& table : fresh) schema_.Add(std::move(table));
  return int(fresh.size());
}

int TFakeDBStore::Widen(const std::vector<FakeTable>& tables) {
  struct Widening {
    const FakeTable* wide;
    std::vector<FakeColumn> missing;
  };
  std::vector<Widening> widenings;
  for (const FakeTable& wide : tables) {
    const FakeTable* known = schema_.Find(wide.name);
    if (!known) continue;
    Widening w{&wide, {}};
    for (const FakeColumn& column : wide.columns)
      if (!known->FindColumn(column.name)) w.missing.push_back(column);
    if (!w.missing.empty()) widenings.push_back(std::move(w));
  }
  if (widenings.empty()) return 0;
  std::string step = "widen\n";
  for (const Widening& w : widenings) {
    step += w.wide->name + '|' + w.wide->letter + (w.wide->rowVersions ? 'R' : '-') + '|';
    for (const FakeColumn& column : w.missing) step += DescribeShapeColumn(column);
    step += '\n';
  }
  Shape(
      step, [] {},
      [&] {
        InEveryDatabase([&] {
          for (const Widening& w : widenings) {
            FakeTable wide = *schema_.Find(w.wide->name);
            wide.columns.insert(wide.columns.end(), w.missing.begin(), w.missing.end());
            std::vector<std::pair<TFakeDBConnection*, AnsiString>> holders;
            if (w.wide->letter != 'C')
              holders.emplace_back(shared_.get(), TFakeDBConnection::SchemaOf(*w.wide));
            else
              for (auto& entry : clients_) holders.emplace_back(entry.second.get(), "main");
            for (auto& [connection, schema] : holders) {
              const AnsiString qualified = schema + ".\"" + w.wide->name + "\"";
              // An empty table is made anew (one statement); one with rows gets its columns added.
              if (connection->QueryInt("SELECT COUNT(*) FROM " + qualified, {}, 0) == 0) {
                connection->Exec("DROP TABLE " + qualified);
                CreateFakeTable(*connection, schema, wide);
              } else {
                for (const FakeColumn& column : w.missing)
                  connection->Exec(AddColumnSql(qualified, column));
                CreateFakeIndexes(*connection, schema, wide);
              }
            }
          }
        });
      });
  for (const Widening& w : widenings) schema_.Widen(w.wide->name, w.missing, w.wide->rowVersions);
  return int(widenings.size());
}

void TFakeDBStore::AddClient(int32_t client) {
  if (client <= 0) throw EFakeDatabaseError("A client number must be above 0");
  if (HasClient(client)) return;
  // The database joins the store at once (its tables come from an image or are created);
  // it leaves again when that fails.
  try {
    Shape(
        "client " + std::to_string(client),
        [&] {
          clients_[client] = std::make_unique<TFakeDBConnection>(
              folder_ + "/C" + std::to_string(client) + ".db", folder_, schema_);
        },
        [&] {
          TFakeDBConnection& connection = *clients_[client];
          connection.Exec("BEGIN");
          for (const FakeTable& table : schema_.Tables())
            if (table.letter == 'C') CreateFakeTable(connection, "main", table);
          connection.Exec(
              "CREATE TABLE FAKE_GENERATORS (NAME TEXT PRIMARY KEY, VALUE INTEGER NOT NULL)");
          connection.Exec("CREATE TABLE FAKE_PR_LOCKS (PR_NBR INTEGER PRIMARY KEY)");
          connection.Exec("COMMIT");
        });
  } catch (...) {
    clients_.erase(client);
    throw;
  }
}

std::vector<int64_t> TFakeDBStore::ShapeMark() {
  std::vector<int64_t> mark{sqlite3_total_changes64(shared_->db_)};
  for (const char* letter = kSharedLetters; *letter; ++letter)
    mark.push_back(
        shared_->QueryInt("PRAGMA " + AnsiString(1, *letter) + ".schema_version", {}, -1));
  for (auto& [client, connection] : clients_) {
    mark.push_back(client);
    mark.push_back(sqlite3_total_changes64(connection->db_));
    mark.push_back(connection->QueryInt("PRAGMA main.schema_version", {}, -1));
  }
  return mark;
}

void TFakeDBStore::Shape(const std::string& step, const std::function<void()>& before,
                         const std::function<void()>& change) {
  // A state of the store is known while nothing but steps changed it.
  const int64_t from = shape_ >= 0 && ShapeMark() == shapeMark_ ? shape_ : -1;
  std::shared_ptr<const FakeShapeImages> images =
      from >= 0 ? FakeShapeCache::Instance().Find(from, step) : nullptr;
  shape_ = -1;  // unknown until the step is taken
  before();
  if (images) {
    for (const auto& [name, bytes] : images->databases) {
      if (name.size() == 1) {
        RestoreFakeDatabase(shared_->db_, name.c_str(), bytes);
      } else {
        auto it = clients_.find(std::stoi(name.substr(1)));
        if (it == clients_.end()) throw EFakeDatabaseError("The fake database has no " + name);
        RestoreFakeDatabase(it->second->db_, "main", bytes);
      }
    }
    shape_ = images->id;
  } else {
    change();
    if (from >= 0) {
      FakeShapeImages taken;
      for (const char* letter = kSharedLetters; *letter; ++letter) {
        const std::string name(1, *letter);
        taken.databases.emplace_back(name, FakeDatabaseBytes(shared_->db_, name.c_str()));
      }
      for (auto& [client, connection] : clients_)
        taken.databases.emplace_back("C" + std::to_string(client),
                                     FakeDatabaseBytes(connection->db_, "main"));
      shape_ = FakeShapeCache::Instance().Keep(from, step, std::move(taken));
    }
  }
  shapeMark_ = ShapeMark();
}

TFakeDBConnection& TFakeDBStore::Connection(int32_t client) {
  if (client <= 0) return *shared_;
  auto it = clients_.find(client);
  if (it == clients_.end())
    throw EFakeDatabaseError("Client database " + std::to_string(client) + " does not exist");
  return *it->second;
}

TFakeDBConnection& TFakeDBStore::ConnectionFor(const FakeTable& table, int32_t client) {
  if (table.letter != 'C') return *shared_;
  if (client <= 0)
    throw EFakeDatabaseError("Table " + table.name + " belongs to a client database; client " +
                             std::to_string(client) + " names none");
  return Connection(client);
}

}  // namespace qx::test
