#include "dictionary/codes/field_code_values.h"

#include <algorithm>

#include "classlib/base/ansi_text.h"
#include "dictionary/added/add_props.h"

namespace qx {
namespace {

[[noreturn]] void RaiseOutOfBounds(int32_t index) {
  throw zb::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The sort and search order of both lists: the string list's, letter case ignored.
bool NameLess(std::string_view a, std::string_view b) { return zb::AnsiCompareText(a, b) < 0; }

// Position of name among items sorted by NameLess (the first of equal names), or -1.
template <class Item>
int32_t FindSorted(const std::vector<Item>& items, std::string_view name) {
  auto it =
      std::lower_bound(items.begin(), items.end(), name,
                       [](const Item& item, std::string_view n) { return NameLess(item.name, n); });
  if (it == items.end() || !zb::AnsiSameText(it->name, name)) return -1;
  return int32_t(it - items.begin());
}

template <class Item>
int32_t FindLinear(const std::vector<Item>& items, std::string_view name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (zb::AnsiSameText(items[i].name, name)) return int32_t(i);
  return -1;
}

template <class Item>
void SortStable(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return NameLess(a.name, b.name); });
}

// Written by InitFieldCodeValues and FiniFieldCodeValues only.
std::unique_ptr<TqxFieldCodeValues>& CodeValuesInstance() {
  static std::unique_ptr<TqxFieldCodeValues> instance;
  return instance;
}

// Counts the changes of CodeValuesInstance(): a new instance may take the address of the one
// dropped before it, so the address alone does not tell them apart.
uint64_t& InstanceGeneration() {
  static uint64_t generation = 0;
  return generation;
}

}  // namespace

bool TqxFieldValuesRec::HasCode(std::string_view value) const {
  if (value.empty() || value.find('\r') != std::string_view::npos) return false;
  size_t start = 0;
  while (start < Codes.size()) {
    size_t end = Codes.find('\r', start);
    if (end == AnsiString::npos) end = Codes.size();
    if (std::string_view(Codes).substr(start, end - start) == value) return true;
    start = end + 1;
  }
  return false;
}

// ---- TqxFieldValues

void TqxFieldValues::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
}

const AnsiString& TqxFieldValues::Names(int32_t index) const {
  CheckIndex(index);
  return items_[index].name;
}

int32_t TqxFieldValues::IndexOfField(std::string_view fieldName) const {
  // Both searches compare without regard to case.
  return sorted_ ? FindSorted(items_, fieldName) : FindLinear(items_, fieldName);
}

void TqxFieldValues::GetValuesRec(int32_t index, TqxFieldValuesRec& rec) const {
  CheckIndex(index);
  rec = items_[index].rec;
}

void TqxFieldValues::Add(AnsiString fieldName, TqxFieldValuesRec rec) {
  Item item{std::move(fieldName), std::move(rec)};
  if (!sorted_) {
    items_.push_back(std::move(item));
    return;
  }
  auto at = std::upper_bound(items_.begin(), items_.end(), item,
                             [](const Item& a, const Item& b) { return NameLess(a.name, b.name); });
  items_.insert(at, std::move(item));
}

void TqxFieldValues::SetSorted(bool sorted) {
  if (sorted && !sorted_) SortStable(items_);
  sorted_ = sorted;
}

void AddFieldCodeValuesRec(TqxFieldValues& list, const TableField& entry) {
  TqxFieldValuesRec rec;
  // Each line gives what follows its tab, CR included; the last line gets its CR.
  std::string_view text = entry.Choices;
  while (!text.empty()) {
    size_t end = text.find('\r');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (size_t tab = line.find('\t'); tab != std::string_view::npos) line.remove_prefix(tab + 1);
    rec.Codes.append(line).push_back('\r');
  }
  rec.DefaultCode = entry.DefaultCode;
  list.Add(zb::AnsiUpperCase(entry.FieldName), std::move(rec));
}

// ---- TqxFieldCodeValues

void TqxFieldCodeValues::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
}

const AnsiString& TqxFieldCodeValues::Names(int32_t index) const {
  CheckIndex(index);
  return items_[index].name;
}

int32_t TqxFieldCodeValues::IndexOf(std::string_view name) const {
  return sorted_ ? FindSorted(items_, name) : FindLinear(items_, name);
}

void TqxFieldCodeValues::Build(std::span<const TableField> table) {
  sorted_ = false;
  Clear();
  for (const TableField& entry : table) {
    const AnsiString key = zb::AnsiUpperCase(entry.TableClass().ClassName());
    int32_t at = FindLinear(items_, key);
    if (at < 0) {
      items_.push_back({key, std::make_unique<TqxFieldValues>()});
      at = Count() - 1;
    }
    AddFieldCodeValuesRec(*items_[at].values, entry);
  }
  SortStable(items_);
  sorted_ = true;
  for (Item& item : items_) item.values->SetSorted(true);
}

const TqxFieldValues* TqxFieldCodeValues::GetTableValues(const TddTableClass& tableClass) const {
  int32_t at = IndexOf(zb::AnsiUpperCase(tableClass.ClassName()));
  return at < 0 ? nullptr : items_[at].values.get();
}

const TqxFieldValues* TqxFieldCodeValues::GetTableValuesByIndex(int32_t index) const {
  CheckIndex(index);
  return items_[index].values.get();
}

// ---- process-wide

const TqxFieldCodeValues* FieldCodeValues() { return CodeValuesInstance().get(); }

void CheckFieldCodeColumns(std::span<const TableField> table) {
  for (const TableField& entry : table)
    CheckPropertyExists(entry.TableClass().Rtti(), entry.FieldName);
}

// What an open table of the class reads its code values through (the table base's hook).
// The table's list is looked up again whenever the process-wide lists were rebuilt or
// dropped since the last call, so a table never holds on to lists that are gone.
TddTableCodeValues TableCodeValues(const TddTableClass& cls) {
  const TqxFieldCodeValues* all = FieldCodeValues();
  const TqxFieldValues* tableList = all ? all->GetTableValues(cls) : nullptr;
  if (!tableList) return {};
  return [&cls, generation = InstanceGeneration(), list = tableList](
             std::string_view column, TddColumnCodes& codes) mutable {
    if (generation != InstanceGeneration()) {
      generation = InstanceGeneration();
      const TqxFieldCodeValues* values = FieldCodeValues();
      list = values ? values->GetTableValues(cls) : nullptr;
    }
    int32_t index = list ? list->IndexOfField(column) : -1;
    if (index < 0) return false;
    TqxFieldValuesRec rec;
    list->GetValuesRec(index, rec);
    codes = {std::move(rec.Codes), std::move(rec.DefaultCode)};
    return true;
  };
}

void InitFieldCodeValues() {
  if (CodeValuesInstance()) return;
  auto values = std::make_unique<TqxFieldCodeValues>();
  values->Build();
  CheckFieldCodeColumns();
  CodeValuesInstance() = std::move(values);
  ++InstanceGeneration();
  SetFieldCodeValuesHook(TableCodeValues);
}

void FiniFieldCodeValues() {
  SetFieldCodeValuesHook(nullptr);
  CodeValuesInstance().reset();
  ++InstanceGeneration();
}

}  // namespace qx
