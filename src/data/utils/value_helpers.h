#pragma once
// Small text and variant helpers of the payroll and mail-room code: padding, trimmed
// copies, fixed-width overlays, code-list descriptions, variant shortcuts and the decoding
// of "$MIME$"-prefixed Base64 text. Nothing here keeps state.

#include <cstdint>
#include <string_view>

#include "classlib/stream/dual_stream.h"
#include "classlib/stream/variant.h"

namespace zb {
class TzbMemTable;
}

namespace qx {

using zb::AnsiString;

// S with `c` added in front (PadLeft) or behind (PadRight) until it has at least `length`
// characters; a longer S is returned unchanged.
AnsiString PadLeft(const AnsiString& s, char c, int32_t length);
AnsiString PadRight(const AnsiString& s, char c, int32_t length);
// At most `count` characters from position `from` (counted from 1), without leading and
// trailing blanks and control characters; empty when S is shorter than `from`.
AnsiString CopyTrimmed(const AnsiString& s, int32_t from, int32_t count);
// `insert` written into S at position `pos` (from 1) over `width` characters:
//   S shorter than pos:          S padded with blanks (or cut) to pos - 1, then insert;
//   S shorter than pos + width:  the first pos - 1 characters of S, then insert;
//   otherwise:                   the first pos - 1 characters, insert padded with blanks or
//                                cut to width, then S from position pos + width.
AnsiString OverlayText(const AnsiString& s, const AnsiString& insert, int32_t pos, int32_t width);
// The text of `code` in a code list of lines "text<TAB>code" (lines without a tab are
// skipped; the first equal code wins); empty when none.
AnsiString GetCodeDescription(const AnsiString& choices, const AnsiString& code);
// A copy of trueValue when the condition holds, else of falseValue.
zb::Variant IfThenVariant(bool condition, const zb::Variant& trueValue,
                          const zb::Variant& falseValue);
// Decodes the text after its first six characters (the "$MIME$" its callers put there) as
// standard Base64 and writes the bytes to `stream` at its position. ASCII white space
// (line breaks of MIME text) is skipped; a final group may lack its "=" padding; any other
// character outside the alphabet, a misplaced "=" or a lone final character raises
// EConvertError "Invalid Base64 text" before anything is written.
void DecodeBase64ToStream(const AnsiString& text, zb::IQxDualStream& stream);
// A column of the current row read as its field does (Null gives 0 or ""), and 0 or "" as
// well when the data set has no such column: for the rows of named queries and data
// packets whose columns the caller does not choose.
int32_t ColumnIntegerOrZero(const zb::TzbMemTable& dataSet, std::string_view column);
AnsiString ColumnTextOrEmpty(const zb::TzbMemTable& dataSet, std::string_view column);

}  // namespace qx
