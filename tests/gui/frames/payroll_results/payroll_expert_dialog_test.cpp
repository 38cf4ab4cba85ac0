// The Payroll Expert window: its layout, the answer written on "Next", Escape as Cancel
// (a silent abort), and the message-only question's larger label.
#include "gui/frames/payroll_results/payroll_expert_dialog.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "classlib/base/exception.h"
#include "classlib/runtime/dialog_service.h"
#include "support/widgets/qt_test_app.h"

namespace qx {
namespace {

// Runs the expert window as a real modal dialog and plays the user from inside it. Each case hands
// OnNextModal a callback and then calls AskValue, which returns or throws only once that callback
// has closed the window. Answers are read back from the data set behind the expert's DataSource,
// not from the Variant passed to AskValue. The table built here is left in Append, so there is a
// current record for the answer to land in.
Ref<TqxClientDataSet> ExpertWindowTable() {
  Ref<TqxClientDataSet> t = zb::Construct<TqxClientDataSet>();
  t->DefaultAsOfDate = false;
  t->FieldDefs().Add("REASON", zb::TFieldType::ftMemo);
  t->FieldDefs().Add("CODE", zb::TFieldType::ftString, 1);
  t->CreateDataSet();
  t->Append();
  return t;
}

class PayrollExpertWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    InstallPayrollExpertWindow();
  }
  void TearDown() override { UninstallPayrollExpertWindow(); }
};

TEST_F(PayrollExpertWindow, MemoAnswerIsWrittenOnNext) {
  Ref<TqxClientDataSet> table = ExpertWindowTable();
  TPayroll_Expert expert;
  expert.DataSource().SetDataSet(table.get());
  std::string title, message, next;
  QRect input;
  bool isDefault = false, bold = false;
  // Queued before AskValue, because that call holds the thread until the window closes. The
  // widgets are read into locals here, so the expectations below need no pointer into a closed
  // dialog.
  zb::test::OnNextModal([&](QWidget* modal) {
    title = modal->windowTitle().toStdString();
    message = modal->findChild<QLabel*>("lablMessage")->text().toStdString();
    auto* button = modal->findChild<QPushButton*>("qxBitBtn1");
    next = button->text().toStdString();
    isDefault = button->isDefault();
    bold = button->font().bold();
    auto* memo = modal->findChild<QPlainTextEdit*>("Input");
    input = memo->geometry();
    QTest::keyClicks(memo, "Ink ran dry");
    button->click();
  });
  zb::Variant unused;
  expert.AskValue(TExpertValueKind::Memo, "Please, enter a reason for check reprint.", unused,
                  {zb::Variant("REASON")});
  EXPECT_EQ(title, "Payroll Expert");
  EXPECT_EQ(message, "Please, enter a reason for check reprint.");
  EXPECT_EQ(next, "&Next");
  EXPECT_TRUE(isDefault);
  EXPECT_TRUE(bold);
  EXPECT_EQ(input, QRect(0, 184, 225, 49));
  EXPECT_EQ(table->FieldByName("REASON")->AsString(), "Ink ran dry");
}

TEST_F(PayrollExpertWindow, RadioChoiceAndEscape) {
  Ref<TqxClientDataSet> table = ExpertWindowTable();
  TPayroll_Expert expert;
  expert.DataSource().SetDataSet(table.get());
  zb::test::OnNextModal([&](QWidget* modal) {
    QList<QRadioButton*> radios = modal->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[1]->text().toStdString(), "&No");
    radios[1]->click();
    modal->findChild<QPushButton*>("qxBitBtn1")->click();
  });
  zb::Variant unused;
  // Captions and stored values are separate arrays matched by position: clicking the second
  // button, captioned "No", writes "N" to CODE. The "&" that the button text shows is not in the
  // caption passed here.
  expert.AskValue(
      TExpertValueKind::RadioGroup, "Stuff?", unused,
      {zb::Variant("CODE"), zb::Variant(2), zb::VarArrayOf({zb::Variant("Yes"), zb::Variant("No")}),
       zb::VarArrayOf({zb::Variant("Y"), zb::Variant("N")})});
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "N");

  int labelHeight = 0, bevelTop = 0;
  zb::test::OnNextModal([&](QWidget* modal) {
    labelHeight = modal->findChild<QLabel*>("lablMessage")->height();
    bevelTop = modal->findChild<QFrame*>("bevlOne")->y();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  // No field is named, since this kind stores nothing. Escape leaves AskValue by an exception, so
  // both measurements have to be taken inside the callback.
  EXPECT_THROW(expert.AskValue(TExpertValueKind::MessageOnly, "All done.", unused, {}), zb::EAbort);
  EXPECT_EQ(labelHeight, 113);
  EXPECT_EQ(bevelTop, 224);
}

}  // namespace
}  // namespace qx
