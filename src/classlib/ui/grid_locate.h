#pragma once
// The locate dialog without its window: TZBLocateDialog fills the form "Locate Value"
// (a search value, a field chosen by its label, case sensitivity, a match type and the
// buttons First, Next and Cancel), finds the value in the dataset and keeps the user's
// choices for the next time.
//
// The field list holds every field except byte, variable-byte and graphic fields (only
// visible ones when asked), each by its display label with every "~" replaced by a blank.
// A chosen label is found again first among the data fields, then among calculated and
// lookup fields.
//
// The window (Qt) shows a TLocateFormModel, calls Find(true) for First and Find(false) for
// Next, moves the default button to NextIsDefault, and closes with OK only when OkAllowed()
// (the grid's dialog refuses it, so a find keeps the dialog open).
//
// Threads: main (user-interface) thread only.

#include <functional>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {

class TzbMemTable;
class TzbField;
class TZBLocateDialog;

enum class TLocateMatchType : uint8_t { ExactMatch, PartialMatchStart, PartialMatchAny };

inline constexpr const char* kLocateFormCaption = "Locate Value";
inline constexpr const char* kLocateNoActiveDataSet =
    "DataSource does not reference an active DataSet";

class TLocateFormModel {
 public:
  AnsiString Caption;
  std::vector<AnsiString> FieldLabels;
  int FieldIndex = -1;  // into FieldLabels, -1 for none
  AnsiString SearchValue;
  bool CaseSensitive = false;
  TLocateMatchType MatchType = TLocateMatchType::PartialMatchStart;
  bool NextIsDefault = false;  // else First is the default button

  // First (fromFirst) or Next: finds the search value in the chosen field, moving the
  // dataset to the record found; false when nothing was found (the dataset stays).
  bool Find(bool fromFirst);
  // Whether the form may close with OK.
  bool OkAllowed() const noexcept { return okAllowed_; }

 private:
  friend class TZBLocateDialog;
  TZBLocateDialog* dialog_ = nullptr;
  bool okAllowed_ = true;
};

class TZBLocateDialog {
 public:
  // The dataset searched (not owned).
  TzbMemTable* DataSet = nullptr;
  AnsiString Caption = kLocateFormCaption;
  bool OnlyVisibleFields = false;
  bool SortFields = false;
  bool DefaultButtonNext = false;
  // Kept from one use to the next.
  AnsiString SearchValue;
  AnsiString FieldName;
  bool CaseSensitive = false;
  TLocateMatchType MatchType = TLocateMatchType::PartialMatchStart;
  // Set by the grid: OK never closes the form, and the default button follows the finds.
  bool GridMode = false;

  // Shows the form: true when it closed with OK.
  std::function<bool(TLocateFormModel&)> ShowForm;

  // Without an active dataset the error box "DataSource does not reference an active
  // DataSet" and true; else the form is filled, shown and read back.
  bool Execute();
  // The labels offered, in field order unless SortFields.
  std::vector<AnsiString> FieldLabels() const;
  // The field of a label: data fields first, then calculated and lookup fields.
  TzbField* FieldOfLabel(const AnsiString& label) const;
  // Searches from the first record, or from the record after the current one.
  bool Find(const AnsiString& fieldName, const AnsiString& value, bool caseSensitive,
            TLocateMatchType matchType, bool fromFirst);
};

// The label shown for a field: its display name with "~" turned into blanks.
AnsiString LocateFieldLabel(const TzbField& field);

}  // namespace zb
