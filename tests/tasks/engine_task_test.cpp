// The task engine in one process: phases and routing, the waiting state, finishing and
// notification, files, restore, defaults and properties.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/object_stream_bytes.h"
#include "classlib/util/date_utils.h"
#include "support/tasks/engine_fixture.h"
#include "tasks/engine/task_files.h"

namespace qx::test {
namespace {

// The initializer runs during the program's static set-up, before a test body here starts, so the
// tests can construct framework objects without a set-up step of their own.
const bool kEngineTaskEnv = InstallFrameworkEnvironment();

namespace fs = std::filesystem;
using zb::Variant;

// The fixture clock (46373.5, noon on that day) as the task log prints it. The three trailing
// spaces are part of it: they separate the stamp from the entry's text in the expected logs.
const char kNoonStamp[] = "12/17/26 12:00:00 pm   ";

// Drops the request IDs from PhasesRun() and keeps the order in which the phases ran.
std::vector<AnsiString> PhaseNames(TqxTestEngineTask& task) {
  std::vector<AnsiString> names;
  for (const auto& [name, ids] : task.PhasesRun()) names.push_back(name);
  return names;
}

// The cast gives null when the item at index is of another class, and callers dereference the
// result unchecked, so pass an index that is known to hold a request. The temporary from Get()
// lives until the end of the expression, long enough for the new Ref to be built from its pointer.
Ref<TqxTaskRequest> RequestAt(TqxCustomTask& task, int32_t index) {
  return Ref<TqxTaskRequest>(dynamic_cast<TqxTaskRequest*>(task.GetRequests()->Get(index).get()));
}

std::string FileBytes(const std::string& path) { return ReadOwnerOnlyFile(path); }

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture for tests that drive one task step by step, with helpers that act out a crash. The order
// matters: CopyQueueTo while the task is still running, Terminate the live task, RestoreQueueFrom
// to undo what the termination did to the files, then ReopenedTask for a new object on the old
// files.
class EngineTask : public EngineFixture {
 protected:
  // The crash: the queue folder as it is now, copied aside.
  void CopyQueueTo(const std::string& backup) {
    // Without the recursive option the work folders, with their snapshots and Phase folders, would
    // be missing from the copy. The target folder is created by the copy, but its parent must
    // exist.
    fs::copy(queue->Dir(), backup, fs::copy_options::recursive);
  }
  // The restart: task `number`'s files back from the copy.
  void RestoreQueueFrom(const std::string& backup, const std::string& number = "7") {
    // Clears what the live task left, since files newer than the copy would mix with the restored
    // ones and the recursive copy fails on a file that already exists. A folder that is already
    // gone is no error here.
    fs::remove_all(queue->Path(number));
    fs::copy(backup + "/" + number, queue->Path(number), fs::copy_options::recursive);
    // The state file is still there after a termination, and copy_file fails on an existing target
    // unless told to overwrite.
    fs::copy_file(backup + "/" + number + ".tsk", StateFile(number + ".tsk"),
                  fs::copy_options::overwrite_existing);
  }
  // A task read back from its state file and opened on it, as the queue does after a restart.
  Ref<TqxTestEngineTask> ReopenedTask(TqxTestEngineTask::Script script = nullptr,
                                      const std::string& name = "7.tsk") {
    Ref<TqxTestEngineTask> task = NewTask(std::move(script));
    Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
    stream->SetAsString(FileBytes(StateFile(name)));
    // Reading has to begin at the first byte, wherever filling the stream left the position.
    stream->SetPosition(0);
    task->ReadFromStream(*stream);
    // Open comes after the read because it depends on the state just loaded: for a task read as
    // finished it creates no work folder, and for another it restores from the folder beside the
    // state file.
    task->Open(StateFile(name));
    return task;
  }
};

TEST(EngineTaskFiles, AFileIsReplacedWholeOrNotAtAll) {
  zb::testfiles::TempFolder folder("qx-task-files");
  const std::string file = folder.Path("7.tsk");
  WriteOwnerOnlyFile(file, "old state");
  ::chmod(file.c_str(), 0644);
  // A second name for the old file keeps the old bytes: the file is replaced, not rewritten.
  fs::create_hard_link(file, folder.Path("old"));
  WriteOwnerOnlyFile(file, "new state!");
  EXPECT_EQ(FileBytes(file), "new state!");
  EXPECT_EQ(FileBytes(folder.Path("old")), "old state");
  // The old file was opened up to 0644 above, so 0600 shows that the replacement brings its own
  // mode instead of taking over the old one.
  EXPECT_EQ(ModeOf(file), 0600u);

  // A write that fails half-way (here at a file size limit of 4 bytes, in a child process)
  // leaves the file as it was and nothing beside it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so neither the test framework's shutdown nor the TempFolder
  // destructor runs in it; the latter would delete the folder the parent still checks. Exit code 0
  // stands for the expected EOSError, 1 for a write that went through.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 4 bytes, and an ordinary process cannot raise a hard limit
    // again, which is why this happens in a child. With SIGXFSZ ignored, the oversized write
    // returns an error instead of killing the process.
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteOwnerOnlyFile(file, std::string(64, 'x'));
    } catch (const zb::EOSError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a child
  // killed by a signal fails the check too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileBytes(file), "new state!");
  EXPECT_EQ(FolderNames(folder.Dir()), (std::vector<std::string>{"7.tsk", "old"}));

  // A link at the name is refused and not followed.
  fs::create_symlink(folder.Path("elsewhere"), folder.Path("8.tsk"));
  // The link points at a name that does not exist, so a write that followed it would create
  // "elsewhere". Its absence afterwards proves that the link was not followed.
  EXPECT_THROW(WriteOwnerOnlyFile(folder.Path("8.tsk"), "x"), zb::EOSError);
  EXPECT_FALSE(fs::exists(folder.Path("elsewhere")));
  EXPECT_TRUE(fs::is_symlink(folder.Path("8.tsk")));
}

// The stamp uses a 12-hour clock: hour 0 prints as 12 am and hour 12 as 12 pm. The hour has no
// leading zero while minutes and seconds do, so 9:05:07 stays "9:05:07".
TEST(EngineLogStamp, AroundNoonAndMidnight) {
  const double day = zb::EncodeDate(2026, 1, 5);
  const struct {
    int h, m, s;
    const char* text;
  } cases[] = {
      {0, 0, 0, "01/05/26 12:00:00 am"},    {0, 0, 1, "01/05/26 12:00:01 am"},
      {11, 59, 59, "01/05/26 11:59:59 am"}, {12, 0, 0, "01/05/26 12:00:00 pm"},
      {12, 0, 1, "01/05/26 12:00:01 pm"},   {23, 59, 59, "01/05/26 11:59:59 pm"},
      {9, 5, 7, "01/05/26 9:05:07 am"},
  };
  // Day and time of day are added into one double, so the cases a second away from noon and
  // midnight also show that rounding does not push 11:59:59 over to 12:00:00.
  for (const auto& c : cases)
    EXPECT_EQ(TaskLogStamp(day + zb::EncodeTime(c.h, c.m, c.s, 0)), c.text) << c.text;
}

TEST_F(EngineTask, ConstructionDefaults) {
  Ref<TqxTestEngineTask> task = NewTask();
  EXPECT_EQ(task->GetID().size(), 32u);
  EXPECT_EQ(task->GetPriority(), 1000);
  EXPECT_EQ(task->GetDaysToStayInQueue(), 3);
  // User and domain are taken from the account in the thread's context at construction; the next
  // test removes that context and gets empty strings.
  EXPECT_EQ(task->GetUser(), "alice");
  EXPECT_EQ(task->GetDomain(), "dom");
  EXPECT_EQ(task->GetState(), kTaskQueued);
  EXPECT_EQ(task->GetTaskType(), kTestEngineTaskType);
}

TEST_F(EngineTask, ConstructionWithoutAccountGivesEmptyCredentials) {
  // Has to happen before NewTask, because the constructor is what reads the context.
  manager->SetThreadContext(nullptr);
  Ref<TqxTestEngineTask> task = NewTask();
  EXPECT_EQ(task->GetUser(), "");
  EXPECT_EQ(task->GetDomain(), "");
  // Puts the fixture's context back for whatever runs later on this thread. The checks above are
  // EXPECTs, so this line is reached even when one of them fails.
  manager->SetThreadContext(context);
}

TEST_F(EngineTask, BeginOnlyTaskFinishesInItsFirstStep) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
  // Begin leaves no request behind, so there is nothing to wait for and the same step goes on
  // through End to the finish. False alone does not mean finished: a task waiting for resources
  // returns it as well.
  EXPECT_FALSE(task->RunTask());
  EXPECT_EQ(task->GetState(), kTaskFinished);
  EXPECT_EQ(task->GetStatus(), kStatusFinishedSuccessfully);
  EXPECT_EQ(task->GetStartTime(), kEngineTestNow);
  // Log entries are separated by a leading "\r", so the text starts with one. The comparison is
  // exact and pins the order Begin, End, finished.
  EXPECT_EQ(task->GetLog(), std::string("\r") + kNoonStamp + "Phase \"Begin\" activated\r" +
                                kNoonStamp + "Phase \"End\" activated\r" + kNoonStamp +
                                "Task finished");
  EXPECT_EQ(task->GetLastChange(), kEngineTestNow);
}

TEST_F(EngineTask, CanStartFalseLeavesTheTaskAsItWas) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->SetCanStart(false);
  // True asks for another step later. The refusal comes before any work: no phase is counted,
  // nothing is logged and the state stays queued.
  EXPECT_TRUE(task->RunTask());
  EXPECT_EQ(task->GetState(), kTaskQueued);
  EXPECT_EQ(task->GetPhaseCounter(), 0);
  EXPECT_TRUE(task->GetLog().empty());
}

// A merge phase runs once for a whole route, and only when the requests that name it have
// finished. The two route names differ in case and still count as one route.
TEST_F(EngineTask, MergeWaitsForEveryRequestOfTheRoute) {
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase != "Begin") return;
    // With an empty first argument nothing is called remotely, and the request is already finished
    // after the first step, while "Remote" keeps executing until its return is delivered.
    t.Add("", "Collect.Merge", 0, "", "A");
    t.Add("Remote", "collect.merge", 0, "", "B");
  });
  EXPECT_TRUE(task->RunTask());
  EXPECT_EQ(RequestAt(*task, 0)->GetState(), kRequestFinished);
  EXPECT_EQ(RequestAt(*task, 1)->GetState(), kRequestExecuting);
  // A step taken while B is still out must change nothing, even though A has finished.
  EXPECT_TRUE(task->RunTask());
  EXPECT_EQ(PhaseNames(*task), std::vector<AnsiString>{"Begin"});
  // The second returns: the phase runs once with both, in collection order.
  Ref<zb::TzbListOfValues> results = zb::Construct<zb::TzbListOfValues>();
  // Plays the remote side's answer by hand, with the request's current call ID and an empty result
  // list. That finishes B and completes the route, so the next step can run Collect.
  RequestAt(*task, 1)->AsyncCallReturn(RequestAt(*task, 1)->GetCallID(), results);
  EXPECT_FALSE(task->RunTask());
  auto phases = task->PhasesRun();
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases[1].first, "Collect");
  EXPECT_EQ(phases[1].second, (std::vector<AnsiString>{"A", "B"}));
  EXPECT_EQ(task->GetStatus(), kStatusFinishedSuccessfully);
}

TEST_F(EngineTask, StopAndForkSuffixesIgnoreCase) {
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase != "Begin") return;
    // The fork is added before the stop, yet Collect runs before Work below, so stops are routed
    // ahead of forks whatever their place in the collection. The odd spellings check that the
    // suffix is matched without regard to case.
    t.Add("", "Work.fork", 0, "", "X");
    t.Add("", "Collect.STOP", 0, "", "Y");
  });
  EXPECT_TRUE(task->RunTask());
  EXPECT_FALSE(task->RunTask());
  auto phases = task->PhasesRun();
  ASSERT_EQ(phases.size(), 3u);
  EXPECT_EQ(phases[1], (std::pair<AnsiString, std::vector<AnsiString>>{"Collect", {"Y"}}));
  EXPECT_EQ(phases[2], (std::pair<AnsiString, std::vector<AnsiString>>{"Work", {"X"}}));
  // The stopped request stays, its route cleared; the forked one left the task.
  ASSERT_EQ(task->GetRequests()->GetCount(), 1);
  EXPECT_EQ(RequestAt(*task, 0)->GetID(), "Y");
  EXPECT_EQ(RequestAt(*task, 0)->GetRouteName(), "");
}

// The collection is F1, S1, F2, S2. The stops are taken forwards, giving S1, S2, and the forks
// backwards, giving F2, F1. A fork leaves the collection when it is routed, and a walk from the
// end does not shift the items still to be visited.
TEST_F(EngineTask, StopsGoFirstToLastThenForksLastToFirst) {
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase != "Begin") return;
    t.Add("", "Work.Fork", 0, "", "F1");
    t.Add("", "Work.Stop", 0, "", "S1");
    t.Add("", "Work.Fork", 0, "", "F2");
    t.Add("", "Work.Stop", 0, "", "S2");
  });
  EXPECT_TRUE(task->RunTask());
  EXPECT_FALSE(task->RunTask());
  using Phase = std::pair<AnsiString, std::vector<AnsiString>>;
  // Four requests for the same phase give four runs with one ID each, unlike a merge, which would
  // give a single run with four.
  EXPECT_EQ(
      task->PhasesRun(),
      (std::vector<Phase>{
          {"Begin", {}}, {"Work", {"S1"}}, {"Work", {"S2"}}, {"Work", {"F2"}}, {"Work", {"F1"}}}));
}

TEST_F(EngineTask, NoRequestStartsWhileTheSharedDatabasesAreOff) {
  // The check captures this flag by reference, so changing it later switches the databases back on
  // for the running task. It is declared before the task and therefore outlives it.
  bool off = true;
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("Remote", "Collect.Merge", 0, "", "R");
  });
  task->SetSharedDatabaseCheck([&off] { return off; });
  // Begin itself still runs, which is why request 0 exists below; it is the start of the request
  // that is held back. The task goes into the waiting state and no call reaches the async
  // functions.
  EXPECT_FALSE(task->RunTask());
  EXPECT_EQ(task->GetState(), kTaskWaitingForResources);
  EXPECT_EQ(RequestAt(*task, 0)->GetState(), kRequestWaiting);
  EXPECT_TRUE(asyncFunctions->Calls().empty());
  off = false;
  // The held request starts on the next step without Begin running again, so exactly one call is
  // recorded.
  EXPECT_TRUE(task->RunTask());
  EXPECT_EQ(task->GetState(), kTaskExecuting);
  EXPECT_EQ(RequestAt(*task, 0)->GetState(), kRequestExecuting);
  EXPECT_EQ(asyncFunctions->Calls(), std::vector<std::string>{"call Remote"});
  task->Terminate();
}

// A crash after a stopped request's phase ran: while another request runs (the files of
// the new phase written), or before the new phase's files and snapshot were written (the
// files of the phase before). The phase does not run again after the restore.
TEST_F(EngineTask, AStoppedRequestIsRoutedOnceAcrossACrash) {
  // Kept in a variable because the original task and the reopened one both need it: the reopened
  // task is a new object that gets its script from the test.
  auto script = [](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase != "Begin") return;
    t.Add("", "Collect.Stop", 0, "", "S");         // finishes at once
    t.Add("Remote", "Collect.Merge", 0, "", "L");  // runs on
  };
  for (const bool beforeTheNewFiles : {false, true}) {
    SCOPED_TRACE(beforeTheNewFiles ? "before the new files" : "while another request runs");
    zb::testfiles::TempFolder saved("qx-engine-stop");
    const std::string backup = saved.Path("copy");
    {
      // The block releases the first task before its files are put back, so the old object is gone
      // when the restored one opens them.
      Ref<TqxTestEngineTask> task = NewTask(script);
      task->Open(StateFile());
      EXPECT_TRUE(task->RunTask());
      // Read after the first step, when the phase counter is 1, because the second step replaces
      // this snapshot with one whose counter is 2.
      const std::string snapshotBefore = FileBytes(queue->Path("7/state.tmp"));
      EXPECT_TRUE(task->RunTask());
      using Phase = std::pair<AnsiString, std::vector<AnsiString>>;
      ASSERT_EQ(task->PhasesRun(), (std::vector<Phase>{{"Begin", {}}, {"Collect", {"S"}}}));
      CopyQueueTo(backup);
      task->Terminate();
      // The second round turns the copy back to the moment after Collect ran but before its files
      // existed: Phase2 goes and the older snapshot returns. The Phase1 files stay as the second
      // step left them.
      if (beforeTheNewFiles) {
        fs::remove_all(backup + "/7/Phase2");
        WriteOwnerOnlyFile(backup + "/7/state.tmp", snapshotBefore);
      }
    }
    RestoreQueueFrom(backup);
    Ref<TqxTestEngineTask> task = ReopenedTask(script);
    // The counter comes from the snapshot in the copy: 1 where the older one was put back, 2
    // otherwise.
    EXPECT_EQ(task->GetPhaseCounter(), beforeTheNewFiles ? 1 : 2);
    ASSERT_EQ(task->GetRequests()->GetCount(), 2);
    // The cleared route is what keeps Collect from running twice. It must therefore be on disk
    // before the new phase's files are, or the second round would still find "Collect.Stop" here.
    EXPECT_EQ(RequestAt(*task, 0)->GetRouteName(), "");
    EXPECT_TRUE(task->RunTask());
    // PhasesRun() starts empty in the new object, so this shows that neither Begin nor Collect ran
    // after the restore.
    EXPECT_TRUE(task->PhasesRun().empty());
    EXPECT_EQ(RequestAt(*task, 1)->GetState(), kRequestExecuting);  // the other one runs again
    task->Terminate();
    // The terminated task leaves its state file behind; it is removed so that the next round
    // starts with a new task under the same name.
    fs::remove(StateFile());
  }
}

TEST_F(EngineTask, UnknownPhaseTerminatesTheTask) {
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("", "Nowhere.Fork");
  });
  // The first step runs Begin, where the request finishes at once. The unknown name is noticed in
  // the second step, when the request is routed.
  task->RunTask();
  EXPECT_FALSE(task->RunTask());
  EXPECT_EQ(task->GetState(), kTaskFinished);
  EXPECT_EQ(task->GetStatus(), kStatusFinishedWithExceptions);
  // rfind with position 0 can match only at the start, so comparing with 0 means "begins with".
  // The tests use this form where more text may follow the part they pin.
  EXPECT_EQ(task->GetExceptions().rfind("\rTask phase \"Nowhere\" is not found", 0), 0u);
  EXPECT_NE(task->GetExceptions().find("\rTask has been terminated"), std::string::npos);
  EXPECT_NE(task->GetLog().find("Task terminating"), std::string::npos);
  // Termination empties the collection, whereas a normal finish leaves stopped requests in it.
  EXPECT_EQ(task->GetRequests()->GetCount(), 0);
}

TEST_F(EngineTask, AnAbortTerminatesWithoutItsMessage) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, const AnsiString& phase, auto&) {
    // EAbort is the silent exception: its message is dropped and just the termination line
    // remains, hence the exact comparison. Other exceptions thrown by a phase do leave their
    // message in the text.
    if (phase == "Begin") throw zb::EAbort("Operation aborted");
  });
  EXPECT_FALSE(task->RunTask());
  EXPECT_EQ(task->GetExceptions(), "\rTask has been terminated");
  EXPECT_EQ(task->GetStatus(), kStatusFinishedWithExceptions);
}

// Kept as the engine is specified: a step of a finished task finishes it again.
TEST_F(EngineTask, AStepOfAFinishedTaskFinishesItAgain) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
  task->SetSendEmailNotification(true);
  task->SetNotificationEmail("owner@example.com");
  task->RunTask();
  ASSERT_EQ(mailer->Messages().size(), 1u);
  // The second finish is a full one: it records an exception, turns the successful status into one
  // with exceptions and sends another mail. A caller that steps a finished task therefore notifies
  // the owner again.
  EXPECT_FALSE(task->RunTask());
  EXPECT_EQ(task->GetStatus(), kStatusFinishedWithExceptions);
  EXPECT_EQ(task->GetExceptions().rfind("\rAttempt to run finished task", 0), 0u);
  EXPECT_EQ(mailer->Messages().size(), 2u);
}

// As the table has it, condition 0 mails a clean finish; 1 mails a clean finish but not one with a
// warning; 2 mails on an exception but not on a warning alone; 3 mails on a warning but not on a
// clean finish.
TEST_F(EngineTask, NotificationConditions) {
  const struct {
    uint8_t condition;
    bool warning, exception;
    bool mailed;
  } cases[] = {
      {0, false, false, true},  {1, false, false, true}, {1, true, false, false},
      {2, true, false, false},  {2, false, true, true},  {3, true, false, true},
      {3, false, false, false},
  };
  for (const auto& c : cases) {
    // The fake mailer keeps its messages through the loop, so each case is judged by the
    // difference.
    size_t before = mailer->Messages().size();
    // The script holds a reference to the loop's case, which is sound because the task is run
    // within the same iteration.
    Ref<TqxTestEngineTask> task =
        NewTask([&](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
          if (phase != "Begin") return;
          if (c.warning) t.AddWarning("w");
          if (c.exception) t.AddException("e");
        });
    task->SetSendEmailNotification(true);
    task->SetNotificationEmail("owner@example.com");
    task->SetNotificationCondition(c.condition);
    task->RunTask();
    // The condition is a uint8_t and would print as a character without the cast to int.
    EXPECT_EQ(mailer->Messages().size() - before, c.mailed ? 1u : 0u)
        << int(c.condition) << c.warning << c.exception;
  }
}

// The exceptions are looked at before the warnings; the mail says the same status.
TEST_F(EngineTask, FinishedStatusLooksAtTheExceptionsFirst) {
  const struct {
    bool warning, exception;
    const char* status;
  } cases[] = {{false, false, kStatusFinishedSuccessfully},
               {true, false, kStatusFinishedWithWarnings},
               {false, true, kStatusFinishedWithExceptions},
               {true, true, kStatusFinishedWithExceptions}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const size_t before = mailer->Messages().size();
    Ref<TqxTestEngineTask> task =
        NewTask([&](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
          if (phase != "Begin") return;
          if (c.warning) t.AddWarning("w");
          if (c.exception) t.AddException("e");
        });
    task->SetSendEmailNotification(true);
    task->SetNotificationEmail("owner@example.com");
    task->RunTask();
    EXPECT_EQ(task->GetStatus(), c.status);
    // An ASSERT, because back() on an empty list is undefined and after a missing mail it would
    // show the previous case's message.
    ASSERT_EQ(mailer->Messages().size(), before + 1);
    EXPECT_EQ(mailer->Messages().back().Subject, std::string("Your task ") + c.status);
  }
}

// With SendEmailNotification off no mail goes out, whatever the address and condition.
TEST_F(EngineTask, NoMailWhenNotificationIsOff) {
  for (uint8_t condition = 0; condition <= 3; ++condition) {
    Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
      // An exception does send a mail under condition 2 when notification is on, so here the
      // switch is what holds it back.
      if (phase == "Begin") t.AddException("e");
    });
    task->SetSendEmailNotification(false);
    task->SetNotificationEmail("owner@example.com");
    task->SetNotificationCondition(condition);
    task->RunTask();
    EXPECT_EQ(task->GetState(), kTaskFinished);
  }
  EXPECT_TRUE(mailer->Messages().empty());
}

TEST_F(EngineTask, NotificationMail) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
  task->SetNumber(7);
  task->SetCaption("Nightly");
  task->SetSendEmailNotification(true);
  task->SetNotificationEmail("owner@example.com");
  task->RunTask();
  ASSERT_EQ(mailer->Messages().size(), 1u);
  TFakeEMailer::Sent sent = mailer->Messages()[0];
  EXPECT_EQ(sent.To, "owner@example.com");
  EXPECT_EQ(sent.From, "Queue_manager@example.org");
  EXPECT_EQ(sent.Subject, "Your task Finished Successfully");
  // The body joins number, task type name, caption and status with a line feed followed by a
  // carriage return, in that order. The last line repeats the status used in the subject.
  EXPECT_EQ(sent.Body, "#7\n\rTask Test Engine\n\rNightly\n\rFinished Successfully");
}

TEST_F(EngineTask, FailedOrRefusedMailIsAWarning) {
  // A line break inside an address would start a new header line in the mail, and a tab is a
  // control character too. Such an address is refused: no message is recorded and the task gets
  // the same warning as for a failed delivery.
  for (const char* address : {"owner@example.com\r\nBcc: x@example.com", "a\tb@example.com"}) {
    Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
    task->SetSendEmailNotification(true);
    task->SetNotificationEmail(address);
    task->RunTask();
    EXPECT_EQ(task->GetWarnings(), std::string("\r") + kNotificationFailedWarning);
    // The script adds no warning, so the failed notification alone turns a successful finish into
    // one with warnings.
    EXPECT_EQ(task->GetStatus(), kStatusFinishedWithWarnings);
  }
  EXPECT_TRUE(mailer->Messages().empty());
  mailer->FailWith("SMTP down");
  Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
  task->Open(StateFile());
  task->SetSendEmailNotification(true);
  task->SetNotificationEmail("owner@example.com");
  task->RunTask();
  EXPECT_EQ(task->GetStatus(), kStatusFinishedWithWarnings);
  // The state file was still written and the work folder removed.
  EXPECT_FALSE(fs::exists(queue->Path("7")));
  // The warning is found in the saved state, so the final write of the state file comes after the
  // mail attempt. Writing it earlier would lose the warning.
  EXPECT_NE(FileBytes(StateFile()).find(kNotificationFailedWarning), std::string::npos);
}

TEST_F(EngineTask, OpenNewWritesOwnerOnlyFiles) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->Open(StateFile());
  EXPECT_EQ(task->GetWorkFolder(), queue->Path("7") + "/");
  EXPECT_EQ(ModeOf(StateFile()), 0600u);
  EXPECT_EQ(ModeOf(queue->Path("7")), 0700u);
  EXPECT_EQ(ModeOf(queue->Path("7/state.tmp")), 0600u);
  EXPECT_FALSE(fs::exists(queue->Path("7/new_state.tmp")));
  // The state file holds the task's plain form.
  Ref<TqxTestEngineTask> copy = NewTask();
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(FileBytes(StateFile()));
  stream->SetPosition(0);
  copy->ReadFromStream(*stream);
  EXPECT_EQ(copy->GetID(), task->GetID());
}

TEST_F(EngineTask, OpenOfAFinishedTaskCreatesNothing) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, auto&, auto&) {});
  task->Open(StateFile());
  task->RunTask();
  // Finishing removed the folder. This must hold before the second Open, or the last check could
  // not tell a newly created folder from a leftover one.
  ASSERT_FALSE(fs::exists(queue->Path("7")));
  Ref<TqxTestEngineTask> again = NewTask();
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->SetAsString(FileBytes(StateFile()));
  stream->SetPosition(0);
  again->ReadFromStream(*stream);
  again->Open(StateFile());
  EXPECT_EQ(again->GetState(), kTaskFinished);
  EXPECT_FALSE(fs::exists(queue->Path("7")));
}

TEST_F(EngineTask, SnapshotBytes) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->SetCaption("Cap");
  task->AddNote("n");  // LastChange := the clock; notes are not in the snapshot
  task->Open(StateFile());
  // Numbers are little-endian: e8 03 00 00 is 0x3E8 = 1000. The caption has a one-byte length, the
  // four texts a four-byte one, so the size is 1 + 8 + 4 + 4 + (1 + 3) + 4 * 4 = 37. It is passed
  // explicitly because the bytes contain zeros, which would end a plain C string. "\x03" stands
  // apart from "Cap" because C and a are hex digits and would be read into the escape.
  const std::string expected{
      "\x00"                              // State 0
      "\x00\x00\x00\x00\xb0\xa4\xe6\x40"  // LastChange 46373.5 (0x40E6A4B000000000)
      "\x00\x00\x00\x00"                  // PhaseCounter 0
      "\xe8\x03\x00\x00"                  // Priority 1000
      "\x03"
      "Cap"                // Caption
      "\x00\x00\x00\x00"   // Status ""
      "\x00\x00\x00\x00"   // Log ""
      "\x00\x00\x00\x00"   // Exceptions ""
      "\x00\x00\x00\x00",  // Warnings ""
      37};
  EXPECT_EQ(FileBytes(queue->Path("7/state.tmp")), expected);
}

TEST_F(EngineTask, RestoreAfterACrashKeepsTheRequestOrder) {
  zb::testfiles::TempFolder saved("qx-engine-crash");
  const std::string backup = saved.Path("copy");
  {
    Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
      if (phase != "Begin") return;
      // Twelve requests, because from ten on the order as text differs from the order by number:
      // "request10" sorts before "request2". A restore that went by sorted file names would mix up
      // the collection.
      for (int i = 0; i < 12; ++i) t.Add("Remote", "Collect.Merge", i, "", "R" + std::to_string(i));
    });
    task->SetNumber(7);
    task->Open(StateFile());
    EXPECT_TRUE(task->RunTask());
    Ref<TqxTaskRequest> fifth = RequestAt(*task, 5);
    fifth->AsyncCallReturn(fifth->GetCallID(), zb::Construct<zb::TzbListOfValues>());
    // No step runs between the return and this copy, so the finished state found at index 5 after
    // the restore was written by the return itself.
    CopyQueueTo(backup);
    task->Terminate();
  }
  RestoreQueueFrom(backup);
  Ref<TqxTestEngineTask> task = ReopenedTask();
  EXPECT_EQ(task->GetState(), kTaskWaitingForResources);  // it was executing
  EXPECT_EQ(task->GetPhaseCounter(), 1);
  ASSERT_EQ(task->GetRequests()->GetCount(), 12);
  for (int i = 0; i < 12; ++i) {
    Ref<TqxTaskRequest> request = RequestAt(*task, i);
    EXPECT_EQ(request->GetID(), "R" + std::to_string(i));
    // A finished request keeps its result across the crash. The others were executing, and since
    // their calls are lost with the old process they come back as waiting, ready to be started
    // again.
    EXPECT_EQ(request->GetState(), i == 5 ? kRequestFinished : kRequestWaiting) << i;
  }
  task->Terminate();
}

TEST_F(EngineTask, FailedRestoreFinishesTheTask) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->Open(StateFile());
  // Too short to hold the date that follows the state byte, so the restore runs out of data.
  WriteOwnerOnlyFile(queue->Path("7/state.tmp"), "\x02\x00\x00");
  Ref<TqxTestEngineTask> again = NewTask();
  // The read error does not leave Open. It is recorded as an exception and the task finishes at
  // once, which removes the work folder and saves the error in the state file.
  again->Open(StateFile());
  EXPECT_EQ(again->GetState(), kTaskFinished);
  EXPECT_EQ(again->GetStatus(), kStatusFinishedWithExceptions);
  EXPECT_EQ(again->GetExceptions().rfind("\rTask creation error: Stream read error", 0), 0u);
  EXPECT_FALSE(fs::exists(queue->Path("7")));
  EXPECT_NE(FileBytes(StateFile()).find("Task creation error: "), std::string::npos);
}

// A file cut by a crash ends its own task at the restore; the other tasks restore.
TEST_F(EngineTask, ACutRequestFileEndsOnlyItsTask) {
  zb::testfiles::TempFolder saved("qx-engine-cut");
  const std::string backup = saved.Path("copy");
  auto script = [](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("Remote", "Collect.Merge", 0, "", "R");
  };
  {
    Ref<TqxTestEngineTask> seven = NewTask(script), eight = NewTask(script);
    seven->Open(StateFile("7.tsk"));
    eight->Open(StateFile("8.tsk"));
    EXPECT_TRUE(seven->RunTask());
    EXPECT_TRUE(eight->RunTask());
    CopyQueueTo(backup);
    seven->Terminate();
    eight->Terminate();
  }
  RestoreQueueFrom(backup, "7");
  RestoreQueueFrom(backup, "8");
  // The cut comes after both tasks are restored and touches one request file of task 7; its
  // snapshot is intact, so the error arises while the requests are being read.
  fs::resize_file(queue->Path("7/Phase1/request0.tmp"), 10);

  Ref<TqxTestEngineTask> seven = ReopenedTask(script, "7.tsk");
  EXPECT_EQ(seven->GetState(), kTaskFinished);
  EXPECT_EQ(seven->GetStatus(), kStatusFinishedWithExceptions);
  EXPECT_EQ(seven->GetExceptions().rfind("\rTask creation error: Stream read error", 0), 0u);
  // A task that fails to restore keeps no partly read requests.
  EXPECT_EQ(seven->GetRequests()->GetCount(), 0);
  EXPECT_FALSE(fs::exists(queue->Path("7")));
  EXPECT_NE(FileBytes(StateFile("7.tsk")).find("Task creation error: "), std::string::npos);

  Ref<TqxTestEngineTask> eight = ReopenedTask(script, "8.tsk");
  EXPECT_EQ(eight->GetState(), kTaskWaitingForResources);
  EXPECT_TRUE(eight->GetExceptions().empty());
  ASSERT_EQ(eight->GetRequests()->GetCount(), 1);
  EXPECT_EQ(RequestAt(*eight, 0)->GetID(), "R");
  eight->Terminate();
}

// The work folder's name is the state file's name without its extension. "7" would give a folder
// with the same path as the file itself, and in ".tsk" the leading dot does not begin an
// extension, so both are refused before anything is created.
TEST_F(EngineTask, AStateFileNameWithoutAnExtensionIsRefused) {
  for (const char* name : {"7", ".tsk"}) {
    Ref<TqxTestEngineTask> task = NewTask();
    EXPECT_EQ(zb::ErrorText([&] { task->Open(StateFile(name)); }),
              "The task's state file name \"" + StateFile(name) + "\" has no extension");
    EXPECT_EQ(task->GetStateFileName(), "");
    EXPECT_TRUE(FolderNames(queue->Dir()).empty()) << name;  // nothing was created
  }
  // A name with an extension keeps its folder: the name without the last extension.
  Ref<TqxTestEngineTask> task = NewTask();
  task->Open(StateFile("7.a.tsk"));
  // Only the last extension is dropped, so "7.a.tsk" gets the folder "7.a" and cannot collide with
  // the folder of "7.tsk".
  EXPECT_EQ(FolderNames(queue->Dir()), (std::vector<std::string>{"7.a", "7.a.tsk"}));
  EXPECT_EQ(task->GetWorkFolder(), queue->Path("7.a") + "/");
}

// The zeros after the date fill the rest of a snapshot: phase counter 4, priority 4, empty caption
// 1 and four empty texts of 4 each, 25 bytes. The data is long enough, so it is the date that is
// rejected and not a short read.
TEST_F(EngineTask, SnapshotWithADateOutsideTheCalendarFinishesTheTask) {
  Ref<TqxTestEngineTask> task = NewTask();
  task->Open(StateFile());
  // State 0, LastChange 1e15 (0x430C6BF526340000), then what a snapshot holds after it.
  WriteOwnerOnlyFile(queue->Path("7/state.tmp"), std::string("\x00"
                                                             "\x00\x00\x34\x26\xf5\x6b\x0c\x43",
                                                             9) +
                                                     std::string(4 + 4 + 1 + 4 * 4, '\0'));
  Ref<TqxTestEngineTask> again = NewTask();
  again->Open(StateFile());
  EXPECT_EQ(again->GetState(), kTaskFinished);
  EXPECT_EQ(again->GetExceptions().rfind(
                "\rTask creation error: Invalid date in the task stream: 1000000000000000", 0),
            0u)
      << again->GetExceptions();
  // The rejected date is not kept; finishing stamps the task with the current clock.
  EXPECT_EQ(again->GetLastChange(), kEngineTestNow);
}

// This check decides what may be deleted at the finish. A wrong yes for "/q/" or "/" would take
// the whole queue folder or more with it. Of the pairs here just "/q/7.tsk" with "/q/7/" passes,
// which is the folder TaskWorkFolderOf derives from that name.
TEST_F(EngineTask, WorkFolderOutsideTheStateFolderIsKept) {
  EXPECT_FALSE(TaskWorkFolderRemovable("/x.tsk", "/"));
  EXPECT_FALSE(TaskWorkFolderRemovable("/q/.tsk", "/q/"));
  EXPECT_FALSE(TaskWorkFolderRemovable("/q/7.tsk", "/q/a/b/"));
  EXPECT_FALSE(TaskWorkFolderRemovable("", "/q/7/"));
  EXPECT_FALSE(TaskWorkFolderRemovable("/q/7.tsk", ""));
  EXPECT_TRUE(TaskWorkFolderRemovable("/q/7.tsk", "/q/7/"));
  EXPECT_EQ(TaskWorkFolderOf("/q/7.tsk"), "/q/7/");
  EXPECT_EQ(TaskWorkFolderOf("/q/.tsk"), "/q/.tsk/");
}

TEST_F(EngineTask, ModifyPropertyRewritesTheFiles) {
  Ref<TqxTestEngineTask> task = NewTask([](TqxTestEngineTask& t, const AnsiString& phase, auto&) {
    if (phase == "Begin") t.Add("Remote", "Collect.Merge", 0, "", "R");
  });
  task->Open(StateFile());
  task->RunTask();
  task->ModifyProperty("priority", Variant(int32_t{1234}));
  task->ModifyProperty("Notes", Variant(AnsiString("replaced")));
  task->ModifyProperty("SeenByUser", Variant(true));
  EXPECT_EQ(task->GetPriority(), 1234);
  EXPECT_EQ(task->GetNotes(), "replaced");
  // The new priority is passed on to the call that is already running. It is still the last entry
  // after the two later changes, so Notes and SeenByUser send nothing.
  EXPECT_EQ(asyncFunctions->Calls().back(), "priority S1 1234");
  EXPECT_NE(FileBytes(StateFile()).find("replaced"), std::string::npos);
  EXPECT_TRUE(fs::exists(queue->Path("7/Phase1/request0.tmp")));
  const std::string before = FileBytes(StateFile());
  // Property names match without regard to case, as "priority" shows, but Caption is not among
  // those that can be changed this way. The refusal comes before any write, so the state file
  // stays byte for byte the same.
  EXPECT_THROW(task->ModifyProperty("Caption", Variant(AnsiString("x"))), zb::EAssertionFailed);
  EXPECT_EQ(FileBytes(StateFile()), before);
  task->Terminate();
}

TEST_F(EngineTask, PasswordNeverEntersTheTexts) {
  Ref<TqxTestEngineTask> task = NewTask([](auto&, const AnsiString& phase, auto&) {
    // An ordinary exception's message is copied into the task's text. The password in it is
    // replaced by ***, while the words around it stay readable.
    if (phase == "Begin") throw zb::Exception("login pw1 refused");
  });
  task->RunTask();
  EXPECT_EQ(task->GetExceptions().find("pw1"), std::string::npos);
  EXPECT_NE(task->GetExceptions().find("login *** refused"), std::string::npos);
}

// The queue priority look-ups against the fake database server.
class EngineDefaults : public EngineFixture {
 protected:
  // Adds the mark of a current record to the row, so callers must not pass ACTIVE_RECORD
  // themselves. A row that is not current goes straight to server.Insert.
  void Row(const char* table, std::vector<std::pair<AnsiString, Variant>> values) {
    values.emplace_back("ACTIVE_RECORD", Variant(AnsiString("C")));
    server.Insert(1, table, values);
  }
  // Builds a new task per call, so each look-up starts from the constructor's 1000 and not from an
  // earlier result.
  int32_t Applied() {
    Ref<TqxTestEngineTask> task = NewTask();
    task->ApplyDefaults();
    return task->GetPriority();
  }
  // The task type's name is "Task Test Engine"; the different case here makes the tests below
  // depend on a match that ignores case.
  const Variant method{AnsiString("Task test engine")};
};

TEST_F(EngineDefaults, NoRowGivesTheDefault) { EXPECT_EQ(Applied(), 1000); }

TEST_F(EngineDefaults, SystemRow) {
  Row("SY_QUEUE_PRIORITY", {{"METHOD_NAME", method}, {"PRIORITY", Variant(7)}});
  EXPECT_EQ(Applied(), 7);
}

// Priority 0 in the user's own row counts as no answer, and the search goes on until it reaches
// the system row's 7.
TEST_F(EngineDefaults, ZeroPassesOn) {
  Row("SB_QUEUE_PRIORITY",
      {{"METHOD_NAME", method}, {"PRIORITY", Variant(0)}, {"SB_USER_NBR", Variant(0)}});
  Row("SY_QUEUE_PRIORITY", {{"METHOD_NAME", method}, {"PRIORITY", Variant(7)}});
  EXPECT_EQ(Applied(), 7);
}

// The level decides, not the size: the bureau's 5 beats the system's 7. The bureau row with 3
// belongs to another method and is passed over.
TEST_F(EngineDefaults, BureauRowBeforeSystemRow) {
  Row("SY_QUEUE_PRIORITY", {{"METHOD_NAME", method}, {"PRIORITY", Variant(7)}});
  Row("SB_QUEUE_PRIORITY", {{"METHOD_NAME", method}, {"PRIORITY", Variant(5)}});
  Row("SB_QUEUE_PRIORITY",
      {{"METHOD_NAME", Variant(AnsiString("Other"))}, {"PRIORITY", Variant(3)}});
  EXPECT_EQ(Applied(), 5);
}

// Together with the tests above this gives the full order: user, groups, bureau, system. A
// bureau-wide row is one that names neither a user nor a group.
TEST_F(EngineDefaults, GroupsBeforeBureauAndUserBeforeGroups) {
  Row("SB_QUEUE_PRIORITY", {{"METHOD_NAME", method}, {"PRIORITY", Variant(5)}});
  Row("SB_QUEUE_PRIORITY",
      {{"METHOD_NAME", method}, {"PRIORITY", Variant(9)}, {"SB_SEC_GROUPS_NBR", Variant(3)}});
  Row("SB_QUEUE_PRIORITY",
      {{"METHOD_NAME", method}, {"PRIORITY", Variant(4)}, {"SB_SEC_GROUPS_NBR", Variant(4)}});
  // The membership rows tie user 0 to groups 3 and 4. Both group rows then apply, and of 9 and 4
  // the higher is taken, ahead of the bureau's 5.
  Row("SB_SEC_GROUP_MEMBERS", {{"SB_SEC_GROUPS_NBR", Variant(3)}, {"SB_USER_NBR", Variant(0)}});
  Row("SB_SEC_GROUP_MEMBERS", {{"SB_SEC_GROUPS_NBR", Variant(4)}, {"SB_USER_NBR", Variant(0)}});
  EXPECT_EQ(Applied(), 9);  // the highest of the user's groups
  // A user row that is not current is not read; a current one wins.
  server.Insert(1, "SB_QUEUE_PRIORITY",
                {{"METHOD_NAME", method},
                 {"PRIORITY", Variant(2)},
                 {"SB_USER_NBR", Variant(0)},
                 {"ACTIVE_RECORD", Variant(AnsiString("N"))}});
  EXPECT_EQ(Applied(), 9);
  Row("SB_QUEUE_PRIORITY",
      {{"METHOD_NAME", method}, {"PRIORITY", Variant(11)}, {"SB_USER_NBR", Variant(0)}});
  EXPECT_EQ(Applied(), 11);
}

// A type whose queue method name holds a single quote.
class TqxQuotedEngineTask : public TqxTestEngineTask {
  ZB_CLASS(TqxQuotedEngineTask, TqxTestEngineTask, "Task O'Test")
};

// In an SQL text literal a single quote is written twice, so the name has to go into the condition
// as O''Test. Left single, the quote would end the literal early and the look-up would not find
// the 8.
TEST_F(EngineDefaults, QuotesInTheMethodNameAreDoubled) {
  Row("SY_QUEUE_PRIORITY",
      {{"METHOD_NAME", Variant(AnsiString("task o'test"))}, {"PRIORITY", Variant(8)}});
  // Constructed directly because NewTask returns the base test type, whose method name has no
  // quote.
  Ref<TqxQuotedEngineTask> task = zb::Construct<TqxQuotedEngineTask>();
  task->ApplyDefaults();
  EXPECT_EQ(task->GetPriority(), 8);
}

}  // namespace
}  // namespace qx::test
