// Feeds outside bytes to the property-stream reader: as a component form (into an existing
// hardware-information component, and through the class registry), and as a bare property
// list and collection value. Any failure must be an exception of the class library; what
// was read must write and read again.
#include <cstddef>
#include <cstdint>

#include "classlib/component/class_registry.h"
#include "classlib/component/hw_info.h"
#include "classlib/component/property_stream.h"
#include "classlib/stream/dual_stream.h"

namespace {

void WriteAndReadAgain(zb::TZbHwInfoBase& hw) {
  zb::Ref<zb::TMemStream> out = zb::TMemStream::Create();
  out->WriteComponent(&hw);
  out->SetPosition(0);
  zb::Ref<zb::TZbHwInfoBase> again = zb::TComponent::Create<zb::TZbHwInfoBase>(nullptr);
  out->ReadComponent(again.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    zb::InitHwInfoClasses();
    zb::RegisterClass(zb::TZbHwInfoBase::StaticClass());
    return true;
  }();
  (void)started;
  if (size > (1 << 20)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  zb::Ref<zb::TZbHwInfoBase> hw = zb::TComponent::Create<zb::TZbHwInfoBase>(nullptr);
  bool read = true;
  try {
    zb::Ref<zb::TMemStream> s = zb::TMemStream::Create();
    s->SetAsString(bytes);
    s->ReadComponent(hw.get());
  } catch (const zb::Exception&) {
    read = false;
  }
  // What was read, in full or before a failure, writes and reads again.
  WriteAndReadAgain(*hw);
  (void)read;
  try {
    zb::Ref<zb::TZbHwInfoBase> owner = zb::TComponent::Create<zb::TZbHwInfoBase>(nullptr);
    zb::Ref<zb::TMemStream> s = zb::TMemStream::Create();
    s->SetAsString(bytes);
    s->ReadNewComponent(owner.get());
  } catch (const zb::Exception&) {
  }
  try {
    zb::TQxBasicHeapMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    zb::TReader reader(s);
    zb::Ref<zb::TDrives> drives = zb::Construct<zb::TDrives>();
    if (!bytes.empty() && bytes[0] == 0x0E) {
      reader.ReadTag();
      reader.ReadCollection(*drives);
    } else {
      reader.ReadProperties(*hw);
      reader.ReadVariant();
    }
  } catch (const zb::Exception&) {
  }
  return 0;
}
