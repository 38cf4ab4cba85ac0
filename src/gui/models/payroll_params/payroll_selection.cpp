/*
 * Builds and reads the blank-separated "client;number" words that payroll tasks use as selection
 * strings. SelectionEntry is the one place that forms a word; the list builder and both membership
 * tests go through it, so writing and comparing agree on the text. Membership is decided by
 * comparing text, while ParseSelectionList turns words back into numbers.
 */
#include "gui/models/payroll_params/payroll_selection.h"

#include "classlib/util/text_utils.h"

namespace qx {

AnsiString SelectionEntry(int32_t clNbr, int32_t nbr) {
  return zb::IntToStr(clNbr) + ";" + zb::IntToStr(nbr) + " ";
}

AnsiString BuildSelectionList(const std::vector<TSelectionKey>& keys) {
  AnsiString list;
  for (const TSelectionKey& key : keys) list += SelectionEntry(key.clNbr, key.nbr);
  return list;
}

namespace {

// Calls f(word) for every non-empty blank-separated word of the text.
template <class F>
void ForEachSelectionWord(std::string_view text, F&& f) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t blank = text.find(' ', at);
    // The last word may have no blank after it and then ends with the text. Two blanks in a row
    // give end == at, an empty word that is skipped.
    const size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > at) f(text.substr(at, end - at));
    at = end + 1;
  }
}

// A signed decimal number that fits 32 bits, nothing else.
bool ParseSelectionNumber(std::string_view text, int32_t& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // Empty text and a lone sign have no digits and are refused.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // One more than INT32_MAX is let through because "-2147483648" needs it. Stopping here on the
    // first larger value also keeps the 64-bit sum from overflowing on long input.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // Refuses 2147483648 without a minus sign, which the check in the loop let pass.
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = int32_t(v);
  return true;
}

}  // namespace

std::vector<TSelectionKey> ParseSelectionList(const AnsiString& list) {
  std::vector<TSelectionKey> keys;
  ForEachSelectionWord(list, [&](std::string_view word) {
    const size_t semicolon = word.find(';');
    // The split is at the first semicolon, so "1;2;3" leaves "2;3" as the second number and is
    // dropped for its semicolon.
    if (semicolon == std::string_view::npos) return;
    TSelectionKey key;
    if (ParseSelectionNumber(word.substr(0, semicolon), key.clNbr) &&
        ParseSelectionNumber(word.substr(semicolon + 1), key.nbr))
      keys.push_back(key);
  });
  return keys;
}

TSelectionSet::TSelectionSet(const AnsiString& list) {
  ForEachSelectionWord(list, [&](std::string_view word) { words_.emplace(word); });
}

bool TSelectionSet::Listed(int32_t clNbr, int32_t nbr) const {
  if (words_.empty()) return false;
  AnsiString entry = SelectionEntry(clNbr, nbr);
  // The words are stored without blanks, so the entry's closing blank has to go before the lookup.
  entry.pop_back();
  return words_.count(entry) > 0;
}

bool SelectionListed(const AnsiString& list, int32_t clNbr, int32_t nbr) {
  // The padding gives the first and last word a blank on both sides. The leading blank in the
  // search keeps 12;3401 from matching inside "112;3401".
  const AnsiString padded = " " + list + " ";
  return padded.find(' ' + SelectionEntry(clNbr, nbr)) != AnsiString::npos;
}

AnsiString PayrollDescription(const AnsiString& companyNumber, zb::TDateTime checkDate,
                              int32_t runNumber) {
  return "Co:" + AnsiString(zb::Trim(companyNumber)) + " Pr:" + zb::DateToStr(checkDate) + "-" +
         zb::IntToStr(runNumber) + "  ";
}

}  // namespace qx
