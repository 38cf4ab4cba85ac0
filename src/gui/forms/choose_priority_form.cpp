/*
 * Runs a modal choice of one priority: the constructor wires both buttons and the list's
 * double-click to the dialog's result, and ChoosePriority fills the controls, waits for that
 * result and writes the caller's variables after an accept.
 */
#include "gui/forms/choose_priority_form.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "widgets/qt_text.h"

namespace qx {

TfrmChoosePriority::TfrmChoosePriority(QWidget* parent) : QDialog(parent) {
  setObjectName("frmChoosePriority");
  setWindowTitle("Choose Priority");
  setWindowFlags(Qt::Tool);
  auto* layout = new QVBoxLayout(this);
  lbxPriority_ = new QListWidget(this);
  lbxPriority_->setObjectName("lbxPriority");
  enableFiltering_ = new QCheckBox("Filter by priority", this);
  enableFiltering_->setObjectName("EnableFiltering");
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addWidget(lbxPriority_);
  layout->addWidget(enableFiltering_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbxPriority_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  resize(220, 260);
}

void TfrmChoosePriority::Fill(const std::vector<zb::AnsiString>& priorities,
                              const zb::AnsiString& priority, bool filter) {
  lbxPriority_->clear();
  for (const zb::AnsiString& p : priorities) {
    lbxPriority_->addItem(zb::ToQString(p));
    // The row just added is the last one, count() - 1. With equal texts the later row ends up
    // current; without a match no row is made current here.
    if (p == priority) lbxPriority_->setCurrentRow(lbxPriority_->count() - 1);
  }
  enableFiltering_->setChecked(filter);
}

bool TfrmChoosePriority::ChoosePriority(const std::vector<zb::AnsiString>& priorities,
                                        zb::AnsiString& priority, bool& filter) {
  Fill(priorities, priority, filter);
  if (exec() != QDialog::Accepted) return false;
  QListWidgetItem* item = lbxPriority_->currentItem();
  // The list can give a row the current position without selecting it, for instance when it gains
  // focus, so isSelected decides whether the user chose something.
  priority = item && item->isSelected() ? zb::FromQString(item->text()) : zb::AnsiString();
  filter = enableFiltering_->isChecked();
  return true;
}

}  // namespace qx
