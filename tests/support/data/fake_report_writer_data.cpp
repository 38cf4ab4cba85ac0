// What the fake database server answers for the report writer: the report tables of the
// system, bureau and client databases; the server's
// "<SY|SB|CL>_report_writer_reports_hist(:dat)" functions, which the fake answers by
// rewriting a received query so that the function becomes a sub-select of the table's
// rows in force at :dat (any row when :dat is the text "now"; the fake keeps one version
// per row); the named query "GenericSelectCurrentWithCondition"; and the SQL function
// UpperCase.
#include <sqlite3.h>

#include <regex>

#include "support/data/fake_db_schema.h"
#include "support/data/fake_db_store.h"
#include "support/data/fake_named_queries.h"

namespace qx::test {

std::vector<FakeTableText> FakeReportWriterTableTexts() {
  return {
      {"SY_REPORT_WRITER_REPORTS", 'S', true,
       "SY_REPORT_WRITER_REPORTS_NBR I R, REPORT_DESCRIPTION S40 R, REPORT_TYPE S1 R, "
       "REPORT_FILE B, NOTES B, REPORT_STATUS S1 R, MEDIA_TYPE S1 R, CLASS_NAME S40, "
       "ANCESTOR_CLASS_NAME S40"},
      {"SB_REPORT_WRITER_REPORTS", 'B', true,
       "SB_REPORT_WRITER_REPORTS_NBR I R, REPORT_DESCRIPTION S40 R, REPORT_TYPE S1 R, "
       "REPORT_FILE B, NOTES B, MEDIA_TYPE S1 R, CLASS_NAME S40, ANCESTOR_CLASS_NAME S40"},
      {"CL_REPORT_WRITER_REPORTS", 'C', true,
       "CL_REPORT_WRITER_REPORTS_NBR I R, REPORT_DESCRIPTION S40 R, REPORT_TYPE S1 R, "
       "REPORT_FILE B, NOTES B, MEDIA_TYPE S1 R, CLASS_NAME S40, ANCESTOR_CLASS_NAME S40"},
  };
}

AnsiString FakeReportWriterHistSql(const AnsiString& sql) {
  static const std::regex kHistCall(R"(\b(SY|SB|CL)_report_writer_reports_hist\s*\(\s*:dat\s*\))",
                                     std::regex::icase);
  std::string out;
  auto last = sql.cbegin();
  for (std::sregex_iterator it(sql.begin(), sql.end(), kHistCall), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    std::string prefix = m[1].str();
    for (char& c : prefix) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Every column of the table, by name, so that the authorizer sees known columns only.
    const FakeTable* table = FindFakeTable(prefix + "_REPORT_WRITER_REPORTS");
    std::string columns;
    for (const FakeColumn& c : table->columns)
      columns += (columns.empty() ? "\"" : ", \"") + c.name + "\"";
    out += "(SELECT " + columns + " FROM \"" + table->name +
           "\" WHERE \"EFFECTIVE_DATE\" <= :dat) AS " + m[1].str() + "_report_writer_reports_hist";
    last = m[0].second;
  }
  out.append(last, sql.cend());
  return out;
}

AnsiString FakeGenericSelectCurrentWithConditionSql(const Ref<zb::IzbListOfValues>& macros) {
  auto macro = [&](const char* name) {
    Ref<zb::IzbNamedValue> value = macros ? macros->FindValue(name) : nullptr;
    if (!value) Refuse(AnsiString("The named query lacks the macro ") + name);
    return AnsiString(value->GetValue().AsString());
  };
  const AnsiString tableName = macro("TABLENAME");
  const FakeTable* table = FindFakeTable(tableName);
  if (!table) Refuse("The fake database has no table \"" + tableName + "\" (macro TABLENAME)");
  // A line break ends a trailing "--" comment of a macro before the fake's own text goes on.
  return "SELECT " + macro("COLUMNS") + "\n FROM \"" + table->name + "\" WHERE (" +
         macro("CONDITION") + "\n)";
}

namespace {

void FakeUpperCase(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const unsigned char* text = sqlite3_value_text(args[0]);
  const int size = sqlite3_value_bytes(args[0]);
  std::string out(reinterpret_cast<const char*>(text), size_t(size));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

void AddFakeSqlFunctions(sqlite3* db) {
  sqlite3_create_function_v2(db, "UpperCase", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             &FakeUpperCase, nullptr, nullptr, nullptr);
}

}  // namespace qx::test
