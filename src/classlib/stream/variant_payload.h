#pragma once
// Inside the Variant: the shared payload and the helpers that its value part
// (variant.cpp), its conversions (variant_convert.cpp) and its binary form
// (variant_stream.cpp) use. Included by those files only.

#include <string_view>
#include <variant>
#include <vector>

#include "classlib/stream/variant.h"

namespace zb::detail {

struct VarArrayData {
  TVarType elemType = varEmpty;
  std::vector<VarArrayBound> bounds;
  size_t count = 0;
  std::vector<uint8_t> raw;    // fixed-size elements in their binary form
  std::vector<Variant> items;  // strings, interfaces and Variants
};

// A copy of n bytes as a string, without zeroing it first; a large one (4 MiB or more)
// in huge pages, so that the copy takes one page fault per 2 MiB.
AnsiString CopyToString(const char* bytes, size_t n);

struct VariantPayload {
  std::variant<AnsiString, WideString, Ref<IInterface>, VarArrayData> value;

  // The text a String Variant holds, where it lies (no copy).
  static const AnsiString& StringOf(const Variant& v) {
    return std::get<AnsiString>(v.payload()->value);
  }
};

// Raises EVariantError "Could not convert variant of type (<from>) into type (<to>)".
[[noreturn]] void RaiseConvert(TVarType from, TVarType to);
// Whole-number types, Boolean and Error included.
bool IsIntegral(TVarType t);
// Parses a decimal number (surrounding blanks allowed); false when the text is not one.
bool ParseDouble(std::string_view s, double& out);
// Rounds value x 10000 to a currency value (half to even); raises when out of range.
int64_t DoubleToCurrency(double v, TVarType from);

}  // namespace zb::detail
