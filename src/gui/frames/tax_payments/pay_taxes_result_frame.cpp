/*
 * Builds the result view of a tax payment task on the base's Results page from the tab list of a
 * model. Setup makes one page per model tab, in the same order, so a page index is also a model
 * index and needs no translation. Clicks on the buttons go to the model, and the model's notes
 * come back through the base's AddNote. The state of the rollback button is read from the model
 * again after building, after a tab change and after a rollback click.
 */
#include "gui/frames/tax_payments/pay_taxes_result_frame.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabWidget>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "gui/frames/asc_file_viewer.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "gui/models/tax_payments/eftp_file_split.h"

namespace qx {

namespace {

constexpr const char* kPayTaxesUtilsNote[] = {
    "You can rollback this payment completely. This operation is irreversible.",
    "Once you do you can pay these taxes again with or without changes.",
    "This operation is only available if you have security rights for it."};

// The constructor installs the layout on the page, which is how PayTaxesPreviewContainer finds it
// later through page->layout().
QVBoxLayout* PayTaxesPageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

// A report preview container: no preview window is embedded on this system, which it says.
QFrame* PayTaxesPreviewContainer(QWidget* page, const char* name) {
  // The page must already have its layout from PayTaxesPageLayout, because the cast below is
  // unchecked. Stretch 1 gives the container the spare height, so a button row added after it
  // keeps its own height.
  auto* container = new QFrame(page);
  container->setObjectName(name);
  container->setFrameShape(QFrame::NoFrame);
  page->layout()->addWidget(container);
  static_cast<QVBoxLayout*>(page->layout())->setStretchFactor(container, 1);
  ShowNoPreviewEngineNotice(container);
  return container;
}

}  // namespace

ZB_PUBLISHED(TPayTaxesReturnsResultFrame, TTaskResultFrame);

void TPayTaxesReturnsResultFrame::Setup() {
  Ref<IqxProcessTaxPaymentsTask> task = zb::As<IqxProcessTaxPaymentsTask>(GetTask());
  // A null task stops Setup here, before the model or a control is made.
  zb::CheckCondition(task != nullptr, "The task is no tax payment task");
  TTaxPaymentResultsHooks hooks;
  hooks.addNote = [this](const AnsiString& message) { AddNote(message); };
  taxModel_ = std::make_unique<TTaxPaymentResultsModel>(task, hooks);

  QWidget* results = ResultsPage();
  pageControl_ = zb::TZBControl::Make<zb::TZBPageControl>(this, "PageControl", results);
  QTabWidget* tabs = pageControl_->Tabs();
  tabs->setTabPosition(QTabWidget::East);
  tabs->setUsesScrollButtons(false);
  results->layout()->addWidget(pageControl_->Widget());

  const std::vector<TTaxPaymentTab>& modelTabs = taxModel_->Tabs();
  // One slot per model tab, left null for tabs without a text viewer, so Viewer() can take the
  // model's index directly. With a text tab at 0 and the checks tab at 1, slot 1 stays null.
  viewers_.resize(modelTabs.size());
  for (size_t i = 0; i < modelTabs.size(); ++i) {
    const TTaxPaymentTab& tab = modelTabs[i];
    QWidget* page = pageControl_->AddPage(tab.caption);
    if (!tab.name.empty()) page->setObjectName(QString::fromLatin1(tab.name.c_str()));
    QVBoxLayout* layout = PayTaxesPageLayout(page);
    switch (tab.kind) {
      case TTaxPaymentTabKind::tkChecks: {
        PayTaxesPreviewContainer(page, "CheckPreviewContainer");
        Ref<zb::TZBPanel> panel = zb::TZBControl::Make<zb::TZBPanel>(this, "pnlChecksBottom", page);
        static_cast<QFrame*>(panel->Widget())->setFrameShape(QFrame::NoFrame);
        auto* row = new QHBoxLayout(panel->Widget());
        row->setContentsMargins(4, 4, 4, 4);
        bPrint_ = zb::TZBControl::Make<zb::TZBBitBtn>(this, "bPrint", panel->Widget());
        bPrint_->SetCaption("Print Checks And Coupons");
        bPrint_->SetOnClick([this] { taxModel_->PrintChecks(); });
        row->addWidget(bPrint_->Widget());
        row->addStretch();
        layout->addWidget(panel->Widget());
        break;
      }
      case TTaxPaymentTabKind::tkAchReport:
        PayTaxesPreviewContainer(page, "ACHPreviewContainer");
        break;
      case TTaxPaymentTabKind::tkUtils: {
        utilsNote_ = zb::TZBControl::Make<zb::TZBMemo>(this, "UtilsNote", page);
        utilsNote_->SetReadOnly(true);
        QPlainTextEdit* editor = utilsNote_->Editor();
        editor->setFrameShape(QFrame::NoFrame);
        editor->setPlainText(QString::fromLatin1(kPayTaxesUtilsNote[0]) + "\n" +
                             kPayTaxesUtilsNote[1] + "\n" + kPayTaxesUtilsNote[2]);
        // Room for four lines plus 8 pixels, one line more than the note has: a line spacing of 15
        // gives 68 pixels.
        editor->setMaximumHeight(editor->fontMetrics().lineSpacing() * 4 + 8);
        layout->addWidget(utilsNote_->Widget());
        auto* row = new QHBoxLayout();
        bRollback_ = zb::TZBControl::Make<zb::TZBBitBtn>(this, "bRollback", page);
        bRollback_->SetCaption("Rollback This Payment");
        bRollback_->SetOnClick([this] {
          // Runs when the handler is left, also when Rollback raises, so the button follows the
          // model's state after a failure too.
          zb::Defer show([this] { ShowRollbackRule(); });
          taxModel_->Rollback();
        });
        bMarkPaid_ = zb::TZBControl::Make<zb::TZBBitBtn>(this, "bMarkPaid", page);
        bMarkPaid_->SetCaption("Mark Liabs Paid");
        bMarkPaid_->SetOnClick([this] { taxModel_->MarkLiabsPaid(); });
        bMarkPaid_->Widget()->setVisible(false);  // created hidden, never shown
        row->addWidget(bRollback_->Widget());
        row->addWidget(bMarkPaid_->Widget());
        row->addStretch();
        layout->addLayout(row);
        layout->addStretch();
        break;
      }
      // The kinds not named above are text tabs and get a viewer in slot i. Only the EFTP tab
      // replaces what saving does.
      default: {
        viewers_[i] = TAscFileViewer::CreateFromLines(this, &tab.lines, page);
        layout->addWidget(viewers_[i]->Widget());
        if (tab.kind == TTaxPaymentTabKind::tkEftp)
          viewers_[i]->SetOnSaveLines([](const std::vector<AnsiString>& lines,
                                         const AnsiString& name) { SaveEftpLines(lines, name); });
        break;
      }
    }
    // Hiding keeps the tab in place, so later indexes do not shift: with tab 2 hidden, tab 3 is
    // still index 3.
    tabs->setTabVisible(int(i), tab.visible);
  }
  // The tab is selected before the signal is connected, so this first choice does not come back
  // through PageControlChange. That is why the rollback rule is applied by hand on the next line.
  tabs->setCurrentIndex(taxModel_->ActiveTab());
  ShowRollbackRule();
  QObject::connect(tabs, &QTabWidget::currentChanged, Frame(),
                   [this](int index) { PageControlChange(index); });
}

void TPayTaxesReturnsResultFrame::PageControlChange(int32_t index) {
  // Qt reports -1 when no tab is current, and that is no model index.
  if (index < 0) return;
  taxModel_->SetActiveTab(index);
  ShowRollbackRule();
}

void TPayTaxesReturnsResultFrame::ShowRollbackRule() {
  // The button exists only if the model listed a utilities tab, so it can be null here.
  if (bRollback_) bRollback_->Widget()->setEnabled(taxModel_->RollbackEnabled());
}

void RegisterTaxPaymentFrames() {
  RegisterTaskFrameClasses({&TPayTaxesReturnsResultFrame::StaticClass()});
}

}  // namespace qx
