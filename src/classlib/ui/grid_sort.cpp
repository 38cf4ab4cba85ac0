/*
 * Turns clicks on column titles into the dataset's "SORT" index, and reads that index back to pick
 * title images and colours. The index definition is the store of the current sort: TitleClick
 * reads its lists through CurrentLists, has GridSortCycle work out the next ones without touching
 * the dataset, then deletes and rebuilds the index. TGridSortState adds just the field names to go
 * back to once both lists are empty. GridInitialSort either builds the index from given fields or
 * replays title clicks, so both routes leave a definition the next click can read.
 */
#include "classlib/ui/grid_sort.h"

#include <optional>

#include "classlib/base/defer.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/ui/grid_columns.h"
#include "classlib/ui/message_dialog.h"
#include "classlib/util/text_utils.h"

namespace zb {
namespace {

bool GridSortDataSetEditing(const TzbMemTable& ds) {
  return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// The "SORT" definition when it is the current index, else null.
const TzbIndexDef* CurrentGridSortIndex(TzbMemTable* ds) {
  // The definition can exist while another order is in use; the name check keeps title images and
  // sort colours off then.
  if (!ds || !ds->Active() || !SameText(ds->IndexName(), kGridSortIndexName)) return nullptr;
  return ds->IndexDefs().Find(kGridSortIndexName);
}

// The fields the dataset is linked to its master by: the detail side, which names this
// dataset's own fields.
AnsiString GridSortMasterFields(const TzbMemTable& ds) {
  return ds.DetailFields().empty() ? ds.MasterFields() : ds.DetailFields();
}

// Drops the definition as well as the live index, so that AddGridSortIndex can use the name again.
void DeleteGridSortIndex(TzbMemTable& ds) {
  const int i = ds.IndexDefs().IndexOf(kGridSortIndexName);
  if (i >= 0) ds.IndexDefs().Delete(size_t(i));
  ds.DeleteLiveIndex(kGridSortIndexName);
}

// A TZBKbmMemDataSet takes the index in one call; other datasets get the definition first and a
// live index only while active.
void AddGridSortIndex(TzbMemTable& ds, const TzbIndexDef& def) {
  if (auto* kbm = dynamic_cast<TZBKbmMemDataSet*>(&ds)) {
    kbm->AddIndex(def.Name, def.Fields, def.Options, def.DescFields, def.CaseInsFields, 0);
  } else {
    ds.IndexDefs().Add(def);
    if (ds.Active()) ds.AddLiveIndex(def);
  }
}

}  // namespace

// The added separators stop partial matches: ";NBR;" is not found in ";CL_NBR;".
bool SortListHas(const AnsiString& list, const AnsiString& name) {
  return (";" + list + ";").find(";" + name + ";") != AnsiString::npos;
}

// For "A;B;C" without "B", the wrapped list is ";A;B;C;" and p is 2: ";A;" and "C;" are joined,
// and trimming gives "A;C".
AnsiString SortListRemove(const AnsiString& list, const AnsiString& name) {
  const AnsiString wrapped = ";" + list + ";";
  const size_t p = wrapped.find(";" + name + ";");
  if (p == AnsiString::npos) return list;
  // Up to and with the ";" before the name, then at most 255 characters behind it.
  AnsiString out = wrapped.substr(0, p + 1) + wrapped.substr(p + name.size() + 2, 255);
  size_t b = 0, e = out.size();
  while (b < e && out[b] == ';') ++b;
  while (e > b && out[e - 1] == ';') --e;
  return out.substr(b, e - b);
}

AnsiString SortListAppend(const AnsiString& list, const AnsiString& name) {
  if (SortListHas(list, name)) return list;
  return list.empty() ? name : list + ";" + name;
}

// Without Ctrl and with master field M, clicks on F give A "M;F", then A "M" with D "F", then A
// "M" alone. Without master fields the third click leaves both lists empty, which TitleClick takes
// as the return to the saved order.
TGridSortLists GridSortCycle(const TGridSortLists& current, const AnsiString& masterFields,
                             const AnsiString& field, bool ctrl) {
  TGridSortLists next = current;
  // D must be tested before A: lists read back from a mixed index name the descending fields in A
  // too, so the other order would take a descending field for an ascending one.
  if (SortListHas(current.Descending, field)) {
    if (ctrl) {
      next.Descending = SortListRemove(current.Descending, field);
    } else {
      next.Descending.clear();
      next.Ascending = masterFields;
    }
  } else if (SortListHas(current.Ascending, field)) {
    if (ctrl) {
      next.Ascending = SortListRemove(current.Ascending, field);
      next.Descending = SortListAppend(current.Descending, field);
    } else {
      next.Ascending = masterFields;
      next.Descending = field;
    }
  } else {
    if (ctrl) {
      next.Ascending = SortListAppend(current.Ascending, field);
    } else {
      next.Ascending = masterFields.empty() ? field : masterFields + ";" + field;
      next.Descending.clear();
    }
  }
  return next;
}

TGridSortLists TGridSortState::CurrentLists(TzbMemTable& dataSet) {
  const TzbIndexDef* def = dataSet.IndexDefs().Find(kGridSortIndexName);
  if (!def) return {};
  if (def->Options & ixDescending) return {"", def->Fields};
  // Fields also holds the descending fields here: an index built from A "M" and D "F" comes back
  // as A "M;F" and D "F".
  return {def->Fields, def->DescFields};
}

TGridTitleClick TGridSortState::TitleClick(TzbMemTable* dataSet, const AnsiString& field,
                                           bool ctrl) {
  if (!dataSet || !dynamic_cast<TZBBasicClientDataSet*>(dataSet)) return TGridTitleClick::PackOnly;
  // Tested before the blob check, so a click on a blob title also brings up the error box during
  // an edit.
  if (GridSortDataSetEditing(*dataSet)) {
    ZBShowError(kPostOrCancelFirst);
    return TGridTitleClick::Refused;
  }
  if (const TzbField* f = dataSet->FindField(field); f && IsBlobType(f->DataType()))
    return TGridTitleClick::Ignored;

  // What to put back when the new index cannot be built (a field the engine cannot sort).
  const TzbIndexDef* old = dataSet->IndexDefs().Find(kGridSortIndexName);
  // A copy, because the pointer leads into the definitions that DeleteGridSortIndex changes.
  const std::optional<TzbIndexDef> oldDef = old ? std::optional<TzbIndexDef>(*old) : std::nullopt;
  const AnsiString oldName = dataSet->IndexName(), oldFields = dataSet->IndexFieldNames();
  const AnsiString oldSaved = saved_;
  const bool oldHasSaved = hasSaved_;
  dataSet->DisableControls();
  // Runs on every way out, including the rethrow, so the DisableControls call stays paired.
  zb::Defer enable([&] { dataSet->EnableControls(); });
  try {
    // Saved only on the first click of a cycle; later clicks find a "SORT" definition and must not
    // replace the order to return to.
    if (!oldDef) {
      saved_ = dataSet->IndexFieldNames();
      hasSaved_ = true;
    }
    // Worked out before the delete, since CurrentLists reads the very definition that is about to
    // go.
    const TGridSortLists lists =
        GridSortCycle(CurrentLists(*dataSet), GridSortMasterFields(*dataSet), field, ctrl);
    DeleteGridSortIndex(*dataSet);
    if (!lists.Ascending.empty()) {
      // Key order is A, then the D fields not yet in it: A "M;X" with D "Y" gives fields "M;X;Y"
      // and descending fields "Y".
      AnsiString fields = lists.Ascending;
      for (const AnsiString& d : SplitFieldNames(lists.Descending))
        fields = SortListAppend(fields, d);
      AddGridSortIndex(*dataSet,
                       {kGridSortIndexName, fields, ixCaseInsensitive, lists.Descending, ""});
    } else if (!lists.Descending.empty()) {
      // With A empty the option makes the whole index descending; CurrentLists and GridSortImage
      // recognise this form by ixDescending, not by DescFields.
      AddGridSortIndex(*dataSet, {kGridSortIndexName, lists.Descending,
                                  ixDescending | ixCaseInsensitive, "", ""});
    }
    if (!lists.Ascending.empty() || !lists.Descending.empty()) {
      dataSet->SetIndexName(kGridSortIndexName);
    } else {
      dataSet->SetIndexName("");  // "SORT" is gone; also when no field names were saved
      dataSet->SetIndexFieldNames(saved_);
      saved_.clear();
      hasSaved_ = false;
    }
  } catch (...) {
    // A second failure while restoring is swallowed, so that the rethrow below raises the error
    // that stopped the new index.
    try {
      DeleteGridSortIndex(*dataSet);
      if (oldDef) AddGridSortIndex(*dataSet, *oldDef);
      if (!oldName.empty())
        dataSet->SetIndexName(oldName);
      else
        dataSet->SetIndexFieldNames(oldFields);
    } catch (...) {
    }
    saved_ = oldSaved;
    hasSaved_ = oldHasSaved;
    throw;
  }
  return TGridTitleClick::Sorted;
}

// Three cases: fields given build the index directly, no fields replay a title click, and an
// existing "SORT" definition that is not current is made current again while trying to stay on the
// same record.
bool GridInitialSort(TGridSortState& state, TzbMemTable* dataSet, const AnsiString& defaultSort,
                     const AnsiString& firstColumnField) {
  if (defaultSort == "-") return false;
  if (!dataSet || !dataSet->Active() || !dynamic_cast<TZBBasicClientDataSet*>(dataSet))
    return false;
  if (SameText(dataSet->IndexName(), kGridSortIndexName)) return false;

  if (!dataSet->IndexDefs().Find(kGridSortIndexName)) {
    if (!defaultSort.empty()) {
      AddGridSortIndex(*dataSet, {kGridSortIndexName, defaultSort, ixCaseInsensitive, "", ""});
      try {
        dataSet->SetIndexName(kGridSortIndexName);
      } catch (...) {
        // Removes the index that could not be used; left behind, its definition would send the
        // next call down the path for an existing one.
        DeleteGridSortIndex(*dataSet);
        throw;
      }
    } else {
      AnsiString field = firstColumnField;
      if (field.empty())
        for (size_t i = 0; i < dataSet->FieldCount(); ++i)
          if (dataSet->Field(i)->Visible) {
            field = dataSet->Field(i)->FieldName();
            break;
          }
      if (!field.empty()) {
        // A plain click sorts ascending; date and time fields get a second one, which turns them
        // descending, so the latest values come first.
        state.TitleClick(dataSet, field, false);
        const TzbField* f = dataSet->FindField(field);
        if (f && (f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftTime ||
                  f->DataType() == TFieldType::ftDateTime))
          state.TitleClick(dataSet, field, false);
      }
    }
    dataSet->First();
    return true;
  }

  const TzbField* nbr = dataSet->FindField(dataSet->Name() + "_NBR");
  // Read before the index changes, to find the same record afterwards. 0 stands for a missing or
  // null field, so a value above 0 also proves that nbr is not null.
  const int64_t value = nbr && !nbr->IsNull() ? nbr->AsLargeInt() : 0;
  dataSet->SetIndexName(kGridSortIndexName);
  if (value > 0)
    dataSet->Locate(nbr->FieldName(), Variant(value), 0);
  else
    dataSet->First();
  return true;
}

int GridSortImage(TzbMemTable* dataSet, const AnsiString& field) {
  const TzbIndexDef* def = CurrentGridSortIndex(dataSet);
  if (!def) return -1;
  if (def->Options & ixDescending) return SortListHas(def->Fields, field) ? kGridSortImageUp : -1;
  // Descending fields are looked up first because a mixed index lists them in Fields as well.
  if (SortListHas(def->DescFields, field)) return kGridSortImageUp;
  if (SortListHas(def->Fields, field)) return kGridSortImageDown;
  return -1;
}

TGridTitleColors GridTitleColors(TzbMemTable* dataSet, bool sorting, const AnsiString& field,
                                 TGridTitleColors normal) {
  if (!sorting || !dataSet || !dataSet->Active() || !dynamic_cast<TZBBasicClientDataSet*>(dataSet))
    return normal;
  TGridTitleColors out = normal;
  if (const TzbField* f = dataSet->FindField(field); f && GridFieldIsCalculated(*f))
    out.Background = ScaleColor(out.Background, 5);
  // Comes after the calculated-field shading so that yellow replaces it when a field is both
  // calculated and sorted.
  if (const TzbIndexDef* def = CurrentGridSortIndex(dataSet);
      def && (SortListHas(def->Fields, field) || SortListHas(def->DescFields, field))) {
    out.Background = kGridColorYellow;
    out.Font = kGridColorBlue;
  }
  return out;
}

TColor GridFocusColor(TColor background) {
  return ScaleColor(background, background == kGridColorHighlight ? 12 : 4);
}

AnsiString GridHint(TzbMemTable* dataSet, bool recordCountHintEnabled, const AnsiString& ownHint) {
  if (!recordCountHintEnabled || !dataSet || !dataSet->Active()) return ownHint;
  AnsiString hint = "Record Count: " + IntToStr(dataSet->RecordCount());
  // A blank own hint adds no second line; "Staff" over 12 records gives "Record Count: 12", a
  // carriage return and "Staff".
  if (!Trim(ownHint).empty()) hint += "\r" + ownHint;
  return hint;
}

}  // namespace zb
