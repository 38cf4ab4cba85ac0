// Feeds arbitrary bytes to the dataset packet loader and the table stream loader: both
// must refuse bad input with an exception, never crash or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "classlib/dataset/kbm_mem_dataset.h"
#include "classlib/dataset/table_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zb;
  if (size > (1u << 20)) return 0;
  bool asTable = size > 0 && (data[0] & 1);
  Ref<IQxDualStream> s = TMemStream::Create();
  if (size > 1) s->WriteBuffer(data + 1, static_cast<int32_t>(size - 1));
  s->SetPosition(0);
  auto ds = Construct<TZBKbmMemDataSet>();
  try {
    if (asTable)
      ds->LoadFromKbmStream(s);
    else
      ds->LoadFromDataPacket(s);
    if (ds->Active()) {
      Variant v;
      ds->SaveDataToVariant(v);
    }
  } catch (const Exception&) {
  }
  return 0;
}
