// The dialog service: what the headless service answers with no GUI installed, and the
// scripted fake the tests of the layers above use.

#include "classlib/runtime/dialog_service.h"

#include <gtest/gtest.h>

#include "support/classlib/scripted_dialogs.h"

namespace zb {
namespace {

// Builds a dialog with a fixed text. Without hasDefault the DefaultButton field still holds mbOK,
// so the cases that pass false also check that the field is then ignored.
TzbMessageDialog DialogServiceMessage(TMsgDlgButtons buttons, bool hasDefault,
                                      TMsgDlgBtn defaultButton = TMsgDlgBtn::mbOK) {
  TzbMessageDialog d;
  d.Text = "Proceed?";
  d.Buttons = buttons;
  d.HasDefault = hasDefault;
  d.DefaultButton = defaultButton;
  return d;
}

TEST(DialogService, HeadlessAnswersTheDefaultAndCancelsChoices) {
  // Null selects the headless service, whatever an earlier test had installed.
  SetDialogService(nullptr);
  Ref<IzbDialogService> service = DialogService();
  const TMsgDlgButtons yesNoCancel =
      MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
  // With a default set, its button is the answer. Without one, a button from the set is chosen,
  // and not by the order of listing: Retry is named before Abort, yet the answer is mrAbort. An
  // empty set gives mrNone.
  struct {
    TzbMessageDialog dialog;
    int32_t result;
  } cases[] = {
      {DialogServiceMessage(yesNoCancel, true, TMsgDlgBtn::mbNo), mrNo},
      {DialogServiceMessage(yesNoCancel, true, TMsgDlgBtn::mbCancel), mrCancel},
      {DialogServiceMessage(MsgButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}), false), mrOk},
      {DialogServiceMessage(MsgButtons({TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbAbort}), false),
       mrAbort},
      {DialogServiceMessage(0, false), mrNone},
  };
  for (const auto& c : cases) EXPECT_EQ(service->MessageDialog(c.dialog), c.result);
  // The second argument is the answer given when there is nobody to ask.
  EXPECT_FALSE(service->Confirmation("Sure?", false));
  EXPECT_TRUE(service->Confirmation("Sure?", true));
  AnsiString value = "kept";
  // A declined query returns false and must leave the caller's value alone. The same holds for the
  // file name below.
  EXPECT_FALSE(service->InputQuery("Name", "Enter", value, false));
  EXPECT_EQ(value, "kept");
  TzbFileDialog file;
  file.FileName = "a.txt";
  EXPECT_FALSE(service->SaveFile(file));
  EXPECT_FALSE(service->OpenFile(file));
  EXPECT_EQ(file.FileName, "a.txt");
  AnsiString folder;
  EXPECT_FALSE(service->SelectFolder("Where", folder));
  // Help maps to no modal result, unlike YesToAll.
  EXPECT_EQ(ModalResultOfButton(TMsgDlgBtn::mbHelp), mrNone);
  EXPECT_EQ(ModalResultOfButton(TMsgDlgBtn::mbYesToAll), mrYesToAll);
}

TEST(DialogService, TheScriptedServiceRecordsAndAnswersInOrder) {
  {
    test::ScopedScriptedDialogs dialogs;
    // Answers are queued before any dialog is shown, and each dialog takes the next one. The queue
    // is shared by all kinds of dialog, so the order here must match the order of the calls below.
    dialogs->Answer(mrYes);
    // The second argument becomes the file name, which SaveFile stores in the caller's record when
    // it returns true.
    dialogs->Answer(mrOk, "/tmp/x.txt");
    dialogs->Answer(mrCancel);
    Ref<IzbDialogService> service = DialogService();
    EXPECT_EQ(service->MessageDialog(DialogServiceMessage(MsgButtons({TMsgDlgBtn::mbYes}), false)),
              mrYes);
    TzbFileDialog file;
    file.Title = "Save";
    EXPECT_TRUE(service->SaveFile(file));
    EXPECT_EQ(file.FileName, "/tmp/x.txt");
    AnsiString folder = "f";
    // The queued mrCancel turns into false, and the folder keeps its old value.
    EXPECT_FALSE(service->SelectFolder("Pick", folder));
    EXPECT_EQ(folder, "f");
    // Out of answers: the headless answers.
    EXPECT_EQ(service->MessageDialog(DialogServiceMessage(
                  MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), true, TMsgDlgBtn::mbNo)),
              mrNo);
    // The record also lists the last dialog, which was answered after the queue had run out.
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"message: Proceed?", "save: Save []",
                                                        "folder: Pick", "message: Proceed?"}));
  }
  // The scope put the headless service back.
  EXPECT_EQ(
      DialogService()->MessageDialog(DialogServiceMessage(MsgButtons({TMsgDlgBtn::mbOK}), false)),
      mrOk);
}

}  // namespace
}  // namespace zb
