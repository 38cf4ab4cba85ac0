/*
 * Shows a filter model as an editable window and hands the edits back on Ok. ShowFilterDialog
 * fills the window with LoadModel, runs it modally and calls StoreModel after Ok. SetRows makes
 * one line edit per title, and values_ holds them in row order, so a row number serves the grid,
 * the editors and the model alike. The dialog is event filter to the editors, whose Enter and
 * Escape it turns into clicks on Ok and Cancel, and to the grid's viewport, whose resizes refit
 * the value column.
 */
#include "widgets/grid/filter_dialog.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "widgets/enter_anywhere.h"

namespace zb {

namespace {

// Turns every character typed into a value cell to upper case (the locale's rules).
class TFilterUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place and accepts it, since a line edit takes over what its validator
  // changed. The cursor position is left as it was.
  State validate(QString& input, int&) const override {
    input = ToQString(FilterDialogTypedText(FromQString(input)));
    return Acceptable;
  }
};

QLabel* NewFilterBoldLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TFilterDialog::TFilterDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(TFilterDialogModel::kCaption));
  // Enter is Ok wherever the focus is, on Cancel and "Clear all" too.
  setProperty(kEnterAnywhereIsDefault, true);
  form_ = Construct<TComponent>();
  form_->SetName("FilterDialog");
  auto* layout = new QVBoxLayout(this);
  QLabel* prompt = NewFilterBoldLabel(TFilterDialogModel::kPrompt, this);
  prompt->setObjectName(QStringLiteral("Label2"));
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  auto* heads = new QHBoxLayout;
  QLabel* names = NewFilterBoldLabel("Field names", this);
  names->setObjectName(QStringLiteral("Label3"));
  names->setFixedWidth(200);
  heads->addWidget(names);
  QLabel* filter = NewFilterBoldLabel("Filter", this);
  filter->setObjectName(QStringLiteral("Label1"));
  heads->addWidget(filter);
  layout->addLayout(heads);

  grid_ = new QTableWidget(0, 2, this);
  grid_->setObjectName(QStringLiteral("StringGrid1"));
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setDefaultSectionSize(200);
  // A hidden header stretches nothing: the value column takes the viewport's width beside
  // the titles (FitValueColumn), so that nothing scrolls them away.
  grid_->viewport()->installEventFilter(this);
  grid_->verticalHeader()->setDefaultSectionSize(24);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The value cells are the grid's tab stops, in row order (SetRows); from the last one
  // Tab moves on to the check boxes and the buttons, and Shift+Tab back.
  grid_->setTabKeyNavigation(false);
  grid_->setFocusPolicy(Qt::NoFocus);
  grid_->setMinimumSize(404, 180);
  layout->addWidget(grid_);

  auto* boxes = new QHBoxLayout;
  not_ = TZBControl::Make<TZBCheckBox>(form_.get(), "cbNot", this);
  not_->CheckBox()->setText(QStringLiteral("Not"));
  exact_ = TZBControl::Make<TZBCheckBox>(form_.get(), "cbExact", this);
  exact_->CheckBox()->setText(QStringLiteral("Exact Match"));
  boxes->addWidget(not_->Widget());
  boxes->addWidget(exact_->Widget());
  boxes->addStretch();
  layout->addLayout(boxes);

  auto* buttons = new QHBoxLayout;
  ok_ = TZBControl::Make<TZBBitBtn>(form_.get(), "BitBtn1", this);
  ok_->SetCaption("Ok");
  ok_->Button()->setDefault(true);
  ok_->SetOnClick([this] { accept(); });
  cancel_ = TZBControl::Make<TZBBitBtn>(form_.get(), "BitBtn2", this);
  cancel_->SetCaption("Cancel");
  cancel_->SetOnClick([this] { reject(); });
  clear_ = TZBControl::Make<TZBBitBtn>(form_.get(), "BitBtn3", this);
  clear_->SetCaption("Clear all");
  // An auto-default button becomes the default while it has the focus; turned off here and on
  // Cancel, this leaves Ok the default.
  clear_->Button()->setAutoDefault(false);
  clear_->SetOnClick([this] { ClearAll(); });
  buttons->addWidget(clear_->Widget());
  buttons->addStretch();
  buttons->addWidget(ok_->Widget());
  buttons->addWidget(cancel_->Widget());
  layout->addLayout(buttons);
  cancel_->Button()->setAutoDefault(false);
}

TFilterDialog::~TFilterDialog() = default;

// SetRows comes first because it makes the editors that SetValue then writes to.
void TFilterDialog::LoadModel(const TFilterDialogModel& model) {
  std::vector<AnsiString> titles;
  for (const TFilterDialogRow& row : model.Rows()) titles.push_back(row.Title);
  SetRows(titles);
  for (size_t i = 0; i < model.Rows().size(); ++i) SetValue(int(i), model.Rows()[i].Value);
  SetNotChecked(model.Not);
  SetExactChecked(model.ExactMatch);
}

// Values go back by position, up to the shorter of the two lists; model rows beyond the editors
// keep their value.
void TFilterDialog::StoreModel(TFilterDialogModel& model) const {
  for (size_t i = 0; i < model.Rows().size() && i < values_.size(); ++i)
    model.Rows()[i].Value = Value(int(i));
  model.Not = NotChecked();
  model.ExactMatch = ExactChecked();
}

void TFilterDialog::SetRows(const std::vector<AnsiString>& titles) {
  // Dropping to no rows removes the old cells and their editors, so values_ must be emptied with
  // it or it would keep pointers to them.
  grid_->setRowCount(0);
  values_.clear();
  grid_->setRowCount(int(titles.size()));
  for (size_t i = 0; i < titles.size(); ++i) {
    auto* title = new QTableWidgetItem(ToQString(titles[i]));
    // Enabled alone: a title can be neither selected nor edited.
    title->setFlags(Qt::ItemIsEnabled);
    title->setBackground(palette().button());
    grid_->setItem(int(i), 0, title);
    auto* edit = new QLineEdit(grid_);
    edit->setFrame(false);
    edit->setValidator(new TFilterUpperCaseValidator(edit));
    edit->installEventFilter(this);
    // The table takes ownership of the cell widget; values_ only refers to it.
    grid_->setCellWidget(int(i), 1, edit);
    values_.push_back(edit);
  }
  // New editors need a new tab chain, linked pair by pair. Two titles give edit 0, edit 1, Not,
  // Exact Match, Clear all, Ok, Cancel: 7 widgets in 6 calls.
  std::vector<QWidget*> order(values_.begin(), values_.end());
  for (QWidget* w :
       {not_->Widget(), exact_->Widget(), clear_->Widget(), ok_->Widget(), cancel_->Widget()})
    order.push_back(w);
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// A row without an item gives an empty text, while Value and SetValue raise std::out_of_range for
// a row outside values_.
AnsiString TFilterDialog::Title(int row) const {
  QTableWidgetItem* item = grid_->item(row, 0);
  return item ? FromQString(item->text()) : AnsiString();
}

AnsiString TFilterDialog::Value(int row) const {
  return FromQString(values_.at(size_t(row))->text());
}

void TFilterDialog::SetValue(int row, const AnsiString& value) {
  values_.at(size_t(row))->setText(ToQString(value));
}

bool TFilterDialog::NotChecked() const { return not_->Checked(); }
void TFilterDialog::SetNotChecked(bool on) { not_->SetChecked(on); }
bool TFilterDialog::ExactChecked() const { return exact_->Checked(); }
void TFilterDialog::SetExactChecked(bool on) { exact_->SetChecked(on); }

// Works on the window alone: the check boxes stay as they are, and the model keeps its values
// until StoreModel.
void TFilterDialog::ClearAll() {
  for (QLineEdit* e : values_) e->clear();
}

bool TFilterDialog::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed here and passes on to the viewport.
  if (watched == grid_->viewport() && event->type() == QEvent::Resize) FitValueColumn();
  // The form sees the keys first: Enter is Ok, Escape Cancel, wherever the focus is.
  if (event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ok_->Click();
      // True ends the key here, so the line edit does not handle it a second time.
      return true;
    }
    if (key == Qt::Key_Escape) {
      cancel_->Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFilterDialog::FitValueColumn() {
  // A viewport of 404 with titles of 200 leaves 204; one of 150 gives 0, not -50.
  grid_->setColumnWidth(1, std::max(0, grid_->viewport()->width() - grid_->columnWidth(0)));
}

void TFilterDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitValueColumn();
  // The value grid is active at start: the first value cell has the focus.
  if (!values_.empty()) values_.front()->setFocus();
}

// On Cancel the model keeps its old values, since the edits live in the window's own controls
// until StoreModel.
bool ShowFilterDialog(TFilterDialogModel& model) {
  TFilterDialog dialog(QApplication::activeWindow());
  dialog.LoadModel(model);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreModel(model);
  return true;
}

}  // namespace zb
