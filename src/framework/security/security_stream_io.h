#pragma once
// Reading helpers shared by the security model's stream forms (structure and rights).
// All of them read the class library's binary primitives from a raw byte stream and raise
// "Stream read error" for bytes that end early.

#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/file_streams.h"

namespace qx::detail {

using zb::AnsiString;

// A String cut to the 255 characters of a short text.
AnsiString ReadShortText(zb::TStream& stream);
// A String with every '&' removed, then cut to 255 characters (atom and element tags).
AnsiString ReadTag(zb::TStream& stream);
// The text without its '&' characters.
AnsiString StripAmpersands(std::string_view text);

// A negative count is an assertion failure; a count of recordSize-byte records that the
// bytes left cannot hold is "Stream read error".
void CheckRecordCount(zb::TStream& stream, int32_t count, size_t recordSize);
// The plain exception that stands for a record array that could not be allocated.
[[noreturn]] void RaiseRecordAllocationFailure(const char* message, int32_t count);

// Reads an Integer count and then that many raw records. The count is checked against the
// bytes left before anything is allocated (CheckRecordCount); an allocation that fails
// anyway is raised again as a plain exception "***<message> (<count>)".
template <class Record>
std::vector<Record> ReadRecordArray(zb::TStream& stream) {
  int32_t count = zb::StreamReadInteger(stream);
  CheckRecordCount(stream, count, sizeof(Record));
  std::vector<Record> records;
  try {
    records.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    RaiseRecordAllocationFailure("Out of memory", count);
  }
  if (count > 0) stream.ReadBuffer(records.data(), size_t(count) * sizeof(Record));
  return records;
}

}  // namespace qx::detail
