/*
 * Pads, cuts, looks up and decodes text, and reads columns that may be absent, without changing
 * the text given. Positions count from 1 for callers and become offsets from 0 here. Base64
 * decoding collects the letters, checks and completes the last group, then decodes everything in
 * one call, so the stream is written only once, at the end.
 */
#include "data/utils/value_helpers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "classlib/dataset/mem_table.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

[[noreturn]] void RaiseInvalidBase64() { throw zb::EConvertError("Invalid Base64 text"); }

}  // namespace

AnsiString PadLeft(const AnsiString& s, char c, int32_t length) {
  // Compared as signed numbers, so a negative length also returns s unchanged; "42" with '0' and 5
  // gives "00042".
  if (length <= int32_t(s.size())) return s;
  return AnsiString(size_t(length) - s.size(), c) + s;
}

AnsiString PadRight(const AnsiString& s, char c, int32_t length) {
  if (length <= int32_t(s.size())) return s;
  return s + AnsiString(size_t(length) - s.size(), c);
}

AnsiString CopyTrimmed(const AnsiString& s, int32_t from, int32_t count) {
  if (from < 1) from = 1;
  if (count <= 0 || size_t(from) > s.size()) return {};
  return AnsiString(zb::Trim(std::string_view(s).substr(size_t(from) - 1, size_t(count))));
}

AnsiString OverlayText(const AnsiString& s, const AnsiString& insert, int32_t pos, int32_t width) {
  const size_t head = pos > 1 ? size_t(pos) - 1 : 0;
  if (int64_t(s.size()) < pos) return PadRight(s.substr(0, head), ' ', int32_t(head)) + insert;
  // The insert goes in uncut here: "ABCD" with "xyz9" at 3 over 3 has 4 < 6 and gives "ABxyz9".
  // The 64-bit sum cannot overflow.
  if (int64_t(s.size()) < int64_t(pos) + width) return s.substr(0, head) + insert;
  const size_t w = width > 0 ? size_t(width) : 0;
  // With "ABCDEF", "xy", 3 and 3, head is 2 and w is 3: "AB", "xy " and "F" join to "ABxy F".
  return s.substr(0, head) + PadRight(insert.substr(0, w), ' ', int32_t(w)) + s.substr(head + w);
}

AnsiString GetCodeDescription(const AnsiString& choices, const AnsiString& code) {
  size_t start = 0;
  while (start < choices.size()) {
    size_t end = choices.find_first_of("\r\n", start);
    if (end == AnsiString::npos) end = choices.size();
    const std::string_view line(choices.data() + start, end - start);
    const size_t tab = line.find('\t');
    // The code runs from the first tab to the line end, so case and trailing blanks count.
    if (tab != std::string_view::npos && line.substr(tab + 1) == code)
      return AnsiString(line.substr(0, tab));
    start = end + 1;
    if (end + 1 < choices.size() && choices[end] == '\r' && choices[end + 1] == '\n') ++start;
  }
  return {};
}

zb::Variant IfThenVariant(bool condition, const zb::Variant& trueValue,
                          const zb::Variant& falseValue) {
  return condition ? trueValue : falseValue;
}

void DecodeBase64ToStream(const AnsiString& text, zb::IQxDualStream& stream) {
  AnsiString letters;
  letters.reserve(text.size());
  size_t padding = 0;
  // Starts at the end for text shorter than six characters, so nothing is decoded or written.
  for (size_t i = std::min<size_t>(6, text.size()); i < text.size(); ++i) {
    const char c = text[i];
    if (IsAsciiSpace(c)) continue;
    if (c == '=') {
      ++padding;
    } else if (!IsBase64Letter(c) || padding > 0) {
      RaiseInvalidBase64();  // outside the alphabet, or data after the padding
    } else {
      letters += c;
    }
  }
  const size_t tail = letters.size() % 4;
  // A group of one character holds no whole byte; padding only fills the last group.
  if (tail == 1 || (padding > 0 && (tail == 0 || tail + padding != 4))) RaiseInvalidBase64();
  // The short last group is completed with zero bits, whose bytes are dropped after decoding.
  const size_t missing = tail == 0 ? 0 : 4 - tail;
  // The letter 'A' stands for six zero bits. "QQ" has tail 2, so missing is 2: "QQAA" decodes to
  // three bytes and only the first is written.
  letters.append(missing, 'A');
  if (letters.empty()) return;
  std::vector<unsigned char> bytes(letters.size() / 4 * 3);
  const int n = EVP_DecodeBlock(
      bytes.data(), reinterpret_cast<const unsigned char*>(letters.data()), int(letters.size()));
  // EVP_DecodeBlock gives three bytes for each group of four, filler included, hence the full size
  // expected here and the subtraction below.
  if (n < 0 || size_t(n) != bytes.size()) RaiseInvalidBase64();
  stream.WriteBuffer(bytes.data(), int32_t(bytes.size() - missing));
}

int32_t ColumnIntegerOrZero(const zb::TzbMemTable& dataSet, std::string_view column) {
  const zb::TzbField* f = dataSet.FindField(column);
  return f ? f->AsInteger() : 0;
}

AnsiString ColumnTextOrEmpty(const zb::TzbMemTable& dataSet, std::string_view column) {
  const zb::TzbField* f = dataSet.FindField(column);
  return f ? f->AsString() : AnsiString();
}

}  // namespace qx
