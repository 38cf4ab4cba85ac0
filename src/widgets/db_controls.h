#pragma once
// The data-aware control wrappers: the plain wrappers plus a field data link. A control
// shows its field whenever the record or the field changes; a change the user makes
// starts editing the record (refused, the field's value is shown again) and reaches the
// field when the record is posted (the table engine's update-record event, before the
// record is written).
//
// The lookup combo, the radio group and the date-time picker add their own rules, see
// their classes. Make them with Make<T>(owner, name, parentWidget), then set DataSource
// and DataField.
//
// Threads: main (user-interface) thread only.

#include <QtCore/QMetaObject>

#include "classlib/base/defer.h"
#include "classlib/ui/data_source.h"
#include "classlib/ui/lookup_rules.h"
#include "widgets/zb_controls.h"

class QDateTimeEdit;

namespace zb {

// A wrapper of class Base with a field data link.
template <class Base>
class TZBDataAware : public Base {
 public:
  TZBDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TZBDataSource* source) { link_.SetDataSource(source); }
  AnsiString DataField() const { return link_.FieldName(); }
  void SetDataField(const AnsiString& name) { link_.SetFieldName(name); }
  TZBFieldDataLink& DataLink() { return link_; }
  TzbField* Field() const { return link_.Field(); }

  void BeforeDestruction() noexcept override {
    link_.SetDataSource(nullptr);
    Base::BeforeDestruction();
  }

 protected:
  TZBDataAware() {
    link_.OnDataChange = [this] {
      if (!userChanging_) ShowFieldNow();
    };
    link_.OnUpdateData = [this] {
      if (link_.Field()) WriteField(*link_.Field());
    };
  }
  // The field's value into the widget (field null: no field, show empty).
  virtual void ShowField(TzbField* field) = 0;
  // The widget's value into the field.
  virtual void WriteField(TzbField& field) = 0;

  // The user changed the widget: the record is edited, or the field shown again. False
  // when the change was refused.
  bool UserChanged() {
    if (showing_) return true;
    userChanging_ = true;
    bool editing = false;
    try {
      editing = link_.Edit();
    } catch (...) {
      userChanging_ = false;
      ShowFieldNow();
      throw;
    }
    userChanging_ = false;
    if (!link_.Field()) return true;  // nothing linked: the control stands alone
    if (editing)
      link_.Modified();
    else
      ShowFieldNow();
    return editing;
  }
  void ShowFieldNow() {
    if (!this->Widget()) return;
    bool was = showing_;
    showing_ = true;
    zb::Defer restore([&] { showing_ = was; });
    ShowField(link_.Field());
  }
  bool Showing() const { return showing_; }

 private:
  TZBFieldDataLink link_;
  bool showing_ = false;
  bool userChanging_ = false;
};

class TZBDBEdit : public TZBDataAware<TZBEdit> {
  ZB_RTTI(TZBDBEdit, TZBEdit)

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;
};

// The field's text as lines (line breaks inside the value).
class TZBDBMemo : public TZBDataAware<TZBMemo> {
  ZB_RTTI(TZBDBMemo, TZBMemo)

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;
};

// A combo of fixed items whose text is the field's value.
class TZBDBComboBox : public TZBDataAware<TZBComboBox> {
  ZB_RTTI(TZBDBComboBox, TZBComboBox)
 public:
  void AddItem(const AnsiString& text);
  // Typed text completes to the first matching item (on by default).
  bool ShowMatchText() const { return showMatchText_; }
  void SetShowMatchText(bool on);

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;

 private:
  bool showMatchText_ = true;
};

// Checked while the field is true.
class TZBDBCheckBox : public TZBDataAware<TZBCheckBox> {
  ZB_RTTI(TZBDBCheckBox, TZBCheckBox)

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;
};

// A date-time field (days since 30 December 1899, time as the fraction).
class TZBDBDateTimePicker : public TZBDataAware<TZBControl> {
  ZB_RTTI(TZBDBDateTimePicker, TZBControl)
 public:
  QDateTimeEdit* Editor() const;
  double DateTime() const;
  void SetDateTime(double value);
  bool ReadOnly() const;
  void SetReadOnly(bool on);

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override;
  // The main property goes through the published property of its name.
  Variant GetMainValue() override;
  void SetMainValue(const Variant& value) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;
};

// A radio group over a field: item i stands for Values[i] (when present and not empty) or
// its caption. The keyboard focus stays on the checked button when the value cannot
// change, and entering the group focuses the checked button without editing the record.
class TZBDBRadioGroup : public TZBDataAware<TZBRadioGroup> {
  ZB_RTTI(TZBDBRadioGroup, TZBRadioGroup)
 public:
  void AddItem(const AnsiString& caption, const AnsiString& value = AnsiString());
  // Focuses the checked button, or the first one when none is checked and none has the
  // focus (with the dataset's controls disabled while it browses, then its edit cancelled).
  void SetFocus();
  bool TabStop() const;
  void SetTabStop(bool on);

  void BeforeDestruction() noexcept override;

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;

 private:
  int32_t FocusedButton() const;
  void Refocus();
  void Clicked();
  void FocusChanged(QWidget* old, QWidget* now);

  std::vector<AnsiString> items_, values_;
  bool savedTabStop_ = true;
  bool entered_ = false;
  bool settingFocus_ = false;
  QMetaObject::Connection focusConnection_;
  QPointer<QObject> focusFilter_;
};

// A lookup combo: the field holds a key of the lookup table; the combo shows the
// displayed fields of the record with that key and offers the table's records in its list.
//   LookupTable   the table of choices
//   LookupField   the key field in the lookup table
//   LookupDisplay the display list: field name, tab, width, tab, title; entries by lines
class TZBDBLookupCombo : public TZBDataAware<TZBControl> {
  ZB_RTTI(TZBDBLookupCombo, TZBControl)
 public:
  QComboBox* Combo() const;
  TzbMemTable* LookupTable() const { return lookupTable_.get(); }
  void SetLookupTable(TzbMemTable* table);
  const AnsiString& LookupField() const { return lookupField_; }
  void SetLookupField(const AnsiString& name);
  const AnsiString& LookupDisplay() const { return lookupDisplay_; }
  void SetLookupDisplay(const AnsiString& display);
  // The list is ordered by the first displayed field (on by default).
  bool OrderByDisplay() const { return orderByDisplay_; }
  void SetOrderByDisplay(bool on) { orderByDisplay_ = on; }
  bool ReadOnly() const;
  void SetReadOnly(bool on);
  // The lookup value (the key).
  AnsiString Value() const { return value_; }
  void SetValue(const AnsiString& value);
  // The name of the index this combo created on the lookup table ("" when none).
  const AnsiString& CreatedIndexName() const { return createdIndex_; }

  // Searches the lookup table for the typed text; found, the key becomes the value.
  bool Search(const AnsiString& text);
  // The search used (the filter-expression search unless replaced).
  void SetSearchFunction(LookupSearchFn search) { search_ = std::move(search); }
  // Opens and closes the list.
  void DropDown();
  void CloseUp();
  // A typed text that is no key's display text: the handler decides (Accept) whether it
  // stays; at close-up the new value is refused first.
  void SetOnNotInList(TLookupNotInList::Handler handler) {
    notInList_.SetUserHandler(std::move(handler));
  }
  // Commits the typed text: a display text of the list picks its key, any other text goes
  // to the not-in-list handler and, refused, the field's value is shown again.
  void CommitText(const AnsiString& text);

  void BeforeDestruction() noexcept override;

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(Value()); }
  void SetMainValue(const Variant& value) override { SetValue(value.AsString()); }
  void ShowField(TzbField* field) override;
  void WriteField(TzbField& field) override;

 private:
  friend class TZBLookupComboWidget;
  AnsiString DisplayFieldName() const { return FirstDisplayedField(lookupDisplay_); }
  // Shows the displayed text of the record with key `value_`.
  void RefreshText();
  void FillList();
  void ChangeValue(const AnsiString& value, bool byUser);

  Ref<TzbMemTable> lookupTable_;
  AnsiString lookupField_, lookupDisplay_, value_, createdIndex_;
  bool orderByDisplay_ = true;
  LookupSearchFn search_ = SearchLookupTableByExpression;
  TLookupNotInList notInList_;
};

// A label showing its field's text.
class TZBDBText : public TZBDataAware<TZBPlainControl> {
  ZB_RTTI(TZBDBText, TZBPlainControl)
 public:
  AnsiString Caption() const;

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(TzbField* field) override;
  void WriteField(TzbField&) override {}
};

}  // namespace zb
