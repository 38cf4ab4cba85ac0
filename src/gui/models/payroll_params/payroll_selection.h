#pragma once
// The selection strings of the payroll tasks, shared by the payroll parameter frames and the
// payroll result frames.
//
// A payroll list (PrList) holds, for each selected payroll, its client number, ";", its
// payroll number and one blank: payrolls 3401 and 3402 of client 12 give "12;3401 12;3402 ".
// A company list (CoList) has the same form with company numbers. A row is listed when its
// entry, with a blank before and after it, occurs in the list padded with one blank at
// each end; the entries are therefore compared as whole blank-separated words, so
// "12;340 " never lists payroll 3401.
//
// Plain functions over values; no state, any thread.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/util/date_utils.h"

namespace qx {

using zb::AnsiString;

// One row of a selection: client number and payroll (or company) number.
struct TSelectionKey {
  int32_t clNbr = 0;
  int32_t nbr = 0;
  friend bool operator==(const TSelectionKey&, const TSelectionKey&) = default;
};

// "<cl>;<nbr> " for one row.
AnsiString SelectionEntry(int32_t clNbr, int32_t nbr);
// The entries of the keys, concatenated in order.
AnsiString BuildSelectionList(const std::vector<TSelectionKey>& keys);
// The well-formed entries of a list ("<digits>;<digits>", optionally signed), in order; a
// word of any other form is skipped, as it can list no row.
std::vector<TSelectionKey> ParseSelectionList(const AnsiString& list);

// The words of a list, for asking about many rows at a time.
class TSelectionSet {
 public:
  explicit TSelectionSet(const AnsiString& list);
  // True when the row's entry is a word of the list.
  bool Listed(int32_t clNbr, int32_t nbr) const;
  bool Empty() const noexcept { return words_.empty(); }

 private:
  std::unordered_set<std::string> words_;
};

// The same test for a single row.
bool SelectionListed(const AnsiString& list, int32_t clNbr, int32_t nbr);

// The description of one selected payroll, used in the task caption: "Co:" + the trimmed
// company number + " Pr:" + the check date as text + "-" + the run number + two blanks.
AnsiString PayrollDescription(const AnsiString& companyNumber, zb::TDateTime checkDate,
                              int32_t runNumber);

}  // namespace qx
