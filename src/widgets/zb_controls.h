#pragma once
// The control wrappers on Qt: each is a class-library component (name, owner, published
// properties, ITestableControl) that drives one Qt widget and reports to the test hooks.
// The widget belongs to its Qt parent, the component to its owner; whichever goes first,
// the other stays safe (a component without its widget reads as hidden and disabled, and
// the widget's signals stop reaching a freed component).
//
// Make them with Make<T>(owner, name, parentWidget).
//
// Threads: main (user-interface) thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <vector>

#include "classlib/ui/control_rules.h"
#include "classlib/ui/testable_control.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zb {

class TZBControl : public TZBTestableControl {
  ZB_RTTI(TZBControl, TZBTestableControl)
 public:
  // A new control of class T owned by `owner`, named `name`, its widget a child of `parent`.
  template <class T>
  static Ref<T> Make(TComponent* owner, const AnsiString& name, QWidget* parent) {
    Ref<T> c = TComponent::Create<T>(owner);
    c->SetName(name);
    static_cast<TZBControl*>(c.get())->CreateWidget(parent);
    return c;
  }

  QWidget* Widget() const { return widget_; }
  bool Visible() const;
  virtual void SetVisible(bool visible);
  virtual bool Enabled() const;
  virtual void SetEnabled(bool enabled);

  void BeforeDestruction() noexcept override;

 protected:
  virtual void CreateWidget(QWidget* parent) = 0;
  // Keeps the widget and the connections of its signals to this component.
  void Attach(QWidget* widget) { widget_ = widget; }
  void Connected(QMetaObject::Connection c) { connections_.push_back(c); }

 private:
  QPointer<QWidget> widget_;
  std::vector<QMetaObject::Connection> connections_;
};

// Custom enabling: the effective state is Enabled AND CustomEnabled; Enabled reads back
// the value asked for.
class TZBCustomEnabledControl : public TZBControl {
  ZB_RTTI(TZBCustomEnabledControl, TZBControl)
 public:
  bool Enabled() const override { return enabling_.Enabled(); }
  void SetEnabled(bool enabled) override;
  bool CustomEnabled() const { return enabling_.CustomEnabled(); }
  void SetCustomEnabled(bool on);

 protected:
  virtual void ApplyEnabled();
  TCustomEnabling enabling_;
};

class TZBEdit : public TZBControl {
  ZB_RTTI(TZBEdit, TZBControl)
 public:
  QLineEdit* LineEdit() const;
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  bool ReadOnly() const;
  void SetReadOnly(bool on);
  // Password mode: one '*' per character shown and recorded.
  bool PasswordMode() const;
  void SetPasswordMode(bool on);

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override;
  void SetMainValue(const Variant& value) override;

 private:
  // The text as the hooks see it (masked in password mode).
  AnsiString ReportedText() const;
};

class TZBButton : public TZBCustomEnabledControl {
  ZB_RTTI(TZBButton, TZBCustomEnabledControl)
 public:
  QPushButton* Button() const;
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  // The guarded click: runs the button's click (and OnClick) only while Enabled (the value
  // asked for) and visible, then reports "Click". True when it ran.
  bool Click();
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  std::function<void()> onClick_;
};

class TZBLabel : public TZBCustomEnabledControl {
  ZB_RTTI(TZBLabel, TZBCustomEnabledControl)
 public:
  QLabel* Label() const;
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

 protected:
  void CreateWidget(QWidget* parent) override;
};

// A panel passes its Enabled to the CustomEnabled of its direct children among its owner's
// components (controls deeper down are left alone).
class TZBPanel : public TZBControl {
  ZB_RTTI(TZBPanel, TZBControl)
 public:
  void SetEnabled(bool enabled) override;

 protected:
  void CreateWidget(QWidget* parent) override;
};

class TZBCheckBox : public TZBControl {
  ZB_RTTI(TZBCheckBox, TZBControl)
 public:
  QCheckBox* CheckBox() const;
  bool Checked() const;
  void SetChecked(bool checked);

  TTestParamList GetTestProperties() override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;
  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  void CreateWidget(QWidget* parent) override;
};

}  // namespace zb

class QAction;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace zb {

// A keyboard shortcut in the stored 16-bit form: the key's code in the low byte (letters
// and digits as their upper-case characters, F1 0x70 ... F12 0x7B), Shift 0x2000, Ctrl
// 0x4000, Alt 0x8000. 0: none.
using TShortCut = uint16_t;

// A speed button: custom enabling, a guarded click, and a shortcut through an action that
// belongs to the form (its window): the action works only while the button is effectively
// enabled and visible, and a freed button leaves an action that reaches nothing.
class TZBSpeedButton : public TZBCustomEnabledControl {
  ZB_RTTI(TZBSpeedButton, TZBCustomEnabledControl)
 public:
  QToolButton* ToolButton() const;
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut);
  void SetVisible(bool visible) override;
  bool Click();
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  // The shortcut's action (owned by the form's window), or null before the widget exists.
  QAction* ShortCutAction() const { return action_; }

  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;

 protected:
  void CreateWidget(QWidget* parent) override;
  void ApplyEnabled() override;

 private:
  void UpdateAction();
  std::function<void()> onClick_;
  TShortCut shortCut_ = 0;
  QPointer<QAction> action_;
};

// A page control: the page shown is ActivePage (an index); speed buttons that are direct
// children of a page are switched on (CustomEnabled) only while their page is shown.
class TZBPageControl : public TZBControl {
  ZB_RTTI(TZBPageControl, TZBControl)
 public:
  QTabWidget* Tabs() const;
  // A new page (the widget to place the page's controls on).
  QWidget* AddPage(const AnsiString& caption);
  int32_t ActivePage() const;
  void SetActivePage(int32_t index);

  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;

 protected:
  void CreateWidget(QWidget* parent) override;
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override;

 private:
  void PageChanged(int32_t index);
};

// A status bar of text panels. A click or double click on a panel is posted to the bar and
// handled once the mouse event has returned: the handler runs, then "Click" or "DblClick"
// with the panel's index is reported.
class TZBStatusBar : public TZBControl {
  ZB_RTTI(TZBStatusBar, TZBControl)
 public:
  using TPanelClickEvent = std::function<void(TZBStatusBar& sender, int32_t panel)>;
  QStatusBar* Bar() const;
  // A new panel; its index is the number of panels before it.
  void AddPanel(const AnsiString& text, int32_t width);
  QWidget* Panel(int32_t index) const;
  void SetOnPanelClick(TPanelClickEvent handler) { onClick_ = std::move(handler); }
  void SetOnPanelDblClick(TPanelClickEvent handler) { onDblClick_ = std::move(handler); }

  TTestParamList GetTestProperties() override { return {}; }
  Variant GetTestPropertyValue(const AnsiString& name) override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;
  TTestParamList GetTestActions() override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

  // The posted click's arrival (the bar's event filter calls it).
  void PanelClicked(int32_t panel, bool doubleClick);

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  std::vector<QPointer<QWidget>> panels_;
  TPanelClickEvent onClick_, onDblClick_;
  std::unique_ptr<QObject> filter_;
};

}  // namespace zb

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

namespace zb {

// A memo: its lines are recorded as one comma text (coalesced); while recording is off
// they are not even read.
class TZBMemo : public TZBControl {
  ZB_RTTI(TZBMemo, TZBControl)
 public:
  QPlainTextEdit* Editor() const;
  // The lines as comma text, and set from it.
  AnsiString CommaText() const;
  void SetCommaText(const AnsiString& text);
  bool ReadOnly() const;
  void SetReadOnly(bool on);

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(CommaText()); }
  void SetMainValue(const Variant& value) override { SetCommaText(value.AsString()); }
};

// A combo box: ItemIndex, each change recorded at once.
class TZBComboBox : public TZBControl {
  ZB_RTTI(TZBComboBox, TZBControl)
 public:
  QComboBox* Combo() const;
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t index);

 protected:
  void CreateWidget(QWidget* parent) override;
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(ItemIndex()); }
  void SetMainValue(const Variant& value) override { SetItemIndex(value.AsInteger()); }
};

// A spin edit: Value, changes coalesced.
class TZBSpinEdit : public TZBControl {
  ZB_RTTI(TZBSpinEdit, TZBControl)
 public:
  QSpinBox* Spin() const;
  int32_t Value() const;
  void SetValue(int32_t value);
  bool ReadOnly() const;
  void SetReadOnly(bool on);

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(Value()); }
  void SetMainValue(const Variant& value) override { SetValue(value.AsInteger()); }
};

}  // namespace zb
