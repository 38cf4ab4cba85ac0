// The recorder of the UI test hooks and the testable control base: line forms, coalescing,
// recording off, main properties by name in any case, published properties by name and
// the two "not found" messages.

#include <gtest/gtest.h>

#include "classlib/component/published.h"
#include "classlib/ui/test_hooks.h"
#include "classlib/ui/testable_control.h"
#include "support/classlib/test_line_capture.h"

namespace zb::ui_hooks_test {

// The position of each value counts. The tests below read alBottom as 2, write 1 to get alTop and
// expect 3 to be refused, so adding or moving a value changes their results.
enum class THookTestAlign : uint8_t { alNone, alTop, alBottom };
ZB_DECLARE_ENUM_INFO(THookTestAlign);
ZB_DEFINE_ENUM_INFO(THookTestAlign, "alNone", "alTop", "alBottom")

// An edit-like control: edit base, main property "Text", published Visible, Enabled,
// ReadOnly and Align.
class THookTestEdit : public TZBTestableControl {
  ZB_RTTI(THookTestEdit, TZBTestableControl)
 public:
  AnsiString text;
  bool Visible = true;
  bool Enabled = true;
  bool ReadOnly = false;
  THookTestAlign Align = THookTestAlign::alNone;

  // What the control does when its text changes.
  void Type(const AnsiString& t) {
    text = t;
    // The index just past the edit base's own properties gives the main property's name, "Text".
    // The text is stored first so that the report carries the new value, and the closing true
    // marks the report as one that a later keystroke may replace while it is still pending.
    TestPropertyChanged(*this, GetTestPropertyName(*this, kEditTestBaseCount), Variant(text), true);
  }

 protected:
  TTestBase TestBase() const override { return TTestBase::Edit; }
  std::optional<TTestParam> MainProperty() const override {
    return TTestParam{"Text", tkTestString, "Edit text", 0};
  }
  Variant GetMainValue() override { return Variant(text); }
  // Writes the field directly instead of going through Type, so setting the main value by name
  // does not itself report a change.
  void SetMainValue(const Variant& v) override { text = VarToStr(v); }
};

// Align can be read and set by name like the other three, yet GetTestProperties does not list it:
// the list test expects four entries, namely the three Booleans and "Text".
ZB_PUBLISHED(THookTestEdit, TZBTestableControl, Published("Visible", &THookTestEdit::Visible),
             Published("Enabled", &THookTestEdit::Enabled),
             Published("ReadOnly", &THookTestEdit::ReadOnly),
             Published("Align", &THookTestEdit::Align))

Ref<THookTestEdit> MakeHookTestEdit(TComponent* form, const char* name) {
  Ref<THookTestEdit> e = TComponent::Create<THookTestEdit>(form);
  e->SetName(name);
  return e;
}

TEST(UiTestHooks, LineFormsOfTheExamples) {
  test::ScopedTestLineCapture capture;
  Ref<THookTestEdit> edit1 = MakeHookTestEdit(nullptr, "Edit1");
  Ref<THookTestEdit> button1 = MakeHookTestEdit(nullptr, "Button1");
  Ref<THookTestEdit> page = MakeHookTestEdit(nullptr, "PageControl1");
  Ref<THookTestEdit> grid = MakeHookTestEdit(nullptr, "Grid1");
  TestPropertyChanged(*edit1, "Text", Variant(AnsiString("ABC")), false);
  TestActionExecuted(*button1, "Click");
  // Without parameters an action is written as a bare "Click;". With them they follow in square
  // brackets, in the same form as the indices of a property such as Cells[2,3].
  const Variant one[] = {Variant(int32_t(1))};
  TestActionExecuted(*page, "Click", one);
  const int32_t cells[] = {2, 3};
  TestPropertyChanged(*grid, "Cells", Variant(int32_t(7)), false, cells);
  // Parameters are joined by a comma without a space, and each follows the rules for value texts,
  // so the quote in "it's" is doubled while -4 stands bare.
  const Variant twoParams[] = {Variant(AnsiString("it's")), Variant(int32_t(-4))};
  TestActionExecuted(*grid, "Find", twoParams);
  EXPECT_EQ(capture.lines, (std::vector<std::string>{
                               "Edit1.Text := 'ABC';", "Button1.Click;", "PageControl1.Click[1];",
                               "Grid1.Cells[2,3] := 7;", "Grid1.Find['it''s',-4];"}));
}

TEST(UiTestHooks, ValueTexts) {
  EXPECT_EQ(TestValueToScript(Variant(AnsiString("O'NEIL"))), "'O''NEIL'");
  EXPECT_EQ(TestValueToScript(Variant(AnsiString(""))), "''");
  // Each of the two quotes in the value is doubled, which gives four, and the enclosing pair makes
  // six.
  EXPECT_EQ(TestValueToScript(Variant(std::u16string(u"''"))), "''''''");
  // A memo's comma text is one string; its own quotes are kept, single quotes doubled.
  EXPECT_EQ(TestValueToScript(Variant(AnsiString("a,\"b c\",d'e"))), "'a,\"b c\",d''e'");
  // The value does not fit in 32 bits, so this would catch a conversion that goes through int32_t.
  EXPECT_EQ(TestValueToScript(Variant(int64_t(-12345678901))), "-12345678901");
  EXPECT_EQ(TestValueToScript(Variant(true)), "True");
  // Arrays (the keys of selected records): elements in order, each by these rules.
  EXPECT_EQ(TestValueToScript(VarArrayOf({Variant(int32_t(1)), Variant(AnsiString("a'b")),
                                          VarArrayOf({Variant(int32_t(3))})})),
            "[1,'a''b',[3]]");
  EXPECT_EQ(TestValueToScript(VarArrayOf({})), "[]");
}

// A sink alone is not enough to record: with logic testing off, a report must neither reach the
// sink nor stay behind as a pending change.
TEST(UiTestHooks, RecordingOffWritesNothingAndKeepsNothingPending) {
  std::vector<std::string> lines;
  SetTestLineSink([&](const AnsiString& l) { lines.push_back(l); });
  Ref<THookTestEdit> edit = MakeHookTestEdit(nullptr, "Edit1");
  edit->Type("A");
  TestActionExecuted(*edit, "Click");
  EXPECT_FALSE(TestPropertyChangePending());
  // Recording is turned on just for a flush. A change that had been kept while recording was off
  // would come out here and fail the last check.
  SetLogicTestingEnabled(true);
  FlushTestPropertyChange();
  SetLogicTestingEnabled(false);
  // The sink holds a reference to the local vector, so it has to be removed before the test
  // returns.
  SetTestLineSink({});
  EXPECT_TRUE(lines.empty());
}

TEST(UiTestHooks, KeystrokesCoalesceUntilSomethingElseIsReported) {
  test::ScopedTestLineCapture capture;
  Ref<THookTestEdit> edit = MakeHookTestEdit(nullptr, "Edit1");
  Ref<THookTestEdit> combo = MakeHookTestEdit(nullptr, "Combo1");
  Ref<THookTestEdit> button = MakeHookTestEdit(nullptr, "Button1");
  // Each report replaces the pending one for the same control and property, so "A", "AB" and "ABC"
  // leave one line with the last text. Nothing is written until another event or a flush arrives.
  edit->Type("A");
  edit->Type("AB");
  edit->Type("ABC");
  EXPECT_TRUE(capture.lines.empty());
  // The pending text is written before the click, which keeps the lines in the order in which the
  // user acted.
  TestActionExecuted(*button, "Click");
  edit->Type("X");
  // A change on another control also pushes out the pending 'X', and it appears after that line.
  TestPropertyChanged(*combo, "ItemIndex", Variant(int32_t(2)), false);
  edit->Type("Y");
  edit->Type("YZ");
  // "text" and "Text" count as two properties here, although reading and setting the main property
  // by name ignores case. The pending 'YZ' is therefore written, not replaced by 'q'.
  TestPropertyChanged(*edit, "text", Variant(AnsiString("q")), true);  // other name: case counts
  const int32_t idx[] = {1};
  TestPropertyChanged(*edit, "text", Variant(AnsiString("r")), true, idx);  // other indices
  // The last report has nothing after it to push it out, so without this flush the line with 'r'
  // would be missing.
  FlushTestPropertyChange();
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Edit1.Text := 'ABC';", "Button1.Click;",
                                                     "Edit1.Text := 'X';", "Combo1.ItemIndex := 2;",
                                                     "Edit1.Text := 'YZ';", "Edit1.text := 'q';",
                                                     "Edit1.text[1] := 'r';"}));
}

// A pending change is matched by the control's name and not by its object. The texts "1", "2" and
// "3" from two controls both called "Edit1" therefore shrink to one line with '3'.
TEST(UiTestHooks, SameNamedControlsOnTwoFormsAreOneOwner) {
  test::ScopedTestLineCapture capture;
  Ref<TComponent> form1 = TComponent::Create<TComponent>(nullptr);
  Ref<TComponent> form2 = TComponent::Create<TComponent>(nullptr);
  Ref<THookTestEdit> a = MakeHookTestEdit(form1.get(), "Edit1");
  Ref<THookTestEdit> b = MakeHookTestEdit(form2.get(), "Edit1");
  a->Type("1");
  b->Type("2");
  a->Type("3");
  FlushTestPropertyChange();
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Edit1.Text := '3';"}));
}

TEST(UiTestHooks, TestableControlListsAndPropertiesByName) {
  Ref<THookTestEdit> edit = MakeHookTestEdit(nullptr, "Edit1");
  Ref<ITestableControl> testable = Supports<ITestableControl>(edit.get());
  ASSERT_TRUE(testable);
  EXPECT_EQ(testable->GetTestName(), "Edit1");
  EXPECT_EQ(ITestableControl::IID.ToString(), "{1BAD1302-8974-433C-84D6-E49BFB6A22FD}");
  TTestParamList props = edit->GetTestProperties();
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[0], (TTestParam{"Visible", 3, "Visible property", 0}));
  EXPECT_EQ(props[1], (TTestParam{"Enabled", 3, "Enabled property", 0}));
  EXPECT_EQ(props[2], (TTestParam{"ReadOnly", 3, "ReadOnly property", 0}));
  // The main property follows the base's three, which is why index kEditTestBaseCount finds "Text"
  // on the next line.
  EXPECT_EQ(edit->GetMainProperties(), TTestParamList{props[3]});
  EXPECT_EQ(GetTestPropertyName(*edit, kEditTestBaseCount), "Text");

  // The main property in any case goes to the control.
  edit->SetTestPropertyValue("tEXT", Variant(AnsiString("abc")));
  EXPECT_EQ(edit->text, "abc");
  EXPECT_EQ(VarToStr(edit->GetTestPropertyValue("TEXT")), "abc");

  // Others through the published properties: Booleans as Boolean, enumerations as numbers.
  edit->Align = THookTestAlign::alBottom;
  Variant align = edit->GetTestPropertyValue("align");
  EXPECT_EQ(align.VarType(), varInteger);
  EXPECT_EQ(align.AsInteger(), 2);
  Variant ro = edit->GetTestPropertyValue("ReadOnly");
  EXPECT_EQ(ro.VarType(), varBoolean);
  edit->SetTestPropertyValue("Align", Variant(int32_t(1)));
  EXPECT_EQ(edit->Align, THookTestAlign::alTop);
  edit->SetTestPropertyValue("enabled", Variant(false));
  EXPECT_FALSE(edit->Enabled);
  // The enumeration ends at 2, so 3 is the first number out of range. It must raise an error and
  // not be stored.
  EXPECT_THROW(edit->SetTestPropertyValue("Align", Variant(int32_t(3))), EPropertyConvertError);

  // Unknown names and actions.
  try {
    // If the call does not throw, FAIL() ends the test. Otherwise the handler checks the exact
    // message.
    edit->GetTestPropertyValue("Colour");
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), "Property Colour does not exist");
  }
  EXPECT_THROW(edit->SetTestPropertyValue("Colour", Variant(int32_t(1))), EPropertyError);
  EXPECT_TRUE(edit->GetTestActions().empty());
  try {
    // The control offers no actions, so this name ends in the "not found" error. That error has
    // its own class, unlike the EPropertyError for an unknown property.
    edit->ExecuteTestAction("Click", {});
    FAIL();
  } catch (const ETestPropertyNotFound& e) {
    EXPECT_EQ(e.Message(), "Action 'Click' not found");
  }
  try {
    RaiseTestPropertyNotFound("Text");
  } catch (const ELogicTestingException& e) {
    EXPECT_EQ(e.Message(), "Property 'Text' not found");
  }
}

}  // namespace zb::ui_hooks_test
