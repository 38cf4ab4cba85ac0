/*
 * Turns the text of the additional data into an AdditionalData value, then compares that value
 * with the already parsed databases. ParseAdditional judges each line by its own form and throws
 * at the first bad one, while CheckAdditional needs the whole picture and collects messages
 * instead of stopping. The line number stored with each entry links the two steps, since the check
 * no longer has the text. Table names in the lists are looked up through FindTableHome, which
 * covers both the databases and the added tables.
 */
#include "additional_data.h"

#include <set>

#include "parse_util.h"

namespace qx::dictgen {
namespace {

// "TABLE.COLUMN".
bool ParseColumnRef(std::string_view text, int line, ColumnRef& out) {
  // The first dot splits, so "A.B" gives table A and column B. `out` is overwritten before the
  // names are checked, so after a false result it may hold rejected parts and must not be used.
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  out = {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1)), line};
  return IsName(out.table) && IsName(out.column);
}

// "Y" or "N".
bool ParseFlag(std::string_view text, int& out) {
  // `out` changes only on success, to 1 for Y and 0 for N.
  if (text != "Y" && text != "N") return false;
  out = text == "Y";
  return true;
}

const Database* FindDatabase(const std::vector<Database>& databases, std::string_view name) {
  for (const Database& db : databases)
    if (db.name == name) return &db;
  return nullptr;
}

}  // namespace

AdditionalData ParseAdditional(std::string_view text, const std::string& file) {
  AdditionalData data;
  data.file = file;
  AddedTable* current = nullptr;  // the added table that indented statements describe
  for (const DataLine& dl : DataLines(text)) {
    std::vector<std::string> w = Words(dl.text);
    auto fail = [&](const std::string& why) {
      throw DataFileError(Where(file, dl.number) + why + ": \"" + std::string(dl.text) + "\"");
    };
    // Relies on DataLines yielding lines with at least one word; w[0] is read without a test.
    const std::string& verb = w[0];
    auto table_value = [&](std::vector<TableValue>& list, bool flag) {
      // The size is tested before w[1] is read, because a wrong word count is rejected only
      // further down.
      TableValue v{w.size() == 3 ? w[1] : std::string(), 0, dl.number};
      bool ok = w.size() == 3 && IsName(v.table) &&
                (flag ? ParseFlag(w[2], v.value) : ParseCount(w[2], v.value));
      if (!ok) fail("expected: " + verb + " <TABLE> " + (flag ? "Y|N" : "<size>"));
      list.push_back(std::move(v));
      // Ends the added table's block: a column line after this one is refused as an unknown
      // statement until the next added line.
      current = nullptr;
    };
    auto column_ref = [&](std::vector<ColumnRef>& list) {
      ColumnRef r;
      if (w.size() != 2 || !ParseColumnRef(w[1], dl.number, r))
        fail("expected: " + verb + " <TABLE>.<COLUMN>");
      list.push_back(std::move(r));
      current = nullptr;
    };
    if (verb == "added") {
      AddedTable t;
      // The word count comes first so that the later indexes stay in range. fail throws, so a
      // half-filled table never reaches data.added.
      if (w.size() != 5 || !IsName(w[1]) || !ParseCount(w[2], t.table.number) || !IsName(w[3]) ||
          !IsName(w[4]))
        fail("expected: added <TABLE> <number> <base class> <database>");
      t.table.name = w[1];
      t.table.base = w[3];
      t.table.line = dl.number;
      t.database = w[4];
      data.added.push_back(std::move(t));
      // The pointer stays valid until data.added grows again, which happens only in this branch
      // and resets it at once.
      current = &data.added.back();
    } else if (verb == "reference") {
      AddReference r;
      if (w.size() != 3 || !ParseColumnRef(w[1], dl.number, r.detail) ||
          !ParseColumnRef(w[2], dl.number, r.master))
        fail("expected: reference <TABLE>.<COLUMN> <TABLE>.<COLUMN>");
      data.references.push_back(std::move(r));
      current = nullptr;
    } else if (verb == "filler") {
      table_value(data.fillers, false);
    } else if (verb == "versioned") {
      table_value(data.versioned, true);
    } else if (verb == "storage") {
      table_value(data.storage, true);
    } else if (verb == "high_volume") {
      table_value(data.high_volume, true);
    } else if (verb == "large_blob") {
      column_ref(data.large_blobs);
    } else if (verb == "copied") {
      if (w.size() < 3 || !IsName(w[1])) fail("expected: copied <COLUMN> <TABLE>...");
      // One line yields an entry per table, with the words swapped into table, column order:
      // "copied C T1 T2" becomes {T1, C} and {T2, C}.
      for (size_t i = 2; i < w.size(); ++i) {
        if (!IsName(w[i])) fail("expected: copied <COLUMN> <TABLE>...");
        data.copied.push_back({w[i], w[1], dl.number});
      }
      current = nullptr;
    } else if (current && verb == "param") {
      Column c;
      if (w.size() != 3 || !IsName(w[1]) || !ParseKind(w[2], c.kind, c.size))
        fail("expected: param <NAME> <kind>");
      c.name = w[1];
      current->params.push_back(std::move(c));
    } else if (current && (verb == "column" || verb == "parent")) {
      if (std::string why = ParseTableStatement(w, current->table); !why.empty()) fail(why);
    } else {
      fail("unknown statement \"" + verb + "\"");
    }
  }
  return data;
}

AdditionalData ReadAdditionalFile(const std::string& path) {
  return ParseAdditional(ReadTextFile(path), path);
}

// A database's table wins over an added one of the same name. For an added table whose database is
// unknown the result has a table but a null database, so success must be judged by `table`. The
// pointers lead into the arguments and must not outlive them.
TableHome FindTableHome(const std::vector<Database>& databases, const AdditionalData& data,
                        std::string_view table) {
  for (const Database& db : databases)
    if (const Table* t = db.FindTable(table)) return {&db, t};
  for (const AddedTable& a : data.added)
    if (a.table.name == table) return {FindDatabase(databases, a.database), &a.table};
  return {};
}

std::vector<std::string> CheckAdditional(const AdditionalData& data,
                                         const std::vector<Database>& databases) {
  std::vector<std::string> out;
  auto report = [&](int line, const std::string& why) {
    out.push_back(Where(data.file, line) + why);
  };
  // Seeded with the numbers of all databases, so an added table can clash with theirs as well as
  // with an earlier added table's.
  std::set<int> numbers;
  for (const Database& db : databases)
    for (const Table& t : db.tables) numbers.insert(t.number);
  std::set<std::string> added_names;
  for (const AddedTable& a : data.added) {
    const Table& t = a.table;
    const int line = t.line;
    if (!added_names.insert(t.name).second) report(line, t.name + ": table declared twice");
    for (const Database& db : databases)
      if (db.FindTable(t.name)) report(line, t.name + ": table of the " + db.name + " database");
    if (!numbers.insert(t.number).second)
      report(line, t.name + ": number " + std::to_string(t.number) + " used twice");
    const Database* db = FindDatabase(databases, a.database);
    if (!db) report(line, t.name + ": no database " + a.database);
    if (t.columns.empty()) report(line, t.name + ": no columns");
    std::set<std::string> seen;
    for (const Column& c : t.columns) {
      if (!seen.insert(c.name).second) report(line, t.name + ": column " + c.name + " twice");
      // Compares two truths: a String of size 0 and an Integer of size 4 are both reported, while
      // a String of size 4 passes.
      if ((c.kind == ColumnKind::String) != (c.size > 0))
        report(line, t.name + ": column " + c.name + " is sized unlike its kind");
    }
    for (const Reference& r : t.parents) {
      for (const std::string& col : r.own)
        if (!t.FindColumn(col)) report(line, t.name + ": column " + col + " does not exist");
      // Searches the named database alone, so a parent found only among the added tables is
      // reported. With an unknown database each parent is reported as well, after the message
      // above.
      const Table* parent = db ? db->FindTable(r.table) : nullptr;
      if (!parent) {
        report(line, t.name + ": parent " + r.table + " is no table of " + a.database);
        continue;
      }
      for (const std::string& col : r.other)
        if (!parent->FindColumn(col))
          report(line, t.name + ": column " + r.table + "." + col + " does not exist");
    }
  }
  // Returns null after reporting, which lets check_column skip the column message when the table
  // itself is missing.
  auto check_table = [&](const std::string& table, int line) -> const Table* {
    const TableHome home = FindTableHome(databases, data, table);
    if (!home.table) report(line, "table " + table + " does not exist");
    return home.table;
  };
  auto check_column = [&](const ColumnRef& r) {
    if (const Table* t = check_table(r.table, r.line); t && !t->FindColumn(r.column))
      report(r.line, "column " + r.table + "." + r.column + " does not exist");
  };
  for (const AddReference& r : data.references) {
    check_column(r.detail);
    check_column(r.master);
  }
  for (const auto* list : {&data.fillers, &data.versioned, &data.storage, &data.high_volume})
    for (const TableValue& v : *list) check_table(v.table, v.line);
  for (const auto* list : {&data.large_blobs, &data.copied})
    for (const ColumnRef& r : *list) check_column(r);
  return out;
}

}  // namespace qx::dictgen
