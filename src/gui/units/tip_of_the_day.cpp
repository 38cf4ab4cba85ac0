#include "gui/units/tip_of_the_day.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "widgets/qt_text.h"

namespace qx {

TTipSources DefaultTipSources() {
  TTipSources s;
  s.settings = MainboardAppSettings();
  s.readTips = [] {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
    wrapper->SetMacro("COLUMNS", "STORAGE_DATA");
    wrapper->SetMacro("TABLENAME", "SY_STORAGE");
    wrapper->SetMacro("CONDITION", "TAG='TIP_OF_THE_DAY'");
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomSystemData(*rows, Ref<IExecDSWrapper>(wrapper));
    AnsiString text;
    for (rows->First(); !rows->Eof(); rows->Next())
      text += rows->FieldByName("STORAGE_DATA")->AsString();
    rows->Close();
    return text;
  };
  zb::Ref<IqxContext> context = Context();
  zb::Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  s.accountType = account ? account->GetAccountType() : 0;
  return s;
}

TTipOfTheDay::TTipOfTheDay(TTipSources sources, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)) {
  setObjectName(QStringLiteral("TipOfTheDay"));
  setWindowTitle(QStringLiteral("Tip of the Day"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("pnlTip"));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  QPalette p = panel->palette();
  p.setColor(QPalette::Window, Qt::white);
  panel->setPalette(p);
  auto* panelLayout = new QVBoxLayout(panel);
  auto* heading = new QLabel(QStringLiteral("Did you know..."), panel);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  heading->setFont(bold);
  panelLayout->addWidget(heading);
  tip_ = new QLabel(panel);
  tip_->setObjectName(QStringLiteral("lablTip"));
  tip_->setWordWrap(true);
  tip_->setTextFormat(Qt::PlainText);
  tip_->setMinimumSize(320, 90);
  tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  panelLayout->addWidget(tip_, 1);
  layout->addWidget(panel, 1);
  auto* row = new QHBoxLayout();
  hide_ = new QCheckBox(QStringLiteral("&Hide Tips on Startup"), this);
  hide_->setObjectName(QStringLiteral("cbHideTip"));
  row->addWidget(hide_);
  row->addStretch(1);
  auto* next = new QPushButton(QStringLiteral("&Next Tip"), this);
  next->setObjectName(QStringLiteral("btnNextTip"));
  next->setAutoDefault(false);
  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  close->setDefault(true);
  row->addWidget(next);
  row->addWidget(close);
  layout->addLayout(row);
  connect(next, &QPushButton::clicked, this, [this] { ShowNextTip(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TTipOfTheDay::LoadTips() {
  if (loaded_) return;
  loaded_ = true;
  AnsiString text = sources_.readTips ? sources_.readTips() : AnsiString();
  model_.Load(*sources_.settings, text, sources_.accountType);
  hide_->setChecked(model_.HideTips());
  ShowNextTip();
}

bool TTipOfTheDay::ShowTipsAtStartup() {
  if (!loaded_ && sources_.settings) return sources_.settings->GetString("HideTipOfTheDay") != "Y";
  return !hide_->isChecked();
}

bool TTipOfTheDay::HasTips() {
  LoadTips();
  return !model_.Tips().empty();
}

void TTipOfTheDay::ShowNextTip() { tip_->setText(zb::ToQString(model_.ShowNextTip())); }

void TTipOfTheDay::showEvent(QShowEvent* event) {
  LoadTips();
  QDialog::showEvent(event);
}

void TTipOfTheDay::done(int result) {
  if (loaded_ && sources_.settings) {
    model_.SetHideTips(hide_->isChecked());
    model_.Save(*sources_.settings);
  }
  QDialog::done(result);
}

}  // namespace qx
