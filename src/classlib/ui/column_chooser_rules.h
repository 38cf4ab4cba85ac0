#pragma once
// The column chooser without its window: a check list of every column the grid can show
// (its design-time columns, or one per dataset field), checked when a shown column has
// that title; on OK the checked columns become the grid's columns again, in the design
// order and with their design widths (the chooser cannot reorder columns).
//
// The window (Qt) lists Items() with their Checked flags, lets the user flip them and
// calls nothing else; the grid calls Apply on OK.
//
// Threads: main (user-interface) thread only.

#include <vector>

#include "classlib/ui/grid_columns.h"

namespace zb {

struct TColumnChooserItem {
  AnsiString Title;
  bool Checked = false;
};

class TColumnChooserModel {
 public:
  static constexpr const char* kCaption = "Choose columns to show";

  // allColumns: the design columns (or the per-field list); shownColumns: the grid's
  // current columns (or the same list). An item is checked when a shown column has its
  // title; with several items of one title only the first is checked.
  void Setup(const TGridColumns& allColumns, const TGridColumns& shownColumns);
  std::vector<TColumnChooserItem>& Items() noexcept { return items_; }
  const std::vector<TColumnChooserItem>& Items() const noexcept { return items_; }
  // The columns to show after OK: every column of allColumns whose title's first item is
  // checked, in order.
  TGridColumns Apply() const;

 private:
  TGridColumns all_;
  std::vector<TColumnChooserItem> items_;
};

}  // namespace zb
