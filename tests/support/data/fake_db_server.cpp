/*
 * Answers database, clock and global-flag requests out of SQLite, standing in for the real server.
 * Handle passes a request to Dispatch, which takes the mutex and picks the routine by method name;
 * an exception thrown on the way becomes the answer. Loads are read as a list of entries and
 * answered in the same order, while commits run through one Commit object inside a single
 * transaction. The store, the flags, the clock and the request logs are shared by all of these,
 * and tests reach them directly through the methods at the end, under the same mutex.
 */
#include "support/data/fake_db_server.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "classlib/dataset/data_packet.h"
#include "classlib/dataset/table_stream.h"
#include "classlib/object/params_collection.h"
#include "classlib/object/value_map.h"
#include "data/basic_params.h"
#include "data/qx_dataset.h"
#include "framework/values/global_flag_info.h"
#include "support/client/fake_client.h"
#include "support/data/fake_generic_update.h"
#include "support/data/fake_named_queries.h"
#include "support/transport/test_broker.h"

namespace qx::test {

namespace {

using zb::TFieldType;
using zb::Variant;

// These are arrays and not pointers so that sizeof gives their length; it counts the closing null,
// hence the "- 1" where a suffix or prefix is cut off.
constexpr char kProviderSuffix[] = "_PROV";
constexpr char kHistorySuffix[] = ";SelectHistoryOfChangesNBR";
constexpr char kAuditPrefix[] = "AUDIT=";
constexpr char kStoredProc[] = ";StoredProc";

bool EndsWith(const AnsiString& text, const AnsiString& end) {
  // The length test comes first: for a text shorter than the ending the unsigned subtraction would
  // wrap around and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A copy of the stream from its start, rewound; the original's position is kept.
Ref<zb::IQxDualStream> CopyOf(const Ref<zb::IQxDualStream>& stream) {
  if (!stream) Refuse("The fake database expected a stream and got none");
  int32_t position = stream->Position();
  Ref<zb::IQxDualStream> copy = stream->Clone();
  stream->SetPosition(position);
  copy->SetPosition(0);
  return copy;
}

template <class I>
Ref<I> ObjectParam(const Ref<zb::IzbListOfValues>& params, const char* name) {
  // A cast that yields null becomes a refusal naming the parameter, so callers use the result
  // without a check of their own.
  Ref<I> object = zb::As<I>(params->GetValue(name).AsInterface());
  if (!object) Refuse(AnsiString("The fake database expected an object in \"") + name + "\"");
  return object;
}

// The client a request names ("ClientID"), 0 when it names none.
int32_t RequestClient(const Ref<zb::IzbListOfValues>& params) {
  Ref<zb::IzbNamedValue> value = params->FindValue("ClientID");
  return value ? value->GetValue().AsInteger() : 0;
}

// The condition grammar of a load: SELECT=["cond"][,UPFIELD=F,UPPROVIDER=P]
// [,LOADVALS="A,B"][,ASOF=n].
struct SelectRequest {
  AnsiString condition;
  // Both are set or both are empty; the parser refuses one without the other.
  AnsiString upField, upProvider;
  std::vector<AnsiString> loadValues;
  double asOf = 0;
};

// Reads the text in one pass: pos_ stands behind the last accepted piece and moves only forward,
// so one object serves for one Parse. It keeps a reference to the text, which must outlive it. The
// text SELECT="CO_NBR=5",LOADVALS="EE_NBR" gives the condition CO_NBR=5 and one load value,
// EE_NBR.
class SelectParser {
 public:
  explicit SelectParser(const AnsiString& text) : text_(text) {}

  SelectRequest Parse() {
    SelectRequest request;
    Expect("SELECT=");
    // The condition may be missing: SELECT= alone leaves it empty, and SELECT=,UPFIELD=... goes
    // straight on to the pieces.
    if (pos_ < text_.size() && text_[pos_] == '"') request.condition = Quoted();
    while (pos_ < text_.size()) {
      Expect(",");
      size_t equals = text_.find('=', pos_);
      if (equals == AnsiString::npos) Fail("a piece without \"=\"");
      AnsiString key = text_.substr(pos_, equals - pos_);
      pos_ = equals + 1;
      if (key == "UPFIELD") {
        request.upField = Plain();
      } else if (key == "UPPROVIDER") {
        request.upProvider = Plain();
      } else if (key == "LOADVALS") {
        AnsiString list = Quoted();
        // Empty names are dropped: "A,,B" gives A and B, and an empty list gives none.
        for (size_t start = 0; start <= list.size();) {
          size_t comma = list.find(',', start);
          if (comma == AnsiString::npos) comma = list.size();
          if (comma > start) request.loadValues.push_back(list.substr(start, comma - start));
          start = comma + 1;
        }
      } else if (key == "ASOF") {
        AnsiString number = Plain();
        char* end = nullptr;
        // strtod reports overflow only through errno and does not reset it, so an old error would
        // be taken for this one. The test below also turns away trailing characters, and "inf" and
        // "nan", which strtod accepts.
        errno = 0;
        request.asOf = std::strtod(number.c_str(), &end);
        if (number.empty() || *end || errno || !std::isfinite(request.asOf))
          Fail("ASOF that is no number");
      } else {
        Fail("the unknown piece " + key);
      }
    }
    if (request.upField.empty() != request.upProvider.empty())
      Fail("UPFIELD without UPPROVIDER or the reverse");
    return request;
  }

 private:
  void Expect(const char* word) {
    AnsiString w = word;
    // pos_ is at most the text's length, so compare does not throw; at the end of the text it sees
    // an empty piece and the request is refused.
    if (text_.compare(pos_, w.size(), w) != 0) Fail("no \"" + w + "\" at " + std::to_string(pos_));
    pos_ += w.size();
  }
  // A double-quoted text, each double quote inside doubled.
  AnsiString Quoted() {
    Expect("\"");
    AnsiString out;
    for (;;) {
      if (pos_ >= text_.size()) Fail("an unterminated quoted text");
      char c = text_[pos_++];
      if (c != '"') {
        out += c;
      } else if (pos_ < text_.size() && text_[pos_] == '"') {
        // Two quotes in a row stand for one and the text goes on: "a""b" reads as a"b. A quote
        // followed by anything else ends it.
        out += '"';
        ++pos_;
      } else {
        return out;
      }
    }
  }
  AnsiString Plain() {
    // Stops in front of the comma, because the loop in Parse expects to read that comma itself.
    // The value may be empty.
    size_t comma = text_.find(',', pos_);
    if (comma == AnsiString::npos) comma = text_.size();
    AnsiString value = text_.substr(pos_, comma - pos_);
    pos_ = comma;
    return value;
  }
  [[noreturn]] void Fail(const AnsiString& what) {
    Refuse("The fake database cannot read the request \"" + text_ + "\": " + what);
  }

  const AnsiString& text_;
  size_t pos_ = 0;
};

// Narrows to 32 bits, so the keys bound or returned through it have to fit an int32_t.
Variant IntegerValue(int64_t value) { return Variant::Integer(int32_t(value)); }

// The integer values of a column over every row of the dataset (nulls skipped).
std::vector<int64_t> ColumnValues(zb::TZBKbmMemDataSet& rows, const AnsiString& column) {
  std::vector<int64_t> values;
  zb::TzbField* field = rows.FieldByName(column);
  for (rows.First(); !rows.Eof(); rows.Next())
    if (!field->IsNull()) values.push_back(field->AsLargeInt());
  // Rewound because the same dataset is packed into the answer afterwards.
  rows.First();
  return values;
}

// The value a column gets bound with: large objects as bytes.
Variant BindValue(const FakeColumn& column, const Variant& value) {
  // SQLite keeps the type of a bound value in a BLOB column, so a string bound as it is would be
  // stored as text and not as bytes.
  if (column.type == TFieldType::ftBlob && value.VarType() == zb::varString) {
    AnsiString bytes = value.AsString();
    return Variant::ByteArray(bytes.data(), bytes.size());
  }
  return value;
}

AnsiString Qualified(const FakeTable& table) {
  return AnsiString(TFakeDBConnection::SchemaOf(table)) + ".\"" + table.name + "\"";
}

// The answer to an error: the exception in its stream form, without a stack text, so that
// the client raises it again as its own class with just its message.
Ref<IqxDatagram> ErrorAnswer(const Ref<IqxDatagramHeader>& header, std::exception_ptr error) {
  try {
    // Thrown again only to sort it by type. A library exception already has a stream form and
    // keeps its class; the others are wrapped first in one that has such a form. The special
    // handler has to stand before the general ones.
    std::rethrow_exception(error);
  } catch (const zb::EzbException& e) {
    return TqxDatagram::CreateExceptionResponse(header, e.Message(), e.GetAsStream());
  } catch (const std::exception& e) {
    zb::EzbVCLException wrapper(e);
    return TqxDatagram::CreateExceptionResponse(header, wrapper.Message(), wrapper.GetAsStream());
  } catch (...) {
    zb::EzbVCLException wrapper(zb::Exception("Unknown error"));
    return TqxDatagram::CreateExceptionResponse(header, wrapper.Message(), wrapper.GetAsStream());
  }
}

}  // namespace

// Reads entries from the current position to the end, so the stream must stand at its first entry.
// Each entry is a provider, a client number and a nested stream holding the name, the parameters
// and the macros; the reads must keep exactly this order, since nothing in the stream marks the
// fields.
std::vector<RequestEntry> ReadRequestEntries(const Ref<zb::IQxDualStream>& stream) {
  std::vector<RequestEntry> entries;
  while (stream->Position() < stream->Size()) {
    RequestEntry entry;
    entry.provider = stream->ReadString();
    entry.client = stream->ReadInteger();
    // Into memory: a stream read without a target would be a temporary file, created and
    // deleted for every entry of every request.
    Ref<zb::IQxDualStream> wrapper = stream->ReadStream(zb::TMemStream::Create(), false);
    entry.name = wrapper->ReadString();
    entry.params = zb::Construct<zb::TzbListOfValues>();
    entry.params->ReadFromStream(*wrapper);
    entry.macros = zb::Construct<zb::TzbListOfValues>();
    entry.macros->ReadFromStream(*wrapper);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// --- Commit -------------------------------------------------------------------------------

// One "CommitNestedTransactions": applies the calls on one connection inside the SQLite
// transaction the caller opened, and keeps the temporary keys it replaced.
class TFakeDBServer::Commit {
 public:
  // The order of use is fixed: the caller opens the transaction, applies each call, resolves the
  // temporary keys, commits, and then asks for the key map. The object neither begins nor ends a
  // transaction itself.
  Commit(TFakeDBServer& server, TFakeDBConnection& connection, int32_t client,
         const AnsiString& letters)
      : server_(server), connection_(connection), client_(client), letters_(letters) {}

  void ApplyTableChanges(const AnsiString& tableName, const Ref<zb::IQxDualStream>& data,
                         double asOfDate) {
    // This name stands for no table; its data is a list of routine entries, so it has to be caught
    // before the table lookup refuses it.
    if (tableName == kStoredProc) return StoredProc(CopyOf(data));
    const FakeTable& table = server_.KnownTable(tableName);
    // The letters name the databases the client opened for the transaction: with "CB", a change to
    // a table of letter 'S' is refused.
    if (letters_.find(table.letter) == AnsiString::npos)
      Refuse("Table " + table.name + " is outside the databases of the transaction (\"" + letters_ +
             "\")");
    if (table.letter == 'C' && client_ <= 0)
      Refuse("Table " + table.name + " needs a client; the commit names client " +
             std::to_string(client_));

    Ref<zb::TZBKbmMemDataSet> delta = zb::Construct<zb::TZBKbmMemDataSet>();
    zb::LoadTableFromStream(*delta, *CopyOf(data), zb::tsoAll);
    const Ref<zb::TzbTableData>& rows = delta->Data();
    // Slot of the stream -> column of the table; columns the table lacks are not stored.
    std::vector<std::pair<size_t, const FakeColumn*>> columns;
    std::optional<size_t> keySlot;
    for (size_t i = 0; i < rows->Fields().size(); ++i) {
      // Names are compared exactly, and only names found in the schema reach the SQL text below.
      const FakeColumn* column = table.FindColumn(rows->Fields()[i].Name);
      if (!column) continue;
      if (column->name == table.KeyColumn()) keySlot = i;
      columns.emplace_back(i, column);
    }
    if (!keySlot) Refuse("The changes of " + table.name + " lack " + table.KeyColumn());

    const zb::TRecordLayout& layout = rows->Layout();
    auto value = [&](const zb::TRecord* r, size_t slot) {
      return zb::TzbMemTable::SlotValue(layout, r, slot);
    };
    for (const zb::TRecord* record : rows->Records()) {
      // Follows the chain of older versions to its end, the record as it was before the client's
      // edits. Comparing with that one, not with the version just before, catches every edit made
      // in several steps.
      const zb::TRecord* original = record;
      while (original->Older) original = original->Older;
      switch (record->State) {
        case zb::TUpdateStatus::usInserted: {
          std::vector<std::pair<const FakeColumn*, Variant>> values;
          for (const auto& [slot, column] : columns)
            values.emplace_back(column, value(record, slot));
          const int64_t key = InsertRow(table, values, asOfDate);
          // Remembered so that ResolveTemporaryKeys looks at this row; a row left out here would
          // keep its temporary references.
          written_[table.name].insert(key);
          if (LogsVersions(table)) LogVersion(table, key);
          break;
        }
        case zb::TUpdateStatus::usModified: {
          // The key comes from the original version, because that is the value the stored row is
          // known by. It may also be a temporary key of a row inserted earlier in this commit.
          int64_t key = ServerKey(table, value(original, *keySlot), false);
          AnsiString sets;
          std::vector<Variant> binds;
          for (const auto& [slot, column] : columns) {
            if (slot == *keySlot) continue;
            Variant now = value(record, slot);
            // Only columns that differ go into the UPDATE, so values the client did not touch are
            // not written back.
            if (now == value(original, slot)) continue;
            sets += (sets.empty() ? "\"" : ", \"") + column->name + "\" = ?";
            binds.push_back(BindValue(*column, now));
          }
          // Nothing differs, so there is no UPDATE and no new version is logged either.
          if (sets.empty()) break;
          // Runs before the UPDATE, while the row still holds its old values.
          if (LogsVersions(table)) FakeStartVersions(connection_, table, key);
          // A change as of an earlier date than the row's first version starts the row then.
          if (table.versioned && asOfDate != 0) {
            // With a stored date of 45000, a change as of 44900 moves it to 44900 and one as of
            // 45100 leaves it; a null date becomes the given one. An asOfDate of 0 means that no
            // date was given. The value is bound twice, once for each question mark.
            sets += ", \"EFFECTIVE_DATE\" = MIN(COALESCE(\"EFFECTIVE_DATE\", ?), ?)";
            binds.push_back(Variant::Date(asOfDate));
            binds.push_back(Variant::Date(asOfDate));
          }
          // Bound last because its question mark stands in the WHERE clause, behind all those of
          // the SET list.
          binds.push_back(IntegerValue(key));
          if (connection_.Exec("UPDATE " + Qualified(table) + " SET " + sets + " WHERE \"" +
                                   table.KeyColumn() + "\" = ?",
                               binds) == 0)
            Refuse("The record " + table.KeyColumn() + "=" + std::to_string(key) +
                   " to change does not exist");
          written_[table.name].insert(key);
          if (LogsVersions(table))
            LogVersion(table, key);
          else
            FakeKeepCommittedVersion(connection_, table, key, server_.Now());
          break;
        }
        case zb::TUpdateStatus::usDeleted: {
          Variant stored = value(original, *keySlot);
          // A row without a key cannot have been stored, so there is nothing to delete.
          if (stored.IsNull()) break;
          int64_t key = ServerKey(table, stored, true);
          if (key < 0) break;  // added and deleted again before it was ever saved
          // No row deleted means that client and database disagree; the refusal undoes the whole
          // commit.
          if (connection_.Exec(
                  "DELETE FROM " + Qualified(table) + " WHERE \"" + table.KeyColumn() + "\" = ?",
                  {IntegerValue(key)}) == 0)
            Refuse("The record " + table.KeyColumn() + "=" + std::to_string(key) +
                   " to delete does not exist");
          FakeDropVersions(connection_, table, key);
          break;
        }
        case zb::TUpdateStatus::usUnmodified:
          break;
      }
    }
  }

  // Inserts one row; a key that is null, 0 or negative is replaced by the table's next
  // key (a negative one is remembered for the key map). Returns the key.
  int64_t InsertRow(const FakeTable& table,
                    std::vector<std::pair<const FakeColumn*, Variant>> values, double asOfDate) {
    int64_t key = 0;
    for (auto& [column, v] : values)
      if (column->name == table.KeyColumn()) {
        // A given key of -3 with 12 as the next free key stores 12 and maps -3 to 12. A null or 0
        // also gets a new key but no map entry, as the client has no value to look it up by. A
        // positive key is kept.
        int64_t given = v.IsNull() ? 0 : v.AsInt64();
        key = given > 0 ? given : NextKey(table);
        if (given < 0) {
          // The map is shared by all tables of the commit, so a temporary key has to be unique
          // across them and not just within its own table.
          if (!keyMap_.emplace(given, key).second)
            Refuse("The temporary key " + std::to_string(given) + " is used twice in one commit");
          keyOrder_.push_back(given);
        }
        v = IntegerValue(key);
      }
    // Still 0 only when the values held no key column at all, so one is added here.
    if (key == 0) {
      key = NextKey(table);
      values.emplace_back(&table.columns.front(), IntegerValue(key));
    }
    if (table.versioned) {
      // The clock is read once so that both dates agree. At 45000.75 the row takes effect at
      // 45000, the start of the day, and its creation date is 45000.75.
      const zb::TDateTime now = server_.Now();
      SetIfNull(table, values, "EFFECTIVE_DATE", asOfDate != 0 ? asOfDate : std::floor(now));
      SetIfNull(table, values, "CREATION_DATE", now);
    }
    if (table.rowVersions) {
      bool given = false;
      for (auto& [column, v] : values)
        if (column->name == "ACTIVE_RECORD") {
          given = true;
          // An explicit null would hide the row from queries that read only 'C' rows, so it is
          // treated like a missing value; any other value is kept.
          if (v.IsNull()) v = Variant(AnsiString("C"));
        }
      const FakeColumn* active = table.FindColumn("ACTIVE_RECORD");
      if (!given && active) values.emplace_back(active, Variant(AnsiString("C")));
    }
    AnsiString names, marks;
    std::vector<Variant> binds;
    for (const auto& [column, v] : values) {
      // Names, question marks and bound values grow together in one loop, which keeps the n-th
      // value with the n-th column.
      names += (names.empty() ? "\"" : ", \"") + column->name + "\"";
      marks += marks.empty() ? "?" : ", ?";
      binds.push_back(BindValue(*column, v));
    }
    connection_.Exec("INSERT INTO " + Qualified(table) + " (" + names + ") VALUES (" + marks + ")",
                     binds);
    return key;
  }

  // Replaces the temporary keys still stored in the "_NBR" integer columns of the rows this
  // commit inserted or changed, whatever order parents and children came in. Only those rows
  // can hold one (every commit resolves its own), so the cost is that of the commit, not of
  // the tables.
  void ResolveTemporaryKeys() {
    for (const auto& [name, keys] : written_) {
      // Without a key the list built below would lack its closing bracket.
      if (keys.empty()) continue;
      const FakeTable& table = server_.KnownTable(name);
      AnsiString rows = "\"" + table.KeyColumn() + "\" IN (";
      // The set is sorted and holds no key twice, so the last key marks where to close: the keys 4
      // and 9 give "CO_NBR" IN (4,9).
      for (int64_t key : keys) rows += std::to_string(key) + (key == *keys.rbegin() ? ")" : ",");
      for (const FakeColumn& column : table.columns) {
        // Other columns may hold negative numbers that are plain values, such as an amount, and
        // must not be taken for temporary keys.
        if (column.type != TFieldType::ftInteger || !EndsWith(column.name, "_NBR")) continue;
        for (int64_t temporary : connection_.NegativeValues(table, column.name, rows)) {
          auto it = keyMap_.find(temporary);
          // A reference without a matching record makes the whole commit fail, so no negative
          // reference is stored for good.
          if (it == keyMap_.end())
            Refuse(table.name + "." + column.name + " holds the temporary key " +
                   std::to_string(temporary) + ", which no record of the commit has");
          connection_.Exec("UPDATE " + Qualified(table) + " SET \"" + column.name +
                               "\" = ? WHERE " + rows + " AND \"" + column.name + "\" = ?",
                           {IntegerValue(it->second), IntegerValue(temporary)});
        }
      }
    }
  }

  Ref<zb::IzbValueMap> KeyMap() const {
    Ref<zb::IzbValueMap> map = zb::Construct<zb::TzbValueMap>();
    // Goes through keyOrder_, because the map itself would give the keys sorted by value and not
    // in the order they were replaced.
    for (int64_t temporary : keyOrder_)
      map->Add(IntegerValue(temporary), IntegerValue(keyMap_.at(temporary)));
    return map;
  }

  int64_t NextKey(const FakeTable& table) {
    // Client tables live in the connection's main schema, the others in a schema named by their
    // letter. Each of these has its own FAKE_GENERATORS table.
    const AnsiString generators =
        table.letter == 'C' ? AnsiString("main") : AnsiString(1, table.letter);
    const AnsiString name = "G_" + table.name;
    int64_t last = connection_.QueryInt(
        "SELECT VALUE FROM " + generators + ".FAKE_GENERATORS WHERE NAME = ?", {Variant(name)}, 0);
    // Takes the higher of the two sources: with a counter at 10 and a highest key of 14 the next
    // one is 15. The table covers rows inserted with keys of their own; the counter covers rows
    // deleted since, whose keys are not given out again.
    int64_t highest = connection_.QueryInt(
        "SELECT MAX(\"" + table.KeyColumn() + "\") FROM " + Qualified(table), {}, 0);
    int64_t next = std::max(last, highest) + 1;
    // Written on the same connection as the rows, so inside a commit a rollback takes the counter
    // back as well.
    connection_.Exec(
        "INSERT OR REPLACE INTO " + generators + ".FAKE_GENERATORS (NAME, VALUE) VALUES (?, ?)",
        {Variant(name), Variant::Int64(next)});
    return next;
  }

 private:
  // The stored key of a record the client knows by key: a temporary key must have been
  // inserted earlier in this commit (unless mayBeUnsaved, when it is returned as is).
  int64_t ServerKey(const FakeTable& table, const Variant& key, bool mayBeUnsaved) {
    if (key.IsNull()) Refuse("A changed record of " + table.name + " has no key");
    int64_t k = key.AsInt64();
    // Keys from 0 up are taken as stored ones without a look at the table; the statement that uses
    // them finds out whether the row exists.
    if (k >= 0) return k;
    auto it = keyMap_.find(k);
    if (it != keyMap_.end()) return it->second;
    if (mayBeUnsaved) return k;
    Refuse("The temporary key " + std::to_string(k) + " of " + table.name +
           " belongs to no record of the commit");
  }

  // Logging needs both the switch and a table that carries the version columns; other tables go
  // through FakeKeepCommittedVersion when a record is modified.
  bool LogsVersions(const FakeTable& table) const {
    return server_.changeLogging_ && table.rowVersions;
  }
  void LogVersion(const FakeTable& table, int64_t key) {
    FakeLogWrittenVersion(connection_, server_.store_.Schema(), table, key, server_.Now(),
                          server_.commits_ + 1);
    // Client tables are noted under their client, the rest under 0, because those are shared
    // between clients.
    server_.versioned_.insert({table.letter == 'C' ? client_ : 0, table.name});
  }

  void SetIfNull(const FakeTable& table, std::vector<std::pair<const FakeColumn*, Variant>>& values,
                 const char* name, double date) {
    // A value the caller gave is kept, a null is filled in, and a missing column is added. Called
    // only for versioned tables, since the column must exist in the table.
    for (auto& [column, v] : values)
      if (column->name == name) {
        if (v.IsNull()) v = Variant::Date(date);
        return;
      }
    values.emplace_back(table.FindColumn(name), Variant::Date(date));
  }

  // A data request stream whose entries are server routines.
  void StoredProc(const Ref<zb::IQxDualStream>& request) {
    for (const RequestEntry& entry : ReadRequestEntries(request)) {
      const bool lock = entry.name == ";LOCK_PR";
      if (!lock && entry.name != ";UNLOCK_PR")
        Refuse("The fake database does not know the server routine \"" + entry.name + "\"");
      // An entry may leave its client out, but one it names has to be the client of the commit,
      // because the lock is written on that connection.
      if (client_ <= 0 || (entry.client > 0 && entry.client != client_))
        Refuse("A payroll lock needs the client of the commit");
      const FakeTable& pr = server_.KnownTable("PR");
      // The payroll may have been inserted by an earlier call of this commit: its temporary key is
      // then translated, so the lock has to come after that call.
      int64_t prNbr = ServerKey(pr, entry.params->GetValue("Pr_Nbr"), false);
      if (connection_.QueryInt("SELECT COUNT(*) FROM main.\"PR\" WHERE \"PR_NBR\" = ?",
                               {IntegerValue(prNbr)}, 0) == 0)
        Refuse("Payroll " + std::to_string(prNbr) + " does not exist");
      // Locking twice and unlocking what is not locked both succeed without effect. The row is
      // part of the transaction, so a failed commit leaves the locks as they were.
      connection_.Exec(lock ? "INSERT OR IGNORE INTO main.FAKE_PR_LOCKS (PR_NBR) VALUES (?)"
                            : "DELETE FROM main.FAKE_PR_LOCKS WHERE PR_NBR = ?",
                       {IntegerValue(prNbr)});
    }
  }

  TFakeDBServer& server_;
  TFakeDBConnection& connection_;
  // Zero or less means that the commit names no client; tables of letter 'C' and payroll locks are
  // then refused.
  int32_t client_;
  AnsiString letters_;
  std::map<int64_t, int64_t> keyMap_;  // temporary -> stored
  std::vector<int64_t> keyOrder_;      // temporary keys in the order they were replaced
  // Per table the keys of the rows inserted or changed.
  std::map<AnsiString, std::set<int64_t>> written_;
};

// --- Server -------------------------------------------------------------------------------

TFakeDBServer::TFakeDBServer(std::vector<int32_t> clients) {
  // Registered so that the class can be recreated by name from the stream form of an error answer.
  zb::RegisterExceptionClasses<EFakeDatabaseError>();
  for (int32_t client : clients) store_.AddClient(client);
}

bool TFakeDBServer::Serves(const AnsiString& method) {
  auto begins = [&](const char* prefix) {
    AnsiString p = prefix;
    return method.size() >= p.size() && zb::SameText(method.substr(0, p.size()), p);
  };
  // Goes by prefix and ignores case, so it also claims methods such as DBAccess.Other that
  // Dispatch does not know; these get an error answer instead of being passed over.
  return begins("DBAccess.") || begins("GlobalFlagsManager.") ||
         zb::SameText(method, "TimeSource.GetDateTime");
}

Ref<IqxDatagram> TFakeDBServer::Handle(const Ref<IqxDatagram>& request) {
  Ref<IqxDatagramHeader> header = request->GetHeader();
  try {
    Ref<zb::IzbListOfValues> values = Dispatch(header->GetMethod(), request);
    // Created only once Dispatch has succeeded, so an error answer does not carry half a result.
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(header);
    for (int32_t i = 0; i < values->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> v = values->GetItem(i);
      answer->GetParams()->AddValue(v->GetName(), v->GetValue());
    }
    return answer;
  } catch (...) {
    return ErrorAnswer(header, std::current_exception());
  }
}

Ref<zb::IzbListOfValues> TFakeDBServer::Dispatch(const AnsiString& method,
                                                 const Ref<IqxDatagram>& request) {
  // The mutex is recursive because routines called from here lock it again, for instance through
  // Now().
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Counted before the method is looked at, so refused requests count too.
  ++requests_;
  Ref<zb::IzbListOfValues> params = request->GetParams();
  Ref<zb::IzbListOfValues> answer = zb::Construct<zb::TzbListOfValues>();
  if (zb::SameText(method, "DBAccess.GetDataSets")) {
    answer->AddValue("Result", Variant(GetDataSets(params)));
  } else if (zb::SameText(method, "DBAccess.CommitNestedTransactions")) {
    answer = CommitNestedTransactions(params);
  } else if (zb::SameText(method, "DBAccess.ExecStoredProc")) {
    Ref<zb::IzbListOfValues> procParams =
        zb::As<zb::IzbListOfValues>(params->GetValue("AParams").AsInterface());
    answer->AddValue("Result",
                     Variant(FakeStoredProc(store_.Connection(RequestClient(params)),
                                            params->GetValue("AProcName").AsString(), procParams)));
  } else if (zb::SameText(method, "DBAccess.GetGeneratorValue")) {
    answer->AddValue("Result",
                     Variant::Integer(int32_t(GeneratorValue(params, RequestClient(params)))));
  } else if (zb::SameText(method, "DBAccess.OpenQuery")) {
    answer->AddValue("Result", Variant(OpenQuery(params)));
  } else if (zb::SameText(method, "TimeSource.GetDateTime")) {
    // Counts only requests for the time that come in from a client; the server's own calls of
    // Now() do not pass here.
    ++clockRequests_;
    answer->AddValue("Result", Variant::Date(Now()));
  } else if (method.size() > 19 && zb::SameText(method.substr(0, 19), "GlobalFlagsManager.")) {
    // 19 is the length of "GlobalFlagsManager.", and the size test makes sure that a method name
    // follows it.
    answer = GlobalFlags(method.substr(19), request);
  } else {
    Refuse("The fake database does not serve " + method);
  }
  return answer;
}

void TFakeDBServer::KeepRequestLog(bool on) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  keepRequestLog_ = on;
}

const FakeTable& TFakeDBServer::KnownTable(const AnsiString& name) {
  // Table names are written into SQL text, so they have to match a known table exactly before any
  // statement is built.
  const FakeTable* table = store_.Schema().Find(name);
  if (!table) Refuse("The fake database has no table \"" + name + "\"");
  return *table;
}

TFakeDBConnection& TFakeDBServer::ConnectionFor(const FakeTable& table, int32_t client) {
  return store_.ConnectionFor(table, client);
}

Ref<zb::IQxDualStream> TFakeDBServer::GetDataSets(const Ref<zb::IzbListOfValues>& params) {
  std::vector<RequestEntry> entries =
      ReadRequestEntries(CopyOf(ObjectParam<zb::IQxDualStream>(params, "DataSetParams")));
  // Without the log the records of the previous request are dropped, and Loads() shows the latest
  // one only.
  if (!keepRequestLog_) {
    loads_.clear();
    namedCalls_.clear();
  }
  std::vector<LoadEntry>& load = loads_.emplace_back();
  // Noted before anything runs, so a request that is refused halfway is still listed in full.
  for (const RequestEntry& entry : entries) load.emplace_back(entry.provider, entry.name);
  Ref<zb::IQxDualStream> result = zb::TMemStream::Create();
  // Values of columns that entries asked to keep (LOADVALS): (provider, column) -> values.
  std::map<std::pair<AnsiString, AnsiString>, std::vector<int64_t>> kept;
  for (const RequestEntry& entry : entries) {
    Ref<zb::TZBKbmMemDataSet> rows;
    if (entry.name.compare(0, 7, "SELECT=") == 0) {
      if (!EndsWith(entry.provider, kProviderSuffix))
        Refuse("The fake database does not know the provider \"" + entry.provider + "\"");
      // Cuts the suffix off: the provider CO_PROV stands for the table CO.
      const FakeTable& table = KnownTable(
          entry.provider.substr(0, entry.provider.size() - (sizeof(kProviderSuffix) - 1)));
      SelectRequest select = SelectParser(entry.name).Parse();
      std::vector<int64_t> parentValues;
      if (!select.upField.empty()) {
        // Links a child load to a parent load of the same request. If CO_PROV came first with
        // LOADVALS="CO_NBR", then EE_PROV with UPFIELD=CO_NBR,UPPROVIDER=CO_PROV gets those
        // company keys as its parent values. Provider names are compared in upper case, column
        // names exactly, and the parent has to come first.
        auto it = kept.find({zb::UpperCase(select.upProvider), select.upField});
        if (it == kept.end())
          Refuse("UPPROVIDER " + select.upProvider + " kept no values of " + select.upField +
                 " earlier in the request (its LOADVALS must name it)");
        parentValues = it->second;
      }
      rows = ConnectionFor(table, entry.client)
                 .Select(table, select.condition, select.upField, parentValues);
      for (const AnsiString& column : select.loadValues) {
        if (!table.FindColumn(column))
          Refuse("LOADVALS names " + column + ", which " + table.name + " lacks");
        // Taken from the rows just selected. A later entry with the same provider and column
        // replaces the values.
        kept[{zb::UpperCase(entry.provider), column}] = ColumnValues(*rows, column);
      }
    } else if (EndsWith(entry.name, kHistorySuffix)) {
      const FakeTable& table =
          KnownTable(entry.name.substr(0, entry.name.size() - (sizeof(kHistorySuffix) - 1)));
      // The macros have to agree with what is done here, a read of all columns of the named table,
      // or the answer would not fit the question.
      if (entry.macros->GetValue("TableName").AsString() != table.name ||
          entry.macros->GetValue("Columns").AsString() != "*")
        Refuse("The history request of " + table.name + " has other macros than the fake knows");
      int64_t key = entry.params->GetValue("RecordNbr").AsInt64();
      rows = ConnectionFor(table, entry.client).Select(table, "", table.KeyColumn(), {key});
    } else if (entry.name.rfind(kAuditPrefix, 0) == 0) {
      const AnsiString audit = entry.name.substr(sizeof(kAuditPrefix) - 1);
      // In CO_PROV,NO=5 the comma is at position 7: the table name is the 2 characters before
      // _PROV, hence "comma - 5", and the key starts at 11, hence "comma + 4".
      const size_t comma = audit.find(",NO=");
      if (comma == AnsiString::npos || !EndsWith(audit.substr(0, comma), "_PROV"))
        Refuse("The fake database does not know the history request \"" + entry.name + "\"");
      const FakeTable& table = KnownTable(audit.substr(0, comma - 5));
      const int64_t key = std::stoll(audit.substr(comma + 4));
      const int32_t client = entry.client > 0 ? entry.client : RequestClient(params);
      rows = FakeHistoryOfRecord(ConnectionFor(table, client), table, key);
    } else if (entry.name == kFakeGenericUpdateRoutine) {
      const int32_t client = entry.client > 0 ? entry.client : RequestClient(params);
      // Logged before it runs, so that a call which fails can still be inspected.
      namedCalls_.push_back({entry.provider, entry.name, client, entry.params, entry.macros});
      const FakeTable& table = FakeTableMacro(store_.Schema(), entry.macros, "TABLENAME");
      FakeGenericUpdateWithCondition(ConnectionFor(table, client), table, entry.macros,
                                     entry.params);
      // Each answer starts with a flag: true when a data packet follows, false when output
      // parameters do. This update has no output, so an empty set is sent, and the continue skips
      // the packet below.
      result->WriteBoolean(false);
      result->WriteStream(TQxBasicParams().Stream());
      continue;
    } else if (auto routine = routines_.find(entry.name); routine != routines_.end()) {
      TQxBasicParams out;
      // The routine fills out in place; its parameters are the answer, and no database connection
      // is involved.
      routine->second(entry.params, out);
      result->WriteBoolean(false);
      result->WriteStream(out.Stream());
      continue;
    } else {
      // The generic providers answer for the client of the request when the entry names none.
      const int32_t client = entry.client > 0 ? entry.client : RequestClient(params);
      // Has to come before the lookup, because Answer is handed this last entry of the log.
      namedCalls_.push_back({entry.provider, entry.name, client, entry.params, entry.macros});
      // A stand-in the test set replaces the built-in one, whose text is not even built.
      if (std::optional<AnsiString> sql =
              queries_.Find(entry.name)
                  ? std::nullopt
                  : FakeNamedQuerySql(store_.Schema(), entry.name, entry.macros))
        rows = store_.Connection(client).Query(*sql, {}, entry.params);
      else
        rows = queries_.Answer(store_.Connection(client), store_.Schema(), namedCalls_.back());
    }
    result->WriteBoolean(true);
    result->WriteStream(zb::WriteDataPacket(rows.get(), true, true, true));
  }
  result->SetPosition(0);
  return result;
}

Ref<zb::IInterface> TFakeDBServer::OpenQuery(const Ref<zb::IzbListOfValues>& params) {
  const AnsiString sql = params->GetValue("AQueryName").AsString();
  Ref<zb::IzbListOfValues> queryParams =
      zb::As<zb::IzbListOfValues>(params->GetValue("AParams").AsInterface());
  Ref<zb::IzbListOfValues> macros =
      zb::As<zb::IzbListOfValues>(params->GetValue("AMacros").AsInterface());
  // A named query of the fake (with its macros), else the name is an SQL text itself.
  std::optional<AnsiString> named = FakeNamedQuerySql(store_.Schema(), sql, macros);
  // An unknown name, or one that comes back unchanged, is run as SQL itself. Macros are refused
  // then, since nothing would replace them in the text.
  if (!named || *named == sql) {
    if (macros && macros->GetCount() > 0)
      Refuse("The fake database substitutes no macros into an SQL text");
    named = sql;
  }
  Ref<zb::TZBKbmMemDataSet> rows =
      store_.Connection(RequestClient(params)).Query(*named, {}, queryParams);
  Ref<zb::IQxDualStream> table = zb::TMemStream::Create();
  // The rows change class by way of their stream form: the memory table is saved, and a dataset of
  // the type the client expects loads it.
  zb::SaveTableToStream(*rows, *table, zb::kDefaultTableStreamOptions);
  Ref<TqxDataSet> result = zb::Construct<TqxDataSet>();
  result->LoadFromDataStream(table);
  return Ref<IqxDataSet>(result);
}

Ref<zb::IzbListOfValues> TFakeDBServer::CommitNestedTransactions(
    const Ref<zb::IzbListOfValues>& params) {
  // Counted at the start, so a commit that is rolled back has raised the number as well.
  ++commits_;
  const AnsiString letters = params->GetValue("DBInTran").AsString();
  const int32_t client = RequestClient(params);
  Ref<zb::IzbParamsCollection> calls = ObjectParam<zb::IzbParamsCollection>(params, "Params");
  TFakeDBConnection& connection = store_.Connection(client);
  Commit commit(*this, connection, client, letters);
  // IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here and not
  // halfway through the changes.
  connection.Exec("BEGIN IMMEDIATE");
  try {
    for (int32_t i = 0; i < calls->GetCount(); ++i) {
      Ref<zb::IzbListOfValues> call = calls->GetItem(i);
      AnsiString method = call->GetValue("Method").AsString();
      if (method != "ApplyTableChanges")
        Refuse("The fake database does not run the queued call \"" + method + "\"");
      commit.ApplyTableChanges(call->GetValue("ATable").AsString(),
                               ObjectParam<zb::IQxDualStream>(call, "AData"),
                               call->GetValue("AsOfDate").AsDouble());
    }
    // Waits until all calls are applied, as a child may arrive before its parent, and stays ahead
    // of COMMIT so that an unresolved key still rolls everything back.
    commit.ResolveTemporaryKeys();
    connection.Exec("COMMIT");
  } catch (...) {
    try {
      connection.Exec("ROLLBACK");
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  Ref<zb::IzbListOfValues> answer = zb::Construct<zb::TzbListOfValues>();
  answer->AddValue("KeyMap", Variant(commit.KeyMap()));
  return answer;
}

namespace {

// A flag description as the server fills it: its plain stream form read into a new object
// (the class has no setters): name type + "_" + tag, Text1 the type, Text2 the tag, the
// holder's domain, Text3 (the holder text) the holder's user name, Text4 its context ID.
Ref<IqxGlobalFlagInfo> FlagInfo(const AnsiString& type, const AnsiString& tag,
                                const AnsiString& user, const AnsiString& holderContext,
                                zb::TDateTime time) {
  // The writes have to follow the order in which ReadFromStream reads the fields back.
  Ref<zb::IQxDualStream> form = zb::TMemStream::Create();
  form->WriteByte(0);  // revision
  form->WriteShortString(type + "_" + tag);
  form->WriteShortString(type);
  form->WriteShortString(tag);
  size_t at = user.find('@');
  // The user ann@east gives the domain east and the name ann. Without an "@" the domain is empty
  // and the whole text is the name.
  form->WriteShortString(at == AnsiString::npos ? AnsiString() : user.substr(at + 1));
  form->WriteShortString(user.substr(0, at));
  form->WriteShortString(holderContext);
  form->WriteDouble(time);
  form->SetPosition(0);
  Ref<TqxGlobalFlagInfo> info = zb::Construct<TqxGlobalFlagInfo>();
  info->ReadFromStream(*form);
  return info;
}

}  // namespace

Ref<zb::IzbListOfValues> TFakeDBServer::GlobalFlags(const AnsiString& method,
                                                    const Ref<IqxDatagram>& request) {
  Ref<zb::IzbListOfValues> params = request->GetParams();
  Ref<IqxDatagramHeader> header = request->GetHeader();
  // Type and tag together identify a flag, so the same tag under another type is a different flag.
  const std::pair<AnsiString, AnsiString> key{params->GetValue("AType").AsString(),
                                              params->GetValue("ATag").AsString()};
  const AnsiString caller = header->GetContextID();
  auto it = flags_.find(key);
  Ref<IqxGlobalFlagInfo> held;
  if (it != flags_.end())
    held =
        FlagInfo(key.first, key.second, it->second.user, it->second.holderContext, it->second.time);
  // The holder is known by context ID and not by user name: a second session of the same user does
  // not own the flag.
  const bool mine = it != flags_.end() && it->second.holderContext == caller;

  Ref<zb::IzbListOfValues> answer = zb::Construct<zb::TzbListOfValues>();
  if (zb::SameText(method, "GetLockedFlag")) {
    // Null when nobody holds the flag.
    answer->AddValue("Result", Variant(Ref<zb::IInterface>(held)));
    return answer;
  }
  bool granted;
  if (zb::SameText(method, "TryLock")) {
    granted = it == flags_.end() || mine;
    // Entered only when the flag is free. The holder asking again is granted the lock, and the
    // time of the first one stays.
    if (it == flags_.end()) flags_[key] = {caller, header->GetUser(), Now()};
  } else if (zb::SameText(method, "TryUnLock")) {
    // Unlocking a free flag is granted and changes nothing; a flag held by another context is
    // refused and stays.
    granted = it == flags_.end() || mine;
    if (mine) flags_.erase(it);
  } else {
    Refuse("The fake database does not serve GlobalFlagsManager." + method);
  }
  answer->AddValue("Result", Variant(granted));
  // The holder's description is sent only with a refusal, to tell the caller who is in the way.
  answer->AddValue("AFlagInfo", Variant(Ref<zb::IInterface>(granted ? nullptr : held)));
  return answer;
}

// --- Seams ---------------------------------------------------------------------------------

void TFakeDBServer::ServeInProcess(TFakeTCPClient& client) {
  // The lambda keeps a plain pointer to this server, which has to live as long as the client may
  // call it. Methods not served here give null.
  client.SetScript([this](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    return Serves(request->GetHeader()->GetMethod()) ? Handle(request) : nullptr;
  });
}

void TFakeDBServer::ServeOnBroker(TestBroker& broker) {
  broker.SetHandler(&TFakeDBServer::Serves,
                    [this](const Ref<IqxDatagram>& request) { return Handle(request); });
}

// --- Set-up and inspection -------------------------------------------------------------------

int TFakeDBServer::LearnTables(std::vector<FakeTable> tables) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return store_.Learn(std::move(tables));
}

int TFakeDBServer::WidenTables(const std::vector<FakeTable>& tables) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return store_.Widen(tables);
}

const FakeTable* TFakeDBServer::FindTable(const AnsiString& name) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // The pointer is used after the lock is gone, which works because tables keep their address in
  // the schema.
  return store_.Schema().Find(name);
}

size_t TFakeDBServer::TableCount() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return store_.Schema().Tables().size();
}

void TFakeDBServer::AddClient(int32_t client) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  store_.AddClient(client);
}

int32_t TFakeDBServer::Insert(int32_t client, const AnsiString& tableName,
                              const std::vector<std::pair<AnsiString, Variant>>& values) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const FakeTable& table = KnownTable(tableName);
  TFakeDBConnection& connection = ConnectionFor(table, client);
  std::vector<std::pair<const FakeColumn*, Variant>> row;
  for (const auto& [name, value] : values) {
    const FakeColumn* column = table.FindColumn(name);
    if (!column) Refuse("The fake database has no column " + name + " in " + table.name);
    row.emplace_back(column, value);
  }
  // Borrowed only for InsertRow, so test rows get the same keys and default dates as committed
  // ones. No transaction is opened, no version is logged, and the letters are not checked on this
  // path.
  Commit commit(*this, connection, client, "SBTC");
  return int32_t(commit.InsertRow(table, row, 0));
}

int TFakeDBServer::Update(int32_t client, const AnsiString& tableName, int32_t key,
                          const std::vector<std::pair<AnsiString, Variant>>& values) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const FakeTable& table = KnownTable(tableName);
  AnsiString sets;
  std::vector<Variant> binds;
  for (const auto& [name, value] : values) {
    if (!table.FindColumn(name))
      Refuse("The fake database has no column " + name + " in " + table.name);
    sets += AnsiString(sets.empty() ? "" : ", ") + "\"" + name + "\" = ?";
    binds.push_back(value);
  }
  // An empty SET list would be invalid SQL, so no values means no rows changed.
  if (sets.empty()) return 0;
  binds.push_back(Variant(key));
  // Writes straight to the row and returns how many were changed: 0 for an unknown key, where a
  // commit would refuse. No version is logged and the effective date stays as it is.
  return ConnectionFor(table, client)
      .Exec("UPDATE " + Qualified(table) + " SET " + sets + " WHERE \"" + table.KeyColumn() +
                "\" = ?",
            binds);
}

int64_t TFakeDBServer::Count(int32_t client, const AnsiString& tableName,
                             const AnsiString& condition) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const FakeTable& table = KnownTable(tableName);
  // The condition is put into the statement as SQL text and cannot be empty; 1=1 counts every row.
  return ConnectionFor(table, client)
      .QueryInt("SELECT COUNT(*) FROM " + Qualified(table) + " WHERE " + condition, {}, 0);
}

Variant TFakeDBServer::Value(int32_t client, const AnsiString& tableName, int32_t key,
                             const AnsiString& column) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const FakeTable& table = KnownTable(tableName);
  Ref<zb::TZBKbmMemDataSet> rows =
      ConnectionFor(table, client).Select(table, "", table.KeyColumn(), {key});
  // A missing row and a null column give the same result, so a test that has to tell them apart
  // should also use Count.
  if (rows->Eof()) return Variant::Null();
  return rows->FieldByName(column)->Value();
}

bool TFakeDBServer::PayrollLocked(int32_t client, int32_t prNbr) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return store_.Connection(client).QueryInt(
             "SELECT COUNT(*) FROM main.FAKE_PR_LOCKS WHERE PR_NBR = ?", {IntegerValue(prNbr)},
             0) != 0;
}

void TFakeDBServer::SetRoutine(const AnsiString& name, Routine routine) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Requests name routines with a leading semicolon: a routine set as Foo answers the entry ;Foo.
  // Setting the same name again replaces the first.
  routines_[";" + name] = std::move(routine);
}

void TFakeDBServer::SetNow(zb::TDateTime now) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  now_ = now;
  // Called after the clock is set, so it already sees the new time.
  MaterializeVersions();
}

void TFakeDBServer::ClearNow() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  now_.reset();
  MaterializeVersions();
}

zb::TDateTime TFakeDBServer::Now() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A time set by a test stands still until it is changed or cleared; otherwise the system clock
  // is used.
  return now_ ? *now_ : zb::Now();
}

std::vector<std::vector<TFakeDBServer::LoadEntry>> TFakeDBServer::Loads() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Returned as a copy, so the caller can read it without the lock while more requests come in.
  return loads_;
}

void TFakeDBServer::SetChangeLogging(bool on) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Takes effect for later writes only; the switch itself touches no stored row.
  changeLogging_ = on;
}

int32_t TFakeDBServer::Commits() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return commits_;
}

int64_t TFakeDBServer::Requests() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return requests_;
}

int64_t TFakeDBServer::ClockRequests() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return clockRequests_;
}

}  // namespace qx::test
