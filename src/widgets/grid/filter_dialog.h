#pragma once
// The filter dialog's window: one row per grid column with its title and a value cell,
// "Not" and "Exact Match", Ok, Cancel and "Clear all". Typed text turns to upper case
// before it reaches a cell; Enter anywhere is Ok and Escape Cancel. Tab goes through the
// value cells in row order, then on to the check boxes and the buttons. It shows a
// TFilterDialogModel of the class library (which reads and makes the filter text) and
// writes the values back into it.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>
#include <vector>

#include "classlib/ui/filter_dialog_rules.h"
#include "widgets/zb_controls.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace zb {

class TFilterDialog : public QDialog {
 public:
  explicit TFilterDialog(QWidget* parent = nullptr);
  ~TFilterDialog() override;

  // The model's rows, values and check boxes into the window, and back.
  void LoadModel(const TFilterDialogModel& model);
  void StoreModel(TFilterDialogModel& model) const;

  // The rows: one title each, every value empty.
  void SetRows(const std::vector<AnsiString>& titles);
  int RowCount() const { return int(values_.size()); }
  AnsiString Title(int row) const;
  AnsiString Value(int row) const;
  void SetValue(int row, const AnsiString& value);
  QLineEdit* ValueEdit(int row) const { return values_.at(size_t(row)); }
  bool NotChecked() const;
  void SetNotChecked(bool on);
  bool ExactChecked() const;
  void SetExactChecked(bool on);
  // Empties every value cell ("Clear all").
  void ClearAll();

  // The form's controls (owned by the form component).
  TComponent* Form() const { return form_.get(); }
  QTableWidget* Grid() const { return grid_; }
  TZBCheckBox* NotBox() const { return not_.get(); }
  TZBCheckBox* ExactBox() const { return exact_.get(); }
  TZBBitBtn* OkButton() const { return ok_.get(); }
  TZBBitBtn* CancelButton() const { return cancel_.get(); }
  TZBBitBtn* ClearButton() const { return clear_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The value column takes the viewport's width beside the titles.
  void FitValueColumn();
  Ref<TComponent> form_;
  QTableWidget* grid_ = nullptr;
  std::vector<QLineEdit*> values_;
  Ref<TZBCheckBox> not_, exact_;
  Ref<TZBBitBtn> ok_, cancel_, clear_;
};

// Shows the dialog for the model modally; on Ok the values are stored and true returned.
bool ShowFilterDialog(TFilterDialogModel& model);

}  // namespace zb
