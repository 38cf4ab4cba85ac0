#pragma once
// The window of the "Payroll Expert" dialog: 225 x 289, a picture at the top, the message,
// a line, the bold default button "&Next" (OK), and the one input control of the question
// asked (gui/models/payroll_results/payroll_expert.h). Escape cancels unless a combo box's
// list is dropped down. InstallPayrollExpertWindow makes every question show it. Main
// thread only.

#include <QtWidgets/QDialog>

#include "gui/models/payroll_results/payroll_expert.h"

class QLabel;
class QPushButton;
class QFrame;

namespace qx {

class TPayrollExpertDialog : public QDialog {
 public:
  explicit TPayrollExpertDialog(TPayroll_Expert& model, QWidget* parent = nullptr);

  QLabel* MessageLabel() const { return message_; }
  QFrame* Bevel() const { return bevel_; }
  QPushButton* NextButton() const { return next_; }
  // The input control of the question (nullptr for a message only).
  QWidget* Input() const { return input_; }

  // OK: the control's value becomes the model's answer.
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void BuildInput();

  TPayroll_Expert& model_;
  QLabel* message_ = nullptr;
  QFrame* bevel_ = nullptr;
  QPushButton* next_ = nullptr;
  QWidget* input_ = nullptr;
  std::vector<zb::Variant> lookupValues_;
};

void InstallPayrollExpertWindow();
void UninstallPayrollExpertWindow();

}  // namespace qx
