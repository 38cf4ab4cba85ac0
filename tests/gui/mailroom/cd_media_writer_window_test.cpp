// The CD writer dialog's window over a fake burner: its controls, the poll that finds a
// blank disc, "Start automatically", and the write's completion arriving from the burner's
// thread and closing the dialog with OK.
#include "gui/mailroom/cd_media_writer_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <algorithm>
#include <filesystem>

#include "classlib/runtime/dialog_service.h"
#include "mailroom/cd/cd_media_writer.h"
#include "support/mailroom/cd_writer_test_env.h"
#include "support/mailroom/fake_disc_burner.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

class CdWriterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    ini = (std::filesystem::temp_directory_path() /
           ("qx-g4c-cdwindow-" + std::to_string(getpid()) + ".ini"))
              .string();
    std::filesystem::remove(ini);
    burner = std::make_shared<zb::test::TFakeDiscBurner>();
    burner->Drives = {{"Reader", {}}, {"Writer", {true, false, false}}};
  }
  void TearDown() override { std::filesystem::remove(ini); }
  TCdMediaWriterEnv Env() { return test::QuietCdWriterEnv(burner, ini); }
  std::string ini;
  std::shared_ptr<zb::test::TFakeDiscBurner> burner;
};

TEST_F(CdWriterWindow, WaitsForABlankDiscThenWritesAndClosesWithOk) {
  TCdMediaWriterForm form("/data/box 7", Env());
  TCdMediaWriterDialog dialog(form);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "CD Writer Dialog");
  // The designed size, widened as far as the check box's caption needs, the buttons after it.
  const int room = std::max(0, dialog.AutoBurnCheck()->sizeHint().width() - 100);
  EXPECT_EQ(dialog.size(), QSize(279 + room, 119));
  EXPECT_GE(dialog.AutoBurnCheck()->width(), dialog.AutoBurnCheck()->sizeHint().width());
  EXPECT_LE(dialog.AutoBurnCheck()->geometry().right(), dialog.WriteButton()->geometry().left());
  ASSERT_EQ(dialog.DriveList()->count(), 1);  // only the writer is listed
  EXPECT_EQ(dialog.DriveList()->itemText(0).toStdString(), "Writer");
  EXPECT_EQ(dialog.MessageLabel()->text().toStdString(), "Load blank CD media and click");
  EXPECT_TRUE(dialog.WriteButton()->isDefault());
  EXPECT_EQ(dialog.AutoBurnCheck()->text().toStdString(), "Start automatically");

  dialog.show();
  EXPECT_FALSE(dialog.WriteButton()->isEnabled());
  EXPECT_TRUE(dialog.PollTimer().isActive());
  EXPECT_EQ(dialog.PollTimer().interval(), 2000);

  dialog.Poll();  // no disc
  EXPECT_EQ(dialog.MessageLabel()->text().toStdString(), "Load compatible blank media");
  burner->DriveNamed("Writer").Loaded = true;
  dialog.Poll();
  EXPECT_EQ(dialog.MessageLabel()->text().toStdString(), "Ready. Press \"Write\" button");
  ASSERT_TRUE(dialog.WriteButton()->isEnabled());

  dialog.WriteButton()->click();
  EXPECT_TRUE(burner->WriteStarted());
  EXPECT_FALSE(dialog.CancelButton()->isEnabled());
  EXPECT_FALSE(dialog.PollTimer().isActive());
  dialog.reject();  // no closing while writing
  EXPECT_TRUE(dialog.isVisible());

  burner->FinishWrite("");  // from the burner's own thread
  for (int i = 0; i < 1000 && dialog.isVisible(); ++i) zb::test::ProcessPendingEvents();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), zb::mrOk);
}

TEST_F(CdWriterWindow, StartsByItselfWhenTicked) {
  burner->DriveNamed("Writer").Loaded = true;
  burner->EjectKeepsDisc = true;
  TCdMediaWriterForm form("/data/box 7", Env());
  TCdMediaWriterDialog dialog(form);
  dialog.AutoBurnCheck()->click();
  EXPECT_TRUE(form.AutoBurn());
  dialog.show();
  dialog.Poll();
  EXPECT_TRUE(burner->WriteStarted());
  burner->FinishWrite("Buffer underrun");
  for (int i = 0; i < 1000 && !dialog.WriteButton()->isEnabled() && !dialog.PollTimer().isActive();
       ++i)
    zb::test::ProcessPendingEvents();
  // The error keeps the dialog open, waiting for the next disc.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.PollTimer().isActive());
  dialog.CancelButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), zb::mrCancel);
}

}  // namespace
}  // namespace qx
