#pragma once
// The column chooser's window: a check list of the grid's column titles, OK and Cancel,
// over a TColumnChooserModel of the class library.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>
#include <vector>

#include "classlib/ui/column_chooser_rules.h"
#include "widgets/zb_controls.h"

class QListWidget;

namespace zb {

class TShowColumnsInGrid : public QDialog {
 public:
  explicit TShowColumnsInGrid(QWidget* parent = nullptr);
  ~TShowColumnsInGrid() override;

  // The model's items into the list, and the check marks back.
  void LoadModel(const TColumnChooserModel& model);
  void StoreModel(TColumnChooserModel& model) const;

  // One item per title, checked as given.
  void SetItems(const std::vector<AnsiString>& titles, const std::vector<bool>& checked);
  int Count() const;
  bool Checked(int item) const;
  void SetChecked(int item, bool on);
  std::vector<bool> CheckedItems() const;

  TComponent* Form() const { return form_.get(); }
  QListWidget* Columns() const { return list_; }
  TZBButton* OkButton() const { return ok_.get(); }
  TZBButton* CancelButton() const { return cancel_.get(); }

 private:
  Ref<TComponent> form_;
  QListWidget* list_ = nullptr;
  Ref<TZBButton> ok_, cancel_;
};

// Shows the chooser for the model modally; on OK the check marks are stored and true
// returned.
bool ShowColumnChooser(TColumnChooserModel& model);

}  // namespace zb
