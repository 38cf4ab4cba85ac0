// The dual stream in memory mode against a hand-written little-endian packer into a
// std::vector: one million mixed primitives and Variants, and a 64 MiB byte array.
// Targets: within 2x of the packer for the primitives, 1.2x for the bulk array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/stream/dual_stream.h"

namespace streams_bench {

// Times equal work in pairs, through Packer and through the dual stream, so the two figures of a
// pair can be compared. Each iteration makes a new buffer, writes everything, then reads it back
// from the start, so creating, filling and freeing the buffer all count in the time. The mixed
// pair adds up what it reads and the bulk pair copies the array out again. Both hand their result
// to DoNotOptimize, which keeps the reads from being dropped.
constexpr int kGroups = 1'000'000 / 6;  // six items per group
constexpr int32_t kBulk = 64 << 20;

// Little-endian packing into a growing buffer, as a hand-written serialiser would do it.
class Packer {
 public:
  ~Packer() { std::free(data); }
  // Here n is the number of bytes to add, not the total. Doubling keeps the number of
  // reallocations low, and the max covers a single write larger than that: with 4 bytes held and
  // capacity 4, adding 67,108,864 gives a capacity of 67,108,868.
  void Reserve(size_t n) {
    if (size + n <= capacity) return;
    capacity = std::max(capacity * 2, size + n);
    data = static_cast<uint8_t*>(std::realloc(data, capacity));
    if (!data) throw std::bad_alloc();
  }
  template <class T>
  void Put(T v) {
    PutBytes(&v, sizeof v);
  }
  void PutBytes(const void* p, size_t n) {
    Reserve(n);
    std::memcpy(data + size, p, n);
    size += n;
  }
  template <class T>
  T Get() {
    // The bounds check comes before the copy, so a short buffer throws and leaves pos where it
    // was. The memcpy is needed because values lie unaligned, such as the int64 at offset 4.
    T v;
    if (pos + sizeof v > size) throw std::runtime_error("short");
    std::memcpy(&v, data + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  size_t pos = 0;
};

void BM_PackerMixed(benchmark::State& state) {
  for (auto _ : state) {
    Packer p;
    for (int i = 0; i < kGroups; ++i) {
      p.Put<int32_t>(i);
      // The cast must come before the shift: the last i, 166,665, gives about 175 billion, far
      // beyond 32 bits.
      p.Put<int64_t>(int64_t(i) << 20);
      p.Put<double>(i * 0.5);
      p.Put<uint8_t>(i & 1);
      p.Put<int32_t>(4);
      p.PutBytes("name", 4);
      p.Put<uint8_t>(0xFF);  // a Variant Integer
      p.Put<int32_t>(3);
      p.Put<int32_t>(i);
    }
    // Both mixed loops build this sum alike. Group 3 adds 3 + 3,145,728 + 1 (1.5 truncated) + 1 +
    // 4 + 3 = 3,145,740.
    int64_t sum = 0;
    for (int i = 0; i < kGroups; ++i) {
      sum += p.Get<int32_t>();
      sum += p.Get<int64_t>();
      sum += int64_t(p.Get<double>());
      sum += p.Get<uint8_t>() == 1;
      int32_t n = p.Get<int32_t>();
      std::string s(n, '\0');
      std::memcpy(s.data(), p.data + p.pos, size_t(n));
      p.pos += size_t(n);
      sum += int64_t(s.size());
      if (p.Get<uint8_t>() != 0xFF || p.Get<int32_t>() != 3) throw std::runtime_error("bad");
      sum += p.Get<int32_t>();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGroups * 6);
}
BENCHMARK(BM_PackerMixed)->Unit(benchmark::kMillisecond);

void BM_DualStreamMixed(benchmark::State& state) {
  for (auto _ : state) {
    zb::Ref<zb::TQxDualStreamHolder> s = zb::TQxDualStreamHolder::Create(1 << 20, false);
    if (s->IsFileMode()) state.SkipWithError("not in memory mode");
    for (int i = 0; i < kGroups; ++i) {
      s->WriteInteger(i);
      s->WriteInt64(int64_t(i) << 20);
      s->WriteDouble(i * 0.5);
      s->WriteBoolean(i & 1);
      s->WriteString("name");
      s->WriteVariant(zb::Variant(int32_t(i)));
    }
    // Writing leaves the stream at its end, so it must be rewound; Packer needs no such step
    // because pos is separate from size.
    s->SetPosition(0);
    int64_t sum = 0;
    for (int i = 0; i < kGroups; ++i) {
      sum += s->ReadInteger();
      sum += s->ReadInt64();
      sum += int64_t(s->ReadDouble());
      sum += s->ReadBoolean();
      sum += int64_t(s->ReadString().size());
      sum += s->ReadVariant().AsInteger();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGroups * 6);
}
BENCHMARK(BM_DualStreamMixed)->Unit(benchmark::kMillisecond);

void BM_PackerBulk(benchmark::State& state) {
  std::vector<uint8_t> source(kBulk, 0x5A);
  for (auto _ : state) {
    Packer p;
    p.Put<int32_t>(kBulk);
    p.PutBytes(source.data(), source.size());
    int32_t n = p.Get<int32_t>();
    // The 4 skips the length just read, and building the vector from a range copies the bytes
    // without zeroing them first.
    std::vector<uint8_t> back(p.data + 4, p.data + 4 + n);
    benchmark::DoNotOptimize(back.data());
  }
  // Times 2 because the array is copied in and out, 128 MiB per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t(kBulk) * 2);
}
BENCHMARK(BM_PackerBulk)->Unit(benchmark::kMillisecond);

void BM_DualStreamBulk(benchmark::State& state) {
  zb::Variant source = zb::Variant::ByteArray(std::vector<uint8_t>(kBulk, 0x5A));
  for (auto _ : state) {
    zb::Ref<zb::TQxDualStreamHolder> s = zb::TQxDualStreamHolder::Create(kBulk + 4, false);
    if (s->IsFileMode()) state.SkipWithError("not in memory mode");
    s->WriteByteArray(source);
    s->SetPosition(0);
    zb::Variant back = s->ReadByteArray();
    benchmark::DoNotOptimize(back.ArrayData());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBulk) * 2);
}
BENCHMARK(BM_DualStreamBulk)->Unit(benchmark::kMillisecond);

}  // namespace streams_bench
