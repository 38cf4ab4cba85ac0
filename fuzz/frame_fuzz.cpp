// Feeds arbitrary bytes to the frame reader in pieces whose sizes come from the input,
// checking that it never reads outside its input and that bodies add up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transport/frame_codec.h"
#include "transport/transport_exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = size_t(data[0] % 17) + 1;
  qx::FrameDecoder d;
  size_t body = 0;
  try {
    for (size_t pos = 1; pos < size;) {
      size_t n = std::min(piece, size - pos), used = 0;
      while (used < n) {
        if (d.Complete()) {
          if (body != d.BodyLength()) abort();
          body = 0;
          d.Reset();
        }
        auto step = d.Next(data + pos + used, n - used);
        if (d.Consumed() > n - used) abort();
        used += d.Consumed();
        if (step == qx::FrameDecoder::Step::kBody) body += d.BodySize();
      }
      pos += n;
    }
  } catch (const qx::EzbSocketError&) {
  }
  return 0;
}
