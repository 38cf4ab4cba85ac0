/*
 * Supplies the decisions behind lookup combos and radio groups, apart from any window. For a
 * combo, typed text is quoted and passed to a search function, and the drop-down is ordered by an
 * existing or newly made index on its first displayed field. TLookupNotInList changes the handler
 * in force while a close-up runs. The radio group functions work on plain indexes, where a
 * negative number means no button.
 */
#include "classlib/ui/lookup_rules.h"

#include <random>

#include "classlib/base/defer.h"
#include "classlib/dataset/filter_expr.h"

namespace zb {

// Doubles each quote so the text stays inside a quoted literal: O'Neil becomes O''Neil.
AnsiString QuoteLookupSearchText(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// quotedText must already have its quotes doubled, as it is pasted into the expression; NAME and
// SMI give [NAME] like 'SMI%'. Without a match the table is not moved.
bool SearchLookupTableByExpression(TzbMemTable& table, const AnsiString& fieldName,
                                   const AnsiString& quotedText) {
  auto resolve = [&table](std::string_view name, int& slot, TFieldType& type) {
    TzbField* f = table.FindField(name);
    if (!f || f->FieldNo() < 0) return false;
    slot = f->FieldNo();
    type = f->DataType();
    return true;
  };
  std::unique_ptr<TzbFilterExpr> expr =
      TzbFilterExpr::Compile("[" + fieldName + "] like '" + quotedText + "%'", resolve, true);
  const std::vector<TRecord*>& records = table.ViewRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    if (expr->Matches(table.Data()->Layout(), records[i])) {
      // Record numbers start at 1, the view's list at 0.
      table.SetRecNo(int32_t(i + 1));
      return true;
    }
  }
  return false;
}

bool LookupComboSearch(TzbMemTable* table, const AnsiString& fieldName, const AnsiString& text,
                       const LookupSearchFn& search) {
  if (!table || !table->Active()) return false;
  return search(*table, fieldName, QuoteLookupSearchText(text));
}

AnsiString FirstDisplayedField(const AnsiString& displayList) {
  size_t tab = displayList.find('\t');
  return tab == AnsiString::npos ? displayList : displayList.substr(0, tab);
}

// The generator is seeded once and shared by all calls. Names can repeat, so the caller tests them
// against the existing definitions.
AnsiString RandomTenDigitIndexName() {
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 9);
  AnsiString name(10, '0');
  for (char& c : name) c = char('0' + digit(generator));
  return name;
}

// Returns "" without changing anything for a dataset that is not a client dataset or is tied to a
// master. createdIndexName is written only when an index is made here, which lets the caller tell
// a new index from a found one.
AnsiString PrepareLookupDropDownIndex(TzbMemTable* table, const AnsiString& displayList,
                                      AnsiString& createdIndexName,
                                      const IndexNameFn& newIndexName) {
  auto* cds = dynamic_cast<TZBBasicClientDataSet*>(table);
  if (!cds || !cds->MasterFields().empty() || cds->MasterSource()) return {};
  AnsiString field = FirstDisplayedField(displayList);
  AnsiString chosen;
  cds->DisableControls();
  zb::Defer enable([&] { cds->EnableControls(); });
  // The definitions learn the indexes the table has made meanwhile.
  for (const TzbIndexDef& def : cds->LiveIndexDefs(false))
    if (!cds->IndexDefs().Find(def.Name)) cds->IndexDefs().Add(def);
  // The whole field list must equal the field, ignoring case: an index on "NAME;CITY" does not
  // serve "NAME". The first match wins.
  for (size_t i = 0; i < cds->IndexDefs().Count() && chosen.empty(); ++i)
    if (SameText(cds->IndexDefs()[i].Fields, field)) chosen = cds->IndexDefs()[i].Name;
  if (chosen.empty() && cds->Active()) {
    TzbField* f = cds->FindField(field);
    // Calculated and lookup fields get no index; the present order then stays.
    if (f &&
        (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc)) {
      AnsiString name = newIndexName();
      while (cds->IndexDefs().Find(name)) name = newIndexName();
      cds->AddIndex(name, field, ixCaseInsensitive, "", "", 0);
      createdIndexName = name;
      chosen = name;
    }
  }
  if (!chosen.empty()) cds->SetIndexName(chosen);
  return chosen;
}

TLookupNotInList::Handler TLookupNotInList::Current() const {
  if (nesting_ == 0) return user_;
  // During a close-up accept starts as false, so a value is refused unless the user's handler sets
  // it. The handler is captured by copy and does not depend on this object later.
  return [user = user_](const AnsiString& newValue, bool& accept) {
    accept = false;
    if (user) user(newValue, accept);
  };
}

void TLookupNotInList::CloseUp(const std::function<void()>& packCloseUp) {
  // A counter rather than a flag, so an inner close-up does not end the outer one's state; Defer
  // lowers it even when packCloseUp throws.
  ++nesting_;
  zb::Defer restore([&] { --nesting_; });
  packCloseUp();
}

// A missing or empty value falls back to the item's caption, so values may be shorter than items.
AnsiString RadioGroupItemValue(const std::vector<AnsiString>& items,
                               const std::vector<AnsiString>& values, size_t i) {
  if (i < values.size() && !values[i].empty()) return values[i];
  if (i < items.size()) return items[i];
  return {};
}

int RadioGroupMatch(const std::vector<AnsiString>& items, const std::vector<AnsiString>& values,
                    const AnsiString& text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (RadioGroupItemValue(items, values, i) == text) return int(i);
  return -1;
}

// The checked button takes the focus; with none checked or focused, the first button does and
// becomes a tab stop. If an unchecked button already has the focus, the default step is returned.
TRadioGroupFocusStep RadioGroupEnterFocus(int checked, int focused, bool dataSetBrowsing) {
  TRadioGroupFocusStep step;
  if (checked >= 0) {
    step.focus = checked;
  } else if (focused < 0) {
    step.focus = 0;
    step.makeTabStop = true;
    step.guardBrowse = dataSetBrowsing;
  }
  return step;
}

int RadioGroupRefocus(int checked, int focused) {
  return focused >= 0 && checked >= 0 && checked != focused ? checked : -1;
}

bool RadioGroupClearsFocus(int match, int checked, int focused) {
  return match < 0 && checked >= 0 && focused == checked;
}

}  // namespace zb
