// Text a user types: the first byte picks the reader, the rest is the text.
//   even: a dataset filter as typed into the grid's filter line (bit 1: case-insensitive),
//         compiled and evaluated on every record of a small table of each field type;
//   odd:  text typed into an edit control with a picture mask: bits 1-2 pick the mask of
//         a control (capitalize, ZIP code, one decimal) or, for 3, the text's first line
//         is a mask of its own and the rest the text.
// Text that is not a filter must fail with an exception of the class library (EFilterError
// and the like), a malformed mask with std::invalid_argument; evaluation must have a
// defined result for every record.
// fuzz-links: qx_classlib
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "platform/picture_mask.h"

namespace {

using zb::TFieldType;
using zb::Variant;

// NAME, N, BIG (64-bit), AMT, D (date), FLAG and PAY (currency): rows with Nulls, extremes
// of the integer types and dates far from today.
zb::Ref<zb::TZBKbmMemDataSet> FilterFuzzTable() {
  auto ds = zb::Construct<zb::TZBKbmMemDataSet>();
  auto& d = ds->FieldDefs();
  d.Add("NAME", TFieldType::ftString, 20);
  d.Add("N", TFieldType::ftInteger);
  d.Add("BIG", TFieldType::ftLargeint);
  d.Add("AMT", TFieldType::ftFloat);
  d.Add("D", TFieldType::ftDate);
  d.Add("FLAG", TFieldType::ftBoolean);
  d.Add("PAY", TFieldType::ftCurrency);
  ds->CreateDataSet();
  ds->AppendRecord({Variant("smith"), Variant(3), Variant(int64_t(42)), Variant(10.5),
                    Variant::Date(43831), Variant(true), Variant::Currency(125000)});
  ds->AppendRecord({Variant("O'Hara"), Variant(INT32_MIN), Variant(INT64_MIN), Variant(-1e300),
                    Variant::Date(-693593), Variant(false), Variant::Currency(INT64_MIN)});
  ds->AppendRecord({Variant(""), Variant(INT32_MAX), Variant(INT64_MAX), Variant(1e300),
                    Variant::Date(2958465.99), Variant(true), Variant::Currency(INT64_MAX)});
  ds->AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                    Variant::Null(), Variant::Null(), Variant::Null()});
  return ds;
}

void FilterTable(std::string_view text, bool caseInsensitive) {
  static zb::Ref<zb::TZBKbmMemDataSet> table = FilterFuzzTable();
  table->SetFiltered(false);
  table->SetFilterOptions(caseInsensitive ? zb::foCaseInsensitive : 0);
  try {
    table->SetFilter(zb::AnsiString(text));
    table->SetFiltered(true);
  } catch (const zb::Exception&) {
    return;
  }
  int32_t seen = 0;
  for (table->First(); !table->Eof(); table->Next()) ++seen;
  if (seen != table->RecordCount()) std::abort();
}

void TypeIntoMask(std::string_view input, unsigned pick) {
  static const char* const kControlMasks[] = {"*{&*?[{ ,*'*~}],@}", "*5{#}[-*4#]",
                                              "[-]{{#[#][#]{{;,###*[;,###]},*#}[.*1[#]]},.#}"};
  std::string_view mask, text = input;
  if (pick < 3) {
    mask = kControlMasks[pick];
  } else {
    const size_t line = input.find('\n');
    if (line == std::string_view::npos) return;
    mask = input.substr(0, line);
    text = input.substr(line + 1);
  }
  try {
    const zb::platform::TPictureMask picture(mask);
    std::string out;
    if (picture.Apply(text, out) && out.size() != text.size()) std::abort();
    (void)picture.Satisfies(text);
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1)
    TypeIntoMask(text, (data[0] >> 1) & 3);
  else
    FilterTable(text, (data[0] & 2) != 0);
  return 0;
}
