/*
 * Translates between a filter text and the rows of the filter dialog. Setup makes a row per field
 * entry, then consumes the text condition by condition, putting each value into the row of its
 * field and setting the two check boxes. BuildFilter goes the other way from the current rows and
 * flags, asking the dataset passed to Setup which fields take the like form. That dataset is held
 * by plain pointer and must stay alive as long as filters are built.
 */
#include "classlib/ui/filter_dialog_rules.h"

#include "classlib/dataset/mem_table.h"
#include "classlib/ui/grid_columns.h"
#include "classlib/util/text_utils.h"

namespace zb {
namespace {

constexpr std::string_view kFilterExactPrefix = "1=1 AND ";
constexpr std::string_view kFilterPlainPrefix = "0=0 AND ";
constexpr std::string_view kFilterAnd = " AND ";
constexpr size_t kFilterRestLimit = 9999;
constexpr size_t kFilterValueLimit = 998;

AnsiString DoubleFilterQuotes(const AnsiString& value) {
  AnsiString out;
  out.reserve(value.size() + 4);
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// One leading "'" then one leading "%", one trailing "'" then one trailing "%", then every
// pair of single quotes turned into one.
AnsiString UnquoteFilterValue(std::string_view v) {
  // The order mirrors how a like value is written, quote outside and percent sign inside: '%SMI%'
  // loses both layers and leaves SMI. Each check looks for emptiness again, since an earlier one
  // may have taken the last character.
  if (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  if (!v.empty() && v.front() == '%') v.remove_prefix(1);
  if (!v.empty() && v.back() == '\'') v.remove_suffix(1);
  if (!v.empty() && v.back() == '%') v.remove_suffix(1);
  AnsiString out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    out += v[i];
    // Skips the second quote of a pair, so O''BRIEN comes back as O'BRIEN.
    if (v[i] == '\'' && i + 1 < v.size() && v[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace

bool FilterUsesLike(TzbMemTable* dataSet, const AnsiString& fieldName) {
  if (!dataSet) return false;
  const TzbField* f = dataSet->FindField(fieldName);
  return f && f->DataType() == TFieldType::ftString;
}

AnsiString FilterDialogTypedText(const AnsiString& typed) { return AnsiUpperCase(typed); }

void TFilterDialogModel::Setup(const AnsiString& filterText,
                               const std::vector<AnsiString>& fieldList, TzbMemTable* dataSet) {
  filterText_ = filterText;
  dataSet_ = dataSet;
  rows_.clear();
  rows_.reserve(fieldList.size());
  for (const AnsiString& entry : fieldList)
    rows_.push_back({entry, GridEntryItem(entry, 0), GridEntryItem(entry, 2), {}});
  ExactMatch = false;
  Not = false;

  std::string_view text = filterText;
  // The prefix has to go before the loop, which would otherwise take its "=" for the first
  // condition's operator.
  if (text.starts_with(kFilterExactPrefix)) {
    ExactMatch = true;
    text.remove_prefix(kFilterExactPrefix.size());
  } else if (text.starts_with(kFilterPlainPrefix)) {
    text.remove_prefix(kFilterPlainPrefix.size());
  }
  while (!text.empty()) {
    if (text.size() > kFilterRestLimit) text = text.substr(0, kFilterRestLimit);
    // One "not " anywhere sets the flag for the whole dialog, as there is no flag per row.
    if (text.size() >= 4 && SameText(text.substr(0, 4), "not ")) {
      Not = true;
      text.remove_prefix(4);
    }
    const size_t eq = text.find('=');
    const size_t like = text.find("like");
    if (eq == std::string_view::npos && like == std::string_view::npos) break;
    // The operator that comes first wins, so in NAME like '%A=B%' the equals sign belongs to the
    // value.
    const bool isLike =
        eq == std::string_view::npos || (like != std::string_view::npos && like < eq);
    const size_t opPos = isLike ? like : eq;
    std::string_view name = Trim(text.substr(0, opPos));
    // "Upper(" is 6 characters and the closing bracket one more: Upper(NAME) has 11, so 11 - 7 = 4
    // characters from position 6 give NAME.
    if (name.size() > 7 && StrStartsWith(name, "Upper(", CaseSensitivity::Sensitive) &&
        name.back() == ')')
      name = Trim(name.substr(6, name.size() - 7));
    text.remove_prefix(opPos + (isLike ? 4 : 1));
    std::string_view raw;
    // Everything up to the next " AND " is the value. Each pass removes at least the operator, so
    // the loop always ends.
    const size_t andPos = text.find(kFilterAnd);
    if (andPos != std::string_view::npos) {
      raw = text.substr(0, andPos);
      text.remove_prefix(andPos + kFilterAnd.size());
    } else {
      raw = text;
      text = {};
    }
    raw = Trim(raw);
    if (raw.size() > kFilterValueLimit) raw = raw.substr(0, kFilterValueLimit);
    const AnsiString value = UnquoteFilterValue(raw);
    // The name must match exactly, including case. A condition on a field without a row is
    // dropped, and a later condition on the same field replaces an earlier one.
    for (TFilterDialogRow& row : rows_)
      if (row.FieldName == name) row.Value = value;
  }
}

AnsiString TFilterDialogModel::BuildFilter() const {
  AnsiString text;
  for (const TFilterDialogRow& row : rows_) {
    if (row.Value.empty()) continue;
    if (!text.empty()) text += kFilterAnd;
    if (Not) text += "not ";
    text += row.FieldName;
    if (FilterUsesLike(dataSet_, row.FieldName))
      text += ExactMatch ? " like '" + DoubleFilterQuotes(row.Value) + "'"
                         : " like '%" + DoubleFilterQuotes(row.Value) + "%'";
    else
      text += " = '" + DoubleFilterQuotes(row.Value) + "'";
  }
  // Added only when at least one condition exists, so a dialog without values yields an empty text
  // and not a bare prefix.
  if (!text.empty()) text.insert(0, ExactMatch ? kFilterExactPrefix : kFilterPlainPrefix);
  return text;
}

void TFilterDialogModel::ClearAll() {
  // Only the values go; Not and ExactMatch keep their settings.
  for (TFilterDialogRow& row : rows_) row.Value.clear();
}

}  // namespace zb
