/*
 * Builds the in-memory streams that tests hand to the task classes as server results.
 */
#include "support/gui/models/frame_test_tasks.h"

namespace qx::test {

Ref<zb::IQxDualStream> FrameReportResultsStream(int count) {
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  // Numbering starts at 1; a count of 0 gives the stream of an empty collection.
  for (int i = 1; i <= count; ++i)
    results->AddResult("R" + std::to_string(i), TReportType::rtReport, nullptr);
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(int32_t(stream->Size()));  // the frames must rewind it themselves
  return stream;
}

Ref<zb::IQxDualStream> FrameBytesStream(const std::string& bytes) {
  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  // Empty input skips the write and yields an empty stream.
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

}  // namespace qx::test
