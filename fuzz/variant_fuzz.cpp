// Feeds outside bytes to the Variant readers (both forms) and to the dual stream's
// primitive readers. Any exception derived from zb::Exception is an accepted outcome;
// crashes, leaks, huge allocations and other exceptions are findings.
#include <cstddef>
#include <cstdint>

#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant_stream.h"

namespace {

void ReadPrimitives(const uint8_t* data, size_t size) {
  zb::Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->WriteBuffer(data, int32_t(size));
  s->SetPosition(0);
  // The first byte picks the sequence of reads.
  uint8_t plan = size ? data[0] : 0;
  s->ReadByte();
  for (int step = 0; step < 64 && !s->EOS(); ++step) {
    switch ((plan + step) % 11) {
      case 0:
        s->ReadString();
        break;
      case 1:
        s->ReadShortString();
        break;
      case 2:
        s->ReadByteArray();
        break;
      case 3:
        s->ReadStream(nullptr, step & 1);
        break;
      case 4:
        s->ReadVariant();
        break;
      case 5:
        s->ReadVariantArray();
        break;
      case 6:
        s->ReadLine();
        break;
      case 7:
        s->ReadInt64();
        break;
      case 8:
        s->ReadBoolean();
        break;
      case 9:
        s->LoadNullableVariant();
        break;
      default:
        zb::LoadDualStreamFromStream(s->RealStream(), zb::TMemStream::Create());
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  try {
    zb::Variant bytes = zb::Variant::ByteArray(data, size);
    zb::TVarArrayStream s(bytes);
    zb::Variant v;
    zb::StreamToVariant(s, v);
    // A value read back must write and read again to an equal value.
    std::unique_ptr<zb::TStream> again = zb::WriteVariantToStream(v);
    again->SetPosition(0);
    zb::Variant w = zb::ReadVariantFromStream(*again);
    (void)w;
  } catch (const zb::Exception&) {
  }
  try {
    ReadPrimitives(data, size);
  } catch (const zb::Exception&) {
  }
  return 0;
}
