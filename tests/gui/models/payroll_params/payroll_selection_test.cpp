#include "gui/models/payroll_params/payroll_selection.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(PayrollSelection, BuildsEntriesWithTrailingBlanks) {
  EXPECT_EQ(BuildSelectionList({{12, 3401}, {12, 3402}}), "12;3401 12;3402 ");
  EXPECT_EQ(BuildSelectionList({}), "");
  EXPECT_EQ(SelectionEntry(7, 0), "7;0 ");
}

TEST(PayrollSelection, ListedMeansWholeWordMatch) {
  struct Case {
    const char* list;
    int32_t cl, nbr;
    bool listed;
  } cases[] = {
      {"12;3401 12;3402 ", 12, 3401, true},
      {"12;3401 12;3402 ", 12, 3402, true},
      {"12;3401 ", 12, 340, false},    // a prefix of a listed entry
      {"12;340 ", 12, 3401, false},    // an entry that is a prefix of the row's
      {"112;3401 ", 12, 3401, false},  // the client number must start the word
      {"12;3401", 12, 3401, true},     // no trailing blank: the padding supplies it
      {"", 12, 3401, false},
      {"  12;3401  ", 12, 3401, true},
      {"12;3401 ", 3401, 12, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionListed(c.list, c.cl, c.nbr), c.listed) << c.list << " " << c.nbr;
    EXPECT_EQ(TSelectionSet(c.list).Listed(c.cl, c.nbr), c.listed) << c.list << " " << c.nbr;
  }
}

TEST(PayrollSelection, ParsesWellFormedEntriesOnly) {
  const std::vector<TSelectionKey> expected = {{12, 3401}, {12, 3402}, {-1, 5}};
  EXPECT_EQ(ParseSelectionList("12;3401  12;3402 x;1 3;y 99999999999;1 4 -1;5 ;7 8; "), expected);
  EXPECT_EQ(ParseSelectionList(BuildSelectionList(expected)), expected);
}

TEST(PayrollSelection, DescriptionTrimsCompanyAndEndsWithTwoBlanks) {
  EXPECT_EQ(PayrollDescription("  A100 ", zb::EncodeDate(2025, 7, 4), 2),
            "Co:A100 Pr:7/4/2025-2  ");
}

}  // namespace
}  // namespace qx
