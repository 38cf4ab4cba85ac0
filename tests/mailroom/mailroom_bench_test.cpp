// The mail room's test bench itself: the generic requests it answers, with "#name" macros,
// ":name" parameters and current rows, and what it refuses.
#include <gtest/gtest.h>

#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

const bool kMailroomBenchEnv = InstallFrameworkEnvironment();

using zb::Variant;

class MailroomBench : public MailroomOnFakeDB {
 protected:
  // The SB_MAIL_BOX numbers a bureau request answers, in order.
  std::vector<int32_t> Boxes(const AnsiString& name,
                             std::vector<std::pair<AnsiString, AnsiString>> macros,
                             std::vector<std::pair<AnsiString, Variant>> params = {}) {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    for (const auto& [macro, text] : macros) wrapper->SetMacro(macro, text);
    for (const auto& [param, value] : params) wrapper->SetParam(param, value);
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
    rows->SetIndexFieldNames("SB_MAIL_BOX_NBR");
    std::vector<int32_t> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.push_back(rows->FieldByName("SB_MAIL_BOX_NBR")->AsInteger());
    return out;
  }
};

TEST_F(MailroomBench, GenericRequestsExpandMacrosAndParameters) {
  for (int i = 0; i < 4; ++i) Box(1, 1);
  server.Update(0, "SB_MAIL_BOX", 4, {{"ACTIVE_RECORD", Variant(AnsiString("N"))}});
  using V = std::vector<int32_t>;
  EXPECT_EQ(Boxes("GenericSelect", {{"Columns", "SB_MAIL_BOX_NBR"}, {"TableName", "SB_MAIL_BOX"}}),
            (V{1, 2, 3, 4}));
  EXPECT_EQ(Boxes("GenericSelectWithCondition",
                  {{"Columns", "SB_MAIL_BOX_NBR"},
                   {"TableName", "SB_MAIL_BOX"},
                   {"Condition", "SB_MAIL_BOX_NBR in (#Boxes) or SB_MAIL_BOX_NBR = #Last"},
                   {"Boxes", "1,3"},
                   {"Last", "4"}}),
            (V{1, 3, 4}));
  EXPECT_EQ(Boxes("GenericSelectWithCondition",
                  {{"Columns", "SB_MAIL_BOX_NBR"},
                   {"TableName", "SB_MAIL_BOX"},
                   {"Condition", "SB_MAIL_BOX_NBR = :Nbr"}},
                  {{"Nbr", Variant(2)}}),
            (V{2}));
  // "Current" requests read the rows in force only.
  EXPECT_EQ(Boxes("GenericSelectCurrentWithCondition", {{"COLUMNS", "SB_MAIL_BOX_NBR"},
                                                        {"TABLENAME", "SB_MAIL_BOX"},
                                                        {"CONDITION", "SB_MAIL_BOX_NBR > 2"}}),
            (V{3}));
}

TEST_F(MailroomBench, RefusesWhatAMacroMustNotDo) {
  Box(1, 1);
  struct Case {
    const char* what;
    std::vector<std::pair<AnsiString, AnsiString>> macros;
  } cases[] = {
      {"a second statement",
       {{"Columns", "SB_MAIL_BOX_NBR"},
        {"TableName", "SB_MAIL_BOX"},
        {"Condition", "1=1; DELETE FROM SB_MAIL_BOX"}}},
      {"a second statement through a # macro",
       {{"Columns", "SB_MAIL_BOX_NBR"},
        {"TableName", "SB_MAIL_BOX"},
        {"Condition", "SB_MAIL_BOX_NBR = #N"},
        {"N", "1; DROP TABLE SB_MAIL_BOX"}}},
      {"a missing # macro",
       {{"Columns", "SB_MAIL_BOX_NBR"}, {"TableName", "SB_MAIL_BOX"}, {"Condition", "#Nope = 1"}}},
      {"an unknown table", {{"Columns", "*"}, {"TableName", "SB_MAIL_BOX; DROP TABLE SB"}}},
      {"a write", {{"Columns", "SB_MAIL_BOX_NBR"}, {"TableName", "SB_MAIL_BOX"},
                   {"Condition", "(SELECT 1 FROM (DELETE FROM SB_MAIL_BOX))"}}},
  };
  for (const Case& c : cases)
    EXPECT_THROW(Boxes(c.macros.size() > 2 ? "GenericSelectWithCondition" : "GenericSelect",
                       c.macros),
                 zb::Exception)
        << c.what;
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX"), 1) << "nothing changed";
}

TEST_F(MailroomBench, CompanyAndEmployeeSettings) {
  world->Client();
  const int32_t company = world->Company({{"PR_REPORT_SECOND_MB_GROUP_NBR", Variant(5)},
                                          {"TAX_CHECK_MB_GROUP_NBR", Variant(6)}});
  const int32_t ee =
      world->PersonWithEmployees({company}, "9", {{"WEB_PASSWORD", Variant(AnsiString("pw"))},
                                                  {"E_MAIL_ADDRESS", Variant(AnsiString("m@x"))}})
          .employees[0];
  server.Update(1, "EE", ee, {{"PR_EE_REPORT_SEC_MB_GROUP_NBR", Variant(7)}});
  auto query = [](const char* name) {
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomClientData(
        *rows, Ref<IExecDSWrapper>(TExecDSWrapper::Create(name)));
    return rows;
  };
  Ref<TqxClientDataSet> companies = query("VmrCoSettings");
  ASSERT_EQ(companies->RecordCount(), 1);
  EXPECT_EQ(companies->FieldByName("CO_NBR")->AsInteger(), company);
  EXPECT_EQ(companies->FieldByName("PR_REPORT_SEC_MB_GROUP_NBR")->AsInteger(), 5);
  EXPECT_EQ(companies->FieldByName("TAX_CHECK_MB_GROUP_NBR")->AsInteger(), 6);
  EXPECT_TRUE(companies->FieldByName("PR_REPORT_MB_GROUP_NBR")->IsNull());
  Ref<TqxClientDataSet> employees = query("VmrEeSettings");
  ASSERT_EQ(employees->RecordCount(), 1);
  EXPECT_EQ(employees->FieldByName("EE_NBR")->AsInteger(), ee);
  EXPECT_EQ(employees->FieldByName("CO_NBR")->AsInteger(), company);
  EXPECT_EQ(employees->FieldByName("PR_EE_REPORT_SEC_MB_GROUP_NBR")->AsInteger(), 7);
  EXPECT_EQ(employees->FieldByName("WEB_PASSWORD")->AsString(), "pw");
  EXPECT_EQ(employees->FieldByName("EMAIL")->AsString(), "m@x");
}

}  // namespace
}  // namespace qx::test
