/*
 * Parses the built-in map text into records, one per non-empty line with cells split at "|". The
 * first call does the work and later calls return a view of the same list, which lives until the
 * program ends.
 */
#include "integrations/hr/hr_map_table.h"

#include <string_view>
#include <vector>

#include "classlib/base/exception.h"

namespace qx {

extern const char kHrMapTableText[];

namespace {

constexpr size_t kHrMapFieldCount = 16;

std::vector<TMapRecord> ParseHrMapTable() {
  std::vector<TMapRecord> records;
  std::string_view text(kHrMapTableText);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line feed; without the npos case, end + 1 would wrap to 0 and the
    // loop would not finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    std::vector<AnsiString> cells;
    for (size_t bar; (bar = line.find('|')) != std::string_view::npos; line.remove_prefix(bar + 1))
      cells.emplace_back(line.substr(0, bar));
    cells.emplace_back(line);
    // Sixteen cells mean fifteen bars, with empty cells counted. The digit check keeps the cast to
    // TMapKind below within 0 to 4.
    zb::CheckCondition(cells.size() == kHrMapFieldCount && cells[8].size() == 1 &&
                           cells[8][0] >= '0' && cells[8][0] <= '4',
                       "Malformed HR map record: " + cells[1]);
    TMapRecord r;
    r.ExtTable = cells[0];
    r.ExtField = cells[1];
    r.Table = cells[2];
    r.Field = cells[3];
    r.KeyField = cells[4];
    r.KeyLookupTable = cells[5];
    r.KeyLookupField = cells[6];
    r.KeyValue = cells[7];
    r.Kind = static_cast<TMapKind>(cells[8][0] - '0');
    r.LookupTable = cells[9];
    r.LookupField = cells[10];
    r.LookupTable2 = cells[11];
    r.LookupField2 = cells[12];
    r.Translation = cells[13];
    r.DefaultValue = cells[14];
    r.MethodName = cells[15];
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace

std::span<const TMapRecord> HRVexaMapTable() {
  static const std::vector<TMapRecord> kHrMapRecords = ParseHrMapTable();
  return kHrMapRecords;
}

}  // namespace qx
