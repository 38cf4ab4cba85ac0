/*
 * Applies an assignment list to the rows of one table that meet a condition. The list is split
 * into columns and expressions, and a single SELECT under the authorizer computes the key and the
 * new values of every row. Only then are the values written, row by row and bound, by an UPDATE of
 * the fake's own. Received SQL thus only ever reads, and a savepoint makes the writes take effect
 * together or not at all.
 */
#include "support/data/fake_generic_update.h"

#include <algorithm>
#include <cctype>

#include "support/data/fake_named_query_registry.h"

namespace qx::test {

namespace {

// The pieces of an assignment list between its top-level commas (outside quotes and
// parentheses).
std::vector<AnsiString> SplitFakeAssignList(const AnsiString& list) {
  // There is always at least one piece, so an empty list or a trailing comma yields an empty
  // piece, which the caller refuses for lack of "=".
  std::vector<AnsiString> pieces(1);
  int depth = 0;
  char quote = 0;
  for (char c : list) {
    if (quote) {
      // A doubled quote closes and reopens at once, so 'a'',b' stays in one piece.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Checked at each step, because ")(" would end at depth 0.
      if (--depth < 0) Refuse("Unbalanced parentheses in the assignment list \"" + list + "\"");
    } else if (c == ',' && depth == 0) {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
  }
  if (quote || depth != 0) Refuse("Unbalanced assignment list \"" + list + "\"");
  return pieces;
}

AnsiString TrimFakeSpace(const AnsiString& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

int64_t FakeGenericUpdateWithCondition(TFakeDBConnection& connection, const FakeTable& table,
                                       const Ref<zb::IzbListOfValues>& macros,
                                       const Ref<zb::IzbListOfValues>& params) {
  if (!table.keyed) Refuse("The fake updates keyed tables only, not " + table.name);
  const AnsiString list = FakeMacro(macros, "ASSIGNLIST");
  AnsiString select = "SELECT \"" + table.KeyColumn() + "\"";
  AnsiString update;
  for (const AnsiString& piece : SplitFakeAssignList(list)) {
    // Only the first "=" divides, so "A = B = 1" assigns the comparison B = 1 to A.
    const size_t equals = piece.find('=');
    if (equals == AnsiString::npos) Refuse("No \"=\" in the assignment \"" + piece + "\"");
    AnsiString column = TrimFakeSpace(piece.substr(0, equals));
    if (column.size() >= 2 && column.front() == '"' && column.back() == '"')
      column = column.substr(1, column.size() - 2);
    const AnsiString expression = TrimFakeSpace(piece.substr(equals + 1));
    if (!table.FindColumn(column))
      Refuse("The fake database has no column " + column + " in " + table.name);
    // The key finds the row again when writing.
    if (column == table.KeyColumn()) Refuse("The assignment list may not set the key " + column);
    if (expression.empty()) Refuse("The assignment of " + column + " has no value");
    // Each expression on its own line, so a trailing "--" comment ends with it.
    select += ", (" + expression + "\n)";
    update += AnsiString(update.empty() ? "" : ", ") + "\"" + column + "\" = ?";
  }
  const size_t assignments = std::count(update.begin(), update.end(), '?');
  select += " FROM \"" + table.name + "\" WHERE (" + FakeMacro(macros, "CONDITION") + "\n)";
  // All values are computed before the first write, so "A = B, B = A" swaps the two.
  Ref<zb::TZBKbmMemDataSet> rows = connection.Query(select, {}, params);
  // Field 0 is the key, so two assignments need three fields.
  if (rows->FieldCount() != assignments + 1)
    Refuse("The assignment list \"" + list + "\" does not give one value per column");

  const AnsiString write = AnsiString("UPDATE ") + TFakeDBConnection::SchemaOf(table) + ".\"" +
                           table.name + "\" SET " + update + " WHERE \"" + table.KeyColumn() +
                           "\" = ?";
  int64_t written = 0;
  connection.Exec("SAVEPOINT fake_generic_update");
  try {
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // The values come first, then the key for the WHERE.
      std::vector<zb::Variant> binds;
      for (size_t i = 1; i <= assignments; ++i) binds.push_back(rows->Field(i)->Value());
      binds.push_back(rows->Field(0)->Value());
      written += connection.Exec(write, binds);
    }
    connection.Exec("RELEASE fake_generic_update");
  } catch (...) {
    // ROLLBACK TO undoes the writes but keeps the savepoint open; RELEASE then removes it.
    connection.Exec("ROLLBACK TO fake_generic_update");
    connection.Exec("RELEASE fake_generic_update");
    throw;
  }
  return written;
}

}  // namespace qx::test
