/*
 * Builds the parameter frames of the run-report and rebuild tasks and the report's preview frame.
 * Each Setup narrows the frame's task to the interface it needs, creates its model and then its
 * controls or preview container, filled from that model. On the report frame, user changes go into
 * the model at once, while the rebuild frame leaves its values in the controls until ApplyParams
 * copies them over. Signals are connected after the first values are set, so filling a frame does
 * not count as a change by the user.
 */
#include "gui/frames/reports/report_task_frames.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>

#include "classlib/component/published.h"
#include "data/utils/message_dialog.h"
#include "gui/controls/qx_controls.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TpfReportParams, TTaskParamFrame)
ZB_PUBLISHED(TrfReportPreview, TTaskResultFrame)
ZB_PUBLISHED(TpfRebuildTempTables, TTaskParamFrame)

namespace {

// A panel of fixed-position controls filling the frame.
QWidget* ReportFramePanel(QWidget* frame) {
  // The panel becomes a direct child of the frame, next to the base frame's "No parameters
  // required" label. AfterSetup then counts two children instead of one and hides that label.
  auto* panel = new QWidget(frame);
  panel->setMinimumSize(360, 200);
  frame->layout()->addWidget(panel);
  return panel;
}

template <class T>
Ref<T> ReportFrameControl(zb::TComponent* owner, const char* name, QWidget* panel, int x, int y,
                          int w, int h) {
  // The panel has no layout, so the geometry set here stays as given, in the panel's own
  // coordinates.
  Ref<T> c = T::template Make<T>(owner, name, panel);
  c->Widget()->setGeometry(x, y, w, h);
  return c;
}

Ref<TqxLabel> ReportFrameLabel(zb::TComponent* owner, const char* name, QWidget* panel,
                               const char* caption, int x, int y, int w) {
  Ref<TqxLabel> l = ReportFrameControl<TqxLabel>(owner, name, panel, x, y, w, 16);
  l->SetCaption(caption);
  return l;
}

}  // namespace

// ---- TpfReportParams

void TpfReportParams::Setup() {
  // The cast gives null for a task of another kind. The check then throws before any control is
  // made, and CreateByName deletes the half-built frame widget.
  Ref<IqxRunReportTask> task(dynamic_cast<IqxRunReportTask*>(GetTask().get()));
  zb::CheckCondition(task != nullptr, "The task is no run-report task");
  model_ = std::make_unique<TpfReportParamsModel>(task);
  QWidget* panel = ReportFramePanel(Frame());
  ReportFrameLabel(this, "lReport", panel, TpfReportParamsModel::kReportCaption, 8, 8, 344);
  cbReports_ = ReportFrameControl<TqxComboBox>(this, "cbReports", panel, 8, 26, 250, 21);
  TqxClientDataSet& reports = model_->Reports();
  // The key is taken before the loop, which moves the report list through to its end. SelectReport
  // below puts the selection back once the walk is done.
  const AnsiString selected = model_->SelectedKey();
  for (reports.First(); !reports.Eof(); reports.Next()) {
    // Names and keys are added in step, so combo row i belongs to keys_[i]. Both the handler below
    // and ShowReport rely on this pairing; sorting or filtering only one of the two would select
    // the wrong report.
    cbReports_->AddItem(reports.FieldByName("NAME")->AsString());
    keys_.push_back(reports.FieldByName("KEY")->AsString());
  }
  model_->SelectReport(selected);
  // The activated signal comes only from a choice by the user. ShowReport can therefore set the
  // row from code without running this handler again.
  QObject::connect(cbReports_->Combo(), &QComboBox::activated, cbReports_->Combo(),
                   [this](int index) {
                     // An index of -1 or one past the keys leaves the model's selection alone;
                     // ShowReport then shows the report that is still selected.
                     if (index >= 0 && size_t(index) < keys_.size())
                       model_->SelectReport(keys_[size_t(index)]);
                     SetModified(true);
                     ShowReport();
                   });
  Ref<TqxButton> input = ReportFrameControl<TqxButton>(this, "btnInpForm", panel, 264, 24, 120, 25);
  input->SetCaption(TpfReportParamsModel::kInputFormCaption);
  input->SetOnClick([this] { InputFormClick(); });
  memNote_ = ReportFrameControl<TqxMemo>(this, "memNote", panel, 8, 54, 376, 64);
  memNote_->SetReadOnly(true);
  memNote_->Editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  chbPrint_ = ReportFrameControl<TqxCheckBox>(this, "chbPrint", panel, 8, 124, 250, 21);
  chbPrint_->CheckBox()->setText(zb::ToQString(TpfReportParamsModel::kPrintCaption));
  QObject::connect(chbPrint_->CheckBox(), &QCheckBox::toggled, chbPrint_->CheckBox(),
                   [this](bool on) {
                     model_->SetPrintChecked(on);
                     SetModified(true);
                   });
  ReportFrameLabel(this, "lFileName", panel, TpfReportParamsModel::kFileNameCaption, 8, 150, 344);
  edFileName_ = ReportFrameControl<TqxEdit>(this, "edFileName", panel, 8, 168, 376, 21);
  edFileName_->SetText(model_->FileName());
  // Unlike activated, textChanged also fires when code sets the text, so it is connected after the
  // first SetText. The print box is refreshed on each edit because its state is read back from the
  // model after the name changes.
  QObject::connect(edFileName_->LineEdit(), &QLineEdit::textChanged, edFileName_->LineEdit(),
                   [this](const QString& text) {
                     model_->SetFileName(zb::FromQString(text));
                     UpdatePrintCheck();
                   });
  ShowReport();
  UpdatePrintCheck();
}

void TpfReportParams::ShowReport() {
  // The selection is read back from the model and not from the combo, so the row and the note show
  // what the model holds. If no key matches, the combo keeps its row.
  const AnsiString key = model_->SelectedKey();
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) cbReports_->SetItemIndex(int32_t(i));
  memNote_->Editor()->setPlainText(zb::ToQString(model_->Note()));
}

void TpfReportParams::UpdatePrintCheck() {
  // Without the blocker, SetChecked would emit toggled, and that handler would write the value
  // back to the model and mark the task as modified though the user had not touched the box.
  const QSignalBlocker block(chbPrint_->CheckBox());
  chbPrint_->SetChecked(model_->PrintChecked());
  chbPrint_->CheckBox()->setEnabled(model_->PrintEnabled());
}

void TpfReportParams::InputFormClick() {
  // EAbort ends the action silently. Other standard exceptions are shown here, so they do not
  // escape into the button's click handling.
  try {
    model_->InputFormClick();
  } catch (const zb::EAbort&) {
  } catch (const std::exception& e) {
    QxShowError(e.what());
  }
}

void TpfReportParams::ApplyParams() {
  model_->ApplyParams();
  TTaskParamFrame::ApplyParams();  // the base step runs last
}

void TpfReportParams::BeforeDestruction() noexcept {
  model_.reset();  // frees the report list and ends the engine's session
  TTaskParamFrame::BeforeDestruction();
}

// ---- TrfReportPreview

void TrfReportPreview::Setup() {
  Ref<IqxRunReportTask> task(dynamic_cast<IqxRunReportTask*>(GetTask().get()));
  zb::CheckCondition(task != nullptr, "The task is no run-report task");
  // The container is placed on the results page before the model exists, but HostPreview needs the
  // model's preview container and so has to follow its creation. LoadTaskTexts comes last and
  // refills the text pages.
  container_ = new TrwContainerWidget(ResultsPage());
  container_->setObjectName("PreviewContainer");
  ResultsPage()->layout()->addWidget(container_);
  model_ = std::make_unique<TrfReportPreviewModel>(task);
  container_->HostPreview(model_->PreviewContainer());
  LoadTaskTexts();
}

// ---- TpfRebuildTempTables

void TpfRebuildTempTables::Setup() {
  Ref<IqxRebuildTempTablesTask> task(dynamic_cast<IqxRebuildTempTablesTask*>(GetTask().get()));
  zb::CheckCondition(task != nullptr, "The task is no rebuild task");
  model_ = std::make_unique<TpfRebuildTempTablesModel>(task);
  const TRebuildTempTablesValues& v = model_->Values;
  QWidget* panel = ReportFramePanel(Frame());
  auto check = [&](const char* name, const char* caption, int y, bool checked) {
    Ref<TqxCheckBox> c = ReportFrameControl<TqxCheckBox>(this, name, panel, 8, y, 200, 21);
    c->CheckBox()->setText(zb::ToQString(caption));
    // The state is set before toggled is connected. Otherwise a checked box would call
    // UpdateControls during Setup, while controls created further down are still null.
    c->SetChecked(checked);
    QObject::connect(c->CheckBox(), &QCheckBox::toggled, c->CheckBox(), [this] {
      SetModified(true);
      UpdateControls();
    });
    return c;
  };
  auto spin = [&](const char* name, int x, int y, int maximum, int value) {
    Ref<TqxSpinEdit> s = ReportFrameControl<TqxSpinEdit>(this, name, panel, x, y, 90, 21);
    // The range is set before the value because a spin box clamps to its current range. With Qt's
    // default maximum of 99, a client number of 250 set first would be cut to 99.
    s->Spin()->setRange(1, maximum);
    s->SetValue(value);
    return s;
  };
  cbFullRebuild_ = check("cbFullRebuild", "Full Rebuild", 8, v.FullRebuild);
  cbUseRange_ = check("cbUseRange", "Use Range", 34, v.UseRange);
  seFromClient_ =
      spin("seFromClient", 24, 58, TpfRebuildTempTablesModel::kClientMaximum, v.FromClient);
  lbTo_ = ReportFrameLabel(this, "lbTo", panel, "to", 120, 61, 20);
  seToClient_ = spin("seToClient", 144, 58, TpfRebuildTempTablesModel::kClientMaximum, v.ToClient);
  cbUseNumbers_ = check("cbUseNumbers", "Use Client Numbers", 86, v.UseNumbers);
  edClientNumbers_ = ReportFrameControl<TqxEdit>(this, "edClientNumbers", panel, 24, 110, 300, 21);
  edClientNumbers_->SetText(v.ClientNumbers);
  lbThreads_ =
      ReportFrameLabel(this, "lbThreads", panel, "Number of Parallel Requests", 8, 142, 180);
  seThreadsNbr_ =
      spin("seThreadsNbr", 190, 139, TpfRebuildTempTablesModel::kThreadsMaximum, v.ThreadsNbr);
  // All the controls that UpdateControls touches exist from here on, so the loaded Full Rebuild
  // state can be applied.
  UpdateControls();
}

void TpfRebuildTempTables::UpdateControls() {
  // A full rebuild disables the range and client-number controls but keeps their contents, so
  // clearing the box brings the earlier entries back. The number of parallel requests stays
  // editable in both cases.
  const bool enabled = !cbFullRebuild_->Checked();
  for (QWidget* w : {cbUseRange_->Widget(), cbUseNumbers_->Widget(), seFromClient_->Widget(),
                     seToClient_->Widget(), static_cast<zb::TZBLabel*>(lbTo_.get())->Widget(),
                     edClientNumbers_->Widget()})
    w->setEnabled(enabled);
}

void TpfRebuildTempTables::ApplyParams() {
  TTaskParamFrame::ApplyParams();
  // The controls are copied into the model's values before the model applies them. Disabled
  // controls are copied too, so a full rebuild still carries the range and the client numbers.
  TRebuildTempTablesValues& v = model_->Values;
  v.FullRebuild = cbFullRebuild_->Checked();
  v.UseRange = cbUseRange_->Checked();
  v.FromClient = seFromClient_->Value();
  v.ToClient = seToClient_->Value();
  v.UseNumbers = cbUseNumbers_->Checked();
  v.ClientNumbers = edClientNumbers_->Text();
  v.ThreadsNbr = seThreadsNbr_->Value();
  model_->ApplyParams();
}

void RegisterReportTaskFrames() {
  // The base frame classes are registered by this call as well, so no separate step has to come
  // first.
  RegisterTaskFrameClasses({&TpfReportParams::StaticClass(), &TrfReportPreview::StaticClass(),
                            &TpfRebuildTempTables::StaticClass()});
}

}  // namespace qx
