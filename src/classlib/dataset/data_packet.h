#pragma once
// The dataset packet: the compact binary form in which a dataset's contents pass between
// processes and are stored in Variants.
//
//   signature     2 bytes FF 01
//   record count  Integer (patched when all records are written)
//   field count   Integer
//   per field     name String, type Integer (field-type code), size Integer, required Byte
//   per record    per field: null Byte (1 null, 0 value), then the value when 0:
//                 1 String; 3 Integer; 5 Byte 1/0; 6, 7, 9, 11 Double; 15, 16, 17 String
//
// The reader walks a packet and reports what it finds to TQxUnversalDataReader's
// callbacks; TQxKbmDataReader fills a TZBKbmMemDataSet. Counts and lengths are checked
// against the bytes left before anything is allocated ("Stream read error").

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/stream/file_streams.h"

namespace zb {

class TzbMemTable;
class TzbField;
class TZBKbmMemDataSet;

// True for the field-type codes a packet can carry.
bool IsPacketFieldType(int32_t code) noexcept;

// One field of the packet being read.
struct TQxUnversalDataReaderFieldRecord {
  int32_t Index = 0;
  AnsiString Name;
  uint8_t DataType = 0;
  int32_t Size = 0;
  bool Required = false;
  uint16_t Tag = 0;         // for the callbacks' own use
  void* Binding = nullptr;  // the callbacks' handle for the values; nullptr skips them
};
using TQxUnversalDataReaderFieldArray = std::vector<TQxUnversalDataReaderFieldRecord>;

// The callbacks of the packet reader. A plain base with no data; not thread-safe.
class TQxUnversalDataReader {
 public:
  virtual ~TQxUnversalDataReader() = default;
  virtual void BeginFields(int32_t fieldCount) = 0;
  virtual void AddField(const TQxUnversalDataReaderFieldRecord& field, uint16_t& tag) = 0;
  virtual void EndFields() = 0;
  virtual void BeginRecords(int32_t recordCount) = 0;
  virtual void BindField(const TQxUnversalDataReaderFieldRecord& field, void*& binding) = 0;
  virtual void EndRecords() = 0;
  virtual void BeginRecord() = 0;
  virtual void EndRecord() = 0;
  virtual void SetNull(void* binding) = 0;
  virtual void SetBoolean(void* binding, bool value) = 0;
  virtual void SetInteger(void* binding, int32_t value) = 0;
  virtual void SetString(void* binding, const AnsiString& value) = 0;
  virtual void SetBlob(void* binding, int32_t size, const void* data) = 0;
  virtual void SetFloat(void* binding, double value) = 0;
};

// Fills a TZBKbmMemDataSet from a packet. Borrows the dataset for one read.
class TQxKbmDataReader : public TQxUnversalDataReader {
 public:
  explicit TQxKbmDataReader(TZBKbmMemDataSet* dataSet) : dataSet_(dataSet) {}
  ~TQxKbmDataReader() override;
  void BeginFields(int32_t fieldCount) override;
  void AddField(const TQxUnversalDataReaderFieldRecord& field, uint16_t& tag) override;
  void EndFields() override;
  void BeginRecords(int32_t recordCount) override;
  void BindField(const TQxUnversalDataReaderFieldRecord& field, void*& binding) override;
  void EndRecords() override;
  void BeginRecord() override;
  void EndRecord() override;
  void SetNull(void* binding) override;
  void SetBoolean(void* binding, bool value) override;
  void SetInteger(void* binding, int32_t value) override;
  void SetString(void* binding, const AnsiString& value) override;
  void SetBlob(void* binding, int32_t size, const void* data) override;
  void SetFloat(void* binding, double value) override;

 private:
  TZBKbmMemDataSet* dataSet_;
  bool controlsDisabled_ = false;
  bool persistentFields_ = false;
};

// Reads one packet from the stream's position; the stream is left after the packet.
void ReadDataPacket(TQxUnversalDataReader& reader, TStream& stream);
void ReadDataPacketFromStream(TQxUnversalDataReader& reader, const Ref<IQxDualStream>& stream);

// Writes the dataset's records as a packet into a new dual stream, rewound.
// DataFieldsOnly: data and internal calculated fields only, else all fields.
// AllRecords: every stored record in storage order, else the view (index order, filtered).
Ref<IQxDualStream> WriteDataPacket(TZBKbmMemDataSet* dataSet, bool dataFieldsOnly, bool allRecords,
                                   bool memoryOnly);

// The expected size of a packet stream: the record buffer size (as a 16-bit value) times
// the record count, in 64 bits; -1 (unknown) when it exceeds the Integer range.
int32_t PacketExpectedSize(size_t recordBufferSize, size_t recordCount) noexcept;

}  // namespace zb
