/*
 * Puts component classes in front of Qt widgets, so that published properties, test recording and
 * test playback work on one live widget. CreateWidget builds the widget, passes it to Attach and
 * connects its signals; typed accessors such as LineEdit cast Widget() back. While there is no
 * widget, getters return an empty default and setters leave the widget part undone. Qt's signals
 * carry changes to the test reports, and ExecuteTestAction drives the same widgets the other way.
 * Clicks on status bar panels take a detour through an event object, and a page change also sets
 * the custom-enabled state of the speed buttons on the pages.
 */
#include "widgets/zb_controls.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <limits>

#include "classlib/component/published.h"
#include "classlib/object/string_list.h"
#include "widgets/qt_text.h"

namespace zb {

// Each entry names a class, the class whose properties it builds on and the getter and setter
// pairs it adds. The list view's ReadOnly default of 1 agrees with the NoEditTriggers its
// CreateWidget sets, while the edit, memo and spin box start out editable and so have 0. A change
// to a widget's starting state must be matched here.
ZB_PUBLISHED(TZBControl, TZBTestableControl,
             zb::Published("Visible", &TZBControl::Visible, &TZBControl::SetVisible).Default(1),
             zb::Published("Enabled", &TZBControl::Enabled, &TZBControl::SetEnabled).Default(1))
ZB_PUBLISHED(
    TZBPlainControl, TComponent,
    zb::Published("Visible", &TZBPlainControl::Visible, &TZBPlainControl::SetVisible).Default(1),
    zb::Published("Enabled", &TZBPlainControl::Enabled, &TZBPlainControl::SetEnabled).Default(1))
ZB_PUBLISHED(TZBImage, TZBPlainControl)
ZB_PUBLISHED(TZBBevel, TZBPlainControl)
ZB_PUBLISHED(TZBSplitter, TZBPlainControl)
ZB_PUBLISHED(TZBGroupBox, TZBPlainControl,
             zb::Published("Caption", &TZBGroupBox::Caption, &TZBGroupBox::SetCaption))
ZB_PUBLISHED(TZBPopupMenu, TZBPlainControl)
ZB_PUBLISHED(TZBImageList, TComponent)
ZB_PUBLISHED(TZBCustomEnabledControl, TZBControl,
             zb::Published("CustomEnabled", &TZBCustomEnabledControl::CustomEnabled,
                           &TZBCustomEnabledControl::SetCustomEnabled)
                 .Stored(false))
ZB_PUBLISHED(TZBEdit, TZBControl, zb::Published("Text", &TZBEdit::Text, &TZBEdit::SetText),
             zb::Published("ReadOnly", &TZBEdit::ReadOnly, &TZBEdit::SetReadOnly).Default(0))
ZB_PUBLISHED(TZBButton, TZBCustomEnabledControl,
             zb::Published("Caption", &TZBButton::Caption, &TZBButton::SetCaption))
ZB_PUBLISHED(TZBLabel, TZBCustomEnabledControl,
             zb::Published("Caption", &TZBLabel::Caption, &TZBLabel::SetCaption))
ZB_PUBLISHED(TZBPanel, TZBControl)
ZB_PUBLISHED(TZBCheckable, TZBControl,
             zb::Published("Checked", &TZBCheckable::Checked, &TZBCheckable::SetChecked).Default(0))
ZB_PUBLISHED(TZBCheckBox, TZBCheckable)
ZB_PUBLISHED(
    TZBSpeedButton, TZBCustomEnabledControl,
    zb::Published("Caption", &TZBSpeedButton::Caption, &TZBSpeedButton::SetCaption),
    zb::Published("ShortCut", &TZBSpeedButton::ShortCut, &TZBSpeedButton::SetShortCut).Default(0))
ZB_PUBLISHED(TZBIndexedActionControl, TZBControl)
ZB_PUBLISHED(TZBPageControl, TZBIndexedActionControl,
             zb::Published("ActivePage", &TZBPageControl::ActivePage,
                           &TZBPageControl::SetActivePage))
ZB_PUBLISHED(TZBStatusBar, TZBIndexedActionControl)
ZB_PUBLISHED(TZBBitBtn, TZBControl,
             zb::Published("Caption", &TZBBitBtn::Caption, &TZBBitBtn::SetCaption))
ZB_PUBLISHED(TZBRadioButton, TZBCheckable)
ZB_PUBLISHED(TZBRadioGroup, TZBControl,
             zb::Published("ItemIndex", &TZBRadioGroup::ItemIndex, &TZBRadioGroup::SetItemIndex))
ZB_PUBLISHED(TZBTabControl, TZBIndexedActionControl,
             zb::Published("TabIndex", &TZBTabControl::TabIndex, &TZBTabControl::SetTabIndex))
ZB_PUBLISHED(
    TZBListView, TZBIndexedActionControl,
    zb::Published("ReadOnly", &TZBListView::ReadOnly, &TZBListView::SetReadOnly).Default(1))
ZB_PUBLISHED(TZBMemo, TZBControl,
             zb::Published("ReadOnly", &TZBMemo::ReadOnly, &TZBMemo::SetReadOnly).Default(0))
ZB_PUBLISHED(TZBRichEdit, TZBMemo)
ZB_PUBLISHED(TZBComboBox, TZBControl,
             zb::Published("ItemIndex", &TZBComboBox::ItemIndex, &TZBComboBox::SetItemIndex))
ZB_PUBLISHED(
    TZBSpinEdit, TZBControl, zb::Published("Value", &TZBSpinEdit::Value, &TZBSpinEdit::SetValue),
    zb::Published("ReadOnly", &TZBSpinEdit::ReadOnly, &TZBSpinEdit::SetReadOnly).Default(0))

namespace {

// The stored shortcut form as Qt's key sequence (an unknown key code: none).
QKeySequence ZbShortCutToKeySequence(TShortCut shortCut) {
  // The low byte is the key code and three bits above it are the modifiers: 0x4053 splits into
  // code 0x53, the letter S, and 0x4000 for Ctrl, which gives Ctrl+S.
  int code = shortCut & 0xFF;
  int key = 0;
  // Qt's key values for digits and capital letters equal their character codes, so these pass
  // through unchanged. The function keys are consecutive on both sides: 0x74 is 4 past 0x70 and
  // becomes F5.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
    key = code;
  else if (code >= 0x70 && code <= 0x7B)
    key = Qt::Key_F1 + (code - 0x70);
  else {
    // Space apart, Qt gives these keys values far from the stored codes, so they are looked up one
    // by one.
    static constexpr struct {
      int code;
      int key;
    } kZbShortCutKeys[] = {
        {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},    {0x0D, Qt::Key_Return},
        {0x1B, Qt::Key_Escape},    {0x20, Qt::Key_Space},  {0x21, Qt::Key_PageUp},
        {0x22, Qt::Key_PageDown},  {0x23, Qt::Key_End},    {0x24, Qt::Key_Home},
        {0x25, Qt::Key_Left},      {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},
        {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert}, {0x2E, Qt::Key_Delete}};
    for (const auto& k : kZbShortCutKeys)
      if (k.code == code) key = k.key;
  }
  // A code that matched nothing leaves key at 0. Returning here drops the modifier bits too, so
  // 0x4000 alone gives an empty sequence, which in Qt means no shortcut.
  if (key == 0) return {};
  int modifiers = 0;
  // The modifiers are independent bits and may be combined: 0x6053 has both 0x2000 and 0x4000 set
  // and becomes Ctrl+Shift+S.
  if (shortCut & 0x2000) modifiers |= Qt::SHIFT;
  if (shortCut & 0x4000) modifiers |= Qt::CTRL;
  if (shortCut & 0x8000) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

// Panel clicks posted to the status bar: message numbers as the events' types.
constexpr int kZbPanelClickMessage = 2354;
// The two numbers must stay different, because the event's type is all that tells a double click
// from a single one.
constexpr int kZbPanelDblClickMessage = 2353;

// Carries one panel click to TZBStatusBarFilter::event. The kind of click is kept in the event
// type and the panel's index in the object, so the receiver must check the type before it casts.
class TZBPanelClickEvent : public QEvent {
 public:
  // Adding the number to QEvent::User keeps the type in the range Qt leaves to applications, clear
  // of its own events: with User at 1000, a single click has type 3354.
  TZBPanelClickEvent(int message, int32_t panel)
      : QEvent(QEvent::Type(QEvent::User + message)), panel_(panel) {}
  int32_t Panel() const { return panel_; }
  bool DoubleClick() const {
    return type() == QEvent::Type(QEvent::User + kZbPanelDblClickMessage);
  }

 private:
  int32_t panel_;
};

// Watches the panels' mouse events and receives the posted clicks.
class TZBStatusBarFilter : public QObject {
 public:
  // The bar holds this filter in filter_, so the reference stays good for the filter's life. Qt
  // discards events still queued for a QObject that is destroyed, so a click posted just before
  // that does not arrive.
  explicit TZBStatusBarFilter(TZBStatusBar& bar) : bar_(bar) {}
  // Qt sends a press for the first click and a double-click event in place of the second press. A
  // double click on a panel therefore arrives as a single click followed by a double click, and a
  // click handler runs in both cases.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      // The flag tells panel 0 from a widget that has no index property, for which toInt returns 0
      // as well.
      bool ok = false;
      int32_t panel = watched->property("zbPanelIndex").toInt(&ok);
      if (ok && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        int message = event->type() == QEvent::MouseButtonDblClick ? kZbPanelDblClickMessage
                                                                   : kZbPanelClickMessage;
        // Posting lets the mouse event finish before a handler runs, so the handler is not called
        // from inside the label's own event processing. Qt takes over the event and deletes it
        // after delivery, which is why it must be on the heap.
        QCoreApplication::postEvent(this, new TZBPanelClickEvent(message, panel));
      }
    }
    return false;  // the platform's own handling runs as well
  }
  // Receives the clicks posted by eventFilter and those sent directly by
  // TZBStatusBar::ExecuteTestAction, so recorded and played clicks end in the same PanelClicked
  // call.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Type(QEvent::User + kZbPanelClickMessage) ||
        event->type() == QEvent::Type(QEvent::User + kZbPanelDblClickMessage)) {
      auto* click = static_cast<TZBPanelClickEvent*>(event);
      bar_.PanelClicked(click->Panel(), click->DoubleClick());
      return true;
    }
    return QObject::event(event);
  }

 private:
  TZBStatusBar& bar_;
};

// A page that is asked to show itself becomes the page control's active page first (the
// tab widget's own change of page, which the page control follows).
constexpr const char* kZbPageShowFilterName = "zbPageShowFilter";

// The parent must be the QTabWidget whose pages are watched, since eventFilter casts parent() to
// it. Being its child, the filter is also deleted with it.
class TZBPageShowFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShowToParent) {
      auto* tabs = static_cast<QTabWidget*>(parent());
      int index = tabs->indexOf(static_cast<QWidget*>(watched));
      // An index of -1 means the watched widget is no longer a page. The comparison with the
      // current index keeps a page that the tab widget is itself bringing up from starting a
      // second change.
      if (index >= 0 && index != tabs->currentIndex()) tabs->setCurrentIndex(index);
    }
    return false;
  }
};

// Tab labels at the left of their tabs: the label's rectangle is cut to the label's width.
class TZBLeftLabelTabStyle : public QProxyStyle {
 public:
  // Qt centres the label in the rectangle returned here, so a rectangle no wider than the label
  // puts it at the left edge.
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    if (element != SE_TabBarTabText) return r;
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (!tab) return r;
    // TextShowMnemonic measures the text as drawn, without the '&' that marks a mnemonic. In a 100
    // pixel rectangle a 40 pixel label cuts the width to 40 with the left edge kept; a 120 pixel
    // label leaves it at 100.
    int width = tab->fontMetrics.size(Qt::TextShowMnemonic, tab->text).width();
    if (width < r.width()) r.setWidth(width);
    return r;
  }
};

}  // namespace

// --- TZBControl

// --- TZBCustomEnabledControl

void TZBCustomEnabledControl::SetEnabled(bool enabled) {
  // The plain and the custom enabled flags are both kept in enabling_, so changing one does not
  // lose the other. ApplyEnabled must follow either change to bring the widget up to date.
  enabling_.SetEnabled(enabled);
  ApplyEnabled();
}

void TZBCustomEnabledControl::SetCustomEnabled(bool on) {
  enabling_.SetCustomEnabled(on);
  ApplyEnabled();
}

// The base class is named on purpose: the SetEnabled of this class calls ApplyEnabled, so an
// unqualified call would recurse without end.
void TZBCustomEnabledControl::ApplyEnabled() { TZBControl::SetEnabled(enabling_.Effective()); }

// --- TZBEdit

void TZBEdit::CreateWidget(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(ToQString(Name()));
  Attach(edit);
  // The edit is the connection's context object, so Qt drops the connection when the widget is
  // destroyed. The other controls' connections are tied to a Qt object in the same way.
  Connected(QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
    if (!LogicTestingEnabled()) return;  // the text is not even read while recording is off
    // ReportedText is used instead of Text so that a password does not reach the recording.
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount),
                        Variant(ReportedText()), true);
  }));
}

// The cast is unchecked and relies on CreateWidget having attached a QLineEdit; a null Widget()
// stays null. The other typed accessors follow the same rule, so a changed widget class must be
// changed in both places.
QLineEdit* TZBEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

AnsiString TZBEdit::Text() const {
  return LineEdit() ? FromQString(LineEdit()->text()) : AnsiString();
}

// setText emits textChanged as typing does, so a change made by code is reported too while logic
// testing is on.
void TZBEdit::SetText(const AnsiString& text) {
  if (LineEdit()) LineEdit()->setText(ToQString(text));
}

bool TZBEdit::ReadOnly() const { return LineEdit() && LineEdit()->isReadOnly(); }

void TZBEdit::SetReadOnly(bool on) {
  if (LineEdit()) LineEdit()->setReadOnly(on);
}

// The mode has no field of its own: the widget's echo mode is the state, and it decides what
// ReportedText gives out.
bool TZBEdit::PasswordMode() const {
  return LineEdit() && LineEdit()->echoMode() == QLineEdit::Password;
}

void TZBEdit::SetPasswordMode(bool on) {
  if (LineEdit()) LineEdit()->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

// In password mode this gives one '*' for each UTF-16 unit of the text: "abc" becomes "***", and a
// character outside the basic plane counts as two.
AnsiString TZBEdit::ReportedText() const {
  if (PasswordMode()) return AnsiString(size_t(LineEdit()->text().size()), '*');
  return Text();
}

std::optional<TTestParam> TZBEdit::MainProperty() const {
  return TTestParam{"Text", tkTestString, "Edit text", 0};
}

// In password mode this returns asterisks, while SetMainValue takes real text. A value read here
// must not be written back then, or the asterisks would become the password.
Variant TZBEdit::GetMainValue() { return Variant(ReportedText()); }

void TZBEdit::SetMainValue(const Variant& value) { SetText(value.AsString()); }

// --- TZBLabel

void TZBLabel::CreateWidget(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(ToQString(Name()));
  // Without this, QLabel guesses the format, and a caption that looks like markup would be shown
  // formatted instead of as written.
  label->setTextFormat(Qt::PlainText);
  Attach(label);
}

QLabel* TZBLabel::Label() const { return static_cast<QLabel*>(Widget()); }

AnsiString TZBLabel::Caption() const {
  return Label() ? FromQString(Label()->text()) : AnsiString();
}

void TZBLabel::SetCaption(const AnsiString& caption) {
  if (Label()) Label()->setText(ToQString(caption));
}

// --- TZBPanel

void TZBPanel::CreateWidget(QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(ToQString(Name()));
  panel->setFrameShape(QFrame::StyledPanel);
  Attach(panel);
}

// Sets the panel itself first, then passes the state on to the controls lying directly on it.
// These are found through the owner's component list, so a panel without an owner passes on an
// empty list.
void TZBPanel::SetEnabled(bool enabled) {
  TZBControl::SetEnabled(enabled);
  std::vector<TPersistent*> children;
  if (TComponent* owner = Owner()) {
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
      // A component counts only when it is a TZBControl whose widget has the panel's widget as its
      // direct parent. Controls nested deeper, inside another container on the panel, are left
      // out.
      auto* control = dynamic_cast<TZBControl*>(owner->Components(i));
      if (control && control != this && control->Widget() && Widget() &&
          control->Widget()->parentWidget() == Widget())
        children.push_back(control);
    }
  }
  PassCustomEnabledToChildren(children, enabled);
}

// --- TZBCheckable

bool TZBCheckable::Checked() const {
  // QAbstractButton is the common Qt base of check boxes and radio buttons, so one cast serves
  // both subclasses.
  auto* button = static_cast<QAbstractButton*>(Widget());
  return button && button->isChecked();
}

// Qt emits toggled only when the state really changes, so setting the state a button already has
// produces no test report.
void TZBCheckable::SetChecked(bool checked) {
  if (auto* button = static_cast<QAbstractButton*>(Widget())) button->setChecked(checked);
}

TTestParamList TZBCheckable::GetTestProperties() {
  TTestParamList list;
  AddControlTestProperties(list);
  list.push_back({"Checked", tkTestEnumeration, CheckedDescription(), 0});
  return list;
}

// Checked is listed as a test property but cannot be set as one: any name is refused here, and
// playback changes the state through the Check and Uncheck actions.
void TZBCheckable::SetTestPropertyValue(const AnsiString& name, const Variant&) {
  RaiseTestPropertyNotFound(name);
}

TTestParamList TZBCheckable::GetTestActionParams(const AnsiString&) { return {}; }

// --- TZBCheckBox

void TZBCheckBox::CreateWidget(QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(ToQString(Name()));
  Attach(box);
  // The numbers are positions in GetTestActions, 0 for Check and 1 for Uncheck, so the two must be
  // kept in step. The signal also fires for SetChecked, so changes by code are reported.
  Connected(QObject::connect(box, &QCheckBox::toggled, box, [this](bool checked) {
    TestActionExecuted(*this, GetTestActionName(*this, checked ? 0 : 1));
  }));
}

QCheckBox* TZBCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }

TTestParamList TZBCheckBox::GetTestActions() {
  return {{"Check", 0, "Check check box", 0}, {"Uncheck", 0, "Uncheck check box", 0}};
}

// Any name other than "Check" clears the box; there is no error for an unknown one.
void TZBCheckBox::ExecuteTestAction(const AnsiString& actionName, std::span<const Variant>) {
  SetChecked(SameText(actionName, "Check"));
}

// --- TZBIndexedActionControl

void TZBIndexedActionControl::ReportIndexedAction(int action, int32_t index) {
  // The span points at this local variable, so the parameter is valid only for the duration of the
  // call.
  Variant param{index};
  TestActionExecuted(*this, GetTestActionName(*this, action), std::span<const Variant>(&param, 1));
}

// --- TZBSpeedButton

void TZBSpeedButton::CreateWidget(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(ToQString(Name()));
  Attach(button);
  // The button and the shortcut's action both end in Click, so the two ways of pressing behave
  // alike.
  Connected(QObject::connect(button, &QToolButton::clicked, button, [this] { Click(); }));
  // The shortcut's action belongs to the form's window, not to the button.
  QWidget* window = parent ? parent->window() : button;
  // The window is looked up once, here; a button without a parent serves as its own window. As the
  // window's child, the action is deleted with the window rather than with the button.
  action_ = new QAction(window);
  action_->setShortcutContext(Qt::WindowShortcut);
  window->addAction(action_);
  Connected(QObject::connect(action_, &QAction::triggered, action_, [this] { Click(); }));
  // A new action is enabled by default, so it is matched at once to the state the button already
  // has.
  UpdateAction();
}

QToolButton* TZBSpeedButton::ToolButton() const { return static_cast<QToolButton*>(Widget()); }

AnsiString TZBSpeedButton::Caption() const {
  return ToolButton() ? FromQString(ToolButton()->text()) : AnsiString();
}

void TZBSpeedButton::SetCaption(const AnsiString& caption) {
  if (ToolButton()) ToolButton()->setText(ToQString(caption));
}

// The value is kept as given even when its key code is unknown; the action then gets an empty
// sequence, which also removes any shortcut it had.
void TZBSpeedButton::SetShortCut(TShortCut shortCut) {
  shortCut_ = shortCut;
  if (action_) action_->setShortcut(ZbShortCutToKeySequence(shortCut));
}

// Hiding the button does not stop an action that belongs to the window, so the shortcut has to be
// updated separately.
void TZBSpeedButton::SetVisible(bool visible) {
  TZBCustomEnabledControl::SetVisible(visible);
  UpdateAction();
}

void TZBSpeedButton::ApplyEnabled() {
  TZBCustomEnabledControl::ApplyEnabled();
  UpdateAction();
}

// Works from the effective enabled state and the visibility together, so it must run after either
// changes. Before CreateWidget there is no action and nothing happens.
void TZBSpeedButton::UpdateAction() {
  if (action_) action_->setEnabled(SpeedButtonShortcutEnabled(enabling_.Effective(), Visible()));
}

// --- TZBPageControl

void TZBPageControl::CreateWidget(QWidget* parent) {
  auto* tabs = new QTabWidget(parent);
  tabs->setObjectName(ToQString(Name()));
  (new TZBPageShowFilter(tabs))->setObjectName(kZbPageShowFilterName);
  Attach(tabs);
  // Connected after the page filter is in place; user changes, SetActivePage and pages that show
  // themselves all reach PageChanged through this signal.
  Connected(QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                             [this](int index) { PageChanged(index); }));
}

QTabWidget* TZBPageControl::Tabs() const { return static_cast<QTabWidget*>(Widget()); }

// The page is created without a parent because addTab takes it over. The first page becomes
// current at once, so PageChanged(0) already runs inside addTab, before the caller can put
// anything on the page.
QWidget* TZBPageControl::AddPage(const AnsiString& caption) {
  if (!Tabs()) return nullptr;
  auto* page = new QWidget;
  Tabs()->addTab(page, ToQString(caption));
  // Found by name: the filter class has no meta-object of its own to be found by.
  if (auto* filter = Tabs()->findChild<QObject*>(kZbPageShowFilterName, Qt::FindDirectChildrenOnly))
    page->installEventFilter(filter);
  return page;
}

// Gives -1 both without a widget and for a tab widget that has no pages.
int32_t TZBPageControl::ActivePage() const { return Tabs() ? Tabs()->currentIndex() : -1; }

// Qt emits currentChanged only for a real change, hence the direct call. With page 1 active,
// setting 1 calls PageChanged(1) here, while setting 2 reaches PageChanged(2) through the signal.
void TZBPageControl::SetActivePage(int32_t index) {
  if (!Tabs()) return;
  if (index == Tabs()->currentIndex())
    PageChanged(index);  // set again: the speed buttons and the report all the same
  else
    Tabs()->setCurrentIndex(index);
}

// Custom-enables the speed buttons on the active page and turns this off for those on other pages,
// then reports the change. With two pages and index 1, buttons on page 0 get false and those on
// page 1 get true. The button's shortcut action is tied to the whole window, so it cannot tell by
// itself which page is in front.
void TZBPageControl::PageChanged(int32_t index) {
  QTabWidget* tabs = Tabs();
  if (!tabs) return;
  if (TComponent* owner = Owner()) {
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
      auto* button = dynamic_cast<TZBSpeedButton*>(owner->Components(i));
      if (!button || !button->Widget()) continue;
      // Only a button whose direct parent is a page is matched. For others indexOf gives -1 and
      // their state is left alone.
      int32_t page = tabs->indexOf(button->Widget()->parentWidget());
      if (page >= 0) button->SetCustomEnabled(page == index);
    }
  }
  ReportIndexedAction(0, index);
}

std::optional<TTestParam> TZBPageControl::MainProperty() const {
  return TTestParam{"ActivePage", tkTestInteger, "Active page", 0};
}

Variant TZBPageControl::GetMainValue() { return Variant(ActivePage()); }

// As the user's change of page, whatever the name.
void TZBPageControl::ExecuteTestAction(const AnsiString&, std::span<const Variant> params) {
  // Goes straight to the tab widget, so unlike SetActivePage, asking for the page that is already
  // active does nothing and reports nothing.
  if (Tabs() && !params.empty()) Tabs()->setCurrentIndex(params[0].AsInteger());
}

// --- TZBStatusBar

void TZBStatusBar::CreateWidget(QWidget* parent) {
  auto* bar = new QStatusBar(parent);
  bar->setObjectName(ToQString(Name()));
  bar->setSizeGripEnabled(false);
  Attach(bar);
  // Made together with the bar, since AddPanel installs it on each label and ExecuteTestAction
  // sends its events to it.
  filter_ = std::make_unique<TZBStatusBarFilter>(*this);
}

QStatusBar* TZBStatusBar::Bar() const { return static_cast<QStatusBar*>(Widget()); }

void TZBStatusBar::AddPanel(const AnsiString& text, int32_t width) {
  if (!Bar()) return;
  auto* panel = new QLabel(ToQString(text));
  panel->setTextFormat(Qt::PlainText);
  panel->setFixedWidth(width);
  panel->setFrameShape(QFrame::StyledPanel);
  // The index is the count before this panel is appended, so the first panel gets 0 and the second
  // 1. TZBStatusBarFilter reads it back by this property name, and it must equal the panel's place
  // in panels_.
  panel->setProperty("zbPanelIndex", int(panels_.size()));
  panel->installEventFilter(filter_.get());
  // addWidget makes the bar the label's parent, so the bar deletes it.
  Bar()->addWidget(panel);
  panels_.emplace_back(panel);
}

QWidget* TZBStatusBar::Panel(int32_t index) const {
  return index >= 0 && size_t(index) < panels_.size() ? panels_[size_t(index)].data() : nullptr;
}

void TZBStatusBar::PanelClicked(int32_t panel, bool doubleClick) {
  // A handler may release the last outside reference to the bar. This one keeps the object alive
  // until the report below is made.
  Ref<TZBStatusBar> keep(this);
  const TPanelClickEvent& handler = doubleClick ? onDblClick_ : onClick_;
  if (handler) handler(*this, panel);
  // The action numbers are 0 for a click and 1 for a double click, and the report follows the
  // handler.
  ReportIndexedAction(doubleClick ? 1 : 0, panel);
}

Variant TZBStatusBar::GetTestPropertyValue(const AnsiString&) { return Variant::Null(); }

// The click delivered at once, as the posted one is; other names do nothing.
void TZBStatusBar::ExecuteTestAction(const AnsiString& actionName,
                                     std::span<const Variant> params) {
  if (params.empty() || !filter_) return;
  int message = SameText(actionName, "Click")      ? kZbPanelClickMessage
                : SameText(actionName, "DblClick") ? kZbPanelDblClickMessage
                                                   : 0;
  if (message == 0) return;
  // sendEvent does not take the event over, so unlike the posted one it can live on the stack; the
  // handler has run by the time the call returns.
  TZBPanelClickEvent event(message, params[0].AsInteger());
  QCoreApplication::sendEvent(filter_.get(), &event);
}

// --- TZBMemo

void TZBMemo::CreateWidget(QWidget* parent) {
  auto* editor = new QPlainTextEdit(parent);
  editor->setObjectName(ToQString(Name()));
  Attach(editor);
  Connected(QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [this] {
    // Checked first so that the whole text is not split and converted at every keystroke while
    // recording is off.
    if (!LogicTestingEnabled()) return;
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount), Variant(CommaText()),
                        true);
  }));
}

QPlainTextEdit* TZBMemo::Editor() const { return static_cast<QPlainTextEdit*>(Widget()); }

AnsiString TZBMemo::CommaText() const {
  if (!Editor()) return {};
  Ref<TzbStringList> lines = TzbStringList::Create(false);
  const QStringList parts = Editor()->toPlainText().split(QChar('\n'));
  // An empty memo has no lines, and a last line break starts none.
  qsizetype count = parts.size();
  // "a\nb\n" splits into "a", "b" and "", of which two count. An empty memo splits into a single
  // empty part and gives 0. "a\n\n" keeps its blank second line, since only one empty part is
  // dropped.
  if (count > 0 && parts.back().isEmpty()) --count;
  for (qsizetype i = 0; i < count; ++i) lines->Add(FromQString(parts[i]));
  return lines->GetCommaText();
}

// The lines are joined without a closing line break, so a memo that ended in one does not get it
// back when its CommaText is set again.
void TZBMemo::SetCommaText(const AnsiString& text) {
  if (!Editor()) return;
  Ref<TzbStringList> lines = TzbStringList::Create(false);
  lines->SetCommaText(text);
  QStringList parts;
  for (int32_t i = 0; i < lines->GetCount(); ++i) parts << ToQString(lines->Get(i));
  Editor()->setPlainText(parts.join(QChar('\n')));
}

bool TZBMemo::ReadOnly() const { return Editor() && Editor()->isReadOnly(); }

void TZBMemo::SetReadOnly(bool on) {
  if (Editor()) Editor()->setReadOnly(on);
}

std::optional<TTestParam> TZBMemo::MainProperty() const {
  return TTestParam{"Text", tkTestString, "Memo text", 0};
}

// --- TZBComboBox

void TZBComboBox::CreateWidget(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(ToQString(Name()));
  Attach(combo);
  // The signal fires for changes by code as well, and also when the first item added to an empty
  // combo box becomes current.
  Connected(QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this](int index) {
    TestPropertyChanged(*this, GetTestPropertyName(*this, kControlTestBaseCount),
                        Variant(int32_t(index)), false);
  }));
}

QComboBox* TZBComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

int32_t TZBComboBox::ItemIndex() const { return Combo() ? Combo()->currentIndex() : -1; }

// An index of -1 clears the selection, and setting the current index again emits no signal and so
// no report.
void TZBComboBox::SetItemIndex(int32_t index) {
  if (Combo()) Combo()->setCurrentIndex(index);
}

std::optional<TTestParam> TZBComboBox::MainProperty() const {
  return TTestParam{"ItemIndex", tkTestInteger, "Combo box item index", 0};
}

// --- TZBSpinEdit

void TZBSpinEdit::CreateWidget(QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(ToQString(Name()));
  // A QSpinBox starts with the range 0 to 99 and would clamp other values; the full int range lets
  // any Value through unchanged.
  spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  Attach(spin);
  // With Qt's default keyboard tracking the signal comes while a number is being typed, so typing
  // 12 can report 1 and then 12.
  Connected(QObject::connect(spin, &QSpinBox::valueChanged, spin, [this](int value) {
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount),
                        Variant(int32_t(value)), true);
  }));
}

QSpinBox* TZBSpinEdit::Spin() const { return static_cast<QSpinBox*>(Widget()); }

int32_t TZBSpinEdit::Value() const { return Spin() ? Spin()->value() : 0; }

void TZBSpinEdit::SetValue(int32_t value) {
  if (Spin()) Spin()->setValue(value);
}

bool TZBSpinEdit::ReadOnly() const { return Spin() && Spin()->isReadOnly(); }

// Read-only stops typing and stepping by the user; SetValue still changes the number.
void TZBSpinEdit::SetReadOnly(bool on) {
  if (Spin()) Spin()->setReadOnly(on);
}

std::optional<TTestParam> TZBSpinEdit::MainProperty() const {
  return TTestParam{"Value", tkTestString, "Spin edit value", 0};
}

// --- TZBRichEdit

std::optional<TTestParam> TZBRichEdit::MainProperty() const {
  return TTestParam{"Text", tkTestString, "Rich edit text", 0};
}

// --- TZBRadioButton

void TZBRadioButton::CreateWidget(QWidget* parent) {
  auto* radio = new QRadioButton(parent);
  radio->setObjectName(ToQString(Name()));
  Attach(radio);
  Connected(QObject::connect(radio, &QRadioButton::toggled, radio, [this](bool checked) {
    // toggled also fires for the button that loses its mark. Reporting only the checked one gives
    // a single action for a change of choice.
    if (checked) TestActionExecuted(*this, GetTestActionName(*this, 0));
  }));
}

QRadioButton* TZBRadioButton::Radio() const { return static_cast<QRadioButton*>(Widget()); }

TTestParamList TZBRadioButton::GetTestActions() { return {{"Check", 0, "Check radio button", 0}}; }

// A radio button can only be switched on by an action; it goes off when another button of its
// group is checked.
void TZBRadioButton::ExecuteTestAction(const AnsiString&, std::span<const Variant>) {
  SetChecked(true);
}

// --- TZBRadioGroup

void TZBRadioGroup::CreateWidget(QWidget* parent) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(ToQString(Name()));
  // A layout constructed with the box installs itself there; AddItem later finds it through
  // Box()->layout().
  new QVBoxLayout(box);
  group_ = new QButtonGroup(box);
  group_->setExclusive(true);
  Attach(box);
  // idClicked comes from clicks only, so SetItemIndex is not reported, unlike the combo box's
  // ItemIndex. A click on the item already checked is reported again.
  Connected(QObject::connect(group_, &QButtonGroup::idClicked, box, [this](int id) {
    TestPropertyChanged(*this, GetTestPropertyName(*this, kControlTestBaseCount),
                        Variant(int32_t(id)), false);
  }));
}

QGroupBox* TZBRadioGroup::Box() const { return static_cast<QGroupBox*>(Widget()); }

void TZBRadioGroup::AddItem(const AnsiString& caption) {
  if (!Box() || !group_) return;
  auto* radio = new QRadioButton(ToQString(caption), Box());
  Box()->layout()->addWidget(radio);
  // The id is the number of buttons before this one, so ids run 0, 1, 2 and equal the item indexes
  // that Item, ItemIndex and SetItemIndex work with.
  group_->addButton(radio, int(group_->buttons().size()));
}

QRadioButton* TZBRadioGroup::Item(int32_t index) const {
  return group_ ? static_cast<QRadioButton*>(group_->button(index)) : nullptr;
}

// The group returns -1 when nothing is checked, the same value used here when there is no group.
int32_t TZBRadioGroup::ItemIndex() const { return group_ ? group_->checkedId() : -1; }

// An index without an item clears the choice: with three items and item 1 checked, both -1 and 7
// find no button, item 1 is unchecked and ItemIndex becomes -1.
void TZBRadioGroup::SetItemIndex(int32_t index) {
  if (!group_) return;
  if (QAbstractButton* b = group_->button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = group_->checkedButton()) {
    group_->setExclusive(false);  // no item: none checked
    // An exclusive group refuses to uncheck its checked button, so this works only while
    // exclusivity is off. It must be switched on again afterwards, or several items could be
    // checked together.
    checked->setChecked(false);
    group_->setExclusive(true);
  }
}

std::optional<TTestParam> TZBRadioGroup::MainProperty() const {
  return TTestParam{"ItemIndex", tkTestInteger, "Radio group item index", 0};
}

// --- TZBTabControl

void TZBTabControl::CreateWidget(QWidget* parent) {
  auto* bar = new QTabBar(parent);
  bar->setObjectName(ToQString(Name()));
  auto* style = new TZBLeftLabelTabStyle;
  // setStyle does not take ownership of the style; making it the bar's child has it deleted with
  // the bar.
  style->setParent(bar);
  bar->setStyle(style);
  Attach(bar);
  Connected(QObject::connect(bar, &QTabBar::currentChanged, bar,
                             [this](int index) { ReportIndexedAction(0, int32_t(index)); }));
}

QTabBar* TZBTabControl::TabBar() const { return static_cast<QTabBar*>(Widget()); }

int32_t TZBTabControl::TabIndex() const { return TabBar() ? TabBar()->currentIndex() : -1; }

// QTabBar ignores an index that has no tab, so the current tab then stays and nothing is reported.
void TZBTabControl::SetTabIndex(int32_t index) {
  if (TabBar()) TabBar()->setCurrentIndex(index);
}

std::optional<TTestParam> TZBTabControl::MainProperty() const {
  // The tests know this value as ActiveTab, while the published property is called TabIndex; the
  // two names are separate.
  return TTestParam{"ActiveTab", tkTestInteger, "Active tab", 0};
}

void TZBTabControl::ExecuteTestAction(const AnsiString&, std::span<const Variant> params) {
  if (!params.empty()) SetTabIndex(params[0].AsInteger());
}

// --- TZBListView

void TZBListView::CreateWidget(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(ToQString(Name()));
  // A list widget would otherwise allow editing by default; this makes a new one start read-only.
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Attach(list);
  Connected(QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                             [this](const QItemSelection& selected, const QItemSelection&) {
                               // Only newly selected rows are reported, not those losing the
                               // selection: moving from row 2 to row 5 gives one action with
                               // parameter 5. Selections made by code come through here too.
                               for (const QModelIndex& index : selected.indexes()) {
                                 ReportIndexedAction(0, int32_t(index.row()));
                               }
                             }));
}

QListWidget* TZBListView::List() const { return static_cast<QListWidget*>(Widget()); }

// The flag is stored even without a widget. When editing is on, a double click or the platform's
// edit key opens an editor, but Qt does so only for items whose own flags allow editing.
void TZBListView::SetReadOnly(bool on) {
  readOnly_ = on;
  if (List())
    List()->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                               : QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed);
}

void TZBListView::ExecuteTestAction(const AnsiString&, std::span<const Variant> params) {
  // Making the row current also selects it, so a played action passes through the selection signal
  // and is reported like the user's.
  if (List() && !params.empty()) List()->setCurrentRow(params[0].AsInteger());
}

// --- Wrappers without test hooks

void TZBImage::CreateWidget(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(ToQString(Name()));
  Attach(label);
}

// A picture given before the widget exists is not kept.
void TZBImage::SetPicture(const QPixmap& picture) {
  if (auto* label = static_cast<QLabel*>(Widget())) label->setPixmap(picture);
}

void TZBBevel::CreateWidget(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(ToQString(Name()));
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
  Attach(frame);
}

void TZBSplitter::CreateWidget(QWidget* parent) {
  auto* splitter = new QSplitter(parent);
  splitter->setObjectName(ToQString(Name()));
  Attach(splitter);
}

void TZBGroupBox::CreateWidget(QWidget* parent) {
  auto* box = new QGroupBox(parent);
  box->setObjectName(ToQString(Name()));
  Attach(box);
}

AnsiString TZBGroupBox::Caption() const {
  auto* box = static_cast<QGroupBox*>(Widget());
  return box ? FromQString(box->title()) : AnsiString();
}

void TZBGroupBox::SetCaption(const AnsiString& caption) {
  if (auto* box = static_cast<QGroupBox*>(Widget())) box->setTitle(ToQString(caption));
}

void TZBPopupMenu::CreateWidget(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(ToQString(Name()));
  Attach(menu);
}

QMenu* TZBPopupMenu::Menu() const { return static_cast<QMenu*>(Widget()); }

// The position is in screen coordinates. popup returns at once, without waiting for a choice as
// exec would.
void TZBPopupMenu::Popup(int32_t x, int32_t y) {
  if (Menu()) Menu()->popup(QPoint(x, y));
}

// The returned index stays valid for Picture, since pictures are added at the end.
int32_t TZBImageList::Add(const QPixmap& picture) {
  pictures_.push_back(picture);
  return int32_t(pictures_.size()) - 1;
}

// A negative or too large index gives a null pixmap; passed on to TZBImage::SetPicture, that
// leaves the label empty.
QPixmap TZBImageList::Picture(int32_t index) const {
  return index >= 0 && size_t(index) < pictures_.size() ? pictures_[size_t(index)] : QPixmap();
}

}  // namespace zb
