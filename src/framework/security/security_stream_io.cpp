/*
 * Turns streamed strings into tags and short texts that fit a record's text field, and checks
 * record counts against the bytes left.
 */
#include "framework/security/security_stream_io.h"

#include <string>

#include "framework/security/security_records.h"

namespace qx::detail {

namespace {
AnsiString CutToShortText(AnsiString text) {
  if (text.size() > TShortStringField::kMaxLength) text.resize(TShortStringField::kMaxLength);
  return text;
}
}  // namespace

AnsiString ReadShortText(zb::TStream& stream) {
  return CutToShortText(zb::StreamReadString(stream));
}

AnsiString ReadTag(zb::TStream& stream) {
  // Stripping before the cut keeps '&' from using up the limit: 300 characters with 50 '&' keep
  // all 250 others.
  return CutToShortText(StripAmpersands(zb::StreamReadString(stream)));
}

AnsiString StripAmpersands(std::string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '&') out.push_back(c);
  return out;
}

void CheckRecordCount(zb::TStream& stream, int32_t count, size_t recordSize) {
  zb::ZbAssert(count >= 0);
  // Multiplied in 64 bits so a large count cannot wrap: 3 records of 260 bytes need 780 bytes
  // left.
  if (uint64_t(count) * recordSize > uint64_t(stream.Remaining())) zb::RaiseStreamReadError();
}

void RaiseRecordAllocationFailure(const char* message, int32_t count) {
  throw zb::Exception("***" + AnsiString(message) + " (" + std::to_string(count) + ")");
}

}  // namespace qx::detail
