// The product controls offscreen: both read-only kinds with the security switch and its
// colour, the veto, "~" captions, the data-aware edit as security element with its
// capitalize item, the lookup combo's table editor and the code values of a coded field.

#include "gui/controls/qx_controls.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include "classlib/component/class_registry.h"
#include "classlib/component/published.h"
#include "dictionary/codes/field_code_values.h"
#include "dictionary/generated/temporary_tables.h"
#include "gui/models/controls/global_lookup_handler.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/gui/product_controls_form.h"

namespace qx {
namespace {

using test::ProductControlsForm;

// Reads the switch by its published name, so the loops below can treat unrelated control classes
// alike through the base component.
bool ProductSecurityROOf(zb::TComponent& c) { return zb::GetPropValue(c, "SecurityRO").AsBool(); }
void ProductSetSecurityROOf(zb::TComponent& c, bool on) {
  zb::SetPropValue(c, "SecurityRO", zb::Variant(on));
}
bool ProductReadOnlyOf(zb::TComponent& c) { return zb::GetPropValue(c, "ReadOnly").AsBool(); }
void ProductSetReadOnlyOf(zb::TComponent& c, bool on) {
  zb::SetPropValue(c, "ReadOnly", zb::Variant(on));
}
// Not every control publishes a Color. GetPropInfo gives null then and the result is 0, which
// cannot be told apart from a real colour of value 0, so absence has to be tested through
// GetPropInfo itself.
zb::TColor ProductColorOf(zb::TComponent& c) {
  const zb::TPropInfo* p = zb::GetPropInfo(c, "Color");
  return p ? zb::TColor(zb::GetOrdProp(c, *p)) : 0;
}

// The value kind: every member, through its published properties.
TEST(ProductControls, ValueKindReadOnlyAndColour) {
  ProductControlsForm form;
  // Each control is paired with a question to its own widget, since the classes share no accessor
  // for it. The lambdas capture the local references by reference and so may run only inside this
  // test.
  std::vector<std::pair<zb::Ref<zb::TZBControl>, std::function<bool()>>> controls;
  auto edit = form.Make<TqxEdit>("edit");
  auto dbEdit = form.Make<TqxDBEdit>("dbEdit", "NAME");
  auto memo = form.Make<TqxMemo>("memo");
  auto dbMemo = form.Make<TQxDBMemo>("dbMemo", "NOTES");
  auto spin = form.Make<TqxSpinEdit>("spin");
  auto picker = form.Make<TqxDBDateTimePicker>("picker", "HIRED");
  auto combo = form.Make<TqxDBComboBox>("dbCombo", "STATUS");
  // What the widget itself says about being read-only.
  controls.push_back({edit, [&] { return edit->LineEdit()->isReadOnly(); }});
  controls.push_back({dbEdit, [&] { return dbEdit->LineEdit()->isReadOnly(); }});
  controls.push_back({memo, [&] { return memo->Editor()->isReadOnly(); }});
  controls.push_back({dbMemo, [&] { return dbMemo->Editor()->isReadOnly(); }});
  controls.push_back({spin, [&] { return spin->ReadOnly(); }});
  controls.push_back({picker, [&] { return picker->ReadOnly(); }});
  // For the combo the answer comes from its data link: read-only here means that the link refuses
  // modification.
  controls.push_back({combo, [&] { return !combo->DataLink().CanModify(); }});
  for (auto& [c, widgetReadOnly] : controls) {
    SCOPED_TRACE(c->Name());
    EXPECT_FALSE(ProductSecurityROOf(*c));  // off after construction, never stored
    EXPECT_FALSE(zb::GetPropInfo(*c, "SecurityRO")->IsStored(*c));
    // One round of the switch has to move four things together: the published ReadOnly, the
    // widget's own state, the colour to button face, and all of them back again when it goes off.
    ProductSetSecurityROOf(*c, true);
    EXPECT_TRUE(ProductReadOnlyOf(*c));
    EXPECT_TRUE(widgetReadOnly());
    EXPECT_EQ(ProductColorOf(*c), kClBtnFace);
    ProductSetSecurityROOf(*c, false);
    EXPECT_FALSE(ProductReadOnlyOf(*c));
    EXPECT_FALSE(widgetReadOnly());
    EXPECT_EQ(ProductColorOf(*c), kClWindow);
    // The designer's wish holds through the switch.
    ProductSetReadOnlyOf(*c, true);
    // ReadOnly is already true when the switch goes on and off. A control that kept a single flag
    // for both would come out writable here, so the two reasons for being read-only must be held
    // apart.
    ProductSetSecurityROOf(*c, true);
    ProductSetSecurityROOf(*c, false);
    EXPECT_TRUE(ProductReadOnlyOf(*c));
    EXPECT_TRUE(widgetReadOnly());
    // Clears the designer's setting again, so the palette check after the loop sees an edit that
    // is read-only through the security switch alone.
    ProductSetReadOnlyOf(*c, false);
  }
  // The colour reaches the widget's palette.
  ProductSetSecurityROOf(*edit, true);
  // Compared with the application's palette and not with a fixed RGB value, so the check holds
  // under whatever style or theme the test runs.
  EXPECT_EQ(edit->LineEdit()->palette().color(QPalette::Base),
            QApplication::palette().color(QPalette::Button));
}

// The enabled kind: ReadOnly is not Enabled, the switch enables only what it disabled.
TEST(ProductControls, EnabledKindKeepsWhatCodeDisabled) {
  ProductControlsForm form;
  auto button = form.Make<TqxButton>("button");
  auto bitBtn = form.Make<TqxBitBtn>("bitBtn");
  auto speed = form.Make<TqxSpeedButton>("speed");
  auto check = form.Make<TqxCheckBox>("check");
  auto radio = form.Make<TqxRadioButton>("radio");
  auto group = form.Make<TqxRadioGroup>("group");
  auto combo = form.Make<TqxComboBox>("combo");
  std::vector<zb::Ref<zb::TZBControl>> all = {button, bitBtn, speed, check, radio, group, combo};
  for (auto& c : all) {
    SCOPED_TRACE(c->Name());
    EXPECT_FALSE(zb::GetPropInfo(*c, "ReadOnly")->IsStored(*c));
    // For these controls the switch acts through Enabled: on disables the control and makes
    // ReadOnly read true, off enables it again.
    ProductSetSecurityROOf(*c, true);
    EXPECT_FALSE(c->Enabled());
    EXPECT_TRUE(ProductReadOnlyOf(*c));
    ProductSetSecurityROOf(*c, false);
    EXPECT_TRUE(c->Enabled());
    // The control is already disabled when the switch goes on, so the switch has disabled nothing
    // itself and must leave it disabled when it goes off. Restoring Enabled to true without
    // remembering this would undo what the code had set.
    c->SetEnabled(false);  // disabled by code
    ProductSetSecurityROOf(*c, true);
    ProductSetSecurityROOf(*c, false);
    EXPECT_FALSE(c->Enabled());
    c->SetEnabled(true);
  }
  // Group boxes, radio buttons and check boxes keep their colour; the combo takes it.
  ProductSetSecurityROOf(*combo, true);
  EXPECT_EQ(ProductColorOf(*combo), kClBtnFace);
  // The check box publishes no Color property at all, hence the test for null instead of a
  // comparison of colours.
  EXPECT_EQ(zb::GetPropInfo(*check, "Color"), nullptr);
}

TEST(ProductControls, TheHandlerCanRefuseTheSwitch) {
  ProductControlsForm form;
  auto bitBtn = form.Make<TqxBitBtn>("bitBtn");
  auto group = form.Make<TqxDBRadioGroup>("group", "STATUS");
  bool allow = false;
  int asked = 0;
  // The handler gets the component, the requested value and a verdict, the last two by reference.
  // Setting the verdict to false keeps the old state; the counter shows that each assignment asks
  // once.
  auto handler = [&](zb::TComponent&, bool&, bool& ok) {
    ++asked;
    ok = allow;
  };
  bitBtn->SetOnSetSecurityRO(handler);
  group->SetOnSetSecurityRO(handler);
  bitBtn->SetSecurityRO(true);
  group->SetSecurityRO(true);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(bitBtn->SecurityRO());
  EXPECT_TRUE(bitBtn->Enabled());
  EXPECT_FALSE(group->SecurityRO());
  EXPECT_FALSE(group->ReadOnly());
  // The refusal must reach the data link as well: a group that reported itself writable while its
  // link blocked changes would be only half switched.
  EXPECT_TRUE(group->DataLink().CanModify());
  // A handler may also change the value.
  group->SetOnSetSecurityRO([](zb::TComponent&, bool& v, bool&) { v = !v; });
  // Off is requested while the switch is already off, and the handler turns false into true, so it
  // ends up on. The setter therefore may not return early on an unchanged value before it has
  // asked the handler.
  group->SetSecurityRO(false);
  EXPECT_TRUE(group->SecurityRO());
  EXPECT_TRUE(group->ReadOnly());
  EXPECT_FALSE(group->DataLink().CanModify());
}

TEST(ProductControls, TildeCaptionsShowTheWordMaroonAndBold) {
  ProductControlsForm form;
  auto label = form.Make<TqxLabel>("label");
  auto box = form.MakePlain<TqxGroupBox>("box");
  auto group = form.Make<TqxRadioGroup>("group");
  label->SetCaption("~Word");
  box->SetCaption("~Word");
  group->SetCaption("~Word");
  // Caption gives back the raw text with its "~", while LabelText and the widget carry the
  // stripped word. Code that reads a caption and sets it again thus keeps the emphasis.
  EXPECT_EQ(label->Caption(), "~Word");
  EXPECT_EQ(label->LabelText(), "Word");
  EXPECT_EQ(label->Label()->text(), "Word");
  EXPECT_EQ(static_cast<QGroupBox*>(box->Widget())->title(), "Word");
  EXPECT_EQ(group->Box()->title(), "Word");
  // The form is offscreen, and Qt may put off resolving a widget's style until it is polished.
  // Forcing that first makes the font and palette read below the final ones.
  label->Label()->ensurePolished();
  EXPECT_TRUE(label->Label()->font().bold());
  EXPECT_EQ(label->Label()->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  // A caption without the mark must also take the bold font away again, not merely replace the
  // text.
  label->SetCaption("Plain");
  label->Label()->ensurePolished();
  EXPECT_EQ(label->Label()->text(), "Plain");
  EXPECT_FALSE(label->Label()->font().bold());
}

// The data-aware edit.

QAction* ProductMenuItem(QMenu& menu, const char* name) {
  // Searches by object name, which stays the same when the caption is changed. Only the menu's own
  // actions are looked at, not those of submenus; null means that there is no such item.
  for (QAction* a : menu.actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

// The text has to match exactly, including the "&" that marks the mnemonic.
QAction* ProductMenuItemByText(QMenu& menu, const char* text) {
  for (QAction* a : menu.actions())
    if (a->text() == QLatin1String(text)) return a;
  return nullptr;
}

TEST(ProductControls, DataEditIsTheSecurityElementOfItsField) {
  ProductControlsForm form;
  auto edit = form.Make<TqxDBEdit>("dbEdit", "NAME");
  zb::Ref<ISecurityElement> element = zb::Supports<ISecurityElement>(edit.get());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->GetElementTypeCode(), "F");
  // The tag is built from the table and the field, joined by a colon. An edit without a data
  // field, like the one at the end of this test, has an empty tag.
  EXPECT_EQ(element->GetElementTag(), "People:NAME");
  EXPECT_EQ(element->GetAtom(), nullptr);
  element->SetElementState("R");
  EXPECT_TRUE(edit->SecurityRO());
  EXPECT_TRUE(edit->LineEdit()->isReadOnly());
  // "Y" lifts the restriction that "R" set. The state then reads back as an empty string, not as
  // the "Y" that was passed in.
  element->SetElementState("Y");
  EXPECT_FALSE(edit->SecurityRO());
  EXPECT_EQ(element->GetElementState(), "");
  auto loose = form.Make<TqxDBEdit>("loose");
  EXPECT_EQ(zb::Supports<ISecurityElement>(loose.get())->GetElementTag(), "");
}

TEST(ProductControls, CapitalizeItemCheckedByTheFieldsText) {
  ProductControlsForm form;
  auto name = form.Make<TqxDBEdit>("name", "NAME");
  auto id = form.Make<TqxDBEdit>("id", "ID");
  struct Case {
    int record;  // 1 "john smith", 2 "Mary Jones"
    bool checked;
  } cases[] = {{1, false}, {2, true}, {1, false}};
  // Record 1 is visited twice, so a check mark left over from record 2 would show up as a failure.
  for (const Case& c : cases) {
    form.people->SetRecNo(c.record);
    // A new menu for each round, because BuildPopupMenu adds its items to the menu it is given.
    QMenu menu;
    name->BuildPopupMenu(menu);
    QAction* item = ProductMenuItem(menu, "qxCapitalizeFirstLetter");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Capitalize first letter");
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+T"));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->isChecked(), c.checked) << c.record;
    EXPECT_NE(ProductMenuItemByText(menu, "Select &all"), nullptr);  // then the edit actions
  }
  QMenu idMenu;
  id->BuildPopupMenu(idMenu);
  EXPECT_FALSE(
      ProductMenuItem(idMenu, "qxCapitalizeFirstLetter")->isEnabled());  // not a text field

  // Switched on: the record is edited and the capitalized text written to the field.
  form.people->SetRecNo(1);
  name->ToggleCapitalize();
  EXPECT_EQ(name->PictureMask(), CapitalizeMask());
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "John Smith");
  // Posts "John Smith", so the next toggle starts from a stored record and has to open an edit of
  // its own.
  form.people->Post();
  // Off again: lower case.
  name->ToggleCapitalize();
  EXPECT_EQ(name->PictureMask(), "");
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "john smith");
  // Drops the lower-case text, so record 1 keeps the posted "John Smith" and the move to record 3
  // starts with no edit pending.
  form.people->Cancel();
  // Typing follows the mask.
  form.people->SetRecNo(3);  // "ADAMS" satisfies it: the mask is on
  EXPECT_EQ(name->PictureMask(), CapitalizeMask());
  name->LineEdit()->setFocus();
  name->LineEdit()->setText("");
  // The keys arrive one at a time, so the mask works on a growing text: the "v" at the start and
  // the "d" after the space become capitals, the other letters stay as typed.
  QTest::keyClicks(name->LineEdit(), "van dyke");
  EXPECT_EQ(name->Text(), "Van Dyke");
}

// The lookup combo's table editor.

class TEDIT_CO_STATES : public zb::TComponent {
  ZB_RTTI(TEDIT_CO_STATES, zb::TComponent)
};
ZB_PUBLISHED(TEDIT_CO_STATES, zb::TComponent)

class QxLookupHandlingForm : public zb::TComponent, public virtual IGlobalLookupHandler {
  ZB_RTTI(QxLookupHandlingForm, zb::TComponent)
  ZB_INTERFACES(zb::TComponent, IGlobalLookupHandler)

 public:
  // Only the address of the class is kept, and the test compares it with StaticClass(); it stays
  // null until the first call.
  void EditLookupTable(const zb::RttiClass& editorClass) override { opened = &editorClass; }
  const zb::RttiClass* opened = nullptr;
};
ZB_PUBLISHED(QxLookupHandlingForm, zb::TComponent)

TEST(ProductControls, LookupOnCoSuiNbrOpensTheStatesEditor) {
  // Registered before the combo is asked for its editor class and unregistered at the end, so the
  // registry is left without it for the tests that follow.
  zb::RegisterClass(TEDIT_CO_STATES::StaticClass());
  ProductControlsForm form;
  auto combo = form.Make<TqxDBLookupCombo>("combo", "ID");
  combo->SetLookupField("CO_SUI_NBR");
  EXPECT_EQ(combo->LookupTableEditorClass(), &TEDIT_CO_STATES::StaticClass());
  QMenu menu;
  combo->BuildPopupMenu(menu);
  QAction* item = ProductMenuItem(menu, "qxEditLookupTable");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Edit lookup table");
  EXPECT_TRUE(item->isEnabled());
  // Nobody in the owner chain handles it: the assertion.
  EXPECT_THROW(combo->EditLookupTable(), zb::EAssertionFailed);
  // A handling form owning the combo gets the class.
  zb::Ref<QxLookupHandlingForm> handler = zb::TComponent::Create<QxLookupHandlingForm>(nullptr);
  // The owner is the handler while the parent widget is still the form's window. The search for a
  // handler follows owners, not widgets, which is why this combo finds one and the first does not.
  auto owned = zb::TZBControl::Make<TqxDBLookupCombo>(handler.get(), "owned", form.window.get());
  owned->SetLookupField("CO_SUI_NBR");
  owned->EditLookupTable();
  EXPECT_EQ(handler->opened, &TEDIT_CO_STATES::StaticClass());
  // Switched off, or without an editor class, the item is disabled.
  combo->SetLookupTableEditorEnabled(false);
  combo->SetLookupTableEditorCaption("Edit states");
  QMenu off;
  combo->BuildPopupMenu(off);
  EXPECT_EQ(ProductMenuItem(off, "qxEditLookupTable")->text(), "Edit states");
  EXPECT_FALSE(ProductMenuItem(off, "qxEditLookupTable")->isEnabled());
  // Switched on again first, so that the disabled item in the next menu can only come from the
  // lookup field "NAME", which has no editor class.
  combo->SetLookupTableEditorEnabled(true);
  combo->SetLookupField("NAME");
  QMenu none;
  combo->BuildPopupMenu(none);
  EXPECT_FALSE(ProductMenuItem(none, "qxEditLookupTable")->isEnabled());
  zb::UnRegisterClass(TEDIT_CO_STATES::StaticClass());
}

// Code values of a coded field, for a temporary table through the table it mirrors.
class ProductControlCodeLists : public test::DictionaryOnFakeDB {};

TEST_F(ProductControlCodeLists, ACodedFieldOfATemporaryTableListsItsCodeValues) {
  ProductControlsForm form;
  Ref<TddTable> tmp = TTMP_CO::ClassType().Create(nullptr);
  tmp->FieldDefs().Add("CO_NBR", zb::TFieldType::ftInteger);
  // The last argument makes the field required, and that is what later denies the combo its clear
  // key.
  tmp->FieldDefs().Add("SUMMARIZE_SUI", zb::TFieldType::ftString, 1, true);
  tmp->FieldDefs().Add("NAME", zb::TFieldType::ftString, 20);
  tmp->CreateDataSet();
  tmp->AppendRecord({zb::Variant(1), zb::Variant("N"), zb::Variant("Acme")});
  auto source = zb::TComponent::Create<zb::TZBDataSource>(form.owner.get());
  auto combo = zb::TZBControl::Make<TqxDBComboBox>(form.owner.get(), "combo", form.window.get());
  auto group = zb::TZBControl::Make<TqxDBRadioGroup>(form.owner.get(), "group", form.window.get());
  auto plain = zb::TZBControl::Make<TqxDBComboBox>(form.owner.get(), "plain", form.window.get());
  combo->SetDataField("SUMMARIZE_SUI");
  group->SetDataField("SUMMARIZE_SUI");
  plain->SetDataField("NAME");
  combo->SetDataSource(source.get());
  group->SetDataSource(source.get());
  plain->SetDataSource(source.get());
  // The fields were named and the source attached while there was no data set. The code lists can
  // be filled only now, when the links can reach the field and its table.
  source->SetDataSet(tmp.get());  // the link becomes active
  ASSERT_EQ(combo->Combo()->count(), 2);
  EXPECT_EQ(combo->Combo()->itemText(0), "Yes");
  EXPECT_EQ(combo->Combo()->itemText(1), "No");
  // Codes run parallel to the items: index 0 is "Yes" with "Y", index 1 is "No" with "N". The
  // record holds "N", so both controls stand at index 1.
  EXPECT_EQ(combo->Codes(), (std::vector<AnsiString>{"Y", "N"}));
  EXPECT_EQ(combo->Combo()->currentIndex(), 1);  // "N"
  EXPECT_FALSE(combo->AllowClearKey());          // a required field
  EXPECT_FALSE(combo->Combo()->isEditable());
  EXPECT_EQ(group->ItemCount(), 2);
  EXPECT_EQ(group->Item(0)->text(), "Yes");
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(plain->Combo()->count(), 0);  // not a coded field: nothing changes
  // Choosing "Yes" stores its code.
  combo->Combo()->setCurrentIndex(0);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it by hand to start the edit.
  emit combo->Combo()->activated(0);
  EXPECT_EQ(tmp->State(), zb::TDataSetState::dsEdit);
  EXPECT_TRUE(combo->DataLink().IsModified());
  EXPECT_EQ(combo->Combo()->currentIndex(), 0);
  tmp->Post();
  EXPECT_EQ(tmp->FieldByName("SUMMARIZE_SUI")->AsString(), "Y");
  // The radio group was not touched; it follows because it shares the data source with the combo.
  EXPECT_EQ(group->ItemIndex(), 0);
  // The table is declared after the form and so is released before it, while the source belongs to
  // the form's owner. Detaching first leaves the source with no table to refer to.
  source->SetDataSet(nullptr);
}

}  // namespace
}  // namespace qx
