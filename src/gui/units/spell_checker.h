#pragma once
// Spell checking of memo texts with hunspell: offered when a dictionary is present (the
// library is linked). Each unknown word is shown in the suggestion dialog (Change,
// Ignore, Ignore All, Cancel); cancelling leaves the text as it was.
//
// One process-wide instance; main (user-interface) thread only.

#include <functional>
#include <memory>
#include <optional>

#include "gui/models/units/small_units.h"

class Hunspell;
class QWidget;

namespace qx {

class TSpellChecker {
 public:
  static TSpellChecker& Instance();
  ~TSpellChecker();

  // The folder and language of the dictionary ("/usr/share/hunspell", "en_US" unless
  // changed); the dictionary is loaded again on next use.
  void SetDictionary(const AnsiString& folder, const AnsiString& language);
  // True when the dictionary's .aff and .dic files exist.
  bool Available() const;
  // Checks the text interactively; the corrected text, or nothing when cancelled. Raises
  // when the dictionary cannot be used.
  std::optional<AnsiString> CheckSpellingOfText(const AnsiString& text, QWidget* parent = nullptr);
  // Replaces the suggestion dialog (tests); null puts the dialog back.
  void SetDecide(TSpellDecide decide) { decide_ = std::move(decide); }
  // The engine's suggestions for a word.
  std::vector<AnsiString> Suggest(const AnsiString& word);
  bool Correct(const AnsiString& word);

 private:
  TSpellChecker();
  void Load();
  AnsiString folder_, language_;
  std::unique_ptr<Hunspell> engine_;
  TSpellDecide decide_;
};

// The suggestion dialog of one unknown word.
TSpellDecision AskSpellingDecision(QWidget* parent, const AnsiString& text, size_t offset,
                                   const AnsiString& word,
                                   const std::vector<AnsiString>& suggestions);

}  // namespace qx
