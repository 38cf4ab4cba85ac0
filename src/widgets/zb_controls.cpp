#include "widgets/zb_controls.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "classlib/component/published.h"
#include "widgets/qt_text.h"

namespace zb {

ZB_PUBLISHED(TZBControl, TZBTestableControl,
             zb::Published("Visible", &TZBControl::Visible, &TZBControl::SetVisible).Default(1),
             zb::Published("Enabled", &TZBControl::Enabled, &TZBControl::SetEnabled).Default(1))
ZB_PUBLISHED(TZBCustomEnabledControl, TZBControl,
             zb::Published("CustomEnabled", &TZBCustomEnabledControl::CustomEnabled,
                           &TZBCustomEnabledControl::SetCustomEnabled)
                 .Stored(false))
ZB_PUBLISHED(TZBEdit, TZBControl,
             zb::Published("Text", &TZBEdit::Text, &TZBEdit::SetText),
             zb::Published("ReadOnly", &TZBEdit::ReadOnly, &TZBEdit::SetReadOnly).Default(0))
ZB_PUBLISHED(TZBButton, TZBCustomEnabledControl,
             zb::Published("Caption", &TZBButton::Caption, &TZBButton::SetCaption))
ZB_PUBLISHED(TZBLabel, TZBCustomEnabledControl,
             zb::Published("Caption", &TZBLabel::Caption, &TZBLabel::SetCaption))
ZB_PUBLISHED(TZBPanel, TZBControl)
ZB_PUBLISHED(TZBCheckBox, TZBControl,
             zb::Published("Checked", &TZBCheckBox::Checked, &TZBCheckBox::SetChecked).Default(0))

// --- TZBControl

// Visible unless hidden itself (a control on a form not yet shown is visible).
bool TZBControl::Visible() const {
  if (!widget_) return false;
  QWidget* parent = widget_->parentWidget();
  return parent ? widget_->isVisibleTo(parent) : widget_->isVisible();
}

void TZBControl::SetVisible(bool visible) {
  if (widget_) widget_->setVisible(visible);
}

bool TZBControl::Enabled() const { return widget_ && widget_->isEnabled(); }

void TZBControl::SetEnabled(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
}

void TZBControl::BeforeDestruction() noexcept {
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  connections_.clear();
  TZBTestableControl::BeforeDestruction();
}

// --- TZBCustomEnabledControl

void TZBCustomEnabledControl::SetEnabled(bool enabled) {
  enabling_.SetEnabled(enabled);
  ApplyEnabled();
}

void TZBCustomEnabledControl::SetCustomEnabled(bool on) {
  enabling_.SetCustomEnabled(on);
  ApplyEnabled();
}

void TZBCustomEnabledControl::ApplyEnabled() { TZBControl::SetEnabled(enabling_.Effective()); }

// --- TZBEdit

void TZBEdit::CreateWidget(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(ToQString(Name()));
  Attach(edit);
  Connected(QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
    if (!LogicTestingEnabled()) return;  // the text is not even read while recording is off
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount),
                        Variant(ReportedText()), true);
  }));
}

QLineEdit* TZBEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

AnsiString TZBEdit::Text() const { return LineEdit() ? FromQString(LineEdit()->text()) : AnsiString(); }

void TZBEdit::SetText(const AnsiString& text) {
  if (LineEdit()) LineEdit()->setText(ToQString(text));
}

bool TZBEdit::ReadOnly() const { return LineEdit() && LineEdit()->isReadOnly(); }

void TZBEdit::SetReadOnly(bool on) {
  if (LineEdit()) LineEdit()->setReadOnly(on);
}

bool TZBEdit::PasswordMode() const {
  return LineEdit() && LineEdit()->echoMode() == QLineEdit::Password;
}

void TZBEdit::SetPasswordMode(bool on) {
  if (LineEdit()) LineEdit()->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

AnsiString TZBEdit::ReportedText() const {
  if (PasswordMode()) return AnsiString(size_t(LineEdit()->text().size()), '*');
  return Text();
}

std::optional<TTestParam> TZBEdit::MainProperty() const {
  return TTestParam{"Text", tkTestString, "Edit text", 0};
}

Variant TZBEdit::GetMainValue() { return Variant(ReportedText()); }

void TZBEdit::SetMainValue(const Variant& value) { SetText(value.AsString()); }

// --- TZBButton

void TZBButton::CreateWidget(QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(ToQString(Name()));
  Attach(button);
  // Qt emits clicked only for an enabled, visible button; the guard still applies.
  Connected(QObject::connect(button, &QPushButton::clicked, button, [this] { Click(); }));
}

QPushButton* TZBButton::Button() const { return static_cast<QPushButton*>(Widget()); }

AnsiString TZBButton::Caption() const { return Button() ? FromQString(Button()->text()) : AnsiString(); }

void TZBButton::SetCaption(const AnsiString& caption) {
  if (Button()) Button()->setText(ToQString(caption));
}

bool TZBButton::Click() {
  Ref<TZBButton> keep(this);  // the handler may free the button's owner
  return RunGuardedClick(*this, Enabled(), Visible(), [this] {
    if (onClick_) onClick_();
  });
}

TTestParamList TZBButton::GetTestActions() { return {{"Click", 0, "Click action", 0}}; }

TTestParamList TZBButton::GetTestActionParams(const AnsiString&) { return {}; }

void TZBButton::ExecuteTestAction(const AnsiString&, std::span<const Variant>) { Click(); }

void TZBButton::SetTestPropertyValue(const AnsiString& name, const Variant&) {
  RaiseTestPropertyNotFound(name);
}

// --- TZBLabel

void TZBLabel::CreateWidget(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(ToQString(Name()));
  label->setTextFormat(Qt::PlainText);
  Attach(label);
}

QLabel* TZBLabel::Label() const { return static_cast<QLabel*>(Widget()); }

AnsiString TZBLabel::Caption() const { return Label() ? FromQString(Label()->text()) : AnsiString(); }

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

void TZBPanel::SetEnabled(bool enabled) {
  TZBControl::SetEnabled(enabled);
  std::vector<TPersistent*> children;
  if (TComponent* owner = Owner()) {
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
      auto* control = dynamic_cast<TZBControl*>(owner->Components(i));
      if (control && control != this && control->Widget() && Widget() &&
          control->Widget()->parentWidget() == Widget())
        children.push_back(control);
    }
  }
  PassCustomEnabledToChildren(children, enabled);
}

// --- TZBCheckBox

void TZBCheckBox::CreateWidget(QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(ToQString(Name()));
  Attach(box);
  Connected(QObject::connect(box, &QCheckBox::toggled, box, [this](bool checked) {
    TestActionExecuted(*this, GetTestActionName(*this, checked ? 0 : 1));
  }));
}

QCheckBox* TZBCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }

bool TZBCheckBox::Checked() const { return CheckBox() && CheckBox()->isChecked(); }

void TZBCheckBox::SetChecked(bool checked) {
  if (CheckBox()) CheckBox()->setChecked(checked);
}

TTestParamList TZBCheckBox::GetTestProperties() {
  TTestParamList list;
  AddControlTestProperties(list);
  list.push_back({"Checked", tkTestEnumeration, "Shows if check box is checked or unchecked", 0});
  return list;
}

void TZBCheckBox::SetTestPropertyValue(const AnsiString& name, const Variant&) {
  RaiseTestPropertyNotFound(name);
}

TTestParamList TZBCheckBox::GetTestActions() {
  return {{"Check", 0, "Check check box", 0}, {"Uncheck", 0, "Uncheck check box", 0}};
}

TTestParamList TZBCheckBox::GetTestActionParams(const AnsiString&) { return {}; }

void TZBCheckBox::ExecuteTestAction(const AnsiString& actionName, std::span<const Variant>) {
  SetChecked(SameText(actionName, "Check"));
}

}  // namespace zb
