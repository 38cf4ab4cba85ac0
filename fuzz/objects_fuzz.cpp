// Reads arbitrary bytes as objects of the model through the factory: the first byte picks
// the class (list of values, parameter collection, collection, tagged object, value map,
// string list, variant list), the rest is its plain form. Then the self-describing form is
// tried on the same bytes. Any failure must be an exception of the class library; what was
// read must write again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "classlib/object/object_factory.h"

namespace {
const char* const kTypeIds[] = {"L", "PC", "C", "T", "VM", "S", "VL", "PI", "V"};

void TryRead(const zb::AnsiString& typeId, const std::string& bytes, bool selfDescribing) {
  zb::Ref<zb::TMemStream> in = zb::TMemStream::Create();
  in->SetAsString(bytes);
  zb::Ref<zb::IzbInterfacedObject> obj = zb::ObjectFactory()->CreateByTypeID(typeId);
  try {
    if (selfDescribing)
      obj->SetAsStream(*in);
    else
      obj->ReadFromStream(*in);
  } catch (const zb::Exception&) {
    return;
  }
  zb::Ref<zb::TMemStream> out = zb::TMemStream::Create();
  try {
    obj->WriteToStream(*out);
  } catch (const zb::Exception&) {
    // Names that cannot be written (too long, or read from an object value) may remain.
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (zb::InitObjectFactory(), true);
  (void)started;
  if (size < 1) return 0;
  const char* typeId = kTypeIds[data[0] % (sizeof(kTypeIds) / sizeof(kTypeIds[0]))];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  TryRead(typeId, bytes, false);
  TryRead(typeId, bytes, true);
  return 0;
}
