#pragma once
// The table stream: the engine's own binary form of a whole table (field definitions,
// index definitions, records and, optionally, the change log's deltas), laid down in
// docs/table-stream.md. One codec serves every user; what a stream holds is chosen by an
// options set that travels in the stream. Version text "3.00".

#include <cstdint>

#include "classlib/stream/dual_stream.h"

namespace zb {

class TzbMemTable;

using TTableStreamOptions = uint32_t;
inline constexpr TTableStreamOptions tsoRecords = 0x01;
inline constexpr TTableStreamOptions tsoFieldDefs = 0x02;
inline constexpr TTableStreamOptions tsoIndexDefs = 0x04;
inline constexpr TTableStreamOptions tsoBlobs = 0x08;
inline constexpr TTableStreamOptions tsoNonVisible = 0x10;
inline constexpr TTableStreamOptions tsoDeltas = 0x20;
inline constexpr TTableStreamOptions tsoAll = 0x3F;
// A choice of the writer, never written into the stream: with tsoDeltas, only the records
// the change log holds as modified, inserted or deleted are written. A reader sees a delta
// stream of fewer records.
inline constexpr TTableStreamOptions tsoChangedRecordsOnly = 0x100;
// Records, field and index definitions, large-object and non-visible fields; no deltas.
inline constexpr TTableStreamOptions kDefaultTableStreamOptions =
    tsoRecords | tsoFieldDefs | tsoIndexDefs | tsoBlobs | tsoNonVisible;

inline constexpr const char* kTableStreamSignature = "QXTS";
inline constexpr const char* kTableStreamVersion = "3.00";

// Writes the open table at the stream's position: every stored record in storage order,
// filter and index not applied; calculated and lookup fields never.
void SaveTableToStream(TzbMemTable& table, IQxDualStream& stream, TTableStreamOptions options);

// Reads a table stream from the stream's position into the table. The parts present in
// the stream and wanted by options are applied: field definitions replace the table's
// (persistent fields are kept and matched by name), index definitions replace its
// definitions, records replace its records, deltas restore record states and versions
// (without them only the current versions of records not deleted are loaded, as
// unmodified). The table is left open at its first record. Malformed input raises
// "Stream read error" and leaves the table closed or empty.
void LoadTableFromStream(TzbMemTable& table, IQxDualStream& stream, TTableStreamOptions options);

}  // namespace zb
