// The program log: the user line, version and stack of error events, alerts on and off.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/core/context_manager.h"
#include "framework/core/framework_startup.h"
#include "framework/core/mainboard.h"
#include "support/framework/framework_fixture.h"

namespace qx {
namespace {

using zb::Ref;

// The call sits in a namespace-scope initialiser so that the environment is installed during
// static initialisation, before gtest runs a test.
const bool kProgramLogEnv = test::InstallFrameworkEnvironment();

class ProgramLogTest : public test::ContextFixture {};

// Keeps the last event the log added (callbacks run on the adding thread).
class LastEventRecorder : public zb::TInterfacedObject, public virtual zb::ILogFileCallback {
  ZB_INTERFACES(zb::TInterfacedObject, zb::ILogFileCallback)
 public:
  // Each event overwrites the one before, so a test has to take the event after each entry whose
  // result it checks.
  void OnNewEvent(const Ref<zb::ILogEvent>& event) override { last = event; }
  Ref<zb::ILogEvent> last;
};

TEST_F(ProgramLogTest, UserEventsCarryTheUserLine) {
  struct Case {
    const char* name;
    const char* user;  // "" for no context
    uint8_t type;
    std::string detailsPrefix;
    std::string text;  // the message part keeps the carriage returns before its details
  } cases[] = {
      {"error with empty domain", "bob@", 4,
       "User: bob@default\r\rSoftware version: ", "Failed\r\r"},
      {"time-out", "amy@acme", 3, "User: amy@acme\r\rSoftware version: ", "Failed\r\r"},
      {"information keeps its details", "amy@acme", 2, "User: amy@acme\rown details", "Failed"},
      {"no context", "", 2, "User: Undefined\rown details", "Failed"},
      {"no context, error", "", 4, "User: Undefined\r\rSoftware version: ", "Failed\r\r"},
  };
  Ref<LastEventRecorder> recorder = zb::Construct<LastEventRecorder>();
  board->LogFile()->RegisterCallback(recorder);
  // Taking the event also empties the recorder. An entry that brings no event then shows up as
  // null in ASSERT_TRUE, instead of the event of the case before being checked a second time.
  auto LastEvent = [&] { return std::exchange(recorder->last, nullptr); };
  for (const Case& c : cases) {
    // The context belongs to the thread and outlasts a case, so a case without a user has to clear
    // what the case before it left.
    if (*c.user)
      manager->CreateThreadContext(c.user, "", "", "");
    else
      manager->ClearThreadContext();
    board->LogFile()->AddUserEvent(c.type, "Test", "Failed", "own details");
    Ref<zb::ILogEvent> event = LastEvent();
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->GetEventType(), c.type) << c.name;
    EXPECT_EQ(event->GetText(), c.text) << c.name;
    // For types 3 and 4 the expected text stops at "Software version: ", so only that many
    // characters are compared; what follows is left open.
    EXPECT_EQ(event->GetDetails().substr(0, c.detailsPrefix.size()), c.detailsPrefix) << c.name;
    // From type 3 up the caller's own details are dropped in favour of the version text. For type
    // 2 they follow the user line after a single carriage return.
    if (c.type >= 3) {
      EXPECT_EQ(event->GetDetails().find("own details"), std::string::npos) << c.name;
    }
  }
  // A context without an account (a clone of the main thread's dummy) is "Undefined" too.
  manager->SetThreadContext(zb::Construct<TqxDummyContext>());
  board->LogFile()->AddUserEvent(2, "Test", "x", "");
  EXPECT_EQ(LastEvent()->GetDetails(), "User: Undefined\r");
  board->LogFile()->UnregisterCallback(recorder);
}

// A notifier that counts the events it sees.
class CountingNotifier : public zb::TInterfacedObject, public virtual zb::ILogFileCallback {
  ZB_INTERFACES(zb::TInterfacedObject, zb::ILogFileCallback)
 public:
  void OnNewEvent(const Ref<zb::ILogEvent>&) override { ++events; }
  int events = 0;
  bool active = false;
};

TEST_F(ProgramLogTest, AlertsAttachOneNotifier) {
  Ref<IqxLogFile> log = board->LogFile();
  // With empty hooks there is no notifier to attach: switching alerts on has to raise and leave
  // the state off.
  SetEventNotifierHooks({});
  EXPECT_THROW(log->SetAlertsEnabled(true), zb::Exception);
  EXPECT_FALSE(log->GetAlertsEnabled());
  int created = 0;
  Ref<CountingNotifier> notifier = zb::Construct<CountingNotifier>();
  // The first hook hands out the same notifier on each call and counts the calls, so a needless
  // second creation shows in the count. Both hooks capture locals of this test by reference.
  SetEventNotifierHooks(
      {[&]() -> Ref<zb::ILogFileCallback> {
         ++created;
         return notifier;
       },
       [&](const Ref<zb::ILogFileCallback>&, bool active) { notifier->active = active; }});
  log->SetAlertsEnabled(true);
  log->SetAlertsEnabled(true);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(notifier->active);
  // Exactly one event also proves that the second SetAlertsEnabled(true) did not register the
  // notifier again; registered twice, it would count 2.
  log->AddUserEvent(2, "Test", "seen", "");
  EXPECT_EQ(notifier->events, 1);
  log->SetAlertsEnabled(false);
  EXPECT_FALSE(notifier->active);
  log->AddUserEvent(2, "Test", "not seen", "");
  EXPECT_EQ(notifier->events, 1);
  // The hooks set above must not be called once this test returns, because the locals they refer
  // to are gone by then. The providers are installed again here for the tests that follow.
  InstallFrameworkProviders();
}

}  // namespace
}  // namespace qx
