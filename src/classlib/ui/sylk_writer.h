#pragma once
// The grid's spreadsheet export in the symbolic-link (SYLK) text form:
//
//   ID;PQuintara<CR><LF>          the header record
//   C;Y1;X1;K"Name"<CR><LF>       one record per cell: row Y, column X (from 1), value K,
//   C;Y2;X2;K42<CR><LF>           text between double quotes, numbers as they stand
//   E<CR><LF>                     the end record
//
// A ";" inside a text is doubled, and a line break inside a text is written as the escape
// ESC " :" (CR LF and a lone CR or LF alike), so a cell's text can neither end its record
// nor add fields. Empty cells get no record.
//
// The file is written beside its target and renamed into place: a failed export leaves no
// partial file and the old file, if any, untouched.
//
// Threads: any; the dataset export on the dataset's thread.

#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/ui/grid_columns.h"

namespace zb {

class TzbMemTable;

enum class TSylkCellKind : uint8_t { Empty, Number, Text };

struct TSylkCell {
  TSylkCellKind Kind = TSylkCellKind::Empty;
  AnsiString Text;  // a number's decimal text, with "." as the decimal point
};
using TSylkRow = std::vector<TSylkCell>;

// A text cell's value as it stands after K, quotes included.
AnsiString SylkQuotedText(const AnsiString& text);
// The whole file for the rows, row 1 first.
AnsiString BuildSylk(const std::vector<TSylkRow>& rows);
// Writes `content` to `path` beside it and renames it into place; raises EOSError
// naming the file on failure.
void WriteSylkFile(const AnsiString& path, const AnsiString& content);

// The rows of the grid's export: the column titles first when `showHeader`, then one row
// per record of the dataset's current view (index and filter), numbers for numeric fields
// and text for every other field, nulls empty. The dataset returns to its record.
std::vector<TSylkRow> GridSylkRows(TzbMemTable& dataSet, const TGridColumns& columns,
                                   bool showHeader);
// GridSylkRows written to `path`.
void ExportGridToSylk(TzbMemTable& dataSet, const TGridColumns& columns, bool showHeader,
                      const AnsiString& path);

// The save dialog of the export.
inline constexpr const char* kSylkDefaultExtension = "slk";
inline constexpr const char* kSylkFileFilter = "SYLK files (*.slk)|*.slk";

}  // namespace zb
