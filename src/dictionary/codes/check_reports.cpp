/*
 * Expands a short list of format codes into two full 256-entry tables, so that a look-up is a
 * plain index with no search and no missing case. Both tables come from the same builder, which
 * picks one of the two report numbers in each row.
 */
#include "dictionary/codes/check_reports.h"

namespace qx {
namespace {

struct CheckFormatReports {
  char code;
  int32_t payroll;
  int32_t misc;
};

constexpr CheckFormatReports kFormats[] = {
    {'R', 220, 221},   {'T', 230, 231},   {'B', 579, 580},   {'7', 1779, 580},  {'C', 1584, 580},
    {'&', 1103, 1104}, {'A', 732, 733},   {'P', 240, 239},   {'G', 838, 839},   {'L', 232, 233},
    {'N', 1142, 233},  {'O', 232, 233},   {'M', 757, 756},   {'H', 877, 878},   {'V', 929, 930},
    {'D', 1193, 930},  {'@', 1459, 1460}, {'4', 1708, 580},  {'E', 1748, 1763}, {'F', 1749, 1764},
    {'I', 1750, 1765}, {'8', 1780, 1765}, {'J', 1753, 1765}, {'K', 1751, 1766}, {'Q', 1754, 1767},
    {'W', 1761, 1773}, {'X', 1762, 1774}, {'Z', 1602, 1768}, {'6', 1602, 233},  {'Y', 1758, 1768},
    {'S', 1757, 1771}, {'1', 1756, 1770}, {'2', 1759, 1772}, {'3', 1760, 1772}, {'U', 1755, 1769},
    {'5', 1752, 1765}};

constexpr TCheckReportTable Build(bool payroll) {
  TCheckReportTable t{};
  // Every slot gets the fallback first, then listed codes overwrite theirs: 'B' becomes 579 or
  // 580, while an unlisted 'b' keeps 220 or 221.
  for (int32_t& v : t) v = payroll ? 220 : 221;
  for (const CheckFormatReports& f : kFormats)
    t[static_cast<unsigned char>(f.code)] = payroll ? f.payroll : f.misc;
  return t;
}

}  // namespace

const TCheckReportTable PayrollCheckReports = Build(true);
const TCheckReportTable MiscCheckReports = Build(false);

}  // namespace qx
