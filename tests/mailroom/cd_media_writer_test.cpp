// The CD writer dialog over a fake burner, a fake clock and a poster that the test pumps.

#include "mailroom/cd/cd_media_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/qx_exceptions.h"
#include "mailroom/cd/cd_media_writer_form.h"
#include "support/mailroom/fake_disc_burner.h"

namespace qx {
namespace {

using zb::test::TFakeDiscBurner;
using Strings = std::vector<std::string>;

// Only the first of the three flags is set. The drive list test shows that any one of them is
// enough for a drive to be listed.
constexpr zb::platform::DiscBurnerCapabilities kCdrWriter{true, false, false};

// Puts the class name and the message into one string, so that a single comparison checks both.
// Exceptions outside zb::Exception pass through and fail the test.
template <class F>
std::string CdWriterErrorOf(F&& f) {
  try {
    f();
  } catch (const zb::Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no exception";
}

// Holds all that surrounds the dialog. Time moves only through Tick, calls from the burner's
// thread wait in a queue until Pump runs them, and the wait messages are recorded, so each test
// decides the order of events itself.
class CdMediaWriterFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs side by side from sharing settings, and the removal below
    // drops a file left behind by an earlier process with the same id.
    iniPath_ = (std::filesystem::temp_directory_path() /
                ("qx-cdwriter-" + std::to_string(getpid()) + ".ini"))
                   .string();
    std::filesystem::remove(iniPath_);
    settings_ = zb::TzbSettingsINI::Create(iniPath_, "");
    burner_ = std::make_shared<TFakeDiscBurner>();
    // D0 can't write, so D1 is the first drive in the dialog's list and its saved index is 0, not
    // 1.
    burner_->Drives = {{"D0", {}}, {"D1", kCdrWriter}};
  }
  void TearDown() override { std::filesystem::remove(iniPath_); }

  // The callbacks capture this fixture, so a form must not use them after the test ends. The three
  // wait callbacks share one list, which makes their order checkable.
  TCdMediaWriterEnv Env() {
    TCdMediaWriterEnv env;
    env.Burner = burner_;
    env.ClockMs = [this] { return now_; };
    env.Settings = settings_;
    env.StartWait = [this](const AnsiString& t) { waits_.push_back("start " + t); };
    env.UpdateWait = [this](const AnsiString& t) { waits_.push_back("update " + t); };
    env.EndWait = [this] { waits_.push_back("end"); };
    return env;
  }
  std::unique_ptr<TCdMediaWriterForm> MakeForm() {
    auto form = std::make_unique<TCdMediaWriterForm>("/data/box 7", Env());
    form->SetPoster([this](std::function<void()> call) {
      // The burner reports completion on its own thread, so the queue and the thread id are
      // written under the lock.
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(call));
      postedFrom_ = std::this_thread::get_id();
    });
    return form;
  }
  // Runs the calls posted to the dialog's thread; the count run.
  int Pump() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(postedMutex_);
      // The queue is taken over under the lock and run after its release. A call that posts again
      // would otherwise lock the same mutex twice; its new call now waits for the next Pump. An
      // exception from a call leaves Pump, and the write error test relies on that.
      calls.swap(posted_);
    }
    for (auto& call : calls) call();
    return int(calls.size());
  }
  void Tick(TCdMediaWriterForm& form, int64_t atMs) {
    // The clock is set first because the dialog reads it through ClockMs during the tick.
    now_ = atMs;
    form.TimerTick();
  }
  void LoadDisc(int32_t profile, int32_t sessions) {
    TFakeDiscBurner::Drive& d = burner_->DriveNamed("D1");
    d.Loaded = true;
    d.Profile = profile;
    d.Sessions = sessions;
  }
  // The journal entries that change a disc or write one.
  Strings Actions() {
    Strings out;
    for (const std::string& e : burner_->Journal())
      if (e.rfind("select", 0) != 0 && e.rfind("ready", 0) != 0) out.push_back(e);
    // Clears the whole journal, including the select and ready entries left out of the result, so
    // each call reports what happened since the one before. Tests also call it just to discard
    // earlier entries.
    burner_->ClearJournal();
    return out;
  }

  std::string iniPath_;
  zb::Ref<zb::TzbSettingsINI> settings_;
  std::shared_ptr<TFakeDiscBurner> burner_;
  int64_t now_ = 0;
  Strings waits_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::thread::id postedFrom_;
};

TEST_F(CdMediaWriterFormTest, OnlyWriterDrivesAreListedAndNoneRaisesBeforeShowing) {
  const zb::platform::DiscBurnerCapabilities none{}, cdrw{false, true, false},
      dvdr{false, false, true};
  struct Case {
    bool init;
    std::vector<TFakeDiscBurner::Drive> drives;
    Strings listed;
  } cases[] = {
      {false, {{"D1", kCdrWriter}}, {}},
      {true, {}, {}},
      {true, {{"ROM", none}}, {}},
      {true, {{"A", kCdrWriter}, {"ROM", none}, {"B", cdrw}, {"C", dvdr}}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    burner_->InitializeSucceeds = c.init;
    burner_->Drives = c.drives;
    // The constructor itself raises when no writer is found, so there is no form to inspect. A
    // burner that fails to initialize counts as having none, even with a writer drive set.
    if (c.listed.empty()) {
      EXPECT_EQ(CdWriterErrorOf([&] { MakeForm(); }),
                "EDeviceNotAvailable: You do not have any CD/DVD writers available");
      continue;
    }
    auto form = MakeForm();
    EXPECT_EQ(form->Drives(), c.listed);
    EXPECT_TRUE(form->DriveListEnabled());
    EXPECT_EQ(form->Message(), "Load blank CD media and click");
  }
}

TEST_F(CdMediaWriterFormTest, RemembersTheDriveAndAutoStartPerUser) {
  burner_->Drives = {{"A", kCdrWriter}, {"B", kCdrWriter}};
  struct Case {
    int32_t lastUsed;
    const char* autoBurn;
    int32_t index;
    bool autoOn;
  } cases[] = {{1, "Y", 1, true}, {0, "N", 0, false}, {2, "y", 0, false}, {-1, "", 0, false}};
  // The settings are stored before the form is made because it reads them while being built.
  // Indexes 2 and -1 lie outside the two drives and fall back to 0, and only a capital "Y" turns
  // auto start on.
  for (const Case& c : cases) {
    settings_->SetInteger("Settings\\LastUsedCdWriter", c.lastUsed);
    settings_->SetString("Settings\\AutoBurnStart", c.autoBurn);
    auto form = MakeForm();
    EXPECT_EQ(form->DriveIndex(), c.index) << c.lastUsed;
    EXPECT_EQ(form->AutoBurn(), c.autoOn) << c.autoBurn;
  }
}

TEST_F(CdMediaWriterFormTest, ShowEjectsThenPollsUntilABlankWritableDiscIsReady) {
  auto form = MakeForm();
  LoadDisc(0x09, 0);
  form->Show();
  // Show ejects whatever is in the drive, so the user always starts by loading a disc; the disc
  // loaded above is gone by the first poll.
  EXPECT_EQ(Actions(), Strings{"eject D1 20000"});
  EXPECT_TRUE(form->TimerEnabled());
  EXPECT_FALSE(form->WriteEnabled());

  Tick(*form, 2000);  // the ejected disc is out
  EXPECT_EQ(form->Message(), "Load compatible blank media");
  EXPECT_EQ(burner_->Journal(), (Strings{"select D1", "ready D1 5000"}));
  EXPECT_FALSE(form->WriteEnabled());

  // Each disc type: writable blank ones make the dialog ready; others are ejected.
  const struct {
    int32_t profile;
    bool ready;
  } discs[] = {{0x09, true},  {0x0A, true},  {0x11, true},  {0x13, true},  {0x14, true},
               {0x1B, false}, {0x1A, false}, {0x08, false}, {0x10, false}, {0x2B, false}};
  int64_t at = 4000;
  for (const auto& d : discs) {
    LoadDisc(d.profile, 0);
    Actions();
    // Polls come 2000 ms apart, from 6000 on, and each unsuitable disc is ejected at its own poll.
    // The four-second pause of the next test applies to discs that aren't blank, not to these.
    Tick(*form, at += 2000);
    EXPECT_EQ(form->Message(),
              d.ready ? "Ready. Press \"Write\" button" : "Load compatible blank media")
        << d.profile;
    EXPECT_EQ(form->WriteEnabled(), d.ready) << d.profile;
    EXPECT_EQ(Actions(), d.ready ? Strings{} : Strings{"eject D1 20000"}) << d.profile;
  }
  EXPECT_EQ(form->ModalResult(), zb::mrNone);
  form->CancelClick();
  EXPECT_EQ(form->ModalResult(), zb::mrCancel);
}

TEST_F(CdMediaWriterFormTest, ANonBlankDiscIsEjectedEveryPollWithAFourSecondPause) {
  burner_->EjectKeepsDisc = true;  // the user keeps pushing the written disc back in
  auto form = MakeForm();
  form->Show();
  LoadDisc(0x0A, 1);
  Actions();
  // An eject at 2000 starts a pause that ends at 6000: the polls at 4000 and 5999 leave the drive
  // alone, and the one exactly 4000 ms later ejects again.
  const struct {
    int64_t at;
    bool ejected;
  } polls[] = {{2000, true}, {4000, false}, {5999, false},
               {6000, true}, {8000, false}, {10000, true}};
  for (const auto& p : polls) {
    Tick(*form, p.at);
    EXPECT_EQ(Actions(), p.ejected ? Strings{"eject D1 20000"} : Strings{}) << p.at;
    EXPECT_EQ(form->Message(), "Media is not blank.");
    EXPECT_FALSE(form->WriteEnabled());
  }
  LoadDisc(0x0A, 0);
  // The last eject was at 10000, so the blank disc isn't looked at until 14000.
  Tick(*form, 12000);  // still in the pause
  EXPECT_EQ(form->Message(), "Media is not blank.");
  Tick(*form, 14000);
  EXPECT_EQ(form->Message(), "Ready. Press \"Write\" button");
}

TEST_F(CdMediaWriterFormTest, AutoStartWritesOnTheFirstBlankPollAndSuccessClosesWithOk) {
  settings_->SetInteger("Settings\\LastUsedCdWriter", 0);
  settings_->SetString("Settings\\AutoBurnStart", "Y");
  auto form = MakeForm();
  form->Show();
  Tick(*form, 2000);
  EXPECT_FALSE(burner_->WriteStarted());
  LoadDisc(0x11, 0);
  Actions();
  Tick(*form, 4000);
  // The whole path of a write in order: set up the image, add the folder's files, build, then
  // write.
  EXPECT_EQ(Actions(),
            (Strings{"image 65535 8191", "insert /data/box 7 *.*", "build", "write D1"}));
  EXPECT_EQ(waits_, (Strings{"start Preparing to write ...", "update Writing..."}));
  EXPECT_EQ(form->Message(), "Writing");
  EXPECT_TRUE(form->Writing());
  // With the timer off no poll can select or query the drive during the write.
  EXPECT_FALSE(form->TimerEnabled());
  EXPECT_FALSE(form->WriteEnabled());
  EXPECT_FALSE(form->CancelEnabled());
  EXPECT_FALSE(form->CanClose());
  form->CancelClick();  // refused while writing
  EXPECT_EQ(form->ModalResult(), zb::mrNone);
  EXPECT_EQ(settings_->GetString("Settings\\AutoBurnStart"), "Y");
  EXPECT_EQ(settings_->GetInteger("Settings\\LastUsedCdWriter"), 0);

  // The completion comes on the burner's thread and only posts; the rest runs when pumped.
  burner_->FinishWrite("");
  EXPECT_NE(postedFrom_, std::this_thread::get_id());
  // Until the queue is pumped the dialog's state is unchanged, since the burner's thread must not
  // touch it.
  EXPECT_EQ(form->ModalResult(), zb::mrNone);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(form->ModalResult(), zb::mrOk);
  // Stops here if the list is empty, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(waits_.empty());
  EXPECT_EQ(waits_.back(), "end");
  EXPECT_EQ(Actions(), Strings{"eject D1 20000"});
}

TEST_F(CdMediaWriterFormTest, AWriteErrorKeepsTheDialogOpenAndWaitingForMedia) {
  auto form = MakeForm();
  form->Show();
  LoadDisc(0x09, 0);
  Tick(*form, 2000);
  // Turned on only after the poll has found the disc, so the write still starts with the click and
  // not by itself.
  form->SetAutoBurn(true);  // stored by the click
  form->WriteClick();
  EXPECT_EQ(settings_->GetString("Settings\\AutoBurnStart"), "Y");
  EXPECT_EQ(settings_->GetInteger("Settings\\LastUsedCdWriter"), 0);
  Actions();
  burner_->FinishWrite("Write error at sector 17");
  // The error is raised by the posted call, on the thread that pumps, and not inside FinishWrite.
  EXPECT_EQ(CdWriterErrorOf([&] { Pump(); }), "EDeviceIOException: Write error at sector 17");
  EXPECT_EQ(Actions(), Strings{"eject D1 20000"});
  EXPECT_EQ(waits_.back(), "end");
  EXPECT_EQ(form->ModalResult(), zb::mrNone);
  EXPECT_TRUE(form->TimerEnabled());
  EXPECT_FALSE(form->WriteEnabled());
  EXPECT_TRUE(form->CanClose());

  // A failure while preparing the image ends the wait, ejects and raises; the dialog waits.
  form->SetAutoBurn(false);
  LoadDisc(0x09, 0);
  Tick(*form, 4000);
  burner_->BuildSucceeds = false;
  waits_.clear();
  Actions();
  EXPECT_EQ(CdWriterErrorOf([&] { form->WriteClick(); }),
            "EDeviceIOException: The image does not fit");
  // The "update" message is missing because the build fails before the write begins, yet the "end"
  // still closes the wait.
  EXPECT_EQ(waits_, (Strings{"start Preparing to write ...", "end"}));
  EXPECT_EQ(Actions(),
            (Strings{"image 65535 8191", "insert /data/box 7 *.*", "build", "eject D1 20000"}));
  EXPECT_TRUE(form->TimerEnabled());
  EXPECT_FALSE(form->Writing());
  form->CancelClick();
  EXPECT_EQ(form->ModalResult(), zb::mrCancel);
}

TEST_F(CdMediaWriterFormTest, ACompletionAfterTheDialogIsGoneDoesNothing) {
  auto form = MakeForm();
  form->Show();
  LoadDisc(0x09, 0);
  Tick(*form, 2000);
  form->WriteClick();
  burner_->FinishWrite("");
  // The form is destroyed while its completion is still queued. Pump returning 1 shows that the
  // call did run and had to notice by itself that the dialog was gone.
  form.reset();
  EXPECT_EQ(Pump(), 1);
}

TEST_F(CdMediaWriterFormTest, ShowCdMediaWriterRunsTheInstalledWindow) {
  SetCdMediaWriterBurnerFactory([this] { return burner_; });
  int shown = 0;
  SetCdMediaWriterWindow([&](TCdMediaWriterForm& form) {
    ++shown;
    form.SetPoster([](std::function<void()> call) { call(); });  // fake: runs at once
    form.Show();
    // Loaded after Show, which would have ejected it.
    LoadDisc(0x09, 0);
    form.TimerTick();
    form.WriteClick();
    burner_->FinishWrite("");
    // The result is read right after FinishWrite, which works because the poster above runs the
    // completion without queueing it.
    return form.ModalResult();
  });
  EXPECT_TRUE(ShowCdMediaWriter("/data/box 7"));
  burner_->Drives = {{"ROM", {}}};
  EXPECT_EQ(CdWriterErrorOf([] { ShowCdMediaWriter("/data/box 7"); }),
            "EDeviceNotAvailable: You do not have any CD/DVD writers available");
  // The second call raised before the window was opened, so the count stays at 1.
  EXPECT_EQ(shown, 1);
  // Both hooks outlive the test and capture its locals and the fixture, so they are reset before
  // either goes away.
  SetCdMediaWriterWindow(nullptr);
  SetCdMediaWriterBurnerFactory(nullptr);
  EXPECT_EQ(CdWriterErrorOf([] { ShowCdMediaWriter("/data/box 7"); }),
            "EDeviceNotAvailable: The CD writer needs the client's window");
}

}  // namespace
}  // namespace qx
