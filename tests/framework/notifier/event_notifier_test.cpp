/*
 * Feeds log events to a TQxEventNotifier and checks when it mails an alert, what the mail says and
 * how the values of its rule change. The fixture supplies a configuration file, a fake mailer, a
 * log with a recorder, and a clock that stands still until a test moves now_. Tests that need
 * other settings rewrite the file before they create the notifier. Alerts are sent by a pool task,
 * so a test has to wait for them, usually through Events(), before it looks at the mailer.
 */
#include "framework/notifier/event_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "classlib/runtime/startup.h"
#include "classlib/runtime/thread_manager.h"
#include "support/framework/fake_services.h"
#include "support/framework/log_event_recorder.h"
#include "transport/crypto_peer_util.h"

namespace qx {
namespace {

using peer_util::TempFolder;
using peer_util::WriteFile;

// The clock counts in days, so a minute is 1/1440.
constexpr double kMinute = 1.0 / (24 * 60);

class EventNotifierTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zb::InitClassLibrary(); }

  void SetUp() override {
    WriteFile(dir_ / "Quintara.cfg", "[EMail]\nSendAlertsTo=ops@example.com; boss@example.com\n");
    mailer_ = zb::Construct<test::TFakeEMailer>();
    log_ = zb::CreateLogFile(dir_ / "test.log");
    recorder_ = zb::Construct<test::TLogEventRecorder>();
    log_->RegisterCallback(recorder_);
  }
  void TearDown() override { log_->UnregisterCallback(recorder_); }

  TqxNotifierEnvironment Environment() {
    TqxNotifierEnvironment env;
    // The settings object is made anew from the file on each call, so a test that rewrites the
    // file gets the new values with its next notifier.
    env.Config = zb::TzbSettingsINI::Create(dir_ / "Quintara.cfg", "");
    env.NotificationDomain = [] { return AnsiString("notify.org"); };
    env.ProgramName = "Acme";
    env.ComputerName = "HOST1";
    // The mailer and the log are captured by value, which keeps them alive for a pool task that is
    // still sending. The clock captures the fixture itself, so a notifier must not ask for the
    // time once the fixture is gone.
    env.SendAsGuest = [mailer = mailer_](const TqxAlertMessage& m) {
      mailer->SendMessage(m.To, m.From, m.Subject, m.Body);
    };
    env.Log = [log = log_] { return log; };
    env.Clock = [this] { return now_; };
    return env;
  }
  Ref<TQxEventNotifier> Notifier() {
    Ref<TQxEventNotifier> n = TQxEventNotifier::Create(Environment());
    n->SetActive(true);
    return n;
  }
  // Adds `count` events to the notifier and waits for the alerts they caused.
  void Events(const Ref<TQxEventNotifier>& n, int count,
              const AnsiString& text = "Cannot connect to RP 10.0.0.1", uint8_t type = 3,
              const AnsiString& eventClass = "Communication") {
    for (int i = 0; i < count; ++i)
      n->OnNewEvent(zb::TLogEvent::Create(type, eventClass, text, ""));
    // Without this wait a test could read the mailer's messages before the pool task has delivered
    // them. It comes once after the whole batch, not after each event.
    n->WaitForAlerts();
  }
  // This is the notifier's live rule, not a copy: values read through it change as events arrive,
  // and a value set through it changes how the notifier behaves.
  Ref<zb::IzbListOfValues> DefaultRule(const Ref<TQxEventNotifier>& n) { return n->Rules().at(0); }

  TempFolder dir_;
  double now_ = 46000.5;
  Ref<test::TFakeEMailer> mailer_;
  Ref<zb::ILogFile> log_;
  Ref<test::TLogEventRecorder> recorder_;
};

TEST_F(EventNotifierTest, TheDefaultRuleSendsOnTheTenthEvent) {
  Ref<TQxEventNotifier> n = Notifier();
  Ref<zb::IzbListOfValues> rule = DefaultRule(n);
  EXPECT_EQ(rule->GetValue("RuleName").AsString(), "CannotConnectToRP");
  EXPECT_EQ(rule->GetValue("RuleType").AsString(), "RuleTypeThreshold");
  EXPECT_EQ(rule->GetValue("EventSeverity").VarType(), zb::varByte);
  EXPECT_EQ(rule->GetValue("InitialThreshold").AsInteger(), 10);
  EXPECT_EQ(rule->GetValue("TimeDelay").AsInteger(), 30);
  // The time starts as the moment of creation although nothing has been sent yet; MessageSentFlag
  // is what tells the two states apart.
  EXPECT_EQ(rule->GetValue("LastMessageSentTime").AsDate(), now_);
  EXPECT_FALSE(rule->ValueExists("LastErrorText"));

  Events(n, 9);
  EXPECT_TRUE(mailer_->Messages().empty());
  EXPECT_EQ(rule->GetValue("EventsCounted").AsInteger(), 9);
  // One minute is far less than the delay of 30, yet the tenth event sends: the delay does not
  // hold back the first alert. Moving the clock also shows below that the time of sending replaced
  // the time of creation.
  now_ += kMinute;
  Events(n, 1, "cannot connect to rp 10.0.0.9");  // the pattern ignores case
  auto sent = mailer_->Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].To, "ops@example.com; boss@example.com");
  EXPECT_EQ(sent[0].From, "Quintara@notify.org");
  EXPECT_EQ(sent[0].Subject, "Alert from Acme on HOST1");
  EXPECT_EQ(sent[0].Body,
            "RB cannot connect to RP\r\nLast error:\r\ncannot connect to rp 10.0.0.9");
  EXPECT_NE(sent[0].Thread, std::this_thread::get_id()) << "sent by a pool task";
  EXPECT_EQ(rule->GetValue("EventsCounted").AsInteger(), 0);
  EXPECT_TRUE(rule->GetValue("MessageSentFlag").AsBool());
  EXPECT_EQ(rule->GetValue("LastMessageSentTime").AsDate(), now_);
  // Sending removes the last error text altogether, so the rule is back to the state it had before
  // the first event.
  EXPECT_FALSE(rule->ValueExists("LastErrorText"));
}

TEST_F(EventNotifierTest, AnAlertIsRepeatedOnlyAfterTheDelay) {
  Ref<TQxEventNotifier> n = Notifier();
  Events(n, 10);
  ASSERT_EQ(mailer_->Messages().size(), 1u);
  const double sentAt = now_;
  // Ten more events reach the threshold at 29 minutes but send nothing, and the count is kept. One
  // second before the 30 minutes are over, another event makes it 11.
  now_ = sentAt + 29 * kMinute;
  Events(n, 10);  // the count passes the threshold, the delay has not
  now_ = sentAt + 30 * kMinute - 1.0 / 86400;
  Events(n, 1);
  EXPECT_EQ(mailer_->Messages().size(), 1u);
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), 11);
  // The limit is inclusive: at exactly 30 minutes the twelfth event sends the second alert and the
  // count returns to 0. An event is needed for this; the passing of time alone sends nothing here.
  now_ = sentAt + 30 * kMinute;
  Events(n, 1);
  EXPECT_EQ(mailer_->Messages().size(), 2u);
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), 0);
}

TEST_F(EventNotifierTest, OnlyWatchedEventsCount) {
  Ref<TQxEventNotifier> n = Notifier();
  struct Case {
    uint8_t type;
    const char* eventClass;
    const char* text;
    bool counts;
  };
  const Case cases[] = {
      {3, "Communication", "Cannot connect to RP", true},
      {4, "Communication", "CANNOT CONNECT TO RP: refused", true},  // any type from 3 up
      {2, "Communication", "Cannot connect to RP", false},
      {3, "communication", "Cannot connect to RP", false},  // the class is compared exactly
      {3, "Settings", "Cannot connect to RP", false},
      {3, "Communication", "Could not connect to RP", false},
      {3, "Communication", "Cannot connect to R", false},
  };
  // The expected count runs on from case to case, each adding 1 or 0. Only two cases count, so the
  // threshold of 10 is not reached and no alert resets the counter midway.
  int expected = 0;
  for (const Case& c : cases) {
    Events(n, 1, c.text, c.type, c.eventClass);
    expected += c.counts;
    EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), expected) << c.text;
  }
  n->SetActive(false);
  // The default arguments describe an event that would count, so an unchanged count can only come
  // from the notifier being inactive.
  Events(n, 1);
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), expected) << "inactive";
}

TEST_F(EventNotifierTest, TheConfigurationOverridesTheRule) {
  WriteFile(dir_ / "Quintara.cfg",
            "[EMail]\nSendAlertsTo=ops@example.com\n"
            "[eMail.AlertRules.CannotConnectToRP]\nInitialThreshold=3\nTimeDelay=0\n"
            "MessageToBeSent=Broker lost its server\n");
  Ref<TQxEventNotifier> n = Notifier();
  EXPECT_EQ(DefaultRule(n)->GetValue("TimeDelay").AsInteger(), 30) << "0 keeps the default";
  // With a threshold of 3, two events stay silent and the third sends. The configured message
  // replaces only the first line of the body; the last error is still added after it.
  Events(n, 2);
  EXPECT_TRUE(mailer_->Messages().empty());
  Events(n, 1, "Cannot connect to RP x");
  auto sent = mailer_->Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Body, "Broker lost its server\r\nLast error:\r\nCannot connect to RP x");
}

// Any setting other than 0 replaces the rule's value as it is, whatever a byte could hold.
TEST_F(EventNotifierTest, ASettingOtherThanZeroReplacesTheValueWhole) {
  struct Case {
    const char* threshold;
    const char* delay;
    int32_t expectedThreshold;
    // Cut down to a byte, -1 would read as 255, 300 as 44 and 1000 as 232, so these values show
    // that the whole number is kept. In the last row the threshold 0 leaves the default of 10
    // while the delay is still replaced.
    int32_t expectedDelay;
  } cases[] = {{"-1", "-5", -1, -5}, {"300", "1000", 300, 1000}, {"0", "-2", 10, -2}};
  for (const Case& c : cases) {
    WriteFile(dir_ / "Quintara.cfg", std::string("[eMail.AlertRules.CannotConnectToRP]\n") +
                                         "InitialThreshold=" + c.threshold +
                                         "\nTimeDelay=" + c.delay + "\n");
    Ref<zb::IzbListOfValues> rule = DefaultRule(Notifier());
    EXPECT_EQ(rule->GetValue("InitialThreshold").AsInteger(), c.expectedThreshold) << c.threshold;
    EXPECT_EQ(rule->GetValue("TimeDelay").AsInteger(), c.expectedDelay) << c.delay;
  }
  // A negative threshold is reached by the first event, a negative delay has always passed.
  WriteFile(dir_ / "Quintara.cfg",
            "[EMail]\nSendAlertsTo=ops@example.com\n"
            "[eMail.AlertRules.CannotConnectToRP]\nInitialThreshold=-1\nTimeDelay=-5\n");
  Ref<TQxEventNotifier> n = Notifier();
  // One event is a count of 1, which is already above -1. The clock does not move before the next
  // event, so only the negative delay lets the second alert through.
  Events(n, 1);
  EXPECT_EQ(mailer_->Messages().size(), 1u);
  Events(n, 1);
  EXPECT_EQ(mailer_->Messages().size(), 2u);
}

TEST_F(EventNotifierTest, WithoutRecipientsNothingIsSentButTheCountersReset) {
  WriteFile(dir_ / "Quintara.cfg", "");
  Ref<TQxEventNotifier> n = Notifier();
  // The tenth event takes the rule through its sending step even with nobody to write to. The
  // count therefore starts again instead of growing past the threshold.
  Events(n, 10);
  EXPECT_TRUE(mailer_->Messages().empty());
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), 0);
  EXPECT_TRUE(DefaultRule(n)->GetValue("MessageSentFlag").AsBool());
}

TEST_F(EventNotifierTest, AFailedSendIsLoggedFromThePoolWithoutBlockingTheLog) {
  mailer_->FailWith("SMTP server refused the connection");
  Ref<TQxEventNotifier> n = Notifier();
  // The notifier watches the very log the failure goes to.
  log_->RegisterCallback(n);
  // The events go through the log rather than straight to the notifier, so the recorder sees them
  // too. The tenth one starts the alert that fails.
  for (int i = 0; i < 10; ++i) log_->AddEvent(3, "Communication", "Cannot connect to RP", "");
  n->WaitForAlerts();
  log_->UnregisterCallback(n);
  auto events = recorder_->Events();
  // Ten events and the report of the failure make 11. The report has the class "Email Notifier",
  // which the rule does not watch, so it is not counted and the count below stays 0.
  ASSERT_EQ(events.size(), 11u);
  EXPECT_EQ(events[10]->GetEventType(), 3);
  EXPECT_EQ(events[10]->GetEventClass(), "Email Notifier");
  EXPECT_EQ(events[10]->GetText(), "Email sending problem");
  EXPECT_EQ(events[10]->GetDetails(), "SMTP server refused the connection");
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), 0);
  // A failed send leaves the rule as a successful one does: the flag is set and the count is
  // reset.
  EXPECT_TRUE(DefaultRule(n)->GetValue("MessageSentFlag").AsBool());
}

// A pool that takes no tasks (capacity 0, the program ending) sends nothing, and waiting
// for the alerts does not wait for another task still running on that pool.
TEST_F(EventNotifierTest, APoolThatRunsNothingLeavesNoAlertToWaitFor) {
  Ref<zb::TThreadManager> pool = zb::TThreadManager::Create("Notifier test TM");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The unrelated task has to be accepted before the capacity drops to 0, as the pool takes no
  // tasks after that. It then stays blocked until the promise is fulfilled.
  ASSERT_NE(pool->RunTask([released] { released.wait(); }, "Unrelated task"), 0);
  pool->SetCapacity(0);
  TqxNotifierEnvironment env = Environment();
  env.Pool = pool;
  Ref<TQxEventNotifier> n = TQxEventNotifier::Create(env);
  n->SetActive(true);
  // Events() is not used here because it waits on this thread, and a wait for the blocked task
  // would hang the test.
  for (int i = 0; i < 10; ++i)
    n->OnNewEvent(zb::TLogEvent::Create(3, "Communication", "Cannot connect to RP", ""));
  // Waiting on another thread with a limit of ten seconds turns a wait that does not end into a
  // failed check. The blocked task is released before the result is checked, so both it and the
  // waiting thread can finish either way.
  auto waited = std::async(std::launch::async, [n] { n->WaitForAlerts(); });
  const bool returned = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  waited.wait();
  EXPECT_TRUE(returned) << "WaitForAlerts waited for the pool's other task";
  EXPECT_TRUE(mailer_->Messages().empty());
}

TEST_F(EventNotifierTest, ARuleOfAnotherTypeRaises) {
  Ref<TQxEventNotifier> n = Notifier();
  // The type is changed on the live rule, after the notifier was created, so the error comes from
  // handling the event and reaches the caller of OnNewEvent.
  DefaultRule(n)->SetValue("RuleType", zb::Variant(AnsiString("RuleTypeRate")));
  try {
    Events(n, 1);
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Unsupported RuleType");
  }
  // The event is counted before the rule's type is looked at, so the count is 1 despite the
  // exception.
  EXPECT_EQ(DefaultRule(n)->GetValue("EventsCounted").AsInteger(), 1);
}

}  // namespace
}  // namespace qx
