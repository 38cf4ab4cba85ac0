/*
 * Exercises the decisions that the data controls share, as plain functions and small rule objects,
 * without building a window. The read-only and grid-option rules keep state between calls, so
 * their tests replay a series of writes and check the outcome after each one. The capitalize
 * functions hold no state: field kind, text and mask go in, and the new mask, menu state or text
 * comes out. Lookup editing runs from table and field names to an editor class, then up the owner
 * chain to the component that opens it. The last tests parse code choices and find the dictionary
 * entry that supplies them.
 */
#include "gui/models/controls/product_control_rules.h"

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "dictionary/codes/field_code_values.h"
#include "dictionary/generated/client_tables.h"
#include "dictionary/generated/temporary_tables.h"
#include "gui/models/controls/global_lookup_handler.h"
#include "support/dictionary/fake_dictionary_fixture.h"

namespace qx {
namespace {

// ---- read-only kinds

TEST(ProductControlRules, ValueKindIsTheWishOrTheSecuritySwitch) {
  // The rule keeps the wish and the switch apart, and the control is read-only while either of
  // them is on.
  struct Step {
    char what;  // 'W' writes the wish, 'S' SecurityRO
    bool value;
    bool readOnly;  // the control's state afterwards
  };
  // In the last run the wish is set and withdrawn while the switch is on; the control stays
  // read-only throughout because the switch alone is enough. In the third run the withdrawn wish
  // shows only once the switch goes off.
  const std::vector<std::vector<Step>> runs = {
      {{'W', false, false}, {'S', true, true}, {'S', false, false}},
      {{'W', true, true}, {'S', true, true}, {'S', false, true}},  // ReadOnly throughout
      {{'S', true, true}, {'W', false, true}, {'S', false, false}},
      {{'S', true, true}, {'W', true, true}, {'W', false, true}},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    // A new rule for each run starts with wish and switch both off.
    TValueReadOnlyRule rule;
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const Step& s = runs[r][i];
      SCOPED_TRACE("run " + std::to_string(r) + " step " + std::to_string(i));
      bool state = s.what == 'W' ? rule.SetWish(s.value) : rule.SetSecurityRO(s.value);
      EXPECT_EQ(state, s.readOnly);
    }
  }
  EXPECT_EQ(ReadOnlyColor(true), kClBtnFace);
  EXPECT_EQ(ReadOnlyColor(false), kClWindow);
}

// This kind has no read-only state of its own and is disabled instead. The rule must therefore
// remember whether the switch did the disabling, or turning the switch off would enable a control
// that code had disabled.
TEST(ProductControlRules, EnabledKindEnablesOnlyWhatTheSwitchDisabled) {
  struct Step {
    char what;  // 'E' code sets Enabled, 'R' writes ReadOnly, 'S' SecurityRO
    bool value;
    bool enabled;  // afterwards
  };
  // In the fifth run ReadOnly disables the control, the switch comes on, and clearing ReadOnly
  // changes nothing yet; only the switch going off enables it. In the last run the second write
  // finds the control disabled by the first and must not mistake that for a decision of the code.
  const std::vector<std::vector<Step>> runs = {
      {{'S', true, false}, {'S', false, true}},
      // disabled by code: the switch leaves it disabled both ways
      {{'E', false, false}, {'S', true, false}, {'S', false, false}},
      // ReadOnly written while the switch is on: the wish wins when the switch goes
      {{'S', true, false}, {'R', true, false}, {'S', false, false}},
      {{'S', true, false}, {'R', false, false}, {'S', false, true}},
      {{'R', true, false}, {'S', true, false}, {'R', false, false}, {'S', false, true}},
      {{'S', true, false}, {'S', true, false}, {'S', false, true}},  // written twice
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    TEnabledReadOnlyRule rule;
    // Plays the part of the control's Enabled property, which lives outside the rule.
    bool enabled = true;
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const Step& s = runs[r][i];
      SCOPED_TRACE("run " + std::to_string(r) + " step " + std::to_string(i));
      // Code sets Enabled without telling the rule, which learns of it only through the argument
      // of the next switch write. An empty result from that write means that Enabled is to be left
      // as it is.
      if (s.what == 'E')
        enabled = s.value;
      else if (s.what == 'R')
        enabled = rule.SetReadOnly(s.value);
      else if (std::optional<bool> e = rule.SetSecurityRO(s.value, enabled))
        enabled = *e;
      EXPECT_EQ(enabled, s.enabled);
    }
  }
}

// The return value says whether the switch may be applied, and the value is passed by reference,
// so a handler can turn "on" into "off" and still allow it. Without a handler the switch is
// allowed and the value stays as it was.
TEST(ProductControlRules, TheHandlerMayChangeOrRefuseTheSwitch) {
  Ref<zb::TComponent> sender = zb::TComponent::Create<zb::TComponent>(nullptr);
  bool value = true;
  EXPECT_TRUE(AskSetSecurityRO(nullptr, *sender, value));
  EXPECT_TRUE(value);
  zb::TComponent* seen = nullptr;
  EXPECT_TRUE(AskSetSecurityRO(
      [&](zb::TComponent& s, bool& v, bool&) {
        seen = &s;
        v = false;
      },
      *sender, value));
  EXPECT_FALSE(value);
  EXPECT_EQ(seen, sender.get());
  EXPECT_FALSE(
      AskSetSecurityRO([](zb::TComponent&, bool&, bool& allow) { allow = false; }, *sender, value));
}

// ---- captions, tags, key options

TEST(ProductControlRules, TildeCaptions) {
  // Only one tilde in first position is a marker. It is cut off once, so "~~X" shows "~X", and a
  // tilde further inside is ordinary text.
  struct Case {
    const char* caption;
    const char* shown;
    bool highlighted;
  } cases[] = {{"~Word", "Word", true}, {"Word", "Word", false}, {"~", "", true},
               {"", "", false},         {"A~B", "A~B", false},   {"~~X", "~X", true}};
  for (const Case& c : cases) {
    THighlightedCaption h = SplitHighlightedCaption(c.caption);
    EXPECT_EQ(h.text, c.shown) << c.caption;
    EXPECT_EQ(h.highlighted, c.highlighted) << c.caption;
  }
}

// A field tag keeps its letter case, while a grid column tag is put in upper case. Grid columns
// come as tab-separated descriptions, of which only the part before the first tab, the field name,
// goes into the tag. Without a data source name a field has no tag.
TEST(ProductControlRules, SecurityTagsOfFieldsAndColumns) {
  EXPECT_EQ(DataFieldElementTag("EEStatesDS", "STATE"), "EEStatesDS:STATE");
  EXPECT_EQ(DataFieldElementTag("", "STATE"), "");
  EXPECT_EQ(GridColumnElementTag("EEStatesDS", "STATE\t10\tState\tF"), "EESTATESDS:STATE");
  EXPECT_EQ(GridColumnElementTag("co", "NAME"), "CO:NAME");
}

// The requested options are remembered apart from the effective ones. Read-only masks out insert
// and delete but not dgEnterToTab. Stored tells whether the effective set differs from the default
// for the current state: dgEnterToTab alone on a read-only grid, all three on an editable one. So
// the request for dgEnterToTab and dgAllowInsert counts as stored while editable, but not once the
// grid is read-only.
TEST(ProductControlRules, GridKeyOptionsFollowReadOnly) {
  TGridKeyOptionsRule rule;  // a new grid is read-only, all three requested
  EXPECT_EQ(rule.Effective(), uint32_t(dgEnterToTab));
  EXPECT_FALSE(rule.Stored());
  rule.SetReadOnly(false);
  EXPECT_EQ(rule.Effective(), kGridKeyOptionsDefault);
  EXPECT_FALSE(rule.Stored());
  rule.SetRequested(dgEnterToTab | dgAllowInsert);  // applied at once on an editable grid
  EXPECT_EQ(rule.Effective(), uint32_t(dgEnterToTab | dgAllowInsert));
  EXPECT_TRUE(rule.Stored());
  rule.SetReadOnly(true);
  EXPECT_EQ(rule.Effective(), uint32_t(dgEnterToTab));
  EXPECT_FALSE(rule.Stored());
  // Delete is masked out and dgEnterToTab was not requested, so nothing is effective. The request
  // itself survives and takes effect when the grid becomes editable again.
  rule.SetRequested(dgAllowDelete);  // only remembered while read-only
  EXPECT_EQ(rule.Effective(), 0u);
  EXPECT_TRUE(rule.Stored());
  rule.SetReadOnly(false);
  EXPECT_EQ(rule.Effective(), uint32_t(dgAllowDelete));
}

// ---- capitalize

TEST(ProductControlRules, CapitalizeItemFollowsTheText) {
  // The case table keeps pointers into this string, so it has to live as long as the cases do.
  const AnsiString cap = CapitalizeMask();
  struct Case {
    bool stringField;
    const char* text;
    const char* maskBefore;
    const char* maskAfter;
    bool enabled, checked;  // the item with the mask after the data change
  } cases[] = {
      {true, "John Smith", "", cap.c_str(), true, true},   // every word capitalized
      {true, "john smith", "", "", true, false},           // all lower case
      {true, "", "", cap.c_str(), true, true},             // an empty text satisfies
      {true, "john smith", cap.c_str(), "", true, false},  // turned off again
      {true, "John Smith", cap.c_str(), cap.c_str(), true, true},
      {false, "John Smith", "", "", false, false},      // not a string field
      {true, "12345", "*5{#}", "*5{#}", false, false},  // another mask stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The mask is derived first, and the item state then follows from the resulting mask, not from
    // the text. A foreign mask such as "*5{#}" passes through unchanged and disables the item.
    AnsiString mask = MaskAfterDataChange(c.stringField, c.text, c.maskBefore);
    EXPECT_EQ(mask, c.maskAfter);
    TCapitalizeItem item = CapitalizeItemState(c.stringField, mask);
    EXPECT_EQ(item.enabled, c.enabled);
    EXPECT_EQ(item.checked, c.checked);
  }
}

// The text is returned only when it has to change, so an empty optional means that the record need
// not be edited. Capitals are set at the start of words only: "john o'neil" becomes "John O'neil",
// with the letter after the apostrophe left small. Switching off puts the text in lower case.
TEST(ProductControlRules, ToggleCapitalizeChangesMaskAndText) {
  const AnsiString cap = CapitalizeMask();
  TCapitalizeToggle on = ToggleCapitalize(true, "", "john o'neil");
  EXPECT_EQ(on.mask, cap);
  ASSERT_TRUE(on.text);
  EXPECT_EQ(*on.text, "John O'neil");
  TCapitalizeToggle onAlready = ToggleCapitalize(true, "", "John Smith");
  EXPECT_EQ(onAlready.mask, cap);
  EXPECT_FALSE(onAlready.text);  // satisfied already: the record is not touched
  TCapitalizeToggle off = ToggleCapitalize(true, cap, "John Smith");
  EXPECT_EQ(off.mask, "");
  ASSERT_TRUE(off.text);
  EXPECT_EQ(*off.text, "john smith");
  EXPECT_FALSE(ToggleCapitalize(true, cap, "john smith").text);  // lower case already
  // A mask that is neither empty nor the capitalize mask is not the toggle's to change, so both
  // mask and text are left alone.
  TCapitalizeToggle other = ToggleCapitalize(true, "*5{#}", "12345");
  EXPECT_EQ(other.mask, "*5{#}");
  EXPECT_FALSE(other.text);
  EXPECT_FALSE(ToggleCapitalize(false, "", "john").text);
}

// ---- lookup editors

class QxEditorForTest : public zb::TComponent {
  ZB_RTTI(QxEditorForTest, zb::TComponent)
};
ZB_PUBLISHED(QxEditorForTest, zb::TComponent)

TEST(ProductControlRules, LookupEditorClassNames) {
  // A table name, when given, decides alone: CO_SUI with field "X" still finds its editor.
  // Otherwise the field name is trimmed, put in upper case and stripped of "_NBR", so " co_sui_nbr
  // " leads to CO_SUI. Some tables share or rename an editor, as CO_SUI uses TEDIT_CO_STATES;
  // CL_BANK_ACCOUNT simply gets the prefix. "NAME" lacks the ending and "_NBR" leaves nothing
  // before it, so neither has an editor.
  struct Case {
    const char* table;
    const char* field;
    const char* editor;  // "" when there is none
  } cases[] = {
      {"", "CO_SUI_NBR", "TEDIT_CO_STATES"},
      {"", " co_sui_nbr ", "TEDIT_CO_STATES"},
      {"CO_SUI", "X", "TEDIT_CO_STATES"},
      {"EEStatesDS", "", "TEDIT_CO_STATES"},
      {"EE", "", "TEDIT_EE_AND_CL_PERSON"},
      {"CL_E_D_GROUPS", "", "TEDIT_CL_ED_GROUPS"},
      {"SY_REPORT_WRITER_REPORTS", "", "TEDIT_SY_RWREPORTS"},
      {"CL_BANK_ACCOUNT", "", "TEDIT_CL_BANK_ACCOUNT"},
      {"", "CL_BANK_ACCOUNT_NBR", "TEDIT_CL_BANK_ACCOUNT"},
      {"", "NAME", ""},
      {"", "_NBR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "/" + c.field);
    AnsiString table = LookupEditorTableName(c.table, c.field);
    EXPECT_EQ(table.empty() ? AnsiString() : TableEditorClassName(table), c.editor);
  }
  // An unknown class name gives null, not an exception, so callers have to test the result.
  EXPECT_EQ(FindTableEditorClass(""), nullptr);
  EXPECT_EQ(FindTableEditorClass("QX_NOT_REGISTERED"), nullptr);
}

// Records the class it is asked to open. The search recognizes it by the interface, which is why
// the interface is declared to the component's type information.
class QxLookupHandlerForTest : public zb::TComponent, public virtual IGlobalLookupHandler {
  ZB_RTTI(QxLookupHandlerForTest, zb::TComponent)
  ZB_INTERFACES(zb::TComponent, IGlobalLookupHandler)

 public:
  void EditLookupTable(const zb::RttiClass& editorClass) override { opened = &editorClass; }
  const zb::RttiClass* opened = nullptr;
};
ZB_PUBLISHED(QxLookupHandlerForTest, zb::TComponent)

TEST(ProductControlRules, TheLookupHandlerIsFoundUpTheOwnerChain) {
  // The frame between combo and form does not implement the interface, so the search has to go on
  // past it to the next owner.
  Ref<QxLookupHandlerForTest> form = zb::TComponent::Create<QxLookupHandlerForTest>(nullptr);
  Ref<zb::TComponent> frame = zb::TComponent::Create<zb::TComponent>(form.get());
  Ref<zb::TComponent> combo = zb::TComponent::Create<zb::TComponent>(frame.get());
  EditLookupTableThroughOwners(combo.get(), QxEditorForTest::StaticClass());
  EXPECT_EQ(form->opened, &QxEditorForTest::StaticClass());

  Ref<zb::TComponent> alone = zb::TComponent::Create<zb::TComponent>(nullptr);
  // Caught by hand because the message is compared too; the added failure reports a call that
  // returns without raising.
  try {
    EditLookupTableThroughOwners(alone.get(), QxEditorForTest::StaticClass());
    ADD_FAILURE() << "no assertion";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "IGlobalLookupHandler implementation not found in owners chain");
  }
}

// ---- code values

TEST(ProductControlRules, CodeChoiceLines) {
  // Each choice is text, tab and code, closed by a carriage return.
  std::vector<TCodeChoice> c = ParseCodeChoices("Yes\tY\rNo\tN\r");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].text, "Yes");
  EXPECT_EQ(c[0].code, "Y");
  EXPECT_EQ(c[1].text, "No");
  EXPECT_EQ(c[1].code, "N");
  EXPECT_EQ(ParseCodeChoices("Only\tO").size(), 1u);  // the last CR may be missing
  EXPECT_TRUE(ParseCodeChoices("").empty());
}

class ProductControlCodeValues : public test::DictionaryOnFakeDB {};

// The two lookups are compared as pointers: the temporary table leads to the very entry of TCO,
// not to a copy. Field names match in either letter case.
TEST_F(ProductControlCodeValues, ATemporaryTableTakesTheEntryOfTheTableItMirrors) {
  const TableField* own = FindFieldCodeEntry(TCO::ClassType(), "summarize_sui");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(&own->TableClass(), &TCO::ClassType());
  const TableField* mirrored = FindFieldCodeEntry(TTMP_CO::ClassType(), "SUMMARIZE_SUI");
  EXPECT_EQ(mirrored, own);
  std::vector<TCodeChoice> choices = ParseCodeChoices(mirrored->Choices);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].text, "Yes");
  EXPECT_EQ(choices[1].code, "N");
  // A field without code values gives null, so the result must be tested before its choices are
  // read.
  EXPECT_EQ(FindFieldCodeEntry(TCO::ClassType(), "NAME"), nullptr);
}

}  // namespace
}  // namespace qx
