// Starting the report-writer programs (the stand-in) and reaching them: the connection
// file in all its forms, the command line, failed starts, a session lost during a call,
// and the stand-in's own end when its owner is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "classlib/base/exception.h"
#include "classlib/runtime/error_text.h"
#include "classlib/runtime/zb_exceptions.h"
#include "classlib/util/basic_utils.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "reportwriter/rw_app_proxies.h"
#include "support/reportwriter/rw_test_fixture.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

const bool kRWLinkEnv = InstallRWStandinEnvironment();

// The program's arguments (it runs while the test holds its proxy).
std::vector<std::string> CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return args;
}

// The message and the details of a failed start.
struct StartFailure {
  std::string message, details;
};
StartFailure AcquireFails(TTestRWPool& pool, const char* kind = kRWEngine) {
  try {
    pool.Acquire(kind);
  } catch (const zb::EzbException& e) {
    std::string message = zb::ParseExtendedErrorMessage(e.Message()).Message;
    while (!message.empty() && message.back() == '\r') message.pop_back();
    return {message, e.Details()};
  } catch (const zb::Exception& e) {
    return {e.Message(), {}};
  }
  ADD_FAILURE() << "the start did not fail";
  return {};
}

class RWProcessLink : public RWStandinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRWLinkEnv);
    RWStandinFixture::SetUp();
  }
};

TEST_F(RWProcessLink, StartsTheProgramConnectsAndCalls) {
  Ref<TTestRWPool> pool = MakePool();
  Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(pool->Acquire(kRWEngine));
  // The stand-in answers with its process ID as its window handle.
  const pid_t pid = pid_t(engine->GetMainWindowHandle());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(RWStandinsOfOwner(RWOwnerID()), std::vector<pid_t>{pid});

  // An absolute program path and an argument vector: no shell in between.
  std::vector<std::string> args = CommandLineOf(pid);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], std::string(zb::AppDir()) + "zbRWEngine.exe");
  EXPECT_EQ(args[1], "/server");
  EXPECT_EQ(args[2].rfind(std::string(zb::AppTempFolder()), 0), 0u) << args[2];
  EXPECT_EQ(args[2].substr(args[2].size() - 4), ".tmp");
  EXPECT_EQ(args[2].size(), zb::AppTempFolder().size() + 32 + 4);
  EXPECT_EQ(args[3], "/owner");
  EXPECT_EQ(args[4], std::string(RWOwnerID()));
  EXPECT_EQ(RWOwnerID().size(), 32u);
  // The connection file is gone once the start is done.
  EXPECT_FALSE(std::filesystem::exists(args[2]));
  EXPECT_FALSE(std::filesystem::exists(args[2] + ".part"));

  std::vector<RWLoggedCall> calls = CallsOf("rwEngine.GetMainWindowHandle");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].pid, pid);
  EXPECT_TRUE(calls[0].params.empty());
}

TEST_F(RWProcessLink, ConnectionFileForms) {
  struct Case {
    std::vector<std::string> script;
    bool starts;
    const char* reason;  // part of the details of a failed start
  } cases[] = {
      {{"connfile-text {port}\\r\\n"}, true, ""},
      {{"connfile-text {port}"}, true, ""},                  // no carriage return
      {{"connfile-text {port}\\r\\nmore bytes"}, true, ""},  // trailing bytes after the line
      {{"connfile flock"}, true, ""},                        // written under a lock
      {{"connfile-delay 300"}, true, ""},                    // late, within the file checks
      {{"connfile-text {port}x\\r\\n"}, false, "holds no port"},
      {{"connfile-text 12a4\\r\\n"}, false, "holds no port"},
      {{"connfile-text 70000\\r\\n"}, false, "holds no port"},
      {{"connfile-text \\r\\n"}, false, "holds no port"},
      {{"connfile symlink"}, false, "symbolic link"},
      {{"connfile writable"}, false, "written by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script[0]);
    Script(c.script);
    Ref<TTestRWPool> pool = MakePool();
    if (c.starts) {
      Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(pool->Acquire(kRWEngine));
      EXPECT_GT(engine->GetMainWindowHandle(), 0);
    } else {
      StartFailure f = AcquireFails(*pool);
      EXPECT_EQ(f.message, "Cannot initialize Report Writer");
      EXPECT_NE(f.details.find(c.reason), std::string::npos) << f.details;
    }
  }
  // A bad port fails before any connection is tried: only the started ones shook hands.
  EXPECT_EQ(CallsOf("Transport.Handshake").size(), 5u);
  EXPECT_EQ(CallsOf("rwEngine.GetMainWindowHandle").size(), 5u);
}

TEST_F(RWProcessLink, AFileNeverWrittenOrKeptLockedFailsTheStart) {
  TrwPoolSettings settings = Settings();
  settings.timings.fileChecks = 5;
  Script({"connfile never"});
  Ref<TTestRWPool> pool = MakePool(settings);
  StartFailure f = AcquireFails(*pool);
  EXPECT_EQ(f.message, "Cannot initialize Report Writer");
  EXPECT_NE(f.details.find("was not written (10 attempts)"), std::string::npos) << f.details;

  Script({"connfile locked"});
  pool = MakePool();  // the file appears, and stays locked
  f = AcquireFails(*pool);
  EXPECT_EQ(f.message, "Cannot initialize Report Writer");
  EXPECT_NE(f.details.find("still locked by its writer (10 attempts)"), std::string::npos)
      << f.details;
}

// A missing program is said in plain words with the folder looked in, never with the
// program's file name.
TEST_F(RWProcessLink, AMissingProgramSaysNoEngineIsInstalled) {
  zb::testfiles::TempFolder empty("qx-rw-noexe");
  TrwPoolSettings settings = Settings();
  settings.exeFolder = empty.Dir() + "/";
  Ref<TTestRWPool> pool = MakePool(settings);
  try {
    pool->Acquire(kRWPreview);
    ADD_FAILURE() << "a missing program started";
  } catch (const ErwProgramMissing& e) {
    EXPECT_EQ(e.Message(), "No report-writer engine is installed on this computer (none in \"" +
                               empty.Dir() + "/\")");
  }
  // A folder that is not absolute is refused before anything is started.
  settings.exeFolder = "bin/";
  pool = MakePool(settings);
  EXPECT_THROW(pool->Acquire(kRWEngine), zb::Exception);
}

TEST_F(RWProcessLink, AnUnknownKindStartsNothing) {
  Ref<TTestRWPool> pool = MakePool();
  for (const char* kind : {"RW engine", "Engine", "", "RW Pool Garbage Collector"}) {
    StartFailure f = AcquireFails(*pool, kind);
    EXPECT_NE(f.message.find("is not a kind of report writer process"), std::string::npos);
  }
  EXPECT_TRUE(RWStandinsOfOwner(RWOwnerID()).empty());
}

TEST_F(RWProcessLink, ErrorsComeBackWithTheirClassAndALostSessionEndsTheCall) {
  Script({"error rwEngine.QueryInfo EqxProtocol No such item", "close rwEngine.GetClassInfo"});
  Ref<TTestRWPool> pool = MakePool();
  Ref<IrwEngineApp> engine = zb::As<IrwEngineApp>(pool->Acquire(kRWEngine));
  EXPECT_THROW(
      {
        try {
          engine->QueryInfo("Version");
        } catch (const EqxProtocol& e) {
          EXPECT_NE(std::string(e.Message()).find("No such item"), std::string::npos);
          throw;
        }
      },
      EqxProtocol);
  EXPECT_THROW(engine->GetClassInfo("TReport"), EqxSessionLost);
}

TEST_F(RWProcessLink, FreeingTheProxyEndsTheProgramWithoutALogout) {
  Ref<TTestRWPool> pool = MakePool();
  Ref<zb::IzbObjectFromPool> proxy = pool->Acquire(kRWPreview);
  const std::string name = zb::As<IrwPreviewApp>(proxy)->QueryInfo("Name");
  EXPECT_EQ(name, "");
  proxy = nullptr;  // never released to the pool: freed, its session removed
  EXPECT_TRUE(AllStandinsGone());
  EXPECT_EQ(CallsOf("Transport.Login").size(), 1u);
  EXPECT_TRUE(CallsOf("Transport.Logout").empty());
  EXPECT_EQ(pool->GetCommClient()->GetDispatcher()->GetSessionCount(), 0);
}

// A stand-in started by hand for an owner the test plays: it ends once the owner's mutex
// is free, though it was never connected to.
TEST_F(RWProcessLink, TheProgramEndsWhenItsOwnerIsGone) {
  Script({"accept-timeout 600000"});
  const std::string owner = zb::GetUniqueID();
  zb::platform::NamedMutex mutex;
  ASSERT_EQ(mutex.Open(owner), "");
  ASSERT_EQ(mutex.Acquire(false), 0);
  zb::platform::ChildProcess child;
  zb::platform::SpawnRequest request;
  request.file = std::string(zb::AppDir()) + "zbRWDesigner.exe";
  request.args = {"/server", std::string(zb::AppTempFolder()) + zb::GetUniqueID() + ".tmp",
                  "/owner", owner};
  ASSERT_EQ(child.Start(request), 0);
  // It runs while the owner lives (its accept time-out is far away)...
  EXPECT_FALSE(child.Wait(200));
  mutex.Close();
  // ...and ends by itself once the owner is gone.
  EXPECT_TRUE(child.Wait(30000));
  EXPECT_EQ(child.ExitCode(), 0);
  ::unlink(request.args[1].c_str());
}

}  // namespace
}  // namespace qx::test
