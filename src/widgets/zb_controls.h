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
#include <QtGui/QPixmap>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <functional>
#include <span>
#include <vector>

#include "classlib/ui/control_rules.h"
#include "classlib/ui/testable_control.h"
#include "widgets/qt_text.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace zb {

// The widget side of every wrapper: a guarded pointer to its widget and the connections
// of the widget's signals to the component, dropped when the component goes.
template <class Base>
class TZBWidgetComponent : public Base {
 public:
  // A new component of class T owned by `owner`, named `name`, its widget a child of
  // `parent`.
  template <class T>
  static Ref<T> Make(TComponent* owner, const AnsiString& name, QWidget* parent) {
    Ref<T> c = TComponent::Create<T>(owner);
    c->SetName(name);
    static_cast<TZBWidgetComponent*>(c.get())->CreateWidget(parent);
    return c;
  }

  QWidget* Widget() const { return widget_; }
  // Visible unless hidden itself (a control on a form not yet shown is visible).
  bool Visible() const {
    if (!widget_) return false;
    QWidget* parent = widget_->parentWidget();
    return parent ? widget_->isVisibleTo(parent) : widget_->isVisible();
  }
  virtual void SetVisible(bool visible) {
    if (widget_) widget_->setVisible(visible);
  }
  virtual bool Enabled() const { return widget_ && widget_->isEnabled(); }
  virtual void SetEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
  }

  void BeforeDestruction() noexcept override {
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
    connections_.clear();
    Base::BeforeDestruction();
  }

 protected:
  virtual void CreateWidget(QWidget* parent) = 0;
  // Keeps the widget and the connections of its signals to this component.
  void Attach(QWidget* widget) { widget_ = widget; }
  void Connected(QMetaObject::Connection c) { connections_.push_back(c); }

 private:
  QPointer<QWidget> widget_;
  std::vector<QMetaObject::Connection> connections_;
};

// The testable wrappers.
class TZBControl : public TZBWidgetComponent<TZBTestableControl> {
  ZB_RTTI(TZBControl, TZBTestableControl)
};

// The wrappers that offer no test hooks (image, bevel, splitter, group box, popup menu).
class TZBPlainControl : public TZBWidgetComponent<TComponent> {
  ZB_RTTI(TZBPlainControl, TComponent)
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

// The click of the buttons: guarded (it runs, with the handler, only while ClickEnabled()
// and visible, then reports "Click"), one action "Click" without parameters that clicks
// whatever its name, and no property that a test driver may set.
template <class Base>
class TZBClickable : public Base {
 public:
  bool Click() {
    Ref<TZBClickable> keep(this);  // the handler may free the button's owner
    return RunGuardedClick(*this, ClickEnabled(), this->Visible(), [this] {
      if (onClick_) onClick_();
    });
  }
  void SetOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }

  TTestParamList GetTestActions() override { return {{"Click", 0, "Click action", 0}}; }
  TTestParamList GetTestActionParams(const AnsiString&) override { return {}; }
  void ExecuteTestAction(const AnsiString&, std::span<const Variant>) override { Click(); }
  void SetTestPropertyValue(const AnsiString& name, const Variant&) override {
    RaiseTestPropertyNotFound(name);
  }

 protected:
  virtual bool ClickEnabled() const = 0;

 private:
  std::function<void()> onClick_;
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

// A push button with a caption and the guarded click.
template <class Base>
class TZBPushButton : public TZBClickable<Base> {
 public:
  QPushButton* Button() const { return static_cast<QPushButton*>(this->Widget()); }
  AnsiString Caption() const { return Button() ? FromQString(Button()->text()) : AnsiString(); }
  void SetCaption(const AnsiString& caption) {
    if (Button()) Button()->setText(ToQString(caption));
  }

 protected:
  void CreateWidget(QWidget* parent) override {
    auto* button = new QPushButton(parent);
    button->setObjectName(ToQString(this->Name()));
    this->Attach(button);
    // Qt emits clicked only for an enabled, visible button; the guard still applies.
    this->Connected(
        QObject::connect(button, &QPushButton::clicked, button, [this] { this->Click(); }));
  }
};

// "Enabled" for the click is the value asked for, whatever CustomEnabled says.
class TZBButton : public TZBPushButton<TZBCustomEnabledControl> {
  ZB_RTTI(TZBButton, TZBCustomEnabledControl)

 protected:
  bool ClickEnabled() const override { return Enabled(); }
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

// A check box or radio button: Checked is read through its published property, never set
// by a test driver; its actions have no parameters.
class TZBCheckable : public TZBControl {
  ZB_RTTI(TZBCheckable, TZBControl)
 public:
  bool Checked() const;
  void SetChecked(bool checked);

  // The control base, then "Checked".
  TTestParamList GetTestProperties() override;
  void SetTestPropertyValue(const AnsiString& name, const Variant& value) override;
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;

 protected:
  virtual const char* CheckedDescription() const = 0;
};

class TZBCheckBox : public TZBCheckable {
  ZB_RTTI(TZBCheckBox, TZBCheckable)
 public:
  QCheckBox* CheckBox() const;
  TTestParamList GetTestActions() override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  void CreateWidget(QWidget* parent) override;
  const char* CheckedDescription() const override {
    return "Shows if check box is checked or unchecked";
  }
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

// A control whose actions each take one index parameter and whose properties no test
// driver sets (page and tab controls, list views, status bars).
class TZBIndexedActionControl : public TZBControl {
  ZB_RTTI(TZBIndexedActionControl, TZBControl)
 public:
  TTestParamList GetTestActions() override { return IndexedActions(); }
  TTestParamList GetTestActionParams(const AnsiString&) override { return {IndexParam()}; }
  void SetTestPropertyValue(const AnsiString& name, const Variant&) override {
    RaiseTestPropertyNotFound(name);
  }

 protected:
  virtual TTestParamList IndexedActions() const = 0;
  virtual TTestParam IndexParam() const = 0;
  // Reports the action at `action` of the list with the index.
  void ReportIndexedAction(int action, int32_t index);
};

// A speed button: custom enabling, a guarded click, and a shortcut through an action that
// belongs to the form (its window): the action works only while the button is effectively
// enabled and visible, and a freed button leaves an action that reaches nothing.
class TZBSpeedButton : public TZBClickable<TZBCustomEnabledControl> {
  ZB_RTTI(TZBSpeedButton, TZBCustomEnabledControl)
 public:
  QToolButton* ToolButton() const;
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut);
  void SetVisible(bool visible) override;
  // The shortcut's action (owned by the form's window), or null before the widget exists.
  QAction* ShortCutAction() const { return action_; }

 protected:
  void CreateWidget(QWidget* parent) override;
  void ApplyEnabled() override;
  bool ClickEnabled() const override { return Enabled(); }

 private:
  void UpdateAction();
  TShortCut shortCut_ = 0;
  QPointer<QAction> action_;
};

// A page control: the page shown is ActivePage (an index); speed buttons that are direct
// children of a page are switched on (CustomEnabled) only while their page is shown.
// A page asked to show itself (show(), setVisible(true)) becomes the active page first.
class TZBPageControl : public TZBIndexedActionControl {
  ZB_RTTI(TZBPageControl, TZBIndexedActionControl)
 public:
  QTabWidget* Tabs() const;
  // A new page (the widget to place the page's controls on).
  QWidget* AddPage(const AnsiString& caption);
  int32_t ActivePage() const;
  void SetActivePage(int32_t index);

  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  TTestParamList IndexedActions() const override { return {{"Click", 0, "Click action", 1}}; }
  TTestParam IndexParam() const override { return {"PageIndex", tkTestInteger, "Page index", 0}; }
  void CreateWidget(QWidget* parent) override;
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override;

 private:
  void PageChanged(int32_t index);
};

// A status bar of text panels. A click or double click on a panel is posted to the bar and
// handled once the mouse event has returned: the handler runs, then "Click" or "DblClick"
// with the panel's index is reported.
class TZBStatusBar : public TZBIndexedActionControl {
  ZB_RTTI(TZBStatusBar, TZBIndexedActionControl)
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
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

  // The posted click's arrival (the bar's event filter calls it).
  void PanelClicked(int32_t panel, bool doubleClick);

 protected:
  void CreateWidget(QWidget* parent) override;
  TTestParamList IndexedActions() const override {
    return {{"Click", 0, "Click action", 1}, {"DblClick", 0, "Double click action", 1}};
  }
  TTestParam IndexParam() const override {
    return {"PanelIndex", tkTestInteger, "Index of clicked panel", 0};
  }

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

class QButtonGroup;
class QGroupBox;
class QListWidget;
class QRadioButton;
class QTabBar;
class QTextEdit;

namespace zb {

// A button with a picture: the guarded click asks the widget's own enabled state.
class TZBBitBtn : public TZBPushButton<TZBControl> {
  ZB_RTTI(TZBBitBtn, TZBControl)

 protected:
  bool ClickEnabled() const override { return Widget() && Widget()->isEnabled(); }
};

// A rich edit: shown and recorded as the memo (its text is plain text, never markup).
class TZBRichEdit : public TZBMemo {
  ZB_RTTI(TZBRichEdit, TZBMemo)

 protected:
  std::optional<TTestParam> MainProperty() const override;
};

class TZBRadioButton : public TZBCheckable {
  ZB_RTTI(TZBRadioButton, TZBCheckable)
 public:
  QRadioButton* Radio() const;
  TTestParamList GetTestActions() override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  void CreateWidget(QWidget* parent) override;
  const char* CheckedDescription() const override {
    return "Shows if radio button is checked or unchecked";
  }
};

// A radio group: a titled box of radio buttons, one per item; ItemIndex recorded on every
// click.
class TZBRadioGroup : public TZBControl {
  ZB_RTTI(TZBRadioGroup, TZBControl)
 public:
  QGroupBox* Box() const;
  void AddItem(const AnsiString& caption);
  QRadioButton* Item(int32_t index) const;
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t index);

 protected:
  void CreateWidget(QWidget* parent) override;
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(ItemIndex()); }
  void SetMainValue(const Variant& value) override { SetItemIndex(value.AsInteger()); }

 private:
  QPointer<QButtonGroup> group_;
};

// A tab control (tabs without pages): each change of the tab index reports "Click[i]";
// the labels sit at the left of their tabs.
class TZBTabControl : public TZBIndexedActionControl {
  ZB_RTTI(TZBTabControl, TZBIndexedActionControl)
 public:
  QTabBar* TabBar() const;
  int32_t TabIndex() const;
  void SetTabIndex(int32_t index);

  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  TTestParamList IndexedActions() const override { return {{"Click", 0, "Click action", 1}}; }
  TTestParam IndexParam() const override { return {"TabIndex", tkTestInteger, "Tab index", 0}; }
  void CreateWidget(QWidget* parent) override;
  std::optional<TTestParam> MainProperty() const override;
  Variant GetMainValue() override { return Variant(TabIndex()); }
};

// A list view: an item that becomes selected reports "Select[index]".
class TZBListView : public TZBIndexedActionControl {
  ZB_RTTI(TZBListView, TZBIndexedActionControl)
 public:
  QListWidget* List() const;
  // Item captions cannot be edited while on (the default).
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);

  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

 protected:
  TTestParamList IndexedActions() const override { return {{"Select", 0, "Select item", 1}}; }
  TTestParam IndexParam() const override { return {"ItemIndex", tkTestInteger, "Item index", 0}; }
  void CreateWidget(QWidget* parent) override;
  TTestBase TestBase() const override { return TTestBase::Edit; }

 private:
  bool readOnly_ = true;
};

}  // namespace zb

class QMenu;

namespace zb {

class TZBImage : public TZBPlainControl {
  ZB_RTTI(TZBImage, TZBPlainControl)
 public:
  void SetPicture(const QPixmap& picture);

 protected:
  void CreateWidget(QWidget* parent) override;
};

class TZBBevel : public TZBPlainControl {
  ZB_RTTI(TZBBevel, TZBPlainControl)

 protected:
  void CreateWidget(QWidget* parent) override;
};

class TZBSplitter : public TZBPlainControl {
  ZB_RTTI(TZBSplitter, TZBPlainControl)

 protected:
  void CreateWidget(QWidget* parent) override;
};

class TZBGroupBox : public TZBPlainControl {
  ZB_RTTI(TZBGroupBox, TZBPlainControl)
 public:
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

 protected:
  void CreateWidget(QWidget* parent) override;
};

// A popup menu: a QMenu of the parent widget, shown with Popup.
class TZBPopupMenu : public TZBPlainControl {
  ZB_RTTI(TZBPopupMenu, TZBPlainControl)
 public:
  QMenu* Menu() const;
  void Popup(int32_t x, int32_t y);

 protected:
  void CreateWidget(QWidget* parent) override;
};

// An image list: pictures of one size, by index (no widget of its own).
class TZBImageList : public TComponent {
  ZB_RTTI(TZBImageList, TComponent)
 public:
  int32_t Add(const QPixmap& picture);
  int32_t Count() const { return int32_t(pictures_.size()); }
  // The picture at `index`, or a null pixmap.
  QPixmap Picture(int32_t index) const;

 private:
  std::vector<QPixmap> pictures_;
};

}  // namespace zb
