#pragma once
// Rules of the data-aware lookup combo and radio group that need no toolkit.
//
// Lookup combo: the typed text is searched in the lookup table through a filter
// expression, so its single quotes are doubled first; a missing or closed table finds
// nothing. Before the list drops down, a client-dataset lookup table without a master is
// ordered by the first displayed field: an existing index on that field is used, else one
// case-insensitive index named by ten random digits is created once and reused later.
// While the list closes, the user's not-in-list handler runs behind a wrapper that first
// refuses the new value (Accept := false).
//
// Radio group: item i's value is Values[i] when present and not empty, else Items[i];
// the field's text is matched exactly (case counts).
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/dataset/basic_client_dataset.h"

namespace zb {

// Every single quote doubled: O'NEIL -> O''NEIL.
AnsiString QuoteLookupSearchText(const AnsiString& text);

// The search the table is asked for: a quoted text and the field it is looked for in;
// true when a record was found (the table is then positioned on it).
using LookupSearchFn = std::function<bool(TzbMemTable& table, const AnsiString& fieldName,
                                          const AnsiString& quotedText)>;
// The default search: the first record of the current order whose field starts with the
// text (case ignored), through the filter expression  field LIKE '<quoted>%'.
bool SearchLookupTableByExpression(TzbMemTable& table, const AnsiString& fieldName,
                                   const AnsiString& quotedText);
// Quotes the text and searches; false without a table or with a closed one.
bool LookupComboSearch(TzbMemTable* table, const AnsiString& fieldName, const AnsiString& text,
                       const LookupSearchFn& search = SearchLookupTableByExpression);

// The first displayed field: the display list's first entry up to its first tab.
AnsiString FirstDisplayedField(const AnsiString& displayList);

// Ten random decimal digits.
using IndexNameFn = std::function<AnsiString()>;
AnsiString RandomTenDigitIndexName();

// The drop-down step for a combo ordered by its displayed field. Nothing happens unless
// the table is a TZBBasicClientDataSet without master fields or master source. Returns
// the name of the index made current ("" when none); `createdIndexName` receives the name
// of an index created now.
AnsiString PrepareLookupDropDownIndex(TzbMemTable* table, const AnsiString& displayList,
                                      AnsiString& createdIndexName,
                                      const IndexNameFn& newIndexName = RandomTenDigitIndexName);

// The not-in-list handling around the pack's close-up.
class TLookupNotInList {
 public:
  using Handler = std::function<void(const AnsiString& newValue, bool& accept)>;
  // The user's handler (kept while it is wrapped).
  void SetUserHandler(Handler h) { user_ = std::move(h); }
  const Handler& UserHandler() const noexcept { return user_; }
  // The handler in force: the wrapper during a close-up, else the user's.
  Handler Current() const;
  // Runs the pack's close-up with the wrapper in force (nesting counted: nested close-ups
  // wrap once); the user's handler is back when the outermost ends, also when it fails.
  void CloseUp(const std::function<void()>& packCloseUp);
  int Nesting() const noexcept { return nesting_; }

 private:
  Handler user_;
  int nesting_ = 0;
};

// The value of item i: Values[i] when it exists and is not empty, else Items[i], else "".
AnsiString RadioGroupItemValue(const std::vector<AnsiString>& items,
                               const std::vector<AnsiString>& values, size_t i);
// The first item whose value equals text exactly, or -1.
int RadioGroupMatch(const std::vector<AnsiString>& items, const std::vector<AnsiString>& values,
                    const AnsiString& text);

// What the radio group does with the focus when it is entered. checked / focused are
// button indexes or -1.
struct TRadioGroupFocusStep {
  int focus = -1;            // the button to focus, or -1
  bool makeTabStop = false;  // the first button becomes a tab stop first
  bool guardBrowse = false;  // with the dataset's controls disabled, then cancel its edit
};
TRadioGroupFocusStep RadioGroupEnterFocus(int checked, int focused, bool dataSetBrowsing);
// After a refused modification or a change of value: the checked button when another
// button of the group has the focus, else -1.
int RadioGroupRefocus(int checked, int focused);
// On a data change: true when the form's active control must be cleared (no item matches
// and the button that was checked had the focus).
bool RadioGroupClearsFocus(int match, int checked, int focused);

}  // namespace zb
