// The client's user-interface utilities: the edge cases as one table, then the screenshot
// file's life and the hot key.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <filesystem>
#include <functional>

#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "data/utils/client_ui_utils.h"
#include "data/utils/file_names.h"
#include "data/utils/message_dialog.h"
#include "gui/utils/edit_actions.h"
#include "support/classlib/fake_xdg_email.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

// Runs while the program's static objects are set up, so the framework environment is in place
// before the first test starts. The constant exists for this side effect.
const bool kClientUtilsEnv = test::InstallFrameworkEnvironment();

class ClientUtilsTest : public test::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    InitGuiUtilities();
  }
  // Undoes SetUp in reverse, with the base class last. The client part is ended here as well
  // because the debug mode case starts it. The screenshot test has already called
  // FiniGuiUtilities, so that call has to bear being repeated.
  void TearDown() override {
    SetWorkstationWorkgroupSource(nullptr);
    FiniClientUiUtilities();
    FiniGuiUtilities();
    FrameworkFixture::TearDown();
  }
  // Initialised with the fixture object, before SetUp and before a test makes its first widget.
  QApplication& app = zb::test::TestApplication();
};

// The visible entries of a menu: captions, "-" for separators.
std::vector<std::string> ClientUtilsMenuEntries(QMenu& menu) {
  std::vector<std::string> entries;
  for (QAction* a : menu.actions())
    entries.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return entries;
}

// The rows run in order on one fixture, so settings written by one row are still there for the
// next. An ASSERT leaves just its own lambda; the rows after it still run.
TEST_F(ClientUtilsTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"the edit commands are added to a menu once",
       [] {
         QMenu menu;
         menu.addAction("Open");
         AddEditActionsToPopupMenu(&menu);
         // The second call must find the commands already there, and a null menu must be accepted.
         AddEditActionsToPopupMenu(&menu);
         AddEditActionsToPopupMenu(nullptr);
         EXPECT_EQ(ClientUtilsMenuEntries(menu),
                   (std::vector<std::string>{"Open", "-", "&Undo", "-", "Cu&t", "&Copy", "&Paste",
                                             "&Delete", "-", "Select &all"}));
         QMenu other;
         // One matching caption is enough to leave out the whole group, so the menu stays at a
         // single entry.
         other.addAction("SELECT ALL");  // already there, whatever its case and accelerator
         AddEditActionsToPopupMenu(&other);
         EXPECT_EQ(other.actions().size(), 1);
       }},
      {"select all is disabled while everything is selected",
       [] {
         QLineEdit edit("payroll");
         edit.selectAll();
         UpdateEditAction(TEditCommand::SelectAll, &edit);
         EXPECT_FALSE(EditAction(TEditCommand::SelectAll)->isEnabled());
         // Three of the seven letters are selected, so there is something left to select and the
         // command comes back.
         edit.setSelection(0, 3);
         UpdateEditAction(TEditCommand::SelectAll, &edit);
         EXPECT_TRUE(EditAction(TEditCommand::SelectAll)->isEnabled());
         EditAction(TEditCommand::SelectAll)->trigger();  // acts on the focused edit only
       }},
      {"removing from a control without a dynamic menu makes none",
       [] {
         QWidget control;
         QAction action("Capitalize");
         // Removing must not create the menu as a side effect. The null result is also how a
         // caller learns that there is none.
         EXPECT_EQ(SetPopupMenuAction(false, &control, nullptr, &action), nullptr);
         EXPECT_EQ(control.findChild<QMenu*>("DynamicPopupMenu"), nullptr);
         QMenu* menu = SetPopupMenuAction(true, &control, nullptr, &action);
         ASSERT_NE(menu, nullptr);
         EXPECT_EQ(menu->objectName().toStdString(), "DynamicPopupMenu");
         // Adding the same action again returns the same menu and does not list it twice.
         EXPECT_EQ(SetPopupMenuAction(true, &control, nullptr, &action), menu);
         EXPECT_EQ(menu->actions().size(), 1);
         // Removing the last action empties the menu but does not delete it, so the pointer stays
         // usable for the next line.
         EXPECT_EQ(SetPopupMenuAction(false, &control, nullptr, &action), menu);
         EXPECT_TRUE(menu->actions().isEmpty());
       }},
      {"one item per click handler, updated in place",
       [] {
         QWidget control;
         int clicks = 0;
         auto onClick = [&clicks] { ++clicks; };
         // The address of this variable identifies the item; its value plays no part. Later calls
         // with the same address find the item again.
         int key = 0;
         QMenu* menu = SetPopupMenuItem(true, &control, nullptr, &key, onClick, "Spell", "Ctrl+T",
                                        false, true);
         // Same key, so caption, shortcut and both flags change on the existing item. The flags
         // are checked, then enabled: the item ends up ticked and disabled.
         SetPopupMenuItem(true, &control, nullptr, &key, onClick, "Spell check", "Ctrl+K", true,
                          false);
         ASSERT_EQ(menu->actions().size(), 1);
         QAction* item = menu->actions()[0];
         EXPECT_EQ(item->text().toStdString(), "Spell check");
         EXPECT_EQ(item->shortcut().toString().toStdString(), "Ctrl+K");
         EXPECT_TRUE(item->isChecked());
         EXPECT_FALSE(item->isEnabled());
         // A disabled action ignores trigger, so without this line the click count would stay 0.
         item->setEnabled(true);
         item->trigger();
         EXPECT_EQ(clicks, 1);  // the handler is bound once
         // To remove an item the key is enough; handler and captions can be empty.
         SetPopupMenuItem(false, &control, nullptr, &key, nullptr, "", "", false, false);
         EXPECT_TRUE(menu->actions().isEmpty());
       }},
      {"a missing initial folder opens without a preselection",
       [] {
         zb::test::ScopedScriptedDialogs dialogs;
         // Starts with a value to show that it is cleared, and not left over, when the selection
         // fails.
         AnsiString folder = "stale";
         EXPECT_FALSE(SelectFolder("Pick", "/no/such/folder", folder));
         EXPECT_EQ(folder, "");
         ASSERT_EQ(dialogs->folderStarts.size(), 1u);
         EXPECT_EQ(dialogs->folderStarts[0], "");
       }},
      {"the chosen folder is kept whole",
       [] {
         zb::testfiles::TempFolder start("qx-folder");
         // Makes 305 characters, more than a fixed buffer of 256 or 260 would hold. The path need
         // not exist, since the scripted dialog simply returns it.
         std::string longPath = "/srv/" + std::string(300, 'x');
         zb::test::ScopedScriptedDialogs dialogs;
         dialogs->Answer(zb::mrOk, longPath);
         AnsiString folder;
         EXPECT_TRUE(SelectFolder("Pick", start.Dir(), folder));
         EXPECT_EQ(dialogs->folderStarts.at(0), start.Dir());
         EXPECT_EQ(folder, longPath);
       }},
      {"a blank and a dot in a file name become underscores",
       [] { EXPECT_EQ(SanitizeFileName("/home/ann/out/a b.txt"), "/home/ann/out/a_b_txt"); }},
      {"debug mode needs an upper-case Y and the developer workgroup",
       [] {
         struct Row {
           const char* setting;
           const char* workgroup;
           bool debug;
         } rows[] = {{"Y", "QXDEVLAB", true},
                     {"y", "QXDEVLAB", false},
                     {"Y", "qxdevlab", false},
                     {"Y", "", false},
                     {"", "QXDEVLAB", false}};
         for (const Row& r : rows) {
           SCOPED_TRACE(std::string(r.setting) + "/" + r.workgroup);
           MainboardAppSettings()->SetString("DebugMode", r.setting);
           // Copied into the source by value, because the source stays installed after this round
           // of the loop and is called again by later code.
           AnsiString workgroup = r.workgroup;
           SetWorkstationWorkgroupSource([workgroup] { return workgroup; });
           EXPECT_EQ(CheckDebugMode(), r.debug);
           // CheckDebugMode works the answer out afresh, while the flags below are set by this
           // call, so it must run again after the setting or workgroup changes.
           InitClientUiUtilities();
           EXPECT_EQ(DebugModeOn(), r.debug);
           EXPECT_EQ(FrameworkDebugModeOn(), r.debug);
           // Looks at the workgroup alone, so a workstation can count as a developer's while debug
           // mode is off.
           EXPECT_EQ(FrameworkDeveloperWorkstation(), workgroup == kDeveloperWorkgroup);
         }
       }},
      {"the error box offers the screenshot only when the setting says so",
       [] {
         zb::test::ScopedScriptedDialogs dialogs;
         QxShowError("First");
         // Written between two messages in the same run: the setting takes effect at the next
         // message, without a restart.
         MainboardAppSettings()->SetBoolean("Settings\\SendErrorScreen", true);
         QxShowError("Second");
         ASSERT_EQ(dialogs->messages.size(), 2u);
         EXPECT_FALSE(dialogs->messages[0].ScreenShot);
         EXPECT_TRUE(dialogs->messages[1].ScreenShot);
         EXPECT_EQ(dialogs->messages[1].Kind, zb::TMsgDlgType::mtError);
       }},
      {"the input query passes the value and the masking",
       [] {
         zb::test::ScopedScriptedDialogs dialogs;
         dialogs->Answer(zb::mrOk, "secret");
         AnsiString value = "old";
         EXPECT_TRUE(QxInputQuery("Login", "Password", value, true));
         EXPECT_EQ(value, "secret");
         // The one scripted answer is used up, so this query fails and must leave the value alone.
         // Without the last argument the input is not masked.
         EXPECT_FALSE(QxInputQuery("Login", "Password", value));
         EXPECT_EQ(value, "secret");
         EXPECT_EQ(dialogs->queriesMasked, (std::vector<bool>{true, false}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
  EXPECT_STREQ(CapitalizeFirstLetterMask(), "*{&*?[{ ,*'*~}],@}");
}

TEST_F(ClientUtilsTest, TheScreenshotIsPrivateAndLastsUntilTheNextOneOrTheEnd) {
  zb::testfiles::TempFolder temp("qx-shot");
  // The temporary folder is a program-wide setting, so the old one is kept and put back at the end
  // of the test.
  AnsiString savedTemp = zb::AppTempFolder();
  zb::SetAppTempFolder(temp.Dir());
  zb::test::ScopedFakeXdgEmail mail;
  QWidget form;
  AddScreenShotHotKey(&form);
  // A null form is ignored; the form above still has just one action.
  AddScreenShotHotKey(nullptr);
  ASSERT_EQ(form.actions().size(), 1);
  EXPECT_EQ(form.actions()[0]->shortcut().toString().toStdString(), "Ctrl+Alt+S");

  form.actions()[0]->trigger();
  std::string file = ScreenShotFileName();
  EXPECT_EQ(file, temp.Path("_ScreenShot.jpg"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits, and 0600 lets only the owner read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> args = mail.Arguments();
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[1], "--subject");
  // rfind with position 0 can match just at the start, so this tests the beginning of the subject
  // and leaves the rest open.
  EXPECT_EQ(args[2].rfind("ScreenShot - ", 0), 0u);
  EXPECT_EQ(args[4], "");
  EXPECT_EQ(args[5], "--attach");
  EXPECT_EQ(args[6], file);

  mail.SetExitCode(1);  // no mail program: the file goes at once
  // The file from the first screenshot has the same name, so its absence shows that a failed
  // mailing leaves neither the old nor the new picture.
  EXPECT_THROW(ScreenShotExecute(), zb::Exception);
  EXPECT_FALSE(std::filesystem::exists(file));

  mail.SetExitCode(0);
  ScreenShotExecute();
  EXPECT_TRUE(std::filesystem::exists(file));
  // Called by hand to see the clean-up at the end of the program, before the folder setting is
  // restored.
  FiniGuiUtilities();  // the end of the program
  EXPECT_FALSE(std::filesystem::exists(file));
  zb::SetAppTempFolder(savedTemp);
}

}  // namespace
}  // namespace qx
