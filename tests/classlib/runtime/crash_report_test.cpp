/*
 * Checks what is reported when a process dies of a signal, when an exception escapes main, and
 * when an exception is passed to HandleUnhandledException. The deadly cases run in the crash_peer
 * program, whose wait status, stderr and event log are examined after it ends. The others run in
 * this process and read the log, the dialog hook or the exception object directly. The fixture
 * gives each test a directory of its own and takes the global log away again afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/log_file.h"
#include "classlib/runtime/startup.h"
#include "classlib/runtime/thread_manager.h"
#include "platform/thread_name.h"
#include "support/run_program.h"
#include "support/test_build.h"

namespace zb {
namespace {

namespace fs = std::filesystem;

// What is left of a finished peer. The status is the raw wait status, to be read with WIFSIGNALED
// and WTERMSIG, not an exit code.
struct PeerRun {
  int status = 0;
  std::string stderrText;
};

// Runs crash_peer to its end in the given mode. Its log is dir/crash.log, which stays there for
// the caller to open.
PeerRun RunCrashPeer(const fs::path& dir, const std::string& mode) {
  std::string exe = qx::test::TestBinDir() + "/crash_peer";
  std::string log = (dir / "crash.log").string();
  std::string err = (dir / "stderr.txt").string();
  qx::test::ChildSpec spec;
  spec.program = exe;
  spec.args = {log, mode};
  // With stderr going to a file, nothing has to drain a pipe while Wait blocks.
  spec.error = qx::test::ChildStream::kFile;
  spec.errorFile = err;
  qx::test::TestChild child;
  EXPECT_EQ(child.Start(spec), 0);
  PeerRun run;
  run.status = child.Wait();
  // Opened only after Wait, when the peer can write no more, so the text is complete.
  std::ifstream in(err, std::ios::binary);
  run.stderrText.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    InitClassLibrary();
    // The process ID and the test name keep concurrent runs and tests apart. A directory left by
    // an earlier process with the same ID is removed before use.
    dir_ = fs::temp_directory_path() /
           ("qx_crash_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Drops the global log before its directory goes, since a test may have installed a log that
    // lives there.
    SetGlobalLogFile(nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Each fatal signal ends the peer with that signal and leaves one report in the event log
// and on stderr.
TEST_F(CrashReport, AFatalSignalLeavesItsReportAndEndsTheProcess) {
  struct Case {
    const char* mode;
    int signo;
    const char* name;
  };
  for (Case c : {Case{"segv", SIGSEGV, "SIGSEGV"}, Case{"bus", SIGBUS, "SIGBUS"},
                 Case{"fpe", SIGFPE, "SIGFPE"}, Case{"ill", SIGILL, "SIGILL"},
                 Case{"abort", SIGABRT, "SIGABRT"}}) {
    SCOPED_TRACE(c.mode);
    // The modes share one directory, so the log and its companion file are removed each time.
    // Otherwise the count of one event below would fail from the second mode on.
    fs::remove(dir_ / "crash.log");
    fs::remove(dir_ / "crash.log.ind");
    PeerRun run = RunCrashPeer(dir_, c.mode);
    // WTERMSIG means something only for a process ended by a signal. A peer that survives the
    // raise returns 3 and stops the test here.
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), c.signo);
    const std::string text = "Unexpected error in thread \"Crash Main\"";
    EXPECT_NE(run.stderrText.find(text), std::string::npos) << run.stderrText;
    EXPECT_NE(run.stderrText.find(std::string("Fatal signal ") + c.name), std::string::npos);

    // Opened from the file by this process, so the event must have been written out before the
    // peer died.
    Ref<ILogFile> log = CreateLogFile((dir_ / "crash.log").string());
    ASSERT_EQ(log->GetEventCount(), 1);
    Ref<ILogEvent> e = log->GetEvent(0);
    EXPECT_EQ(e->GetEventType(), 4);
    EXPECT_EQ(e->GetEventClass(), "Internal");
    EXPECT_EQ(e->GetText(), text);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". Other checks here use the same form.
    EXPECT_EQ(e->GetDetails().rfind(std::string("Fatal signal ") + c.name + "\r\n", 0), 0u)
        << e->GetDetails();
    EXPECT_NE(e->GetDetails().find("Stack:"), std::string::npos);
  }
}

// An error escaping main is shown on the console with the stack where it was raised.
TEST_F(CrashReport, AnErrorEscapingTheMainThreadIsShownWithItsRaiseStack) {
  PeerRun run = RunCrashPeer(dir_, "throw");
  ASSERT_TRUE(WIFSIGNALED(run.status));
  // An exception that nobody catches ends in std::terminate and so in abort. The same signal makes
  // a "Fatal signal" report in the abort mode, but here the exception's own text must be the only
  // one.
  EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
  EXPECT_EQ(run.stderrText.rfind("broken in the peer\n", 0), 0u) << run.stderrText;
  EXPECT_NE(run.stderrText.find("TimeStamp: "), std::string::npos);
  EXPECT_NE(run.stderrText.find("Exception class: EReadError"), std::string::npos);
  EXPECT_NE(run.stderrText.find("Stack:\n#0 "), std::string::npos) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Fatal signal"), std::string::npos);  // no second report
}

// The stack text of an exception is where it was raised, not where it is looked at.
TEST_F(CrashReport, StackTextIsTakenWhereTheErrorWasRaised) {
  // Builds the exception one call deeper and returns it, so the place of raising differs from the
  // places that inspect it.
  auto raiseHere = []() -> EReadError { return EReadError("x"); };
  EReadError e = raiseHere();
  ASSERT_GT(e.RaiseFrameCount(), 0);
  // A copy carries the recorded frames along and does not record its own.
  EReadError copy = e;
  EXPECT_EQ(copy.RaiseFrames()[0], e.RaiseFrames()[0]);
  AnsiString first = GetStackInfo(&e, nullptr);
  // Asks from inside another call. A stack taken at the time of asking would differ from the first
  // one.
  AnsiString again = [&] { return GetStackInfo(&e, nullptr); }();
  EXPECT_EQ(first, again);  // the same text from any place that asks
  EXPECT_EQ(first.rfind("Exception class: EReadError\r\nMessage: x\r\nStack:\r\n", 0), 0u);
}

// Objects made only to be asked their class name keep no stack; the scopes nest, and
// exceptions made after them, or on other threads meanwhile, keep theirs.
TEST_F(CrashReport, NoRaiseStackScopeLeavesOutTheStackOnItsThreadOnly) {
  // The optionals let the exceptions be constructed inside the scopes and examined after these
  // have ended.
  std::optional<EReadError> outer, inner, otherThread;
  {
    NoRaiseStackScope scope;
    {
      NoRaiseStackScope nested;
      inner.emplace("inner");
    }
    // The nested scope has ended but the outer one has not, so still no stack is taken. This would
    // fail if the inner scope simply switched recording back on when it ended.
    outer.emplace("outer");
    // Joined at once, so the other thread makes its exception while the scope is open on this one.
    std::thread([&] { otherThread.emplace("other"); }).join();
  }
  EReadError after("after");
  EXPECT_EQ(inner->RaiseFrameCount(), 0);
  EXPECT_EQ(outer->RaiseFrameCount(), 0);
  EXPECT_GT(otherThread->RaiseFrameCount(), 0);
  EXPECT_GT(after.RaiseFrameCount(), 0);
}

TEST_F(CrashReport, SecondaryThreadErrorsAreLoggedAndTheProcessGoesOn) {
  Ref<ILogFile> log = CreateLogFile((dir_ / "threads.log").string());
  SetGlobalLogFile(log);
  bool handled = false;
  uint32_t tid = 0;
  std::thread worker([&] {
    tid = platform::CurrentThreadId();
    SetThreadName(tid, "Worker One");
    try {
      throw EReadError("lost");
    } catch (...) {
      // Called inside the handler, because std::current_exception returns null once the exception
      // is no longer being handled.
      handled = HandleUnhandledException(std::current_exception());
    }
  });
  // Joining the first worker before the second starts fixes the order of the events: the named
  // thread is event 0, the unnamed one event 1.
  worker.join();
  std::thread unnamed([&] {
    tid = platform::CurrentThreadId();
    try {
      throw std::runtime_error("plain");
    } catch (...) {
      HandleUnhandledException(std::current_exception());
    }
  });
  unnamed.join();
  EXPECT_TRUE(handled);
  // The events must be written before they are counted.
  WaitForLogWrites(*log);
  ASSERT_EQ(log->GetEventCount(), 2);
  Ref<ILogEvent> e = log->GetEvent(0);
  EXPECT_EQ(e->GetEventType(), 4);
  EXPECT_EQ(e->GetEventClass(), "Internal");
  EXPECT_EQ(e->GetText(), "Unexpected error in thread \"Worker One\"");
  EXPECT_EQ(e->GetDetails().rfind("Exception class: EReadError\r\nMessage: lost\r\n", 0), 0u);
  // A thread without a name is reported by its ID in decimal. The second thread has overwritten
  // tid, so this is the ID of the unnamed one.
  EXPECT_EQ(log->GetEvent(1)->GetText(),
            "Unexpected error in thread \"" + std::to_string(tid) + "\"");
}

TEST_F(CrashReport, MainThreadErrorsGoToTheApplicationHandlerElseTheDialog) {
  // Static, so the hook lambdas can use them without capturing anything.
  static AnsiString shown;
  static AnsiString handledMessage;
  SetErrorDialogHook([](const AnsiString& text) { shown = text; });
  try {
    throw EReadError("main failure");
  } catch (...) {
    EXPECT_TRUE(HandleUnhandledException(std::current_exception()));
  }
  TExtendedErrorMessageRecord rec = ParseExtendedErrorMessage(shown);
  EXPECT_EQ(rec.Message, "main failure\r\r");  // the carriage returns before both tags
  EXPECT_FALSE(rec.TimeStamp.empty());
  EXPECT_NE(rec.Details.find("Exception class: EReadError"), AnsiString::npos);

  // Emptied so that the check below shows the dialog was not called once a handler is set.
  shown.clear();
  SetApplicationExceptionHandler([](Exception& e) { handledMessage = e.Message(); });
  try {
    throw EReadError("to the handler");
  } catch (...) {
    HandleUnhandledException(std::current_exception());
  }
  EXPECT_TRUE(shown.empty());
  // The handler receives an exception whose message has already been extended with the time stamp.
  EXPECT_EQ(handledMessage.rfind("to the handler\r$TIMEB$", 0), 0u) << handledMessage;

  // When the handler itself throws, the dialog shows the original error and not "handler failed".
  SetApplicationExceptionHandler([](Exception&) { throw EAbort("handler failed"); });
  try {
    throw EReadError("handler raises");
  } catch (...) {
    HandleUnhandledException(std::current_exception());
  }
  EXPECT_EQ(shown.rfind("handler raises\r$TIMEB$", 0), 0u);
  // The handler and the hook outlive the test, so both are taken out before later tests run.
  SetApplicationExceptionHandler(nullptr);
  SetErrorDialogHook(nullptr);
}

}  // namespace
}  // namespace zb
