/*
 * Builds the parameter and result frames of the quarter-end and ACH tasks. CreateModel wraps the
 * task in a model, and Setup creates the controls and fills them from it. The two parameter frames
 * write back differently: the preprocess frame gathers its controls in ApplyParams, while the tax
 * returns frame passes each change to its model at once. The result frames show dataset grids,
 * preview containers or, for ACH, one page per model tab. The preview and the source of today's
 * date are process-wide hooks read in CreateModel, so they must be set before a frame is created.
 */
#include "gui/frames/quarter_ach_frames.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "classlib/component/published.h"
#include "gui/frames/asc_file_viewer.h"
#include "gui/frames/dataset_grid.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TpfPreProcessForQuarterParams, TTaskParamFrame);
ZB_PUBLISHED(TProcessQuarterReturnsParamFrame, TTaskParamFrame);
ZB_PUBLISHED(TrfPreProcessForQuarter, TTaskResultFrame);
ZB_PUBLISHED(TrfProcessTaxReturns, TTaskResultFrame);
ZB_PUBLISHED(TrfQEC, TTaskResultFrame);
ZB_PUBLISHED(TrfACHResults, TTaskResultFrame);
ZB_PUBLISHED(TrfProcessSBACH, TrfACHResults);
ZB_PUBLISHED(TrfProcessPrenoteACH, TrfACHResults);
ZB_PUBLISHED(TrfProcessManualACH, TrfACHResults);

namespace {

// The static inside the function is built on first use, so the hook works whatever order the
// program's other statics are initialised in.
TResultsPreview& QuarterAchPreviewHook() {
  static TResultsPreview preview;
  return preview;
}

// Empty until SetQuarterFramesToday is called; the system date is used then.
std::function<zb::TDateTime()>& QuarterFramesTodayHook() {
  static std::function<zb::TDateTime()> today;
  return today;
}

// A named container where the report-writer engine would show its preview; it says that
// none is installed.
QWidget* QuarterAchPreviewContainer(const char* name, QWidget* parent) {
  auto* container = new QWidget(parent);
  container->setObjectName(name);
  if (parent->layout()) parent->layout()->addWidget(container);
  ShowNoPreviewEngineNotice(container);
  return container;
}

// Items keep the order of the list, and the frames exchange the chosen position with their models
// as a number. Reordering the texts therefore changes what a stored number means.
Ref<zb::TZBRadioGroup> QuarterFrameGroup(zb::TComponent* owner, const char* name,
                                         const char* caption,
                                         std::initializer_list<const char*> items,
                                         QWidget* parent) {
  auto group = zb::TZBControl::Make<zb::TZBRadioGroup>(owner, name, parent);
  group->Box()->setTitle(zb::ToQString(caption));
  for (const char* item : items) group->AddItem(item);
  if (parent->layout()) parent->layout()->addWidget(group->Widget());
  return group;
}

// A page of the result frame's own page control, added after the base's pages.
QWidget* QuarterAchExtraPage(TTaskResultFrame& frame, const char* name, const char* caption) {
  QWidget* page = frame.PC()->AddPage(caption);
  page->setObjectName(name);
  // The page takes ownership of the layout. QuarterAchPreviewContainer adds its widget to a layout
  // only if the parent has one, so without this line the container would not be sized with the
  // page.
  new QVBoxLayout(page);
  return page;
}

}  // namespace

void SetTaskFramesPreview(TResultsPreview preview) { QuarterAchPreviewHook() = std::move(preview); }
const TResultsPreview& TaskFramesPreview() { return QuarterAchPreviewHook(); }
void SetQuarterFramesToday(std::function<zb::TDateTime()> today) {
  QuarterFramesTodayHook() = std::move(today);
}

// ---- TpfPreProcessForQuarterParams

std::unique_ptr<TTaskParamFrameModel> TpfPreProcessForQuarterParams::CreateModel(
    Ref<IqxTask> task) {
  // The date is passed into the model, which lets a caller fix "today" and get a repeatable list
  // of quarters.
  const auto& today = QuarterFramesTodayHook();
  return std::make_unique<TPreProcessForQuarterModel>(zb::As<IqxPreprocessQuarterEndTask>(task),
                                                      today ? today() : zb::Date());
}

void TpfPreProcessForQuarterParams::Setup() {
  TPreProcessForQuarterModel& model = Params();
  auto* form = new QWidget(Frame());
  auto* fields = new QFormLayout(form);
  Frame()->layout()->addWidget(form);
  qxComboBox1_ = zb::TZBControl::Make<zb::TZBComboBox>(this, "qxComboBox1", form);
  // Items are added in the model's order because ApplyParams hands back only the chosen index, not
  // the date stored with the item.
  for (const TQuarterEntry& entry : model.qxComboBox1Items)
    qxComboBox1_->Combo()->addItem(zb::ToQString(entry.text), entry.date);
  qxComboBox1_->SetItemIndex(model.qxComboBox1Index);
  fields->addRow("Pick quarter to preprocess for:", qxComboBox1_->Widget());
  edQecLimit_ = zb::TZBControl::Make<zb::TZBEdit>(this, "edQecLimit", form);
  edQecLimit_->SetText(model.edQecLimit);
  fields->addRow("QEC adjustment limit:", edQecLimit_->Widget());
  rgTaxServiceFilter_ =
      QuarterFrameGroup(this, "rgTaxServiceFilter", "Tax Service Filter",
                        {"All", "Tax Companies Only", "Non-Tax Companies Only"}, form);
  fields->addRow(rgTaxServiceFilter_->Widget());
  rgTaxServiceFilter_->SetItemIndex(model.rgTaxServiceFilter);
  chbPrintReports_ = zb::TZBControl::Make<zb::TZBCheckBox>(this, "chbPrintReports", form);
  chbPrintReports_->CheckBox()->setText("Print reports");
  chbPrintReports_->SetChecked(model.chbPrintReports);
  fields->addRow(chbPrintReports_->Widget());
  lblTaxAdjLimit_ = zb::TZBControl::Make<zb::TZBLabel>(this, "lblTaxAdjLimit", form);
  lblTaxAdjLimit_->SetCaption("Tax Adjustment Threshold");
  edTaxAdjLimit_ = zb::TZBControl::Make<zb::TZBEdit>(this, "edTaxAdjLimit", form);
  edTaxAdjLimit_->SetText(model.edTaxAdjLimit);
  fields->addRow(lblTaxAdjLimit_->Widget(), edTaxAdjLimit_->Widget());

  // Captures only the frame and asks the model again on each call, so the copy kept by the handler
  // below shows the current state after Setup has returned.
  const auto showEnabled = [this] {
    lblTaxAdjLimit_->SetEnabled(Params().taxAdjLimitEnabled);
    edTaxAdjLimit_->SetEnabled(Params().taxAdjLimitEnabled);
  };
  showEnabled();
  // Connected after the box has been filled, so loading the model doesn't count as a click. The
  // order inside matters: chbPrintReportsClick takes no argument, so the field is set first, and
  // the enabled state is read last because the click may have changed it.
  QObject::connect(chbPrintReports_->CheckBox(), &QCheckBox::toggled, Frame(),
                   [this, showEnabled](bool on) {
                     Params().chbPrintReports = on;
                     Params().chbPrintReportsClick();
                     showEnabled();
                   });
  // The model may refuse or alter what was typed, and the edit then shows the model's text
  // instead. It is rewritten only when the two differ, since setting the text moves the cursor to
  // the end. textEdited reports typing and not SetText, so the correction doesn't call this
  // handler again.
  QObject::connect(edTaxAdjLimit_->LineEdit(), &QLineEdit::textEdited, Frame(),
                   [this](const QString& text) {
                     Params().edTaxAdjLimitChange(zb::FromQString(text));
                     if (Params().edTaxAdjLimit != zb::FromQString(text))
                       edTaxAdjLimit_->SetText(Params().edTaxAdjLimit);
                   });
}

// Copies every control into the model before the base class applies it; with the call first, the
// base would work on the old values. The quarter and the tax service filter travel as positions,
// the two limits as plain text.
void TpfPreProcessForQuarterParams::ApplyParams() {
  TPreProcessForQuarterModel& model = Params();
  model.qxComboBox1Index = qxComboBox1_->ItemIndex();
  model.edQecLimit = edQecLimit_->Text();
  model.rgTaxServiceFilter = rgTaxServiceFilter_->ItemIndex();
  model.chbPrintReports = chbPrintReports_->Checked();
  model.edTaxAdjLimit = edTaxAdjLimit_->Text();
  TTaskParamFrame::ApplyParams();
}

// ---- TProcessQuarterReturnsParamFrame

std::unique_ptr<TTaskParamFrameModel> TProcessQuarterReturnsParamFrame::CreateModel(
    Ref<IqxTask> task) {
  return std::make_unique<TProcessQuarterReturnsModel>(zb::As<IqxProcessTaxReturnsTask>(task));
}

// The controls are held in local references, not in members, since nothing has to read them later:
// the handlers connected at the end carry each change to the model.
void TProcessQuarterReturnsParamFrame::Setup() {
  TProcessQuarterReturnsModel& model = Params();
  auto* form = new QWidget(Frame());
  auto* fields = new QFormLayout(form);
  Frame()->layout()->addWidget(form);
  auto year = zb::TZBControl::Make<zb::TZBSpinEdit>(this, "qxSpinEdit1", form);
  // A Qt spin box allows 0 to 99 by default and would cut a year such as 2024 down to 99, so the
  // range is widened before the value is set.
  year->Spin()->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  year->SetValue(model.Year());
  fields->addRow("Year:", year->Widget());
  auto quarter = QuarterFrameGroup(this, "qxRadioGroup2", "Quarter",
                                   {"First", "Second", "Third", "Fourth/Annual"}, form);
  quarter->SetItemIndex(model.QuarterItem());
  auto filter = QuarterFrameGroup(this, "qxRadioGroup1", "Process Filter Options",
                                  {"All", "Tax Companies Only", "Non-Tax Companies Only"}, form);
  filter->SetItemIndex(model.FilterItem());
  auto credit = QuarterFrameGroup(this, "cbSettingsCredit", "If you have tax credit",
                                  {"Apply to next qtr.", "Ask for refund"}, form);
  credit->SetItemIndex(model.CreditItem());
  auto sort = QuarterFrameGroup(this, "cbEeSort", "Sort EE by", {"Last name", "SSN"}, form);
  sort->SetItemIndex(model.SortItem());
  auto hide = zb::TZBControl::Make<zb::TZBCheckBox>(this, "cbHideSSN", form);
  hide->CheckBox()->setText("Hide SSN");
  hide->SetChecked(model.HideSSN());
  fields->addRow(hide->Widget());
  // Clears the model's modified mark once the controls are filled. The handlers are connected
  // below this point, so filling the controls calls no setter and only later changes reach the
  // model.
  model.SetModified(false);

  QObject::connect(year->Spin(), &QSpinBox::valueChanged, Frame(),
                   [this](int v) { Params().SetYear(v); });
  // Connects every button of a group to one setter of the model, passing the button's position.
  // The loop ends when Item returns null past the last button. The clicked signal comes once, from
  // the button the user chose; toggled would also come from the button being switched off.
  const auto onItem = [this](zb::TZBRadioGroup& group,
                             void (TProcessQuarterReturnsModel::*set)(int32_t)) {
    for (int i = 0; QRadioButton* button = group.Item(i); ++i)
      QObject::connect(button, &QRadioButton::clicked, Frame(),
                       [this, set, i] { (Params().*set)(i); });
  };
  onItem(*quarter, &TProcessQuarterReturnsModel::SetQuarterItem);
  onItem(*filter, &TProcessQuarterReturnsModel::SetFilterItem);
  onItem(*credit, &TProcessQuarterReturnsModel::SetCreditItem);
  onItem(*sort, &TProcessQuarterReturnsModel::SetSortItem);
  QObject::connect(hide->CheckBox(), &QCheckBox::toggled, Frame(),
                   [this](bool on) { Params().SetHideSSN(on); });
}

// ---- TrfPreProcessForQuarter

std::unique_ptr<TTaskResultFrameModel> TrfPreProcessForQuarter::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TPreProcessForQuarterResultModel>(
      zb::As<IqxPreprocessQuarterEndTask>(task), TaskFramesPreview());
}

void TrfPreProcessForQuarter::Setup() {
  auto* grid =
      new TDataSetGrid(ResultsPage(), "qxDBGrid1", Results().Results(), PreProcessResultColumns());
  ResultsPage()->layout()->addWidget(grid);
  memo_ = zb::TZBControl::Make<zb::TZBMemo>(this, "QxDBMemo1", ResultsPage());
  memo_->SetReadOnly(true);
  memo_->Editor()->setMaximumHeight(80);
  ResultsPage()->layout()->addWidget(memo_->Widget());
  // Shows the message of the dataset's current row. The same function serves later row changes and
  // the first display.
  const auto showMessage = [this] {
    memo_->Editor()->setPlainText(zb::ToQString(Results().CurrentMessage()));
  };
  grid->onRowChanged = showMessage;
  // The callback is attached after the grid has been built, so the message of the starting row is
  // shown by a direct call.
  showMessage();
  QWidget* reports = QuarterAchExtraPage(*this, "tsReports", "Reports");
  QuarterAchPreviewContainer("PreviewContainer", reports);
}

// ---- TrfProcessTaxReturns

std::unique_ptr<TTaskResultFrameModel> TrfProcessTaxReturns::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TProcessTaxReturnsResultModel>(zb::As<IqxProcessTaxReturnsTask>(task));
}

void TrfProcessTaxReturns::Setup() {
  auto& model = static_cast<TProcessTaxReturnsResultModel&>(Model());
  ResultsPage()->layout()->addWidget(
      new TDataSetGrid(ResultsPage(), "qxDBGrid1", model.Results(), TaxReturnsResultColumns()));
}

// ---- TrfQEC

std::unique_ptr<TTaskResultFrameModel> TrfQEC::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TQECResultModel>(zb::As<IqxQECTask>(task), TaskFramesPreview());
}

void TrfQEC::Setup() {
  QuarterAchPreviewContainer("PreviewContainer", ResultsPage());
  LoadTaskTexts();
}

// ---- the ACH frames

std::unique_ptr<TTaskResultFrameModel> TrfACHResults::CreateModel(Ref<IqxTask> task) {
  // The task is passed on as the general IqxTask, without a cast to a narrower interface, because
  // one model serves the SB, prenote and manual ACH frames.
  return std::make_unique<TAchResultModel>(std::move(task), TaskFramesPreview());
}

// Every model tab gets a page, even a hidden one, so a page's index in the new page control equals
// the tab's index in the model.
void TrfACHResults::Setup() {
  TAchResultModel& model = Ach();
  pages_ = zb::TZBControl::Make<zb::TZBPageControl>(this, "PageControl", ResultsPage());
  pages_->Tabs()->setTabPosition(QTabWidget::East);
  ResultsPage()->layout()->addWidget(pages_->Widget());
  const AnsiString designTab = AchDesignActiveTab(model.Task()->GetTaskType());
  // Stays -1 until a visible tab is found.
  int active = -1;
  for (size_t i = 0; i < model.Tabs().size(); ++i) {
    const TAchResultModel::Tab& tab = model.Tabs()[i];
    QWidget* page = pages_->AddPage(tab.caption);
    page->setObjectName(tab.name);
    new QVBoxLayout(page);
    // A tab with a container name holds a preview; one without shows the saved file in the text
    // viewer, and its page stays empty if the task has no file.
    if (tab.container)
      QuarterAchPreviewContainer(tab.container, page);
    else if (model.SaveFile())
      viewer_ = TAscFileViewer::CreateFromStream(this, model.SaveFile().get(), page);
    pages_->Tabs()->setTabVisible(int(i), tab.visible);
    // The first visible tab is the fallback, and a later visible one replaces it if its caption is
    // the design tab. With A hidden, B and C visible and C as the design tab, active goes -1, 1,
    // 2; if C were hidden too, it would stay at 1.
    if (tab.visible && (active < 0 || designTab == tab.caption)) active = int(i);
  }
  // With no visible tab there is no valid index to activate.
  if (active >= 0) pages_->SetActivePage(active);
  LoadTaskTexts();
}

// Of the ACH frames the three derived classes are registered, not TrfACHResults, which holds what
// they share.
void RegisterQuarterAndAchFrames() {
  RegisterTaskFrameClasses({&TpfPreProcessForQuarterParams::StaticClass(),
                            &TProcessQuarterReturnsParamFrame::StaticClass(),
                            &TrfPreProcessForQuarter::StaticClass(),
                            &TrfProcessTaxReturns::StaticClass(), &TrfQEC::StaticClass(),
                            &TrfProcessSBACH::StaticClass(), &TrfProcessPrenoteACH::StaticClass(),
                            &TrfProcessManualACH::StaticClass()});
}

}  // namespace qx
