#pragma once
// The window of the locate form "Locate Value": the search value, the field (by its
// label), case sensitivity, the match type, and First, Next and Cancel. It shows a
// TLocateFormModel of the class library and writes the user's choices back into it;
// First and Next run the model's find, which moves the dataset.
//
// ShowLocateForm(model) is what the grid hands its locate dialog as the way to show the
// form.
//
// Threads: main (user-interface) thread only.

#include <QtWidgets/QDialog>

#include "classlib/ui/grid_locate.h"
#include "widgets/zb_controls.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace zb {

class TLocateValueForm : public QDialog {
 public:
  TLocateValueForm(TLocateFormModel& model, QWidget* parent = nullptr);
  ~TLocateValueForm() override;

  TLocateFormModel& Model() const { return model_; }
  QComboBox* FieldList() const { return fields_; }
  QLineEdit* SearchValue() const { return value_; }
  QCheckBox* CaseSensitive() const { return case_; }
  QRadioButton* MatchButton(TLocateMatchType match) const;
  TZBButton* FirstButton() const { return first_.get(); }
  TZBButton* NextButton() const { return next_.get(); }
  TZBButton* CancelButton() const { return cancel_.get(); }
  // Whether Next (else First) is the default button now.
  bool NextIsDefault() const;

  // The form's values into the model.
  void StoreModel();

 protected:
  void done(int result) override;

 private:
  void Find(bool fromFirst);
  void ShowDefault();

  TLocateFormModel& model_;
  Ref<TComponent> form_;
  QComboBox* fields_ = nullptr;
  QLineEdit* value_ = nullptr;
  QCheckBox* case_ = nullptr;
  QRadioButton* match_[3] = {};
  Ref<TZBButton> first_, next_, cancel_;
};

// Shows the form for the model modally; true when it closed with OK.
bool ShowLocateForm(TLocateFormModel& model);

}  // namespace zb
