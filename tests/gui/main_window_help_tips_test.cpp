// The main window's Help and tip of the day when there is nothing to show: Help (its button
// or Alt+H) without a help file, or whose opener is missing or fails, says which file it
// could not open; without tips the tip of the day stays closed at start-up and its button
// says there are none.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_window_fixture.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

class MainWindowNothingToShow : public ClientWindowFixture {
 protected:
  void SetUp() override {
    ClientWindowFixture::SetUp();
    zb::InstallQtDialogs(true);
    InstallGui();
  }
  void TearDown() override {
    zb::InstallQtDialogs(false);
    ClientWindowFixture::TearDown();
  }
};

// The text of the next modal dialog, a message (plain: without its picture, not an error),
// closed at once. Until `*awaited` is set false; a message awaited in vain is not taken from a
// later test.
struct TAwaitedMessage {
  std::shared_ptr<std::vector<std::string>> shown;
  std::shared_ptr<bool> awaited;
};
TAwaitedMessage AwaitMessage(bool plain) {
  auto shown = std::make_shared<std::vector<std::string>>();
  auto awaited = std::make_shared<bool>(true);
  zb::test::OnNextModal([shown, awaited, plain](QWidget* modal) {
    if (!*awaited) return;
    auto* box = dynamic_cast<zb::TShowMessage*>(modal);
    shown->push_back(box ? box->TextArea()->toPlainText().toStdString() : "(not a message)");
    if (box && plain) {
      EXPECT_FALSE(box->Picture()->isVisible());
    }
    modal->close();
  });
  return {shown, awaited};
}

TEST_F(MainWindowNothingToShow, HelpWithoutAHelpFileSaysWhichFileItCouldNotOpen) {
  const QString folder = QCoreApplication::applicationDirPath() + "/";
  ASSERT_FALSE(QFileInfo::exists(folder + "Remotehelp.chm"));
  ASSERT_FALSE(QFileInfo::exists(folder + "Quilhelp.chm"));
  const std::string expected = "The help file \"" +
                               QDir::toNativeSeparators(folder + "Quilhelp.chm").toStdString() +
                               "\" could not be opened.";
  TMainPackageForm form;
  form.show();
  zb::test::ProcessPendingEvents();
  auto* help = form.findChild<QPushButton*>("btnHelp");
  ASSERT_NE(help, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"the Help button", [help] { QTest::mouseClick(help, Qt::LeftButton); }},
      {"Alt+H",
       [&form] {
         form.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
         QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
       }},
  };
  for (const auto& [what, press] : ways) {
    SCOPED_TRACE(what);
    const TAwaitedMessage message = AwaitMessage(true);
    const auto shown = message.shown;
    const auto awaited = message.awaited;
    press();
    // The mnemonic clicks a moment later.
    (void)QTest::qWaitFor([shown] { return !shown->empty(); }, 5000);
    zb::test::ProcessPendingEvents();
    *awaited = false;
    EXPECT_EQ(*shown, std::vector<std::string>{expected});
  }
}

// A help file present goes to the desktop's opener, "xdg-open" found on PATH (here a script
// that notes its argument and ends with the case's code). The opener missing, or ending with a
// code other than 0, is said in one message naming the file; an opener that succeeds is not.
TEST_F(MainWindowNothingToShow, HelpHandsItsFileToTheOpenerAndSaysWhenThatFails) {
  const std::string folder = PathOf("help");
  const std::string noted = PathOf("opened.txt");
  const std::string withOpener = PathOf("with-opener");
  const std::string withoutOpener = PathOf("without-opener");
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(withOpener);
  std::filesystem::create_directories(withoutOpener);
  const std::string remote = folder + "/Remotehelp.chm";
  const std::string local = folder + "/Quilhelp.chm";
  const auto failed = [](const std::string& file) {
    return "The help file \"" + file + "\" could not be opened.";
  };
  const struct Case {
    const char* what;
    std::vector<std::string> files;
    int exitCode;  // -1: no opener on PATH
    std::string opened;
    std::vector<std::string> messages;
  } cases[] = {
      {"the local file opened", {local}, 0, local, {}},
      {"the remote file before the local one", {local, remote}, 0, remote, {}},
      {"the opener ends with 2", {local}, 2, local, {failed(local)}},
      {"the opener ends with 3", {local, remote}, 3, remote, {failed(remote)}},
      {"no opener", {local}, -1, "", {failed(local)}},
  };
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(remote);
    std::filesystem::remove(local);
    std::filesystem::remove(noted);
    for (const std::string& f : c.files) std::ofstream(f) << "help";
    if (c.exitCode >= 0) {
      const std::string script = withOpener + "/xdg-open";
      std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted << "'\nexit "
                            << c.exitCode << "\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    setenv("PATH", (c.exitCode >= 0 ? withOpener : withoutOpener).c_str(), 1);
    TMainFormSources sources;
    sources.errorScreen = [] { return AnsiString("N"); };
    sources.helpFolder = [folder] { return AnsiString(folder); };
    SetMainFormSources(std::move(sources));
    TMainPackageForm form;
    form.show();
    zb::test::ProcessPendingEvents();
    const TAwaitedMessage message = AwaitMessage(false);
    const auto shown = message.shown;
    const auto awaited = message.awaited;
    QTest::mouseClick(form.findChild<QPushButton*>("btnHelp"), Qt::LeftButton);
    // The opener's end is looked for while the window runs; then its watch goes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&form] { return form.findChild<QTimer*>("helpOpenerWatch") == nullptr; }, 10000));
    zb::test::ProcessPendingEvents();
    *awaited = false;
    setenv("PATH", savedPath.c_str(), 1);
    std::string opened;
    std::getline(std::ifstream(noted), opened);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(*shown, c.messages);
  }
}

// Counts the tip dialog's showings and closes it at once.
class TipShowings : public QObject {
 public:
  explicit TipShowings(QDialog& tips) : tips_(tips) { tips.installEventFilter(this); }
  ~TipShowings() override { tips_.removeEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      ++count;
      QMetaObject::invokeMethod(&tips_, &QDialog::reject, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QDialog& tips_;
};

TEST_F(MainWindowNothingToShow, WithoutTipsTheTipOfTheDayStaysClosedAndItsButtonSaysSo) {
  // Blank lines, and a tip only for accounts of type 3, leave an account of type 0 none.
  const char* const kStoredTexts[] = {"", "\r\n\r\n", "Reports print at the bureauR"};
  for (const char* stored : kStoredTexts) {
    for (const char* hide : {"N", "Y"}) {
      SCOPED_TRACE(std::string("\"") + stored + "\", hidden " + hide);
      MainboardAppSettings()->SetString("HideTipOfTheDay", hide);
      TMainFormSources sources;
      sources.errorScreen = [] { return AnsiString("N"); };
      sources.tips = [stored] {
        return TTipSources{MainboardAppSettings(), [stored] { return AnsiString(stored); }, 0};
      };
      SetMainFormSources(std::move(sources));
      TMainPackageForm form;
      TipShowings showings(*form.TipOfTheDay());
      form.show();
      zb::test::ProcessPendingEvents();
      zb::test::ProcessPendingEvents();
      EXPECT_EQ(showings.count, 0);
      // Shown at start-up, the tips were read; hidden, they are read by the button.
      if (std::string(hide) == "Y") {
        EXPECT_EQ(form.TipOfTheDayButton()->toolTip().toStdString(), "Show Tip of the Day");
        form.TipOfTheDayButton()->click();
        zb::test::ProcessPendingEvents();
        EXPECT_EQ(showings.count, 0);
      }
      EXPECT_EQ(form.TipOfTheDayButton()->toolTip().toStdString(), "No tips of the day");
      EXPECT_FALSE(form.TipOfTheDayButton()->isEnabled());
    }
  }
}

}  // namespace
}  // namespace qx::test
