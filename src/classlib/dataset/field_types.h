#pragma once
// Field types of the table engine, numbered as the platform's data-access framework
// numbers them (these codes travel in dataset packets and table streams), and how each
// type is held in a record.

#include <cstdint>

namespace zb {

enum class TFieldType : int32_t {
  ftUnknown = 0,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};
constexpr int32_t kFieldTypeCount = 38;

// The platform's name of a type ("SmallInt", "AutoInc"); "Unknown" for codes out of range.
const char* FieldTypeName(TFieldType t) noexcept;
bool IsValidFieldType(int32_t code) noexcept;

// How a value is held in a record slot.
enum class TStorageKind : uint8_t {
  Int,    // integers and Booleans, as int64
  Float,  // floats, currency amounts, dates and times, as double
  Str,    // strings and every large-object or byte type, as bytes
  None    // types the engine cannot hold (cursor, ADT, array, ...)
};
TStorageKind StorageOf(TFieldType t) noexcept;
bool IsBlobType(TFieldType t) noexcept;
// The integer types whose values fit 32 bits (SmallInt, Integer, Word, AutoInc).
bool IsInt32Type(TFieldType t) noexcept;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

}  // namespace zb
