// The local report-writer module's own look-ups against the fake database server, with none
// of its query hooks replaced: reports found by description on the custom views, and the
// reports dataset read through the custom queries of the report tables.

#include <gtest/gtest.h>

#include "data/datasets/client_dataset.h"
#include "framework/values/report_list.h"
#include "reportwriter/rw_local_engine.h"
#include "support/data/fake_db_fixture.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

const bool kRWLocalDBEnv = InstallFrameworkEnvironment();

class RWLocalEngineOnFakeDB : public DataOnFakeDB {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWLocalDBEnv);
    DataOnFakeDB::SetUp();
    server.SetNow(45000.5);
    // client, table, number, description, ancestor class
    struct {
      int32_t client;
      const char* table;
      int32_t nbr;
      const char* description;
      const char* ancestor;
    } rows[] = {
        {1, "CL_REPORT_WRITER_REPORTS", 31, "Check O'Day", "TrwCheck"},
        {1, "CL_REPORT_WRITER_REPORTS", 32, "Payroll Register", "TrwReport"},
        {0, "SB_REPORT_WRITER_REPORTS", 21, "O'NEIL Summary", "TrwReport"},
        {0, "SB_REPORT_WRITER_REPORTS", 22, "Payroll Register", "TrwReport"},
        {0, "SY_REPORT_WRITER_REPORTS", 12, "Tax Return", "TrwTaxReturn"},
        {0, "SY_REPORT_WRITER_REPORTS", 11, "o'neil summary", "TrwBase"},
    };
    for (const auto& r : rows) {
      const AnsiString prefix = AnsiString(r.table).substr(0, 2);
      server.Insert(r.client, r.table,
                    {{prefix + "_REPORT_WRITER_REPORTS_NBR", zb::Variant(r.nbr)},
                     {"REPORT_DESCRIPTION", zb::Variant(r.description)},
                     {"REPORT_TYPE", zb::Variant("B")},
                     {"MEDIA_TYPE", zb::Variant("L")},
                     {"CLASS_NAME", zb::Variant("TrwRep" + std::to_string(r.nbr))},
                     {"ANCESTOR_CLASS_NAME", zb::Variant(r.ancestor)},
                     {"EFFECTIVE_DATE", zb::Variant::Date(40000)}});
      if (prefix == "SY")
        server.Update(r.client, r.table, r.nbr, {{"REPORT_STATUS", zb::Variant("A")}});
    }
    engine = TrwLocalEngineObject::Create();
  }
  void TearDown() override {
    engine = nullptr;
    DataOnFakeDB::TearDown();
  }

  Ref<TrwLocalEngineObject> engine;
  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
};

TEST_F(RWLocalEngineOnFakeDB, DescriptionsAreFoundAsLiteralTextClientThenBureauThenSystem) {
  struct {
    const char* description;
    int32_t nbr;
    const char* level;
  } cases[] = {
      {"check o'day", 31, "C1"},       // the client's table, case ignored
      {"Payroll Register", 32, "C1"},  // the client's row wins over the bureau's
      {"O'NEIL SUMMARY", 21, "B"},     // the bureau's row wins over the system's
      {"tax return", 12, "S"},
      {"Tax Return' OR 'A'='A", 0, ""},  // a quote in the text is text, never SQL
      {"Check O'Day'--", 0, ""},
      {"nowhere", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TrwRepParams* e = engine->AddReportByDescription(c.description, *params, "cap");
    EXPECT_EQ(e->NBR, c.nbr);
    EXPECT_EQ(e->Level, c.level);
    EXPECT_EQ(e->Caption, "cap");
  }
  EXPECT_EQ(engine->GetReportList().Count(), int32_t(std::size(cases)));
}

TEST_F(RWLocalEngineOnFakeDB, TheReportsDataSetReadsTheReportTablesOfTheLevelsAsked) {
  Ref<TqxClientDataSet> ds = engine->GetReportsDataSet({}, "CS", nullptr);
  std::string rows;
  for (ds->First(); !ds->Eof(); ds->Next())
    rows += ds->FieldByName("Level")->AsString() +
            std::to_string(ds->FieldByName("Nbr")->AsInteger()) + " " +
            ds->FieldByName("Description")->AsString() + " " +
            ds->FieldByName("Class_Name")->AsString() + " " +
            ds->FieldByName("Ancestor_Class_Name")->AsString() + "\n";
  // System rows first, then the client's, each by ancestor class; no bureau rows.
  EXPECT_EQ(rows,
            "S11 o'neil summary TrwRep11 TrwBase\n"
            "S12 Tax Return TrwRep12 TrwTaxReturn\n"
            "C31 Check O'Day TrwRep31 TrwCheck\n"
            "C32 Payroll Register TrwRep32 TrwReport\n");
  EXPECT_EQ(engine->GetReportsDataSet({}, "B", nullptr)->RecordCount(), 2);
  EXPECT_EQ(engine->GetReportsDataSet({}, "", nullptr)->RecordCount(), 0);
}

}  // namespace
}  // namespace qx::test
