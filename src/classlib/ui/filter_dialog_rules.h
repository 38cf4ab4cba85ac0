#pragma once
// The filter dialog without its window: a value grid (one row per column of the data grid,
// the column's title and the value typed for it), the "Not" and "Exact Match" check boxes,
// and the filter text the values make and that is read back into them:
//
//   0=0 AND NAME like '%SMI%'              value SMI for a string field
//   1=1 AND not NAME like 'SMI'            the same with Exact Match and Not
//   0=0 AND AMOUNT = '5' AND NAME like '%SMI%'
//
// The prefix "1=1 AND " (Exact Match) or "0=0 AND " carries the Exact Match setting;
// "not " stands before every condition when Not is checked; only plain string fields
// (ftString) are compared with like; single quotes in a value are doubled. Reading back
// finds "=" and "like" with regard to case and "not " without; a value holding " AND " is
// read back only up to it.
//
// The window (Qt) shows Rows()[i].Title in its first column and edits Rows()[i].Value in
// the second, upper-casing what is typed (FilterDialogTypedText), and binds the two check
// boxes to Not and ExactMatch; "Clear all" calls ClearAll.
//
// Threads: main (user-interface) thread only.

#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {

class TzbMemTable;

struct TFilterDialogRow {
  AnsiString Entry;      // the field list's entry: name, tab, item, tab, title, ...
  AnsiString FieldName;  // its first item
  AnsiString Title;      // its third item
  AnsiString Value;      // the value cell
};

class TFilterDialogModel {
 public:
  static constexpr const char* kCaption = "Filter records to view";
  static constexpr const char* kPrompt = "Enter text to use to filter records.";

  // Fills the dialog from a filter text: one row per entry of the field list, the check
  // boxes and the values the text holds. The dataset (not owned, may be null) decides
  // which fields are string fields when the filter is built again.
  void Setup(const AnsiString& filterText, const std::vector<AnsiString>& fieldList,
             TzbMemTable* dataSet);
  // The filter text for the values entered ("" when no value is entered).
  AnsiString BuildFilter() const;
  // "Clear all": every value cell emptied.
  void ClearAll();

  std::vector<TFilterDialogRow>& Rows() noexcept { return rows_; }
  const std::vector<TFilterDialogRow>& Rows() const noexcept { return rows_; }
  const AnsiString& FilterText() const noexcept { return filterText_; }
  TzbMemTable* DataSet() const noexcept { return dataSet_; }
  bool Not = false;
  bool ExactMatch = false;

 private:
  AnsiString filterText_;
  TzbMemTable* dataSet_ = nullptr;
  std::vector<TFilterDialogRow> rows_;
};

// Typing into a value cell: the text as it reaches the cell, upper case.
AnsiString FilterDialogTypedText(const AnsiString& typed);
// Whether the dataset's field of that name gets the like form (only ftString; no
// dataset or no such field: false).
bool FilterUsesLike(TzbMemTable* dataSet, const AnsiString& fieldName);

}  // namespace zb
