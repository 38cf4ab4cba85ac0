/*
 * Shows a modal check list of titles and passes the user's check marks back to a model only when
 * the dialog is accepted. LoadModel copies titles and marks into the list widget, the user changes
 * just that copy, and StoreModel writes it back. Rows and model items are matched by position, so
 * the model must keep the number and order of its items while the dialog is open.
 */
#include "widgets/grid/show_columns_dialog.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

namespace zb {

TShowColumnsInGrid::TShowColumnsInGrid(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(TColumnChooserModel::kCaption));
  // The buttons are made with this component as their first argument, so it has to exist before
  // them.
  form_ = Construct<TComponent>();
  form_->SetName("ShowColumnsInGrid");
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("cbColumns"));
  list_->setMinimumSize(240, 260);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = TZBControl::Make<TZBButton>(form_.get(), "OKBtn", this);
  ok_->SetCaption("OK");
  ok_->Button()->setDefault(true);
  ok_->SetOnClick([this] { accept(); });
  cancel_ = TZBControl::Make<TZBButton>(form_.get(), "CancelBtn", this);
  cancel_->SetCaption("Cancel");
  // Cancel does not become the default button when it gets the focus, so Enter keeps meaning OK.
  cancel_->Button()->setAutoDefault(false);
  cancel_->SetOnClick([this] { reject(); });
  buttons->addWidget(ok_->Widget());
  buttons->addWidget(cancel_->Widget());
  layout->addLayout(buttons);
}

TShowColumnsInGrid::~TShowColumnsInGrid() = default;

void TShowColumnsInGrid::LoadModel(const TColumnChooserModel& model) {
  std::vector<AnsiString> titles;
  std::vector<bool> checked;
  for (const TColumnChooserItem& item : model.Items()) {
    titles.push_back(item.Title);
    checked.push_back(item.Checked);
  }
  SetItems(titles, checked);
}

void TShowColumnsInGrid::StoreModel(TColumnChooserModel& model) const {
  for (size_t i = 0; i < model.Items().size(); ++i) model.Items()[i].Checked = Checked(int(i));
}

void TShowColumnsInGrid::SetItems(const std::vector<AnsiString>& titles,
                                  const std::vector<bool>& checked) {
  list_->clear();
  for (size_t i = 0; i < titles.size(); ++i) {
    auto* item = new QListWidgetItem(ToQString(titles[i]), list_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A title without an entry in checked starts unchecked: with three titles and two marks, the
    // third is off.
    item->setCheckState(i < checked.size() && checked[i] ? Qt::Checked : Qt::Unchecked);
  }
}

int TShowColumnsInGrid::Count() const { return list_->count(); }

bool TShowColumnsInGrid::Checked(int item) const {
  // The list returns null for an index outside it, which reads as unchecked here and is ignored in
  // SetChecked.
  QListWidgetItem* i = list_->item(item);
  return i && i->checkState() == Qt::Checked;
}

void TShowColumnsInGrid::SetChecked(int item, bool on) {
  if (QListWidgetItem* i = list_->item(item)) i->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

std::vector<bool> TShowColumnsInGrid::CheckedItems() const {
  std::vector<bool> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(Checked(i));
  return out;
}

bool ShowColumnChooser(TColumnChooserModel& model) {
  TShowColumnsInGrid dialog(QApplication::activeWindow());
  dialog.LoadModel(model);
  // Cancel and Escape both end here, before StoreModel, so the model keeps its old marks.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreModel(model);
  return true;
}

}  // namespace zb
