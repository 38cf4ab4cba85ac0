// The HR exchange's readers of the outside HR product's data. The first byte picks one:
//   even: the rest is an audit table file (xBase) as the exchange finds it in its folder: the
//         pending rows are picked and ordered, and their fields read as the import reads them;
//   odd:  the rest is an audit row's marital-status text, "state;status;option;county;count",
//         split as the map method splits it and worked out by the state rules.
// A table that is not an audit table must fail with an exception; nothing may be read past
// the input.
// fuzz-links: qx_integrations
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"
#include "fuzz_input_file.h"
#include "integrations/hr/hr_exchange.h"
#include "integrations/hr/marital_status_rules.h"
#include "platform/xbase/xbase_table.h"

namespace {

const qx::fuzz::FuzzInputFile& HRFuzzTable() {
  static const qx::fuzz::FuzzInputFile file("hr-fuzz", ".dbf");
  return file;
}

void ReadAuditTable(const uint8_t* data, size_t size) {
  using zb::platform::XBaseTable;
  HRFuzzTable().Write(data, size);
  try {
    std::unique_ptr<XBaseTable> table = XBaseTable::Open(HRFuzzTable().Path());
    const std::vector<size_t> rows = qx::PendingHRAuditRows(*table);
    size_t last = 0;
    for (size_t row : rows) {
      if (row >= table->RecordCount() || table->Deleted(row)) std::abort();
      for (const char* name : {"Company", "EmpID", "Aud_Code", "Aud_misc", "Aud_Field", "Old_Value",
                               "New_Value", "aud_dlc", "aud_time"}) {
        const int field = table->FieldIndex(name);
        if (field >= 0) last += table->Text(row, field).size();
      }
    }
    (void)last;
  } catch (const std::exception&) {
  }
}

void WorkOutMaritalStatus(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<zb::AnsiString> parts;
  for (size_t start = 0;;) {
    const size_t semicolon = text.find(';', start);
    parts.push_back(text.substr(start, semicolon - start));
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  parts.resize(std::max<size_t>(parts.size(), 5));
  int32_t count = 0;
  try {
    count = zb::StrToInt(parts[4].empty() ? zb::AnsiString("0") : parts[4]);
  } catch (const zb::Exception&) {
    return;  // the map method fails on such a count before the rules run
  }
  zb::AnsiString code = "unset";
  qx::RapidMaritalStatusCode(parts[0], parts[1], parts[2], code, count, parts[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (data[0] & 1)
    WorkOutMaritalStatus(data + 1, size - 1);
  else
    ReadAuditTable(data + 1, size - 1);
  return 0;
}
