// The product's message dialog goes to the class library's dialog service with its text,
// type, buttons, default button and help context.

#include "data/utils/message_dialog.h"

#include <gtest/gtest.h>

#include "support/classlib/scripted_dialogs.h"

namespace qx {
namespace {

TEST(QxMessageDialog, PassesEverythingAndAnswersTheButtonPressed) {
  zb::test::ScopedScriptedDialogs dialogs;
  dialogs->Answer(zb::mrCancel);
  const zb::TMsgDlgButtons buttons =
      zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo, zb::TMsgDlgBtn::mbCancel});
  EXPECT_EQ(QxMessageDlg("Save changes?", zb::TMsgDlgType::mtConfirmation, buttons,
                         zb::TMsgDlgBtn::mbNo, 1000022),
            zb::mrCancel);
  ASSERT_EQ(dialogs->messages.size(), 1u);
  const zb::TzbMessageDialog& shown = dialogs->messages[0];
  EXPECT_EQ(shown.Text, "Save changes?");
  EXPECT_EQ(shown.Kind, zb::TMsgDlgType::mtConfirmation);
  EXPECT_EQ(shown.Buttons, buttons);
  EXPECT_TRUE(shown.HasDefault);
  EXPECT_EQ(shown.DefaultButton, zb::TMsgDlgBtn::mbNo);
  EXPECT_EQ(shown.HelpContext, 1000022);
  // Without an answer the default button answers; without a default the first button.
  EXPECT_EQ(QxMessageDlg("?", zb::TMsgDlgType::mtConfirmation, buttons, zb::TMsgDlgBtn::mbNo),
            zb::mrNo);
  EXPECT_EQ(QxMessageDlg("?", zb::TMsgDlgType::mtWarning, buttons), zb::mrYes);
  EXPECT_FALSE(dialogs->messages[2].HasDefault);
}

TEST(QxMessageDialog, ShowMessageIsAPlainBoxWithOk) {
  zb::test::ScopedScriptedDialogs dialogs;
  QxShowMessage("Credentials are verified");
  ASSERT_EQ(dialogs->messages.size(), 1u);
  const zb::TzbMessageDialog& shown = dialogs->messages[0];
  EXPECT_EQ(shown.Text, "Credentials are verified");
  EXPECT_EQ(shown.Kind, zb::TMsgDlgType::mtCustom);
  EXPECT_EQ(shown.Buttons, zb::MsgButtons({zb::TMsgDlgBtn::mbOK}));
  EXPECT_EQ(shown.HelpContext, 0);
}

}  // namespace
}  // namespace qx
