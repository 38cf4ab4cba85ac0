#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "classlib/runtime/startup.h"
#include "framework/notifier/event_notifier.h"
#include "support/framework/fake_services.h"
#include "transport/crypto_peer_util.h"

namespace qx {
namespace {

// Threads that log matching events at the same time: every event is counted once and every
// tenth counted event sends exactly one alert.
TEST(EventNotifierThreads, ConcurrentEventsCountOnceAndSendOncePerThreshold) {
  zb::InitClassLibrary();
  peer_util::TempFolder dir;
  peer_util::WriteFile(dir / "Quintara.cfg", "[EMail]\nSendAlertsTo=ops@example.com\n");
  Ref<test::TFakeEMailer> mailer = zb::Construct<test::TFakeEMailer>();
  std::atomic<int64_t> hours{0};
  TqxNotifierEnvironment env;
  env.Config = zb::TzbSettingsINI::Create(dir / "Quintara.cfg", "");
  env.SendAsGuest = [mailer](const TqxAlertMessage& m) {
    mailer->SendMessage(m.To, m.From, m.Subject, m.Body);
  };
  // Every reading of the clock is an hour later, so the delay never holds an alert back.
  env.Clock = [&hours] { return 46000.0 + double(hours.fetch_add(1)) / 24; };
  Ref<TQxEventNotifier> notifier = TQxEventNotifier::Create(env);
  notifier->SetActive(true);

  constexpr int kThreads = 8, kEvents = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEvents; ++i)
        notifier->OnNewEvent(zb::TLogEvent::Create(3, "Communication", "Cannot connect to RP", ""));
    });
  for (std::thread& t : threads) t.join();
  notifier->WaitForAlerts();
  EXPECT_EQ(mailer->Messages().size(), size_t(kThreads * kEvents / 10));
  EXPECT_EQ(notifier->Rules().at(0)->GetValue("EventsCounted").AsInteger(), 0);
}

}  // namespace
}  // namespace qx
