// What the fake database server answers for the report writer: the report history
// functions, rewritten into sub-selects that still run under the authorizer.
#include <gtest/gtest.h>

#include "data/views/custom_views.h"
#include "support/data/fake_db_fixture.h"
#include "support/data/fake_named_queries.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Initialising this constant installs the framework environment before main starts the tests, so
// fixtures can rely on it.
const bool kFakeReportSqlEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Walks the dataset from its first row and joins one column with commas, so a single comparison
// checks which rows came back and in what order. No rows give an empty string, and the cursor is
// left at the end.
std::string FakeColumnText(TqxClientDataSet& ds, const char* name) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + std::string(ds.FieldByName(name)->AsString());
  return out;
}

class FakeReportSql : public DataOnFakeDB {
 protected:
  void SetUp() override {
    DataOnFakeDB::SetUp();
    // Row 1 takes effect on day 40000 and row 2 on day 45000, so a date between them tells the two
    // apart. The apostrophe in the second description has to survive quoting in SQL.
    for (int n : {1, 2})
      server.Insert(0, "SB_REPORT_WRITER_REPORTS",
                    {{"SB_REPORT_WRITER_REPORTS_NBR", Variant(n)},
                     {"REPORT_DESCRIPTION", Variant(n == 1 ? "Payroll register" : "Check o'Day")},
                     {"REPORT_TYPE", Variant("B")},
                     {"MEDIA_TYPE", Variant("L")},
                     {"EFFECTIVE_DATE", Variant::Date(n == 1 ? 40000 : 45000)}});
  }
  // Binds the value to the name "dat", which the SQL refers to as :dat, and fills a new dataset on
  // each call.
  Ref<TqxClientDataSet> Query(const AnsiString& sql, const Variant& dat) {
    Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
    params->AddValue("dat", dat);
    Ref<TqxClientDataSet> ds = zb::Construct<TqxClientDataSet>();
    RunCustomQuery(*ds, sql, 'B', params);
    return ds;
  }
};

TEST_F(FakeReportSql, HistoryFunctionsSelectTheRowsInForceAtTheDate) {
  const AnsiString sql =
      "select sb_report_writer_reports_nbr, UpperCase(report_description) as d from "
      "SB_report_writer_reports_hist( :dat ) order by 1";
  EXPECT_EQ(FakeColumnText(*Query(sql, Variant(AnsiString("now"))), "d"),
            "PAYROLL REGISTER,CHECK O'DAY");
  // 40000 <= 42000 < 45000, so row 1 alone is in force.
  EXPECT_EQ(FakeColumnText(*Query(sql, Variant::Date(42000)), "d"), "PAYROLL REGISTER");
  // The rewritten text is still received SQL: other tables and statements stay refused.
  EXPECT_THROW(Query("select name from SB_report_writer_reports_hist(:dat), S.sqlite_master",
                     Variant(AnsiString("now"))),
               zb::Exception);
  // Compares the rewritten text without running it: the call becomes a sub-select filtered on
  // EFFECTIVE_DATE, and :dat stays a parameter to be bound later.
  EXPECT_EQ(FakeReportWriterHistSql("select 1 from CL_Report_Writer_Reports_Hist(:dat) x"),
            "select 1 from (SELECT \"CL_REPORT_WRITER_REPORTS_NBR\", \"REPORT_DESCRIPTION\", "
            "\"REPORT_TYPE\", \"REPORT_FILE\", \"NOTES\", \"MEDIA_TYPE\", \"CLASS_NAME\", "
            "\"ANCESTOR_CLASS_NAME\", \"EFFECTIVE_DATE\", \"CREATION_DATE\" FROM "
            "\"CL_REPORT_WRITER_REPORTS\" WHERE \"EFFECTIVE_DATE\" <= :dat) AS "
            "CL_report_writer_reports_hist x");
}

// The doubled quote is one apostrophe inside the SQL literal, so both sides become CHECK O'DAY and
// row 2 matches.
TEST_F(FakeReportSql, UpperCaseServesReportQueries) {
  Ref<TqxClientDataSet> ds = Query(
      "select SB_REPORT_WRITER_REPORTS_NBR as n from SB_report_writer_reports_hist(:dat) "
      "where UpperCase(report_description) = UpperCase('check o''day')",
      Variant(AnsiString("now")));
  EXPECT_EQ(FakeColumnText(*ds, "n"), "2");
}

}  // namespace
}  // namespace qx::test
