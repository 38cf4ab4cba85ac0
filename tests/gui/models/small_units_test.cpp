/*
 * Checks several small, independent helpers of the GUI: menu security atoms, logo placement, brand
 * picture types, tips of the day, memo captions and the spell checker. Most of them are plain
 * functions called with fixed values, so the tests need no window on screen. The tips model also
 * keeps state between runs in a settings object, here a temporary one. The spell checker gets its
 * dictionary and the user's decisions as callbacks, which lets a test play the user.
 */
#include "gui/models/units/small_units.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "framework/security/security_element_component.h"
#include "gui/models/units/menu_atoms.h"
#include "support/classlib/temp_ini_settings.h"

namespace qx {
namespace {

using zb::Ref;

TEST(SmallUnits, AMenuAtomIsReusedAndMadeWithOneElement) {
  Ref<zb::TComponent> window = zb::TComponent::Create<zb::TComponent>(nullptr);
  zb::TComponent* atom = FindOrCreateMenuAtom("mnuReports", *window);
  ASSERT_NE(atom, nullptr);
  // The atom is owned by the window and found there again, so asking twice must not add a
  // component.
  EXPECT_EQ(FindOrCreateMenuAtom("mnuReports", *window), atom);
  EXPECT_EQ(window->ComponentCount(), 1);
  ASSERT_EQ(atom->ComponentCount(), 1);
  auto* element = dynamic_cast<TqxSecElement*>(atom->Components(0));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->ElementType(), TqxElementType::otMenu);
  EXPECT_EQ(element->ElementTag(), "mnuReports");
  // The link goes both ways: the atom owns the element, and the element points back to the atom.
  EXPECT_EQ(element->AtomComponent(), atom);
  EXPECT_NE(FindOrCreateMenuAtom("mnuTools", *window), atom);
  EXPECT_EQ(window->ComponentCount(), 2);
  // Menu names are found by name, case ignored, blanks and all.
  zb::TComponent* taxes = FindOrCreateMenuAtom("Tax Returns", *window);
  EXPECT_EQ(FindOrCreateMenuAtom("tax returns", *window), taxes);
  EXPECT_EQ(window->ComponentCount(), 3);

  Ref<ISecurityAtom> a = zb::Supports<ISecurityAtom>(atom);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAtomTypeCode(), "M");
  EXPECT_EQ(a->GetAtomTag(), "mnuReports");
  EXPECT_EQ(a->GetAtomCaption(), "mnuReports");
  EXPECT_TRUE(a->IsAtomActive());
  TAtomContextRecordArray contexts;
  a->GetAtomContexts(contexts);
  ASSERT_EQ(contexts.size(), 2u);
  // The columns are Tag, Caption, Text1, Text2 and Text3, in the order in which the loop compares
  // them.
  const char* expected[2][5] = {{"N", "Disabled", "TREEMENUSDISABLED", "", "Menu"},
                                {"Y", "Enabled", "TREEMENUSENABLED", "", "Menu"}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(contexts[i].Tag.Text(), expected[i][0]);
    EXPECT_EQ(contexts[i].Caption.Text(), expected[i][1]);
    EXPECT_EQ(contexts[i].Text1.Text(), expected[i][2]);
    EXPECT_EQ(contexts[i].Text2.Text(), expected[i][3]);
    EXPECT_EQ(contexts[i].Text3.Text(), expected[i][4]);
  }
  EXPECT_EQ(contexts[0].Priority, 0);
  EXPECT_EQ(contexts[1].Priority, 255);
  // The element relates its states to the atom's contexts.
  TAtomElementRelationsArray relations;
  element->GetAtomRelations(relations);
  EXPECT_EQ(relations.size(), 2u);
}

TEST(SmallUnits, PlaceLogoArithmetic) {
  // The fields are the parent's offset, the panel's size, the image's size, whether two labels go
  // with the image, and the heights of those labels. In the case with y = 300 the top is 224 - 300
  // = -76 and becomes 0, so the limit applies after the offset is taken off. The labels then
  // follow from the limited top: 0 + 81 + 10 = 91 and 91 + 21 + 10 = 122.
  struct Case {
    int32_t x, y, w, h, iw, ih;
    bool companions;
    int32_t lh, sh;
    TLogoPlacement expected;
  } cases[] = {
      // (800-241)/2 = 279 (toward zero), top (600-81)/2 = 259
      {0, 0, 800, 600, 241, 81, false, 0, 0, {279, 259}},
      // offsets of the parent inside the work panel are taken off
      {10, 20, 800, 600, 241, 81, false, 0, 0, {269, 239}},
      // an image higher than the panel stays at 0 at the top; the left may go negative
      {0, 0, 100, 50, 241, 81, false, 0, 0, {-70, 0}},
      // companions: (600-(81+21+40+10))/2 = 224; label at 224+81+10, second 10 under it
      {0, 0, 800, 600, 241, 81, true, 21, 40, {279, 224, 279, 315, 279, 346}},
      {5, 300, 800, 600, 241, 81, true, 21, 40, {274, 0, 274, 91, 274, 122}},
      // odd differences round toward zero: (801-240)/2 = 280, (-1)/2 = 0
      {0, 0, 801, 80, 240, 81, false, 0, 0, {280, 0}},
  };
  for (const Case& c : cases) {
    TLogoPlacement p = PlaceLogo(c.x, c.y, c.w, c.h, c.iw, c.ih, c.companions, c.lh, c.sh);
    EXPECT_EQ(p.imageLeft, c.expected.imageLeft) << c.w << "x" << c.h;
    EXPECT_EQ(p.imageTop, c.expected.imageTop) << c.w << "x" << c.h;
    // Without companions the label positions are not part of the result to rely on, so they are
    // not compared.
    if (c.companions) {
      EXPECT_EQ(p.labelLeft, c.expected.labelLeft);
      EXPECT_EQ(p.labelTop, c.expected.labelTop);
      EXPECT_EQ(p.secondLeft, c.expected.secondLeft);
      EXPECT_EQ(p.secondTop, c.expected.secondTop);
    }
  }
}

TEST(SmallUnits, BrandPictureKinds) {
  EXPECT_EQ(BrandPictureKind("bmp"), TBrandPictureKind::Bitmap);
  EXPECT_EQ(BrandPictureKind("jpg"), TBrandPictureKind::Jpeg);
  EXPECT_THROW(BrandPictureKind("png"), zb::EAssertionFailed);
  // The comparison is case-sensitive: "BMP" fails just as an unknown type does.
  EXPECT_THROW(BrandPictureKind("BMP"), zb::EAssertionFailed);
}

TEST(SmallUnits, TipsByAccountType) {
  const char* stored =
      "First tip\r\n\r\nOnly for remote users R\r\nOnly for bureau users B\r\nLast tip";
  // A last letter R or B limits a tip to one account type, here 3 for R and 1 for B. The letter is
  // cut off but the blank before it stays, hence "Only for remote users " with a blank at the end.
  // Unmarked tips go to both, and empty lines are dropped.
  EXPECT_EQ(FilterTips(stored, 3),
            (std::vector<AnsiString>{"First tip", "Only for remote users ", "Last tip"}));
  EXPECT_EQ(FilterTips(stored, 1),
            (std::vector<AnsiString>{"First tip", "Only for bureau users ", "Last tip"}));
  EXPECT_TRUE(FilterTips("", 1).empty());
  EXPECT_TRUE(FilterTips("\r\n\n", 1).empty());
}

TEST(SmallUnits, ThreeTipsAfterTheThirdShowTheFirst) {
  zb::test::TempIniSettings s("qx-g3b-tips");
  s.settings->SetInteger("LastTipNbr", 3);
  s.settings->SetString("HideTipOfTheDay", "Y");
  TTipsModel tips;
  tips.Load(*s.settings, "One\r\nTwo\r\nThree\r\n", 1);
  EXPECT_TRUE(tips.HideTips());
  EXPECT_FALSE(tips.ShowTipsAtStartup());
  // The stored number 3 is the last of three tips, so the next one wraps round to the first.
  EXPECT_EQ(tips.ShowNextTip(), "One");
  EXPECT_EQ(tips.ShowNextTip(), "Two");
  EXPECT_EQ(tips.LastTipNbr(), 2);
  tips.SetHideTips(false);
  tips.Save(*s.settings);
  EXPECT_EQ(s.settings->GetInteger("LastTipNbr"), 2);
  EXPECT_EQ(s.settings->GetString("HideTipOfTheDay"), "N");

  TTipsModel none;  // no tips, no settings: nothing shown, the number stays
  // Reads what the first model has just saved, so the number 2 and the "N" for hiding come from
  // there.
  none.Load(*s.settings, "", 1);
  EXPECT_EQ(none.ShowNextTip(), "");
  EXPECT_EQ(none.LastTipNbr(), 2);
  EXPECT_TRUE(none.ShowTipsAtStartup());
}

TEST(SmallUnits, MemoItemCaptions) {
  EXPECT_STREQ(MemoEditorItemCaption(true), "View in large window");
  EXPECT_STREQ(MemoEditorItemCaption(false), "Edit in large window");
  EXPECT_STREQ(MemoEditorCaption(true), "View Text");
  EXPECT_STREQ(MemoEditorCaption(false), "Edit Text");
}

TEST(SmallUnits, SpellCheckWordByWord) {
  auto known = [](const AnsiString& w) {
    return w == "the" || w == "cat" || w == "don't" || w == "sat";
  };
  std::vector<AnsiString> asked;
  // The callback gets the text and the word's offset in it, and the check inside proves that the
  // two fit together.
  auto decide = [&](const AnsiString& text, size_t offset, const AnsiString& word) {
    asked.push_back(word);
    EXPECT_EQ(text.substr(offset, word.size()), word);
    // Change applies to this occurrence alone, so the "teh" in the second line is asked about
    // again.
    if (word == "teh") return TSpellDecision{TSpellDecision::Change, "the"};
    if (word == "zzz") return TSpellDecision{TSpellDecision::IgnoreAll, ""};
    return TSpellDecision{TSpellDecision::Ignore, ""};
  };
  // The known words and the number 42 pass without a question, and "don't" counts as one word.
  // IgnoreAll silences the second "zzz", so four questions remain. Blanks, commas and the line
  // break come through unchanged.
  std::optional<AnsiString> r =
      CheckSpellingOfWords("teh cat zzz sat, zzz don't 42 qq\r\nteh", known, decide);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "the cat zzz sat, zzz don't 42 qq\r\nthe");
  EXPECT_EQ(asked, (std::vector<AnsiString>{"teh", "zzz", "qq", "teh"}));  // zzz once
  auto cancel = [](const AnsiString&, size_t, const AnsiString&) {
    return TSpellDecision{TSpellDecision::Cancel, ""};
  };
  // Cancelling returns no text at all, which differs from the empty text that an empty input
  // returns below.
  EXPECT_FALSE(CheckSpellingOfWords("teh cat", known, cancel));
  EXPECT_EQ(*CheckSpellingOfWords("", known, cancel), "");
}

}  // namespace
}  // namespace qx
