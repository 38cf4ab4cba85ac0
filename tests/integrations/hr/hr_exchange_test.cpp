#include "integrations/hr/hr_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/settings.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/settings/settings_interfaces.h"
#include "platform/xbase/xbase_table.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/integrations/hr_fixture.h"
#include "support/integrations/xbase_files.h"

namespace qx::test {
namespace {

using zb::platform::XBaseTable;

// An audit row: employee, label, old and new value, date ("yyyy-mm-dd"), time, code.
struct HRXAuditRow {
  std::string employee, label, oldValue, newValue, date, time, code;
};

const char kHRXAuditSpec[] =
    "COMPANY C(10); EMPID C(10); AUD_CODE C(10); AUD_FIELD C(20); OLD_VALUE C(40); "
    "NEW_VALUE C(40); AUD_USERID C(3); AUD_DLC D; AUD_TIME C(8); TAG_CODE C(1); TAG_USER C(3); "
    "TAG_DATE D; TAG_TIME C(8); NOTE M";  // the writer makes FoxPro tables with a memo only

std::string ReadHRXFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HRExchangeTest : public HROnFakeDB {
 protected:
  void SetUp() override {
    HROnFakeDB::SetUp();
    world->Client();
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    other = world->Company({{"CUSTOM_COMPANY_NUMBER", "C2"}});
    PayrollWorld::Person p =
        world->PersonWithEmployees({company, other}, "42", {{"LAST_NAME", "Old"}});
    person = p.person;
    world->Insert(1, "TMP_CO",
                  {{"CL_NBR", 1}, {"CO_NBR", company}, {"CUSTOM_COMPANY_NUMBER", "C1"}});
    world->Insert(1, "TMP_CO", {{"CL_NBR", 1}, {"CO_NBR", other}, {"CUSTOM_COMPANY_NUMBER", "C2"}});
    // Noon: a time that stays exact through the fake's millisecond round trip, so a version
    // effective "now" is in force at the fake's clock.
    now = zb::EncodeDate(2024, 7, 1) + zb::EncodeTime(12, 0, 0, 0);
    server.SetNow(now);
    std::filesystem::create_directories(dir.Path("HRT_XPR"));
  }

  // Writes an audit table of the company through the independent writer.
  void WriteAudit(const std::string& name, const std::string& companyNumber,
                  const std::vector<HRXAuditRow>& rows) {
    std::string json = "[";
    for (const HRXAuditRow& r : rows)
      json += std::string(json.size() > 1 ? "," : "") + "[\"" + companyNumber + "\",\"" +
              r.employee + "\",\"" + r.code + "\",\"" + r.label + "\",\"" + r.oldValue + "\",\"" +
              r.newValue + "\",\"ABC\",\"" + r.date + "\",\"" + r.time +
              "\",\"\",\"\",\"\",\"\",\"\"]";
    json += "]";
    ASSERT_EQ(RunXBasePeer({"write", AuditPath(name), "fp", kHRXAuditSpec, json}).exitCode, 0);
  }
  std::string AuditPath(const std::string& name) { return dir.Path("HRT_XPR/" + name); }
  // The tag codes of the file's rows in file order, e.g. "PPX".
  std::string Tags(const std::string& name) {
    auto t = XBaseTable::Open(AuditPath(name));
    std::string tags;
    for (size_t r = 0; r < t->RecordCount(); ++r) {
      const std::string tag = t->Text(r, t->FieldIndex("TAG_CODE"));
      tags += tag.empty() ? "-" : tag;
    }
    return tags;
  }
  // The export rows of a company as "EMPID AUD_FIELD=NEW_VALUE AUD_DLC AUD_TIME".
  std::vector<std::string> Exported(const std::string& companyNumber) {
    auto t = XBaseTable::Open(dir.Path("PR_XPR/PRX" + companyNumber + ".dbf"));
    std::vector<std::string> rows;
    for (size_t r = 0; r < t->RecordCount(); ++r)
      rows.push_back(t->Text(r, 1) + " " + t->Text(r, 4) + "=" + t->Text(r, 6) + " " +
                     t->Text(r, 8) + " " + t->Text(r, 9));
    return rows;
  }
  AnsiString LastName() { return server.Value(1, "CL_PERSON", person, "LAST_NAME").AsString(); }

  XBaseTempFolder dir;
  zb::TDateTime now = 0;
  int32_t company = 0, other = 0, person = 0;
};

TEST_F(HRExchangeTest, MappedRowsAreTaggedPAndUnknownLabelsX) {
  WriteAudit("c1.dbf", "C1",
             {{"42", "LAST NAME", "Old", "NEWMAN", "2024-06-01", "09:00:00", ""},
              {"42", "NO SUCH LABEL", "", "x", "2024-06-01", "09:00:01", ""},
              {"42", "CITY", "", "ALBANY", "2024-06-01", "09:00:02", ""},
              {"42", "ZIP", "", "12207", "2024-06-01", "09:00:03", ""}});
  RunHRExchangeCycle(dir.Dir() + "/", now);
  EXPECT_EQ(Tags("c1.dbf"), "PXPP");
  EXPECT_EQ(LastName(), "Newman");
  EXPECT_EQ(server.Value(1, "CL_PERSON", person, "CITY").AsString(), "Albany");
  auto t = XBaseTable::Open(AuditPath("c1.dbf"));
  const AnsiString user = Context()->GetUserAccount()->GetUserName().substr(0, 3);
  EXPECT_EQ(t->Text(0, t->FieldIndex("TAG_USER")), user);
  EXPECT_EQ(t->Text(0, t->FieldIndex("TAG_DATE")), "20240701");
  EXPECT_EQ(t->Text(0, t->FieldIndex("TAG_TIME")), "12:00:00");
  EXPECT_EQ(t->Text(0, t->FieldIndex("AUD_USERID")), "ABC");   // the rest stays
  EXPECT_FALSE(std::filesystem::exists(AuditPath("c1.cdx")));  // no index file written
  // A second cycle finds nothing left to import.
  const std::string before = ReadHRXFile(AuditPath("c1.dbf"));
  RunHRExchangeCycle(dir.Dir(), now + 1.0);
  EXPECT_EQ(ReadHRXFile(AuditPath("c1.dbf")), before);
}

// One employee's rows go by the real date (never month first), then the time: the row
// applied last wins, whatever the file order.
TEST_F(HRExchangeTest, RowsAreAppliedByRealDateNotMonthFirst) {
  struct Case {
    const char* what;
    std::vector<HRXAuditRow> rows;
    const char* lastName;
  };
  const Case cases[] = {
      {"a January date after a December one",
       {{"42", "LAST NAME", "", "JANUARY", "2024-01-05", "08:00:00", ""},
        {"42", "LAST NAME", "", "DECEMBER", "2023-12-20", "08:00:00", ""}},
       "January"},
      {"the later date with the earlier time",
       {{"42", "LAST NAME", "", "FIFTH", "2024-01-05", "08:00:00", ""},
        {"42", "LAST NAME", "", "FOURTH", "2024-01-04", "09:00:00", ""}},
       "Fifth"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "c" + std::to_string(++n) + ".dbf";
    WriteAudit(file, "C1", c.rows);
    RunHRExchangeCycle(dir.Dir(), now);
    EXPECT_EQ(Tags(file), "PP");
    EXPECT_EQ(LastName(), c.lastName);
  }
}

TEST_F(HRExchangeTest, AFailingRowTagsItsRunEAndIsShownOnce) {
  MainboardAppSettings()->SetString(kHRVexaPathSetting, dir.Dir());
  WriteAudit("c1.dbf", "C1",
             {{"42", "LAST NAME", "", "ROLLED BACK", "2024-06-01", "09:00:00", ""},
              {"42", "STATE RMS", "", "NY;S;0;;many", "2024-06-01", "09:00:01", ""},
              {"42", "CITY", "", "TROY", "2024-06-01", "09:00:02", ""}});
  zb::test::ScopedScriptedDialogs dialogs;
  SyncHRVexaOnce();
  // The sync takes its time from the time source: the fake's noon give or take half the
  // measured round trip. Read a minute later, so every version it wrote is in force.
  server.SetNow(now + zb::EncodeTime(0, 1, 0, 0));
  // The failing row goes with its run; the row after it makes a run of its own.
  EXPECT_EQ(Tags("c1.dbf"), "EEP");
  EXPECT_EQ(LastName(), "Old");
  EXPECT_EQ(server.Value(1, "CL_PERSON", person, "CITY").AsString(), "Troy");
  const std::string log = dir.Path("HRT_XPR/errors.log");
  const std::string text = ReadHRXFile(log);
  EXPECT_EQ(text.rfind("***************************** ", 0), 0u) << text;
  EXPECT_NE(text.find("'many' is not a valid integer value\r\n"), std::string::npos) << text;
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_EQ(dialogs->messages[0].Text, "HRVexa import/export error: Check " + log + " for errors");
  EXPECT_EQ(dialogs->messages[0].Kind, zb::TMsgDlgType::mtError);
}

// Rows tagged "E" leave the view like "P" and "X": the next cycle neither applies nor logs
// the failed employee again, and ends without an error.
TEST_F(HRExchangeTest, RowsTaggedEAreNotImportedAgainNextCycle) {
  WriteAudit("c1.dbf", "C1",
             {{"42", "LAST NAME", "", "ROLLED BACK", "2024-06-01", "09:00:00", ""},
              {"42", "STATE RMS", "", "NY;S;0;;many", "2024-06-01", "09:00:01", ""}});
  const std::string log = dir.Path("HRT_XPR/errors.log");
  EXPECT_EQ(zb::testing::ErrorText([&] { RunHRExchangeCycle(dir.Dir(), now); }),
            "Check " + log + " for errors");
  EXPECT_EQ(Tags("c1.dbf"), "EE");
  const std::string logged = ReadHRXFile(log);
  const std::string tagged = ReadHRXFile(AuditPath("c1.dbf"));
  EXPECT_NO_THROW(RunHRExchangeCycle(dir.Dir(), now + 1.0));
  EXPECT_EQ(ReadHRXFile(log), logged) << "logged once";
  EXPECT_EQ(ReadHRXFile(AuditPath("c1.dbf")), tagged) << "not tagged again";
  EXPECT_EQ(LastName(), "Old");
}

TEST_F(HRExchangeTest, UnknownCompanyAndMalformedFilesStayUntouched) {
  WriteAudit("zz.dbf", "ZZ", {{"42", "LAST NAME", "", "OTHER", "2024-06-01", "09:00:00", ""}});
  const std::string unknown = ReadHRXFile(AuditPath("zz.dbf"));
  std::string broken = unknown;
  broken[4] = 9;  // nine records in a file of one
  std::ofstream(AuditPath("bad.dbf"), std::ios::binary) << broken;
  EXPECT_THROW(RunHRExchangeCycle(dir.Dir(), now), zb::Exception);  // the bad file is logged
  EXPECT_EQ(ReadHRXFile(AuditPath("zz.dbf")), unknown);
  EXPECT_EQ(ReadHRXFile(AuditPath("bad.dbf")), broken);
  EXPECT_NE(ReadHRXFile(dir.Path("HRT_XPR/errors.log")).find("runs past the end"),
            std::string::npos);
  EXPECT_EQ(LastName(), "Old");
}

TEST_F(HRExchangeTest, ExportPerCompanyOnceAndToTheSecond) {
  WriteAudit("c1.dbf", "C1", {{"42", "LAST NAME", "", "NEWMAN", "2024-06-01", "09:00:00", ""}});
  RunHRExchangeCycle(dir.Dir(), now);
  // The person's change goes to each company's file once, for its own employee.
  const std::vector<std::string> expected{"42 LAST NAME=Newman 20240701 12:00:00"};
  EXPECT_EQ(Exported("C1"), expected);
  EXPECT_EQ(Exported("C2"), expected);
  // Nothing new: the change in the last exported second is not exported again.
  RunHRExchangeCycle(dir.Dir(), now);
  EXPECT_EQ(Exported("C1"), expected);
  // The export file is read by the independent reader.
  const ProgramOutput read = RunXBasePeer({"read", dir.Path("PR_XPR/PRXC1.dbf")});
  ASSERT_EQ(read.exitCode, 0);
  EXPECT_NE(
      read.output.find(R"("COMPANY": "C1", "EMPID": "42", "AUD_FILE": "", "AUD_CODE": "", )"
                       R"("AUD_FIELD": "LAST NAME", "OLD_VALUE": "", "NEW_VALUE": "Newman", )"
                       R"("AUD_USERID": "Qui", "AUD_DLC": "2024-07-01", "AUD_TIME": "12:00:00")"),
      std::string::npos)
      << read.output;
}

// The last export time in the file holds whole seconds: a change made 0.4 s into the
// second last exported is not exported again.
TEST_F(HRExchangeTest, AChangeAFractionOfASecondAfterTheLastExportIsNotRepeated) {
  const zb::TDateTime changed = now + zb::EncodeTime(0, 0, 0, 400);
  server.SetNow(changed);
  WriteAudit("c1.dbf", "C1", {{"42", "LAST NAME", "", "NEWMAN", "2024-06-01", "09:00:00", ""}});
  RunHRExchangeCycle(dir.Dir(), changed);
  const std::vector<std::string> expected{"42 LAST NAME=Newman 20240701 12:00:00"};
  ASSERT_EQ(Exported("C1"), expected);
  RunHRExchangeCycle(dir.Dir(), changed + zb::EncodeTime(0, 1, 0, 0));
  EXPECT_EQ(Exported("C1"), expected);
  EXPECT_EQ(Exported("C2"), expected);
}

TEST_F(HRExchangeTest, ModuleRegistersUnderItsName) {
  RegisterHRVexaModule(*board->ModuleRegister());
  Ref<IqxHRVexa> module =
      zb::As<IqxHRVexa>(board->ModuleRegister()->GetModuleByName("HRVexa Interface Module", false));
  ASSERT_TRUE(module);
  EXPECT_FALSE(module->GetActive());
}

TEST_F(HRExchangeTest, ActivationNeedsAPathAndStopsPromptly) {
  zb::test::ScopedScriptedDialogs dialogs;
  Ref<TqxHRVexaObject> module = zb::Construct<TqxHRVexaObject>();
  MainboardAppSettings()->SetString(kHRVexaPathSetting, "");
  module->Activate(true);
  EXPECT_FALSE(module->GetActive());
  MainboardAppSettings()->SetString(kHRVexaPathSetting, dir.Dir());
  module->Activate(true);
  EXPECT_TRUE(module->GetActive());
  module->Activate(false);  // ends the minute's sleep
  EXPECT_FALSE(module->GetActive());
}

}  // namespace
}  // namespace qx::test
