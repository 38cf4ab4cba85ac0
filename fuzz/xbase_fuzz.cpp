// Reads arbitrary bytes as an xBase table file, where the reader takes them from: the bytes
// are written to a file of this process that the reader opens. Every field of every record
// is read as text, fields are looked up by name and the records ordered by their first
// field. A file the reader cannot take must fail with XBaseError; nothing may be read past
// the file, and memory stays bounded by the file's size.
// fuzz-links: qx_platform_xbase
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input_file.h"
#include "platform/xbase/xbase_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zb::platform::XBaseError;
  using zb::platform::XBaseTable;
  if (size > (1u << 20)) return 0;
  static const qx::fuzz::FuzzInputFile file("xbase-fuzz", ".dbf");
  file.Write(data, size);
  try {
    std::unique_ptr<XBaseTable> table = XBaseTable::Open(file.Path());
    const int fields = int(table->Fields().size());
    for (const zb::platform::XBaseField& f : table->Fields())
      if (table->FieldIndex(f.def.name) < 0) std::abort();
    size_t bytes = 0;
    for (size_t r = 0; r < table->RecordCount(); ++r) {
      (void)table->Deleted(r);
      for (int f = 0; f < fields; ++f) bytes += table->Text(r, f).size();
    }
    (void)table->View(nullptr,
                      [&](size_t a, size_t b) { return table->Text(a, 0) < table->Text(b, 0); });
    (void)bytes;
  } catch (const XBaseError&) {
  }
  return 0;
}
