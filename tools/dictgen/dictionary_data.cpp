/*
 * Parses the text of one database into a Database value and checks a set of such values for
 * consistency. ParseDatabase handles the database and table lines itself and passes the others to
 * ParseTableStatement, which fills the latest table and returns a reason instead of throwing, so
 * that other parsers can add their own position. Syntax errors stop the parse at once, whereas
 * CheckDatabases collects messages. References are stored as names, so tables may refer to ones
 * declared later; the names are resolved only in the check.
 */
#include "dictionary_data.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "parse_util.h"

namespace qx::dictgen {

// The switch has no default, so compilers can warn when a new kind lacks a code. The views point
// to literals and stay valid.
std::string_view KindCode(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Integer:
      return "I";
    case ColumnKind::String:
      return "S";
    case ColumnKind::Float:
      return "F";
    case ColumnKind::Date:
      return "D";
    case ColumnKind::DateTime:
      return "DT";
    case ColumnKind::Blob:
      return "B";
  }
  // Reached only by a value outside the cases above.
  throw std::logic_error("unknown column kind");
}

// Exact, case-sensitive comparison; the first match wins. The pointer leads into `columns` and may
// dangle once a column is added.
const Column* Table::FindColumn(std::string_view column) const {
  for (const Column& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

const Table* Database::FindTable(std::string_view table) const {
  for (const Table& t : tables)
    if (t.name == table) return &t;
  return nullptr;
}

// An empty result means success. Each branch tests the whole statement before it stores anything,
// so a refused line leaves the table unchanged. `w` must hold at least the verb.
std::string ParseTableStatement(const std::vector<std::string>& w, Table& t) {
  const std::string& verb = w[0];
  if (verb == "column") {
    Column c;
    if (w.size() < 3 || w.size() > 4 || !IsName(w[1]) || !ParseKind(w[2], c.kind, c.size) ||
        (w.size() == 4 && w[3] != "R"))
      return "expected: column <COLUMN> <kind> [R]";
    c.name = w[1];
    // A fourth word can only be R here, as the test above refused others, so the count is enough.
    c.required = w.size() == 4;
    t.columns.push_back(std::move(c));
  } else if (verb == "key") {
    if (w.size() != 2) return "expected: key <COLUMN>[;<COLUMN>...]";
    // Each part is checked, but the key is stored whole: "A;B" stays one entry, and CheckDatabases
    // splits it again.
    for (const std::string& col : Split(w[1], ';'))
      if (!IsName(col)) return "expected: key <COLUMN>[;<COLUMN>...]";
    t.keys.push_back(w[1]);
  } else if (verb == "parent" || verb == "child") {
    Reference r;
    if (w.size() != 3 || !IsName(w[1]) || !ParsePairs(w[2], r))
      return "expected: " + verb + " <TABLE> <own>[-><other>][,...]";
    r.table = w[1];
    (verb == "parent" ? t.parents : t.children).push_back(std::move(r));
  } else {
    return "unknown statement \"" + verb + "\"";
  }
  return {};
}

Database ParseDatabase(std::string_view text, const std::string& file) {
  Database db;
  db.file = file;
  bool have_database = false;
  for (const DataLine& dl : DataLines(text)) {
    std::vector<std::string> w = Words(dl.text);
    auto fail = [&](const std::string& why) {
      throw DataFileError(Where(file, dl.number) + why + ": \"" + std::string(dl.text) + "\"");
    };
    const std::string& verb = w[0];
    if (verb == "database") {
      if (have_database) fail("a second database statement");
      if (w.size() != 5 || !IsName(w[1]) || w[2].size() != 1 || !IsName(w[3]) || !IsName(w[4]))
        fail("expected: database <NAME> <letter> <class> <base class>");
      db.name = w[1];
      db.letter = w[2][0];
      db.class_name = w[3];
      db.base = w[4];
      have_database = true;
      continue;
    }
    // Stands after the database branch, so the first statement is either that one or an error.
    if (!have_database) fail("the database statement must come first");
    if (verb == "table") {
      Table t;
      if (w.size() != 4 || !IsName(w[1]) || !ParseCount(w[2], t.number) || !IsName(w[3]))
        fail("expected: table <TABLE> <number> <base class>");
      t.name = w[1];
      t.base = w[3];
      t.line = dl.number;
      db.tables.push_back(std::move(t));
      continue;
    }
    // Guards the back() below, which is undefined on an empty vector.
    if (db.tables.empty()) fail("\"" + verb + "\" outside a table");
    if (std::string why = ParseTableStatement(w, db.tables.back()); !why.empty()) fail(why);
  }
  if (!have_database) {
    int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
    throw DataFileError(Where(file, lines) + "no database statement");
  }
  return db;
}

Database ReadDatabaseFile(const std::string& path) {
  return ParseDatabase(ReadTextFile(path), path);
}

std::vector<std::string> CheckDatabases(const std::vector<Database>& databases) {
  std::vector<std::string> out;
  // Both maps live outside the loop, so names and numbers must be unique across all databases, not
  // just within one.
  std::map<std::string, const Table*> names;
  std::map<int, const Table*> numbers;
  for (const Database& db : databases) {
    for (size_t i = 0; i < db.tables.size(); ++i) {
      const Table& t = db.tables[i];
      auto report = [&](const std::string& why) {
        out.push_back(Where(db.file, t.line) + t.name + ": " + why);
      };
      if (!names.emplace(t.name, &t).second) report("table declared twice");
      if (!numbers.emplace(t.number, &t).second)
        report("number " + std::to_string(t.number) + " used twice");
      // Numbers must rise by one within a database, and the first table may start anywhere. 10
      // followed by 12 is reported; 10 followed by 10 brings this message as well as the duplicate
      // one.
      if (i > 0 && t.number != db.tables[i - 1].number + 1)
        report("number " + std::to_string(t.number) + " does not follow " +
               std::to_string(db.tables[i - 1].number));
      if (t.columns.empty()) report("no columns");
      std::set<std::string> seen;
      for (const Column& c : t.columns) {
        if (!seen.insert(c.name).second) report("column " + c.name + " declared twice");
        if (c.kind == ColumnKind::String && c.size == 0)
          report("String column " + c.name + " has no size");
        if (c.kind != ColumnKind::String && c.size != 0)
          report("column " + c.name + " of kind " + std::string(KindCode(c.kind)) + " is sized");
      }
      for (const std::string& key : t.keys)
        for (const std::string& col : Split(key, ';'))
          if (!t.FindColumn(col)) report("key column " + col + " does not exist");
      // Both lists get the same checks; comparing the list's address picks the word for the
      // messages.
      for (const auto* list : {&t.parents, &t.children}) {
        const char* what = list == &t.parents ? "parent " : "child ";
        for (const Reference& r : *list) {
          const Table* other = db.FindTable(r.table);
          if (!other) {
            report(what + r.table + " is no table of this database");
            // The other side's columns cannot be looked up without its table, so the rest of this
            // reference is skipped.
            continue;
          }
          for (const std::string& col : r.own)
            if (!t.FindColumn(col)) report(what + r.table + ": column " + col + " does not exist");
          for (const std::string& col : r.other)
            if (!other->FindColumn(col))
              report(what + r.table + ": column " + r.table + "." + col + " does not exist");
        }
      }
    }
    // Mirrors: a parent reference (T: own -> P.other) and the child reference
    // (P: other -> T.own) count each other out.
    using Edge =
        std::tuple<std::string, std::string, std::vector<std::string>,
                   std::vector<std::string>>;  // child table, parent table, child cols, parent cols
    // Both directions are stored from the child's side. If T has parent P with own A and other B,
    // {T, P, [A], [B]} gains 1; P's child entry for T with own B and other A takes 1 from the same
    // key, leaving 0. Column order counts: A,B and B,A are different edges.
    std::map<Edge, int> balance;
    for (const Table& t : db.tables) {
      for (const Reference& r : t.parents) ++balance[{t.name, r.table, r.own, r.other}];
      for (const Reference& r : t.children) --balance[{r.table, t.name, r.other, r.own}];
    }
    // A surplus gets one message whatever its size, and the map's sorting fixes the order of
    // messages.
    for (const auto& [edge, count] : balance) {
      if (count == 0) continue;
      const auto& [child, parent, child_cols, parent_cols] = edge;
      std::string cols;
      // Indexes both lists in step, so a reference's own and other columns must be equal in
      // number.
      for (size_t i = 0; i < child_cols.size(); ++i)
        cols += (i ? "," : "") + child_cols[i] + "->" + parent_cols[i];
      // Points at the side that wrote the surplus statement: the child for an extra parent line,
      // the parent for an extra child line.
      const std::string& at = count > 0 ? child : parent;
      const Table* t = db.FindTable(at);
      std::string where = Where(db.file, t ? t->line : 0) + at + ": ";
      if (count > 0)
        out.push_back(where + "parent " + parent + " " + cols + " has no mirror among " + parent +
                      "'s children");
      else
        out.push_back(where + "child " + child + " has no mirror among " + child + "'s parents");
    }
  }
  return out;
}

}  // namespace qx::dictgen
