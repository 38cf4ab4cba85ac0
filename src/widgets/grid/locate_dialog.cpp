/*
 * Runs a search form over a locate model that does the searching itself. The constructor fills the
 * controls from the model; First and Next go through Find, which stores the controls, lets the
 * model search and then sets the default button from it. Closing passes through done(), which
 * stores the controls once more and lets the model decide whether OK may be the result.
 */
#include "widgets/grid/locate_dialog.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace zb {

TLocateValueForm::TLocateValueForm(TLocateFormModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle(ToQString(model.Caption.empty() ? AnsiString(kLocateFormCaption) : model.Caption));
  form_ = Construct<TComponent>();
  form_->SetName("LocateValueForm");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("SearchValue"));
  value_->setMinimumWidth(260);
  top->addRow(QStringLiteral("Field Value"), value_);
  fields_ = new QComboBox(this);
  fields_->setObjectName(QStringLiteral("FieldNameComboBox"));
  top->addRow(QStringLiteral("Fields"), fields_);
  layout->addLayout(top);
  case_ = new QCheckBox(QStringLiteral("Case Sensitive"), this);
  case_->setObjectName(QStringLiteral("CaseSensitiveCheckBox"));
  layout->addWidget(case_);
  auto* box = new QGroupBox(QStringLiteral("Match type"), this);
  auto* boxLayout = new QVBoxLayout(box);
  // The texts stand in the order of TLocateMatchType's values: MatchButton and StoreModel turn the
  // type into a button's index and back.
  const char* matchTexts[3] = {"Exact Match", "Partial Match at Beginning",
                               "Partial Match Anywhere"};
  for (int i = 0; i < 3; ++i) {
    match_[i] = new QRadioButton(QString::fromLatin1(matchTexts[i]), box);
    boxLayout->addWidget(match_[i]);
  }
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  first_ = TZBControl::Make<TZBButton>(form_.get(), "FirstButton", this);
  first_->SetCaption("First");
  first_->SetOnClick([this] { Find(true); });
  next_ = TZBControl::Make<TZBButton>(form_.get(), "NextButton", this);
  next_->SetCaption("Next");
  next_->SetOnClick([this] { Find(false); });
  cancel_ = TZBControl::Make<TZBButton>(form_.get(), "CancelButton", this);
  cancel_->SetCaption("Cancel");
  // Keeps the default with First or Next while Cancel has the focus.
  cancel_->Button()->setAutoDefault(false);
  cancel_->SetOnClick([this] { reject(); });
  buttons->addWidget(first_->Widget());
  buttons->addWidget(next_->Widget());
  buttons->addStretch();
  buttons->addWidget(cancel_->Widget());
  layout->addLayout(buttons);

  // The labels go in before the index is set, as a combo box can select only an item it has.
  for (const AnsiString& label : model.FieldLabels) fields_->addItem(ToQString(label));
  fields_->setCurrentIndex(model.FieldIndex);
  value_->setText(ToQString(model.SearchValue));
  case_->setChecked(model.CaseSensitive);
  MatchButton(model.MatchType)->setChecked(true);
  ShowDefault();
}

TLocateValueForm::~TLocateValueForm() = default;

QRadioButton* TLocateValueForm::MatchButton(TLocateMatchType match) const {
  // A value past the last button is held at 2: a match type of 5 gives "Partial Match Anywhere".
  return match_[std::min<size_t>(size_t(match), 2)];
}

bool TLocateValueForm::NextIsDefault() const { return next_->Button()->isDefault(); }

// The model's flag picks one default; the other button loses auto-default too, so that focus alone
// cannot make it the default.
void TLocateValueForm::ShowDefault() {
  bool next = model_.NextIsDefault;
  next_->Button()->setAutoDefault(next);
  next_->Button()->setDefault(next);
  first_->Button()->setAutoDefault(!next);
  first_->Button()->setDefault(!next);
}

void TLocateValueForm::StoreModel() {
  model_.FieldIndex = fields_->currentIndex();
  model_.SearchValue = FromQString(value_->text());
  model_.CaseSensitive = case_->isChecked();
  for (int i = 0; i < 3; ++i)
    if (match_[i]->isChecked()) model_.MatchType = TLocateMatchType(i);
}

void TLocateValueForm::Find(bool fromFirst) {
  // The model needs the typed value before it searches; ShowDefault comes after, to read
  // NextIsDefault as the search left it.
  StoreModel();
  bool found = model_.Find(fromFirst);
  ShowDefault();
  // Outside the grid a hit closes the form with OK; the grid's form stays open.
  if (found && model_.OkAllowed()) accept();
}

// Accept, reject and closing the window all end here, so the entries are stored on Cancel too. An
// OK the model does not allow becomes Rejected, and ShowLocateForm then returns false.
void TLocateValueForm::done(int result) {
  StoreModel();
  if (result == QDialog::Accepted && !model_.OkAllowed()) result = QDialog::Rejected;
  QDialog::done(result);
}

bool ShowLocateForm(TLocateFormModel& model) {
  TLocateValueForm form(model, QApplication::activeWindow());
  return form.exec() == QDialog::Accepted;
}

}  // namespace zb
