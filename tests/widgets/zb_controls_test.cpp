// The control wrappers offscreen: enabling, the panel's reach, the guarded click, what the
// controls record and answer through the test hooks, and the two lifetimes (component and
// widget) ending in either order.

#include "widgets/zb_controls.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <memory>
#include <string>
#include <vector>

#include "support/classlib/test_line_capture.h"
#include "support/widgets/qt_test_app.h"

namespace {

using zb::TZBControl;

// A form: its window and the component that owns its controls.
struct ControlsTestForm {
  // The comma expression makes sure the application exists before the QWidget is created. Tests
  // can therefore start with a form and need no call of their own.
  ControlsTestForm()
      : window((zb::test::TestApplication(), new QWidget)), owner(zb::Construct<zb::TComponent>()) {
    owner->SetName("Form1");
  }
  // The order of these two members matters. The window is built first and destroyed last, so when
  // a form ends its owner component is released while the widgets still exist.
  std::unique_ptr<QWidget> window;
  zb::Ref<zb::TComponent> owner;
};

// Runs the call and returns the exception's text, so a test can compare messages with EXPECT_EQ. A
// call that does not throw gives "no error", which fails such a comparison readably. An exception
// not derived from std::exception passes through.
template <class T>
std::string ControlsTestError(T&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(ZbControls, EnablingSequences) {
  // E: Enabled, C: CustomEnabled; after each step the widget's state and Enabled read back.
  struct Step {
    char what;
    bool value;
    bool effective;
    bool enabledReads;
  };
  // The widget is on when both switches are on, while Enabled reads back just what was asked for.
  // In the last case Enabled goes off, custom goes off, then Enabled goes on: it reads true, but
  // the widget stays off until custom is on again.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"custom off disables, back on enables",
       {{'C', false, false, true}, {'C', true, true, true}}},
      {"Enabled false meanwhile stays off",
       {{'C', false, false, true}, {'E', false, false, false}, {'C', true, false, false}}},
      {"Enabled true while custom off waits for it",
       {{'E', false, false, false},
        {'C', false, false, false},
        {'E', true, false, true},
        {'C', true, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new controls because its first step assumes that both switches are still on.
    ControlsTestForm form;
    auto button = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Button1", form.window.get());
    auto label = TZBControl::Make<zb::TZBLabel>(form.owner.get(), "Label1", form.window.get());
    // The list type is spelled out because the two pointers have different types, and a braced
    // list of them would not deduce to their common base. Both controls run the full sequence.
    for (zb::TZBCustomEnabledControl* control :
         std::initializer_list<zb::TZBCustomEnabledControl*>{button.get(), label.get()}) {
      for (const Step& s : c.steps) {
        if (s.what == 'E')
          control->SetEnabled(s.value);
        else
          control->SetCustomEnabled(s.value);
        // QWidget::isEnabled() also turns false when a parent is disabled. The form's window stays
        // enabled, so the result here reflects the control's own switches.
        EXPECT_EQ(control->Widget()->isEnabled(), s.effective);
        EXPECT_EQ(control->Enabled(), s.enabledReads);
        // Through the published property too, as a test driver reads it.
        EXPECT_EQ(control->GetTestPropertyValue("enabled").AsBool(), s.enabledReads);
      }
    }
  }
}

TEST(ZbControls, PanelReachesItsDirectChildrenOnly) {
  ControlsTestForm form;
  // The controls all share one owner component and differ in their parent widget. The expectations
  // below therefore show that the panel's reach follows the widget tree, not component ownership.
  auto panel = TZBControl::Make<zb::TZBPanel>(form.owner.get(), "Panel1", form.window.get());
  auto direct = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Direct", panel->Widget());
  auto label = TZBControl::Make<zb::TZBLabel>(form.owner.get(), "Caption1", panel->Widget());
  auto group =
      zb::TZBPlainControl::Make<zb::TZBGroupBox>(form.owner.get(), "Group1", panel->Widget());
  // The parent of this button is the group box inside the panel, which makes it a grandchild of
  // the panel. Its custom switch is left alone.
  auto inner = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Inner", group->Widget());
  auto outside = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Outside", form.window.get());
  // Disabling the panel turns off the custom switch of its direct children and leaves their
  // Enabled value alone. Enabling it can therefore bring each child back to the state it had asked
  // for.
  panel->SetEnabled(false);
  EXPECT_FALSE(direct->CustomEnabled());
  EXPECT_FALSE(label->CustomEnabled());
  EXPECT_TRUE(direct->Enabled());  // the value asked for stays
  EXPECT_TRUE(inner->CustomEnabled());
  EXPECT_TRUE(outside->CustomEnabled());
  panel->SetEnabled(true);
  EXPECT_TRUE(direct->CustomEnabled());
  EXPECT_TRUE(direct->Widget()->isEnabled());
}

// The wrappers without hooks are components with Visible and Enabled, and no test
// interface.
TEST(ZbControls, PlainWrappersOfferNoTestHooks) {
  ControlsTestForm form;
  auto group =
      zb::TZBPlainControl::Make<zb::TZBGroupBox>(form.owner.get(), "Group1", form.window.get());
  auto image = zb::TZBPlainControl::Make<zb::TZBImage>(form.owner.get(), "Image1", group->Widget());
  auto bevel = zb::TZBPlainControl::Make<zb::TZBBevel>(form.owner.get(), "Bevel1", group->Widget());
  auto splitter =
      zb::TZBPlainControl::Make<zb::TZBSplitter>(form.owner.get(), "Splitter1", form.window.get());
  auto menu =
      zb::TZBPlainControl::Make<zb::TZBPopupMenu>(form.owner.get(), "Popup1", form.window.get());
  // An image list is created with an owner alone, as it is given no parent widget.
  auto images = zb::TComponent::Create<zb::TZBImageList>(form.owner.get());
  for (zb::TComponent* c : std::initializer_list<zb::TComponent*>{
           group.get(), image.get(), bevel.get(), splitter.get(), menu.get(), images.get()})
    EXPECT_FALSE(zb::Supports<zb::ITestableControl>(c)) << c->Name();
  zb::SetPropValue(*group, "Caption", zb::Variant(zb::AnsiString("Address")));
  EXPECT_EQ(group->Caption(), "Address");
  zb::SetPropValue(*bevel, "Visible", zb::Variant(false));
  // The window is never shown, so isVisible() would be false in any case. isVisibleTo() asks
  // whether the bevel would appear if the group did, which isolates the effect of the property.
  EXPECT_FALSE(bevel->Widget()->isVisibleTo(group->Widget()));
  EXPECT_EQ(images->Add(QPixmap(16, 16)), 0);
  // One picture was added, at index 0. Index 1 is past the end and gives a null pixmap, not an
  // error.
  EXPECT_TRUE(images->Picture(1).isNull());
  // The lookup ignores case: the component was created as "Image1".
  EXPECT_EQ(form.owner->FindComponent("image1"), image.get());
}

TEST(ZbControls, GuardedClickAndRecordedLines) {
  ControlsTestForm form;
  auto edit = TZBControl::Make<zb::TZBEdit>(form.owner.get(), "Edit1", form.window.get());
  auto button = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Button1", form.window.get());
  auto box = TZBControl::Make<zb::TZBCheckBox>(form.owner.get(), "Box1", form.window.get());
  int clicks = 0;
  button->SetOnClick([&] { ++clicks; });
  form.window->show();
  {
    zb::test::ScopedTestLineCapture capture;
    QTest::keyClicks(edit->LineEdit(), "O'N");
    EXPECT_TRUE(capture.lines.empty());  // the typing is still pending
    // The click on the button writes out the pending edit line before its own, so the log keeps
    // the order in which the user acted.
    QTest::mouseClick(button->Button(), Qt::LeftButton);
    // This click checks the box and records Box1.Check. The "check" action that follows finds
    // nothing to change, and the "Other" action then records Box1.Uncheck.
    QTest::mouseClick(box->CheckBox(), Qt::LeftButton);
    box->ExecuteTestAction("check", {});  // already checked: no change, no line
    box->ExecuteTestAction("Other", {});  // any other name unchecks
    // The lines are Pascal-like statements, so a quote inside a text is doubled: O'N becomes
    // 'O''N'.
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"Edit1.Text := 'O''N';", "Button1.Click;",
                                                       "Box1.Check;", "Box1.Uncheck;"}));
    EXPECT_EQ(clicks, 1);
    // Emptying the log lets the check at the end of this block show that the refused clicks left
    // no line.
    capture.lines.clear();
    // A hidden or switched-off button neither runs nor reports.
    button->SetEnabled(false);
    EXPECT_FALSE(button->Click());
    button->SetEnabled(true);
    button->SetVisible(false);
    EXPECT_FALSE(button->Click());
    // The test action obeys the same guard as Click(). On the hidden button it neither runs the
    // handler nor throws.
    button->ExecuteTestAction("Whatever", {});
    EXPECT_EQ(clicks, 1);
    button->SetVisible(true);
    button->SetCustomEnabled(false);  // the remembered Enabled decides
    // The widget itself is disabled at this point, yet Click() runs, because it looks at Enabled
    // and not at the custom switch. The picture button tested further down differs.
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(capture.lines, std::vector<std::string>{"Button1.Click;"});
  }
  // Recording off: nothing recorded and nothing left pending.
  zb::test::ScopedTestLineCapture after;
  // The switch outlives this call, so it has to be turned on again before the last click, which
  // expects a line.
  zb::SetLogicTestingEnabled(false);
  QTest::keyClicks(edit->LineEdit(), "x");
  // If the "x" had been left pending, the click below would write an Edit1 line ahead of its own
  // once recording is back on.
  EXPECT_FALSE(zb::TestPropertyChangePending());
  zb::SetLogicTestingEnabled(true);
  button->Click();
  EXPECT_EQ(after.lines, std::vector<std::string>{"Button1.Click;"});
}

TEST(ZbControls, PasswordEditRecordsNoSecret) {
  ControlsTestForm form;
  auto edit = TZBControl::Make<zb::TZBEdit>(form.owner.get(), "Pwd", form.window.get());
  // The mode is set before any typing, so the recorder never handles this text as plain.
  edit->SetPasswordMode(true);
  zb::test::ScopedTestLineCapture capture;
  QTest::keyClicks(edit->LineEdit(), "s3cr");
  // Typing stays pending until something else happens. No other control is used here, so the test
  // has to flush it to get the line.
  zb::FlushTestPropertyChange();
  EXPECT_EQ(capture.lines, std::vector<std::string>{"Pwd.Text := '****';"});
  // Reading through the test hook is masked just like the recording, and the property name is
  // matched without regard to case.
  EXPECT_EQ(edit->GetTestPropertyValue("TEXT").AsString(), "****");
  EXPECT_EQ(edit->Text(), "s3cr");  // the program itself reads the text
}

TEST(ZbControls, HookAnswersAndErrors) {
  ControlsTestForm form;
  auto edit = TZBControl::Make<zb::TZBEdit>(form.owner.get(), "Edit1", form.window.get());
  auto button = TZBControl::Make<zb::TZBButton>(form.owner.get(), "Button1", form.window.get());
  auto box = TZBControl::Make<zb::TZBCheckBox>(form.owner.get(), "Box1", form.window.get());
  edit->SetTestPropertyValue("text", zb::Variant(zb::AnsiString("abc")));
  EXPECT_EQ(edit->LineEdit()->text(), "abc");
  edit->SetTestPropertyValue("ReadOnly", zb::Variant(true));
  EXPECT_TRUE(edit->LineEdit()->isReadOnly());
  // An ASSERT, because the next line indexes entry 3 and must not run on a shorter list.
  ASSERT_EQ(edit->GetTestProperties().size(), 4u);  // Visible, Enabled, ReadOnly, Text
  EXPECT_EQ(edit->GetTestProperties()[3].Name, "Text");
  // An edit has one main property and a button has none.
  EXPECT_EQ(edit->GetMainProperties().size(), 1u);
  EXPECT_EQ(button->GetMainProperties().size(), 0u);
  EXPECT_EQ(box->GetTestProperties().back().Name, "Checked");
  EXPECT_EQ(ControlsTestError([&] { edit->ExecuteTestAction("Foo", {}); }),
            "Action 'Foo' not found");
  // The button has a SetCaption method, but its caption cannot be set through the test hook.
  EXPECT_EQ(ControlsTestError([&] { button->SetTestPropertyValue("Caption", zb::Variant(1)); }),
            "Property 'Caption' not found");
  // Checked can be read through the hook but not set. A script changes the box with the check
  // action instead, which is also what the recorder writes.
  EXPECT_EQ(ControlsTestError([&] { box->SetTestPropertyValue("Checked", zb::Variant(true)); }),
            "Property 'Checked' not found");
  // Reading an unknown property words its error differently from setting one: the name has no
  // quotes and the ending is "does not exist".
  EXPECT_EQ(ControlsTestError([&] { edit->GetTestPropertyValue("Nope"); }),
            "Property Nope does not exist");
  box->SetChecked(true);
  EXPECT_TRUE(box->GetTestPropertyValue("checked").AsBool());
}

TEST(ZbControls, ComponentAndWidgetEndInEitherOrder) {
  ControlsTestForm form;
  auto edit = TZBControl::Make<zb::TZBEdit>(form.owner.get(), "Edit1", form.window.get());
  // A QPointer becomes null when its widget is deleted, so the assertion below proves that the
  // widget outlived its component.
  QPointer<QLineEdit> widget = edit->LineEdit();
  zb::test::ScopedTestLineCapture capture;
  // The component goes first: typing into its widget reaches nothing.
  form.owner->RemoveComponent(*edit);
  // The owner has already let go of the edit. Dropping the local reference as well is what lets
  // the component end.
  edit = nullptr;
  ASSERT_TRUE(widget);
  QTest::keyClicks(widget.data(), "a");
  // Any change still pending would be written here, so the empty log means that the typing was not
  // picked up at all.
  zb::FlushTestPropertyChange();
  EXPECT_TRUE(capture.lines.empty());
  // The widget goes first: the component reads as empty, hidden and disabled.
  auto other = TZBControl::Make<zb::TZBEdit>(form.owner.get(), "Edit2", form.window.get());
  // Deleting a QWidget also takes it out of its parent's child list, so the window will not delete
  // it a second time.
  delete other->LineEdit();
  EXPECT_EQ(other->Text(), "");
  EXPECT_FALSE(other->Visible());
  // Setting the text without a widget must do nothing rather than touch the deleted one.
  other->SetText("ignored");
  EXPECT_FALSE(other->GetTestPropertyValue("Enabled").AsBool());
}

}  // namespace

namespace {

// Memo lines as one comma text, a combo box's change written at once after the pending
// typing, spin steps coalesced.
TEST(ZbControls, MemoComboAndSpinRecordings) {
  ControlsTestForm form;
  auto memo = TZBControl::Make<zb::TZBMemo>(form.owner.get(), "Memo1", form.window.get());
  auto combo = TZBControl::Make<zb::TZBComboBox>(form.owner.get(), "Combo1", form.window.get());
  auto spin = TZBControl::Make<zb::TZBSpinEdit>(form.owner.get(), "Spin1", form.window.get());
  // The items are added before the capture starts. Adding the first item to an empty combo box
  // already changes its current index, and that must not reach the log.
  combo->Combo()->addItems({"Weekly", "Biweekly", "Monthly"});
  form.window->show();
  zb::test::ScopedTestLineCapture capture;
  // The keys up to the final O'N give three memo lines and stay one pending change. The combo
  // box's change then forces them out as a single Memo1.Text line.
  QTest::keyClicks(memo->Editor(), "a b");
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "c,d");
  QTest::keyClick(memo->Editor(), Qt::Key_Return);
  QTest::keyClicks(memo->Editor(), "O'N");
  combo->SetTestPropertyValue("ITEMINDEX", zb::Variant(2));
  // Two steps up from 0 give one line with the final value 2, not one line per step.
  QTest::keyClick(spin->Spin(), Qt::Key_Up);
  QTest::keyClick(spin->Spin(), Qt::Key_Up);
  // Nothing follows the spin steps, so their pending line has to be flushed by hand.
  zb::FlushTestPropertyChange();
  // The comma text quotes the lines with a blank or a comma; the line doubles the quote.
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"Memo1.Text := '\"a b\",\"c,d\",O''N';",
                                      "Combo1.ItemIndex := 2;", "Spin1.Value := 2;"}));
  EXPECT_EQ(combo->ItemIndex(), 2);
  // The comma text is parsed back into memo lines: x,"y z" becomes the two lines x and y z, and
  // reading the property gives the same comma text again.
  memo->SetTestPropertyValue("text", zb::Variant(zb::AnsiString("x,\"y z\"")));
  EXPECT_EQ(memo->Editor()->toPlainText(), "x\ny z");
  EXPECT_EQ(memo->GetTestPropertyValue("Text").AsString(), "x,\"y z\"");
  EXPECT_EQ(spin->GetTestProperties()[3].Name, "Value");
}

}  // namespace

namespace {

// The remaining recorders: radio button, radio group, tab control, list view, and the
// picture button's click guarded by the widget's own state.
TEST(ZbControls, RadioTabListAndBitBtnRecordings) {
  ControlsTestForm form;
  auto radio = TZBControl::Make<zb::TZBRadioButton>(form.owner.get(), "Radio1", form.window.get());
  auto group = TZBControl::Make<zb::TZBRadioGroup>(form.owner.get(), "Group1", form.window.get());
  auto tabs = TZBControl::Make<zb::TZBTabControl>(form.owner.get(), "Tabs1", form.window.get());
  auto list = TZBControl::Make<zb::TZBListView>(form.owner.get(), "List1", form.window.get());
  auto bit = TZBControl::Make<zb::TZBBitBtn>(form.owner.get(), "BitBtn1", form.window.get());
  for (const char* item : {"Single", "Married"}) group->AddItem(item);
  // The first tab added to a QTabBar becomes the current one, so index 0 is active before the
  // capture and the Click action below is a real change.
  tabs->TabBar()->addTab("One");
  tabs->TabBar()->addTab("Two");
  list->List()->addItems({"A", "B", "C"});
  form.window->show();
  int clicks = 0;
  bit->SetOnClick([&] { ++clicks; });
  zb::test::ScopedTestLineCapture capture;
  // The radio button takes this unknown action name as a check, unlike the edit, which throws for
  // a name it does not know.
  radio->ExecuteTestAction("anything", {});
  // A real mouse click on the second item is recorded as the group's new index, not as a click on
  // the item.
  QTest::mouseClick(group->Item(1), Qt::LeftButton);
  // The argument is the zero-based tab index, and it appears in brackets in the recorded line.
  tabs->ExecuteTestAction("Click", std::vector<zb::Variant>{zb::Variant(1)});
  list->ExecuteTestAction("Select", std::vector<zb::Variant>{zb::Variant(2)});
  // The Qt button is disabled directly, behind the wrapper's back, and Click() still refuses. It
  // looks at the widget's own state, not at a remembered Enabled.
  bit->Button()->setEnabled(false);
  EXPECT_FALSE(bit->Click());
  bit->Button()->setEnabled(true);
  bit->SetVisible(false);
  EXPECT_FALSE(bit->Click());
  bit->SetVisible(true);
  EXPECT_TRUE(bit->Click());
  EXPECT_EQ(clicks, 1);
  // BitBtn1.Click appears once because the two refused clicks are not recorded. The lines stand in
  // the order of the actions above.
  EXPECT_EQ(capture.lines,
            (std::vector<std::string>{"Radio1.Check;", "Group1.ItemIndex := 1;", "Tabs1.Click[1];",
                                      "List1.Select[2];", "BitBtn1.Click;"}));
  group->SetTestPropertyValue("itemindex", zb::Variant(0));
  EXPECT_TRUE(group->Item(0)->isChecked());
  EXPECT_EQ(group->GetTestPropertyValue("ItemIndex").AsInteger(), 0);
  // The tab is still at 1 from the Click action. As the next check shows, ActiveTab can be read
  // but not set.
  EXPECT_EQ(tabs->GetTestPropertyValue("activetab").AsInteger(), 1);
  EXPECT_EQ(ControlsTestError([&] { tabs->SetTestPropertyValue("ActiveTab", zb::Variant(0)); }),
            "Property 'ActiveTab' not found");
  EXPECT_EQ(list->GetTestProperties().size(), 3u);  // the edit base, no main property
  EXPECT_TRUE(list->GetTestPropertyValue("ReadOnly").AsBool());
}

}  // namespace
