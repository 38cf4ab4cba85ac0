/*
 * Gives the form controls their published properties, colours, popup menus, highlighted captions,
 * picture masks and code lists. A control can exist without its Qt widget, so work that needs one
 * is guarded by a null test, and the data-aware edit and combo box repeat it at the end of
 * CreateWidget. Data changes reach those controls through handlers chained onto their data link;
 * ShowField takes a field's value to the screen, and the combo box's WriteField takes the choice
 * back. Popup menus are built anew at each request through BuildPopupMenu.
 */
#include "gui/controls/qx_controls.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <cmath>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "data/tables/dd_table.h"
#include "gui/controls/qx_db_grid.h"
#include "gui/models/controls/global_lookup_handler.h"
#include "gui/units/memo_units.h"
#include "gui/utils/edit_actions.h"
#include "platform/picture_mask.h"

namespace qx {

// ---- published properties

#define QX_VALUE_KIND_PROPS(Cls)                                           \
  zb::Published("ReadOnly", &Cls::ReadOnly, &Cls::SetReadOnly).Default(0), \
      zb::Published("SecurityRO", &Cls::SecurityRO, &Cls::SetSecurityRO).Stored(false)
// Unlike the value kind above, ReadOnly is marked as not stored here, just as SecurityRO is in
// both kinds.
#define QX_ENABLED_KIND_PROPS(Cls)                                            \
  zb::Published("ReadOnly", &Cls::ReadOnly, &Cls::SetReadOnly).Stored(false), \
      zb::Published("SecurityRO", &Cls::SecurityRO, &Cls::SetSecurityRO).Stored(false)
#define QX_COLOR_PROP(Cls) zb::Published("Color", &Cls::Color, &Cls::SetColor).NoDefault()

ZB_PUBLISHED(TqxEdit, zb::TZBEdit, QX_VALUE_KIND_PROPS(TqxEdit), QX_COLOR_PROP(TqxEdit))
ZB_PUBLISHED(TqxSpinEdit, zb::TZBSpinEdit, QX_VALUE_KIND_PROPS(TqxSpinEdit),
             QX_COLOR_PROP(TqxSpinEdit))
ZB_PUBLISHED(TqxMemo, zb::TZBMemo, QX_VALUE_KIND_PROPS(TqxMemo), QX_COLOR_PROP(TqxMemo),
             zb::Published("SpellcheckEnabled", &TqxMemo::SpellcheckEnabled,
                           &TqxMemo::SetSpellcheckEnabled)
                 .Default(1),
             zb::Published("PopupEditorEnabled", &TqxMemo::PopupEditorEnabled,
                           &TqxMemo::SetPopupEditorEnabled)
                 .Default(1))
ZB_PUBLISHED(TqxRichEdit, zb::TZBRichEdit, QX_VALUE_KIND_PROPS(TqxRichEdit),
             QX_COLOR_PROP(TqxRichEdit))
ZB_PUBLISHED(TqxButton, zb::TZBButton, QX_ENABLED_KIND_PROPS(TqxButton))
ZB_PUBLISHED(TqxSpeedButton, zb::TZBSpeedButton, QX_ENABLED_KIND_PROPS(TqxSpeedButton))
ZB_PUBLISHED(TqxBitBtn, zb::TZBBitBtn, QX_ENABLED_KIND_PROPS(TqxBitBtn))
ZB_PUBLISHED(TqxRadioButton, zb::TZBRadioButton, QX_ENABLED_KIND_PROPS(TqxRadioButton))
ZB_PUBLISHED(TqxCheckBox, zb::TZBCheckBox, QX_ENABLED_KIND_PROPS(TqxCheckBox))
ZB_PUBLISHED(TqxComboBox, zb::TZBComboBox, QX_ENABLED_KIND_PROPS(TqxComboBox),
             QX_COLOR_PROP(TqxComboBox))
ZB_PUBLISHED(TqxLabel, zb::TZBLabel,
             zb::Published("Caption", &TqxLabel::Caption, &TqxLabel::SetCaption))
ZB_PUBLISHED(TqxGroupBox, zb::TZBGroupBox,
             zb::Published("Caption", &TqxGroupBox::Caption, &TqxGroupBox::SetCaption))
ZB_PUBLISHED(TqxRadioGroup, zb::TZBRadioGroup, QX_ENABLED_KIND_PROPS(TqxRadioGroup),
             zb::Published("Caption", &TqxRadioGroup::Caption, &TqxRadioGroup::SetCaption))
ZB_PUBLISHED(TqxDBEdit, zb::TZBDBEdit, QX_VALUE_KIND_PROPS(TqxDBEdit), QX_COLOR_PROP(TqxDBEdit))
ZB_PUBLISHED(TQxDBMemo, zb::TZBDBMemo, QX_VALUE_KIND_PROPS(TQxDBMemo), QX_COLOR_PROP(TQxDBMemo),
             zb::Published("SpellcheckEnabled", &TQxDBMemo::SpellcheckEnabled,
                           &TQxDBMemo::SetSpellcheckEnabled)
                 .Default(1),
             zb::Published("PopupEditorEnabled", &TQxDBMemo::PopupEditorEnabled,
                           &TQxDBMemo::SetPopupEditorEnabled)
                 .Default(1))
ZB_PUBLISHED(TqxDBComboBox, zb::TZBDBComboBox, QX_VALUE_KIND_PROPS(TqxDBComboBox),
             QX_COLOR_PROP(TqxDBComboBox))
ZB_PUBLISHED(TqxDBRadioGroup, zb::TZBDBRadioGroup, QX_VALUE_KIND_PROPS(TqxDBRadioGroup),
             zb::Published("Caption", &TqxDBRadioGroup::Caption, &TqxDBRadioGroup::SetCaption))
ZB_PUBLISHED(TqxDBDateTimePicker, zb::TZBDBDateTimePicker, QX_VALUE_KIND_PROPS(TqxDBDateTimePicker),
             QX_COLOR_PROP(TqxDBDateTimePicker))
ZB_PUBLISHED(TqxDBLookupCombo, zb::TZBDBLookupCombo,
             zb::Published("ReadOnly", &TqxDBLookupCombo::ReadOnly, &TqxDBLookupCombo::SetReadOnly)
                 .Stored(false),
             zb::Published("SecurityRO", &TqxDBLookupCombo::SecurityRO,
                           &TqxDBLookupCombo::SetSecurityRO)
                 .Stored(false),
             QX_COLOR_PROP(TqxDBLookupCombo),
             zb::Published("LookupTableEditorEnabled", &TqxDBLookupCombo::LookupTableEditorEnabled,
                           &TqxDBLookupCombo::SetLookupTableEditorEnabled)
                 .Default(1),
             zb::Published("LookupTableEditorCaption", &TqxDBLookupCombo::LookupTableEditorCaption,
                           &TqxDBLookupCombo::SetLookupTableEditorCaption),
             zb::Published("UseTFields", &TqxDBLookupCombo::UseTFields,
                           &TqxDBLookupCombo::SetUseTFields)
                 .Default(0),
             zb::Published("ControlInfoInDataSet", &TqxDBLookupCombo::ControlInfoInDataSet,
                           &TqxDBLookupCombo::SetControlInfoInDataSet)
                 .Default(0))

#undef QX_VALUE_KIND_PROPS
#undef QX_ENABLED_KIND_PROPS
#undef QX_COLOR_PROP

// ---- colours

namespace {

// An ordinary colour holds red in its lowest byte, then green, then blue: 0x0000FF becomes
// QColor(255, 0, 0). Negative values carry an index in the low byte; three of these follow the
// application's palette, and the others go through ColorToRGB.
QColor QxColorToQColor(zb::TColor color) {
  if (color < 0) {  // a system colour
    switch (color & 0xFF) {
      case 5:
        return QApplication::palette().color(QPalette::Base);
      case 15:
        return QApplication::palette().color(QPalette::Button);
      case 16:
        return QApplication::palette().color(QPalette::Dark);
      default:
        break;
    }
  }
  uint32_t rgb = uint32_t(zb::ColorToRGB(color));
  return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

// True for the controls that keep their colour when they become read-only: group boxes, radio
// groups and everything derived from TZBCheckable.
bool QxNoReadOnlyColor(const zb::TComponent& control) {
  return dynamic_cast<const zb::TZBGroupBox*>(&control) ||
         dynamic_cast<const zb::TZBRadioGroup*>(&control) ||
         dynamic_cast<const zb::TZBCheckable*>(&control);
}

// Maroon and bold for a highlighted caption, the inherited look otherwise.
void QxHighlightWidget(QWidget* widget, bool highlighted, const char* selector) {
  if (!widget) return;
  if (!highlighted) {
    // An empty style sheet removes an earlier highlight, along with any other style sheet set on
    // this widget.
    widget->setStyleSheet(QString());
    return;
  }
  QString name = widget->objectName();
  // The object name in the selector limits the rule to this one widget, so controls inside a
  // highlighted group box keep their own look. A label named "lblName" gets "QLabel#lblName { ...
  // }".
  widget->setStyleSheet(
      QStringLiteral("%1#%2 { color: #800000; font-weight: bold; }")
          .arg(QLatin1String(selector), name.isEmpty() ? QStringLiteral("x") : name));
}

}  // namespace

// Changes only the Base role, which Qt uses as the background of text entry widgets; the rest of
// the widget's palette is carried over.
void ApplyWidgetColor(QWidget* widget, zb::TColor color) {
  if (!widget) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, QxColorToQColor(color));
  widget->setPalette(palette);
}

void SetReadOnlyColor(zb::TComponent& control, bool readOnly) {
  if (QxNoReadOnlyColor(control)) return;
  // The colour is set through the published property found by name, so this works for unrelated
  // control classes. A control that publishes no "Color" is left as it is.
  const zb::TPropInfo* prop = zb::GetPropInfo(control, "Color");
  if (!prop) return;
  zb::SetOrdProp(control, *prop, ReadOnlyColor(readOnly));
}

// ---- popups

QMetaObject::Connection TqxPopupSupport::InstallPopup(QWidget* widget) {
  if (!widget) return {};
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  // The widget is the connection's context, so Qt drops the connection when the widget is
  // destroyed. The lambda also uses this object, so the connection is returned for the caller to
  // manage.
  return QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                          [this, widget](const QPoint& at) {
                            // The focus moves first, so handlers of the focus change run before
                            // the menu's items and their states are worked out.
                            widget->setFocus(Qt::MouseFocusReason);
                            QMenu menu(widget);
                            BuildPopupMenu(menu);
                            // exec() returns only after the menu has closed, which is why the menu
                            // can live on the stack. A menu without items is not shown.
                            if (!menu.isEmpty()) menu.exec(widget->mapToGlobal(at));
                          });
}

void TqxPopupSupport::AddOwnMenuItems(QMenu& menu) const {
  if (!popupMenu_ || !popupMenu_->Menu()) return;
  // The actions are shared and not copied: QMenu::addAction does not take ownership, so they
  // outlive the temporary menu.
  for (QAction* action : popupMenu_->Menu()->actions()) menu.addAction(action);
}

// ---- memos

template <class Base>
void TqxMemoBase<Base>::BuildPopupMenu(QMenu& menu) {
  AddOwnMenuItems(menu);
  AddSpellCheckMenuItem(spellcheck_, *this, menu);
  AddMemoEditorMenuItem(popupEditor_, *this, menu);
  AddEditActionsToPopupMenu(&menu);
}

// The member template is defined in this source file, so each base class in use needs an explicit
// instantiation here.
template class TqxMemoBase<zb::TZBMemo>;
template class TqxMemoBase<zb::TZBDBMemo>;

// ---- combo box, captions

void TqxComboBox::CreateWidget(QWidget* parent) {
  zb::TZBComboBox::CreateWidget(parent);
  // The user can only pick from the list, not type a text of their own.
  if (Combo()) Combo()->setEditable(false);
}

void TqxComboBox::AddItem(const AnsiString& text) {
  // Without a widget the text is not kept anywhere, so items have to be added after CreateWidget.
  if (Combo()) Combo()->addItem(zb::ToQString(text));
}

void TqxLabel::SetCaption(const AnsiString& caption) {
  // caption_ keeps the text as it was given, while the base class receives only the part to be
  // shown. Whether that part is highlighted is decided anew at each call, so a plain caption also
  // takes an earlier highlight away.
  caption_ = caption;
  THighlightedCaption shown = SplitHighlightedCaption(caption);
  zb::TZBLabel::SetCaption(shown.text);
  QxHighlightWidget(Widget(), shown.highlighted, "QLabel");
}

void TqxGroupBox::SetCaption(const AnsiString& caption) {
  caption_ = caption;
  THighlightedCaption shown = SplitHighlightedCaption(caption);
  zb::TZBGroupBox::SetCaption(shown.text);
  QxHighlightWidget(Widget(), shown.highlighted, "QGroupBox");
}

void TqxRadioGroup::SetCaption(const AnsiString& caption) {
  caption_ = caption;
  THighlightedCaption shown = SplitHighlightedCaption(caption);
  // The title goes straight to the group box widget; the full caption is kept in caption_ even
  // while there is none.
  if (Box()) Box()->setTitle(zb::ToQString(shown.text));
  QxHighlightWidget(Widget(), shown.highlighted, "QGroupBox");
}

// ---- data-aware edit

namespace {
bool QxStringOrMemoType(zb::TFieldType type) {
  using zb::TFieldType;
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftWideString || type == TFieldType::ftMemo ||
         type == TFieldType::ftFmtMemo;
}
}  // namespace

TqxDBEdit::TqxDBEdit() {
  // Chained, so the link's existing handler is kept. The flag lets ToggleCapitalize silence only
  // this class's part of the reaction while it opens the record for editing.
  ChainDataChangeHandler(DataLink(), [this] {
    if (!ownHandlerDetached_) OwnDataChange();
  });
}

void TqxDBEdit::CreateWidget(QWidget* parent) {
  zb::TZBDBEdit::CreateWidget(parent);
  Connected(InstallPopup(Widget()));
  // Data may have arrived before the widget existed; this works out the mask again and puts it on
  // the new line edit.
  OwnDataChange();
}

bool TqxDBEdit::StringOrMemoField() const {
  // Without a field the answer is false, which the mask and capitalise routines take as their
  // input.
  return Field() && QxStringOrMemoType(Field()->DataType());
}

AnsiString TqxDBEdit::GetElementTag() {
  zb::TzbMemTable* ds = DataLink().DataSet();
  if (!DataSource() || !ds) return {};
  return DataFieldElementTag(ds->Name(), DataField());
}

void TqxDBEdit::SetPictureMask(const AnsiString& mask) {
  // The trial object is built before the assignment, so a refused mask leaves the previous one in
  // force.
  if (!mask.empty()) zb::platform::TPictureMask check(mask);  // refuses a malformed mask
  pictureMask_ = mask;
  ApplyMaskToWidget();
}

void TqxDBEdit::OwnDataChange() {
  // With no field the current mask stays, including one set through SetPictureMask.
  if (!Field()) return;
  pictureMask_ = MaskAfterDataChange(StringOrMemoField(), Text(), pictureMask_);
  ApplyMaskToWidget();
}

namespace {
// Puts typed text into the picture mask's form before the edit reports it; text the mask
// does not (yet) accept stays as typed.
class QxPictureValidator : public QValidator {
 public:
  QxPictureValidator(QObject* parent, const AnsiString& mask) : QValidator(parent), mask_(mask) {}
  // Never answers Invalid, so no keystroke is rejected. Text that does not fit is Intermediate,
  // which lets the user go on typing but keeps QLineEdit from treating the entry as finished.
  State validate(QString& input, int&) const override {
    std::string out;
    AnsiString text = zb::FromQString(input);
    if (!mask_.Apply(text, out)) return Intermediate;
    // The input is rewritten only if the mask changed something.
    if (out != text) input = zb::ToQString(out);
    return Acceptable;
  }

 private:
  zb::platform::TPictureMask mask_;
};
}  // namespace

void TqxDBEdit::ShowField(zb::TzbField* field) {
  // The field's value is shown as stored: the mask's validator is out of the way.
  QLineEdit* line = LineEdit();
  const QValidator* validator = line ? line->validator() : nullptr;
  if (validator) line->setValidator(nullptr);
  // The deferred step puts the validator back even if the base class throws while showing the
  // value. setValidator(nullptr) does not delete the validator, so the pointer stays good.
  zb::Defer restore([&] {
    if (validator) line->setValidator(validator);
  });
  zb::TZBDBEdit::ShowField(field);
}

void TqxDBEdit::ApplyMaskToWidget() {
  if (!LineEdit()) return;
  // Data changes call this often; an unchanged mask keeps its validator. validatorMask_ records
  // what the widget has, pictureMask_ what it should have.
  if (pictureMask_ == validatorMask_) return;
  validatorMask_ = pictureMask_;
  // QLineEdit does not own its validator, and the old one would otherwise remain a child of the
  // edit until the edit is destroyed. It is deleted only after its replacement is in place;
  // deleting null is harmless.
  QValidator* old = const_cast<QValidator*>(LineEdit()->validator());
  LineEdit()->setValidator(pictureMask_.empty() ? nullptr
                                                : new QxPictureValidator(LineEdit(), pictureMask_));
  delete old;
}

void TqxDBEdit::ToggleCapitalize() {
  // The step holds the new mask and, optionally, a changed text. The mask is applied in either
  // case; without a text the record is not touched.
  TCapitalizeToggle step = qx::ToggleCapitalize(StringOrMemoField(), pictureMask_, Text());
  pictureMask_ = step.mask;
  ApplyMaskToWidget();
  if (!step.text) return;
  {
    // Edit() can report a data change, and OwnDataChange would then work out the mask again from
    // the old text. The deferred reset reattaches the handler even if Edit() throws.
    ownHandlerDetached_ = true;
    zb::Defer attach([this] { ownHandlerDetached_ = false; });
    DataLink().Edit();
  }
  if (!DataLink().Editing()) return;  // the record cannot be edited: the text stays
  SetText(*step.text);
  DataLink().Modified();
  // With the focus in the edit, the new text stays pending like typed text. Without it, no later
  // exit from the control would write the text, so it goes to the record now.
  if (!LineEdit() || !LineEdit()->hasFocus()) DataLink().UpdateRecord();
}

void TqxDBEdit::BuildPopupMenu(QMenu& menu) {
  AddOwnMenuItems(menu);
  // Read at each opening, so the check mark and the enabled state match the present field and
  // mask.
  TCapitalizeItem item = CapitalizeItemState(StringOrMemoField(), pictureMask_);
  QAction* capitalize = menu.addAction(QStringLiteral("Capitalize first letter"));
  capitalize->setObjectName(QStringLiteral("qxCapitalizeFirstLetter"));
  capitalize->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
  capitalize->setCheckable(true);
  capitalize->setChecked(item.checked);
  capitalize->setEnabled(item.enabled);
  // The menu is the context object, so the connection ends together with this one showing of the
  // menu.
  QObject::connect(capitalize, &QAction::triggered, &menu, [this] { ToggleCapitalize(); });
  AddEditActionsToPopupMenu(&menu);
}

// ---- data-aware combo box

namespace {
// Delete clears the value when the control allows it.
class QxClearKeyFilter : public QObject {
 public:
  QxClearKeyFilter(QObject* parent, std::function<bool()> clear)
      : QObject(parent), clear_(std::move(clear)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only the bare key counts. Shift+Delete passes through, and so does Delete on the numeric
    // keypad, which Qt reports with a keypad modifier.
    if (key->key() != Qt::Key_Delete || key->modifiers() != Qt::NoModifier) return false;
    // The callback's answer is the filter's answer: true swallows the key, false lets it go on to
    // the widget.
    return clear_();
  }

 private:
  std::function<bool()> clear_;
};

// Mouse, wheel and key input that would change a value is swallowed while read-only.
class QxReadOnlyInputFilter : public QObject {
 public:
  // Holds a reference to the control's flag, so a later change of the flag takes effect without
  // reinstalling the filter. The flag must outlive the filter.
  QxReadOnlyInputFilter(QObject* parent, const bool& readOnly)
      : QObject(parent), readOnly_(readOnly) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (!readOnly_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      case QEvent::KeyPress: {
        int key = static_cast<QKeyEvent*>(event)->key();
        // Tab and Backtab still get through, so the keyboard can leave a read-only control. Other
        // keys are stopped, including the arrows, which would change the selection.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
      }
      default:
        return false;
    }
  }

 private:
  const bool& readOnly_;
};

// Chains onto the link's active-change handler: runs apply once each time the link
// becomes active (the handler also runs at state changes); codesActive keeps the state.
void ApplyCodesWhenLinkActivates(zb::TZBFieldDataLink& link, bool& codesActive,
                                 std::function<void()> apply) {
  // The previous handler moves into the lambda before the new one is assigned, so neither is lost.
  // The link and the flag are captured by reference and must live as long as the handler.
  link.OnActiveChange = [&link, &codesActive, apply = std::move(apply),
                         previous = std::move(link.OnActiveChange)] {
    if (previous) previous();
    bool active = link.Active();
    // Only the step from inactive to active counts. For the reports active, active, inactive,
    // active, apply runs at the first and the fourth.
    if (active && !codesActive) apply();
    codesActive = active;
  };
}
}  // namespace

TqxDBComboBox::TqxDBComboBox() {
  // If the link becomes active before the widget exists, ApplyCodeValues returns without effect;
  // CreateWidget calls it again.
  ApplyCodesWhenLinkActivates(DataLink(), codesActive_, [this] { ApplyCodeValues(); });
}

void TqxDBComboBox::CreateWidget(QWidget* parent) {
  zb::TZBDBComboBox::CreateWidget(parent);
  if (!Combo()) return;
  Combo()->setEditable(false);
  Connected(InstallPopup(Combo()));
  Combo()->installEventFilter(new QxReadOnlyInputFilter(Combo(), readOnly_));
  // Qt asks the filter installed last first, so Delete arrives here before the read-only filter.
  // While read-only this one declines, and the other then swallows the key.
  Combo()->installEventFilter(new QxClearKeyFilter(Combo(), [this] {
    if (!allowClearKey_ || readOnly_ || !Combo()) return false;
    Combo()->setCurrentIndex(-1);
    // The selection is emptied first; the field follows only if UserChanged() agrees. The key
    // counts as handled either way.
    if (UserChanged())
      if (Field()) Field()->Clear();
    return true;
  }));
  ApplyCodeValues();
}

void TqxDBComboBox::ApplyReadOnly(bool on) {
  // The flag stops input at the widget through the event filter, and the link's own setting covers
  // the data side.
  readOnly_ = on;
  DataLink().ReadOnly = on;
}

void TqxDBComboBox::ApplyCodeValues() {
  auto* table = dynamic_cast<TddTable*>(DataLink().DataSet());
  // Code values need an open dictionary table, a widget and a field name. If one is missing or the
  // field has no entry, the list stays as it was.
  if (!table || !table->Active() || !Combo() || DataField().empty()) return;
  const TableField* entry = FindFieldCodeEntry(table->TableClass(), DataField());
  if (!entry) return;
  zb::TzbField* field = Field();
  // A required field cannot be emptied with Delete. While the field is not known, clearing is
  // allowed.
  allowClearKey_ = !(field && field->Required());
  Combo()->clear();
  // codes_ runs parallel to the combo's items: the code at position i belongs to the text at
  // position i. Both are emptied and filled together, and ShowField and WriteField rely on that.
  codes_.clear();
  for (const TCodeChoice& choice : ParseCodeChoices(entry->Choices)) {
    Combo()->addItem(zb::ToQString(choice.text));
    codes_.push_back(choice.code);
  }
  // Refilling the list lost the selection, so the field's value is shown again.
  ShowFieldNow();
}

void TqxDBComboBox::ShowField(zb::TzbField* field) {
  if (codes_.empty() || !Combo()) {
    zb::TZBDBComboBox::ShowField(field);
    return;
  }
  AnsiString code = field ? field->AsString() : AnsiString();
  // With the codes "Y" and "N", a field holding "N" selects index 1. An unknown code, or a missing
  // field whose empty text matches no code, leaves -1, which shows no choice. If a code occurs
  // twice, the last one is selected.
  int index = -1;
  for (size_t i = 0; i < codes_.size(); ++i)
    if (codes_[i] == code) index = int(i);
  Combo()->setCurrentIndex(index);
}

void TqxDBComboBox::WriteField(zb::TzbField& field) {
  if (codes_.empty() || !Combo()) {
    zb::TZBDBComboBox::WriteField(field);
    return;
  }
  int index = Combo()->currentIndex();
  // The reverse of ShowField: no selection, as after Delete, clears the field, and otherwise the
  // code is stored and not the text shown.
  if (index < 0 || size_t(index) >= codes_.size())
    field.Clear();
  else
    field.SetAsString(codes_[size_t(index)]);
}

void TqxDBComboBox::BuildPopupMenu(QMenu& menu) {
  AddOwnMenuItems(menu);
  AddEditActionsToPopupMenu(&menu);
}

// ---- data-aware radio group

TqxDBRadioGroup::TqxDBRadioGroup() {
  ApplyCodesWhenLinkActivates(DataLink(), codesActive_, [this] { ApplyCodeValues(); });
}

void TqxDBRadioGroup::SetCaption(const AnsiString& caption) {
  caption_ = caption;
  THighlightedCaption shown = SplitHighlightedCaption(caption);
  if (Box()) Box()->setTitle(zb::ToQString(shown.text));
  QxHighlightWidget(Widget(), shown.highlighted, "QGroupBox");
}

void TqxDBRadioGroup::AddItem(const AnsiString& caption, const AnsiString& value) {
  zb::TZBDBRadioGroup::AddItem(caption, value);
  // Counts buttons from either source, those added by a caller and those made from code values.
  // ApplyCodeValues fills the group only while this is zero, so a second activation adds nothing
  // twice.
  ++itemCount_;
}

void TqxDBRadioGroup::ApplyReadOnly(bool on) {
  readOnly_ = on;
  DataLink().ReadOnly = on;
}

void TqxDBRadioGroup::ApplyCodeValues() {
  // The buttons of a group cannot be taken away again: the code values fill an empty group.
  auto* table = dynamic_cast<TddTable*>(DataLink().DataSet());
  if (!table || !table->Active() || !Box() || itemCount_ > 0 || DataField().empty()) return;
  const TableField* entry = FindFieldCodeEntry(table->TableClass(), DataField());
  if (!entry) return;
  for (const TCodeChoice& choice : ParseCodeChoices(entry->Choices))
    AddItem(choice.text, choice.code);
  ShowFieldNow();
}

// ---- date picker

void TqxDBDateTimePicker::CreateWidget(QWidget* parent) {
  zb::TZBDBDateTimePicker::CreateWidget(parent);
  double now = DateTime();
  // Without a field the picker starts at the date with the time of day cut off: 45000.75 becomes
  // 45000. With a field its value is left alone.
  if (!Field()) SetDateTime(std::floor(now));
}

// ---- lookup combo

AnsiString TqxDBLookupCombo::LookupTableEditorCaption() const {
  return editorCaption_.empty() ? AnsiString("Edit lookup table") : editorCaption_;
}

// Null unless the combo is owned by a grid; this decides where the data field's name is kept.
TqxDBGrid* TqxDBLookupCombo::OwnerGrid() const { return dynamic_cast<TqxDBGrid*>(Owner()); }

AnsiString TqxDBLookupCombo::DataField() const {
  return OwnerGrid() ? gridDataField_ : zb::TZBDBLookupCombo::DataField();
}

void TqxDBLookupCombo::SetDataField(const AnsiString& name) {
  // Inside a grid the name is only remembered here, and the base class is not told of it.
  if (OwnerGrid())
    gridDataField_ = name;
  else
    zb::TZBDBLookupCombo::SetDataField(name);
}

const zb::RttiClass* TqxDBLookupCombo::LookupTableEditorClass() const {
  // Without a lookup table an empty name goes into the search, together with the lookup field. A
  // null result means there is no editor to offer.
  AnsiString tableName = LookupTable() ? LookupTable()->Name() : AnsiString();
  return FindTableEditorClass(LookupEditorTableName(tableName, LookupField()));
}

void TqxDBLookupCombo::EditLookupTable() {
  const zb::RttiClass* editor = LookupTableEditorClass();
  // The menu item is disabled in this case, but the method also has to cope when called directly.
  if (!editor) return;
  EditLookupTableThroughOwners(this, *editor);
}

void TqxDBLookupCombo::Entered() {
  zb::TzbField* field = Field();
  // Worked out at each entry, because the field and its Required setting can differ from one visit
  // to the next.
  allowClearKey_ = !(field && field->Required());
}

void TqxDBLookupCombo::CreateWidget(QWidget* parent) {
  zb::TZBDBLookupCombo::CreateWidget(parent);
  if (!Combo()) return;
  Connected(InstallPopup(Combo()));
  // focusChanged reports every focus move in the application, so the handler has to pick out those
  // that concern this combo. The combo as context object ends the connection with it.
  Connected(QObject::connect(qApp, &QApplication::focusChanged, Combo(),
                             [this](QWidget* old, QWidget* now) {
                               if (!Combo()) return;
                               bool inside = now && (now == Combo() || Combo()->isAncestorOf(now));
                               bool was = old && (old == Combo() || Combo()->isAncestorOf(old));
                               // Moves between the combo and its child widgets are not an entry.
                               // When the focus comes back from another application, the old
                               // widget is null, and that does count as one.
                               if (inside && !was) Entered();
                             }));
  Combo()->installEventFilter(new QxClearKeyFilter(Combo(), [this] {
    if (!allowClearKey_ || ReadOnly()) return false;
    SetValue(AnsiString());
    return true;
  }));
}

void TqxDBLookupCombo::BuildPopupMenu(QMenu& menu) {
  AddOwnMenuItems(menu);
  QAction* edit = menu.addAction(zb::ToQString(LookupTableEditorCaption()));
  edit->setObjectName(QStringLiteral("qxEditLookupTable"));
  // The item is always listed but can be chosen only if editing is switched on and an editor class
  // is found for the table.
  edit->setEnabled(editorEnabled_ && LookupTableEditorClass() != nullptr);
  QObject::connect(edit, &QAction::triggered, &menu, [this] { EditLookupTable(); });
  AddEditActionsToPopupMenu(&menu);
}

}  // namespace qx
