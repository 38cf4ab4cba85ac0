/*
 * Cuts a data file into numbered lines, and lines into words, names, counts, column kinds and
 * column pairs. A malformed piece is reported by returning false, leaving the message to the
 * caller; only opening a file throws. The parsers write into their output arguments as they go, so
 * these are meaningful only after true.
 */
#include "parse_util.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace qx::dictgen {

// Empty text gives one empty part, not none; ParsePairs relies on this to refuse empty text and
// stray commas.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave i at start, which must not add an empty word.
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

bool IsName(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

bool ParseCount(std::string_view s, int& out) {
  if (s.empty() || s[0] == '0') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Refuses overflow through ec, trailing characters as in "12x" through end, and negative
  // numbers, which from_chars accepts, through the last test.
  return ec == std::errc() && end == s.data() + s.size() && out > 0;
}

bool ParseKind(std::string_view s, ColumnKind& kind, int& size) {
  size = 0;
  if (size_t open = s.find('('); open != std::string_view::npos) {
    // For "B(8)" open is 1 and the size is the one character from position 2. The ")" test comes
    // first and keeps the length from going below zero, as it would for "B(".
    if (s.back() != ')' || !ParseCount(s.substr(open + 1, s.size() - open - 2), size)) return false;
    s = s.substr(0, open);
  } else if (s.size() > 1 && s[0] == 'S') {
    if (!ParseCount(s.substr(1), size)) return false;
    s = s.substr(0, 1);
  }
  static const std::pair<std::string_view, ColumnKind> kKinds[] = {
      {"I", ColumnKind::Integer}, {"S", ColumnKind::String},    {"F", ColumnKind::Float},
      {"D", ColumnKind::Date},    {"DT", ColumnKind::DateTime}, {"B", ColumnKind::Blob}};
  for (const auto& [code, k] : kKinds)
    if (s == code) {
      kind = k;
      return true;
    }
  return false;
}

// Appends to ref without clearing it; on false, the pairs before the bad one remain there.
bool ParsePairs(std::string_view text, Reference& ref) {
  for (const std::string& pair : Split(text, ',')) {
    size_t arrow = pair.find("->");
    std::string own = pair.substr(0, arrow);
    // Without an arrow the column has the same name on both sides.
    std::string other = arrow == std::string::npos ? own : pair.substr(arrow + 2);
    if (!IsName(own) || !IsName(other)) return false;
    ref.own.push_back(std::move(own));
    ref.other.push_back(std::move(other));
  }
  return true;
}

std::string Where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// The returned lines are views into text, which must outlive them.
std::vector<DataLine> DataLines(std::string_view text) {
  std::vector<DataLine> out;
  int number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Counted before any line is skipped, so numbers match the file.
    ++number;
    start = end + 1;
    // Must precede the blank test, or a line holding only a CR would count as data.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    // "#" starts a comment only as the first nonblank character; later in a line it stays part of
    // the data.
    if (first == std::string_view::npos || line[first] == '#') continue;
    out.push_back({number, line});
  }
  return out;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataFileError(path + ":0: cannot open the file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qx::dictgen
