/*
 * Works out small UI decisions as plain values, leaving the widgets to the callers. The functions
 * stand alone except for TTipsModel: Load fills it through FilterTips, ShowNextTip moves the tip
 * number and Save writes that number back, so Load comes first. CheckSpellingOfWords edits its own
 * copy of the text and leaves each judgement to its two callbacks.
 */
#include "gui/models/units/small_units.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "classlib/base/exception.h"

namespace qx {

TLogoPlacement PlaceLogo(int32_t x, int32_t y, int32_t w, int32_t h, int32_t imageWidth,
                         int32_t imageHeight, bool withCompanions, int32_t labelHeight,
                         int32_t secondHeight) {
  TLogoPlacement p;
  // Centred on the work panel, then shifted into the parent's coordinates: w 800, imageWidth 240
  // and x 20 give 280 - 20 = 260.
  p.imageLeft = (w - imageWidth) / 2 - x;  // C++ division rounds toward zero
  if (withCompanions) {
    // Held at the parent's top edge when the panel is too low: h 100 with heights 72, 20 and 30
    // and y 0 gives (100 - 132) / 2 = -16, which becomes 0.
    p.imageTop = std::max(0, (h - (imageHeight + labelHeight + secondHeight + 10)) / 2 - y);
    p.labelLeft = p.secondLeft = p.imageLeft;
    p.labelTop = p.imageTop + imageHeight + 10;
    p.secondTop = p.labelTop + labelHeight + 10;
  } else {
    p.imageTop = std::max(0, (h - imageHeight) / 2 - y);
  }
  return p;
}

TBrandPictureKind BrandPictureKind(std::string_view tag) {
  if (tag == "bmp") return TBrandPictureKind::Bitmap;
  if (tag == "jpg") return TBrandPictureKind::Jpeg;
  throw zb::EAssertionFailed("Unknown brand picture kind " + AnsiString(tag), "");
}

std::vector<AnsiString> FilterTips(std::string_view storedText, uint8_t accountType) {
  std::vector<AnsiString> tips;
  size_t start = 0;
  while (start <= storedText.size()) {
    // CR and LF each end a line, so a CR LF pair yields an extra empty line, which the test below
    // drops.
    size_t end = storedText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = storedText.size();
    AnsiString line(storedText.substr(start, end - start));
    if (!line.empty()) {
      char last = line.back();
      // The mark is the last character, capital only: "Save often.R" becomes "Save often." for
      // type 3 and is left out for the others.
      if (last == 'R') {
        if (accountType == 3) tips.push_back(line.substr(0, line.size() - 1));
      } else if (last == 'B') {
        if (accountType != 3) tips.push_back(line.substr(0, line.size() - 1));
      } else {
        tips.push_back(line);
      }
    }
    if (end == storedText.size()) break;
    start = end + 1;
  }
  return tips;
}

void TTipsModel::Load(zb::IzbSettings& settings, std::string_view storedText, uint8_t accountType) {
  last_ = settings.GetInteger("LastTipNbr");
  hide_ = settings.GetString("HideTipOfTheDay") == "Y";
  tips_ = FilterTips(storedText, accountType);
}

AnsiString TTipsModel::ShowNextTip() {
  if (tips_.empty()) return {};
  ++last_;
  // With 5 tips, number 5 moves to 6 and wraps to 1. The same test catches a stored number that is
  // negative or too high for a list that has become shorter.
  if (last_ < 1 || last_ > int32_t(tips_.size())) last_ = 1;
  return tips_[size_t(last_ - 1)];
}

void TTipsModel::Save(zb::IzbSettings& settings) const {
  settings.SetString("HideTipOfTheDay", hide_ ? "Y" : "N");
  settings.SetInteger("LastTipNbr", last_);
}

const char* MemoEditorItemCaption(bool readOnly) noexcept {
  return readOnly ? "View in large window" : "Edit in large window";
}
const char* MemoEditorCaption(bool readOnly) noexcept {
  return readOnly ? "View Text" : "Edit Text";
}

namespace {
bool SpellWordChar(char c) {
  // Bytes from 0x80 up count as letters, so accented characters do not split a word. The cast
  // matters because isalpha is undefined for negative char values.
  return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}
}  // namespace

std::optional<AnsiString> CheckSpellingOfWords(std::string_view text,
                                               const TSpellWordCheck& correct,
                                               const TSpellDecide& decide) {
  AnsiString result(text);
  std::set<AnsiString> ignored;
  size_t pos = 0;
  while (pos < result.size()) {
    if (!SpellWordChar(result[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    // An apostrophe is taken in only when a word character follows: "don't" is one word, while
    // "dogs' " ends at the s.
    while (end < result.size() &&
           (SpellWordChar(result[end]) ||
            (result[end] == '\'' && end + 1 < result.size() && SpellWordChar(result[end + 1]))))
      ++end;
    AnsiString word = result.substr(pos, end - pos);
    if (ignored.count(word) || correct(word)) {
      pos = end;
      continue;
    }
    TSpellDecision d = decide(result, pos, word);
    switch (d.kind) {
      case TSpellDecision::Cancel:
        // Changes made so far exist only in the local copy, so cancelling discards them all.
        return std::nullopt;
      case TSpellDecision::IgnoreAll:
        ignored.insert(word);
        pos = end;
        break;
      case TSpellDecision::Change:
        result.replace(pos, word.size(), d.replacement);
        // Continues behind the replacement, which is therefore not checked itself: "teh" at 4
        // replaced by "the" goes on at 7. Using the old word's end would go wrong when the lengths
        // differ.
        pos += d.replacement.size();
        break;
      default:
        pos = end;
        break;
    }
  }
  return result;
}

}  // namespace qx
