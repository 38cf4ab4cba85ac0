/*
 * Converts grid columns to and from tab-separated entries and derives columns from a dataset's
 * fields. Both parsing and the filter dialog's rows rely on GridEntryItem, so the order of the
 * items is a format shared by everything that writes or reads entries. Column titles that merely
 * repeat a field name are turned into readable words at the end.
 */
#include "classlib/ui/grid_columns.h"

#include "classlib/dataset/mem_table.h"
#include "classlib/util/text_utils.h"

namespace zb {

AnsiString GridEntryItem(const AnsiString& entry, size_t index) {
  size_t start = 0;
  // Each pass moves start past one tab. For NAME, tab, tab, Full name and index 2, start goes 0,
  // 5, 6 and the rest of the entry is returned.
  for (size_t i = 0; i < index; ++i) {
    size_t tab = entry.find('\t', start);
    if (tab == AnsiString::npos) return {};
    start = tab + 1;
  }
  size_t end = entry.find('\t', start);
  return entry.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
}

AnsiString FormatGridColumnEntry(const TGridColumn& column) {
  AnsiString out = column.FieldName;
  out += '\t';
  if (column.Width != 0) out += IntToStr(column.Width);
  out += '\t';
  out += column.Title;
  out += '\t';
  out += column.ReadOnly ? 'T' : 'F';
  return out;
}

TGridColumn ParseGridColumnEntry(const AnsiString& entry) {
  TGridColumn column;
  column.FieldName = GridEntryItem(entry, 0);
  const AnsiString width = GridEntryItem(entry, 1);
  // An unreadable width costs only the width; the column itself is kept with its own title and
  // flag.
  try {
    column.Width = width.empty() ? 0 : StrToInt(width);
  } catch (const Exception&) {
    column.Width = 0;
  }
  column.Title = GridEntryItem(entry, 2);
  // Only an exact "T" counts, so a missing item or a lower-case "t" leaves the column editable.
  column.ReadOnly = GridEntryItem(entry, 3) == "T";
  return column;
}

std::vector<AnsiString> GridColumnEntries(const TGridColumns& columns) {
  std::vector<AnsiString> out;
  out.reserve(columns.size());
  for (const TGridColumn& c : columns) out.push_back(FormatGridColumnEntry(c));
  return out;
}

TGridColumns DataSetFieldColumns(TzbMemTable& dataSet) {
  TGridColumns out;
  out.reserve(dataSet.FieldCount());
  for (size_t i = 0; i < dataSet.FieldCount(); ++i) {
    const TzbField* f = dataSet.Field(i);
    out.push_back({f->FieldName(), 0, f->DisplayName(), false});
  }
  return out;
}

std::vector<AnsiString> DataSetFieldEntries(TzbMemTable& dataSet) {
  std::vector<AnsiString> out;
  out.reserve(dataSet.FieldCount());
  for (size_t i = 0; i < dataSet.FieldCount(); ++i) {
    const TzbField* f = dataSet.Field(i);
    // Leaves the width empty and omits the flag, which ParseGridColumnEntry reads as width 0 and
    // not read-only.
    out.push_back(f->FieldName() + "\t\t" + f->DisplayName());
  }
  return out;
}

bool GridFieldIsCalculated(const TzbField& field) {
  const TFieldKind k = field.FieldKind();
  return k == TFieldKind::fkCalculated || k == TFieldKind::fkLookup ||
         k == TFieldKind::fkInternalCalc;
}

AnsiString MakeColumnTitle(const AnsiString& title) {
  AnsiString out;
  size_t start = 0;
  for (;;) {
    size_t sep = title.find('_', start);
    const std::string_view piece = std::string_view(title).substr(
        start, sep == AnsiString::npos ? AnsiString::npos : sep - start);
    // A start other than 0 means an underscore has been passed, so the blank stands in for it. Two
    // underscores in a row enclose an empty piece and so add two blanks.
    if (start != 0) out += ' ';
    out += Capitalize(piece);
    if (sep == AnsiString::npos) break;
    start = sep + 1;
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

void CompleteColumnTitles(TGridColumns& columns) {
  // Titles that differ from both are left as they are, which protects wording chosen for the
  // column.
  for (TGridColumn& c : columns)
    if (c.Title == c.FieldName || c.Title == "TYPE") c.Title = MakeColumnTitle(c.Title);
}

}  // namespace zb
