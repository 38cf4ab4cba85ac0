/*
 * Checks the frame that shows the result of a tax payment, reached through a task viewer that
 * chooses the frame from the task. The fixture registers the frame classes, points the file viewer
 * at settings in a temporary folder and prepares a task with two result texts. A test adds further
 * texts or a scripted dialog service first and then calls Show, because the frame is built there.
 * From then on it works on the frame's tabs, its model or one of its file viewers.
 */
#include "gui/frames/tax_payments/pay_taxes_result_frame.h"

#include <gtest/gtest.h>

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "gui/frames/asc_file_viewer.h"
#include "gui/views/task_viewer.h"
#include "support/gui/models/tax_payment_test_task.h"
#include "support/widgets/qt_test_app.h"
#include "widgets/zb_controls.h"

namespace qx::test {
namespace {

class PayTaxesFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before the first widget is made on the next line.
    zb::test::TestApplication();
    host = std::make_unique<QWidget>();
    RegisterTaskFrameBases();
    RegisterTaxPaymentFrames();
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char base[] = "/tmp/qx-paytaxes-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    dir = base;
    Ref<zb::IzbSettings> settings = zb::TzbSettingsINI::Create(dir + "/settings.ini", "");
    // The lambda holds its own reference, which keeps the settings alive after SetUp returns,
    // until TearDown clears the source.
    TAscFileViewer::SetSettingsSource([settings] { return settings; });
    task = zb::Construct<TTaxPaymentTestTask>();
    task->SetResultText(1, "ACH LINE\r\n");
    // Two parts of four lines each. The first line becomes a tab caption and the last one the
    // tab's content. The parts appear in reverse, so B with "b1" is tab 0 and A is tab 1.
    task->SetResultText(7, "A\r\nx\r\n1\r\na1\r\nB\r\nx\r\n1\r\nb1\r\n");
  }
  // The viewer goes first, while its parent widget and the frame class are still there. The folder
  // is removed last, after the settings source that uses it is cleared.
  void TearDown() override {
    viewer = nullptr;
    host.reset();
    zb::SetDialogService(nullptr);
    TAscFileViewer::SetSettingsSource(nullptr);
    UnRegisterTaskFrameClasses({&TPayTaxesReturnsResultFrame::StaticClass()});
    std::filesystem::remove_all(dir);
  }

  // Mode 0 asks for the result frame. The viewer is kept in the fixture, so the returned reference
  // stays good until TearDown or another call of Show.
  TPayTaxesReturnsResultFrame& Show() {
    viewer = zb::TZBPlainControl::Make<TTaskViewer>(nullptr, "Viewer", host.get());
    viewer->ShowTask(task, 0);
    auto* frame = dynamic_cast<TPayTaxesReturnsResultFrame*>(viewer->ShownFrame());
    // Returns a reference, so it cannot ASSERT: no frame throws, which fails the test.
    if (!frame) throw std::logic_error("the viewer shows no pay-taxes result frame");
    return *frame;
  }

  std::unique_ptr<QWidget> host;
  Ref<TTaskViewer> viewer;
  Ref<TTaxPaymentTestTask> task;
  std::string dir;
};

TEST_F(PayTaxesFrame, TheViewerBuildsItWithThePartsCaptions) {
  TPayTaxesReturnsResultFrame& frame = Show();
  QTabWidget* tabs = frame.PageControl()->Tabs();
  std::vector<std::string> shown;
  // Hidden tabs keep their index and are listed too, which is why Ach is 3 and Utils is 9 although
  // only four tabs are visible.
  for (int i = 0; i < tabs->count(); ++i)
    shown.push_back(tabs->tabText(i).toStdString() + (tabs->isTabVisible(i) ? "" : " (hidden)"));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "B", "A", "Checks (hidden)", "Ach", "Ach Report (hidden)", "EFTP (hidden)",
                       "Ny Debit (hidden)", "MA Debit (hidden)", "CA Debit (hidden)", "Utils"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->tabPosition(), QTabWidget::East);
  EXPECT_EQ(frame.PrintButton()->Caption(), "Print Checks And Coupons");
  EXPECT_EQ(frame.RollbackButton()->Caption(), "Rollback This Payment");
  EXPECT_EQ(frame.MarkPaidButton()->Caption(), "Mark Liabs Paid");
  // isHidden reads the widget's own state. isVisible would be false for any button here, as the
  // host window is never shown.
  EXPECT_TRUE(frame.MarkPaidButton()->Widget()->isHidden());
  ASSERT_NE(frame.Viewer(0), nullptr);
  EXPECT_EQ(frame.Viewer(0)->Lines(), std::vector<AnsiString>{"b1"});
  EXPECT_EQ(frame.Viewer(3)->Lines(), std::vector<AnsiString>{"ACH LINE"});

  tabs->setCurrentIndex(9);  // Utils: no rights in this program, so no rollback
  EXPECT_EQ(frame.TaxModel().ActiveTab(), 9);
  EXPECT_FALSE(frame.RollbackButton()->Widget()->isEnabled());
  ASSERT_NE(frame.UtilsNote(), nullptr);
  EXPECT_TRUE(frame.UtilsNote()->Editor()->isReadOnly());
  EXPECT_EQ(frame.UtilsNote()->Editor()->toPlainText().toStdString(),
            "You can rollback this payment completely. This operation is irreversible.\n"
            "Once you do you can pay these taxes again with or without changes.\n"
            "This operation is only available if you have security rights for it.");
}

TEST_F(PayTaxesFrame, TheMarkPaidPasswordIsAskedMasked) {
  Ref<TaxPasswordDialogs> dialogs = zb::Construct<TaxPasswordDialogs>();
  zb::SetDialogService(dialogs);
  // Queued before the password is asked. After the cancel no second dialog follows, so the query
  // is the single entry in the list.
  dialogs->Answer(zb::mrCancel);
  TPayTaxesReturnsResultFrame& frame = Show();
  frame.TaxModel().MarkLiabsPaid();  // what the hidden button would run
  EXPECT_EQ(dialogs->masked, std::vector<bool>{true});
  EXPECT_EQ(dialogs->shown, std::vector<std::string>{"query: This function is password protected"});
}

TEST_F(PayTaxesFrame, SavingTheEftpTabSplitsLongFiles) {
  std::string eftp;
  // Makes 751 lines of 24 characters: 700 end in 001 (i from 0 to 699) and 51 end in 002.
  for (int i = 0; i < 751; ++i)
    eftp += std::string("123456789012345678901") + (i < 700 ? "001" : "002") + "\r\n";
  task->SetResultText(3, eftp);
  Ref<zb::test::TScriptedDialogs> dialogs = zb::Construct<zb::test::TScriptedDialogs>();
  zb::SetDialogService(dialogs);
  TPayTaxesReturnsResultFrame& frame = Show();
  // The index is looked up by kind, because the part tabs come first and their number shifts the
  // tabs behind them.
  TAscFileViewer* viewer =
      frame.Viewer(size_t(frame.TaxModel().TabIndex(TTaxPaymentTabKind::tkEftp)));
  ASSERT_NE(viewer, nullptr);
  viewer->SaveToFile(dir + "/eftp.txt");
  // The number goes before the extension, and the name that was asked for is not itself written.
  EXPECT_TRUE(std::filesystem::exists(dir + "/eftp_001.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/eftp_002.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/eftp.txt"));
}

}  // namespace
}  // namespace qx::test
