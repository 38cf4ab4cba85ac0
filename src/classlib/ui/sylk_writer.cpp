/*
 * Saves a grid's dataset as a spreadsheet file in three stages: GridSylkRows walks the records
 * into typed cells, BuildSylk renders the cells as text, and WriteSylkFile replaces the target.
 * The whole text is built in memory before the file is touched, so an exception while reading
 * records leaves the disk as it was. The stages share no state beyond what they pass on, so rows
 * from another source can enter at BuildSylk.
 */
#include "classlib/ui/sylk_writer.h"

#include <cerrno>

#include "classlib/base/defer.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/util/file_utils.h"
#include "classlib/util/text_utils.h"
#include "platform/registry_store.h"

namespace zb {
namespace {

// Field types not listed here are exported as quoted text.
bool SylkNumericField(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftFMTBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace

AnsiString SylkQuotedText(const AnsiString& text) {
  AnsiString out = "\"";
  out.reserve(text.size() + 4);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ';') {
      out += ";;";
    } else if (c == '\r' || c == '\n') {
      // Steps over the LF of a CR LF pair so that the pair yields one escape, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\x1B :";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

AnsiString BuildSylk(const std::vector<TSylkRow>& rows) {
  AnsiString out = "ID;PQuintara\r\n";
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const TSylkCell& cell = rows[y][x];
      // A skipped cell still counts in x: when the second cell is empty, the third is still
      // written as X3.
      if (cell.Kind == TSylkCellKind::Empty) continue;
      out += "C;Y" + IntToStr(uint64_t(y + 1)) + ";X" + IntToStr(uint64_t(x + 1)) + ";K";
      // Number text goes out without quoting or escaping, so it must be plain decimal text.
      out += cell.Kind == TSylkCellKind::Text ? SylkQuotedText(cell.Text) : cell.Text;
      out += "\r\n";
    }
  out += "E\r\n";
  return out;
}

void WriteSylkFile(const AnsiString& path, const AnsiString& content) {
  const int rc = platform::ReplaceFileAtomically(path, content, 0644);
  if (rc != 0) RaiseOSError(rc, "Cannot write the file " + path);
}

std::vector<TSylkRow> GridSylkRows(TzbMemTable& dataSet, const TGridColumns& columns,
                                   bool showHeader) {
  std::vector<TSylkRow> rows;
  if (showHeader) {
    TSylkRow header;
    for (const TGridColumn& c : columns)
      header.push_back({TSylkCellKind::Text, c.Title.empty() ? c.FieldName : c.Title});
    rows.push_back(std::move(header));
  }
  // A closed dataset yields just the header row, or no rows without showHeader.
  if (!dataSet.Active()) return rows;
  std::vector<TzbField*> fields;
  // A column without a field stays in the list as null, which keeps later cells under their own
  // titles.
  for (const TGridColumn& c : columns) fields.push_back(dataSet.FindField(c.FieldName));
  const int64_t bookmark = dataSet.GetBookmark();
  dataSet.DisableControls();
  // Turns the controls back on at every exit, also when reading a field throws.
  zb::Defer enable([&] { dataSet.EnableControls(); });
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    TSylkRow row;
    for (TzbField* f : fields) {
      if (!f || f->IsNull()) {
        row.push_back({});
      } else if (SylkNumericField(f->DataType())) {
        row.push_back({TSylkCellKind::Number, f->AsString()});
      } else {
        row.push_back({TSylkCellKind::Text, f->AsString()});
      }
    }
    rows.push_back(std::move(row));
  }
  // Runs before `enable` fires, so the controls wake up on the original record.
  if (bookmark >= 0 && dataSet.BookmarkValid(bookmark)) dataSet.GotoBookmark(bookmark);
  return rows;
}

void ExportGridToSylk(TzbMemTable& dataSet, const TGridColumns& columns, bool showHeader,
                      const AnsiString& path) {
  WriteSylkFile(path, BuildSylk(GridSylkRows(dataSet, columns, showHeader)));
}

}  // namespace zb
