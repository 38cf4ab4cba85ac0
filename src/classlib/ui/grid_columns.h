#pragma once
// The data grid's column entries: one per shown column, held as a tab-separated line
// "FIELD<tab>WIDTH<tab>TITLE<tab>READONLY" (the read-only flag "T" or "F"; an absent flag
// counts as "F"), and the per-field list a grid without column entries falls back on
// ("FIELD<tab><tab>DISPLAY NAME"). Also the completion of column titles that only repeat
// their field's name.
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {

class TzbMemTable;
class TzbField;

struct TGridColumn {
  AnsiString FieldName;
  int32_t Width = 0;  // in characters; 0: the field's own width
  AnsiString Title;
  bool ReadOnly = false;
  bool operator==(const TGridColumn&) const = default;
};
using TGridColumns = std::vector<TGridColumn>;

// The item at `index` (0-based) of a tab-separated entry; "" when the entry has fewer.
AnsiString GridEntryItem(const AnsiString& entry, size_t index);
// "FIELD\tWIDTH\tTITLE\tT|F" (a width of 0 is written empty).
AnsiString FormatGridColumnEntry(const TGridColumn& column);
// Reads an entry; a width that is not a number reads as 0.
TGridColumn ParseGridColumnEntry(const AnsiString& entry);
std::vector<AnsiString> GridColumnEntries(const TGridColumns& columns);

// One column per field of the dataset, in field order: the field name, no width, the
// field's display name as the title.
TGridColumns DataSetFieldColumns(TzbMemTable& dataSet);
// The same as entries: "FIELD\t\tDISPLAY NAME".
std::vector<AnsiString> DataSetFieldEntries(TzbMemTable& dataSet);

// A calculated or lookup field (a client dataset keeps both as internal calculated fields
// while it is open).
bool GridFieldIsCalculated(const TzbField& field);

// The title shown for a column whose title equals its field name or "TYPE": split at "_",
// each piece without its leading blanks, lower case with the first letter upper case,
// joined by blanks, at most 255 characters (CUSTOMER_NUMBER -> Customer Number).
AnsiString MakeColumnTitle(const AnsiString& title);
// Applies MakeColumnTitle to every column whose title equals its field name (exactly) or
// equals "TYPE".
void CompleteColumnTitles(TGridColumns& columns);

}  // namespace zb
