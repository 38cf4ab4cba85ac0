// Screenshots of the windows on a real X server (Xvfb, started by xvfb-run in the test's
// command), written as PNG files into QX_SCREENSHOT_DIR. A window that cannot be shown or
// captured, or a file that is missing afterwards, fails the program.

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <cstdlib>
#include <filesystem>

#include "classlib/runtime/error_text.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "widgets/show_message.h"
#include "widgets/zb_controls.h"

namespace {

using zb::test::SaveWindowScreenshot;

TEST(Screenshot, ErrorDialogUnfolded) {
  // Qt needs its application object before a widget is constructed, so this call precedes the
  // dialog. The other tests here begin the same way.
  zb::test::TestApplication();
  zb::TMessageDialogInput input;
  input.text = zb::MakeExtendedErrorMessage(
      "The payroll batch 2041 could not be posted.",
      "Check 17: the net amount is negative\rCheck 18: no bank account", true);
  input.kind = zb::TMsgDlgType::mtError;
  input.buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel});
  input.defaultButton = int32_t(zb::TMsgDlgBtn::mbOK);
  input.helpContext = 12;
  input.title = "Quintara";
  zb::TShowMessage dialog(input);
  // The picture is meant to show the details open, so this counts on the dialog starting folded.
  // The toggle has to come before the capture, and a second one would fold the details again.
  dialog.ToggleDetails();
  SaveWindowScreenshot(dialog, "error_dialog_unfolded");
}

TEST(Screenshot, InputQuery) {
  zb::test::TestApplication();
  zb::TMessageDialogInput input;
  input.text = "Password for user \"ADMIN\":";
  input.kind = zb::TMsgDlgType::mtCustom;
  input.buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel});
  input.defaultButton = int32_t(zb::TMsgDlgBtn::mbOK);
  // The mode is set before construction because the dialog gets its input through the constructor.
  // InputLine() is used below without a null check.
  input.inputMode = true;
  input.title = "Quintara";
  zb::TShowMessage dialog(input);
  // Set after construction, this is the window title in force when the picture is taken, whatever
  // became of input.title.
  dialog.setWindowTitle("Log in");
  // With this echo mode the picture shows mask characters in place of the six letters set next.
  dialog.InputLine()->setEchoMode(QLineEdit::Password);
  dialog.InputLine()->setText("secret");
  SaveWindowScreenshot(dialog, "input_query");
}

TEST(Screenshot, FormWithTheWrappers) {
  zb::test::TestApplication();
  QWidget window;
  window.setWindowTitle("Wrappers");
  window.resize(360, 200);
  // Locals end in reverse order, so the control references and the owner go before the window,
  // which then deletes the widgets still in it.
  zb::Ref<zb::TComponent> owner = zb::Construct<zb::TComponent>();
  using zb::TZBControl;
  auto panel = TZBControl::Make<zb::TZBPanel>(owner.get(), "Panel1", &window);
  panel->Widget()->setGeometry(10, 10, 340, 140);
  auto label = TZBControl::Make<zb::TZBLabel>(owner.get(), "Label1", panel->Widget());
  label->SetCaption("Employee:");
  // Geometry is relative to the parent widget. The panel sits at (10, 10) in the window, so the
  // label's (10, 12) lands at (20, 22).
  label->Widget()->setGeometry(10, 12, 80, 20);
  auto edit = TZBControl::Make<zb::TZBEdit>(owner.get(), "Edit1", panel->Widget());
  edit->SetText("O'NEIL");
  edit->Widget()->setGeometry(100, 10, 220, 24);
  auto box = TZBControl::Make<zb::TZBCheckBox>(owner.get(), "Box1", panel->Widget());
  box->CheckBox()->setText("Active");
  box->SetChecked(true);
  box->Widget()->setGeometry(100, 44, 220, 24);
  auto off = TZBControl::Make<zb::TZBButton>(owner.get(), "Button2", panel->Widget());
  off->SetCaption("Switched off");
  // This is the custom switch, not Enabled. The widget is drawn disabled while the button's
  // Enabled value stays true.
  off->SetCustomEnabled(false);
  off->Widget()->setGeometry(10, 100, 150, 28);
  auto ok = TZBControl::Make<zb::TZBButton>(owner.get(), "Button1", &window);
  ok->SetCaption("OK");
  // The button's parent is the window, so these are window coordinates. Its right edge, 270 + 80 =
  // 350, lines up with the panel's, 10 + 340.
  ok->Widget()->setGeometry(270, 160, 80, 28);
  SaveWindowScreenshot(window, "form_with_wrappers");
}

// The error report's screen capture: the whole screen as a JPEG.
TEST(Screenshot, ScreenCaptureIsAJpegOfTheWholeScreen) {
  zb::test::TestApplication();
  // The capture is meant to come from a real X server. On another Qt platform the test stops here
  // instead of judging a picture from elsewhere.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  std::string jpeg = zb::CaptureScreenAsJpeg();
  ASSERT_GT(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");  // start of image, then a marker
  // Data that cannot be decoded gives a null image. Its size of 0 by 0 then fails the comparison
  // with the screen, so no separate null check is needed.
  QImage image =
      QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPG");
  EXPECT_EQ(image.size(), QGuiApplication::primaryScreen()->geometry().size());
}

}  // namespace
