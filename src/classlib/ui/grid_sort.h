#pragma once
// Sorting of the data grid over a client dataset: a click on a column title changes two
// ";"-separated field lists, A (ascending) and D (descending), kept in the dataset's
// index "SORT" (fields A, then the fields of D not in A, D marking the descending ones;
// or, with A empty, a descending index on D). A plain click cycles a column: ascending,
// descending, back to the master order (the index the dataset had before the first click).
// With Ctrl, columns are added to the sort in click order. Names are matched whole.
// Also the sort images and colours of the titles, the focus colour and the hint.
//
// Threads: main (user-interface) thread only.

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/ui/control_rules.h"

namespace zb {

inline constexpr const char* kGridSortIndexName = "SORT";
inline constexpr const char* kPostOrCancelFirst = "You have to Post or Cancel your changes first";

struct TGridSortLists {
  AnsiString Ascending;   // A
  AnsiString Descending;  // D
  bool operator==(const TGridSortLists&) const = default;
};

// Whether ";" + list + ";" holds ";" + name + ";" (with regard to case).
bool SortListHas(const AnsiString& list, const AnsiString& name);
// The list without the first whole occurrence of name; at most 255 characters of the list
// behind the name are kept, leading and trailing ";" dropped. Unchanged when absent.
AnsiString SortListRemove(const AnsiString& list, const AnsiString& name);
// name appended (with ";" when the list is not empty) unless the list holds it.
AnsiString SortListAppend(const AnsiString& list, const AnsiString& name);

// One title click on field f, with m the dataset's master fields.
TGridSortLists GridSortCycle(const TGridSortLists& current, const AnsiString& masterFields,
                             const AnsiString& field, bool ctrl);

// What a title click did.
enum class TGridTitleClick : uint8_t {
  PackOnly,  // no sorting here (Sorting off, or not a client dataset): the view's own handling
  Refused,   // the dataset is edited or inserted: the error box was shown, nothing changed
  Ignored,   // a blob field: nothing at all happens
  Sorted     // the "SORT" index was rebuilt; the view's own handling follows
};

// The grid's sort state over its dataset: the index field names saved before the first
// "SORT" index, put back when the cycle returns to the master order.
class TGridSortState {
 public:
  const AnsiString& SavedIndexFieldNames() const noexcept { return saved_; }
  bool HasSaved() const noexcept { return hasSaved_; }

  // The title click on `field` (sorting on): the error box through ZBShowError while the
  // dataset edits or inserts. When the new index cannot be built the old order is put
  // back and the error raised.
  TGridTitleClick TitleClick(TzbMemTable* dataSet, const AnsiString& field, bool ctrl);
  // The current lists of the dataset's "SORT" index (both empty without one).
  static TGridSortLists CurrentLists(TzbMemTable& dataSet);

 private:
  AnsiString saved_;
  bool hasSaved_ = false;
};

// The initial sort when the grid's data link becomes active. Nothing when defaultSort is
// "-", when the dataset is not an active client dataset, or when "SORT" is current
// already. firstColumnField: the field of the first column entry; "" when the grid has no
// column entries (then the dataset's first visible field is clicked). Returns whether
// anything was done.
bool GridInitialSort(TGridSortState& state, TzbMemTable* dataSet, const AnsiString& defaultSort,
                     const AnsiString& firstColumnField);

// The sort image of a column: 0 ("UP") for a descending field, 1 ("DOWN") for an ascending
// one, -1 for none; only while "SORT" is the current index.
int GridSortImage(TzbMemTable* dataSet, const AnsiString& field);
inline constexpr int kGridSortImageUp = 0;
inline constexpr int kGridSortImageDown = 1;

// Title colours: a calculated or lookup field's background scaled to 5/6; a field of the
// current "SORT" index blue on yellow. Only when sorting is on and an active client dataset
// is attached; else the colours come back unchanged.
struct TGridTitleColors {
  TColor Background = 0;
  TColor Font = 0;
  bool operator==(const TGridTitleColors&) const = default;
};
inline constexpr TColor kGridColorYellow = 0x0000FFFF;
inline constexpr TColor kGridColorBlue = 0x00FF0000;
// The highlight system colour (its index in the system colour table is 13).
inline constexpr TColor kGridColorHighlight = TColor(0x8000000D);
TGridTitleColors GridTitleColors(TzbMemTable* dataSet, bool sorting, const AnsiString& field,
                                 TGridTitleColors normal);
// A selected cell's background while the grid has the focus (FocusColorEnabled): x12/6 for
// the highlight colour, x4/6 for any other.
TColor GridFocusColor(TColor background);
// The alternating row colour.
inline constexpr TColor kGridAlternateRowColor = 0x00F0FBFF;

// The hint over the grid: "Record Count: <n>" when enabled and the dataset is active,
// then "\r" and the grid's own hint when that is not blank; else the own hint.
AnsiString GridHint(TzbMemTable* dataSet, bool recordCountHintEnabled, const AnsiString& ownHint);

}  // namespace zb
