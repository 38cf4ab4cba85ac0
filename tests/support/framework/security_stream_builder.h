/*
 * Appends each value to one growing byte string, which Bytes returns and MemoryStreamOf turns into
 * a readable stream. Structure and Rights write a whole stream with its version first; the smaller
 * methods write the parts and return the builder so that calls chain. The order of calls is the
 * order of the bytes, and nothing checks it. The string is never cleared, so each separate stream
 * needs a new builder.
 */
#pragma once
// Writes security structure and rights streams from plain descriptions, byte by byte with
// the class library's primitives (Integer little-endian, String = Integer length + bytes,
// raw 260-byte states and 514-byte relations), so tests and benchmarks can set up
// structures without going through the writer under test.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classlib/stream/file_streams.h"

namespace qx::test {

struct ContextSpec {
  std::string tag;
  std::string caption;
  int32_t priority = 0;
};

struct AtomSpec {
  std::string type;
  std::string tag;
  std::string caption;
  std::vector<ContextSpec> contexts;
};

// Takes 514 bytes in the stream: two 256-byte short fields and the two flag bytes.
struct RelationSpec {
  std::string context;
  std::string state;
  uint8_t atomToElement = 0;
  uint8_t elementToAtom = 0;
};

struct LinkSpec {
  std::string atomTag;
  std::string atomType;
  std::vector<RelationSpec> relations;
};

struct StateSpec {
  std::string tag;
  int32_t priority = 0;
};

struct ElementSpec {
  std::string type;
  std::string tag;
  std::vector<StateSpec> states;
  std::vector<LinkSpec> links;
};

struct RightsEntry {
  std::string type;
  std::string tag;
  // Written only for rights of version 1002 or later.
  uint8_t groupFlag = 0;
  std::string context;
};

class SecurityStreamBuilder {
 public:
  SecurityStreamBuilder& Integer(int32_t v) {
    // Copies the integer as it lies in memory, so the little-endian order is that of the machine.
    bytes_.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  SecurityStreamBuilder& Byte(uint8_t v) {
    bytes_.push_back(char(v));
    return *this;
  }
  SecurityStreamBuilder& String(const std::string& s) {
    // "abc" becomes 03 00 00 00 and three letters, 7 bytes; an empty text is just four zero bytes.
    Integer(int32_t(s.size()));
    bytes_ += s;
    return *this;
  }
  // A 256-byte short text field: length byte, text, zero filler.
  SecurityStreamBuilder& ShortField(const std::string& s) {
    // The text may have at most 255 bytes, which is what fits after the length byte. "AB" gives
    // the byte 2, the two letters and 253 zeros.
    std::string field(256, '\0');
    field[0] = char(s.size());
    std::memcpy(field.data() + 1, s.data(), s.size());
    bytes_ += field;
    return *this;
  }
  SecurityStreamBuilder& Atom(const AtomSpec& a) {
    // The contexts are announced by their last index, not their number: two contexts write 1, none
    // writes -1.
    String(a.type).String(a.tag).String(a.caption).Integer(int32_t(a.contexts.size()) - 1);
    for (const ContextSpec& c : a.contexts)
      String(c.tag).String(c.caption).Integer(c.priority).Byte(0);
    return *this;
  }
  SecurityStreamBuilder& Element(const ElementSpec& e) {
    // Here the tag precedes the type, the reverse of Atom, and the counts are plain numbers, so no
    // states write 0.
    String(e.tag).String(e.type).Integer(int32_t(e.states.size()));
    for (const StateSpec& s : e.states) ShortField(s.tag).Integer(s.priority);
    Integer(int32_t(e.links.size()));
    for (const LinkSpec& l : e.links) {
      String(l.atomTag).String(l.atomType).Integer(int32_t(l.relations.size()));
      for (const RelationSpec& r : l.relations)
        ShortField(r.context).ShortField(r.state).Byte(r.atomToElement).Byte(r.elementToAtom);
    }
    return *this;
  }
  SecurityStreamBuilder& Structure(const std::vector<AtomSpec>& atoms,
                                   const std::vector<ElementSpec>& elements,
                                   int32_t version = 1002) {
    // The version is only written; it does not change the layout. Without atoms and elements the
    // stream is 12 bytes: the version and two zero counts.
    Integer(version).Integer(int32_t(atoms.size()));
    for (const AtomSpec& a : atoms) Atom(a);
    Integer(int32_t(elements.size()));
    for (const ElementSpec& e : elements) Element(e);
    return *this;
  }
  SecurityStreamBuilder& Rights(const std::vector<RightsEntry>& entries, int32_t version = 1002) {
    // Uses the last index as Atom does, so an empty list gives 8 bytes: the version and -1.
    Integer(version).Integer(int32_t(entries.size()) - 1);
    for (const RightsEntry& r : entries) {
      String(r.type).String(r.tag);
      // Version 1001, for example, has no such byte, and the entry's groupFlag is ignored.
      if (version >= 1002) Byte(r.groupFlag);
      String(r.context);
    }
    return *this;
  }

  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A memory stream holding the bytes, positioned at 0.
inline std::unique_ptr<zb::TQxHeapMemoryStream> MemoryStreamOf(const std::string& bytes) {
  auto stream = std::make_unique<zb::TQxHeapMemoryStream>();
  stream->WriteBuffer(bytes.data(), bytes.size());
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->SetPosition(0);
  return stream;
}

// The whole content of a memory stream.
inline std::string ContentOf(zb::TQxHeapMemoryStream& stream) {
  // Taken from the memory by size, so the stream's position neither matters nor moves, and zero
  // bytes are kept.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
}

}  // namespace qx::test
