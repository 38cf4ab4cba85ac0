// The framework as a program starts it: the classes that travel are registered, the global
// settings module reads the mainboard's configuration, and alerts of the program log go out
// as the guest user through the guest context's e-mailer.

#include "framework/core/framework_startup.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "classlib/component/class_registry.h"
#include "classlib/object/object_factory.h"
#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/test_files.h"
#include "framework/core/context_manager.h"
#include "framework/core/mainboard.h"
#include "support/framework/fake_services.h"
#include "support/framework/framework_fixture.h"
#include "support/framework/log_event_recorder.h"

namespace qx {
namespace {

using zb::Ref;

const bool kFrameworkStartupEnv = test::InstallFrameworkEnvironment();

TEST(FrameworkStartupTest, RegistersTheClassesThatTravel) {
  for (const char* typeId : {"GlobalFlagInfo", "TaskInfo", "SecStructureLegacy", "DomainInfo",
                             "UserAccount", "MachineInfo"})
    EXPECT_TRUE(zb::ObjectFactory()->CreateByTypeID(typeId)) << typeId;
  EXPECT_TRUE(zb::GetClass("TqxSecElement"));
}

// The e-mail module of the test: records what it sends and as whom, or fails.
struct SentMail {
  AnsiString to, from, subject, body, user, domain;
};
struct MailLog {
  std::mutex mutex;
  std::vector<SentMail> sent;
  bool fail = false;
  zb::TEvent done{true, false};
};

class RecordingMailer : public test::TEMailerStub {
 public:
  std::shared_ptr<MailLog> log;
  void SendMessage(const AnsiString& to, const AnsiString& from, const AnsiString& subject,
                   const AnsiString& body) override {
    Ref<IqxUserAccount> account = Context()->GetUserAccount();
    std::lock_guard<std::mutex> guard(log->mutex);
    log->sent.push_back({to, from, subject, body, account->GetUserName(), account->GetDomain()});
    log->done.Set();
    zb::CheckCondition(!log->fail, "Mail server refused");
  }
};

class FrameworkModulesTest : public test::ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    InstallFrameworkProviders();  // other suites of this program replace them
  }
  void TearDown() override {
    SetWorkgroupSettings("", "");
    ContextFixture::TearDown();
  }
  // Rebuilds the mainboard over `config` with the framework's modules and a recording mailer.
  void Start(const std::string& config) {
    zb::testfiles::WriteFile(PathOf("Quintara.cfg"), config);
    Reinstall(Options());
    test::FakeSecurity::Register(*board->ModuleRegister());
    RegisterFrameworkModules(*board->ModuleRegister());
    board->ModuleRegister()->RegisterModule(
        [mail = mail](Ref<zb::IInterface>& instance) {
          Ref<RecordingMailer> mailer = zb::Construct<RecordingMailer>();
          mailer->log = mail;
          instance = mailer;
        },
        IqxEMailer::IID, "EMail Module");
    board->InitializeModules();
  }
  std::shared_ptr<MailLog> mail = std::make_shared<MailLog>();
};

TEST_F(FrameworkModulesTest, GlobalSettingsReadTheMainboardsConfiguration) {
  const std::string config = "[General]\nDBConPoolSize=7\n[Domain]\ndefault=Main\nacme=Acme Ltd\n";
  Start(config);
  Ref<IqxSettings> settings = MainboardGlobalSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetDBConPoolSize(), 7);
  EXPECT_EQ(settings->GetEnvironmentID(), "192.0.2.7");  // the machine's address
  EXPECT_EQ(settings->GetDomainList()->Count(), 1);      // not a developer workstation
  // The register makes a new, loaded object on every call.
  EXPECT_NE(zb::Identity(board->ModuleRegister()->GetModuleByName("global settings", false)),
            zb::Identity(settings));
  // A developer workstation takes every configured domain.
  SetWorkgroupSettings("DEVGROUP", "DEVGROUP");
  Start(config);
  EXPECT_EQ(MainboardGlobalSettings()->GetDomainList()->Count(), 2);
}

// With no resolver installed, a context's domain information is the global settings'
// record of its account's domain (FindDomain in the domain list), fetched once.
TEST_F(FrameworkModulesTest, AContextsDomainInfoIsFoundInTheGlobalSettings) {
  SetDomainInfoResolver(nullptr);
  SetWorkgroupSettings("DEVGROUP", "DEVGROUP");  // every configured domain is listed
  Start("[Domain]\ndefault=Main\nacme=Acme Ltd\n");
  Ref<IqxDomainInfoList> domains = MainboardGlobalSettings()->GetDomainList();
  Ref<IqxContext> bob = manager->CreateContext("bob@acme", "", "", "");
  Ref<IqxDomainInfo> info = bob->GetDomainInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(zb::Identity(info), zb::Identity(domains->FindDomain("acme")));
  EXPECT_EQ(info->GetDomainDescription(), "Acme Ltd");
  EXPECT_EQ(zb::Identity(bob->GetDomainInfo()), zb::Identity(info));  // kept

  Ref<IqxContext> eve = manager->CreateContext("eve@elsewhere", "", "", "");
  EXPECT_EQ(zb::testing::ErrorText([&] { eve->GetDomainInfo(); }),
            "Quintara domain \"elsewhere\" is not registered");
}

TEST(DeveloperWorkstationTest, WorkgroupsCompareCaseSensitivelyAndEmptyIsNever) {
  struct Case {
    const char* workstation;
    const char* developer;
    bool expected;
  } cases[] = {{"DEVGROUP", "DEVGROUP", true},
               {"devgroup", "DEVGROUP", false},
               {"OFFICE", "DEVGROUP", false},
               {"", "", false}};
  for (const Case& c : cases) {
    SetWorkgroupSettings(c.workstation, c.developer);
    EXPECT_EQ(FrameworkDeveloperWorkstation(), c.expected) << c.workstation << "/" << c.developer;
  }
  SetDeveloperWorkstationSource([] { return true; });
  EXPECT_TRUE(FrameworkDeveloperWorkstation());
  SetDeveloperWorkstationSource(nullptr);
  SetWorkgroupSettings("", "");
  EXPECT_FALSE(FrameworkDeveloperWorkstation());
}

const char kAlertConfig[] =
    "[EMail]\nSendAlertsTo=ops@example.com\nNotificationDomain=acme.example\n"
    "[eMail.AlertRules.CannotConnectToRP]\nInitialThreshold=1\n";

TEST_F(FrameworkModulesTest, LogAlertsAreMailedAsTheGuest) {
  Start(kAlertConfig);
  Ref<IqxLogFile> log = board->LogFile();
  log->SetAlertsEnabled(true);
  manager->CreateThreadContext("bob@acme", "", "", "");
  log->AddEvent(3, "Communication", "Cannot connect to RP at 10.0.0.1", "");
  ASSERT_TRUE(mail->done.WaitFor(30000));
  log->SetAlertsEnabled(false);  // waits for the sending task
  std::lock_guard<std::mutex> guard(mail->mutex);
  ASSERT_EQ(mail->sent.size(), 1u);
  const SentMail& sent = mail->sent[0];
  EXPECT_EQ(sent.to, "ops@example.com");
  EXPECT_EQ(sent.from, "Quintara@acme.example");
  EXPECT_EQ(sent.subject, "Alert from Acme on WS-TEST");
  EXPECT_EQ(sent.body,
            "RB cannot connect to RP\r\nLast error:\r\nCannot connect to RP at 10.0.0.1");
  EXPECT_EQ(sent.user, "Guest");
  EXPECT_EQ(sent.domain, "default");
  // The caller's context is untouched.
  EXPECT_EQ(Context()->GetUserAccount()->GetUserName(), "bob");
}

TEST_F(FrameworkModulesTest, AFailedAlertIsLogged) {
  Start(kAlertConfig);
  mail->fail = true;
  Ref<IqxLogFile> log = board->LogFile();
  Ref<test::TLogEventRecorder> recorder = zb::Construct<test::TLogEventRecorder>();
  log->RegisterCallback(recorder);
  log->SetAlertsEnabled(true);
  log->AddEvent(3, "Communication", "Cannot connect to RP", "");
  log->SetAlertsEnabled(false);  // waits for the sending task
  log->UnregisterCallback(recorder);
  std::vector<Ref<zb::ILogEvent>> events = recorder->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]->GetEventType(), 3);
  EXPECT_EQ(events[1]->GetEventClass(), "Email Notifier");
  EXPECT_EQ(events[1]->GetText(), "Email sending problem");
  EXPECT_EQ(events[1]->GetDetails(), "Mail server refused");
}

}  // namespace
}  // namespace qx
