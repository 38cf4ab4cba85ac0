/*
 * Matches log events to alert rules held as named value lists, and mails an alert once a rule has
 * counted enough of them. Create puts the default rule in place and lays configured values over
 * it. From then on OnNewEvent counts and decides under lock_, and passes only the finished body to
 * StartSending, which runs the send on a pool. Settings and running state share one list per rule,
 * so both are guarded by lock_, while task numbers have a lock of their own for WaitForAlerts.
 */
#include "framework/notifier/event_notifier.h"

#include <algorithm>
#include <cmath>

#include "classlib/util/text_utils.h"

namespace qx {

namespace {

using zb::Variant;

const char* const kRuleTypeThreshold = "RuleTypeThreshold";

std::mutex g_envLock;
TqxNotifierEnvironmentProvider g_envProvider;

// Sets a named value of a rule, adding it when the rule does not have it yet.
void Put(zb::IzbListOfValues& rule, const AnsiString& name, const Variant& value) {
  // LastErrorText needs this choice: it is missing at first and deleted after each alert, then
  // present from the next counted event on.
  if (rule.ValueExists(name))
    rule.SetValue(name, value);
  else
    rule.AddValue(name, value);
}

void LogSendFailure(const TqxNotifierEnvironment& env, const AnsiString& message) {
  // An empty Log function or a nil log drops the message without an error.
  if (Ref<zb::ILogFile> log = env.Log ? env.Log() : nullptr)
    log->AddEvent(3, "Email Notifier", "Email sending problem", message);
}

zb::TDateTime Now(const TqxNotifierEnvironment& env) { return env.Clock ? env.Clock() : zb::Now(); }

}  // namespace

void SetNotifierEnvironmentProvider(TqxNotifierEnvironmentProvider provider) {
  std::lock_guard<std::mutex> guard(g_envLock);
  g_envProvider = std::move(provider);
}

TqxNotifierEnvironment CurrentNotifierEnvironment() {
  TqxNotifierEnvironmentProvider provider;
  {
    std::lock_guard<std::mutex> guard(g_envLock);
    // Copied under the lock but called after it is released, so a provider may itself set another
    // one without deadlocking on g_envLock.
    provider = g_envProvider;
  }
  return provider ? provider() : TqxNotifierEnvironment{};
}

TQxEventNotifier::TQxEventNotifier() = default;

// Blocks until the recorded sends have ended, so a slow mail server delays destruction.
TQxEventNotifier::~TQxEventNotifier() { WaitForAlerts(); }

Ref<TQxEventNotifier> TQxEventNotifier::Create() { return Create(CurrentNotifierEnvironment()); }

Ref<TQxEventNotifier> TQxEventNotifier::Create(TqxNotifierEnvironment environment) {
  Ref<TQxEventNotifier> notifier = zb::Construct<TQxEventNotifier>();
  // Must come before the rules are built: AddDefaultRule reads the clock from env_, and
  // LoadRuleSettings reads Config.
  notifier->env_ = std::move(environment);
  {
    std::lock_guard<std::mutex> guard(notifier->lock_);
    notifier->rules_.clear();
    notifier->AddDefaultRule();
  }
  // Called outside the block above because it takes lock_ itself, and a std::mutex cannot be
  // locked twice by one thread.
  notifier->LoadRuleSettings();
  return notifier;
}

void TQxEventNotifier::AddDefaultRule() {
  Ref<zb::TzbListOfValues> rule = zb::Construct<zb::TzbListOfValues>();
  rule->AddValue("RuleName", Variant(AnsiString("CannotConnectToRP")));
  rule->AddValue("RuleType", Variant(AnsiString(kRuleTypeThreshold)));
  rule->AddValue("EventSeverity", Variant(uint8_t(3)));
  rule->AddValue("EventClass", Variant(AnsiString("Communication")));
  rule->AddValue("EventMessagePattern", Variant(AnsiString("Cannot connect to RP")));
  rule->AddValue("InitialThreshold", Variant(uint8_t(10)));
  rule->AddValue("TimeDelay", Variant(uint8_t(30)));
  rule->AddValue("EventsCounted", Variant(int32_t(0)));
  rule->AddValue("MessageSentFlag", Variant(false));
  // Only a starting value: it is not compared until MessageSentFlag is true, so the first alert
  // never waits for TimeDelay.
  rule->AddValue("LastMessageSentTime", Variant::Date(Now(env_)));
  rule->AddValue("MessageToBeSent", Variant(AnsiString("RB cannot connect to RP")));
  rules_.push_back(rule);
}

void TQxEventNotifier::LoadRuleSettings() {
  if (!env_.Config) return;
  std::lock_guard<std::mutex> guard(lock_);
  for (const Ref<zb::IzbListOfValues>& rule : rules_) {
    // For the default rule the threshold is read from
    // eMail\AlertRules\CannotConnectToRP\InitialThreshold.
    const AnsiString node = "eMail\\AlertRules\\" + rule->GetValue("RuleName").AsString() + "\\";
    // A setting other than 0 replaces the value whole, negative ones included: the rule's
    // values are Variants, so nothing is cut to a byte. Missing or 0 keeps the default.
    for (const char* name : {"InitialThreshold", "TimeDelay"}) {
      int32_t value = env_.Config->GetValue(node + name, Variant(int32_t(0))).AsInteger();
      if (value != 0) rule->SetValue(name, Variant(value));
    }
    AnsiString message =
        env_.Config->GetValue(node + "MessageToBeSent", Variant(AnsiString())).AsString();
    if (!message.empty()) rule->SetValue("MessageToBeSent", Variant(message));
  }
}

std::vector<Ref<zb::IzbListOfValues>> TQxEventNotifier::Rules() {
  std::lock_guard<std::mutex> guard(lock_);
  // Copies the vector, not the value lists: the references lead to the live rules, so later events
  // change what the caller sees.
  return rules_;
}

Ref<zb::IzbListOfValues> TQxEventNotifier::FindRuleLocked(const Ref<zb::ILogEvent>& event) {
  for (const Ref<zb::IzbListOfValues>& rule : rules_) {
    // The rule's severity is a minimum: with 3, events of type 3 and above pass and type 2 is
    // skipped.
    if (rule->GetValue("EventSeverity").AsInteger() > event->GetEventType()) continue;
    if (rule->GetValue("EventClass").AsString() != event->GetEventClass()) continue;
    const AnsiString pattern = rule->GetValue("EventMessagePattern").AsString();
    // The pattern is a prefix, not a search: "cannot connect to rp: timeout" matches "Cannot
    // connect to RP", but text before it prevents the match. An empty pattern accepts every text.
    if (!pattern.empty() &&
        !zb::StrStartsWith(event->GetText(), pattern, zb::CaseSensitivity::Insensitive))
      continue;
    return rule;
  }
  return nullptr;
}

bool TQxEventNotifier::ApplyThresholdRuleLocked(zb::IzbListOfValues& rule,
                                                const Ref<zb::ILogEvent>& event, AnsiString& body) {
  const int32_t counted = rule.GetValue("EventsCounted").AsInteger() + 1;
  rule.SetValue("EventsCounted", Variant(counted));
  Put(rule, "LastErrorText", Variant(event->GetText()));
  zb::CheckCondition(rule.GetValue("RuleType").AsString() == kRuleTypeThreshold,
                     "Unsupported RuleType");
  // With a threshold of 10, events one to nine stop here and the tenth goes on. The count is not
  // reset while the delay below holds an alert back, so the first event after the delay sends at
  // once.
  if (counted < rule.GetValue("InitialThreshold").AsInteger()) return false;

  const zb::TDateTime now = Now(env_);
  if (rule.GetValue("MessageSentFlag").AsBool()) {
    // Whole seconds, counted from milliseconds so that 30 minutes are 1800 seconds.
    const double elapsedMs =
        std::round((now - rule.GetValue("LastMessageSentTime").AsDate()) * 86400000.0);
    const int64_t elapsed = int64_t(std::floor(elapsedMs / 1000.0));
    // With a delay of 30, 1799 seconds hold the alert back and 1800 let it go. The product is
    // taken in 64 bits so that a large configured delay cannot overflow.
    if (elapsed < int64_t(rule.GetValue("TimeDelay").AsInteger()) * 60) return false;
  }

  rule.SetValue("LastMessageSentTime", Variant::Date(now));
  body = rule.GetValue("MessageToBeSent").AsString();
  if (rule.ValueExists("LastErrorText"))
    body += "\r\nLast error:\r\n" + rule.GetValue("LastErrorText").AsString();
  // Starting again from 0 means a repeat needs both the elapsed delay and a full new run of events
  // up to the threshold.
  rule.SetValue("EventsCounted", Variant(int32_t(0)));
  rule.SetValue("MessageSentFlag", Variant(true));
  rule.DeleteValue("LastErrorText");
  return true;
}

void TQxEventNotifier::OnNewEvent(const Ref<zb::ILogEvent>& event) {
  // Events that arrive while inactive are not counted at all, so activating later starts from the
  // old count.
  if (!GetActive() || !event) return;
  AnsiString body;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Ref<zb::IzbListOfValues> rule = FindRuleLocked(event);
    if (!rule || !ApplyThresholdRuleLocked(*rule, event, body)) return;
  }
  // Runs after lock_ is released, so handing over the task does not hold up other threads'
  // counting.
  StartSending(body);
}

void TQxEventNotifier::StartSending(const AnsiString& body) {
  // The task works on copies: it may outlive the notifier.
  TqxNotifierEnvironment env = env_;
  auto send = [env, body] {
    TqxAlertMessage message;
    message.To = env.Config ? env.Config->GetString("EMail\\SendAlertsTo") : AnsiString();
    message.From = "Quintara@" + (env.NotificationDomain ? env.NotificationDomain() : AnsiString());
    message.Subject = "Alert from " + env.ProgramName + " on " + env.ComputerName;
    message.Body = body;
    // Without recipients or a send function the task ends quietly; the rule has already been
    // marked as sent by then.
    if (message.To.empty() || !env.SendAsGuest) return;
    try {
      env.SendAsGuest(message);
    } catch (const zb::Exception& e) {
      LogSendFailure(env, e.Message());
    } catch (const std::exception& e) {
      LogSendFailure(env, e.what());
    }
  };
  Ref<zb::IThreadManager> pool = env_.Pool ? env_.Pool : zb::GlobalThreadManager();
  int32_t task = pool->RunTask(send, "Send alert e-mail");
  // A pool that runs nothing (capacity 0, the program ending) gives no task to wait for;
  // task 0 would make WaitForAlerts wait for every task of the pool.
  if (task == 0) return;
  std::lock_guard<std::mutex> guard(tasksLock_);
  // Dropping finished tasks here keeps the list from growing when nobody calls WaitForAlerts.
  std::erase_if(tasks_, [&](int32_t t) { return pool->TaskIsFinished(t); });
  tasks_.push_back(task);
}

void TQxEventNotifier::WaitForAlerts() {
  std::vector<int32_t> tasks;
  {
    std::lock_guard<std::mutex> guard(tasksLock_);
    // Taking the list out lets the waiting below run without tasksLock_; alerts started meanwhile
    // are left for the next call.
    tasks.swap(tasks_);
  }
  if (tasks.empty()) return;
  // Chosen as in StartSending, because a task number has meaning only in the pool that gave it.
  Ref<zb::IThreadManager> pool = env_.Pool ? env_.Pool : zb::GlobalThreadManager();
  for (int32_t task : tasks) pool->WaitForTaskEnd(task);
}

}  // namespace qx
