// The option edit frames' windows: made by class name, the model's captions with "~" shown
// highlighted and without it, masked secrets, and what the user types reaching the model.
#include "gui/mailroom/vmr_option_edit_windows.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <memory>

#include "classlib/component/rtti.h"
#include "gui/controls/qx_controls.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

// Gives the windows two datasets to work on: the options record, whose fields the controls edit,
// and a master record that must go into edit state when an option changes. The windows are locals
// of each test, so they are destroyed before the datasets they use.
class VmrOptionWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    // Empties the class registry before filling it, so the lookups by name see only the option
    // edit frames, whatever was registered earlier.
    ClearVmrClasses();
    RegisterVmrOptionEditFrames();
    owner = zb::TComponent::Create<zb::TComponent>(nullptr);
    options = zb::TComponent::Create<TqxClientDataSet>(owner.get());
    options->DefaultAsOfDate = false;
    for (const char* f : {"SMTP_SERVER", "FROM_ADDRESS", "USER_NAME", "PASSWORD", "EMAIL",
                          "STUFF_CHECKS", "STUFF_W2", "STUFF_1099", "VIEW_PASSWORD",
                          "PRINT_PASSWORD", "EMAIL_ADDRESS", "PATH", "FTP_SERVER", "ACC_NUMBER"})
      options->FieldDefs().Add(f, zb::TFieldType::ftString, 80);
    // One character wide, enough for the "1" or "0" that the check box writes.
    options->FieldDefs().Add("SAVE_ASCII", zb::TFieldType::ftString, 1);
    options->CreateDataSet();
    options->Append();
    // Starting values the tests rely on: typing continues after "mail.test", and "N" selects the
    // second item of the STUFF_W2 radio group.
    options->FieldByName("SMTP_SERVER")->SetAsString("mail.test");
    options->FieldByName("STUFF_W2")->SetAsString("N");
    options->Post();
    masterTable = zb::TComponent::Create<TqxClientDataSet>(owner.get());
    masterTable->DefaultAsOfDate = false;
    masterTable->FieldDefs().Add("DESCRIPTION", zb::TFieldType::ftString, 40);
    masterTable->CreateDataSet();
    masterTable->Append();
    // Posting leaves one record in browse state. The typing test starts from there, so that the
    // change to edit state can only come from the user's input.
    masterTable->Post();
    master = zb::TComponent::Create<TqxDataSource>(owner.get());
    master->SetDataSet(masterTable.get());
  }
  void TearDown() override { ClearVmrClasses(); }

  // The window is created without a parent widget, so the returned pointer is its only owner and
  // deletes it.
  std::unique_ptr<TVmrOptionEditWindow> Window(const char* className) {
    return std::unique_ptr<TVmrOptionEditWindow>(
        CreateVmrOptionEditWindow(className, nullptr, master.get(), options.get(), nullptr));
  }

  Ref<zb::TComponent> owner;
  Ref<TqxClientDataSet> options, masterTable;
  Ref<TqxDataSource> master;
};

// The texts of the window's labels in order, each edit's text marked " *" when masked.
std::vector<std::string> VmrWindowShownLabels(TVmrOptionEditWindow& w) {
  std::vector<std::string> labels;
  // Only direct children count, so labels nested inside a control do not mix with the frame's own
  // captions.
  for (QLabel* label : w.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    labels.push_back(label->text().toStdString());
  // A second pass, so masked fields come after all the captions. Controls that are not edits give
  // null in the cast and are skipped.
  for (const TVmrFrameControl& c : w.Model().Controls())
    if (auto* edit = dynamic_cast<zb::TZBEdit*>(w.ControlOf(c.FieldName));
        edit && edit->PasswordMode())
      labels.push_back(c.FieldName + " *");
  return labels;
}

TEST_F(VmrOptionWindows, MadeByClassNameWithCaptionsAndMaskedSecrets) {
  struct Case {
    const char* className;
    std::vector<std::string> labels;
  } cases[] = {
      {"TVmrEmailEditFrame",
       {"SMTP server:", "FROM address:", "User name:", "Password:", "PASSWORD *"}},
      {"tvmrftpeditframe",
       {"FTP server:", "User name:", "Password:", "SMTP server:", "FROM address:", "PASSWORD *"}},
      {"TVmrEMediaClParamFrame",
       {"View Password:", "Print Password:", "VIEW_PASSWORD *", "PRINT_PASSWORD *"}},
      {"TAccountedSbParamFrame", {"Account No."}},
      {"TVmrRealDeliveryEditFrame", {"Email ASCII to"}},
  };
  // The FTP case is spelled in lower case to show that the lookup ignores case. Its list also
  // holds the two SMTP captions, in the order the labels are found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<TVmrOptionEditWindow> w = Window(c.className);
    EXPECT_EQ(VmrWindowShownLabels(*w), c.labels);
    // The designed size is a lower bound only, as captions may need more room with the fonts at
    // hand.
    EXPECT_GE(w->width(), TVmrOptionEditFrame::kWidth);
    EXPECT_GE(w->height(), TVmrOptionEditFrame::kHeight);
  }
  EXPECT_THROW(Window("TNoSuchFrame"), zb::EClassNotFound);
  EXPECT_EQ(FindVmrOptionEditFrameClass("TDhlServiceOptionFrame"),
            &TDhlServiceOptionFrame::StaticClass());
}

TEST_F(VmrOptionWindows, TypingReachesTheModelAndPutsTheOwnerIntoEdit) {
  std::unique_ptr<TVmrOptionEditWindow> w = Window("TVmrEmailEditFrame");
  auto* smtp = dynamic_cast<TqxEdit*>(w->ControlOf("SMTP_SERVER"));
  ASSERT_NE(smtp, nullptr);
  EXPECT_EQ(smtp->Text(), "mail.test");
  EXPECT_EQ(masterTable->State(), zb::TDataSetState::dsBrowse);
  // The key goes in at the end of the present text, so "mail.test" becomes "mail.test2". The model
  // has the new value at once, without the edit losing focus or a post.
  QTest::keyClicks(smtp->LineEdit(), "2");
  EXPECT_EQ(w->Model().ControlValue("SMTP_SERVER"), "mail.test2");
  // It is the master dataset that is checked here, not the options: one typed character is enough
  // to put it into edit state.
  EXPECT_EQ(masterTable->State(), zb::TDataSetState::dsEdit);
  // The required-field check sees what is on screen.
  smtp->LineEdit()->clear();
  // clear() is a change by program, for which QLineEdit sends no textEdited signal, so a typed
  // space follows as real user input. The required-field check has to treat the lone space as
  // empty and throw.
  QTest::keyClicks(smtp->LineEdit(), " ");
  bool handled = false;
  EXPECT_THROW(w->Model().ValidateOptions(TVmrOptionEditFrame::kSaveAction, handled),
               zb::Exception);
}

TEST_F(VmrOptionWindows, CheckBoxAndRadioGroupsWriteTheirValues) {
  std::unique_ptr<TVmrOptionEditWindow> delivery = Window("TVmrRealDeliveryEditFrame");
  auto* check = dynamic_cast<TqxCheckBox*>(delivery->ControlOf("SAVE_ASCII"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->CheckBox()->text().toStdString(),
            "Use Output ASCII File Name for ASCII results");
  check->CheckBox()->click();
  EXPECT_EQ(delivery->Model().ControlValue("SAVE_ASCII"), "1");
  check->CheckBox()->click();
  // Unticking writes an explicit "0" and does not return the field to its unset state.
  EXPECT_EQ(delivery->Model().ControlValue("SAVE_ASCII"), "0");

  // A second frame over the same options record, opened while the delivery window still exists.
  std::unique_ptr<TVmrOptionEditWindow> paper = Window("TVmrGroupedPaperMediaEditFrame");
  auto* w2 = dynamic_cast<TqxRadioGroup*>(paper->ControlOf("STUFF_W2"));
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->ItemIndex(), 1);  // "N" is the second item
  // Clicking the first button moves the group from "N" to "Y", so the model stores the item's
  // value and not its index.
  w2->Item(0)->click();
  EXPECT_EQ(paper->Model().ControlValue("STUFF_W2"), "Y");
}

}  // namespace
}  // namespace qx
