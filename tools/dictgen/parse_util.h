// Pieces of the data files' text format shared by their readers (see
// data/dictionary/README.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dictionary_data.h"

namespace qx::dictgen {

// Splits on `sep`, keeping empty parts.
std::vector<std::string> Split(std::string_view text, char sep);
// The words of a line, separated by blanks or tabs.
std::vector<std::string> Words(std::string_view line);
// A name that can become part of a C++ identifier: a letter or "_", then letters, digits, "_".
bool IsName(std::string_view s);
// A decimal number above 0 without leading zeros.
bool ParseCount(std::string_view s, int& out);
// "I", "S40", "F", "D", "DT", "B", or a kind with a size in parentheses ("B(8)").
bool ParseKind(std::string_view s, ColumnKind& kind, int& size);
// "A->B,C" -> own {A, C}, other {B, C}.
bool ParsePairs(std::string_view text, Reference& ref);
// "<file>:<line>: ", the start of every message about a place in a data file.
std::string Where(const std::string& file, int line);
// The lines of a data file with their numbers (from 1), a trailing CR removed, blank and
// comment lines left out.
struct DataLine {
  int number;
  std::string_view text;
};
std::vector<DataLine> DataLines(std::string_view text);
// The whole content of the file at `path`; DataFileError when it cannot be opened.
std::string ReadTextFile(const std::string& path);

}  // namespace qx::dictgen
