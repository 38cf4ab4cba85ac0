// Control rules without a toolkit: custom enabling, a panel passing Enabled on, the
// guarded click and colour scaling.

#include <gtest/gtest.h>

#include "classlib/component/published.h"
#include "classlib/ui/control_rules.h"
#include "classlib/ui/testable_control.h"
#include "support/classlib/test_line_capture.h"

namespace zb::ui_rules_test {

// A child with the published "CustomEnabled" and one without it.
class TRulesTestButton : public TZBTestableControl {
  ZB_RTTI(TRulesTestButton, TZBTestableControl)
 public:
  // Public so that the tests can read the effective state, which the published property does not
  // show.
  TCustomEnabling enabling;
  bool GetCustomEnabled() const { return enabling.CustomEnabled(); }
  void SetCustomEnabled(bool v) { enabling.SetCustomEnabled(v); }
};
// Publishing makes the property reachable by its name, which is how a panel can set it on a child
// without knowing the child's class.
ZB_PUBLISHED(TRulesTestButton, TZBTestableControl,
             Published("CustomEnabled", &TRulesTestButton::GetCustomEnabled,
                       &TRulesTestButton::SetCustomEnabled))

TEST(UiControlRules, CustomEnablingSequences) {
  // A control is effectively enabled only when both Enabled and CustomEnabled are true, and both
  // start true. In the second sequence CustomEnabled returns to true while Enabled is still false,
  // so the result stays false until Enabled is set as well. The third sequence mirrors it with the
  // two swapped.
  enum Op { kEnabled, kCustom };
  struct Step {
    Op op;
    bool value;
    bool effective;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{kCustom, false, false}, {kCustom, true, true}},
      {{kCustom, false, false},
       {kEnabled, false, false},
       {kCustom, true, false},
       {kEnabled, true, true}},
      {{kEnabled, false, false},
       {kCustom, false, false},
       {kEnabled, true, false},
       {kCustom, true, true}},
  };
  for (size_t s = 0; s < sequences.size(); ++s) {
    TCustomEnabling e;
    // Matches the initial state of a fresh TCustomEnabling; the first sequence never sets Enabled
    // and would fail at once if this began as false.
    bool requested = true;
    for (const Step& step : sequences[s]) {
      bool eff = step.op == kEnabled ? e.SetEnabled(step.value) : e.SetCustomEnabled(step.value);
      if (step.op == kEnabled) requested = step.value;
      EXPECT_EQ(eff, step.effective) << "sequence " << s;
      EXPECT_EQ(e.Effective(), step.effective);
      EXPECT_EQ(e.Enabled(), requested);  // reads the value asked for
    }
  }
}

TEST(UiControlRules, PanelPassesEnabledToChildrenThatHaveCustomEnabled) {
  Ref<TRulesTestButton> button = TComponent::Create<TRulesTestButton>(nullptr);
  Ref<TComponent> other = TComponent::Create<TComponent>(nullptr);
  // A component without the property and a null entry must both be skipped. The array holds plain
  // pointers; the Ref variables above keep the objects alive.
  TPersistent* children[] = {button.get(), other.get(), nullptr};
  PassCustomEnabledToChildren(children, false);
  EXPECT_FALSE(button->enabling.CustomEnabled());
  EXPECT_FALSE(button->enabling.Effective());
  PassCustomEnabledToChildren(children, true);
  // Effective comes back because the panel changed only CustomEnabled; the child's own Enabled was
  // true throughout.
  EXPECT_TRUE(button->enabling.Effective());
}

TEST(UiControlRules, GuardedClickRunsAndReportsOnlyWhenEnabledAndVisible) {
  // Must exist before the first action, since it collects the lines written while it is in scope.
  test::ScopedTestLineCapture capture;
  Ref<TRulesTestButton> button = TComponent::Create<TRulesTestButton>(nullptr);
  button->SetName("BitBtn1");
  Ref<TRulesTestButton> edit = TComponent::Create<TRulesTestButton>(nullptr);
  edit->SetName("Edit1");
  int clicks = 0;
  auto click = [&] { ++clicks; };
  // With either flag false the handler does not run and no line is written, so a refused click
  // leaves no trace in the captured script.
  EXPECT_FALSE(RunGuardedClick(*button, false, true, click));
  EXPECT_FALSE(RunGuardedClick(*button, true, false, click));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(capture.lines.empty());
  TestPropertyChanged(*edit, "Text", Variant(AnsiString("ab")), true);
  EXPECT_TRUE(RunGuardedClick(*button, true, true, click));
  EXPECT_EQ(clicks, 1);
  // The lines appear in the order the events happened and read as statements, with text values in
  // single quotes.
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"Edit1.Text := 'ab';", "BitBtn1.Click;"}));
  EXPECT_FALSE(SpeedButtonShortcutEnabled(true, false));
  EXPECT_FALSE(SpeedButtonShortcutEnabled(false, true));
  EXPECT_TRUE(SpeedButtonShortcutEnabled(true, true));
}

TColor UiRulesTestResolver(int32_t) { return 0x00010203; }

TEST(UiControlRules, ScaleColor) {
  // The second number counts sixths: each channel becomes channel * n / 6, capped at 255, so 6
  // leaves a colour as it is. The lowest byte is red. A system colour, marked by the high bit, is
  // resolved to RGB before scaling: C8 (200) at 3 gives 100, or 64 in hex.
  struct {
    TColor color;
    int32_t n;
    TColor scaled;
  } cases[] = {
      {0x00102030, 3, 0x00081018},  // R 48 -> 24, G 32 -> 16, B 16 -> 8
      {0x00102030, 12, 0x00204060},
      {0x00FFFFFF, 7, 0x00FFFFFF},  // 297 capped at 255
      {0x00FFFFFF, 5, 0x00D4D4D4},  // 1275 / 6 = 212
      {0x00FFFFFF, 0, 0x00000000},
      {TColor(0x8000000F), 6, 0x00C8D0D4},  // button face of the classic scheme
      {TColor(0x8000000F), 3, 0x0064686A},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleColor(c.color, c.n), c.scaled) << c.color << " " << c.n;
  // The resolver is global state. Setting it back to nullptr restores the built-in colours;
  // without that, later tests in the same process would see the fake one.
  SetSystemColorResolver(&UiRulesTestResolver);
  EXPECT_EQ(ScaleColor(TColor(0x80000005), 6), 0x00010203);
  SetSystemColorResolver(nullptr);
  EXPECT_EQ(ColorToRGB(TColor(0x80000005)), 0x00FFFFFF);
}

// Figures worked out by hand from the guidelines' luminance formula.
TEST(UiControlRules, ContrastAndReadableBackground) {
  // White against black is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio possible. Swapping the
  // arguments gives the same result because the lighter colour always goes on top.
  EXPECT_DOUBLE_EQ(ContrastRatio(0x00FFFFFF, 0x00000000), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(0x00000000, 0x00FFFFFF), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(0x00808080, 0x00808080), 1.0);
  EXPECT_NEAR(ContrastRatio(0x00FFFFFF, 0x00FF0000), 8.592, 0.001);  // white on blue
  EXPECT_NEAR(ContrastRatio(0x00000000, 0x00FF0000), 2.444, 0.001);  // black on blue
  EXPECT_NEAR(ContrastRatio(0x00FFFFFF, 0x00C68C30), 3.689, 0.001);  // white on RGB 48,140,198
  // The background moves away from the text colour in steps of 1/64 and stops at the first one
  // that reaches 4.5:1. Channels are cut, not rounded: 198 * 57 / 64 = 176.3 gives 176, or B0.
  struct {
    TColor background, text, readable;
  } cases[] = {
      // Darkened 7/64 of the way to black: RGB 42,124,176 (4.56:1; 6/64 gives 4.43:1).
      {0x00C68C30, 0x00FFFFFF, 0x00B07C2A},
      // Black text on black: lightened 30/64 of the way to white, grey 119 (4.69:1; 29/64
      // gives 115, 4.43:1).
      {0x00000000, 0x00000000, 0x00777777},
      // The classic highlight already reads with white: unchanged.
      {0x006A240A, 0x00FFFFFF, 0x006A240A},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadableBackground(c.background, c.text), c.readable) << std::hex << c.background;
}

}  // namespace zb::ui_rules_test
