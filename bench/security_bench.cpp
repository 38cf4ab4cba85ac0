// The security model: loading a structure of 10,000 atoms x 3 contexts and 20,000 elements
// x 2 links, and applying a rights stream that moves every atom (with propagation to the
// elements), each against a raw baseline in the same run: a bare parse of the same bytes
// into flat arrays, and a bare rights pass over a hash map of levels.
// Targets: load under 200 ms, apply under 100 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "framework/security/security_collections.h"
#include "support/framework/security_stream_builder.h"

namespace security_bench {

using qx::TSecurityAtomCollection;
using qx::test::SecurityStreamBuilder;

constexpr int kAtoms = 10'000;
constexpr int kElements = 20'000;

std::string AtomTag(int i) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "Atom%05d", i);
  return tag;
}

std::vector<qx::test::RelationSpec> Relations(uint8_t toElement, uint8_t toAtom) {
  return {
      {"N", "N", toElement, toAtom}, {"R", "R", toElement, toAtom}, {"Y", "Y", toElement, toAtom}};
}

// Elements link two atoms: the first unconditionally, the second by the strongest level
// towards the element and only-lower back to the atom, so a rights pass propagates.
const std::string& StructureBytes() {
  static const std::string bytes = [] {
    SecurityStreamBuilder b;
    b.Integer(1002).Integer(kAtoms);
    for (int i = 0; i < kAtoms; ++i)
      b.Atom({"S", AtomTag(i), "Caption", {{"N", "No", 0}, {"R", "Read", 128}, {"Y", "Yes", 250}}});
    b.Integer(kElements);
    for (int i = 0; i < kElements; ++i) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "Elem%05d", i);
      b.Element({"F",
                 tag,
                 {{"N", 0}, {"R", 128}, {"Y", 250}},
                 {{AtomTag(i % kAtoms), "S", Relations(0, 4)},
                  {AtomTag((i * 7 + 3) % kAtoms), "S", Relations(1, 2)}}});
    }
    return b.Bytes();
  }();
  return bytes;
}

// Two rights streams used in turn, so that every pass changes every atom.
const std::string& RightsBytes(int which) {
  static const std::array<std::string, 2> bytes = [] {
    std::vector<qx::test::RightsEntry> high, low;
    for (int i = 0; i < kAtoms; ++i) {
      high.push_back({"S", AtomTag(i), 0, i % 2 ? "Y" : "R"});
      low.push_back({"S", AtomTag(i), 0, "N"});
    }
    return std::array<std::string, 2>{SecurityStreamBuilder().Rights(high).Bytes(),
                                      SecurityStreamBuilder().Rights(low).Bytes()};
  }();
  return bytes[which];
}

std::unique_ptr<zb::TQxHeapMemoryStream> StreamOf(const std::string& bytes) {
  return qx::test::MemoryStreamOf(bytes);
}

void BM_LoadStructure(benchmark::State& state) {
  auto stream = StreamOf(StructureBytes());
  for (auto _ : state) {
    stream->SetPosition(0);
    auto atoms = TSecurityAtomCollection::CreateFromStream(*stream, true);
    benchmark::DoNotOptimize(atoms->Count());
  }
  state.counters["MB"] = double(StructureBytes().size()) / 1e6;
}
BENCHMARK(BM_LoadStructure)->Unit(benchmark::kMillisecond);

// Raw baseline: the same bytes parsed with the stream primitives into flat buffers that
// are allocated once, with no objects, keys or links.
void BM_RawParseStructure(benchmark::State& state) {
  auto stream = StreamOf(StructureBytes());
  std::vector<std::string> texts;
  std::vector<int32_t> numbers;
  std::vector<unsigned char> records(StructureBytes().size());
  auto readRecords = [&](size_t& at, int32_t count, size_t size) {
    stream->ReadBuffer(records.data() + at, size_t(count) * size);
    at += size_t(count) * size;
  };
  for (auto _ : state) {
    stream->SetPosition(0);
    texts.clear();
    numbers.clear();
    size_t at = 0;
    zb::StreamReadInteger(*stream);
    int32_t atoms = zb::StreamReadInteger(*stream);
    for (int32_t i = 0; i < atoms; ++i) {
      for (int k = 0; k < 3; ++k) texts.push_back(zb::StreamReadString(*stream));
      int32_t contexts = zb::StreamReadInteger(*stream) + 1;
      for (int32_t c = 0; c < contexts; ++c) {
        texts.push_back(zb::StreamReadString(*stream));
        texts.push_back(zb::StreamReadString(*stream));
        numbers.push_back(zb::StreamReadInteger(*stream));
        zb::StreamReadByte(*stream);
      }
    }
    int32_t elements = zb::StreamReadInteger(*stream);
    for (int32_t i = 0; i < elements; ++i) {
      texts.push_back(zb::StreamReadString(*stream));
      texts.push_back(zb::StreamReadString(*stream));
      readRecords(at, zb::StreamReadInteger(*stream), 260);
      int32_t links = zb::StreamReadInteger(*stream);
      for (int32_t l = 0; l < links; ++l) {
        texts.push_back(zb::StreamReadString(*stream));
        texts.push_back(zb::StreamReadString(*stream));
        readRecords(at, zb::StreamReadInteger(*stream), 514);
      }
    }
    benchmark::DoNotOptimize(texts.size() + numbers.size() + at);
  }
}
BENCHMARK(BM_RawParseStructure)->Unit(benchmark::kMillisecond);

void BM_ApplyRights(benchmark::State& state) {
  auto structure = StreamOf(StructureBytes());
  auto atoms = TSecurityAtomCollection::CreateFromStream(*structure, true);
  std::unique_ptr<zb::TQxHeapMemoryStream> rights[2] = {StreamOf(RightsBytes(0)),
                                                        StreamOf(RightsBytes(1))};
  int turn = 0;
  for (auto _ : state) {
    zb::TQxHeapMemoryStream& r = *rights[turn];
    turn ^= 1;
    r.SetPosition(0);
    atoms->ReadCurrentContexts(r, nullptr);
  }
  if (atoms->Find(AtomTag(1), "S")->CurrentContext() == nullptr) throw std::logic_error("none");
}
BENCHMARK(BM_ApplyRights)->Unit(benchmark::kMillisecond);

// Raw baseline: the same rights bytes read into a hash map of levels by key.
void BM_RawApplyRights(benchmark::State& state) {
  std::unordered_map<std::string, std::string> levels;
  for (int i = 0; i < kAtoms; ++i) levels[std::string("S;").append(AtomTag(i))] = 'N';
  std::unique_ptr<zb::TQxHeapMemoryStream> rights[2] = {StreamOf(RightsBytes(0)),
                                                        StreamOf(RightsBytes(1))};
  int turn = 0;
  for (auto _ : state) {
    zb::TQxHeapMemoryStream& r = *rights[turn];
    turn ^= 1;
    r.SetPosition(0);
    zb::StreamReadInteger(r);
    int32_t count = zb::StreamReadInteger(r) + 1;
    for (int32_t i = 0; i < count; ++i) {
      std::string type = zb::StreamReadString(r);
      std::string tag = zb::StreamReadString(r);
      zb::StreamReadByte(r);
      std::string level = zb::StreamReadString(r);
      auto it = levels.find(type + ";" + tag);
      if (it != levels.end()) it->second = std::move(level);
    }
  }
}
BENCHMARK(BM_RawApplyRights)->Unit(benchmark::kMillisecond);

}  // namespace security_bench
