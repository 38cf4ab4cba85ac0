/*
 * Shows one TPayroll_Expert question as a modal window and writes the reply back into the model.
 * The constructor lays out the fixed parts from the model's measurements, then BuildInput creates
 * at most one input control for the question's kind and preloads it from Answer. The Next button
 * runs accept, which reads that control back by the same kind and ends with mrOk, while Escape
 * ends with mrCancel and leaves Answer alone. BuildInput and accept must agree on the widget class
 * of a kind, because accept casts without a check.
 */
#include "gui/frames/payroll_results/payroll_expert_dialog.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "classlib/runtime/dialog_service.h"
#include "classlib/util/date_utils.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

// Day numbers count from 30 December 1899.
const QDate kPayrollExpertDayZero(1899, 12, 30);

}  // namespace

// The dialog keeps a reference to the model, so the model must outlive it.
TPayrollExpertDialog::TPayrollExpertDialog(TPayroll_Expert& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint), model_(model) {
  setObjectName("Payroll_Expert");
  setWindowTitle(zb::ToQString(TPayroll_Expert::kCaption));
  setFixedSize(TPayroll_Expert::kClientWidth, TPayroll_Expert::kClientHeight);

  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  image->setGeometry(0, 0, TPayroll_Expert::kClientWidth, 96);
  image->setStyleSheet("background: #1f4e79;");
  message_ = new QLabel(zb::ToQString(model_.Message()), this);
  message_->setObjectName("lablMessage");
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setGeometry(TPayroll_Expert::kLabelLeft, TPayroll_Expert::kLabelTop,
                        TPayroll_Expert::kLabelWidth, model_.LabelHeight());
  bevel_ = new QFrame(this);
  bevel_->setObjectName("bevlOne");
  bevel_->setFrameShape(QFrame::HLine);
  bevel_->setGeometry(0, model_.BevelTop(), TPayroll_Expert::kClientWidth, 2);
  next_ = new QPushButton(zb::ToQString(TPayroll_Expert::kNextCaption), this);
  next_->setObjectName("qxBitBtn1");
  next_->setDefault(true);
  next_->setLayoutDirection(Qt::RightToLeft);  // the glyph on the right
  // The font is changed on a copy and set back, which keeps the family and size the button already
  // had.
  QFont bold = next_->font();
  bold.setBold(true);
  next_->setFont(bold);
  // The offsets leave 8 pixels to the right of the button (91 - 83) and 8 below it (33 - 25).
  next_->setGeometry(TPayroll_Expert::kClientWidth - 91, TPayroll_Expert::kClientHeight - 33, 83,
                     25);
  QObject::connect(next_, &QPushButton::clicked, this, [this] { accept(); });
  BuildInput();
}

// Without a control, or for a message only, input_ stays null, and accept relies on that to leave
// Answer untouched.
void TPayrollExpertDialog::BuildInput() {
  const TExpertControl* c = model_.Control();
  if (!c) return;
  const zb::Variant& answer = model_.Answer;
  switch (c->Kind) {
    case TExpertValueKind::ComboBox: {
      auto* combo = new QComboBox(this);
      // Qt selects the first item added to an empty combo box, so the index is set explicitly
      // afterwards: -1 shows no choice when the answer is clear or matches no item. If several
      // items have the same value, the last one is shown.
      int index = -1;
      for (size_t i = 0; i < c->Items.size(); ++i) {
        combo->addItem(zb::ToQString(c->Items[i].Caption));
        if (!zb::VarIsClear(answer) && answer.AsString() == c->Items[i].Value) index = int(i);
      }
      combo->setCurrentIndex(index);
      input_ = combo;
      break;
    }
    case TExpertValueKind::DatePicker: {
      auto* date = new QDateEdit(this);
      date->setCalendarPopup(true);
      // A clear answer starts at today's date. The cast drops any time of day, so 2.75 becomes day
      // 2, which is 1 January 1900.
      const double day = zb::VarIsClear(answer) ? zb::Date() : answer.AsDouble();
      date->setDate(kPayrollExpertDayZero.addDays(int64_t(day)));
      input_ = date;
      break;
    }
    case TExpertValueKind::RadioGroup: {
      auto* box = new QFrame(this);
      auto* grid = new QGridLayout(box);
      grid->setContentsMargins(4, 4, 4, 4);
      // The group is a child of the box so that accept can find it through input_. Its button ids
      // are the item indexes, which accept uses to look up the value.
      auto* group = new QButtonGroup(box);
      const int columns = std::max(1, c->Columns);
      for (size_t i = 0; i < c->Items.size(); ++i) {
        auto* radio = new QRadioButton(zb::ToQString(c->Items[i].Caption), box);
        group->addButton(radio, int(i));
        // Items fill the grid row by row: with two columns, item 3 lands in row 1, column 1. The
        // minimum of one column above prevents a division by zero.
        grid->addWidget(radio, int(i) / columns, int(i) % columns);
        if (!zb::VarIsClear(answer) && answer.AsString() == c->Items[i].Value)
          radio->setChecked(true);
      }
      input_ = box;
      break;
    }
    case TExpertValueKind::LookupCombo: {
      auto* combo = new QComboBox(this);
      TqxClientDataSet* table = model_.LookupTable();
      // Only the first of the listed columns is shown: "A;B" gives "A", and a list without a
      // separator is taken whole.
      const AnsiString shown =
          c->SelectedColumns.substr(0, c->SelectedColumns.find_first_of(";\t"));
      if (table && table->Active()) {
        // This walk moves the table's own cursor and leaves it at the end. Each row adds one combo
        // item and one entry in lookupValues_, with Null for a missing key field, so that an index
        // means the same row in both.
        for (table->First(); !table->Eof(); table->Next()) {
          zb::TzbField* text = shown.empty() ? nullptr : table->FindField(shown);
          zb::TzbField* key = table->FindField(c->FieldName);
          combo->addItem(zb::ToQString(text ? text->AsString() : AnsiString()));
          lookupValues_.push_back(key ? key->Value() : zb::Variant::Null());
        }
      } else if (!zb::VarIsClear(c->LookupValue)) {
        // With no open table, the value the question already has becomes the one choice.
        combo->addItem(zb::ToQString(c->LookupText));
        lookupValues_.push_back(c->LookupValue);
      }
      // If nothing matches, the combo box stays on its first item, unlike the ComboBox kind, which
      // then shows no choice.
      for (size_t i = 0; i < lookupValues_.size(); ++i)
        if (lookupValues_[i] == answer) combo->setCurrentIndex(int(i));
      input_ = combo;
      // The list can't drop down before the window is on screen, so the call is queued for the
      // event loop. With the combo box as its context, the call is discarded if the box is
      // destroyed first.
      if (c->AutoDropDown)
        QMetaObject::invokeMethod(
            combo,
            [combo] {
              if (combo->isVisible()) combo->showPopup();
            },
            Qt::QueuedConnection);
      break;
    }
    case TExpertValueKind::Memo: {
      auto* memo = new QPlainTextEdit(this);
      if (!zb::VarIsClear(answer)) memo->setPlainText(zb::ToQString(answer.AsString()));
      input_ = memo;
      break;
    }
    case TExpertValueKind::Edit: {
      auto* edit = new QLineEdit(this);
      if (!zb::VarIsClear(answer)) edit->setText(zb::ToQString(answer.AsString()));
      input_ = edit;
      break;
    }
    case TExpertValueKind::MessageOnly:
      // Leaves before the lines below, which use input_.
      return;
  }
  input_->setObjectName("Input");
  input_->setGeometry(c->Left, c->Top, c->Width, c->Height);
  input_->setFocus();
}

void TPayrollExpertDialog::accept() {
  const TExpertControl* c = model_.Control();
  if (c && input_) {
    switch (c->Kind) {
      case TExpertValueKind::ComboBox: {
        const int i = static_cast<QComboBox*>(input_)->currentIndex();
        // No selection is index -1, which answers Null.
        model_.Answer = i >= 0 && size_t(i) < c->Items.size()
                            ? zb::Variant(c->Items[size_t(i)].Value)
                            : zb::Variant::Null();
        break;
      }
      case TExpertValueKind::DatePicker:
        model_.Answer = zb::Variant::Date(
            double(kPayrollExpertDayZero.daysTo(static_cast<QDateEdit*>(input_)->date())));
        break;
      case TExpertValueKind::RadioGroup: {
        // With no button checked the id is -1 and Answer keeps its earlier value, whereas the two
        // combo box kinds set Null.
        auto* group = input_->findChild<QButtonGroup*>();
        const int i = group ? group->checkedId() : -1;
        if (i >= 0 && size_t(i) < c->Items.size())
          model_.Answer = zb::Variant(c->Items[size_t(i)].Value);
        break;
      }
      case TExpertValueKind::LookupCombo: {
        const int i = static_cast<QComboBox*>(input_)->currentIndex();
        model_.Answer = i >= 0 && size_t(i) < lookupValues_.size() ? lookupValues_[size_t(i)]
                                                                   : zb::Variant::Null();
        break;
      }
      case TExpertValueKind::Memo:
        model_.Answer =
            zb::Variant(zb::FromQString(static_cast<QPlainTextEdit*>(input_)->toPlainText()));
        break;
      case TExpertValueKind::Edit:
        model_.Answer = zb::Variant(zb::FromQString(static_cast<QLineEdit*>(input_)->text()));
        break;
      case TExpertValueKind::MessageOnly:
        break;
    }
  }
  // Ends with the model's own result code, which exec returns to the modal runner.
  done(zb::mrOk);
}

void TPayrollExpertDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape is handled here and never reaches QDialog, which would reject the dialog with its own
    // result code. While a list is dropped down, EscapeCancels decides whether the key also closes
    // the window.
    auto* combo = dynamic_cast<QComboBox*>(focusWidget());
    const bool dropped = combo && combo->view() && combo->view()->isVisible();
    if (TPayroll_Expert::EscapeCancels(dropped)) done(zb::mrCancel);
    return;
  }
  QDialog::keyPressEvent(e);
}

void InstallPayrollExpertWindow() {
  TPayroll_Expert::SetModalRunner([](TPayroll_Expert& model) {
    TPayrollExpertDialog dialog(model);
    return int32_t(dialog.exec());
  });
}

void UninstallPayrollExpertWindow() { TPayroll_Expert::SetModalRunner(nullptr); }

}  // namespace qx
