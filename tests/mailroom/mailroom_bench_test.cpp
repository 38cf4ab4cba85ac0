// The mail room's test bench itself: the generic requests it answers, with "#name" macros,
// ":name" parameters and current rows, and what it refuses.
#include <gtest/gtest.h>

#include <tuple>

#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Runs named requests against the fake database server and checks the rows that come back, the
// values written and the requests that must fail. A request starts as a wrapper made from its
// name, takes its macros and parameters, and goes through RemoteServerDataModule, which fills a
// client data set. The tests name boxes by number, counting on a fresh database in which boxes are
// numbered 1, 2, 3 in the order they are made. The initializer here runs during static
// initialization, ahead of the first test.
const bool kMailroomBenchEnv = InstallFrameworkEnvironment();

using zb::Variant;

// Boxes is the short form for tests that only compare numbers; it sits on Bureau, which returns
// the whole data set for tests that read several columns or only want the request's effect.
class MailroomBench : public MailroomOnFakeDB {
 protected:
  // The SB_MAIL_BOX numbers a bureau request answers, in order.
  std::vector<int32_t> Boxes(const AnsiString& name,
                             std::vector<std::pair<AnsiString, AnsiString>> macros,
                             std::vector<std::pair<AnsiString, Variant>> params = {},
                             const AnsiString& column = "SB_MAIL_BOX_NBR") {
    Ref<TqxClientDataSet> rows = Bureau(name, macros, params);
    // The rows are sorted on the client, so an expected list is written in ascending order
    // whatever order the server answered in. The column must be one the request returns, under its
    // alias if it has one.
    rows->SetIndexFieldNames(column);
    std::vector<int32_t> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.push_back(rows->FieldByName(column)->AsInteger());
    return out;
  }
  // The answer of a bureau request (rows, or a server routine's output values).
  Ref<TqxClientDataSet> Bureau(const AnsiString& name,
                               const std::vector<std::pair<AnsiString, AnsiString>>& macros,
                               const std::vector<std::pair<AnsiString, Variant>>& params = {}) {
    // Macros are pasted into the request as text, while parameters travel as typed values beside
    // it. Both have to be set before the wrapper is sent.
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
    for (const auto& [macro, text] : macros) wrapper->SetMacro(macro, text);
    for (const auto& [param, value] : params) wrapper->SetParam(param, value);
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
    return rows;
  }
  // Two trees and a single box: 1 <- 2 <- 3 <- 6 (four levels) and 4 <- 5, with the
  // required boxes 2, 3 and 5 and content in 3 and 5; box 4 is released.
  void TwoTrees() {
    // Box numbers come from the order of the calls below, and the up-level values refer to those
    // numbers, so moving a call changes the trees. The digit in a barcode repeats the box number:
    // T marks a top box, B one below it.
    auto box = [&](Variant up, const char* required, const char* barcode) {
      return Box(1, 1,
                 {{"UP_LEVEL_MAIL_BOX_NBR", up},
                  {"REQUIRED", Variant(AnsiString(required))},
                  {"AUTO_RELEASE_TYPE", Variant(AnsiString("I"))},
                  {"BARCODE", Variant(AnsiString(barcode))}});
    };
    box(Variant::Null(), "N", "T1");
    box(Variant(1), "Y", "B2");
    box(Variant(2), "Y", "B3");
    box(Variant::Null(), "N", "T4");
    box(Variant(4), "Y", "B5");
    box(Variant(3), "N", "B6");
    // With content in 3 and 5, box 2 is the one required box left empty, so the tree of box 1
    // counts one empty required box and the tree of box 4 counts none.
    AddContent(3, {});
    AddContent(5, {});
    server.Update(0, "SB_MAIL_BOX", 4, {{"RELEASED_TIME", Variant::Date(45000)}});
  }
};

TEST_F(MailroomBench, GenericRequestsExpandMacrosAndParameters) {
  for (int i = 0; i < 4; ++i) Box(1, 1);
  // Box 4 stays in the table but is no longer in force. The plain requests below still return it;
  // the \"Current\" one with \"SB_MAIL_BOX_NBR > 2\" matches 3 and 4 and must drop 4.
  server.Update(0, "SB_MAIL_BOX", 4, {{"ACTIVE_RECORD", Variant(AnsiString("N"))}});
  using V = std::vector<int32_t>;
  EXPECT_EQ(Boxes("GenericSelect", {{"Columns", "SB_MAIL_BOX_NBR"}, {"TableName", "SB_MAIL_BOX"}}),
            (V{1, 2, 3, 4}));
  // Macros nest: the text of Condition holds #Boxes and #Last, which are looked up in the same
  // macro list. The condition becomes \"SB_MAIL_BOX_NBR in (1,3) or SB_MAIL_BOX_NBR = 4\", which
  // gives boxes 1, 3 and 4.
  EXPECT_EQ(Boxes("GenericSelectWithCondition",
                  {{"Columns", "SB_MAIL_BOX_NBR"},
                   {"TableName", "SB_MAIL_BOX"},
                   {"Condition", "SB_MAIL_BOX_NBR in (#Boxes) or SB_MAIL_BOX_NBR = #Last"},
                   {"Boxes", "1,3"},
                   {"Last", "4"}}),
            (V{1, 3, 4}));
  // A parameter may be named inside macro text: \":Nbr\" arrives through Condition and is then
  // bound to the value 2.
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
  // The text in \"what\" is printed when a case does not throw, which tells the cases of the loop
  // apart.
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
      {"a write",
       {{"Columns", "SB_MAIL_BOX_NBR"},
        {"TableName", "SB_MAIL_BOX"},
        {"Condition", "(SELECT 1 FROM (DELETE FROM SB_MAIL_BOX))"}}},
  };
  // Cases with a third macro carry a Condition and need the request that uses it; the
  // unknown-table case has only two macros and goes to GenericSelect, so its bad text is tried as
  // the table name.
  for (const Case& c : cases)
    EXPECT_THROW(
        Boxes(c.macros.size() > 2 ? "GenericSelectWithCondition" : "GenericSelect", c.macros),
        zb::Exception)
        << c.what;
  // An exception alone would not show that the DELETE or DROP text had no effect first, so the
  // single box made above is counted again.
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX"), 1) << "nothing changed";
}

TEST_F(MailroomBench, CompanyAndEmployeeSettings) {
  world->Client();
  // The group numbers 5, 6 and 7 all differ, so a request that mixed up two of the columns would
  // show in the checks below.
  const int32_t company = world->Company(
      {{"PR_REPORT_SECOND_MB_GROUP_NBR", Variant(5)}, {"TAX_CHECK_MB_GROUP_NBR", Variant(6)}});
  const int32_t ee = world
                         ->PersonWithEmployees({company}, "9",
                                               {{"WEB_PASSWORD", Variant(AnsiString("pw"))},
                                                {"E_MAIL_ADDRESS", Variant(AnsiString("m@x"))}})
                         .employees[0];
  // The first argument picks the database: 1 is the client's, where EE lives, while the bureau's
  // SB tables are reached with 0.
  server.Update(1, "EE", ee, {{"PR_EE_REPORT_SEC_MB_GROUP_NBR", Variant(7)}});
  // These two requests go to the client database, through GetCustomClientData rather than the
  // bureau call used by the fixture, and take no macros.
  auto query = [](const char* name) {
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomClientData(*rows,
                                                Ref<IExecDSWrapper>(TExecDSWrapper::Create(name)));
    return rows;
  };
  Ref<TqxClientDataSet> companies = query("VmrCoSettings");
  ASSERT_EQ(companies->RecordCount(), 1);
  EXPECT_EQ(companies->FieldByName("CO_NBR")->AsInteger(), company);
  // The request renames the column: the value stored as PR_REPORT_SECOND_MB_GROUP_NBR comes back
  // as PR_REPORT_SEC_MB_GROUP_NBR. E_MAIL_ADDRESS likewise comes back as EMAIL further down.
  EXPECT_EQ(companies->FieldByName("PR_REPORT_SEC_MB_GROUP_NBR")->AsInteger(), 5);
  EXPECT_EQ(companies->FieldByName("TAX_CHECK_MB_GROUP_NBR")->AsInteger(), 6);
  // A group that was not set must arrive as null, not as group number 0.
  EXPECT_TRUE(companies->FieldByName("PR_REPORT_MB_GROUP_NBR")->IsNull());
  Ref<TqxClientDataSet> employees = query("VmrEeSettings");
  ASSERT_EQ(employees->RecordCount(), 1);
  EXPECT_EQ(employees->FieldByName("EE_NBR")->AsInteger(), ee);
  EXPECT_EQ(employees->FieldByName("CO_NBR")->AsInteger(), company);
  EXPECT_EQ(employees->FieldByName("PR_EE_REPORT_SEC_MB_GROUP_NBR")->AsInteger(), 7);
  EXPECT_EQ(employees->FieldByName("WEB_PASSWORD")->AsString(), "pw");
  EXPECT_EQ(employees->FieldByName("EMAIL")->AsString(), "m@x");
}

TEST_F(MailroomBench, TreeViewsFindTopBoxes) {
  // The two views treat a top box differently. In LIST_TOP_MAIL_BOXES2 a top box is listed under
  // itself, so UP_NBR = 1 finds box 1 too; in LIST_TOP_MAIL_BOXES its UP_NBR is null and the query
  // has to fall back to its own number.
  TwoTrees();
  using V = std::vector<int32_t>;
  // Every box of a tree, the top box included.
  for (auto [top, tree] : {std::pair{1, V{1, 2, 3, 6}}, std::pair{4, V{4, 5}}})
    EXPECT_EQ(Boxes("GenericSelectWithCondition",
                    {{"Columns", "NBR"},
                     {"TableName", "LIST_TOP_MAIL_BOXES2"},
                     {"Condition", "UP_NBR=:RecordNbr"}},
                    {{"RecordNbr", Variant(top)}}, "NBR"),
              tree)
        << top;
  // The top boxes of some boxes: a top box has no UP_NBR of its own.
  struct Case {
    // The list opens with -1, a number no box has, so that \"in (#nbr)\" still holds a value when
    // no box is named. The macro is set as NBR and used as #nbr: macro names match without regard
    // to case.
    const char* nbr;
    // For \"-1,5,3\" box 5 leads to 4 and box 3 to 1, which gives 1 and 4. For \"-1,1\" box 1
    // gives itself by the fallback and the boxes below it give 1 again; DISTINCT leaves a single
    // 1.
    V tops;
  } cases[] = {{"-1,6", {1}}, {"-1,1", {1}}, {"-1,5,3", {1, 4}}, {"-1", {}}};
  for (const Case& c : cases)
    EXPECT_EQ(Boxes("GenericSelectWithCondition",
                    {{"Columns", "DISTINCT ConvertNullInteger(up_nbr, nbr) UP_NBR"},
                     {"TableName", "LIST_TOP_MAIL_BOXES"},
                     {"Condition", "(up_nbr in (#nbr) or nbr in (#nbr))"},
                     {"NBR", c.nbr}},
                    {}, "UP_NBR"),
              c.tops)
        << c.nbr;
}

TEST_F(MailroomBench, ConvertNullIntegerTakesTheFallbackForNull) {
  // The request selects constants, and one box in the table makes the answer exactly one row.
  Box(1, 1);
  Ref<TqxClientDataSet> row = Bureau(
      "GenericSelect", {{"Columns",
                         "ConvertNullInteger(NULL, 7) AS A, ConvertNullInteger(3, 9) AS B, "
                         "ConvertNullInteger('12', NULL) AS C, ConvertNullInteger(NULL, '5') AS D, "
                         "ConvertNullInteger(NULL, NULL) IS NULL AS E"},
                        {"TableName", "SB_MAIL_BOX"}});
  ASSERT_EQ(row->RecordCount(), 1);
  // A and D take the fallback, B and C keep the first argument, and the texts '12' and '5' are
  // read as numbers. E asks IS NULL in the query itself, because a null read with AsInteger could
  // not be told from a zero.
  const std::pair<const char*, int32_t> expected[] = {
      {"A", 7}, {"B", 3}, {"C", 12}, {"D", 5}, {"E", 1}};
  for (const auto& [field, value] : expected)
    EXPECT_EQ(row->FieldByName(field)->AsInteger(), value) << field;
}

TEST_F(MailroomBench, TopMailBoxesCountEmptyRequiredBoxes) {
  TwoTrees();
  // The condition is appended to one the request already has, so it starts with \" and \" and uses
  // the request's alias s. No index is set here, so the expected rows follow the order of the
  // server's answer.
  auto tops = [&](const AnsiString& condition) {
    Ref<TqxClientDataSet> rows = Bureau("VmrSbTopMailBoxes", {{"CONDITION", condition}});
    std::vector<std::tuple<int32_t, AnsiString, AnsiString, int32_t>> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.emplace_back(rows->FieldByName("SB_MAIL_BOX_NBR")->AsInteger(),
                       rows->FieldByName("BARCODE")->AsString(),
                       rows->FieldByName("AUTO_RELEASE_TYPE")->AsString(),
                       rows->FieldByName("EMPTY_REQUIRED")->AsInteger());
    return out;
  };
  using Rows = std::vector<std::tuple<int32_t, AnsiString, AnsiString, int32_t>>;
  // Box 2 is required and empty; 3 has content, 6 is not required.
  EXPECT_EQ(tops(" and s.SB_MAIL_BOX_NBR in (-1,1,4)"),
            (Rows{{1, "T1", "I", 1}, {4, "T4", "I", 0}}));
  // Box 4 falls out because it is released, and box 5 because it is not a top box, although it is
  // named.
  EXPECT_EQ(tops(" and s.RELEASED_TIME is null and s.SB_MAIL_BOX_NBR in (-1,1,4,5)"),
            (Rows{{1, "T1", "I", 1}}));
  EXPECT_EQ(tops(" and s.SB_MAIL_BOX_NBR in (-1,2,5)"), Rows{}) << "no top boxes named";
}

TEST_F(MailroomBench, GenericUpdateWithConditionWritesMatchingRowsOnly) {
  for (int i = 0; i < 3; ++i) Box(1, 1);
  // The request's name includes the leading semicolon. The returned data set is dropped, since the
  // callers look at the stored rows instead.
  auto update = [&](const AnsiString& table, const AnsiString& assign, const AnsiString& condition,
                    std::vector<std::pair<AnsiString, Variant>> params = {}) {
    Bureau(";GenericUpdateWithCondition",
           {{"TABLENAME", table}, {"ASSIGNLIST", assign}, {"CONDITION", condition}}, params);
  };
  // Gives description and note of boxes 1 to 3 as \"description/note\". A null note becomes an
  // empty text, so an untouched box reads \"Box/\".
  auto descriptions = [&] {
    std::vector<AnsiString> out;
    for (int32_t nbr = 1; nbr <= 3; ++nbr)
      out.push_back(server.Value(0, "SB_MAIL_BOX", nbr, "DESCRIPTION").AsString() + "/" +
                    zb::VarToStr(server.Value(0, "SB_MAIL_BOX", nbr, "NOTE")));
    return out;
  };
  // The lock form changes nothing and is recorded like a named request.
  update("SB_MAIL_BOX", "ACTIVE_RECORD='C'", "ACTIVE_RECORD='C' and SB_MAIL_BOX_NBR in (1,2)");
  EXPECT_EQ(server.NamedCalls().back().name, ";GenericUpdateWithCondition");
  // All three boxes still have 'C': the lock form assigns the value its condition already demands.
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX", "\"ACTIVE_RECORD\" = 'C'"), 3);
  // Values per row, a quoted text holding a comma, a parameter.
  update("SB_MAIL_BOX", "DESCRIPTION = 'x,' || SB_MAIL_BOX_NBR, \"NOTE\" = :Note",
         "SB_MAIL_BOX_NBR <> 2", {{"Note", Variant(AnsiString("n"))}});
  // Box 1 gets 'x,' joined with its own number, \"x,1\", and the note from the parameter.
  // Splitting the assignments at the comma inside the quotes would break this. Box 2 is left out
  // by the condition.
  const std::vector<AnsiString> changed{"x,1/n", "Box/", "x,3/n"};
  EXPECT_EQ(descriptions(), changed);

  struct Case {
    const char* what;
    const char* table;
    const char* assign;
    const char* condition;
  } refused[] = {
      {"an unknown table", "NO_SUCH", "NOTE = 'a'", "1=1"},
      {"a view", "LIST_TOP_MAIL_BOXES", "UP_NBR = 1", "1=1"},
      {"an unknown column", "SB_MAIL_BOX", "NO_SUCH = 'a'", "1=1"},
      {"the key", "SB_MAIL_BOX", "SB_MAIL_BOX_NBR = 9", "1=1"},
      {"no value", "SB_MAIL_BOX", "NOTE =", "1=1"},
      {"no assignment", "SB_MAIL_BOX", "NOTE", "1=1"},
      {"a second statement in a value", "SB_MAIL_BOX", "NOTE = 'a'; DELETE FROM SB_MAIL_BOX",
       "1=1"},
      {"a second statement in the condition", "SB_MAIL_BOX", "NOTE = 'a'",
       "1=1; DELETE FROM SB_MAIL_BOX"},
      {"a value reaching past its parenthesis", "SB_MAIL_BOX", "NOTE = 'a'), ('b'", "1=1"},
      {"the fake's own table", "SB_MAIL_BOX", "NOTE = (SELECT MAX(NAME) FROM FAKE_GENERATORS)",
       "1=1"},
      {"unbalanced parentheses", "SB_MAIL_BOX", "NOTE = ('a'", "1=1"},
  };
  // These calls pass no parameters, so an exception comes from the table, assignment or condition
  // text of the case.
  for (const Case& c : refused)
    EXPECT_THROW(update(c.table, c.assign, c.condition), zb::Exception) << c.what;
  // The comparison is with the state after the successful update, not with new boxes, so a refused
  // update that had written a note would show here.
  EXPECT_EQ(descriptions(), changed) << "nothing changed";
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX"), 3);
}

TEST_F(MailroomBench, MailGoesToTheCapturingMailer) {
  // The message is sent through the context's mailer, as production code would do it, and then
  // read from the fixture's mailer, which shows that the two are the same object.
  ContextEMailer()->SendMessage("to@x", "from@x", "Subject", "Body");
  ASSERT_EQ(mailer->Messages().size(), 1u);
  EXPECT_EQ(mailer->Messages()[0].To, "to@x");
  EXPECT_EQ(mailer->Messages()[0].Subject, "Subject");
}

}  // namespace
}  // namespace qx::test
