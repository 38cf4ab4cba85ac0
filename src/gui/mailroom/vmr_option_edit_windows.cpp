/*
 * Turns the control list of an option edit model into widgets stacked from top to bottom, and
 * keeps the two in step. CreateVmrOptionEditWindow finds the model class by name, makes the model
 * and wraps it in a window, whose Build makes the widgets and files them in controls_. User edits
 * go to the model through EditControl. Refresh carries values the other way, with refreshing_ set
 * so that a value being shown is not taken for an edit.
 */
#include "gui/mailroom/vmr_option_edit_windows.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/component/rtti.h"
#include "data/utils/message_dialog.h"
#include "gui/controls/qx_controls.h"
#include "mailroom/model/vmr_class_registry.h"
#include "widgets/qt_text.h"

namespace qx {

namespace {

constexpr int kVmrWindowMargin = 8;
// The margin is taken off on both sides: a frame 300 wide would leave 284 for its controls.
constexpr int kVmrWindowWidth = TVmrOptionEditFrame::kWidth - 2 * kVmrWindowMargin;

// Gives the key under which Build files a control: the handler name for a button, the field name
// for the rest. ShowValue looks controls up by it, so the two must agree.
AnsiString VmrControlName(const TVmrFrameControl& c) {
  return c.Kind == TVmrControlKind::Button ? c.Name : c.FieldName;
}

// The frame classes that only the option classes name (not in the VMR class registry).
const zb::RttiClass* const kVmrUnregisteredFrameClasses[] = {
    &TServicePickupFrame::StaticClass(), &TVmrEMediaClParamFrame::StaticClass(),
    &TAccountedSbParamFrame::StaticClass(), &TDhlServiceOptionFrame::StaticClass()};

}  // namespace

// Tries the registry first. A registered class that is no option edit frame does not end the
// search: the list above is still tried, ignoring case, and null means neither place has a match.
const zb::RttiClass* FindVmrOptionEditFrameClass(const AnsiString& className) {
  const zb::RttiClass* cls = FindVmrClass(className);
  if (cls && cls->InheritsFrom(TVmrOptionEditFrame::StaticClass())) return cls;
  for (const zb::RttiClass* c : kVmrUnregisteredFrameClasses)
    if (zb::SameText(c->Name(), className)) return c;
  return nullptr;
}

TVmrOptionEditWindow* CreateVmrOptionEditWindow(const AnsiString& className, QWidget* parent,
                                                TqxDataSource* masterSource,
                                                zb::TzbMemTable* optionDataSet,
                                                TVmrOptionedType* service) {
  const zb::RttiClass* cls = FindVmrOptionEditFrameClass(className);
  // An unknown name raises here, before the owner, the model or a widget exists.
  if (!cls) throw zb::EClassNotFound("Class " + className + " not found");
  // A fresh owner without an owner of its own, shared by the model and the controls. The window
  // keeps references to both owner and model. The returned window belongs to its Qt parent, or to
  // the caller when parent is null.
  Ref<zb::TComponent> owner = zb::TComponent::Create<zb::TComponent>(nullptr);
  Ref<TVmrOptionEditFrame> model =
      TVmrOptionEditFrame::Create(*cls, owner.get(), masterSource, optionDataSet, service);
  return new TVmrOptionEditWindow(owner, model, parent);
}

TVmrOptionEditWindow::TVmrOptionEditWindow(Ref<zb::TComponent> owner,
                                           Ref<TVmrOptionEditFrame> model, QWidget* parent)
    : QFrame(parent), owner_(std::move(owner)), model_(std::move(model)) {
  setObjectName(zb::ToQString(model_->ClassName()));
  resize(TVmrOptionEditFrame::kWidth, TVmrOptionEditFrame::kHeight);
  // Build comes last because it reads the model and makes the controls under owner_.
  Build();
}

TVmrOptionEditWindow::~TVmrOptionEditWindow() {
  // The controls go with their widgets (children of this frame); the components leave first
  // so that no signal reaches the model while the widgets go.
  for (auto& [name, control] : controls_) control->BeforeDestruction();
  // The references are dropped in the destructor's body, which runs before QFrame's destructor
  // deletes the child widgets.
  controls_.clear();
}

// Compares without regard to case, so "STATE" finds the control filed as "State". The result is
// null for a name that Build did not file, and the window keeps its reference to what it returns.
zb::TComponent* TVmrOptionEditWindow::ControlOf(const AnsiString& fieldOrHandler) const {
  for (const auto& [name, control] : controls_)
    if (zb::SameText(name, fieldOrHandler)) return control.get();
  return nullptr;
}

void TVmrOptionEditWindow::Build() {
  TVmrOptionEditFrame& model = *model_;
  // The top of the next control; each case places its widget here and moves it on by the height
  // plus a gap. A first edit field has its label at 8 and its box at 26, and the next control
  // starts at 53.
  int y = kVmrWindowMargin;
  auto label = [&](const TVmrFrameControl& c) {
    Ref<TqxLabel> l = TqxLabel::Make<TqxLabel>(owner_.get(), "l" + c.FieldName, this);
    l->SetCaption(c.Caption);  // a leading "~" shows highlighted
    l->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 16);
    y += 18;
  };
  for (const TVmrFrameControl& c : model.Controls()) {
    // A copy, because the signal handlers below capture it and run long after this loop has moved
    // on.
    const AnsiString field = c.FieldName;
    switch (c.Kind) {
      case TVmrControlKind::Edit: {
        label(c);
        Ref<TqxEdit> edit = TqxEdit::Make<TqxEdit>(owner_.get(), "ed" + field, this);
        edit->SetPasswordMode(c.Masked);
        edit->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 21);
        QObject::connect(edit->LineEdit(), &QLineEdit::textEdited, this,
                         [this, field](const QString& t) {
                           if (!refreshing_) model_->EditControl(field, zb::FromQString(t));
                         });
        controls_[field] = edit;
        y += 27;
        break;
      }
      case TVmrControlKind::Memo: {
        label(c);
        Ref<TqxMemo> memo = TqxMemo::Make<TqxMemo>(owner_.get(), "mem" + field, this);
        memo->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 48);
        QPlainTextEdit* editor = memo->Editor();
        // The edit field's textEdited reports only typing, but textChanged also fires when
        // ShowValue sets the text. Here refreshing_ is what keeps a refresh from being written
        // back.
        QObject::connect(editor, &QPlainTextEdit::textChanged, this, [this, field, editor] {
          if (!refreshing_) model_->EditControl(field, zb::FromQString(editor->toPlainText()));
        });
        controls_[field] = memo;
        y += 54;
        break;
      }
      case TVmrControlKind::CheckBox: {
        Ref<TqxCheckBox> check = TqxCheckBox::Make<TqxCheckBox>(owner_.get(), "cb" + field, this);
        check->CheckBox()->setText(zb::ToQString(c.ShownCaption()));
        check->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 21);
        // The first item holds the value for checked and the second the value for unchecked, with
        // "1" and "0" standing in for missing ones. Items Y and N write "Y" or "N"; a lone Y
        // writes "Y" or "0".
        const AnsiString on = c.Items.size() > 0 ? c.Items[0].Value : "1";
        const AnsiString off = c.Items.size() > 1 ? c.Items[1].Value : "0";
        QObject::connect(check->CheckBox(), &QCheckBox::toggled, this,
                         [this, field, on, off](bool checked) {
                           if (!refreshing_) model_->EditControl(field, checked ? on : off);
                         });
        controls_[field] = check;
        y += 25;
        break;
      }
      case TVmrControlKind::RadioGroup: {
        Ref<TqxRadioGroup> group =
            TqxRadioGroup::Make<TqxRadioGroup>(owner_.get(), "rg" + field, this);
        group->SetCaption(c.Caption);
        for (const TVmrRadioItem& item : c.Items) group->AddItem(item.Caption);
        group->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 42);
        // Buttons were added in the order of Items, so index i names the same choice in both. A
        // change of choice toggles two buttons, one off and one on, and only the one going on
        // writes its value.
        for (size_t i = 0; i < c.Items.size(); ++i) {
          const AnsiString value = c.Items[i].Value;
          QObject::connect(group->Item(int32_t(i)), &QRadioButton::toggled, this,
                           [this, field, value](bool on) {
                             if (on && !refreshing_) model_->EditControl(field, value);
                           });
        }
        controls_[field] = group;
        y += 46;
        break;
      }
      case TVmrControlKind::LookupCombo: {
        label(c);
        Ref<TqxComboBox> combo = TqxComboBox::Make<TqxComboBox>(owner_.get(), "cb" + field, this);
        // Runs parallel to the combo's entries: entry n stands for keys[n]. Both must be filled
        // together and in the same order.
        std::vector<AnsiString>& keys = lookupKeys_[field];
        // The model's class decides where the entries come from. States serve as both text and
        // key, while label reports show one field and store another: an entry shown as "Plain"
        // with key "12" writes "12". With any other model the list stays empty.
        if (auto* addressed = dynamic_cast<TVmrAddressedEditFrame*>(&model)) {
          for (const AnsiString& state : addressed->StateList()) {
            combo->AddItem(state);
            keys.push_back(state);
          }
        } else if (auto* courier = dynamic_cast<TDhlServiceOptionFrame*>(&model)) {
          TqxClientDataSet& list = courier->LabelReports();
          // The walk uses the data set's own cursor and leaves it at the end.
          for (list.First(); !list.Eof(); list.Next()) {
            combo->AddItem(list.FieldByName(c.ListShownField)->AsString());
            keys.push_back(list.FieldByName(c.ListKeyField)->AsString());
          }
        }
        combo->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 21);
        // No refreshing_ test is needed, since activated does not fire when ShowValue sets the
        // index. The range test keeps an index without a key from reaching the model.
        QObject::connect(combo->Combo(), &QComboBox::activated, this, [this, field](int index) {
          const std::vector<AnsiString>& k = lookupKeys_[field];
          if (index >= 0 && size_t(index) < k.size()) model_->EditControl(field, k[size_t(index)]);
        });
        controls_[field] = combo;
        y += 27;
        break;
      }
      case TVmrControlKind::Button: {
        Ref<TqxButton> button = TqxButton::Make<TqxButton>(owner_.get(), c.Name, this);
        button->SetCaption(c.ShownCaption());
        button->Widget()->setGeometry(kVmrWindowMargin, y, kVmrWindowWidth, 25);
        const AnsiString handler = c.Name;
        button->SetOnClick([this, handler] {
          try {
            model_->Click(handler);
            // A click may change fields of the model, so the other controls are read again. If
            // Click raises, this is skipped and they keep what they show.
            Refresh();
          } catch (const zb::EAbort&) {
            // A silent abort ends the click.
          } catch (const std::exception& e) {
            QxShowError(e.what());
          }
        });
        controls_[handler] = button;
        y += 31;
        break;
      }
    }
  }
  // Here y is the first free line below the last control. If it ends at 400, 408 is needed, and a
  // lower window gets that as its minimum height; a window that is high enough is left alone.
  if (y + kVmrWindowMargin > height()) setMinimumHeight(y + kVmrWindowMargin);
  // Values are loaded only now, because ShowValue finds its targets in the finished controls_.
  Refresh();
}

void TVmrOptionEditWindow::Refresh() {
  refreshing_ = true;
  // Clears the flag even when showing a value raises. If it stayed set, later edits of text, check
  // boxes and radio buttons would no longer reach the model.
  zb::Defer done([this] { refreshing_ = false; });
  for (const TVmrFrameControl& c : model_->Controls())
    if (c.Kind != TVmrControlKind::Button) ShowValue(c);
}

void TVmrOptionEditWindow::ShowValue(const TVmrFrameControl& c) {
  zb::TComponent* control = ControlOf(VmrControlName(c));
  // The casts below are unchecked and rely on Build having made the control for this same kind.
  if (!control) return;
  const AnsiString value = model_->ControlValue(c.FieldName);
  switch (c.Kind) {
    case TVmrControlKind::Edit:
      static_cast<TqxEdit*>(control)->SetText(value);
      break;
    case TVmrControlKind::Memo:
      static_cast<TqxMemo*>(control)->Editor()->setPlainText(zb::ToQString(value));
      break;
    case TVmrControlKind::CheckBox:
      // Only an exact match with the first item's value shows as checked; an empty or unknown
      // value shows as unchecked.
      static_cast<TqxCheckBox*>(control)->SetChecked(!c.Items.empty() && value == c.Items[0].Value);
      break;
    case TVmrControlKind::RadioGroup: {
      // Stays -1 when no item has the value. The loop runs to the end, so the last of several
      // equal items wins: with A, B, A the value A gives 2.
      int32_t index = -1;
      for (size_t i = 0; i < c.Items.size(); ++i)
        if (c.Items[i].Value == value) index = int32_t(i);
      static_cast<TqxRadioGroup*>(control)->SetItemIndex(index);
      break;
    }
    case TVmrControlKind::LookupCombo: {
      // The value is matched against the stored keys, not the shown texts, just as a choice writes
      // the key.
      const std::vector<AnsiString>& keys = lookupKeys_[c.FieldName];
      int32_t index = -1;
      for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == value) index = int32_t(i);
      static_cast<TqxComboBox*>(control)->SetItemIndex(index);
      break;
    }
    case TVmrControlKind::Button:
      break;
  }
}

}  // namespace qx
