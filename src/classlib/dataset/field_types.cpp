/*
 * Classifies field types by table lookup and switch, keeping no state. The range check takes a raw
 * code and also guards the name lookup. The three classifiers are separate lists over one enum:
 * the storage kind covers the whole of it, while the 32-bit and large-object tests pick out parts
 * of the Int and Str kinds. A new type must be entered in each list it belongs to, as the defaults
 * quietly answer None or false.
 */
#include "classlib/dataset/field_types.h"

namespace zb {
namespace {
// Indexed by type code, so the order must follow TFieldType: code 14, ftAutoInc, picks "AutoInc".
// One name too few would leave a null pointer at the end.
constexpr const char* kNames[kFieldTypeCount] = {
    "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd"};
}  // namespace

bool IsValidFieldType(int32_t code) noexcept { return code >= 0 && code < kFieldTypeCount; }

const char* FieldTypeName(TFieldType t) noexcept {
  auto i = static_cast<int32_t>(t);
  return IsValidFieldType(i) ? kNames[i] : "Unknown";
}

TStorageKind StorageOf(TFieldType t) noexcept {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      return TStorageKind::Int;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftFMTBcd:
      return TStorageKind::Float;
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
    case TFieldType::ftGuid:
      return TStorageKind::Str;
    default:
      return TStorageKind::None;
  }
}

// Boolean and LargeInt share Int storage with these but give false; a LargeInt may need more than
// 32 bits.
bool IsInt32Type(TFieldType t) noexcept {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      return true;
    default:
      return false;
  }
}

// Bytes, VarBytes, Guid and the string types are also stored as Str, yet give false here.
bool IsBlobType(TFieldType t) noexcept {
  switch (t) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
      return true;
    default:
      return false;
  }
}

}  // namespace zb
