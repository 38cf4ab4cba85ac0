#pragma once
// The product's own controls, of which every form and frame is built: thin subclasses of
// the control wrappers (widgets/) that add a second, security-driven read-only switch
// SecurityRO beside ReadOnly, shown by the control's colour, plus a few conveniences.
//
// Two read-only kinds:
//   value kind    ReadOnly reads the control's own read-only state; writing it stores the
//                 designer's wish; the control is read-only while wish OR SecurityRO;
//   enabled kind  ReadOnly is "not Enabled"; SecurityRO disables an enabled control and,
//                 switched off, enables only what it disabled itself.
// SecurityRO is never stored and false after construction. TqxBitBtn and TqxDBRadioGroup
// ask OnSetSecurityRO first (it may change the value or refuse).
//
// Captions beginning with "~" (TqxLabel, TqxGroupBox, TqxRadioGroup, TqxDBRadioGroup)
// are shown without it, maroon and bold. Caption() keeps the "~".
//
// Make them like the wrappers: zb::TZBWidgetComponent<...>::Make<T>(owner, name, parent),
// e.g.  auto edit = qx::TqxDBEdit::Make<qx::TqxDBEdit>(form, "editName", page);
//       edit->SetDataSource(source); edit->SetDataField("NAME");
//
// Threads: main (user-interface) thread only.

#include <QtCore/QPointer>

#include "framework/security/security_interfaces.h"
#include "gui/models/controls/product_control_rules.h"
#include "widgets/db_controls.h"
#include "widgets/zb_controls.h"

class QMenu;

namespace qx {

// The data grid: gui/controls/qx_db_grid.h.
class TqxDBGrid;

// Sets the published "Color" of a control that has one (group boxes, radio buttons and
// check boxes excepted): clBtnFace when read-only, clWindow otherwise.
void SetReadOnlyColor(zb::TComponent& control, bool readOnly);

// Puts the colour into the widget's palette (null widget: nothing).
void ApplyWidgetColor(QWidget* widget, zb::TColor color);

// A control with a published "Color": its widget's background (0x00BBGGRR or a system
// colour).
template <class Base>
class TqxColored : public Base {
 public:
  zb::TColor Color() const noexcept { return color_; }
  void SetColor(zb::TColor color) {
    color_ = color;
    ApplyWidgetColor(this->Widget(), color);
  }

 private:
  zb::TColor color_ = kClWindow;
};
// The popup menu of a product control: the control's own menu (PopupMenu, may be none),
// then what the control adds, then the edit actions. A right click shows it (after
// focusing the control).
class TqxPopupSupport {
 public:
  // The control's own menu (not owned; its owner keeps it as long as the control).
  zb::TZBPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(zb::TZBPopupMenu* menu) { popupMenu_ = menu; }
  // Fills `menu` as the right click shows it.
  virtual void BuildPopupMenu(QMenu& menu) = 0;

 protected:
  virtual ~TqxPopupSupport() = default;
  // Routes the widget's context-menu request to BuildPopupMenu (the caller keeps the
  // connection with its widget's others).
  QMetaObject::Connection InstallPopup(QWidget* widget);
  // The control's own menu's actions into `menu`.
  void AddOwnMenuItems(QMenu& menu) const;

 private:
  zb::TZBPopupMenu* popupMenu_ = nullptr;
};

// ---- value kind

template <class Base>
class TqxValueReadOnly : public Base {
 public:
  bool ReadOnly() const { return UnderlyingReadOnly(); }
  void SetReadOnly(bool wish) { ApplyReadOnly(rule_.SetWish(wish)); }
  bool SecurityRO() const { return rule_.SecurityRO(); }
  void SetSecurityRO(bool value) {
    if (!AllowSecurityRO(value)) return;
    ApplyReadOnly(rule_.SetSecurityRO(value));
    SetReadOnlyColor(*this, value);
  }

 protected:
  // The handler's say; only TqxDBRadioGroup asks one.
  virtual bool AllowSecurityRO(bool&) { return true; }
  // A base without a read-only state of its own overrides both.
  virtual bool UnderlyingReadOnly() const {
    if constexpr (requires(const Base& b) { b.ReadOnly(); })
      return Base::ReadOnly();
    else
      return false;
  }
  virtual void ApplyReadOnly(bool on) {
    if constexpr (requires(Base & b) { b.SetReadOnly(on); }) Base::SetReadOnly(on);
  }
  const TValueReadOnlyRule& ReadOnlyRule() const { return rule_; }

 private:
  TValueReadOnlyRule rule_;
};

// ---- enabled kind

template <class Base>
class TqxEnabledReadOnly : public Base {
 public:
  bool ReadOnly() const { return !this->Enabled(); }
  void SetReadOnly(bool value) { this->SetEnabled(rule_.SetReadOnly(value)); }
  bool SecurityRO() const { return rule_.SecurityRO(); }
  void SetSecurityRO(bool value) {
    if (!AllowSecurityRO(value)) return;
    if (std::optional<bool> enabled = rule_.SetSecurityRO(value, this->Enabled()))
      this->SetEnabled(*enabled);
    SetReadOnlyColor(*this, value);
  }

 protected:
  virtual bool AllowSecurityRO(bool&) { return true; }

 private:
  TEnabledReadOnlyRule rule_;
};

// ---- plain controls

class TqxEdit : public TqxValueReadOnly<TqxColored<zb::TZBEdit>> {
  ZB_RTTI(TqxEdit, zb::TZBEdit)
 public:
};

class TqxSpinEdit : public TqxValueReadOnly<TqxColored<zb::TZBSpinEdit>> {
  ZB_RTTI(TqxSpinEdit, zb::TZBSpinEdit)
 public:
};

// A memo: SpellcheckEnabled and PopupEditorEnabled (both on by default) put the spell
// check and the large editor into its popup menu.
template <class Base>
class TqxMemoBase : public TqxValueReadOnly<TqxColored<Base>>, public TqxPopupSupport {
 public:
  bool SpellcheckEnabled() const { return spellcheck_; }
  void SetSpellcheckEnabled(bool on) { spellcheck_ = on; }
  bool PopupEditorEnabled() const { return popupEditor_; }
  void SetPopupEditorEnabled(bool on) { popupEditor_ = on; }
  void BuildPopupMenu(QMenu& menu) override;

 protected:
  void CreateWidget(QWidget* parent) override {
    Base::CreateWidget(parent);
    this->Connected(InstallPopup(this->Widget()));
  }

 private:
  bool spellcheck_ = true;
  bool popupEditor_ = true;
};

class TqxMemo : public TqxMemoBase<zb::TZBMemo> {
  ZB_RTTI(TqxMemo, zb::TZBMemo)
};

class TqxRichEdit : public TqxValueReadOnly<TqxColored<zb::TZBRichEdit>> {
  ZB_RTTI(TqxRichEdit, zb::TZBRichEdit)
 public:
};

class TqxButton : public TqxEnabledReadOnly<zb::TZBButton> {
  ZB_RTTI(TqxButton, zb::TZBButton)
};

class TqxSpeedButton : public TqxEnabledReadOnly<zb::TZBSpeedButton> {
  ZB_RTTI(TqxSpeedButton, zb::TZBSpeedButton)
};

class TqxBitBtn : public TqxEnabledReadOnly<zb::TZBBitBtn> {
  ZB_RTTI(TqxBitBtn, zb::TZBBitBtn)
 public:
  void SetOnSetSecurityRO(EOnSetSecurityRO handler) { onSetSecurityRO_ = std::move(handler); }

 protected:
  bool AllowSecurityRO(bool& value) override {
    return AskSetSecurityRO(onSetSecurityRO_, *this, value);
  }

 private:
  EOnSetSecurityRO onSetSecurityRO_;
};

class TqxRadioButton : public TqxEnabledReadOnly<zb::TZBRadioButton> {
  ZB_RTTI(TqxRadioButton, zb::TZBRadioButton)
};

class TqxCheckBox : public TqxEnabledReadOnly<zb::TZBCheckBox> {
  ZB_RTTI(TqxCheckBox, zb::TZBCheckBox)
};

// Always a drop-down list (no typing).
class TqxComboBox : public TqxEnabledReadOnly<TqxColored<zb::TZBComboBox>> {
  ZB_RTTI(TqxComboBox, zb::TZBComboBox)
 public:
  void AddItem(const AnsiString& text);

 protected:
  void CreateWidget(QWidget* parent) override;
};

// The highlighted caption of labels and group boxes.
class TqxLabel : public zb::TZBLabel {
  ZB_RTTI(TqxLabel, zb::TZBLabel)
 public:
  // With the "~".
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);
  // Without the "~".
  AnsiString LabelText() const { return SplitHighlightedCaption(caption_).text; }

 private:
  AnsiString caption_;
};

class TqxGroupBox : public zb::TZBGroupBox {
  ZB_RTTI(TqxGroupBox, zb::TZBGroupBox)
 public:
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);

 private:
  AnsiString caption_;
};

class TqxRadioGroup : public TqxEnabledReadOnly<zb::TZBRadioGroup> {
  ZB_RTTI(TqxRadioGroup, zb::TZBRadioGroup)
 public:
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);

 private:
  AnsiString caption_;
};

// ---- data-aware controls

// A data-aware edit; a security element of its data field (type "F", tag
// "<dataset>:<field>", state "R" sets SecurityRO) with the popup item "Capitalize first
// letter" (Ctrl+T) over its picture mask.
class TqxDBEdit : public TqxValueReadOnly<TqxColored<zb::TZBDBEdit>>,
                  public TqxPopupSupport,
                  public virtual ISecurityElement {
  ZB_RTTI(TqxDBEdit, zb::TZBDBEdit)
  ZB_INTERFACES(zb::TZBDBEdit, ISecurityElement)

 public:
  TqxDBEdit();
  // The picture mask the text follows ("" none); typing is put into its form as it goes.
  // A malformed mask raises std::invalid_argument and the mask stays.
  const AnsiString& PictureMask() const { return pictureMask_; }
  void SetPictureMask(const AnsiString& mask);
  // The item's click.
  void ToggleCapitalize();
  void BuildPopupMenu(QMenu& menu) override;

  // ISecurityElement
  void Reserved() override {}
  zb::Ref<ISecurityAtom> GetAtom() override { return nullptr; }
  AnsiString GetElementTypeCode() override { return "F"; }
  AnsiString GetElementTag() override;
  void GetElementStates(TElementStatesArray& states) override { states.clear(); }
  void GetAtomRelations(TAtomElementRelationsArray& relations) override { relations.clear(); }
  void SetElementState(const AnsiString& state) override { SetSecurityRO(state == "R"); }
  AnsiString GetElementState() override { return {}; }

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(zb::TzbField* field) override;

 private:
  bool StringOrMemoField() const;
  void OwnDataChange();
  // The widget's validator follows the mask.
  void ApplyMaskToWidget();
  AnsiString pictureMask_;
  AnsiString validatorMask_;
  bool ownHandlerDetached_ = false;
};

class TQxDBMemo : public TqxMemoBase<zb::TZBDBMemo> {
  ZB_RTTI(TQxDBMemo, zb::TZBDBMemo)
};

// A combo of a coded field: its items are the field's code values (text shown, code
// stored), a drop-down list; Delete clears the value only for an optional field.
class TqxDBComboBox : public TqxValueReadOnly<TqxColored<zb::TZBDBComboBox>>,
                      public TqxPopupSupport {
  ZB_RTTI(TqxDBComboBox, zb::TZBDBComboBox)
 public:
  TqxDBComboBox();
  // The codes stored for the items (empty: the item texts are stored).
  const std::vector<AnsiString>& Codes() const { return codes_; }
  bool AllowClearKey() const { return allowClearKey_; }
  void BuildPopupMenu(QMenu& menu) override;

 protected:
  void CreateWidget(QWidget* parent) override;
  void ShowField(zb::TzbField* field) override;
  void WriteField(zb::TzbField& field) override;
  bool UnderlyingReadOnly() const override { return readOnly_; }
  void ApplyReadOnly(bool on) override;

 private:
  void ApplyCodeValues();
  std::vector<AnsiString> codes_;
  bool allowClearKey_ = true;
  bool readOnly_ = false;
  bool codesActive_ = false;
};

// A radio group of a coded field, items and values from its code values.
class TqxDBRadioGroup : public TqxValueReadOnly<zb::TZBDBRadioGroup> {
  ZB_RTTI(TqxDBRadioGroup, zb::TZBDBRadioGroup)
 public:
  TqxDBRadioGroup();
  AnsiString Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);
  void SetOnSetSecurityRO(EOnSetSecurityRO handler) { onSetSecurityRO_ = std::move(handler); }
  // The number of items (from code values or added).
  int32_t ItemCount() const { return itemCount_; }
  void AddItem(const AnsiString& caption, const AnsiString& value = AnsiString());

 protected:
  bool AllowSecurityRO(bool& value) override {
    return AskSetSecurityRO(onSetSecurityRO_, *this, value);
  }
  bool UnderlyingReadOnly() const override { return readOnly_; }
  void ApplyReadOnly(bool on) override;

 private:
  void ApplyCodeValues();
  AnsiString caption_;
  EOnSetSecurityRO onSetSecurityRO_;
  int32_t itemCount_ = 0;
  bool readOnly_ = false;
  bool codesActive_ = false;
};

// A date picker whose time part is 0 at creation.
class TqxDBDateTimePicker : public TqxValueReadOnly<TqxColored<zb::TZBDBDateTimePicker>> {
  ZB_RTTI(TqxDBDateTimePicker, zb::TZBDBDateTimePicker)
 public:
 protected:
  void CreateWidget(QWidget* parent) override;
};

// A lookup combo: always a drop-down list; its popup offers "Edit lookup table"
// (LookupTableEditorCaption) through the owners' IGlobalLookupHandler; Delete clears the
// value only for an optional field.
class TqxDBLookupCombo : public TqxValueReadOnly<TqxColored<zb::TZBDBLookupCombo>>,
                         public TqxPopupSupport {
  ZB_RTTI(TqxDBLookupCombo, zb::TZBDBLookupCombo)
 public:
  bool LookupTableEditorEnabled() const { return editorEnabled_; }
  void SetLookupTableEditorEnabled(bool on) { editorEnabled_ = on; }
  // "Edit lookup table" when empty.
  AnsiString LookupTableEditorCaption() const;
  void SetLookupTableEditorCaption(const AnsiString& caption) { editorCaption_ = caption; }
  bool UseTFields() const { return useTFields_; }
  void SetUseTFields(bool on) { useTFields_ = on; }
  bool ControlInfoInDataSet() const { return controlInfo_; }
  void SetControlInfoInDataSet(bool on) { controlInfo_ = on; }
  // Inside a TqxDBGrid the combo keeps the field name itself.
  AnsiString DataField() const;
  void SetDataField(const AnsiString& name);
  // The editor class of the lookup table, or null.
  const zb::RttiClass* LookupTableEditorClass() const;
  // Opens the editor through the owners' handler (asserts one exists).
  void EditLookupTable();
  bool AllowClearKey() const { return allowClearKey_; }
  // Entering the combo: the clear key only for an optional field.
  void Entered();
  void BuildPopupMenu(QMenu& menu) override;

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  TqxDBGrid* OwnerGrid() const;
  bool editorEnabled_ = true;
  bool useTFields_ = false;
  bool controlInfo_ = false;
  bool allowClearKey_ = true;
  AnsiString editorCaption_;
  AnsiString gridDataField_;
};

}  // namespace qx
