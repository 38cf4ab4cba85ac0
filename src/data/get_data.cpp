/*
 * Appends data requests to one memory stream and reads the answer to them back, entry by entry,
 * into datasets. Nothing in the answer names its request, so the caller must read the entries in
 * the order in which the requests were added.
 */
#include "data/get_data.h"

#include "classlib/base/exception.h"
#include "classlib/object/interfaced_object.h"

namespace qx {

TBasicInterPackageData::TBasicInterPackageData() : stream_(zb::TMemStream::Create()) {}

TBasicInterPackageData::TBasicInterPackageData(Ref<zb::IQxDualStream> stream)
    : stream_(std::move(stream)) {}

void TBasicGetDataParams::AddRequest(const AnsiString& providerName, int32_t clientNumber,
                                     const Ref<IExecDSWrapper>& wrapper) {
  zb::ZbAssert(wrapper != nullptr, "Assertion failure");
  Ref<zb::IQxDualStream> wrapperStream = wrapper->GetAsStream();
  // Moves to the end first, because a reader may have left the position elsewhere and writing
  // there would overwrite earlier requests.
  stream_->SetPosition(stream_->Size());
  stream_->WriteString(providerName);
  stream_->WriteInteger(clientNumber);
  stream_->WriteStream(wrapperStream);
  ++count_;
}

namespace {

Ref<zb::IQxDualStream> CheckedStream(Ref<zb::IQxDualStream> stream) {
  zb::ZbAssert(stream != nullptr, "Assertion failure");
  stream->SetPosition(0);
  return stream;
}

}  // namespace

TBasicGetDataResults::TBasicGetDataResults(Ref<zb::IQxDualStream> stream)
    : TBasicInterPackageData(CheckedStream(std::move(stream))) {}

void TBasicGetDataResults::ReadDataSet(TqxCustomClientDataSet& dataSet, bool skipLookups) {
  // Drops the output values of an earlier read, so they cannot be taken for this entry's when it
  // brings a packet or fails.
  dataSet.SetExecDsResult(nullptr);
  bool hasData = stream_->ReadBoolean();
  if (!hasData) {
    auto result = std::make_unique<TQxBasicParams>();
    stream_->ReadStream(result->Stream(), false);
    // Reading the names moves the position, hence the rewind after it.
    result->Names();  // every record checked before the dataset takes them
    result->Stream()->SetPosition(0);
    dataSet.SetExecDsResult(std::move(result));
    return;
  }
  if (!skipLookups) dataSet.PrepareLookups();
  dataSet.Close();
  int32_t count = zb::detail::ReadCount(*stream_, 1);  // the nested stream's bytes
  if (count == 0) return;
  // The packet is read from its own bytes: the reader can neither run past the entry nor
  // leave the next one misaligned.
  Ref<zb::IQxDualStream> packet = zb::TQxDualStreamHolder::Create(count, false);
  // Copying moves the result stream past the entry before loading starts: with a count of 120 it
  // stands 120 bytes further on, even if the load then fails.
  packet->RealStream().CopyBytesFrom(stream_->RealStream(), count);
  packet->SetPosition(0);
  try {
    dataSet.LoadFromDataPacket(packet);
  } catch (...) {
    dataSet.Close();
    throw;
  }
  if (!skipLookups) dataSet.UnprepareLookups();
}

}  // namespace qx
