// The reprint log: ranges of check numbers, the history and detail rows saved together,
// the reason given or asked for, and nothing saved when the question is cancelled.
#include "gui/models/payroll_results/check_reprint_log.h"

#include "classlib/base/exception.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/gui/models/payroll_result_fakes.h"

namespace qx::test {
namespace {

using zb::Variant;
using Ranges = std::vector<TCheckReprintRange>;

// Input order does not matter: the texts are put in number order first and then joined while each
// number is one above the last. 7, 8, 9, 12 becomes 7-9 and 12-12, since 10 does not follow 9. A
// lone number gives a range with equal ends, and an empty list gives no range at all.
TEST(CheckReprintRanges, OrderedAsNineDigitTextsAndCutAtGaps) {
  struct Case {
    std::vector<AnsiString> numbers;
    // Both ends of a range are inclusive.
    Ranges ranges;
  } cases[] = {
      {{"7", "8", "9", "12"}, {{7, 9}, {12, 12}}},
      {{"100", "99"}, {{99, 100}}},  // "000000099" before "000000100"
      {{"12", "3", "2", "1"}, {{1, 3}, {12, 12}}},
      {{"5"}, {{5, 5}}},
      {{}, {}},
      {{"5", "5", "6"}, {{5, 5}, {5, 6}}},  // a repeated number is no successor
      {{"000000010", "9"}, {{9, 10}}},
      // Past nine digits the longer text is the larger number.
      {{"1000000000", "999999999"}, {{999999999, 1000000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.numbers));
    EXPECT_EQ(CheckReprintRanges(c.numbers), c.ranges);
  }
  // One text that is not a whole number fails the entire call, so a bad entry cannot drop out of
  // the log unnoticed.
  EXPECT_THROW(CheckReprintRanges({"7", "8x"}), zb::EConvertError);
}

// The split leaves the numbers as texts in the order given. Empty entries vanish wherever they
// stand, so ",5" yields one entry and ",," yields none.
TEST(CheckReprintRanges, CommaListsLoseBlanksAndEmptyEntries) {
  struct Case {
    const char* text;
    std::vector<AnsiString> numbers;
  } cases[] = {
      {"1,2, 3", {"1", "2", "3"}}, {",5", {"5"}}, {"", {}}, {",,", {}}, {" 7 ,", {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitCheckNumberList(c.text), c.numbers);
  }
}

class CheckReprintLog : public ReportFramesOnFakeDB {
 protected:
  void SetUp() override {
    ReportFramesOnFakeDB::SetUp();
    // A fixed clock, noon of day 46000, keeps the stored times equal from run to run.
    server.SetNow(46000.5);
  }
  // The default condition is true for every row, so a call without arguments counts the whole
  // table.
  int64_t HistoryRows(const AnsiString& condition = "1=1") {
    return server.Count(1, "PR_REPRINT_HISTORY", condition);
  }
  // Detail rows linked to the stored history row of the payroll with that reason.
  int64_t DetailRows(int32_t prNbr, const AnsiString& reason, const AnsiString& condition) {
    // The test does not know the key of the history row, so payroll number and reason select it. A
    // detail row saved under another history key is not counted here, which makes this a check of
    // the link as well.
    return server.Count(1, "PR_REPRINT_HISTORY_DETAIL",
                        "PR_REPRINT_HISTORY_NBR IN (SELECT PR_REPRINT_HISTORY_NBR FROM "
                        "PR_REPRINT_HISTORY WHERE PR_NBR = " +
                            std::to_string(prNbr) + " AND CAST(REASON AS TEXT) = '" + reason +
                            "') AND " + condition);
  }
};

// The four numbers sort to 7, 8, 9, 12 and give two detail rows, 7-9 and 12-12, under a single
// history row.
TEST_F(CheckReprintLog, GivenReasonSavesHistoryAndRangesInOneCommit) {
  const std::vector<AnsiString> checks = {"12", "9", "7", "8"};
  // Exactly one further commit shows that the history row and its details reach the server
  // together; two commits would allow a history row without ranges.
  const int32_t commits = server.Commits();
  // The old text must be overwritten by the reason that was used, because the caller reads it back
  // from this variable.
  AnsiString reason = "stale";
  LogCheckReprint(&checks, false, 3401, reason, "Printer jam");
  EXPECT_EQ(reason, "Printer jam");
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_EQ(HistoryRows("PR_NBR = 3401 AND CAST(REASON AS TEXT) = 'Printer jam'"), 1);
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY_DETAIL"), 2);
  EXPECT_EQ(
      DetailRows(3401, "Printer jam",
                 "BEGIN_CHECK_NUMBER = 7 AND END_CHECK_NUMBER = 9 AND MISCELLANEOUS_CHECK = 'N'"),
      1);
  EXPECT_EQ(
      DetailRows(3401, "Printer jam",
                 "BEGIN_CHECK_NUMBER = 12 AND END_CHECK_NUMBER = 12 AND MISCELLANEOUS_CHECK = 'N'"),
      1);

  // The flag alone turns the rows into 'Y' rows. A new reason is used so that the lookup by
  // payroll and reason cannot match the history row of the first call.
  const std::vector<AnsiString> misc = {"100", "99"};
  LogCheckReprint(&misc, true, 3401, reason, "Torn");
  EXPECT_EQ(DetailRows(
                3401, "Torn",
                "BEGIN_CHECK_NUMBER = 99 AND END_CHECK_NUMBER = 100 AND MISCELLANEOUS_CHECK = 'Y'"),
            1);
  EXPECT_EQ(HistoryRows(), 2);
}

// Answers are played in the order they were added. The empty one is refused and the question comes
// back, hence two messages but one saved row.
TEST_F(CheckReprintLog, AsksUntilAReasonIsEntered) {
  ScriptedPayrollExpert expert;
  expert.Add(zb::mrOk, Variant(""));  // OK on an empty memo asks again
  expert.Add(zb::mrOk, Variant("Wrong stock"));
  const std::vector<AnsiString> checks = {"1"};
  AnsiString reason;
  LogCheckReprint(&checks, false, 77, reason, "");
  EXPECT_EQ(reason, "Wrong stock");
  ASSERT_EQ(expert.messages.size(), 2u);
  EXPECT_EQ(expert.messages[0], "Please, enter a reason for check reprint.");
  const TExpertControl& memo = expert.controls[0];
  EXPECT_EQ(memo.Kind, TExpertValueKind::Memo);
  EXPECT_EQ(memo.FieldName, "REASON");
  // The order here is left, top, width, height.
  EXPECT_EQ((std::vector<int32_t>{memo.Left, memo.Top, memo.Width, memo.Height}),
            (std::vector<int32_t>{0, 184, 225, 49}));
  EXPECT_EQ(HistoryRows("PR_NBR = 77 AND CAST(REASON AS TEXT) = 'Wrong stock'"), 1);
}

// The reason variable is emptied although the call ends in an exception, so the caller is not left
// with the text of an earlier reprint.
TEST_F(CheckReprintLog, CancelledQuestionAbortsSilentlyAndSavesNothing) {
  ScriptedPayrollExpert expert;  // no answer: the dialog is closed without OK
  const std::vector<AnsiString> checks = {"1", "2"};
  AnsiString reason = "stale";
  const int32_t commits = server.Commits();
  EXPECT_THROW(LogCheckReprint(&checks, false, 5, reason, ""), zb::EAbort);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(server.Commits(), commits);
  // The history dataset is shared between calls. Were the unsaved row still in it, the next
  // reprint would post it too; it must therefore be empty and out of edit or insert mode.
  TqxClientDataSet* history = DM_PAYROLL()->GetPR_REPRINT_HISTORY();
  EXPECT_EQ(history->State(), zb::TDataSetState::dsBrowse);
  EXPECT_TRUE(history->IsEmpty());

  // A later reprint saves only its own rows.
  LogCheckReprint(&checks, false, 5, reason, "Again");
  EXPECT_EQ(HistoryRows(), 1);
  EXPECT_EQ(server.Count(1, "PR_REPRINT_HISTORY_DETAIL"), 1);
}

// A null list ends the call without a commit, yet the reason is still cleared, even with a text
// given.
TEST_F(CheckReprintLog, NoListRecordsNothing) {
  const int32_t commits = server.Commits();
  AnsiString reason = "stale";
  LogCheckReprint(nullptr, false, 5, reason, "Given");
  EXPECT_EQ(reason, "");
  EXPECT_EQ(server.Commits(), commits);
  // The valid "1" before the bad entry leaves no trace either: the conversion error comes before
  // anything is stored.
  const std::vector<AnsiString> bad = {"1", "x"};
  EXPECT_THROW(LogCheckReprint(&bad, false, 5, reason, "Given"), zb::EConvertError);
  EXPECT_EQ(HistoryRows(), 0);
}

}  // namespace
}  // namespace qx::test
