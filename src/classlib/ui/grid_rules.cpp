/*
 * Holds the behaviour of a data grid apart from its window: column layout, sorting, filtering,
 * locating, export, selection and test reporting. The window calls in for user commands and is
 * told of results through callbacks, while a listener on the dataset drops dead selections and
 * reports record moves. FormLoaded must run before WindowCreated, since it sets the names the
 * layout is stored under, and WindowCreated keeps the design columns that SaveLayout and
 * ChooseColumns need later. Filtering and locating are refused while a record is being edited or
 * inserted.
 */
#include "classlib/ui/grid_rules.h"

#include <algorithm>

#include "classlib/base/defer.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/ui/message_dialog.h"
#include "classlib/ui/sylk_writer.h"

namespace zb {
namespace {

// Gives the bookmarks of the first list that the second lacks, in the first list's order; calling
// it both ways round yields what left and what joined a selection.
std::vector<int64_t> GridBookmarksMissingFrom(const std::vector<int64_t>& from,
                                              const std::vector<int64_t>& other) {
  std::vector<int64_t> out;
  for (int64_t b : from)
    if (std::find(other.begin(), other.end(), b) == other.end()) out.push_back(b);
  return out;
}

// Counts a running selection operation for its lifetime.
class GridSelectionNesting {
 public:
  // Counting in the constructor and destructor keeps the nesting level right even when the
  // operation throws.
  explicit GridSelectionNesting(int& n) : n_(n) { ++n_; }
  ~GridSelectionNesting() { --n_; }
  GridSelectionNesting(const GridSelectionNesting&) = delete;
  GridSelectionNesting& operator=(const GridSelectionNesting&) = delete;

 private:
  int& n_;
};

}  // namespace

TZBGridRules::TZBGridRules() = default;

// The listener captures this object, so it has to be taken off the dataset before the object goes
// away.
TZBGridRules::~TZBGridRules() { SetDataSet(nullptr); }

void TZBGridRules::SetDataSet(TzbMemTable* dataSet) {
  if (dataSet == dataSet_.get()) return;
  // The old listener is removed while the dataset is still referenced. Selection and last reported
  // record are reset too, because bookmarks mean nothing in another dataset: without the reset,
  // bookmark 5 of the new one would pass for the record already reported. -2 can't equal a
  // reported bookmark, as negative ones are never reported.
  if (dataSet_ && listener_ >= 0) dataSet_->RemoveDataListener(listener_);
  listener_ = -1;
  selection_.Clear();
  lastReported_ = -2;
  dataSet_ = Ref<TzbMemTable>(dataSet);
  if (dataSet_)
    listener_ = dataSet_->AddDataListener([this](TDataEvent event, TzbField*) { Listen(event); });
}

TZBBasicClientDataSet* TZBGridRules::ClientDataSet() const noexcept {
  return dynamic_cast<TZBBasicClientDataSet*>(dataSet_.get());
}

bool TZBGridRules::DataSetActive() const noexcept { return dataSet_ && dataSet_->Active(); }

void TZBGridRules::SetColumns(TGridColumns columns) {
  columns_ = std::move(columns);
  if (OnColumnsChanged) OnColumnsChanged();
}

void TZBGridRules::FormLoaded(const AnsiString& programFileName) {
  TGridColumns columns = columns_;
  CompleteColumnTitles(columns);
  // Columns are set only when completing the titles changed something, which spares a needless
  // OnColumnsChanged.
  if (columns != columns_) SetColumns(std::move(columns));
  if (IniAttributes.Enabled) {
    IniAttributes.FileName = GridLayoutFileName(programFileName);
    IniAttributes.SectionName = GridLayoutSectionName(OwnerClassName, GridName);
  }
}

bool TZBGridRules::WindowCreated(TGridLayoutStore& store) {
  // The design is captured before a stored layout replaces the columns; it is the fallback here
  // and the reference for later saves.
  design_ = columns_;
  if (!IniAttributes.Enabled || UseDataSetFields || columns_.empty()) {
    // Switching storage off here also makes a later SaveLayout do nothing.
    IniAttributes.Enabled = false;
    return true;
  }
  try {
    SetColumns(LoadGridLayout(store, IniAttributes, design_, UseDataSetFields));
    return true;
  } catch (const Exception&) {
    // When loading fails, the grid shows its design columns and the caller learns of it from the
    // result alone; no message appears.
    SetColumns(design_);
    return false;
  }
}

bool TZBGridRules::SaveLayout(TGridLayoutStore& store) {
  if (!IniAttributes.Enabled || UseDataSetFields || design_.empty()) return true;
  try {
    SaveGridLayout(store, IniAttributes, columns_, design_);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TZBGridRules::DataLinkActivated() {
  try {
    GridInitialSort(sort_, dataSet_.get(), DefaultSort,
                    columns_.empty() ? AnsiString() : columns_.front().FieldName);
  } catch (const Exception& e) {
    ZBShowError(e.Message());
  }
  RefreshGlyph();
}

bool TZBGridRules::CheckBrowsing() {
  if (dataSet_ && (dataSet_->State() == TDataSetState::dsEdit ||
                   dataSet_->State() == TDataSetState::dsInsert)) {
    ZBShowError(kPostOrCancelFirst);
    return false;
  }
  return true;
}

TGridTitleClick TZBGridRules::TitleClick(const AnsiString& field, bool ctrl) {
  if (!Sorting) return TGridTitleClick::PackOnly;
  try {
    return sort_.TitleClick(dataSet_.get(), field, ctrl);
  } catch (const Exception& e) {
    ZBShowError(e.Message());
    return TGridTitleClick::Refused;
  }
}

bool TZBGridRules::FilterCommand() {
  if (!DataSetActive()) return false;
  if (!CheckBrowsing()) return false;
  TzbMemTable& ds = *dataSet_;
  TZBBasicClientDataSet* client = ClientDataSet();
  const AnsiString oldText = client ? client->UserFilter() : ds.Filter();
  const bool oldOn = client ? client->UserFiltered() : ds.Filtered();
  AnsiString inForce = oldOn ? oldText : AnsiString();
  // The table may hand a filter back in another form than it was given. While the filter in force
  // is still the one stored by the last run, the dialog gets the text it built itself; if other
  // code has since changed the filter, the table's own text is used.
  if (!client && !inForce.empty() && inForce == storedFilter_) inForce = builtFilter_;

  TFilterDialogModel dialog;
  dialog.Setup(inForce, columns_.empty() ? DataSetFieldEntries(ds) : GridColumnEntries(columns_),
               &ds);
  if (!ShowFilterDialog || !ShowFilterDialog(dialog)) return false;

  // The bookmark is taken before the filter changes, as filtering can move the current record.
  const int64_t bookmark = ds.GetBookmark();
  ds.SetFilterOptions(TFilterOptions(ds.FilterOptions() | foCaseInsensitive));
  const AnsiString text = dialog.BuildFilter();
  try {
    if (client) {
      client->SetUserFilter(text);
      client->SetUserFiltered(!text.empty());
    } else {
      ds.SetFilter(text);
      ds.SetFiltered(false);
      // Empty text leaves filtering off, so clearing all conditions in the dialog removes the
      // filter.
      ds.SetFiltered(!ds.Filter().empty());
      builtFilter_ = text;
      storedFilter_ = ds.Filter();
    }
  } catch (const Exception& e) {
    // The table engine refused the text: the filter in force stays.
    try {
      // Puts back both text and on/off state as they were before the dialog. A second failure is
      // swallowed so that the user sees the first message, which explains the refusal.
      if (client) {
        client->SetUserFilter(oldText);
        client->SetUserFiltered(oldOn);
      } else {
        ds.SetFilter(oldText);
        ds.SetFiltered(oldOn);
      }
    } catch (const Exception&) {
    }
    ZBShowError(e.Message());
    return false;
  }
  try {
    ds.GotoBookmark(bookmark);
  } catch (const EDatabaseError&) {
    // The former record may not pass the new filter, in which case the grid starts at the first
    // one.
    ds.First();
  }
  if (OnFilterChange) OnFilterChange(*this, &ds, text);
  RefreshGlyph();
  return true;
}

bool TZBGridRules::ChooseColumns() {
  if (!DataSetActive()) return false;
  const TGridColumns fieldColumns = DataSetFieldColumns(*dataSet_);
  TColumnChooserModel chooser;
  // With no design or no columns, the chooser works from columns made out of the dataset's fields.
  chooser.Setup(design_.empty() ? fieldColumns : design_,
                columns_.empty() ? fieldColumns : columns_);
  if (!ShowColumnChooser || !ShowColumnChooser(chooser)) return false;
  SetColumns(chooser.Apply());
  return true;
}

bool TZBGridRules::Locate(const AnsiString& currentField) {
  // An inactive dataset is let through on purpose: the dialog's Execute shows the error for it.
  if (DataSetActive() && !CheckBrowsing()) return false;
  locate_.DataSet = dataSet_.get();
  locate_.OnlyVisibleFields = true;
  locate_.GridMode = true;
  locate_.ShowForm = ShowLocateForm;
  locate_.FieldName = currentField;
  // The dialog offers visible fields only, so visibility is borrowed for its run: all fields are
  // hidden, then those with a grid column are shown again under the column's title. Without grid
  // columns the fields' own visibility decides.
  std::vector<std::pair<TzbField*, bool>> visibility;
  if (DataSetActive() && !columns_.empty()) {
    for (size_t i = 0; i < dataSet_->FieldCount(); ++i) {
      TzbField* f = dataSet_->Field(i);
      visibility.emplace_back(f, f->Visible);
      f->Visible = false;
    }
    for (const TGridColumn& c : columns_)
      if (TzbField* f = dataSet_->FindField(c.FieldName)) {
        f->Visible = true;
        if (!c.Title.empty()) f->DisplayLabel = c.Title;
      }
  }
  // Restores the visibility on every exit, including an exception from the form.
  zb::Defer restore([&] {
    for (auto& [f, visible] : visibility) f->Visible = visible;
  });
  return locate_.Execute();
}

bool TZBGridRules::Export() {
  if (!DataSetActive()) return false;
  TzbFileDialog dialog;
  dialog.Filter = kSylkFileFilter;
  dialog.OverwritePrompt = true;
  if (!DialogService()->SaveFile(dialog) || dialog.FileName.empty()) return false;
  AnsiString path = dialog.FileName;
  // Only a dot after the last slash counts as an extension. For "/data.v1/report" the search
  // starts at index 9, finds none, and the default extension is appended; the dot in the folder
  // name is ignored.
  const size_t slash = path.find_last_of('/');
  if (path.find('.', slash == AnsiString::npos ? 0 : slash + 1) == AnsiString::npos)
    path += AnsiString(".") + kSylkDefaultExtension;
  try {
    ExportGridToSylk(*dataSet_, columns_.empty() ? DataSetFieldColumns(*dataSet_) : columns_, true,
                     path);
  } catch (const Exception& e) {
    ZBShowError(e.Message());
    return false;
  }
  return true;
}

bool TZBGridRules::FilterGlyphFiltered() const {
  const TZBBasicClientDataSet* client = ClientDataSet();
  return client && client->Active() && client->UserFiltered() && !client->UserFilter().empty();
}

int TZBGridRules::SortImage(const AnsiString& field) const {
  return GridSortImage(dataSet_.get(), field);
}

TGridTitleColors TZBGridRules::TitleColors(const AnsiString& field, TGridTitleColors normal) const {
  return GridTitleColors(dataSet_.get(), Sorting, field, normal);
}

TColor TZBGridRules::CellBackground(TColor background, bool gridFocused, bool cellSelected) const {
  return FocusColorEnabled && gridFocused && cellSelected ? GridFocusColor(background) : background;
}

AnsiString TZBGridRules::Hint(const AnsiString& ownHint) const {
  return GridHint(dataSet_.get(), RecordCountHintEnabled, ownHint);
}

// A grid without a dataset still draws its cells; one with a closed dataset does not.
bool TZBGridRules::DrawsCells() const noexcept { return !dataSet_ || dataSet_->Active(); }

AnsiString TZBGridRules::TestKeyFields() const { return GridTestKeyFields(dataSet_.get()); }

void TZBGridRules::RefreshGlyph() {
  if (OnFilterGlyphChanged) OnFilterGlyphChanged();
}

void TZBGridRules::Listen(TDataEvent event) {
  if (event == TDataEvent::deDataSetChange) {
    // Bookmarks are checked only while the dataset is active, and the callback runs only if some
    // were dropped.
    if (dataSet_->Active() && selection_.DropInvalid(*dataSet_) && OnSelectionDropped)
      OnSelectionDropped();
    RefreshGlyph();
  }
  if (event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll)
    ReportCurrentRecord();
}

void TZBGridRules::ReportCurrentRecord() {
  // Records reached while a test action is running are not reported, so a replayed action does not
  // record itself again.
  if (!testControl_ || executing_ || !LogicTestingEnabled() || !DataSetActive()) return;
  if (dataSet_->State() != TDataSetState::dsBrowse) return;
  const AnsiString keyFields = TestKeyFields();
  if (keyFields.empty()) return;
  const int64_t bookmark = dataSet_->GetBookmark();
  // Several events can arrive for one record; it is reported once until another record becomes
  // current.
  if (bookmark < 0 || bookmark == lastReported_) return;
  lastReported_ = bookmark;
  const Variant key = GridCurrentKey(*dataSet_, keyFields);
  TestActionExecuted(*testControl_, kGridActionFindByNbr, std::span<const Variant>(&key, 1));
}

// Only the outermost operation reports, comparing the selection before and after. Nested steps
// thus merge into one net change: going from 1, 2 to 2, 3 reports 1 as unselected and 3 as
// selected, whatever happened between. If the operation throws, nothing is reported.
void TZBGridRules::RunSelectionOperation(const std::function<void(TGridSelection&)>& operation) {
  if (selectionNesting_ > 0 || executing_) {
    operation(selection_);
    return;
  }
  const std::vector<int64_t> before = selection_.Bookmarks();
  {
    GridSelectionNesting nesting(selectionNesting_);
    operation(selection_);
  }
  ReportSelectionChange(before);
}

void TZBGridRules::ReportSelectionChange(const std::vector<int64_t>& before) {
  if (!testControl_ || !LogicTestingEnabled() || !DataSetActive()) return;
  const AnsiString keyFields = TestKeyFields();
  if (keyFields.empty()) return;
  const std::vector<int64_t>& after = selection_.Bookmarks();
  const Variant left[] = {GridKeyArray(
      GridKeysOfBookmarks(*dataSet_, keyFields, GridBookmarksMissingFrom(before, after)))};
  const Variant joined[] = {GridKeyArray(
      GridKeysOfBookmarks(*dataSet_, keyFields, GridBookmarksMissingFrom(after, before)))};
  // Both actions are sent each time, unselect first, even when one of the key lists is empty.
  TestActionExecuted(*testControl_, kGridActionUnselect, left);
  TestActionExecuted(*testControl_, kGridActionSelect, joined);
}

Variant TZBGridRules::SelectedKeys() const {
  const AnsiString keyFields = TestKeyFields();
  if (keyFields.empty() || !DataSetActive()) return GridKeyInt32Array({});
  return GridKeyInt32Array(GridKeysOfBookmarks(*dataSet_, keyFields, selection_.Bookmarks()));
}

TTestParamList TZBGridRules::TestActions() {
  return {{kGridActionFindByNbr, 0, "", 1},
          {kGridActionSelect, 0, "", 1},
          {kGridActionUnselect, 0, "", 1}};
}

TTestParamList TZBGridRules::TestActionParams(const AnsiString& actionName) {
  if (SameText(actionName, kGridActionFindByNbr)) return {{"Nbr", tkTestInteger, "", 0}};
  if (SameText(actionName, kGridActionSelect) || SameText(actionName, kGridActionUnselect))
    return {{"Nbrs", tkTestDynArray, "", 0}};
  return {};
}

bool TZBGridRules::ExecuteTestAction(const AnsiString& actionName,
                                     std::span<const Variant> params) {
  const bool find = SameText(actionName, kGridActionFindByNbr);
  const bool select = SameText(actionName, kGridActionSelect);
  const bool unselect = SameText(actionName, kGridActionUnselect);
  if (!find && !select && !unselect) return false;
  const AnsiString keyFields = TestKeyFields();
  // True means the action name was recognised, not that anything was done; without key fields or
  // an active dataset it is silently skipped.
  if (keyFields.empty() || !DataSetActive()) return true;
  const Variant param = params.empty() ? Variant() : params[0];
  if (find) {
    if (!param.IsEmpty() && !param.IsNull()) dataSet_->Locate(keyFields, param, 0);
    return true;
  }
  executing_ = true;
  {
    zb::Defer restore([&] { executing_ = false; });
    selection_.Clear();
    for (const Variant& key : GridKeysFromParam(param)) {
      const int64_t bookmark = GridBookmarkOfKey(*dataSet_, keyFields, key);
      // Keys that match no record are passed over, and the remaining ones still take effect.
      if (bookmark < 0) continue;
      if (select)
        selection_.Select(bookmark);
      else
        selection_.Unselect(bookmark);
    }
  }
  if (OnSelectionDropped) OnSelectionDropped();
  return true;
}

}  // namespace zb
