#include "gui/models/tax_payments/tax_in_list_condition.h"

#include <charconv>

#include "classlib/dataset/kbm_mem_dataset.h"

namespace qx {

namespace {

// A list is closed once its counter passes this after a value is added.
constexpr int32_t kTaxInListChunk = 1490;

void AppendTaxInListHead(zb::AnsiString& out, std::string_view fieldName) {
  out.append(fieldName);
  out.append(" in (-1");
}

}  // namespace

zb::AnsiString TaxInListCondition(const std::vector<int32_t>& numbers, std::string_view fieldName) {
  const size_t lists = numbers.size() / kTaxInListChunk + 1;
  zb::AnsiString out;
  out.reserve(numbers.size() * 12 + lists * (fieldName.size() + 16) + 4);
  // The prefix of closed lists and the open list are written into one string: the open
  // list simply follows what is closed already.
  const bool several = numbers.size() > size_t(kTaxInListChunk);
  if (several) out.push_back('(');
  AppendTaxInListHead(out, fieldName);
  int32_t counter = 0;
  char digits[16];
  for (int32_t number : numbers) {
    ++counter;
    out.push_back(',');
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
    if (counter > kTaxInListChunk) {
      out.append(") or ");
      AppendTaxInListHead(out, fieldName);
      counter = 1;
    }
  }
  out.push_back(')');
  if (several) out.push_back(')');
  return out;
}

zb::AnsiString TaxInListCondition(zb::TZBKbmMemDataSet& dataSet, std::string_view fieldName) {
  std::vector<int32_t> numbers;
  if (dataSet.Active()) {
    numbers.reserve(size_t(dataSet.RecordCount()));
    zb::TzbField* field = dataSet.FieldByName(fieldName);
    const int32_t at = dataSet.RecNo();
    dataSet.DisableControls();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      if (!field->IsNull()) numbers.push_back(field->AsInteger());
    if (at > 0) dataSet.SetRecNo(at);
    dataSet.EnableControls();
  }
  return TaxInListCondition(numbers, fieldName);
}

}  // namespace qx
