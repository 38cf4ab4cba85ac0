/*
 * Keeps a check list of column titles: Setup copies the full column list and ticks the titles now
 * shown, and Apply filters that copy by the ticks.
 */
#include "classlib/ui/column_chooser_rules.h"

namespace zb {
namespace {

int FirstChooserItemOfTitle(const std::vector<TColumnChooserItem>& items, const AnsiString& title) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Title == title) return int(i);
  return -1;
}

}  // namespace

void TColumnChooserModel::Setup(const TGridColumns& allColumns, const TGridColumns& shownColumns) {
  all_ = allColumns;
  items_.clear();
  items_.reserve(all_.size());
  for (const TGridColumn& c : all_) items_.push_back({c.Title, false});
  for (const TGridColumn& shown : shownColumns) {
    const int i = FirstChooserItemOfTitle(items_, shown.Title);
    if (i >= 0) items_[size_t(i)].Checked = true;
  }
}

TGridColumns TColumnChooserModel::Apply() const {
  TGridColumns out;
  for (const TGridColumn& c : all_) {
    // Columns of one title share the first item's flag: with two columns "Name", ticking the first
    // returns both.
    const int i = FirstChooserItemOfTitle(items_, c.Title);
    if (i >= 0 && items_[size_t(i)].Checked) out.push_back(c);
  }
  return out;
}

}  // namespace zb
