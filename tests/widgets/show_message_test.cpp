// The message dialog on Qt: keys, clicks and what the widgets show, driven offscreen with
// QTest; the dialog service and the input query through modal windows.

#include "widgets/show_message.h"

#include <gtest/gtest.h>

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/error_text.h"
#include "classlib/test_files.h"
#include "classlib/util/basic_utils.h"
#include "support/classlib/fake_xdg_email.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/qt_text.h"

namespace {

using zb::MsgButtons;
using zb::TMsgDlgBtn;
using zb::TMsgDlgType;

zb::TMessageDialogInput ShowMessageTestInput(const zb::AnsiString& text, TMsgDlgType kind,
                                             zb::TMsgDlgButtons buttons, int32_t defaultButton) {
  zb::test::TestApplication();
  zb::TMessageDialogInput input;
  input.text = text;
  input.kind = kind;
  input.buttons = buttons;
  input.defaultButton = defaultButton;
  input.title = "Quintara";
  return input;
}

// The key pressed on a shown dialog and the modal result it gives.
TEST(ShowMessageDialog, EscapeAndEnterGiveTheModelsResults) {
  constexpr zb::TMsgDlgButtons kYesNoCancel =
      MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
  constexpr zb::TMsgDlgButtons kYesNo = MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
  constexpr zb::TMsgDlgButtons kOk = MsgButtons({TMsgDlgBtn::mbOK});
  struct Case {
    const char* what;
    zb::TMsgDlgButtons buttons;
    int32_t defaultButton;
    Qt::Key key;
    int32_t result;
  } cases[] = {
      {"Yes/No/Cancel: Escape is Cancel", kYesNoCancel, 0, Qt::Key_Escape, zb::mrCancel},
      {"Yes/No: Escape is No", kYesNo, 0, Qt::Key_Escape, zb::mrNo},
      {"OK only: Escape closes with Cancel", kOk, 2, Qt::Key_Escape, zb::mrCancel},
      {"Enter presses the default No", kYesNo, 1, Qt::Key_Return, zb::mrNo},
      {"Enter presses the default Cancel", kYesNoCancel, 3, Qt::Key_Enter, zb::mrCancel},
      // OK is not among the buttons: the focus stays on the leftmost, Yes.
      {"a default not among the buttons", kYesNo, 2, Qt::Key_Return, zb::mrYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zb::TShowMessage dialog(
        ShowMessageTestInput("Proceed?", TMsgDlgType::mtConfirmation, c.buttons, c.defaultButton));
    dialog.show();
    QTest::keyClick(&dialog, c.key);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
  }
}

TEST(ShowMessageDialog, WidgetsFollowTheModelAndDetailsUnfold) {
  zb::AnsiString text =
      zb::MakeExtendedErrorMessage("Posting failed", "at step 3\rat step 4", true);
  zb::TShowMessage dialog(
      ShowMessageTestInput(text, TMsgDlgType::mtError, MsgButtons({TMsgDlgBtn::mbOK}), 2));
  dialog.show();
  const zb::TMessageDialogModel& model = dialog.Model();
  EXPECT_EQ(dialog.windowTitle(), zb::ToQString(model.Caption()));
  EXPECT_TRUE(dialog.windowTitle().startsWith("Quintara "));
  EXPECT_EQ(dialog.size(), QSize(model.ClientWidth(), model.ClientHeight()));
  EXPECT_TRUE(dialog.SendButton()->isVisible());  // kind 1 (error)
  EXPECT_TRUE(dialog.Picture()->isVisible());
  EXPECT_FALSE(dialog.Picture()->pixmap().isNull());
  EXPECT_EQ(dialog.TextArea()->toPlainText(), "Posting failed");
  ASSERT_EQ(model.Buttons().size(), 2u);  // "Show Details" and OK
  size_t details = model.Buttons()[0].role == zb::TDialogButtonRole::Details ? 0 : 1;
  for (size_t i = 0; i < model.Buttons().size(); ++i) {
    const zb::TDialogButtonModel& b = model.Buttons()[i];
    EXPECT_EQ(dialog.Button(i)->geometry(), QRect(b.left, b.top, b.width, b.height));
    EXPECT_EQ(dialog.Button(i)->text(), zb::ToQString(b.caption));
  }
  QSize folded = dialog.size();
  QTest::mouseClick(dialog.Button(details), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());  // no modal result
  EXPECT_EQ(dialog.Button(details)->text(), "Hide Details");
  QString unfolded = dialog.TextArea()->toPlainText();
  EXPECT_TRUE(unfolded.startsWith("Posting failed\n")) << unfolded.toStdString();
  EXPECT_TRUE(unfolded.contains("\nat step 3\nat step 4")) << unfolded.toStdString();
  EXPECT_EQ(dialog.TextArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(dialog.size(), QSize(model.ClientWidth(), model.ClientHeight()));
  EXPECT_GT(dialog.height(), folded.height());
  QTest::mouseClick(dialog.Button(details), Qt::LeftButton);
  EXPECT_EQ(dialog.Button(details)->text(), "Show Details");
  EXPECT_EQ(dialog.TextArea()->toPlainText(), "Posting failed");
  EXPECT_EQ(dialog.size(), folded);
}

// The text area breaks the text into the lines the model counted, and all of them are in
// view: the lines the shown document lays out at the area's width are the model's count,
// and their height fits the area's viewport.
TEST(ShowMessageDialog, TextAreaWrapsWhereTheModelCounts) {
  struct Case {
    const char* what;
    const char* text;
    int32_t atLeast;  // lines on the offscreen 800-pixel screen: the case wraps as it says
  } cases[] = {
      {"help file not opened",
       "The help file \"/opt/quintara/help/Quilhelp.chm\" could not be opened.", 1},
      {"print jobs question", "Are you sure you want to exit and lose your print jobs?", 1},
      // The longer line ends in a glyph that reaches past its advance.
      {"two paragraphs",
       "Client requests recording has stopped.\rRecord file: /home/quintara/client_requests.txt",
       2},
      {"long text, three lines or more",
       "You have tasks in a queue which may be required to print through your workstation. If you "
       "close Quintara, you will have to reprint them manually. The tasks that print checks, "
       "pay stubs and the quarterly tax forms wait for this workstation to come back; the others "
       "go on at the server. Do you still want to exit, or stay until the queue is empty and the "
       "last report has reached the printer that was chosen for it when the task was set up?",
       3},
      // Broken between characters: a name with no place to break inside it.
      {"a word wider than the area",
       "Cannot open "
       "payroll_archive_2024_quarterly_federal_withholding_employee_earnings_statements_for_the_"
       "whole_company_kept_for_audit_statement_of_the_first_quarter_final_version_checked.pdf "
       "now",
       3},
  };
  for (const Case& c : cases)
    for (TMsgDlgType kind : {TMsgDlgType::mtCustom, TMsgDlgType::mtWarning}) {
      SCOPED_TRACE(std::string(c.what) + (kind == TMsgDlgType::mtCustom ? "" : ", with picture"));
      zb::TShowMessage dialog(
          ShowMessageTestInput(c.text, kind, MsgButtons({TMsgDlgBtn::mbOK}), 2));
      dialog.show();
      QPlainTextEdit* area = dialog.TextArea();
      QAbstractTextDocumentLayout* layout = area->document()->documentLayout();
      int lines = 0;
      qreal height = 0;
      for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        height += layout->blockBoundingRect(block).height();  // lays the block out
        lines += block.layout()->lineCount();
      }
      EXPECT_GE(dialog.Model().LineCount(), c.atLeast);
      EXPECT_EQ(lines, dialog.Model().LineCount());
      EXPECT_LE(height, area->viewport()->height());
    }
}

// A box reads whole: as wide as its title in a bold title font plus a title bar's icon and
// four buttons (135 pixels), and no line of its text longer than about 60 characters.
void ExpectShowMessageReadsWhole(QWidget& box, QPlainTextEdit* area, int minLines) {
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  EXPECT_GE(box.width(), QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 135)
      << box.windowTitle().toStdString();
  if (!area) return;
  QAbstractTextDocumentLayout* layout = area->document()->documentLayout();
  int lines = 0;
  for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
    layout->blockBoundingRect(block);  // lays the block out
    for (int i = 0; i < block.layout()->lineCount(); ++i, ++lines)
      EXPECT_LE(block.layout()->lineAt(i).textLength(), 66)
          << block.text().mid(block.layout()->lineAt(i).textStart()).toStdString();
  }
  EXPECT_GE(lines, minLines);
}

TEST(ShowMessageDialog, LongTextsWrapAtAReadableWidthAndTheBoxHoldsItsTitle) {
  const struct {
    const char* what;
    zb::AnsiString text;
    TMsgDlgType kind;
    const char* title;  // the box's
    int minLines;
  } cases[] = {
      {"the exit warning",
       "You have tasks in a queue which may be required to print through your workstation. If "
       "you close Quintara, you will have to reprint them manually. Do you still want to exit?",
       TMsgDlgType::mtWarning, "Quintara ", 3},
      {"a short error", "Log-in cancelled", TMsgDlgType::mtError, "Quintara ", 1},
      {"a short error with its time stamp", zb::MakeExtendedErrorMessage("Invalid login", "", true),
       TMsgDlgType::mtError, nullptr, 1},
      {"an error with details and its time stamp",
       zb::MakeExtendedErrorMessage("Cannot connect to Quintara server",
                                    "127.0.0.1:9500: Connection refused", true),
       TMsgDlgType::mtError, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zb::TShowMessage dialog(ShowMessageTestInput(
        c.text, c.kind, MsgButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}), 3));
    dialog.show();
    // A time stamp follows the title and a blank.
    const std::string title =
        c.title ? std::string(c.title) : "Quintara " + std::string(dialog.Model().TimeStamp());
    EXPECT_EQ(dialog.windowTitle().toStdString(), title);
    ExpectShowMessageReadsWhole(dialog, dialog.TextArea(), c.minLines);
  }

  // An input box is as wide as its own title.
  zb::InstallQtDialogs(true);
  zb::AnsiString value;
  zb::test::OnNextModal([&](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), "Update Notification Settings");
    ExpectShowMessageReadsWhole(*modal, nullptr, 0);
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(zb::ZBInputQuery("Update Notification Settings", "Email Address:", value));
  zb::InstallQtDialogs(false);
}

TEST(ShowMessageDialog, KindFourHasNoPictureNorSendButtonAndTextStaysPlain) {
  // Outside text that looks like markup is shown as it stands.
  const char* text = "<b>Total</b> &amp; <i>net</i>";
  zb::TShowMessage dialog(
      ShowMessageTestInput(text, TMsgDlgType::mtCustom, MsgButtons({TMsgDlgBtn::mbOK}), 2));
  dialog.show();
  EXPECT_FALSE(dialog.Picture()->isVisible());
  EXPECT_FALSE(dialog.SendButton()->isVisible());
  EXPECT_EQ(dialog.TextArea()->toPlainText(), text);
  EXPECT_EQ(dialog.Model().Buttons().size(), 1u);  // no details: no "Show Details"
  QTest::mouseClick(dialog.Button(0), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), zb::mrOk);
}

// The send button of an error dialog mails the message with its details file through the
// mail program, no recipient given.
TEST(ShowMessageDialog, SendButtonMailsTheReport) {
  zb::testfiles::TempFolder tmp;
  zb::AnsiString oldTemp = zb::AppTempFolder();
  zb::SetAppTempFolder(tmp.Dir());
  zb::test::ScopedFakeXdgEmail mail;
  zb::AnsiString text = zb::MakeExtendedErrorMessage("Posting failed", "at step 3", true);
  zb::TShowMessage dialog(
      ShowMessageTestInput(text, TMsgDlgType::mtError, MsgButtons({TMsgDlgBtn::mbOK}), 2));
  dialog.show();
  QTest::mouseClick(dialog.SendButton(), Qt::LeftButton);
  zb::SetAppTempFolder(oldTemp);
  EXPECT_TRUE(dialog.isVisible());  // the dialog stays open
  const zb::TMessageDialogModel& model = dialog.Model();
  ASSERT_FALSE(model.TimeStamp().empty());
  EXPECT_EQ(mail.Arguments(),
            (std::vector<std::string>{
                "--utf8", "--subject", "test_widgets error - " + model.TimeStamp(), "--body",
                "Posting failed", "--attach", tmp.Path("_ErrorDetails.txt")}));
  EXPECT_NE(zb::testfiles::ReadFile(tmp.Path("_ErrorDetails.txt")).find("at step 3"),
            std::string::npos);
}

// The send button is the last stop of Tab, after the buttons, and Space there mails the
// report: a clerk without a mouse can send it too.
TEST(ShowMessageDialog, TabReachesTheSendButtonAfterTheButtonsAndSpaceSends) {
  zb::testfiles::TempFolder tmp;
  zb::AnsiString oldTemp = zb::AppTempFolder();
  zb::SetAppTempFolder(tmp.Dir());
  zb::test::ScopedFakeXdgEmail mail;
  zb::TShowMessage dialog(ShowMessageTestInput(
      zb::MakeExtendedErrorMessage("Posting failed", "", true), TMsgDlgType::mtError,
      MsgButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}), 2));
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  std::vector<std::string> walk;
  for (int i = 0; i < 3; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (auto* button = qobject_cast<QPushButton*>(focused)) {
      walk.push_back(button->text().toStdString());
    } else {
      walk.push_back(focused == dialog.SendButton() ? "send" : "other");
    }
    if (i < 2) QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"OK", "Cancel", "send"}));
  QTest::keyClick(dialog.SendButton(), Qt::Key_Space);
  zb::SetAppTempFolder(oldTemp);
  EXPECT_EQ(mail.Arguments(),
            (std::vector<std::string>{"--utf8", "--subject",
                                      "test_widgets error - " + dialog.Model().TimeStamp(),
                                      "--body", "Posting failed"}));
}

// Without the mail program the send button's error box says which program is missing.
TEST(ShowMessageDialog, SendButtonWithoutTheMailProgramNamesIt) {
  zb::testfiles::TempFolder tmp;
  zb::AnsiString oldTemp = zb::AppTempFolder();
  zb::SetAppTempFolder(tmp.Dir());
  zb::test::ScopedNoMailProgram noMail;
  zb::TShowMessage dialog(
      ShowMessageTestInput(zb::MakeExtendedErrorMessage("Posting failed", "", true),
                           TMsgDlgType::mtError, MsgButtons({TMsgDlgBtn::mbOK}), 2));
  dialog.show();
  QString shown;
  zb::test::OnNextModal([&](QWidget* modal) {
    if (auto* box = dynamic_cast<zb::TShowMessage*>(modal)) shown = box->TextArea()->toPlainText();
    modal->close();
  });
  QTest::mouseClick(dialog.SendButton(), Qt::LeftButton);
  zb::SetAppTempFolder(oldTemp);
  EXPECT_EQ(shown.toStdString(), zb::test::kMailProgramNotInstalled);
}

// The input query through the Qt dialog service: typed text on OK, the value unchanged on
// Cancel, and a password query shows no character of what is typed.
TEST(ShowMessageDialog, InputQueryThroughTheService) {
  zb::test::TestApplication();
  zb::InstallQtDialogs(true);
  zb::AnsiString value = "old";
  QString shown;
  zb::test::OnNextModal([&](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(modal->focusWidget(), edit);
    EXPECT_EQ(modal->windowTitle(), "Log in");
    edit->selectAll();
    QTest::keyClicks(edit, "s3cret");
    shown = edit->displayText();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(zb::ZBInputQuery("Log in", "Password:", value, '*'));
  EXPECT_EQ(value, "old");
  EXPECT_EQ(shown.size(), 6);
  EXPECT_FALSE(shown.contains(QChar('s')));

  zb::test::OnNextModal([&](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "old");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    QTest::keyClick(edit, Qt::Key_End);  // the focused edit's text starts selected
    QTest::keyClicks(edit, "er");
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_TRUE(zb::ZBInputQuery("Rename", "New name:", value));
  EXPECT_EQ(value, "older");

  // A confirmation: Escape is No; Enter takes the default Yes.
  zb::test::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_FALSE(zb::ZBConfirmation("Delete the batch?"));
  zb::test::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  EXPECT_TRUE(zb::ZBConfirmation("Delete the batch?"));
  zb::InstallQtDialogs(false);
}

// The Qt service itself: a confirmation asked to default to No takes No on Enter, and
// closing a box with the window's close button gives the cancel result.
TEST(ShowMessageDialog, ServiceConfirmationDefaultAndTheCloseButton) {
  zb::test::TestApplication();
  zb::InstallQtDialogs(true);
  zb::Ref<zb::IzbDialogService> service = zb::DialogService();
  QString focused;
  zb::test::OnNextModal([&](QWidget* modal) {
    if (auto* button = qobject_cast<QPushButton*>(modal->focusWidget())) focused = button->text();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_FALSE(service->Confirmation("Overwrite the file?", false));
  EXPECT_EQ(focused.remove(QChar('&')), "No");

  zb::TzbMessageDialog box;
  box.Text = "Save the changes?";
  box.Kind = TMsgDlgType::mtConfirmation;
  box.Buttons = MsgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
  zb::test::OnNextModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(service->MessageDialog(box), zb::mrCancel);
  zb::InstallQtDialogs(false);
}

}  // namespace
