/*
 * Checks the models behind the task result and parameter frames, and the tables that choose a
 * frame class for a task type. A result model reads the task's four texts, decides which pages
 * show, and adds notes by sending the new text to the queue before it touches the task or the
 * page. User name, clock and queue come in through replaceable functions, so the signed lines have
 * a fixed time. The parameter model just tracks whether something was modified.
 */
#include "gui/models/frames/task_frame_models.h"

#include <gtest/gtest.h>

#include "gui/models/views/task_viewer_tables.h"
#include "support/gui/models/gui_fakes.h"

namespace qx {
namespace {

using test::TFakeGuiTask;
using test::TRecordingGuiTaskQueue;
using P = TTaskResultPage;

struct TaskTextsCase {
  const char* name;
  AnsiString exceptions, warnings, notes, log;
  // Expected: shown pages (Results, Exceptions, Warnings, Notes, Log), the active page and
  // the Exceptions page's text.
  std::array<bool, kTaskResultPageCount> visible;
  // In these cases a task with exceptions opens on that page, while other texts show their page
  // but leave Results active.
  P active;
  AnsiString exceptionsText;
};

TEST(TaskFrameModelsTest, PagesShowWhenTheirTextHasALine) {
  const TaskTextsCase cases[] = {
      {"nothing: only Results", "", "", "", "", {true, false, false, false, false}, P::Results, ""},
      {"two parts split by |",
       "First part|Second part",
       "",
       "",
       "",
       {true, true, false, false, false},
       P::Exceptions,
       "First part\rSecond part"},
      {"entries start with CR",
       "",
       "\rLate filing",
       "\rCalled the client",
       "\rStarted",
       {true, false, true, true, true},
       P::Results,
       ""},
      {"a time marker becomes a TimeStamp line",
       "Failed$TIMEB$12:00$TIMEE$",
       "",
       "",
       "",
       {true, true, false, false, false},
       P::Exceptions,
       "Failed\rTimeStamp: 12:00"},
  };
  for (const TaskTextsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = zb::Construct<TFakeGuiTask>();
    task->exceptions = c.exceptions;
    task->warnings = c.warnings;
    task->notes = c.notes;
    task->log = c.log;
    TTaskResultTexts texts = ReadTaskTexts(*task);
    EXPECT_EQ(texts.visible, c.visible);
    EXPECT_EQ(texts.active, c.active);
    // Only this page's text is rewritten: "|" becomes a line break, and "$TIMEB$12:00$TIMEE$"
    // becomes a line "TimeStamp: 12:00". The three below must equal the task's own text.
    EXPECT_EQ(texts.Text(P::Exceptions), c.exceptionsText);
    EXPECT_EQ(texts.Text(P::Warnings), c.warnings);
    EXPECT_EQ(texts.Text(P::Notes), c.notes);
    EXPECT_EQ(texts.Text(P::Log), c.log);
  }
}

TEST(TaskFrameModelsTest, TextLinesSplitOnEveryKindOfBreak) {
  EXPECT_EQ(TextLines(""), std::vector<AnsiString>{});
  // A leading break gives an empty first line, but the trailing one in "A\r" adds none, and "\r\n"
  // counts as a single break.
  EXPECT_EQ(TextLines("\rA"), (std::vector<AnsiString>{"", "A"}));
  EXPECT_EQ(TextLines("A\r\nB\nC\rD"), (std::vector<AnsiString>{"A", "B", "C", "D"}));
  EXPECT_EQ(TextLines("A\r"), (std::vector<AnsiString>{"A"}));
}

class TaskResultModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    task->id = "{7F00}";
    task->type = "Task Process Payrolls";
    task->caption = "Payrolls of ACME";
    task->status = "Finished";
    sources.userName = [] { return AnsiString("ann"); };
    sources.now = [] { return zb::EncodeDate(2026, 3, 9) + 14.5 / 24; };  // 3/9/2026 2:30 PM
    // The lambda reads the queue through the fixture when it is called, and the model gets it as a
    // Ref<IqxTaskQueue>.
    sources.taskQueue = [this] { return Ref<IqxTaskQueue>(queue); };
  }
  Ref<TFakeGuiTask> task = zb::Construct<TFakeGuiTask>();
  Ref<TRecordingGuiTaskQueue> queue = zb::Construct<TRecordingGuiTaskQueue>();
  TTaskNoteSources sources;
};

TEST_F(TaskResultModelTest, ANoteOnEmptyNotesSendsCrAndTheSignedLine) {
  TTaskResultFrameModel model(task, sources);
  EXPECT_FALSE(model.Texts().Visible(P::Notes));
  EXPECT_EQ(model.AddNote("Checks reprinted"), "ann 3/9/2026 2:30:00 PM : Checks reprinted");
  ASSERT_EQ(queue->modified.size(), 1u);
  // The queue records task ID, property and new value. The value carries a leading carriage return
  // even for the first note.
  EXPECT_EQ(queue->modified[0], "{7F00}|Notes|\rann 3/9/2026 2:30:00 PM : Checks reprinted");
  EXPECT_EQ(task->notes, "\rann 3/9/2026 2:30:00 PM : Checks reprinted");
  EXPECT_TRUE(model.Texts().Visible(P::Notes));
  // The page text has no leading break here although the task's has one, because the line was
  // added to an empty page.
  EXPECT_EQ(model.Texts().Text(P::Notes), "ann 3/9/2026 2:30:00 PM : Checks reprinted");
}

TEST_F(TaskResultModelTest, ANoteFollowsTheNotesTheTaskHas) {
  task->notes = "\rann 3/1/2026 : first";
  TTaskResultFrameModel model(task, sources);
  model.AddNote("second");
  EXPECT_EQ(queue->modified.at(0),
            "{7F00}|Notes|\rann 3/1/2026 : first\rann 3/9/2026 2:30:00 PM : second");
  EXPECT_EQ(task->notes, "\rann 3/1/2026 : first\rann 3/9/2026 2:30:00 PM : second");
  // This page was loaded from the task, so the break at the start of its notes remains and gives
  // an empty first line.
  EXPECT_EQ(
      TextLines(model.Texts().Text(P::Notes)),
      (std::vector<AnsiString>{"", "ann 3/1/2026 : first", "ann 3/9/2026 2:30:00 PM : second"}));
}

TEST_F(TaskResultModelTest, AFailingQueueChangesNeitherTaskNorPage) {
  // The queue is asked first, so its exception leaves the task's notes and the page as they were.
  // Changing the page earlier would show a note that was never stored.
  queue->failModify = true;
  TTaskResultFrameModel model(task, sources);
  EXPECT_THROW(model.AddNote("lost"), zb::Exception);
  EXPECT_EQ(task->notes, "");
  EXPECT_FALSE(model.Texts().Visible(P::Notes));
  EXPECT_EQ(model.Texts().Text(P::Notes), "");
}

TEST_F(TaskResultModelTest, PrintedLinesStartWithTheFourHeadingLinesAndAnEmptyLine) {
  TTaskResultFrameModel model(task, sources);
  // The heading is type, caption, status and print time, followed by an empty line and then the
  // lines passed in.
  EXPECT_EQ(model.PrintedLines({"W1", "W2"}),
            (std::vector<AnsiString>{"Task Process Payrolls", "Payrolls of ACME", "Finished",
                                     "Printed on 3/9/2026 2:30:00 PM", "", "W1", "W2"}));
  EXPECT_EQ(model.MailSubject(), "Payrolls of ACME");
  // Starts as true so that the model's answer of false can be seen.
  bool flag = true;
  model.QueryResultFlag(1, flag);
  EXPECT_FALSE(flag);
}

TEST(TaskParamFrameModelTest, ApplyParamsOnlyClearsTheModifiedFlag) {
  auto task = zb::Construct<TFakeGuiTask>();
  task->caption = "kept";
  TTaskParamFrameModel model(task);
  EXPECT_FALSE(model.GetModified());
  model.SetModified(true);
  model.ApplyParams();
  EXPECT_FALSE(model.GetModified());
  EXPECT_EQ(task->caption, "kept");
}

TEST(TaskViewerTablesTest, FrameClassesByTypeNameInAnyCase) {
  struct Case {
    const char* type;
    int32_t mode;
    const char* frameClass;
  };
  // Mode 0 asks for a result frame and mode 1 for a parameter frame; a type without a row gets the
  // general frame of that mode. Other modes give an empty name even for a known type.
  const Case cases[] = {
      {"Task Run Report", 0, "TrfReportPreview"},
      {"task run report", 0, "TrfReportPreview"},
      {"TASK PROCESS TAX PAYMENTS", 0, "TPayTaxesReturnsResultFrame"},
      {"Task Quarter End Cleanup", 0, "TrfQEC"},
      {"Task Process Manual ACH", 0, "TrfProcessManualACH"},
      {"Task Create Payroll", 0, "TTaskResultFrame"},  // no result row
      {"Task Something Else", 0, "TTaskResultFrame"},
      {"task run report", 1, "TpfReportParams"},
      {"Task Process Tax Returns", 1, "TProcessQuarterReturnsParamFrame"},
      {"task rebuild temp tables", 1, "TpfRebuildTempTables"},
      {"Task Quarter End Cleanup", 1, "TTaskParamFrame"},  // no parameter row
      {"", 1, "TTaskParamFrame"},
      {"Task Run Report", 2, ""},
      {"Task Run Report", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(TaskFrameClassName(c.type, c.mode), c.frameClass);
  }
  // These counts guard the tables, so adding or removing a row means changing the number here too.
  EXPECT_EQ(ResultFrameRows().size(), 11u);
  EXPECT_EQ(ParamFrameRows().size(), 7u);
}

}  // namespace
}  // namespace qx
