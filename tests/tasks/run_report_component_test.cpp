// The Run Report task in component form run through the recording helper: the first
// sub-task, merged results, run-control commands 1-3 with paths into the data tree (and
// what happens when a report's values leave it), the mail room, ASCII saves and the
// server's message.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "classlib/object_stream_bytes.h"
#include "classlib/test_files.h"
#include "support/tasks/subtask_helper.h"
#include "tasks/ascii_file_writer.h"
#include "tasks/types/run_report_task.h"

namespace qx::test {
namespace {

using zb::Variant;

// Entry i gets number 100 + i, level "S" and a parameter P holding i, so a test can tell which
// report a resubmitted list was copied from: NBR 101 is report index 1.
Ref<zb::IQxDualStream> RunReportListStream(int reports) {
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  for (int i = 0; i < reports; ++i) {
    TrwRepParams* entry = list->Add();
    entry->NBR = 100 + i;
    entry->Level = "S";
    entry->Params().AddParam("P", Variant(int32_t(i)));
  }
  Ref<zb::IQxDualStream> stream = list->SaveToStream();
  // The stream is handed on for reading, so it has to stand at its first byte.
  stream->SetPosition(0);
  return stream;
}

// One result per entry: {name, run control (Unassigned: none), error message}.
struct RunReportResultSpec {
  // The error defaults to empty, so {"R", Variant()} describes a report that succeeded and asks
  // for nothing more.
  RunReportResultSpec(AnsiString name_, Variant control_, AnsiString error_ = "")
      : name(std::move(name_)), control(std::move(control_)), error(std::move(error_)) {}
  AnsiString name;
  Variant control;
  AnsiString error;
};
// Writes the specs as a results stream in the given order. The position in the vector becomes the
// result's index, and the task uses that index as the text of its re-run sub-tasks.
Ref<zb::IQxDualStream> RunReportResultsStream(const std::vector<RunReportResultSpec>& specs) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (const RunReportResultSpec& spec : specs) {
    TrwReportResult* result = results->Add();
    result->ReportName = spec.name;
    result->ReportType = TReportType::rtReport;
    result->ErrorMessage = spec.error;
    // An Unassigned control adds no parameter at all, so the task meets a result that really lacks
    // run control and not one with an empty value.
    if (!spec.control.IsEmpty()) result->ReturnValues().AddParam(kRunControlParam, spec.control);
  }
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

// A report's answer: step "Next", the command, no tree of its own, the path, the value.
Variant RunReportCommand(int8_t command, const std::vector<Variant>& path, const Variant& value) {
  // The element order is the protocol: 0 step, 1 command as an 8-bit integer, 2 data tree, 3 path,
  // 4 value. The tests read requests back by the same indexes. An empty path still gives an array,
  // with no elements, so the control keeps its five elements.
  return zb::VarArrayOf({Variant(AnsiString("Next")), Variant(command), Variant::Null(),
                         zb::VarArrayOf(path), value});
}

// The "__RunControl" of the single report of a resubmitted list.
Variant RequestControlOf(const std::string& listBytes) {
  // The bytes are loaded into a fresh list, so the caller sees what was sent and not an object the
  // task may still change.
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  list->LoadFromStream(zb::testing::StreamOf(listBytes));
  EXPECT_EQ(list->Count(), 1);
  return list->GetItem(0)->Params().FindParam(kRunControlParam)->Value();
}

// Reads the run control kept with one of the task's merged results. The result must carry that
// parameter, because the lookup is dereferenced directly.
Variant AccumulatedControlOf(TRunReportQueueTask& task, int32_t index) {
  Ref<TrwReportResults> results = TrwReportResults::CreateFromStream(task.ReportResults);
  // The stream is the task's own object, and reading it moved its position. Going back to 0 lets
  // the next reader start at the front.
  task.ReportResults->SetPosition(0);
  return results->GetItem(index)->ReturnValues().FindParam(kRunControlParam)->Value();
}

// Each test starts from a task whose Run has already recorded sub-task 1 in the helper. Calling
// Finish on the helper then plays the answer of a sub-task, and the test looks at what was added,
// merged or reported as a result.
class RunReportComponent : public ExecTaskFixture {
 protected:
  // A task with three reports, client 12, Priority 100 and ThreadPriority 5, run once.
  Ref<TRunReportQueueTask> NewRunTask(uint64_t seed = 42) {
    // The properties are set before Run because Run builds the first sub-task from them and saves
    // the priority. Destination is left alone here, and tests that need another one set it after
    // this returns.
    Ref<TRunReportQueueTask> task = zb::TComponent::Create<TRunReportQueueTask>(nullptr);
    task->ReportList = RunReportListStream(3);
    task->ClientID = 12;
    task->Priority = 100;
    task->ThreadPriority = 5;
    // The seed decides the order in which a list is fanned out. Two tasks made with the default
    // seed therefore send their requests in the same order.
    task->SetShuffleSeed(seed);
    task->Run();
    return task;
  }
};

TEST_F(RunReportComponent, ThreeReportsGiveOneSubTaskWithInitialRunControl) {
  Ref<TRunReportQueueTask> task = NewRunTask();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  // The entry is read by index next, so a wrong count has to end the test here.
  ASSERT_EQ(helper.added.size(), 1u);
  const TSubTaskRecordingHelper::AddedSubTask& sub = helper.added[0];
  EXPECT_EQ(sub.caption, "Report(s)");
  EXPECT_EQ(sub.kind, 2);
  EXPECT_EQ(sub.clientNumber, 12);
  EXPECT_EQ(sub.methodName, "RunReports");
  EXPECT_EQ(sub.text, "");
  // Run keeps its own copy of the priority, which later resubmissions use even if Priority has
  // been changed meanwhile.
  EXPECT_EQ(task->SavedPriority(), 100);
  Ref<TrwReportList> list = zb::Construct<TrwReportList>();
  list->LoadFromStream(zb::testing::StreamOf(*sub.paramStream));
  ASSERT_EQ(list->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    // Every report starts with {"Init", 0, [Null], [0], Null}: a tree with one empty slot, a path
    // that points at that slot, and no value yet.
    const Variant q = list->GetItem(i)->Params().FindParam(kRunControlParam)->Value();
    ASSERT_EQ(q.ElementCount(), 5u);
    EXPECT_EQ(q.GetElement(0).AsString(), "Init");
    // The variant types are checked along with the values, since a comparison through AsInteger
    // alone would accept an integer of another width.
    EXPECT_EQ(q.GetElement(1).VarType(), zb::varShortInt);
    EXPECT_EQ(q.GetElement(1).AsInteger(), 0);
    EXPECT_TRUE(q.GetElement(2).GetElement(0).IsNull());
    EXPECT_EQ(q.GetElement(3).GetElement(0).VarType(), zb::varByte);
    EXPECT_TRUE(q.GetElement(4).IsNull());
  }
  // The list stream itself now carries the run control.
  EXPECT_EQ(task->ReportList->GetAsString(), *sub.paramStream);
  // A Run Report Thread sub-task refuses to run by itself.
  Ref<TRunReportThreadQueueTask> thread =
      zb::TComponent::Create<TRunReportThreadQueueTask>(nullptr);
  EXPECT_EQ(thread->Priority, 0);
  EXPECT_EQ(zb::ErrorText([&] { thread->Run(); }), "SubTask cannot be performed in this context");
}

// Command 2 stores a list at the path and sends one request per element. Command 3 stores one part
// at its path. When the last slot is filled, the parts go out together in a single request whose
// path is one element shorter.
TEST_F(RunReportComponent, ListCommandFansOutAndPartsResubmitOnceAllAreFilled) {
  Ref<TRunReportQueueTask> task = NewRunTask();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  const Variant list = zb::VarArrayOf({Variant(AnsiString("a")), Variant(AnsiString("b")),
                                       Variant(AnsiString("c")), Variant(AnsiString("d"))});
  // Only R0 carries run control. R1 and R2 are complete, so every new request must stem from
  // report 0.
  helper.Finish(1,
                {RunReportResultsStream({{"R0", RunReportCommand(2, {Variant(uint8_t(0))}, list)},
                                         {"R1", Variant()},
                                         {"R2", Variant()}})});
  // This is a copy of the recorded entries, so they stay usable while later Finish calls add to
  // the helper's own list.
  std::vector<TSubTaskRecordingHelper::AddedSubTask> requests =
      helper.AddedWithMethod("RunReports");
  // Five is the first sub-task plus one request for each of the four list elements.
  ASSERT_EQ(requests.size(), 5u);
  // The requests come in shuffled order. The set shows that no element is missing, while the
  // vector remembers which request got which element, for answering them and for comparing with a
  // second task.
  std::set<int32_t> elements;
  std::vector<int32_t> order;
  // Index 0 is the initial sub-task, so the fanned-out requests start at 1.
  for (size_t k = 1; k < requests.size(); ++k) {
    const TSubTaskRecordingHelper::AddedSubTask& sub = requests[k];
    EXPECT_EQ(sub.caption, "Request");
    // The text is the index of the report among the results. It ties the answer of this sub-task
    // to the result it belongs to.
    EXPECT_EQ(sub.text, "0");
    EXPECT_EQ(sub.priority, 5);  // ThreadPriority
    const Variant q = RequestControlOf(*sub.paramStream);
    EXPECT_EQ(q.GetElement(0).AsString(), "Next");
    // The report answered with command 2, but the request goes out with the command set back to 0.
    EXPECT_EQ(q.GetElement(1).AsInteger(), 0);
    // Each request carries the whole list in slot 0 of the tree, and only the path differs: path
    // [0, 2] leads to "c".
    EXPECT_EQ(q.GetElement(2).GetElement(0), list);
    ASSERT_EQ(q.GetElement(3).ElementCount(), 2u);
    EXPECT_EQ(q.GetElement(3).GetElement(0).AsInteger(), 0);
    order.push_back(q.GetElement(3).GetElement(1).AsInteger());
    elements.insert(order.back());
  }
  // Four requests that yield four different elements mean that each element was asked for once.
  EXPECT_EQ(elements, (std::set<int32_t>{0, 1, 2, 3}));
  // The same seed gives the same order.
  Ref<TRunReportQueueTask> again = NewRunTask();
  // Request k + 1 of this task is compared with the order recorded from the first one, because
  // entry 0 is again the initial sub-task.
  SubTaskHelperOf(*again).Finish(
      1, {RunReportResultsStream({{"R0", RunReportCommand(2, {Variant(uint8_t(0))}, list)}})});
  for (size_t k = 0; k < 4; ++k)
    EXPECT_EQ(RequestControlOf(*SubTaskHelperOf(*again).added[k + 1].paramStream)
                  .GetElement(3)
                  .GetElement(1)
                  .AsInteger(),
              order[k]);

  // The accumulated result waits with an empty array of four.
  const Variant waiting = AccumulatedControlOf(*task, 0);
  // Slot 0 of the tree now holds the collecting array in place of the list. Its elements stay
  // Unassigned until their parts arrive.
  const Variant slots = waiting.GetElement(2).GetElement(0);
  ASSERT_EQ(slots.ElementCount(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(slots.ElementAt(i).IsEmpty());

  // Part results: nothing is resubmitted until all four have arrived.
  const std::string firstRequest = *requests[1].paramStream;
  // Request k was sent for element order[k - 1], so its answer goes to path [0, element]. Element
  // 2, for instance, answers "part2". The arrival order is the shuffled one, which makes the parts
  // land out of sequence.
  for (size_t k = 1; k < requests.size(); ++k) {
    const int32_t element = order[k - 1];
    helper.Finish(
        requests[k].number,
        {RunReportResultsStream(
            {{"R0", RunReportCommand(3, {Variant(int32_t(0)), Variant(element)},
                                     Variant(AnsiString("part") + char('0' + element)))}})});
    // After parts 1 to 3 the count stays at five, and part 4 brings the sixth sub-task with the
    // collected values.
    EXPECT_EQ(helper.added.size(), k < 4 ? 5u : 6u) << "after part " << k;
  }
  const TSubTaskRecordingHelper::AddedSubTask& whole = helper.added.back();
  EXPECT_EQ(whole.caption, "Request");
  EXPECT_EQ(whole.text, "0");
  EXPECT_EQ(whole.priority, 100);  // the saved priority
  const Variant q = RequestControlOf(*whole.paramStream);
  // The path has dropped from [0, element] to [0], so it now points at the whole array of parts.
  ASSERT_EQ(q.GetElement(3).ElementCount(), 1u);
  EXPECT_EQ(q.GetElement(3).GetElement(0).AsInteger(), 0);
  // The parts must stand at their element index whatever order they arrived in: slot 0 holds
  // "part0" and slot 3 holds "part3".
  const Variant parts = q.GetElement(2).GetElement(0);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(parts.GetElement(i).AsString(), AnsiString("part") + char('0' + i));
  // A resubmitted copy did not change when the request value changed afterwards.
  EXPECT_EQ(requests[1].stream->GetAsString(), firstRequest);
  // Nothing in the normal course of a fan-out may be reported as a failed re-run.
  EXPECT_TRUE(task->Exceptions->Lines().empty());
  EXPECT_TRUE(helper.handedTexts.empty());
}

// Command 1 writes the value at the path and sends the report again. With path [0] and value 9,
// the tree's only slot turns from Null into 9.
TEST_F(RunReportComponent, RunAgainPutsTheValueAtThePathAndResubmits) {
  Ref<TRunReportQueueTask> task = NewRunTask();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  task->Priority = 7;  // changed while running: the saved priority comes back
  // The three results cover the three outcomes: R0 is finished, R1 asks for another run, and R2
  // failed and so is not resubmitted.
  helper.Finish(1, {RunReportResultsStream(
                       {{"R0", Variant()},
                        {"R1", RunReportCommand(1, {Variant(uint8_t(0))}, Variant(int32_t(9)))},
                        {"R2", Variant(), "failed"}})});
  // Only R1 adds a sub-task to the initial one.
  ASSERT_EQ(helper.added.size(), 2u);
  EXPECT_EQ(helper.added[1].text, "1");
  EXPECT_EQ(helper.added[1].priority, 100);
  const Variant q = RequestControlOf(*helper.added[1].paramStream);
  EXPECT_EQ(q.GetElement(2).GetElement(0).AsInteger(), 9);
  Ref<TrwReportList> sent = zb::Construct<TrwReportList>();
  sent->LoadFromStream(zb::testing::StreamOf(*helper.added[1].paramStream));
  EXPECT_EQ(sent->GetItem(0)->NBR, 101);  // a copy of report 1
  // The re-run's result replaces result 1.
  helper.Finish(2, {RunReportResultsStream({{"R1 again", Variant()}})});
  Ref<TrwReportResults> merged = TrwReportResults::CreateFromStream(task->ReportResults);
  // The count stays at three because the new result takes the place of the old one and is not
  // appended.
  ASSERT_EQ(merged->Count(), 3);
  EXPECT_EQ(merged->GetItem(1)->ReportName, "R1 again");
  EXPECT_EQ(merged->GetItem(2)->ErrorMessage, "failed");
  // A re-run answering with an error hands its index text on.
  helper.Finish(3, {RunReportResultsStream({{"R2", Variant(), "again"}}), "", "s", false, "2"});
  EXPECT_EQ(helper.handedTexts, (std::vector<AnsiString>{"2"}));
  // An error inside a report's result is not a failure to follow its run control, so no exception
  // line is added.
  EXPECT_TRUE(task->Exceptions->Lines().empty());
}

// A re-run that failed (an error in its result, or a message of the sub-task) replaces the
// report's earlier result, so the user sees the failure and not the stale result.
TEST_F(RunReportComponent, AFailedRerunStoresItsResult) {
  // The two rows fail by different routes: the first has an error in the result itself, the second
  // a message of the sub-task beside a result without an error.
  const struct {
    const char* name;
    const char* error;
    const char* message;
  } cases[] = {{"error", "out of paper", ""}, {"message", "", "Server busy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TRunReportQueueTask> task = NewRunTask();
    TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
    helper.Finish(1, {RunReportResultsStream(
                         {{"R0", Variant()},
                          {"R1", RunReportCommand(1, {Variant(uint8_t(0))}, Variant(int32_t(9)))},
                          {"R2", Variant()}})});
    ASSERT_EQ(helper.added.size(), 2u);
    helper.Finish(2, {RunReportResultsStream({{"R1 retried", Variant(), c.error}}), c.message, "s",
                      false, "1"});
    // Both routes hand on the index text of the failed report.
    EXPECT_EQ(helper.handedTexts, (std::vector<AnsiString>{"1"}));
    Ref<TrwReportResults> merged = TrwReportResults::CreateFromStream(task->ReportResults);
    ASSERT_EQ(merged->Count(), 3);
    EXPECT_EQ(merged->GetItem(1)->ReportName, "R1 retried");
    // In the message case the expected text is empty: the sub-task's message is not copied into
    // the stored result.
    EXPECT_EQ(merged->GetItem(1)->ErrorMessage, c.error);
    // The neighbours keep their names, which shows that only index 1 was replaced.
    EXPECT_EQ(merged->GetItem(0)->ReportName, "R0");
    EXPECT_EQ(merged->GetItem(2)->ReportName, "R2");
    EXPECT_EQ(helper.added.size(), 2u);  // a failed re-run is not run again
  }
}

// Two kinds of failure are covered: re-run answers that cannot be matched to a report, and
// first-run controls whose path or value does not fit the tree. Controls of another shape, or with
// command 0, are passed over in silence.
TEST_F(RunReportComponent, RunControlThatCannotBeFollowedIsAFailedRerunOrIgnored) {
  // With firstRun set, the results answer sub-task 1 and text is not used. Otherwise a plain first
  // answer with one report comes first, and the results then arrive as a re-run under the given
  // text.
  struct Case {
    const char* name;
    bool firstRun;
    std::vector<RunReportResultSpec> results;
    AnsiString text;    // of a re-run
    AnsiString handed;  // "" when nothing is handed on
    // An empty reason means that only the start of the exception line is compared.
    AnsiString reason = "";
  };
  const Variant v(int32_t(1));
  const AnsiString kNoSuchReport = "no such report among the results";
  // The tree starts as [Null], so path [3] lies past its single slot and path [0, 0] tries to
  // enter a value that is no array. A list command with the value 1 has nothing to fan out, and a
  // part with an empty path has no parent to be stored in. The control with four elements is one
  // short of the expected five.
  const Case cases[] = {
      {"re-run without a result", false, {}, "0", "0", "the run returned no result"},
      {"index beyond the results", false, {{"R", Variant()}}, "7", "7", kNoSuchReport},
      // One result: index 1 is the first past the list.
      {"index equal to the count", false, {{"R", Variant()}}, "1", "1", kNoSuchReport},
      {"index that is no number", false, {{"R", Variant()}}, "x", "x", kNoSuchReport},
      {"path beyond the tree",
       true,
       {{"R", RunReportCommand(1, {Variant(int32_t(3))}, v)}},
       "",
       "0"},
      {"path through a leaf",
       true,
       {{"R", RunReportCommand(1, {Variant(int32_t(0)), Variant(int32_t(0))}, v)}},
       "",
       "0"},
      {"negative path element",
       true,
       {{"R", RunReportCommand(2, {Variant(int32_t(-1))}, v)}},
       "",
       "0"},
      {"list command without a list",
       true,
       {{"R", RunReportCommand(2, {Variant(int32_t(0))}, v)}},
       "",
       "0"},
      {"part without a parent", true, {{"R", RunReportCommand(3, {}, v)}}, "", "0"},
      {"four elements: ignored",
       true,
       {{"R",
         zb::VarArrayOf({Variant(AnsiString("s")), Variant(int8_t(1)), Variant(), Variant()})}},
       "",
       ""},
      {"command 0: ignored", true, {{"R", RunReportCommand(0, {Variant(int32_t(0))}, v)}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TRunReportQueueTask> task = NewRunTask();
    TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
    if (c.firstRun) {
      helper.Finish(1, {RunReportResultsStream(c.results)});
    } else {
      helper.Finish(1, {RunReportResultsStream({{"R", Variant()}})});
      // The first answer asked for no re-run, so number 9 belongs to no recorded sub-task. The
      // text alone must decide which report is meant.
      helper.Finish(9, {RunReportResultsStream(c.results), "", "s", false, c.text});
    }
    EXPECT_EQ(helper.added.size(), 1u);  // nothing resubmitted
    // Ignored means that no index is handed on and no exception is written either.
    if (c.handed.empty()) {
      EXPECT_TRUE(helper.handedTexts.empty());
      EXPECT_TRUE(task->Exceptions->Lines().empty());
    } else {
      EXPECT_EQ(helper.handedTexts, (std::vector<AnsiString>{c.handed}));
      // The first line is read by index below, so its presence has to be certain.
      ASSERT_EQ(task->Exceptions->Count(), 1);
      // Calling rfind with position 0 tests only the start of the string, so the check is "begins
      // with" and the reason may follow.
      EXPECT_EQ(task->Exceptions->Lines()[0].rfind("Re-run of report " + c.handed + " failed: ", 0),
                0u)
          << task->Exceptions->Lines()[0];
      if (!c.reason.empty()) {
        EXPECT_EQ(task->Exceptions->Lines()[0],
                  "Re-run of report " + c.handed + " failed: " + c.reason);
      }
    }
  }
}

TEST_F(RunReportComponent, ServerMessageBecomesWarningsAndExceptions) {
  // Both lists are compared as a whole, including the header line and the closing empty line.
  struct Case {
    AnsiString message;
    std::vector<AnsiString> warnings, exceptions;
  };
  // What stands before $ENDSTR$ goes to the exceptions and what follows it to the warnings, with
  // $RETURN$ separating lines. Without the marker the whole message is an exception. Each part
  // that has text becomes a block opened by the server's name and closed by an empty line, while
  // an empty part adds nothing.
  const Case cases[] = {
      {"$ENDSTR$late", {"Server: srv1", "late", ""}, {}},
      {"boom", {}, {"Server: srv1", "boom", ""}},
      {"a$RETURN$b$ENDSTR$w1$RETURN$w2",
       {"Server: srv1", "w1", "w2", ""},
       {"Server: srv1", "a", "b", ""}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Ref<TRunReportQueueTask> task = NewRunTask();
    // No results stream is passed, so the message has to be handled even when there is nothing to
    // merge.
    SubTaskHelperOf(*task).Finish(1, {nullptr, c.message});
    EXPECT_EQ(task->Warnings->Lines(), c.warnings);
    EXPECT_EQ(task->Exceptions->Lines(), c.exceptions);
  }
}

// The names of the results a task holds, in order.
std::vector<AnsiString> HeldReportNames(const Ref<zb::IQxDualStream>& stream) {
  Ref<TrwReportResults> results = TrwReportResults::CreateFromStream(stream);
  // The caller often passes the task's own results stream, so it is put back to the start after
  // reading.
  stream->SetPosition(0);
  std::vector<AnsiString> names;
  for (int32_t i = 0; i < results->Count(); ++i) names.push_back(results->GetItem(i)->ReportName);
  return names;
}

// Matches on the beginning of the name, so "mail1 again" is still delivered after a re-run and
// "keep2" stays.
bool NamedForMail(const TrwReportResult& result) { return result.ReportName.rfind("mail", 0) == 0; }

TEST_F(RunReportComponent, MailRoomGetsTheResultsForVmrOnly) {
  Ref<TFakeVmrEngine> engine = InstallMailRoom(true);
  // The callback decides for each result whether the mail room takes it out, and here it takes
  // everything.
  engine->delivers = [](const TrwReportResult&) { return true; };
  // The destination is left at its default, so the mail room must not be called at all.
  Ref<TRunReportQueueTask> preview = NewRunTask();
  SubTaskHelperOf(*preview).Finish(1, {RunReportResultsStream({{"R", Variant()}})});
  EXPECT_EQ(engine->calls, 0);

  // One report: the mail room takes it after the merge, and is handed what is left (nothing)
  // once no sub-task is outstanding. It is delivered once and leaves the task.
  Ref<TRunReportQueueTask> task = NewRunTask();
  // Setting the destination after Run is early enough, because it is consulted when the answer
  // comes in.
  task->Destination = TrwReportDestination::rdtVMR;
  SubTaskHelperOf(*task).Finish(1, {RunReportResultsStream({{"R", Variant()}})});
  EXPECT_EQ(engine->submittedNames, (std::vector<std::vector<AnsiString>>{{"R"}, {}}));
  EXPECT_EQ(engine->deliveredNames, (std::vector<AnsiString>{"R"}));
  // The bytes last handed to the mail room are the ones the task holds afterwards.
  EXPECT_EQ(engine->lastResults, task->ReportResults->GetAsString());
  EXPECT_EQ(task->Notes->Lines(), (std::vector<AnsiString>{kMailRoomSubmittedNote}));
  Ref<zb::IQxDualStream> printJob = zb::As<zb::IQxDualStream>(task->PrintJob());
  // The print job is still there when all reports were delivered. It is the results stream itself,
  // now holding an empty set.
  ASSERT_NE(printJob, nullptr);
  EXPECT_EQ(printJob.get(), task->ReportResults.get());
  EXPECT_TRUE(HeldReportNames(printJob).empty());

  // The mail room now answers no and delivers nothing. In that case the task may not add the note
  // about a submission.
  engine->answer = false;
  engine->delivers = nullptr;
  Ref<TRunReportQueueTask> rejected = NewRunTask();
  rejected->Destination = TrwReportDestination::rdtVMR;
  SubTaskHelperOf(*rejected).Finish(1, {RunReportResultsStream({{"R", Variant()}})});
  EXPECT_TRUE(rejected->Notes->Lines().empty());
}

// A mail room that takes out what it delivers gets the set once every re-run is in: a
// report is never delivered before its re-run, and a re-run's result lands on its own
// report whatever the mail room takes. A mail room that refuses keeps the set in the task,
// each report once.
TEST_F(RunReportComponent, TheMailRoomIsHandedOnlyWhatTheTaskStillHolds) {
  Ref<TFakeVmrEngine> engine = InstallMailRoom(true);
  engine->delivers = NamedForMail;
  Ref<TRunReportQueueTask> task = NewRunTask();
  task->Destination = TrwReportDestination::rdtVMR;
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  // Report 1 asks for another run, which holds back the whole set, including mail0, which is
  // already complete.
  helper.Finish(1, {RunReportResultsStream(
                       {{"mail0", Variant()},
                        {"mail1", RunReportCommand(1, {Variant(uint8_t(0))}, Variant(int32_t(9)))},
                        {"keep2", Variant()}})});
  ASSERT_EQ(helper.added.size(), 2u);  // the re-run of report 1 is outstanding
  EXPECT_TRUE(engine->submittedNames.empty());
  EXPECT_EQ(HeldReportNames(task->ReportResults),
            (std::vector<AnsiString>{"mail0", "mail1", "keep2"}));
  helper.Finish(2, {RunReportResultsStream({{"mail1 again", Variant()}})});
  // The first hand-over contains all three reports with the re-run's result in place. The second
  // contains only what the mail room left.
  EXPECT_EQ(engine->submittedNames,
            (std::vector<std::vector<AnsiString>>{{"mail0", "mail1 again", "keep2"}, {"keep2"}}));
  EXPECT_EQ(engine->deliveredNames, (std::vector<AnsiString>{"mail0", "mail1 again"}));
  // Two hand-overs still give a single note.
  EXPECT_EQ(task->Notes->Lines(), (std::vector<AnsiString>{kMailRoomSubmittedNote}));
  EXPECT_EQ(HeldReportNames(zb::As<zb::IQxDualStream>(task->PrintJob())),
            (std::vector<AnsiString>{"keep2"}));
  EXPECT_TRUE(task->Exceptions->Lines().empty());

  // Refused: the whole set stays, once, and no note says otherwise.
  engine->delivers = [](const TrwReportResult&) { return false; };
  // The engine is shared by both tasks, so its record is emptied before the second one starts.
  engine->submittedNames.clear();
  Ref<TRunReportQueueTask> refused = NewRunTask();
  refused->Destination = TrwReportDestination::rdtVMR;
  SubTaskHelperOf(*refused).Finish(
      1, {RunReportResultsStream({{"mailA", Variant()}, {"mailB", Variant()}})});
  // A refused set is offered twice without change. The second offer neither loses nor doubles a
  // report.
  EXPECT_EQ(engine->submittedNames,
            (std::vector<std::vector<AnsiString>>{{"mailA", "mailB"}, {"mailA", "mailB"}}));
  EXPECT_EQ(HeldReportNames(zb::As<zb::IQxDualStream>(refused->PrintJob())),
            (std::vector<AnsiString>{"mailA", "mailB"}));
  EXPECT_TRUE(refused->Notes->Lines().empty());
}

TEST_F(RunReportComponent, WithoutAMailRoomTheSubmissionIsSkipped) {
  // The context is switched before the task is created, so the task never works with a mail room.
  EnterContextWithoutMailRoom();
  Ref<TRunReportQueueTask> task = NewRunTask();
  task->Destination = TrwReportDestination::rdtVMR;
  SubTaskHelperOf(*task).Finish(1, {RunReportResultsStream({{"R", Variant()}})});
  // A missing mail room is not treated as an error: there is neither a note nor an exception.
  EXPECT_TRUE(task->Notes->Lines().empty());
  EXPECT_TRUE(task->Exceptions->Lines().empty());
}

// Each triple is report name, file name and content. The type can be changed so that the same data
// can also be sent as an ordinary report.
Ref<zb::IQxDualStream> AsciiResultsStream(const std::vector<std::array<AnsiString, 3>>& files,
                                          TReportType type = TReportType::rtASCIIFile) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (const auto& [name, fileName, data] : files)
    results->AddResult(name, type, zb::testing::StreamOf(data))->FileName = fileName;
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

TEST_F(RunReportComponent, AsciiResultsAreSavedAndAFailedSaveIsAWarning) {
  zb::testfiles::TempFolder folder("qx-ascii");
  const std::string outside = folder.Path("outside.txt");
  // The link below points at this file, and its content must survive the save.
  zb::testfiles::WriteFile(outside, "keep");
  std::filesystem::create_symlink(outside, folder.Path("link.txt"));
  zb::testfiles::WriteFile(folder.Path("c.txt"), "x");
  // The folders new and sub do not exist yet, so the save has to create them.
  const AnsiString a = folder.Path("new/sub/a.txt");
  const AnsiString link = folder.Path("link.txt");
  // A trailing "+" asks for appending. The file already holds "x", so saving "three" gives
  // "xthree".
  const AnsiString c = folder.Path("c.txt") + "+";

  Ref<TRunReportQueueTask> task = NewRunTask();
  task->Destination = TrwReportDestination::rdtPrinter;
  SubTaskHelperOf(*task).Finish(
      1, {AsciiResultsStream(
             {{"A", a, "one"}, {"B", link, "two"}, {"C", c, "three"}, {"D", "", "four"}})});
  EXPECT_EQ(zb::testfiles::ReadFile(a), "one");
  EXPECT_EQ(zb::testfiles::ReadFile(outside), "keep");  // the link was not followed
  EXPECT_EQ(zb::testfiles::ReadFile(folder.Path("c.txt")), "xthree");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("c.txt+")));
  // The notes repeat the file name as it was given, with the "+" for report C. Report D has no
  // file name and appears in neither the notes nor the warnings.
  EXPECT_EQ(task->Notes->Lines(),
            (std::vector<AnsiString>{"Saved ASCII file for report A. File name is: " + a,
                                     "Saved ASCII file for report C. File name is: " + c}));
  ASSERT_EQ(task->Warnings->Count(), 1);
  // Only the beginning is compared, since the rest is the text of the underlying error.
  EXPECT_EQ(
      task->Warnings->Lines()[0].rfind("Failed to save ASCII file for report B. Given error is: "
                                       "Cannot save ASCII file \"" +
                                           link + "\": ",
                                       0),
      0u)
      << task->Warnings->Lines()[0];

  // Not saved while the helper reports a status, nor for other report types or destinations.
  struct Skip {
    const char* name;
    AnsiString status;
    TrwReportDestination destination;
    TReportType type;
  };
  // Each row breaks one of the three conditions for saving and keeps the other two, so every
  // condition is tested by itself.
  for (const Skip& s :
       {Skip{"status", "busy", TrwReportDestination::rdtPrinter, TReportType::rtASCIIFile},
        Skip{"preview", "", TrwReportDestination::rdtPreview, TReportType::rtASCIIFile},
        Skip{"report", "", TrwReportDestination::rdtPrinter, TReportType::rtReport}}) {
    SCOPED_TRACE(s.name);
    const AnsiString target = folder.Path(std::string(s.name) + ".txt");
    Ref<TRunReportQueueTask> other = NewRunTask();
    other->Destination = s.destination;
    // The status has to be in place before Finish, because the save is decided while the answer is
    // handled.
    SubTaskHelperOf(*other).statusText = s.status;
    SubTaskHelperOf(*other).Finish(1, {AsciiResultsStream({{"A", target, "one"}}, s.type)});
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

// A report that failed on the first run is not followed, whatever run control it returned.
TEST_F(RunReportComponent, AFailedReportsRunControlIsNotFollowed) {
  Ref<TRunReportQueueTask> task = NewRunTask();
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  // Both controls are well formed, one for running again and one for a list of two, so only the
  // error text keeps them from being followed.
  helper.Finish(
      1, {RunReportResultsStream(
             {{"R0", RunReportCommand(1, {Variant(uint8_t(0))}, Variant(int32_t(9))), "failed"},
              {"R1",
               RunReportCommand(2, {Variant(uint8_t(0))},
                                zb::VarArrayOf({Variant(int32_t(1)), Variant(int32_t(2))})),
               "failed too"}})});
  EXPECT_EQ(helper.added.size(), 1u);
  EXPECT_TRUE(helper.handedTexts.empty());
  EXPECT_TRUE(task->Exceptions->Lines().empty());
  // Its result keeps the run control it returned.
  EXPECT_EQ(AccumulatedControlOf(*task, 0).GetElement(1).AsInteger(), 1);
}

// ASCII files are saved once nothing is outstanding: not while a re-run runs, then once,
// with the re-run's file among them.
TEST_F(RunReportComponent, AsciiResultsWaitForTheReruns) {
  zb::testfiles::TempFolder folder("qx-ascii");
  const AnsiString first = folder.Path("first.txt");
  const AnsiString again = folder.Path("again.txt");
  Ref<TRunReportQueueTask> task = NewRunTask();
  task->Destination = TrwReportDestination::rdtPrinter;
  TSubTaskRecordingHelper& helper = SubTaskHelperOf(*task);
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  // The results are built by hand because report B needs both a file name and a run control, and
  // neither stream helper sets the two together.
  results->AddResult("A", TReportType::rtASCIIFile, zb::testing::StreamOf("one"))->FileName = first;
  results->AddResult("B", TReportType::rtASCIIFile, zb::testing::StreamOf("two"))->FileName = again;
  results->GetItem(1)->ReturnValues().AddParam(
      kRunControlParam, RunReportCommand(1, {Variant(uint8_t(0))}, Variant(int32_t(9))));
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  helper.Finish(1, {stream});
  ASSERT_EQ(helper.added.size(), 2u);  // the re-run of report 1
  // Report A is complete, but its file waits as well while the re-run of B is outstanding.
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(task->Notes->Lines().empty());
  helper.Finish(2, {AsciiResultsStream({{"B", again, "two again"}})});
  EXPECT_EQ(zb::testfiles::ReadFile(first), "one");
  // The file holds the re-run's data, which has replaced "two" in the results before anything was
  // saved.
  EXPECT_EQ(zb::testfiles::ReadFile(again), "two again");
  // One note per report shows that the first answer and the re-run did not each lead to a save.
  EXPECT_EQ(task->Notes->Lines(),
            (std::vector<AnsiString>{"Saved ASCII file for report A. File name is: " + first,
                                     "Saved ASCII file for report B. File name is: " + again}));
}

TEST(AsciiFileWriter, TargetsAndRefusals) {
  // Surrounding blanks are dropped first and then the "+", so " /tmp/a.txt+ " gives the plain
  // path.
  EXPECT_EQ(AsciiFileTargetOf(" /tmp/a.txt+ ").path, "/tmp/a.txt");
  EXPECT_TRUE(AsciiFileTargetOf("/tmp/a.txt+").append);
  // A "+" inside the name belongs to the name. It asks for appending only at the end.
  EXPECT_FALSE(AsciiFileTargetOf("/tmp/a+b.txt").append);
  // A name of blanks counts as no name, yet the message quotes it as it was passed.
  EXPECT_EQ(zb::ErrorText([] { SaveAsciiFile("  ", zb::testing::StreamOf("x")); }),
            "Cannot save ASCII file \"  \": no file name");
  zb::testfiles::TempFolder folder("qx-ascii");
  // A folder where the file should be is refused; replacing an existing file truncates it.
  std::filesystem::create_directory(folder.Path("dir"));
  EXPECT_THROW(SaveAsciiFile(folder.Path("dir"), zb::testing::StreamOf("x")), zb::EOSError);
  zb::testfiles::WriteFile(folder.Path("f.txt"), "longer text");
  Ref<zb::IQxDualStream> data = zb::testing::StreamOf("new");
  // The data stands at position 2 on purpose. Writing from there would give "w", so the expected
  // "new" shows that the save starts at the first byte.
  data->SetPosition(2);
  EXPECT_EQ(SaveAsciiFile(folder.Path("f.txt"), data), folder.Path("f.txt"));
  EXPECT_EQ(zb::testfiles::ReadFile(folder.Path("f.txt")), "new");
  // The save leaves the data stream rewound, ready for another reader.
  EXPECT_EQ(data->Position(), 0);
}

}  // namespace
}  // namespace qx::test
