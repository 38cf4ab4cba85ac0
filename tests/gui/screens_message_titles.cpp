// The titles the X server is given for the client's message and input boxes: the product's
// name once (Qt adds no name of its own), the time stamp only where the message carries
// one, and each box as wide as its title and a title bar's buttons.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "classlib/runtime/application_host.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/error_text.h"
#include "data/utils/message_dialog.h"
#include "gui/app/qt_quintara_gui.h"
#include "support/widgets/qt_test_app.h"
#include "support/widgets/window_screenshot.h"
#include "widgets/qt_application_host.h"
#include "widgets/show_message.h"

namespace qx::test {
namespace {

// The window's _NET_WM_NAME as the X server holds it: what a window manager shows.
std::string XWindowTitle(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return "(not on X11)";
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, xcb_window_t(window.winId()),
                                              atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
                             nullptr);
  std::string title = reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                          size_t(xcb_get_property_value_length(reply)))
                            : "(no title)";
  std::free(reply);
  return title;
}

TEST(MessageTitleScreens, EveryBoxNamesTheProductOnceAndHoldsItsTitle) {
  zb::test::TestApplication();
  InstallQtQuintaraGUI();
  zb::InstallQtDialogs(true);
  zb::SetApplicationHost(zb::Construct<zb::TQtApplicationHost>());
  const zb::AnsiString connectError = zb::MakeExtendedErrorMessage(
      "Cannot connect to Quintara server", "127.0.0.1:9500: Connection refused", true);
  const zb::AnsiString stamp = zb::ParseExtendedErrorMessage(connectError).TimeStamp;
  ASSERT_FALSE(stamp.empty());
  const struct {
    const char* screenshot;
    std::function<void()> show;
    std::string title;  // as the X server holds it
  } cases[] = {
      {"title_login_cancelled", [] { QxShowError("Log-in cancelled"); }, "Quintara "},
      {"title_cannot_connect", [&] { QxShowError(connectError); }, "Quintara " + stamp},
      {"title_exit_print_jobs",
       [] {
         QxMessageDlg(
             "You have tasks in a queue which may be required to print through your "
             "workstation. If you close Quintara, you will have to reprint them manually. Do "
             "you still want to exit?",
             zb::TMsgDlgType::mtWarning,
             zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel}),
             zb::TMsgDlgBtn::mbCancel);
       },
       "Quintara "},
      {"title_user_name",
       [] {
         zb::AnsiString user;
         zb::DialogService()->InputQuery("Quintara", "User name:", user, false);
       },
       "Quintara"},
  };
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenshot);
    std::string seen = "(no box)";
    int width = 0, needed = 0;
    zb::test::OnNextModal([&](QWidget* box) {
      zb::test::SaveWindowScreenshot(*box, c.screenshot);
      seen = XWindowTitle(*box);
      width = box->width();
      // The title's text and a title bar's icon and four buttons.
      needed = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 135;
      QTest::keyClick(box, Qt::Key_Escape);
    });
    c.show();
    EXPECT_EQ(seen, c.title);
    EXPECT_GE(width, needed);
  }
  zb::SetApplicationHost(nullptr);
  zb::InstallQtDialogs(false);
}

}  // namespace
}  // namespace qx::test
