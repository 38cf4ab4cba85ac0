// The data-aware wrappers offscreen: what the user types reaches the record when it is
// posted, the lookup combo's search, list order and not-in-list handling, the radio group's
// matching and focus rules, and the lines the data controls record.

#include "widgets/db_controls.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "support/classlib/test_line_capture.h"
#include "support/widgets/qt_test_app.h"

namespace {

using zb::AnsiString;
using zb::Ref;
using zb::TDataSetState;
using zb::TZBBasicClientDataSet;
using zb::TZBControl;

// A form over one record set: its window, the owner of its controls and a data source.
struct DbControlsTestForm {
  // The comma operator runs TestApplication() before the window is created, since a QWidget needs
  // a running QApplication. The window, owner and source are initialised in the order they are
  // declared below, and the dataset is built in the body.
  DbControlsTestForm()
      : window((zb::test::TestApplication(), new QWidget)),
        owner(zb::Construct<zb::TComponent>()),
        source(zb::TComponent::Create<zb::TZBDataSource>(owner.get())) {
    window->resize(400, 300);
    people = zb::Construct<TZBBasicClientDataSet>();
    people->FieldDefs().Add("ID", zb::TFieldType::ftInteger);
    people->FieldDefs().Add("NAME", zb::TFieldType::ftString, 20);
    people->FieldDefs().Add("ACTIVE", zb::TFieldType::ftBoolean);
    people->FieldDefs().Add("STATUS", zb::TFieldType::ftString, 10);
    people->FieldDefs().Add("NOTES", zb::TFieldType::ftString, 200);
    people->CreateDataSet();
    // The STATUS values are chosen for the radio group test: "A" matches an item's value,
    // "Inactive" an item's caption, and "?" neither.
    people->AppendRecord({zb::Variant(1), zb::Variant("SMITH"), zb::Variant(true), zb::Variant("A"),
                          zb::Variant("")});
    people->AppendRecord({zb::Variant(2), zb::Variant("O'NEIL"), zb::Variant(false),
                          zb::Variant("Inactive"), zb::Variant("")});
    people->AppendRecord({zb::Variant(3), zb::Variant("ADAMS"), zb::Variant(false),
                          zb::Variant("?"), zb::Variant("")});
    // Tests count on starting at record 1, so a control bound later reads SMITH, true and "A".
    people->First();
    source->SetDataSet(people.get());
  }
  // Widgets report hasFocus() only in an active window, so tests that check focus or open the list
  // call this first. A failed ASSERT returns from Show() alone; the calling test goes on.
  void Show() {
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Creates a control owned by the form's owner, with its widget inside the window, and binds it
  // to the source and then the field. The control shows the current record at once, without the
  // dataset having to move.
  template <class T>
  Ref<T> Make(const char* name, const char* field) {
    Ref<T> c = TZBControl::Make<T>(owner.get(), name, window.get());
    c->SetDataSource(source.get());
    c->SetDataField(field);
    return c;
  }
  // Declared first, so it is destroyed after the owner, the source and the dataset, unless a test
  // resets it earlier.
  std::unique_ptr<QWidget> window;
  Ref<zb::TComponent> owner;
  Ref<zb::TZBDataSource> source;
  Ref<TZBBasicClientDataSet> people;
};

// Drives three editing controls and a label through one edit: the keys change the widgets, the
// first change puts the dataset in dsEdit, and Post() collects the values into the record. Moving,
// refusing and cancelling follow on the second record.
TEST(DbControls, TypedValuesReachTheRecordOnPost) {
  DbControlsTestForm form;
  auto edit = form.Make<zb::TZBDBEdit>("DBEdit1", "NAME");
  auto memo = form.Make<zb::TZBDBMemo>("DBMemo1", "NOTES");
  auto check = form.Make<zb::TZBDBCheckBox>("DBCheckBox1", "ACTIVE");
  // The label is made through TZBPlainControl, not the form's Make(), so its source and field are
  // set by hand.
  auto text =
      zb::TZBPlainControl::Make<zb::TZBDBText>(form.owner.get(), "DBText1", form.window.get());
  text->SetDataSource(form.source.get());
  text->SetDataField("NAME");
  EXPECT_EQ(edit->Text(), "SMITH");
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(text->Caption(), "SMITH");

  // Capturing starts once the controls are bound, so the expected lines hold just what the input
  // below causes.
  zb::test::ScopedTestLineCapture capture;
  // The key lands after the existing text, so SMITH becomes SMITHY in the widget while the field
  // keeps SMITH.
  QTest::keyClicks(edit->LineEdit(), "Y");
  EXPECT_EQ(form.people->State(), TDataSetState::dsEdit);
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "SMITH");  // not before the post
  QTest::keyClicks(memo->Editor(), "a");
  // Return starts a new line in the memo. The record gets "a\nb", while the recorded line shows
  // the break as a comma: 'a,b'.
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "b");
  // ACTIVE is true on this record, so one click clears the box and is recorded as Uncheck.
  check->CheckBox()->click();
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("NAME")->AsString(), "SMITHY");
  EXPECT_EQ(form.people->FieldByName("NOTES")->AsString(), "a\nb");
  EXPECT_FALSE(form.people->FieldByName("ACTIVE")->AsBoolean());
  // The label takes no input; it follows the field, and so changes with the post.
  EXPECT_EQ(text->Caption(), "SMITHY");
  // One line per control, in the order they were changed: the memo's three keystrokes make a
  // single line with the final text.
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"DBEdit1.Text := 'SMITHY';", "DBMemo1.Text := 'a,b';",
                                      "DBCheckBox1.Uncheck;"}));

  // Scrolling shows the next record; a read-only link refuses the typing.
  form.people->Next();
  EXPECT_EQ(edit->Text(), "O'NEIL");
  edit->DataLink().ReadOnly = true;
  QTest::keyClicks(edit->LineEdit(), "Z");
  EXPECT_EQ(edit->Text(), "O'NEIL");
  // The refused key must not open an edit either, or a later move would have a change to post.
  EXPECT_EQ(form.people->State(), TDataSetState::dsBrowse);

  // Cancel drops the typing and shows the field again.
  edit->DataLink().ReadOnly = false;
  QTest::keyClicks(edit->LineEdit(), "Z");
  form.people->Cancel();
  EXPECT_EQ(edit->Text(), "O'NEIL");
}

// A lookup table of statuses and a combo over the form's STATUS field.
struct DbLookupTestForm : DbControlsTestForm {
  // The base constructor has already run, so the source and the people dataset are ready when the
  // combo is bound. The statuses are added as T, A, L, out of title order, so that a sorted list
  // can be told from an unsorted one.
  DbLookupTestForm() {
    statuses = zb::Construct<TZBBasicClientDataSet>();
    statuses->FieldDefs().Add("CODE", zb::TFieldType::ftString, 10);
    statuses->FieldDefs().Add("TITLE", zb::TFieldType::ftString, 20);
    statuses->CreateDataSet();
    statuses->AppendRecord({zb::Variant("T"), zb::Variant("Terminated")});
    statuses->AppendRecord({zb::Variant("A"), zb::Variant("Active")});
    statuses->AppendRecord({zb::Variant("L"), zb::Variant("O'NEIL leave")});
    statuses->First();
    combo = Make<zb::TZBDBLookupCombo>("Status", "STATUS");
    combo->SetLookupTable(statuses.get());
    // CODE is what the record stores and Value() returns; TITLE is what the user sees. A record
    // holding "A" therefore shows "Active".
    combo->SetLookupField("CODE");
    // The parts are separated by tabs, and the first names the field that is displayed and
    // searched.
    combo->SetLookupDisplay("TITLE\t20\tTitle");
  }
  Ref<TZBBasicClientDataSet> statuses;
  Ref<zb::TZBDBLookupCombo> combo;
};

// Wraps the standard search to see the text it is given, then closes the lookup table to show that
// the search function is no longer called.
TEST(DbLookupCombo, SearchQuotesTheTextAndAClosedTableFindsNothing) {
  DbLookupTestForm form;
  EXPECT_EQ(form.combo->Value(), "A");
  EXPECT_EQ(form.combo->Combo()->currentText(), "Active");
  std::vector<std::string> searched;
  // Records each call and hands it on, so the combo still gets a real result. The text arrives
  // with its quotes doubled but without enclosing ones: O'NEIL becomes O''NEIL.
  form.combo->SetSearchFunction(
      [&](zb::TzbMemTable& t, const AnsiString& field, const AnsiString& quoted) {
        searched.push_back(field + ":" + quoted);
        return zb::SearchLookupTableByExpression(t, field, quoted);
      });
  zb::test::ScopedTestLineCapture capture;
  // The text is just the start of the title "O'NEIL leave", yet the row is found and its code "L"
  // becomes the value.
  EXPECT_TRUE(form.combo->Search("O'NEIL"));
  EXPECT_EQ(searched, std::vector<std::string>{"TITLE:O''NEIL"});
  EXPECT_EQ(form.combo->Value(), "L");
  EXPECT_EQ(form.combo->Combo()->currentText(), "O'NEIL leave");
  // The line carries the stored code, not the title that was searched for.
  EXPECT_EQ(capture.lines, std::vector<std::string>{"Status.Value := 'L';"});
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("STATUS")->AsString(), "L");

  form.statuses->Close();
  EXPECT_FALSE(form.combo->Search("Active"));
  // Still one call: the closed table is noticed before the search function is reached, and the
  // value stays "L".
  EXPECT_EQ(searched.size(), 1u);
  EXPECT_EQ(form.combo->Value(), "L");
}

// The combo sorts its list by putting an index on the lookup table. It makes one under a name of
// ten digits at the first opening, reuses it at the next, and makes none where a fitting index
// exists.
TEST(DbLookupCombo, DropDownOrdersByTheDisplayedFieldWithOneIndex) {
  DbLookupTestForm form;
  form.Show();
  form.combo->DropDown();
  const AnsiString made = form.combo->CreatedIndexName();
  ASSERT_EQ(made.size(), 10u);
  for (char c : made) EXPECT_TRUE(c >= '0' && c <= '9');
  EXPECT_EQ(form.statuses->IndexName(), made);
  ASSERT_EQ(form.combo->Combo()->count(), 3);
  // Sorted by title, the rows added as T, A, L come out as A, L, T.
  EXPECT_EQ(form.combo->Combo()->itemText(0), "Active");
  EXPECT_EQ(form.combo->Combo()->itemText(1), "O'NEIL leave");
  EXPECT_EQ(form.combo->Combo()->itemText(2), "Terminated");
  form.combo->CloseUp();
  form.combo->DropDown();
  form.combo->CloseUp();
  EXPECT_EQ(form.combo->CreatedIndexName(), made);
  EXPECT_EQ(form.statuses->IndexName(), made);

  // A table with an index on the field keeps it and gets none.
  DbLookupTestForm other;
  // The index names the field as "title" and the table as "TITLE", so the match must ignore case.
  other.statuses->AddIndex("byTitle", "title", 0, "", "", 0);
  other.Show();
  other.combo->DropDown();
  other.combo->CloseUp();
  EXPECT_EQ(other.combo->CreatedIndexName(), "");
  EXPECT_EQ(other.statuses->IndexName(), "byTitle");
}

// Runs the same unlisted text through CloseUp() twice, refused and then accepted. The handler
// leaves accept alone in the first round, so this also shows that it starts out false.
TEST(DbLookupCombo, NotInListIsRefusedAtCloseUpUnlessTheHandlerAccepts) {
  DbLookupTestForm form;
  form.Show();
  std::vector<std::string> asked;
  bool acceptIt = false;
  form.combo->SetOnNotInList([&](const AnsiString& text, bool& accept) {
    asked.push_back(text);
    if (acceptIt) accept = true;
  });
  form.combo->DropDown();
  // Setting the edit text picks no list item, so the decision is left to CloseUp().
  form.combo->Combo()->setEditText("Retired");
  form.combo->CloseUp();
  EXPECT_EQ(asked, std::vector<std::string>{"Retired"});
  // A refusal restores both the value and the shown title, and opens no edit on the record.
  EXPECT_EQ(form.combo->Value(), "A");
  EXPECT_EQ(form.combo->Combo()->currentText(), "Active");
  EXPECT_EQ(form.people->State(), TDataSetState::dsBrowse);

  acceptIt = true;
  form.combo->DropDown();
  form.combo->Combo()->setEditText("Retired");
  form.combo->CloseUp();
  // Accepted text has no row to supply a code, so the text itself becomes the value and is stored
  // in STATUS.
  EXPECT_EQ(form.combo->Value(), "Retired");
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("STATUS")->AsString(), "Retired");
}

// Follows one group over three records, then checks where the focus goes on entry, on a record
// change and on a read-only field.
TEST(DbRadioGroup, MatchesValuesThenCaptionsAndKeepsTheFocusRight) {
  DbControlsTestForm form;
  auto other = form.Make<zb::TZBDBEdit>("DBEdit1", "NAME");
  auto group = form.Make<zb::TZBDBRadioGroup>("Status", "STATUS");
  // The first argument is the caption, the second the value compared with the field.
  group->AddItem("Active", "A");
  group->AddItem("Inactive");  // no value: compared by its caption
  EXPECT_TRUE(group->TabStop());
  EXPECT_EQ(group->ItemIndex(), 0);
  form.people->Next();
  EXPECT_EQ(group->ItemIndex(), 1);
  form.people->Next();  // "?" matches nothing
  EXPECT_EQ(group->ItemIndex(), -1);

  // Tabbing into the group on a browsing record matching no item: the first button gets
  // the focus and the record stays unmodified; the group is no tab stop while entered.
  form.Show();
  // Qt's tab order follows the creation of the widgets by default, so Tab goes from this edit,
  // made first, into the group.
  other->LineEdit()->setFocus();
  QTest::keyClick(other->LineEdit(), Qt::Key_Tab);
  EXPECT_TRUE(group->Item(0)->hasFocus());
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_EQ(form.people->State(), TDataSetState::dsBrowse);
  // The box's focus policy changes while a button inside has the focus, but TabStop() keeps
  // reporting the setting. Leaving the group gives the policy back.
  EXPECT_FALSE(group->Box()->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(group->TabStop());
  other->LineEdit()->setFocus();
  EXPECT_TRUE(group->Box()->focusPolicy() & Qt::TabFocus);

  // A record whose value leaves the focused, checked button unchecked: the focus leaves it.
  form.people->First();
  // Record 1 holds "A", so item 0 is checked and takes the group's focus.
  group->SetFocus();
  ASSERT_TRUE(group->Item(0)->hasFocus());
  form.people->Last();
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_FALSE(group->Item(0)->hasFocus());

  // On a read-only field a click or arrow key leaves the check and the focus on the
  // checked button.
  form.people->First();
  group->DataLink().ReadOnly = true;
  group->SetFocus();
  ASSERT_TRUE(group->Item(0)->hasFocus());
  QTest::keyClick(group->Item(0), Qt::Key_Down);
  // Lets posted events run first, so that a late change of check or focus would be seen here.
  zb::test::ProcessPendingEvents();
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_TRUE(group->Item(0)->hasFocus());
  // A click would normally check the button by itself; the group has to keep item 0 checked and
  // the record out of edit.
  group->Item(1)->click();
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(form.people->State(), TDataSetState::dsBrowse);

  // Editable: the click reports and reaches the record.
  group->DataLink().ReadOnly = false;
  zb::test::ScopedTestLineCapture capture;
  group->Item(1)->click();
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("STATUS")->AsString(), "Inactive");
  // The line gives the item's position, while the field receives the caption "Inactive", as this
  // item has no value.
  EXPECT_EQ(capture.lines, std::vector<std::string>{"Status.ItemIndex := 1;"});
}

// Checks the combo's completer switch, the picker's test properties, and how changes to both are
// recorded.
TEST(DbControls, ComboAndPickerHooks) {
  DbControlsTestForm form;
  auto combo = form.Make<zb::TZBDBComboBox>("DBCombo1", "STATUS");
  combo->AddItem("A");
  combo->AddItem("Inactive");
  EXPECT_TRUE(combo->ShowMatchText());
  ASSERT_NE(combo->Combo()->completer(), nullptr);
  zb::SetTestPublishedValue(*combo, "ShowMatchText", zb::Variant(false));
  EXPECT_EQ(combo->Combo()->completer(), nullptr);
  combo->SetShowMatchText(true);
  ASSERT_NE(combo->Combo()->completer(), nullptr);
  EXPECT_EQ(combo->Combo()->completer()->completionMode(), QCompleter::InlineCompletion);
  EXPECT_EQ(combo->ItemIndex(), 0);
  // No source or field is set here: the picker works unbound.
  auto picker =
      TZBControl::Make<zb::TZBDBDateTimePicker>(form.owner.get(), "Picker", form.window.get());
  EXPECT_EQ(picker->GetMainProperties(),
            (zb::TTestParamList{{"DateTime", zb::tkTestFloat, "Date time picker value", 0}}));
  EXPECT_EQ(picker->GetTestProperties().size(), 4u);  // Visible, Enabled, ReadOnly... DateTime
  // The number counts days from 30 December 1899, with the time as a fraction: 45000 is 15 March
  // 2023 and .5 is noon. The name is matched in any case.
  picker->SetTestPropertyValue("datetime", zb::Variant(45000.5));  // 15 March 2023, noon
  EXPECT_EQ(picker->Editor()->dateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
  EXPECT_DOUBLE_EQ(picker->GetTestPropertyValue("DATETIME").AsDouble(), 45000.5);

  zb::test::ScopedTestLineCapture capture;
  picker->SetDateTime(45001.0);
  picker->SetDateTime(45001.25);  // coalesced with the change before
  combo->Combo()->setCurrentIndex(1);
  // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice, so the test
  // emits it itself.
  emit combo->Combo()->activated(1);
  form.people->Post();
  EXPECT_EQ(form.people->FieldByName("STATUS")->AsString(), "Inactive");
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"Picker.DateTime := 45001.25;", "DBCombo1.ItemIndex := 1;"}));
}

}  // namespace

namespace {

// Ends the components before the widgets and then the reverse, moving the dataset after each to
// show that neither side reaches into the other once it is gone.
TEST(DbControls, ComponentsAndWidgetsEndInEitherOrder) {
  // Components first: the widgets stay usable and the dataset reaches nothing freed.
  {
    DbLookupTestForm form;
    auto group = form.Make<zb::TZBDBRadioGroup>("Status2", "STATUS");
    group->AddItem("Active", "A");
    // The raw widget pointers are fetched now, as no component will be left to ask for them.
    QComboBox* combo = form.combo->Combo();
    QWidget* box = group->Widget();
    form.Show();
    // The test drops its own references before the owner goes, so it holds none of these controls
    // when the dataset moves.
    group.reset();
    form.combo.reset();
    form.source.reset();
    form.owner.reset();
    form.people->Next();
    combo->showPopup();
    combo->hidePopup();
    box->setFocus();
    zb::test::ProcessPendingEvents();
  }
  // Widgets first: the components read empty and follow the dataset without a widget.
  {
    DbLookupTestForm form;
    auto edit = form.Make<zb::TZBDBEdit>("DBEdit1", "NAME");
    // Deleting the window deletes its child widgets, while the components live on through the
    // owner.
    form.window.reset();
    form.people->Next();
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(form.combo->Combo(), nullptr);
    // With no combo box left, opening and closing must simply do nothing.
    form.combo->DropDown();
    form.combo->CloseUp();
  }
}

}  // namespace

namespace {

// Every test property of every data control can be read by its name (any case), and the
// lists are the base list then the main property.
TEST(DbControls, TestPropertiesAnswerByName) {
  DbLookupTestForm form;
  auto group = form.Make<zb::TZBDBRadioGroup>("Group1", "STATUS");
  // The references returned by Make() are temporary, so these raw pointers rely on form.owner
  // keeping the controls alive through the loop.
  std::vector<std::pair<zb::TZBTestableControl*, std::vector<std::string>>> cases = {
      {form.Make<zb::TZBDBEdit>("E", "NAME").get(), {"Visible", "Enabled", "ReadOnly", "Text"}},
      {form.Make<zb::TZBDBMemo>("M", "NOTES").get(), {"Visible", "Enabled", "ReadOnly", "Text"}},
      {form.Make<zb::TZBDBComboBox>("C", "STATUS").get(), {"Visible", "Enabled", "ItemIndex"}},
      {form.Make<zb::TZBDBCheckBox>("B", "ACTIVE").get(), {"Visible", "Enabled", "Checked"}},
      {form.Make<zb::TZBDBDateTimePicker>("P", "ID").get(),
       {"Visible", "Enabled", "ReadOnly", "DateTime"}},
      {form.combo.get(), {"Visible", "Enabled", "ReadOnly", "Value"}},
      {group.get(), {"Visible", "Enabled", "ItemIndex"}},
  };
  for (auto& [control, names] : cases) {
    std::vector<std::string> listed;
    for (const zb::TTestParam& p : control->GetTestProperties()) {
      listed.push_back(p.Name);
      EXPECT_NO_THROW(control->GetTestPropertyValue(zb::UpperCase(p.Name)))
          << control->Name() << " " << p.Name;
    }
    // Compares whole lists, so a missing, extra or reordered property fails, with the control's
    // name in the message.
    EXPECT_EQ(listed, names) << control->Name();
  }
  EXPECT_EQ(form.combo->GetTestPropertyValue("value").AsString(), "A");
  // Setting the property must reach the line edit inside the combo box, not just the component.
  form.combo->SetTestPropertyValue("ReadOnly", zb::Variant(true));
  EXPECT_TRUE(form.combo->Combo()->lineEdit()->isReadOnly());
}

}  // namespace
