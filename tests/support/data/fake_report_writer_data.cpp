// What the fake database server answers for the report writer: the report tables of the
// system, bureau and client databases, and the server's
// "<SY|SB|CL>_report_writer_reports_hist(:dat)" functions, which the fake answers by
// rewriting a received query so that the function becomes a sub-select of the table's
// rows in force at its argument, :dat or the literal 'now' (any row when the date is the
// text "now"; the fake keeps one version per row).
#include <regex>

#include "support/data/fake_db_schema.h"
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
  static const std::regex kHistCall(
      R"(\b(SY|SB|CL)_report_writer_reports_hist\s*\(\s*(:dat|'now')\s*\))", std::regex::icase);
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
           "\" WHERE \"EFFECTIVE_DATE\" <= " + m[2].str() + ") AS " + m[1].str() +
           "_report_writer_reports_hist";
    last = m[0].second;
  }
  out.append(last, sql.cend());
  return out;
}

}  // namespace qx::test
