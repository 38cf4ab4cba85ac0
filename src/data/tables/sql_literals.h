#pragma once
// Texts that a caller's value or column name turns into inside an SQL condition or macro.
//
// A value never enters a condition as the caller's text: an integer is parsed and written
// back in decimal, a string is quoted with each quote inside doubled. A column name enters
// only when the dictionary knows it as a column of the table concerned, and then in the
// dictionary's own spelling; any other name is refused (EDatabaseError) before a request
// is built, so it never reaches the server.

#include <cstdint>
#include <string_view>

#include "classlib/base/exception.h"

namespace qx {

using zb::AnsiString;

class TddTableClass;
class TqxClientDataSet;

// The integer in decimal.
AnsiString SqlInteger(int64_t value);
// Decimal text of a 32-bit integer with an optional sign, written back in decimal; anything
// else raises EConvertError "'<text>' is not a valid integer value".
AnsiString SqlInteger(std::string_view text);
// The text between single quotes, each single quote inside doubled.
AnsiString SqlString(std::string_view text);
// The text between two `quote` characters, each `quote` inside doubled.
AnsiString QuotedText(std::string_view text, char quote);

// The dictionary's spelling of a column of the table class. Raises EDatabaseError
// "Column <name> is not in the dictionary of table <table>" when the class has no such
// column.
AnsiString DictionaryColumn(const TddTableClass& tableClass, std::string_view column);
// The same for the table of a dataset: a dictionary table's own class, else the table its
// provider names. A dataset whose table the dictionary does not know raises EDatabaseError
// "Table <table> is not in the dictionary".
AnsiString DictionaryColumn(const TqxClientDataSet& dataSet, std::string_view column);

}  // namespace qx
