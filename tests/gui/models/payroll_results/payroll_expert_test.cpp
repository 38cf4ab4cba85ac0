// The Payroll Expert dialog: the control each kind gets, what OK writes, and that any other
// close is a silent abort.
#include "gui/models/payroll_results/payroll_expert.h"

#include "classlib/base/exception.h"
#include "support/gui/models/payroll_result_fakes.h"

namespace qx::test {
namespace {

using zb::Variant;

// One posted row whose CODE is "N". Tests compare against that starting value to see whether an
// answer was written or left out.
Ref<TqxClientDataSet> PayrollExpertKindsTable() {
  Ref<TqxClientDataSet> t = zb::Construct<TqxClientDataSet>();
  t->DefaultAsOfDate = false;
  t->FieldDefs().Add("CODE", zb::TFieldType::ftString, 1);
  t->FieldDefs().Add("NOTE", zb::TFieldType::ftMemo);
  t->FieldDefs().Add("DAY", zb::TFieldType::ftDateTime);
  t->CreateDataSet();
  t->Append();
  t->FieldByName("CODE")->SetAsString("N");
  t->Post();
  return t;
}

// The first parameter names the field that receives the answer. A combo box then takes lines of
// caption, tab and value; a radio group takes a count, an array of captions and an array of
// values. Radio captions gain a leading "&" for the accelerator key, so "Yes" is shown as "&Yes",
// while the values stay unchanged.
TEST(PayrollExpert, EachKindGetsItsControlAndOkWritesTheAnswer) {
  struct Case {
    const char* name;
    TExpertValueKind kind;
    std::vector<Variant> params;
    Variant answer;
    // Radio groups grow with their choices: 41 high for two, 49 for three.
    int32_t top, left, width, height;
    const char* field;              // written field, "" for none
    Variant written;                // its value afterwards
    std::vector<AnsiString> items;  // "caption=value"
  } cases[] = {
      {"combo",
       TExpertValueKind::ComboBox,
       {Variant("CODE"), Variant("Yes\tY\r\nNo\tN")},
       Variant("Y"),
       200,
       16,
       193,
       21,
       "CODE",
       Variant("Y"),
       {"Yes=Y", "No=N"}},
      {"date",
       TExpertValueKind::DatePicker,
       {Variant("DAY")},
       Variant::Date(46000),
       200,
       16,
       193,
       21,
       "DAY",
       Variant::Date(46000),
       {}},
      {"two radios",
       TExpertValueKind::RadioGroup,
       {Variant("CODE"), Variant(2), zb::VarArrayOf({Variant("Yes"), Variant("No")}),
        zb::VarArrayOf({Variant("Y"), Variant("N")})},
       Variant("Y"),
       184,
       16,
       193,
       41,
       "CODE",
       Variant("Y"),
       {"&Yes=Y", "&No=N"}},
      {"three radios",
       TExpertValueKind::RadioGroup,
       {Variant("CODE"), Variant(3), zb::VarArrayOf({Variant("A"), Variant("B"), Variant("C")}),
        zb::VarArrayOf({Variant("A"), Variant("B"), Variant("C")})},
       Variant("N"),
       184,
       16,
       193,
       49,
       "CODE",
       Variant("N"),
       {"&A=A", "&B=B", "&C=C"}},
      {"memo",
       TExpertValueKind::Memo,
       {Variant("NOTE")},
       Variant("line 1\r\nline 2"),
       184,
       0,
       225,
       49,
       "NOTE",
       Variant("line 1\r\nline 2"),
       {}},
      {"edit",
       TExpertValueKind::Edit,
       {Variant("CODE")},
       Variant("Q"),
       200,
       16,
       193,
       21,
       "CODE",
       Variant("Q"),
       {}},
      {"empty edit",
       TExpertValueKind::Edit,
       {Variant("CODE")},
       Variant(""),
       200,
       16,
       193,
       21,
       "CODE",
       Variant::Null(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own table, dialog and script, so no answer or written field carries over
    // into the next one.
    Ref<TqxClientDataSet> table = PayrollExpertKindsTable();
    TPayroll_Expert dialog;
    // The dialog writes through this data source, so it has to be connected before the question is
    // asked.
    dialog.DataSource().SetDataSet(table.get());
    ScriptedPayrollExpert script;
    script.Add(zb::mrOk, c.answer);
    Variant result;
    dialog.AskValue(c.kind, "Pick one", result, c.params);
    ASSERT_EQ(script.controls.size(), 1u);
    const TExpertControl& control = script.controls[0];
    EXPECT_EQ(script.messages[0], "Pick one");
    // The order here is top, left, width, height, as in the case table.
    EXPECT_EQ((std::vector<int32_t>{control.Top, control.Left, control.Width, control.Height}),
              (std::vector<int32_t>{c.top, c.left, c.width, c.height}));
    std::vector<AnsiString> items;
    for (const TExpertItem& i : control.Items) items.push_back(i.Caption + "=" + i.Value);
    EXPECT_EQ(items, c.items);
    // In the "empty edit" case the field held "N" before, so Null shows that an empty answer
    // clears the field and is stored as Null, not as an empty string.
    EXPECT_EQ(table->FieldByName(c.field)->Value(), c.written);
    EXPECT_EQ(dialog.Control(), nullptr);  // freed after OK
  }
}

// The script records the heights while the dialog is up. The label goes from 65 to 113 and the
// bevel from 176 to 224, both by 48, and both must be back afterwards so that a later question on
// the same dialog finds the normal layout.
TEST(PayrollExpert, MessageOnlyGrowsTheLabelWhileShown) {
  TPayroll_Expert dialog;
  ScriptedPayrollExpert script;
  script.Add(zb::mrOk);
  Variant result;
  // This kind has no field to write, so it works with empty parameters and without a data source.
  dialog.AskValue(TExpertValueKind::MessageOnly, "Done.", result, {});
  EXPECT_EQ(script.controls[0].Kind, TExpertValueKind::MessageOnly);
  EXPECT_EQ(script.labelHeights[0], 113);
  EXPECT_EQ(script.bevelTops[0], 224);
  EXPECT_EQ(dialog.LabelHeight(), 65);
  EXPECT_EQ(dialog.BevelTop(), 176);
}

// This kind hands its answer back in the result and needs no data source on the dialog. The third
// and fourth parameters preset the control: 7 becomes its lookup value and "Seven" the text shown,
// until the answer 42 replaces them.
TEST(PayrollExpert, LookupAnswersThroughTheResultAndClearsTheIndex) {
  Ref<TqxClientDataSet> lookup = PayrollExpertKindsTable();
  lookup->SetIndexName("");
  TPayroll_Expert dialog;
  ScriptedPayrollExpert script;
  script.Add(zb::mrOk, Variant(42));
  Variant result;
  dialog.AskValue(TExpertValueKind::LookupCombo, "Which?", result,
                  {Variant("CODE"), Variant("CODE;NOTE"), Variant(7), Variant("Seven")},
                  lookup.get());
  EXPECT_EQ(result, Variant(42));
  EXPECT_TRUE(script.controls[0].AutoDropDown);
  EXPECT_EQ(script.controls[0].LookupValue, Variant(7));
  EXPECT_EQ(script.controls[0].LookupText, "Seven");
  // The lookup dataset belongs to the caller, so no index name may remain on it after the dialog.
  EXPECT_EQ(lookup->IndexName(), "");
}

// The script does supply "Y" with each close code, yet CODE stays "N": the answer counts only when
// the close code is OK. EAbort is the exception that ends an action without an error message.
TEST(PayrollExpert, AnyCloseButOkIsASilentAbort) {
  for (int32_t close : {zb::mrCancel, zb::mrNone, zb::mrAbort}) {
    Ref<TqxClientDataSet> table = PayrollExpertKindsTable();
    TPayroll_Expert dialog;
    dialog.DataSource().SetDataSet(table.get());
    ScriptedPayrollExpert script;
    script.Add(close, Variant("Y"));
    Variant result;
    EXPECT_THROW(dialog.AskValue(TExpertValueKind::Edit, "?", result, {Variant("CODE")}),
                 zb::EAbort);
    EXPECT_EQ(table->FieldByName("CODE")->AsString(), "N");
  }
  // Without a window (headless) the question counts as cancelled.
  TPayroll_Expert dialog;
  // The scripts of the loop ended with their passes, so nothing answers this dialog.
  Variant result;
  EXPECT_THROW(dialog.AskValue(TExpertValueKind::MessageOnly, "?", result, {}), zb::EAbort);
  // Escape cancels unless the argument is true.
  EXPECT_TRUE(TPayroll_Expert::EscapeCancels(false));
  EXPECT_FALSE(TPayroll_Expert::EscapeCancels(true));
}

}  // namespace
}  // namespace qx::test
