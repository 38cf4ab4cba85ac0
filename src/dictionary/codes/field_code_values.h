#pragma once
// The field code values: for each coded column of the dictionary the codes it allows with
// their display texts, the code a new record starts with and, for a few columns, a grouping
// of the codes (FieldCodeValueTable, generated from data/dictionary/code_values.txt), and
// the per-table look-up lists built from it at start-up (TqxFieldCodeValues), which the
// table base attaches to each open table.
//
// The process-wide lists are built by InitFieldCodeValues before other threads run and
// freed by FiniFieldCodeValues after they stopped; in between they are read-only and any
// thread may read them. A list built by a caller is used by one thread at a time.

#include <memory>
#include <span>
#include <vector>

#include "data/tables/dd_table.h"

namespace qx {

// One entry of the field code-value table. Choices: lines "<display text><TAB><code>"
// separated by CR (the last line may end with CR), empty for a column with only a default.
// Groups: lines "<group name>" followed by "<TAB><code>" per code, separated by CR.
// DefaultCode: empty for none. ProtectedValue: 1 on columns that hold a password.
struct TableField {
  const TddTableClass& (*TableClass)();
  const char* FieldName;
  const char* Choices;
  const char* Groups;
  const char* DefaultCode;
  int32_t ProtectedValue;
};

// The program's table (generated), in table order.
std::span<const TableField> FieldCodeValueTable();

// One coded column after the build: every code of its choices, each followed by CR, and
// its default code.
struct TqxFieldValuesRec {
  AnsiString Codes;
  AnsiString DefaultCode;

  // True when value is exactly one of the codes (an empty value or one holding CR never
  // is). A bare search for value + CR in Codes would also accept the tail of a longer code.
  bool HasCode(std::string_view value) const;
};

// The coded columns of one table: upper-case column names, each with its record; sorted
// (letter case ignored) after the build, so that a name listed twice answers its first
// entry. Owns its records.
class TqxFieldValues {
 public:
  TqxFieldValues() = default;
  TqxFieldValues(const TqxFieldValues&) = delete;
  TqxFieldValues& operator=(const TqxFieldValues&) = delete;

  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // The column name at that position; EStringListError "List index out of bounds (%d)".
  const AnsiString& Names(int32_t index) const;
  // Position of the column (letter case ignored), -1 when absent.
  int32_t IndexOfField(std::string_view fieldName) const;
  // A copy of the record at that position (out of bounds as Names).
  void GetValuesRec(int32_t index, TqxFieldValuesRec& rec) const;
  // Appends, or sorts in when sorted.
  void Add(AnsiString fieldName, TqxFieldValuesRec rec);
  bool Sorted() const noexcept { return sorted_; }
  // Switching on sorts the list (stable: equal names keep their order).
  void SetSorted(bool sorted);
  void Clear() { items_.clear(); }

 private:
  struct Item {
    AnsiString name;
    TqxFieldValuesRec rec;
  };
  void CheckIndex(int32_t index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
};

// Adds one table entry to a table's list: the codes of its choices (what follows the tab on
// each line, with its CR) and its default, under the upper-cased column name.
void AddFieldCodeValuesRec(TqxFieldValues& list, const TableField& entry);

// The per-table lists: upper-case table class names ("TCO"), each with its columns; sorted
// (letter case ignored) after the build. Owns the lists.
class TqxFieldCodeValues {
 public:
  TqxFieldCodeValues() = default;
  TqxFieldCodeValues(const TqxFieldCodeValues&) = delete;
  TqxFieldCodeValues& operator=(const TqxFieldCodeValues&) = delete;

  // Clears the lists and builds them from the table, in table order.
  void Build(std::span<const TableField> table = FieldCodeValueTable());
  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // The class name at that position; EStringListError "List index out of bounds (%d)".
  const AnsiString& Names(int32_t index) const;
  // The columns of the table class, nullptr when it has no coded column.
  const TqxFieldValues* GetTableValues(const TddTableClass& tableClass) const;
  // The columns at that position (out of bounds as Names).
  const TqxFieldValues* GetTableValuesByIndex(int32_t index) const;
  void Clear() { items_.clear(); }

 private:
  struct Item {
    AnsiString name;
    std::unique_ptr<TqxFieldValues> values;
  };
  int32_t IndexOf(std::string_view name) const;
  void CheckIndex(int32_t index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
};

// The process-wide lists (nullptr outside InitFieldCodeValues .. FiniFieldCodeValues).
const TqxFieldCodeValues* FieldCodeValues();

// The start-up check: every entry's table class publishes a property of its column name
// (letter case ignored); the first that does not raises EAssertionFailed
// "<class>.<column> does not exist" (e.g. "TCO.CO_NBRX does not exist").
void CheckFieldCodeColumns(std::span<const TableField> table = FieldCodeValueTable());

// Start-up: creates and builds FieldCodeValues, then runs CheckFieldCodeColumns (on failure
// nothing stays created), and makes open tables take their code values from it
// (SetFieldCodeValuesHook). Shut-down frees it. Both idempotent; the table classes must be
// registered.
void InitFieldCodeValues();
void FiniFieldCodeValues();

}  // namespace qx
