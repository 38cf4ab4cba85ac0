#pragma once
// The rules of the small UI units that need no toolkit: where the logo sits on the work
// panel, the tips of the day, the memo items' captions and the spell check of a text word
// by word.
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/runtime/settings.h"

namespace qx {

using zb::AnsiString;

// ---- logo

struct TLogoPlacement {
  int32_t imageLeft = 0, imageTop = 0;
  int32_t labelLeft = 0, labelTop = 0;    // with companions only
  int32_t secondLeft = 0, secondTop = 0;  // with companions only
};
// Offsets x, y: the sums of the left and top offsets from the image's parent up to the
// work panel, whose size is w x h. Companions: the "by ..." label and the bureau logo
// (heights 0 and false without them).
TLogoPlacement PlaceLogo(int32_t x, int32_t y, int32_t w, int32_t h, int32_t imageWidth,
                         int32_t imageHeight, bool withCompanions, int32_t labelHeight,
                         int32_t secondHeight);
// The kind of a brand picture: "bmp" and "jpg" are known; another kind fails the
// assertion "Unknown brand picture kind <kind>".
enum class TBrandPictureKind { Bitmap, Jpeg };
TBrandPictureKind BrandPictureKind(std::string_view tag);

// ---- tips of the day

// One tip per line of the stored text; empty lines dropped; a line ending in "R" only for
// accounts of type 3, one ending in "B" only for the others (without that letter).
std::vector<AnsiString> FilterTips(std::string_view storedText, uint8_t accountType);

// The dialog's state: the tips, the number of the last tip shown (from 1) and the check
// box "Hide Tips on Startup", kept in the per-user settings "LastTipNbr" and
// "HideTipOfTheDay" ("Y"/"N").
class TTipsModel {
 public:
  void Load(zb::IzbSettings& settings, std::string_view storedText, uint8_t accountType);
  // The next tip (1 after the last one); "" without tips.
  AnsiString ShowNextTip();
  int32_t LastTipNbr() const noexcept { return last_; }
  const std::vector<AnsiString>& Tips() const noexcept { return tips_; }
  bool HideTips() const noexcept { return hide_; }
  void SetHideTips(bool hide) noexcept { hide_ = hide; }
  bool ShowTipsAtStartup() const noexcept { return !hide_; }
  void Save(zb::IzbSettings& settings) const;

 private:
  std::vector<AnsiString> tips_;
  int32_t last_ = 0;
  bool hide_ = false;
};

// ---- memo items

// "View in large window" for a read-only memo, "Edit in large window" otherwise; the
// editor's caption "View Text" or "Edit Text".
const char* MemoEditorItemCaption(bool readOnly) noexcept;
const char* MemoEditorCaption(bool readOnly) noexcept;

// ---- spell check

// What the user does with a misspelt word.
struct TSpellDecision {
  enum Kind { Ignore, IgnoreAll, Change, Cancel } kind = Ignore;
  AnsiString replacement;  // Change
};
// Checks every word (letters and apostrophes inside a word) of the text: `correct` tells
// a known word, `decide` is asked for each unknown one (with its offset in the current
// text). The corrected text, or nothing when cancelled.
using TSpellWordCheck = std::function<bool(const AnsiString& word)>;
using TSpellDecide =
    std::function<TSpellDecision(const AnsiString& text, size_t offset, const AnsiString& word)>;
std::optional<AnsiString> CheckSpellingOfWords(std::string_view text,
                                               const TSpellWordCheck& correct,
                                               const TSpellDecide& decide);

}  // namespace qx
