/*
 * Ties Qt widgets to the fields of a dataset. For a control the user can change, CreateWidget
 * leads the widget's change signal to UserChanged, then calls ShowFieldNow so that it starts with
 * the field's value. From then on ShowField carries the field into the widget, and WriteField
 * carries the value back when the link asks for it. Some widgets also send their signal when
 * ShowField sets them; UserChanged ignores those because ShowFieldNow has raised the showing flag.
 * The radio group and the lookup combo keep further state: where the focus is, and the key behind
 * the shown text.
 */
#include "widgets/db_controls.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <cmath>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "widgets/qt_text.h"

namespace zb {

ZB_PUBLISHED(TZBDBEdit, TZBEdit)
ZB_PUBLISHED(TZBDBMemo, TZBMemo)
ZB_PUBLISHED(TZBDBComboBox, TZBComboBox,
             zb::Published("ShowMatchText", &TZBDBComboBox::ShowMatchText,
                           &TZBDBComboBox::SetShowMatchText)
                 .Default(1))
ZB_PUBLISHED(TZBDBCheckBox, TZBCheckBox)
ZB_PUBLISHED(TZBDBDateTimePicker, TZBControl,
             zb::Published("DateTime", &TZBDBDateTimePicker::DateTime,
                           &TZBDBDateTimePicker::SetDateTime)
                 .AsDateTime(),
             zb::Published("ReadOnly", &TZBDBDateTimePicker::ReadOnly,
                           &TZBDBDateTimePicker::SetReadOnly)
                 .Default(0))
ZB_PUBLISHED(
    TZBDBRadioGroup, TZBRadioGroup,
    zb::Published("TabStop", &TZBDBRadioGroup::TabStop, &TZBDBRadioGroup::SetTabStop).Default(1))
ZB_PUBLISHED(TZBDBLookupCombo, TZBControl,
             zb::Published("Value", &TZBDBLookupCombo::Value, &TZBDBLookupCombo::SetValue),
             zb::Published("ReadOnly", &TZBDBLookupCombo::ReadOnly, &TZBDBLookupCombo::SetReadOnly)
                 .Default(0))
ZB_PUBLISHED(TZBDBText, TZBPlainControl, zb::Published("Caption", &TZBDBText::Caption))

namespace {

// Day 0 of the stored date-time form.
QDateTime DbControlsDayZero() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

}  // namespace

// --- TZBDBEdit

void TZBDBEdit::CreateWidget(QWidget* parent) {
  TZBEdit::CreateWidget(parent);
  // textEdited is sent for typing but not for setText, so showing the field does not come back as
  // a user's change.
  Connected(
      QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), [this] { UserChanged(); }));
  ShowFieldNow();
}

void TZBDBEdit::ShowField(TzbField* field) {
  AnsiString text = field ? field->AsString() : AnsiString();
  if (text != Text()) SetText(text);  // an unchanged text is no change
}

void TZBDBEdit::WriteField(TzbField& field) { field.SetAsString(Text()); }

// --- TZBDBMemo

void TZBDBMemo::CreateWidget(QWidget* parent) {
  TZBMemo::CreateWidget(parent);
  // This signal is also sent when setPlainText runs. The showing flag tells the two apart, so the
  // text must be set from the field through ShowFieldNow, not by calling ShowField directly.
  Connected(QObject::connect(Editor(), &QPlainTextEdit::textChanged, Editor(),
                             [this] { UserChanged(); }));
  ShowFieldNow();
}

void TZBDBMemo::ShowField(TzbField* field) {
  QString text = ToQString(field ? field->AsString() : AnsiString());
  // setPlainText resets the cursor and the undo history, so an equal text is left alone.
  if (text != Editor()->toPlainText()) Editor()->setPlainText(text);
}

void TZBDBMemo::WriteField(TzbField& field) {
  field.SetAsString(FromQString(Editor()->toPlainText()));
}

// --- TZBDBComboBox

void TZBDBComboBox::CreateWidget(QWidget* parent) {
  TZBComboBox::CreateWidget(parent);
  Combo()->setEditable(true);
  Combo()->setInsertPolicy(QComboBox::NoInsert);
  // Applies a setting made before the widget existed. An editable combo already has a completer
  // from Qt, so with the flag on this keeps that one, and with it off removes it.
  SetShowMatchText(showMatchText_);
  Connected(QObject::connect(Combo(), &QComboBox::activated, Combo(), [this] { UserChanged(); }));
  ShowFieldNow();
}

void TZBDBComboBox::AddItem(const AnsiString& text) {
  if (!Combo()) return;
  Combo()->addItem(ToQString(text));
  // Qt makes the first item added to an empty combo the current one, which would show its text in
  // place of the field's value.
  ShowFieldNow();
}

void TZBDBComboBox::SetShowMatchText(bool on) {
  showMatchText_ = on;
  if (!Combo()) return;
  if (!on) {
    Combo()->setCompleter(nullptr);
  } else if (!Combo()->completer()) {
    // Reached when the completer was removed earlier and matching is turned on again. The combo is
    // its parent and frees it.
    auto* completer = new QCompleter(Combo()->model(), Combo());
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    Combo()->setCompleter(completer);
  }
}

void TZBDBComboBox::ShowField(TzbField* field) {
  QString text = ToQString(field ? field->AsString() : AnsiString());
  int index = Combo()->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A text that is not among the items gives index -1, which empties the edit line, so the text
  // has to be set afterwards. With items "Red" and "Blue" and the field "Green", no item is
  // current but "Green" is shown.
  Combo()->setCurrentIndex(index);
  Combo()->setEditText(text);
}

void TZBDBComboBox::WriteField(TzbField& field) {
  field.SetAsString(FromQString(Combo()->currentText()));
}

// --- TZBDBCheckBox

void TZBDBCheckBox::CreateWidget(QWidget* parent) {
  TZBCheckBox::CreateWidget(parent);
  // clicked is not sent by setChecked, so showing the field does not start an edit.
  Connected(
      QObject::connect(CheckBox(), &QCheckBox::clicked, CheckBox(), [this] { UserChanged(); }));
  ShowFieldNow();
}

void TZBDBCheckBox::ShowField(TzbField* field) {
  // A null field, like no field at all, shows as unchecked.
  SetChecked(field && !field->IsNull() && field->AsBoolean());
}

void TZBDBCheckBox::WriteField(TzbField& field) { field.SetAsBoolean(Checked()); }

// --- TZBDBDateTimePicker

void TZBDBDateTimePicker::CreateWidget(QWidget* parent) {
  auto* editor = new QDateTimeEdit(parent);
  editor->setObjectName(ToQString(Name()));
  editor->setCalendarPopup(true);
  Attach(editor);
  // dateTimeChanged is sent for changes by program as well. The test notification goes out for
  // them all, while UserChanged drops those made by ShowFieldNow. A SetDateTime call from
  // elsewhere therefore counts as a user's change and starts editing the record.
  Connected(QObject::connect(editor, &QDateTimeEdit::dateTimeChanged, editor, [this] {
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount), Variant(DateTime()),
                        true);
    UserChanged();
  }));
  ShowFieldNow();
}

QDateTimeEdit* TZBDBDateTimePicker::Editor() const { return static_cast<QDateTimeEdit*>(Widget()); }

double TZBDBDateTimePicker::DateTime() const {
  if (!Editor()) return 0;
  return double(DbControlsDayZero().msecsTo(Editor()->dateTime())) / 86400000.0;
}

void TZBDBDateTimePicker::SetDateTime(double value) {
  // A NaN or an infinity has no millisecond count for llround to give, so the editor keeps its
  // date.
  if (!Editor() || !std::isfinite(value)) return;
  // A day has 86400000 milliseconds: 2.25 becomes 194400000, which is 1 January 1900, 06:00.
  // Rounding to the nearest millisecond absorbs the error of fractions that a double cannot hold
  // exactly.
  Editor()->setDateTime(DbControlsDayZero().addMSecs(std::llround(value * 86400000.0)));
}

bool TZBDBDateTimePicker::ReadOnly() const { return Editor() && Editor()->isReadOnly(); }

// Without a widget the setting is dropped, not remembered, so it has to be made after the widget
// is created.
void TZBDBDateTimePicker::SetReadOnly(bool on) {
  if (Editor()) Editor()->setReadOnly(on);
}

// This name is the one GetMainValue and SetMainValue look up among the published properties; the
// three must stay the same.
std::optional<TTestParam> TZBDBDateTimePicker::MainProperty() const {
  return TTestParam{"DateTime", tkTestFloat, "Date time picker value", 0};
}

Variant TZBDBDateTimePicker::GetMainValue() { return GetTestPublishedValue(*this, "DateTime"); }

void TZBDBDateTimePicker::SetMainValue(const Variant& value) {
  SetTestPublishedValue(*this, "DateTime", value);
}

void TZBDBDateTimePicker::ShowField(TzbField* field) {
  // The editor has no empty state, so a null field shows day 0, 30 December 1899 at midnight.
  SetDateTime(field && !field->IsNull() ? field->AsDateTime() : 0.0);
}

void TZBDBDateTimePicker::WriteField(TzbField& field) { field.SetAsDateTime(DateTime()); }

// --- TZBDBRadioGroup

// The focus given to the group box goes to its buttons through the component.
class TZBRadioGroupFocusFilter : public QObject {
 public:
  TZBRadioGroupFocusFilter(TZBDBRadioGroup* group, QObject* parent)
      : QObject(parent), group_(group) {}
  // Returning true keeps the focus event from the group box, as SetFocus has already dealt with
  // it. group_ turns null when the component is being destroyed, and the box then handles its
  // events itself.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !group_) return false;
    group_->SetFocus();
    return true;
  }
  TZBDBRadioGroup* group_;
};

void TZBDBRadioGroup::CreateWidget(QWidget* parent) {
  TZBRadioGroup::CreateWidget(parent);
  Box()->setFocusPolicy(Qt::TabFocus);
  // The box owns the filter. focusFilter_ is a QPointer, so it turns null by itself if the box
  // goes first.
  auto* filter = new TZBRadioGroupFocusFilter(this, Box());
  Box()->installEventFilter(filter);
  focusFilter_ = filter;
  auto* group = Box()->findChild<QButtonGroup*>();
  Connected(QObject::connect(group, &QButtonGroup::idClicked, Box(), [this] { Clicked(); }));
  // The signal covers the whole application, so FocusChanged has to find out whether a move
  // concerns this group. The connection is kept so that BeforeDestruction can cut it early.
  focusConnection_ =
      QObject::connect(qApp, &QApplication::focusChanged, Box(),
                       [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  Connected(focusConnection_);
  ShowFieldNow();
}

// The focus connection and the filter's pointer go first, so that focus moves while the base class
// tears down do not call into this component.
void TZBDBRadioGroup::BeforeDestruction() noexcept {
  QObject::disconnect(focusConnection_);
  if (focusFilter_) static_cast<TZBRadioGroupFocusFilter*>(focusFilter_.data())->group_ = nullptr;
  TZBDataAware<TZBRadioGroup>::BeforeDestruction();
}

void TZBDBRadioGroup::AddItem(const AnsiString& caption, const AnsiString& value) {
  TZBRadioGroup::AddItem(caption);
  // items_ and values_ grow together, so one index serves the button, its caption and its value.
  // An empty value is stored too, and the caption then stands for it.
  items_.push_back(caption);
  values_.push_back(value);
  // Only the group is a tab stop; its buttons take the focus from it.
  if (QRadioButton* b = Item(int32_t(items_.size() - 1))) b->setFocusPolicy(Qt::ClickFocus);
  // The field's value may match the item just added, which could not be checked before.
  ShowFieldNow();
}

// While the focus is inside the group the box's own policy is switched off by FocusChanged, so the
// saved setting is the one to report.
bool TZBDBRadioGroup::TabStop() const {
  return entered_ ? savedTabStop_ : Box() && (Box()->focusPolicy() & Qt::TabFocus);
}

void TZBDBRadioGroup::SetTabStop(bool on) {
  // The box must stay out of the tab order until the focus leaves; FocusChanged applies the new
  // setting then.
  if (entered_) {
    savedTabStop_ = on;
    return;
  }
  if (Box()) Box()->setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
}

int32_t TZBDBRadioGroup::FocusedButton() const {
  for (int32_t i = 0; i < int32_t(items_.size()); ++i)
    if (Item(i) && Item(i)->hasFocus()) return i;
  return -1;
}

void TZBDBRadioGroup::ShowField(TzbField* field) {
  AnsiString text = field ? field->AsString() : AnsiString();
  // The new match, the old checked item and the focused button are compared before SetItemIndex
  // below, which would overwrite the old one.
  int match = RadioGroupMatch(items_, values_, text);
  int focused = FocusedButton();
  if (RadioGroupClearsFocus(match, ItemIndex(), focused)) {
    // The button is about to lose its check: the form has no active control then.
    if (QWidget* window = Box()->window()) window->setFocus(Qt::OtherFocusReason);
    if (Item(focused)) Item(focused)->clearFocus();
  }
  SetItemIndex(match);
  // The check may have moved away from the focused button, so the focus is brought after it.
  Refocus();
}

// No checked button writes null, not an empty text. With captions "Yes" and "No" and values "Y"
// and "", the first button writes "Y" and the second "No".
void TZBDBRadioGroup::WriteField(TzbField& field) {
  if (ItemIndex() < 0)
    field.Clear();
  else
    field.SetAsString(RadioGroupItemValue(items_, values_, size_t(ItemIndex())));
}

void TZBDBRadioGroup::Refocus() {
  // A negative target means that the focus stays where it is.
  int target = RadioGroupRefocus(ItemIndex(), FocusedButton());
  if (target >= 0 && Item(target)) Item(target)->setFocus(Qt::OtherFocusReason);
}

void TZBDBRadioGroup::Clicked() {
  // A refused change shows the field again and moves the focus back to the checked
  // button (an arrow key moves the focus and checks the next button).
  if (UserChanged()) return;
  // UserChanged has already shown the field again, so ItemIndex is the restored button here, not
  // the one clicked. The queued call below has the box as its context, so Qt drops it if the box
  // is destroyed first.
  Refocus();
  // An arrow key clicks the next button before it moves the focus there: once the key is
  // handled, the focus goes back again.
  if (Box())
    QMetaObject::invokeMethod(
        Box(), [keep = Ref<TZBDBRadioGroup>(this)] { keep->Refocus(); }, Qt::QueuedConnection);
}

void TZBDBRadioGroup::SetFocus() {
  // Focus moves made below can come back here through the group box's filter; the flag stops that
  // second entry.
  if (settingFocus_ || !Box()) return;
  settingFocus_ = true;
  zb::Defer focusDone([&] { settingFocus_ = false; });
  TzbMemTable* ds = DataLink().DataSet();
  bool browsing = ds && ds->State() == TDataSetState::dsBrowse;
  TRadioGroupFocusStep step = RadioGroupEnterFocus(ItemIndex(), FocusedButton(), browsing);
  if (QRadioButton* b = Item(step.focus)) {
    // AddItem left the buttons with click focus only; StrongFocus lets the Tab key reach this one
    // too.
    if (step.makeTabStop) b->setFocusPolicy(Qt::StrongFocus);
    if (b->isEnabled() && b->isVisible()) {
      if (step.guardBrowse && ds) {
        // Moving the focus can start an edit of a record that was only being browsed. With the
        // controls disabled that edit is kept from the other controls, and it is cancelled below.
        ds->DisableControls();
        {
          // The inner block ends before the state is tested, so the controls are enabled again,
          // even after an exception, before Cancel runs.
          zb::Defer enable([&] { ds->EnableControls(); });
          b->setFocus(Qt::TabFocusReason);
        }
        if (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert)
          ds->Cancel();
      } else {
        b->setFocus(Qt::TabFocusReason);
      }
    }
  }
}

// Moves between two buttons of the group fit neither branch and change nothing; only entering and
// leaving count.
void TZBDBRadioGroup::FocusChanged(QWidget* old, QWidget* now) {
  if (!Box()) return;
  auto inside = [this](QWidget* w) { return w && (w == Box() || Box()->isAncestorOf(w)); };
  if (inside(now) && !entered_) {
    savedTabStop_ = Box()->focusPolicy() & Qt::TabFocus;
    // With the box still in the tab order, Shift+Tab from a button would land on the box, and its
    // filter would send the focus straight back into the group.
    Box()->setFocusPolicy(Qt::NoFocus);
    entered_ = true;
  } else if (entered_ && inside(old) && !inside(now)) {
    entered_ = false;
    // savedTabStop_ also carries a SetTabStop call made while the focus was inside.
    Box()->setFocusPolicy(savedTabStop_ ? Qt::TabFocus : Qt::NoFocus);
  }
}

// --- TZBDBLookupCombo

// The combo's widget: opening and closing its list go through the component.
class TZBLookupComboWidget : public QComboBox {
 public:
  // Qt calls showPopup and hidePopup for mouse and keyboard alike, so overriding them catches
  // every way to open the list. DropDown and CloseUp return through the two Base methods, since
  // calling the overrides again would recurse without end. With combo_ null the widget acts as a
  // plain combo box.
  TZBLookupComboWidget(TZBDBLookupCombo* combo, QWidget* parent)
      : QComboBox(parent), combo_(combo) {}
  void showPopup() override {
    if (combo_)
      combo_->DropDown();
    else
      QComboBox::showPopup();
  }
  void hidePopup() override {
    if (combo_)
      combo_->CloseUp();
    else
      QComboBox::hidePopup();
  }
  void BaseShowPopup() { QComboBox::showPopup(); }
  void BaseHidePopup() { QComboBox::hidePopup(); }
  TZBDBLookupCombo* combo_;
};

void TZBDBLookupCombo::CreateWidget(QWidget* parent) {
  auto* combo = new TZBLookupComboWidget(this, parent);
  combo->setObjectName(ToQString(Name()));
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  Attach(combo);
  // Each item carries its key as item data, so a choice from the list needs no search of the
  // lookup table.
  Connected(QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
    if (Combo() && index >= 0) ChangeValue(FromQString(Combo()->itemData(index).toString()), true);
  }));
  // Sent on Enter and when the line loses the focus, so a typed text is committed as a whole and
  // not letter by letter.
  Connected(QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, combo, [this] {
    if (Combo()) CommitText(FromQString(Combo()->currentText()));
  }));
  // After the link's own handling of a data change: while the dataset's controls are
  // disabled the shown text is refreshed from the lookup table as well.
  ChainDataChangeHandler(DataLink(), [this] {
    // The field name is set to what it already is, just to run RefreshText.
    TzbMemTable* ds = DataLink().DataSet();
    if (ds && ds->ControlsDisabled() && lookupTable_ && lookupTable_->Active() &&
        lookupTable_->FindField(lookupField_))
      SetLookupField(lookupField_);
  });
  ShowFieldNow();
}

void TZBDBLookupCombo::BeforeDestruction() noexcept {
  // Cut before the base class tears down, so a list closing during that time no longer calls
  // CloseUp on this component.
  if (auto* w = static_cast<TZBLookupComboWidget*>(Combo())) w->combo_ = nullptr;
  TZBDataAware<TZBControl>::BeforeDestruction();
}

QComboBox* TZBDBLookupCombo::Combo() const { return static_cast<QComboBox*>(Widget()); }

bool TZBDBLookupCombo::ReadOnly() const { return Combo() && Combo()->lineEdit()->isReadOnly(); }

void TZBDBLookupCombo::SetReadOnly(bool on) {
  if (Combo()) Combo()->lineEdit()->setReadOnly(on);
}

void TZBDBLookupCombo::SetLookupTable(TzbMemTable* table) {
  lookupTable_ = Ref<TzbMemTable>(table);
  // The index name belonged to the previous table.
  createdIndex_.clear();
  RefreshText();
}

void TZBDBLookupCombo::SetLookupDisplay(const AnsiString& display) {
  lookupDisplay_ = display;
  RefreshText();
}

void TZBDBLookupCombo::SetLookupField(const AnsiString& name) {
  lookupField_ = name;
  RefreshText();
}

void TZBDBLookupCombo::SetValue(const AnsiString& value) { ChangeValue(value, false); }

// For a user's change the record must accept the edit before value_ is touched. When it refuses,
// UserChanged has already reloaded value_ from the field, and nothing more is done. Choosing the
// current key again does not start an edit. A change by program skips the question and leaves the
// record's state alone.
void TZBDBLookupCombo::ChangeValue(const AnsiString& value, bool byUser) {
  if (byUser && (value == value_ || !UserChanged())) return;
  bool changed = value != value_;
  value_ = value;
  RefreshText();
  if (changed)
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount), Variant(value_),
                        false);
}

// Looks through the lookup table record by record for the key. With value_ "7" and a record 7
// named "Oslo" the combo shows "Oslo"; without such a record it shows nothing, though value_ stays
// "7".
void TZBDBLookupCombo::RefreshText() {
  if (!Combo()) return;
  AnsiString text;
  if (lookupTable_ && lookupTable_->Active() && !value_.empty()) {
    TzbField* key = lookupTable_->FindField(lookupField_);
    TzbField* shown = lookupTable_->FindField(DisplayFieldName());
    if (key && shown) {
      // The scan moves the table's current record, which others may be using. The place is
      // restored before the controls are enabled, so they do not follow the scan.
      int64_t mark = lookupTable_->GetBookmark();
      lookupTable_->DisableControls();
      for (lookupTable_->First(); !lookupTable_->Eof(); lookupTable_->Next())
        if (key->AsString() == value_) {
          text = shown->AsString();
          break;
        }
      lookupTable_->GotoBookmark(mark);
      lookupTable_->EnableControls();
    }
  }
  Combo()->setEditText(ToQString(text));
}

void TZBDBLookupCombo::FillList() {
  // Clearing and filling change the current index; blocked, those changes send no signals from the
  // combo.
  QSignalBlocker block(Combo());
  Combo()->clear();
  if (!lookupTable_ || !lookupTable_->Active()) return;
  TzbField* key = lookupTable_->FindField(lookupField_);
  TzbField* shown = lookupTable_->FindField(DisplayFieldName());
  if (!key || !shown) return;
  lookupTable_->DisableControls();
  for (lookupTable_->First(); !lookupTable_->Eof(); lookupTable_->Next())
    Combo()->addItem(ToQString(shown->AsString()), ToQString(key->AsString()));
  // Unlike RefreshText, this leaves the table on its first record, not where it stood before.
  lookupTable_->First();
  lookupTable_->EnableControls();
}

// The result says that the text was found, not that the new key was accepted: a record that
// refuses the edit still gives true.
bool TZBDBLookupCombo::Search(const AnsiString& text) {
  TzbMemTable* table = lookupTable_.get();
  if (!LookupComboSearch(table, DisplayFieldName(), text, search_)) return false;
  if (TzbField* key = table->FindField(lookupField_)) ChangeValue(key->AsString(), true);
  return true;
}

void TZBDBLookupCombo::DropDown() {
  if (!Combo()) return;
  // FillList empties the edit line, so the typed text is saved here and put back afterwards.
  AnsiString text = FromQString(Combo()->currentText());
  if (orderByDisplay_ && lookupTable_) {
    lookupTable_->DisableControls();
    zb::Defer enable([&] { lookupTable_->EnableControls(); });
    AnsiString made;
    // The index has to be ready before FillList, which takes the records in the table's order. An
    // empty name means that this call made no index, and the name from an earlier call is kept.
    PrepareLookupDropDownIndex(lookupTable_.get(), lookupDisplay_, made);
    if (!made.empty()) createdIndex_ = made;
  }
  FillList();
  Combo()->setEditText(ToQString(text));
  static_cast<TZBLookupComboWidget*>(Combo())->BaseShowPopup();
}

void TZBDBLookupCombo::CloseUp() {
  // The commit runs inside this call, so CommitText gets from Current() the handler that applies
  // during the close-up.
  notInList_.CloseUp([this] {
    if (auto* w = static_cast<TZBLookupComboWidget*>(Combo())) {
      w->BaseHidePopup();
      CommitText(FromQString(w->currentText()));
    }
  });
}

void TZBDBLookupCombo::CommitText(const AnsiString& text) {
  if (!Combo()) return;
  // Before the list is first opened it has no items, so every text goes on to the search. Once
  // filled, with "Oslo" standing for key "7", the text "Oslo" makes the value "7".
  int index = Combo()->findText(ToQString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) {
    ChangeValue(FromQString(Combo()->itemData(index).toString()), true);
    return;
  }
  // An empty text is not a choice: the value stays as it is.
  if (text.empty() || Search(text)) return;
  bool accept = true;
  if (TLookupNotInList::Handler handler = notInList_.Current()) handler(text, accept);
  // Without a handler the text is accepted and becomes the key itself. RefreshText finds no record
  // for it and blanks the line, so the text is set again.
  if (accept) {
    ChangeValue(text, true);
    Combo()->setEditText(ToQString(text));
  } else {
    // Reloads both the key and the shown text from the field, dropping what was typed.
    ShowFieldNow();
  }
}

std::optional<TTestParam> TZBDBLookupCombo::MainProperty() const {
  return TTestParam{"Value", tkTestString, "Combo value", 0};
}

void TZBDBLookupCombo::ShowField(TzbField* field) {
  // Set directly and not through ChangeValue: showing a record must neither start an edit nor send
  // a test notification.
  value_ = field && !field->IsNull() ? field->AsString() : AnsiString();
  RefreshText();
}

void TZBDBLookupCombo::WriteField(TzbField& field) {
  // An empty key is stored as null, the counterpart of ShowField, which reads null as an empty
  // key.
  if (value_.empty())
    field.Clear();
  else
    field.SetAsString(value_);
}

// --- TZBDBText

void TZBDBText::CreateWidget(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(ToQString(Name()));
  // By default a label guesses whether its text is markup; a field value containing tags must
  // appear as written.
  label->setTextFormat(Qt::PlainText);
  Attach(label);
  ShowFieldNow();
}

AnsiString TZBDBText::Caption() const {
  auto* label = static_cast<QLabel*>(Widget());
  return label ? FromQString(label->text()) : AnsiString();
}

void TZBDBText::ShowField(TzbField* field) {
  // No null test is needed, since ShowFieldNow returns before this call when there is no widget.
  static_cast<QLabel*>(Widget())->setText(ToQString(field ? field->AsString() : AnsiString()));
}

}  // namespace zb
