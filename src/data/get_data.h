#pragma once
// A data request of one or more datasets and the reader of its answer.
//
// Data request stream, per request in the order added (no header, no count):
//   provider name   String (a dictionary table's name + "_PROV")
//   client number   Integer
//   wrapper         nested stream (Integer count + bytes) holding the request wrapper stream
//
// Result stream, per request in request order:
//   has data        Boolean (true only for the byte 1)
//   true:           nested stream whose bytes are one dataset packet; count 0: no packet
//   false:          nested stream whose bytes are TQxBasicParams records (output values)

#include "data/custom_client_dataset.h"
#include "data/exec_ds_wrapper.h"

namespace qx {

// Holder of one memory stream: the object's data. One thread at a time.
class TBasicInterPackageData {
 public:
  TBasicInterPackageData();
  explicit TBasicInterPackageData(Ref<zb::IQxDualStream> stream);
  virtual ~TBasicInterPackageData() = default;
  ZB_DISALLOW_COPY(TBasicInterPackageData);

  const Ref<zb::IQxDualStream>& Stream() const noexcept { return stream_; }
  // Empties the stream.
  virtual void Clear() { stream_->Clear(); }

 protected:
  Ref<zb::IQxDualStream> stream_;
};

// A data request; the caller builds it, hands it to the database-access service and frees
// it. A request keeps only the wrapper's bytes: later changes to the wrapper do not count.
class TBasicGetDataParams : public TBasicInterPackageData {
 public:
  void AddRequest(const AnsiString& providerName, int32_t clientNumber,
                  const Ref<IExecDSWrapper>& wrapper);
  // Number of AddRequest calls; Clear keeps it.
  int32_t Count() const noexcept { return count_; }

 private:
  int32_t count_ = 0;
};

// Reads a result stream entry by entry, one ReadDataSet per request, in request order.
// Every count is checked against the bytes left ("Stream read error"), and after each
// entry the reader stands exactly behind it.
class TBasicGetDataResults : public TBasicInterPackageData {
 public:
  // The stream must be given (assertion failure); reading starts at its beginning.
  explicit TBasicGetDataResults(Ref<zb::IQxDualStream> stream);

  void Rewind() { stream_->SetPosition(0); }
  // Reads the next entry into the dataset: a packet (the dataset is closed first, loaded
  // and opened; a count of 0 leaves it closed) with the lookup hooks around it unless
  // skipLookups, or output values that become its new ExecDsResult (its data untouched).
  // The packet is read from its count's bytes alone: one that runs past them is "Stream
  // read error" and leaves the dataset closed; either way the reader then stands behind
  // the entry.
  void ReadDataSet(TqxCustomClientDataSet& dataSet, bool skipLookups);
};

// The classes the rest of the system instantiates.
class TInterPackageData : public TBasicInterPackageData {
 public:
  using TBasicInterPackageData::TBasicInterPackageData;
};
class TGetDataParams : public TBasicGetDataParams {};
class TGetDataResults : public TBasicGetDataResults {
 public:
  using TBasicGetDataResults::TBasicGetDataResults;
};

}  // namespace qx
