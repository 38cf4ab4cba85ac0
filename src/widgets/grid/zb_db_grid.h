#pragma once
// TZBDBGrid: the grid of every list, a table view over a dataset model with the class
// library's grid rules (TZBGridRules) behind it. The view shows the rules' columns, sort
// images, title colours and filter glyph, forwards title clicks (Ctrl from the last mouse
// release), the filter button and the Ctrl keys to them, and shows their dialogs:
//
//   title click           sort cycle ("UP" image: descending, "DOWN": ascending)
//   filter button, Ctrl+R the filter dialog        Ctrl+Y  the column chooser
//   Ctrl+F                the locate dialog         Ctrl+E  export to a SYLK file
//
// The Ctrl keys act only with Ctrl alone held; the view's own key handling runs after.
// The filter button sits in the indicator cell of the title row (the view's top-left
// corner). Rows alternate with the colour 0xF0FBFF. With MultiSelect on, the selected
// rows are the rules' selected bookmarks (reported to the test hooks); bookmarks the
// dataset no longer knows are dropped when the data changes.
//
// Make it with Make<TZBDBGrid>(owner, name, parentWidget), set DataSource and the column
// entries, then call Loaded() once the form is built (SetLayoutStore first for a store
// other than the user's registry).
//
// Threads: main (user-interface) thread only.

#include <QtGui/QPixmap>
#include <array>
#include <memory>

#include "classlib/ui/data_source.h"
#include "classlib/ui/grid_rules.h"
#include "widgets/grid/dataset_table_model.h"
#include "widgets/zb_controls.h"

class QTableView;
class QToolButton;

namespace zb {

class TZBGridView;

// The grid's own pictures, drawn in code: "FILTER" and "FILTERED" (the filter button),
// "UP" and "DOWN" (8 by 8 sort images) and the current-record marker.
enum class TGridGlyph : uint8_t { Filter, Filtered, Up, Down, Indicator };
const QPixmap& GridGlyph(TGridGlyph glyph);

class TZBDBGrid : public TZBControl {
  ZB_RTTI(TZBDBGrid, TZBControl)
 public:
  QTableView* View() const;
  TDataSetTableModel* Model() const { return model_.data(); }
  TZBGridRules& Rules() { return rules_; }
  QToolButton* FilterButton() const;

  TZBDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TZBDataSource* source);
  // The column of `field` shows a check box, checked for the value `checked`; clicking it
  // writes `checked` or `unchecked` and posts the record (read-only grids too).
  void SetCheckField(const AnsiString& field, const AnsiString& checked,
                     const AnsiString& unchecked);
  // The column entries ("Selected"); empty: the dataset's fields are shown.
  const TGridColumns& Columns() const { return rules_.Columns(); }
  void SetColumns(TGridColumns columns);

  // Published settings.
  bool Sorting() const { return rules_.Sorting; }
  void SetSorting(bool on);
  bool TitleButtons() const { return titleButtons_; }
  void SetTitleButtons(bool on);
  bool FilterDlg() const { return rules_.FilterDlg; }
  void SetFilterDlg(bool on);
  bool LocateDlg() const { return rules_.LocateDlg; }
  void SetLocateDlg(bool on) { rules_.LocateDlg = on; }
  AnsiString DefaultSort() const { return rules_.DefaultSort; }
  void SetDefaultSort(const AnsiString& fields) { rules_.DefaultSort = fields; }
  bool FocusColorEnabled() const { return rules_.FocusColorEnabled; }
  void SetFocusColorEnabled(bool on);
  bool RecordCountHintEnabled() const { return rules_.RecordCountHintEnabled; }
  void SetRecordCountHintEnabled(bool on) { rules_.RecordCountHintEnabled = on; }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on);
  AnsiString Hint() const { return hint_; }
  void SetHint(const AnsiString& hint) { hint_ = hint; }
  // The hint shown over the grid (record count first).
  AnsiString ShownHint() const { return rules_.Hint(hint_); }
  TGridIniAttributes& IniAttributes() { return rules_.IniAttributes; }

  // Where the layout is kept: `store` (the user's registry when null) under the name of
  // the program `programFileName` (the running program when empty). Set before Loaded().
  void SetLayoutStore(std::shared_ptr<TGridLayoutStore> store,
                      const AnsiString& programFileName = AnsiString());
  // The form has loaded and the window is made: titles completed, the layout names set
  // and the stored layout loaded; it is saved again by SaveLayout or when the grid goes.
  void Loaded() override;
  void SaveLayout();

  // The commands (what the mouse and keys do).
  void TitleClick(int column, bool ctrl);
  bool FilterCommand();
  bool ChooseColumns();
  bool Locate();
  bool Export();
  // "FILTERED" is shown on the filter button.
  bool FilterGlyphFiltered() const { return filtered_; }

  // Selection by bookmark (MultiSelect): the rules' selection operations.
  void SelectRecord();
  void UnselectRecord();
  void SelectAll();
  void UnselectAll();
  const std::vector<int64_t>& SelectedBookmarks() const { return rules_.Selection().Bookmarks(); }

  // Test hooks: the control base, then "Selected"; actions FindByNbr, Select, Unselect.
  TTestParamList GetTestProperties() override;
  Variant GetTestPropertyValue(const AnsiString& name) override;
  TTestParamList GetTestActions() override { return TZBGridRules::TestActions(); }
  TTestParamList GetTestActionParams(const AnsiString& actionName) override;
  void ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params) override;

  void BeforeDestruction() noexcept override;

 protected:
  void CreateWidget(QWidget* parent) override;

 private:
  friend class TZBGridView;
  void Rebind();
  void DataEvent(TDataEvent event);
  void ApplyColumns();
  // Column widths: the width in characters at least, and room for the title and values.
  void FitColumns();
  void RefreshTitles();
  void RefreshGlyph();
  void PlaceFilterButton();
  void SyncCurrentRow();
  void SyncViewSelection();
  void ViewCurrentChanged(int row);
  void ViewSelectionChanged();
  void ColumnResized(int column, int newSize);
  int CharWidth() const;
  TZBGridView* GridView() const;
  // The view's keys before its own handling.
  void KeyPressed(int key, Qt::KeyboardModifiers modifiers);

  TZBGridRules rules_;
  TZBFieldDataLink link_;
  Ref<TzbMemTable> listened_;
  int listener_ = -1;
  QPointer<TDataSetTableModel> model_;
  QPointer<QToolButton> filterButton_;
  std::shared_ptr<TGridLayoutStore> store_;
  AnsiString hint_, programFileName_;
  std::array<AnsiString, 3> checkField_;  // field, checked value, unchecked value
  bool titleButtons_ = true;
  bool multiSelect_ = false;
  bool filtered_ = false;
  bool loaded_ = false;
  bool syncing_ = false;
  bool wasActive_ = false;
  Qt::KeyboardModifiers lastRelease_ = Qt::NoModifier;
};

}  // namespace zb
