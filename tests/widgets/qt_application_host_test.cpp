// The application host on Qt: the main form, the title of the message dialogs and the help
// call of their Help button and F1.

#include "widgets/qt_application_host.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <memory>
#include <vector>

#include "support/widgets/qt_test_app.h"
#include "widgets/qt_text.h"
#include "widgets/show_message.h"

namespace {

TEST(QtApplicationHost, MainFormTitleAndHelp) {
  zb::test::TestApplication();
  QGuiApplication::setApplicationDisplayName("Quintara Payroll");
  zb::Ref<zb::TQtApplicationHost> host = zb::Construct<zb::TQtApplicationHost>();
  std::vector<int32_t> helpCalls;
  host->SetHelpHandler([&](int32_t context) { helpCalls.push_back(context); });
  zb::SetApplicationHost(host);

  auto form = std::make_unique<QWidget>();
  host->SetMainForm(form.get());
  host->SetMainFormEnabled(false);
  EXPECT_FALSE(form->isEnabled());
  host->SetMainFormEnabled(true);
  EXPECT_TRUE(form->isEnabled());
  form.reset();  // a freed main form is none: nothing to switch
  EXPECT_EQ(host->MainForm(), nullptr);
  host->SetMainFormEnabled(false);
  EXPECT_FALSE(host->Terminating());

  // The dialogs' caption is the host's title; Help and F1 call the host's help with the
  // dialog's help context and close nothing.
  zb::InstallQtDialogs(true);
  QString caption;
  zb::test::OnNextModal([&](QWidget* modal) {
    caption = modal->windowTitle();
    QPushButton* help = nullptr;
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->text() == "Help") help = b;
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    QTest::keyClick(modal, Qt::Key_F1);
    QTest::keyClick(modal, Qt::Key_Return);
  });
  zb::TzbMessageDialog d;
  d.Text = "Rates changed";
  d.Buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK});
  d.HelpContext = 4711;
  EXPECT_EQ(zb::DialogService()->MessageDialog(d), zb::mrOk);
  EXPECT_EQ(caption, "Quintara Payroll ");  // the title, a blank and the (empty) time stamp
  EXPECT_EQ(helpCalls, (std::vector<int32_t>{4711, 4711}));
  zb::InstallQtDialogs(false);
  zb::SetApplicationHost(nullptr);
}

}  // namespace
