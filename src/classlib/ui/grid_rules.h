#pragma once
// TZBGridRules: everything the data grid decides, without a window. The view (a table
// widget) owns one, forwards the user's clicks and keys to it, shows its dialogs through
// the Show* callbacks and redraws when told to:
//
//   title click on F (Ctrl from the last mouse release)   TitleClick(F, ctrl)
//   filter button / Ctrl+R                                FilterCommand()
//   Ctrl+Y                                                ChooseColumns()
//   Ctrl+F                                                Locate(current column's field)
//   Ctrl+E                                                Export()
//   form loaded / window created / form closing           FormLoaded, WindowCreated, SaveLayout
//   select / unselect a record, all, a range              RunSelectionOperation(op)
//
// The rules hold the grid's dataset (one reference) and listen to its data events: a
// change of the current record reports "FindByNbr" to the test hooks, a change of the data
// drops selected bookmarks that are no longer valid and refreshes the filter glyph.
//
// Threads: main (user-interface) thread only.

#include <functional>
#include <span>
#include <vector>

#include "classlib/base/interface.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/ui/column_chooser_rules.h"
#include "classlib/ui/filter_dialog_rules.h"
#include "classlib/ui/grid_columns.h"
#include "classlib/ui/grid_layout_store.h"
#include "classlib/ui/grid_locate.h"
#include "classlib/ui/grid_sort.h"
#include "classlib/ui/grid_test_keys.h"
#include "classlib/ui/test_hooks.h"

namespace zb {

class TZBBasicClientDataSet;

class TZBGridRules {
 public:
  TZBGridRules();
  ~TZBGridRules();
  TZBGridRules(const TZBGridRules&) = delete;
  TZBGridRules& operator=(const TZBGridRules&) = delete;

  // Published settings (the grid's defaults).
  bool Sorting = true;
  bool FilterDlg = true;
  bool LocateDlg = true;
  bool FocusColorEnabled = true;
  bool RecordCountHintEnabled = true;
  // "-": no initial sort; "": the first column; else the fields of the initial "SORT".
  AnsiString DefaultSort;
  // The grid shows the dataset's fields rather than its own column entries.
  bool UseDataSetFields = false;
  TGridIniAttributes IniAttributes;
  // Names for the layout section: the grid's name and its owner's class name.
  AnsiString GridName;
  AnsiString OwnerClassName;

  // The dataset (one reference held; null detaches).
  void SetDataSet(TzbMemTable* dataSet);
  TzbMemTable* DataSet() const noexcept { return dataSet_.get(); }
  // The dataset as a client dataset, or null.
  TZBBasicClientDataSet* ClientDataSet() const noexcept;
  bool DataSetActive() const noexcept;

  // The column entries shown ("Selected"); setting them tells OnColumnsChanged.
  const TGridColumns& Columns() const noexcept { return columns_; }
  void SetColumns(TGridColumns columns);
  // The design-time columns (copied from the columns when the window is created).
  const TGridColumns& DesignColumns() const noexcept { return design_; }
  // The view applies Columns() (widths, titles, order).
  std::function<void()> OnColumnsChanged;

  // When the form has loaded: titles completed, layout file and section names set
  // (programFileName: the program's file, e.g. AppFileName()).
  void FormLoaded(const AnsiString& programFileName);
  // When the window is created: design columns copied, the stored layout loaded. A store
  // that fails leaves the design columns (false).
  bool WindowCreated(TGridLayoutStore& store);
  // When the layout is to be kept (the form closes); false when the store failed.
  bool SaveLayout(TGridLayoutStore& store);
  // The data link became active (not in the form designer): the initial sort (an error
  // shown, not raised) and the glyph.
  void DataLinkActivated();

  // Title click on `field`. PackOnly and Sorted: the view's own handling runs after. An
  // index the engine cannot build shows its error and counts as Refused.
  TGridTitleClick TitleClick(const AnsiString& field, bool ctrl);
  // The filter command; true when a filter was applied.
  bool FilterCommand();
  // The column chooser; true when the columns were replaced.
  bool ChooseColumns();
  // The locate dialog on the current column's field; the dialog's result.
  bool Locate(const AnsiString& currentField);
  // The export: the save dialog through the dialog service, then the SYLK file; a failure
  // shows its message through ZBShowError. True when a file was written.
  bool Export();

  // Dialogs, shown by the view: true for OK.
  std::function<bool(TFilterDialogModel&)> ShowFilterDialog;
  std::function<bool(TColumnChooserModel&)> ShowColumnChooser;
  std::function<bool(TLocateFormModel&)> ShowLocateForm;
  // After a filter was applied (grid, dataset, the new filter text).
  std::function<void(TZBGridRules&, TzbMemTable*, const AnsiString&)> OnFilterChange;
  // The filter glyph may have changed (FilterGlyphFiltered()).
  std::function<void()> OnFilterGlyphChanged;
  // The selection changed outside the view's own operations (bookmarks no longer valid
  // dropped, a test driver's Select or Unselect): the view repaints.
  std::function<void()> OnSelectionDropped;

  // "FILTERED" while the client dataset's user filter is on and not empty, else "FILTER".
  bool FilterGlyphFiltered() const;
  int SortImage(const AnsiString& field) const;
  TGridTitleColors TitleColors(const AnsiString& field, TGridTitleColors normal) const;
  // A cell's background: the focus colour for a selected cell while the grid has the
  // focus and FocusColorEnabled, else unchanged.
  TColor CellBackground(TColor background, bool gridFocused, bool cellSelected) const;
  AnsiString Hint(const AnsiString& ownHint) const;
  // A dataset attached but closed: no cells are drawn.
  bool DrawsCells() const noexcept;

  // Test hooks: the control the reports are made for (not owned; null: no reports).
  void SetTestControl(ITestableControl* control) noexcept { testControl_ = control; }
  AnsiString TestKeyFields() const;
  TGridSelection& Selection() noexcept { return selection_; }
  const TGridSelection& Selection() const noexcept { return selection_; }
  // Runs one selection operation of the view; afterwards, unless another is running,
  // reports "Unselect" with the keys that left the selection and "Select" with those
  // that joined it.
  void RunSelectionOperation(const std::function<void(TGridSelection&)>& operation);
  // "Selected": the selected records' keys as 32-bit integers (empty without a key field).
  Variant SelectedKeys() const;
  // The actions a driver may run: FindByNbr, Select, Unselect (one parameter each).
  static TTestParamList TestActions();
  // The parameter of each of them (empty for another name).
  static TTestParamList TestActionParams(const AnsiString& actionName);
  // Runs FindByNbr (locates the key), Select or Unselect (empties the selection, then
  // selects or unselects each key's record in order); false for another name.
  bool ExecuteTestAction(const AnsiString& actionName, std::span<const Variant> params);

  TGridSortState& SortState() noexcept { return sort_; }
  TZBLocateDialog& LocateDialog() noexcept { return locate_; }

 private:
  void Listen(TDataEvent event);
  void ReportSelectionChange(const std::vector<int64_t>& before);
  void ReportCurrentRecord();
  void RefreshGlyph();
  bool CheckBrowsing();

  Ref<TzbMemTable> dataSet_;
  int listener_ = -1;
  TGridColumns columns_, design_;
  TGridSortState sort_;
  TZBLocateDialog locate_;
  TGridSelection selection_;
  ITestableControl* testControl_ = nullptr;
  int selectionNesting_ = 0;
  bool executing_ = false;
  int64_t lastReported_ = -2;
  // The last filter text built here and what the dataset made of it (a memory dataset
  // turns "%" wildcards into its own when the text is set).
  AnsiString builtFilter_, storedFilter_;
};

}  // namespace zb
