/*
 * Checks the text of an SQL "in" condition built from a vector of numbers or from a dataset
 * column. A list starts with -1, so empty input still gives valid SQL. Long input is broken into
 * several lists joined by "or", with parentheses around the whole.
 */
#include "gui/models/tax_payments/tax_in_list_condition.h"

#include <gtest/gtest.h>

#include <numeric>

#include "classlib/dataset/kbm_mem_dataset.h"

namespace qx {
namespace {

// Gives 1 to count, so a number found in the text also tells its position in the input.
std::vector<int32_t> InListNumbers(int32_t count) {
  std::vector<int32_t> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// The numbers after "-1" of each list of a condition, as counts.
std::vector<size_t> InListSizes(const std::string& condition) {
  std::vector<size_t> sizes;
  for (size_t at = condition.find("in (-1"); at != std::string::npos;
       at = condition.find("in (-1", at + 1)) {
    const size_t close = condition.find(')', at);
    const std::string list = condition.substr(at, close - at);
    // Each number after -1 brings one comma, so the commas count the numbers; "in (-1" alone gives
    // 0.
    sizes.push_back(size_t(std::count(list.begin(), list.end(), ',')));
  }
  return sizes;
}

TEST(TaxInListCondition, SmallListsByHand) {
  const struct {
    std::vector<int32_t> numbers;
    const char* expected;
  } cases[] = {
      {{}, "N in (-1)"},
      {{7}, "N in (-1,7)"},
      {{3, -2, 2147483647}, "N in (-1,3,-2,2147483647)"},
  };
  for (const auto& c : cases) EXPECT_EQ(TaxInListCondition(c.numbers, "N"), c.expected);
}

// The first list closes after 1491 numbers and the next after 1490, so 2981 fills both and 3000
// leaves 3000 - 2981 = 19 for the third.
TEST(TaxInListCondition, ListsCloseAfter1491Then1490) {
  const struct {
    int32_t count;
    std::vector<size_t> sizes;
  } cases[] = {
      {1490, {1490}},
      {1491, {1491, 0}},  // the closed list leaves an open one holding only -1
      {2981, {1491, 1490, 0}},
      {3000, {1491, 1490, 19}},
  };
  for (const auto& c : cases) {
    const std::string text = TaxInListCondition(InListNumbers(c.count), "CO_TAX_DEPOSITS_NBR");
    EXPECT_EQ(InListSizes(text), c.sizes) << c.count;
    const bool several = c.sizes.size() > 1;
    // The outer parentheses appear just when there are several lists; they keep the "or" together
    // when the condition is combined with others.
    EXPECT_EQ(text.front() == '(', several) << c.count;
    EXPECT_EQ(text.substr(text.size() - 2) == "))", several) << c.count;
  }
  const std::string three = TaxInListCondition(InListNumbers(3000), "F");
  EXPECT_EQ(three.substr(0, 13), "(F in (-1,1,2");
  EXPECT_NE(three.find(",1491) or F in (-1,1492,"), std::string::npos);
  EXPECT_NE(three.find(",2981) or F in (-1,2982,"), std::string::npos);
  EXPECT_EQ(three.substr(three.size() - 12), ",2999,3000))");
}

TEST(TaxInListCondition, DataSetRowsInOrderNullsLeftOut) {
  zb::Ref<zb::TZBKbmMemDataSet> ds = zb::Construct<zb::TZBKbmMemDataSet>();
  ds->FieldDefs().Add("N", zb::TFieldType::ftInteger);
  ds->CreateDataSet();
  EXPECT_EQ(TaxInListCondition(*ds, "N"), "N in (-1)");
  // The 0 stands for a row whose N is left null. That row must add nothing to the list.
  for (int v : {5, 0, 9}) {
    ds->Append();
    if (v) ds->FieldByName("N")->SetValue(zb::Variant(v));
    ds->Post();
  }
  EXPECT_EQ(TaxInListCondition(*ds, "N"), "N in (-1,5,9)");
}

}  // namespace
}  // namespace qx
