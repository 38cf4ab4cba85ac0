#pragma once
// The rules of the product's own controls that need no toolkit: the two read-only kinds
// with the security switch, the colour that shows it, "~" captions, code-value lists,
// grid key options, security tags, the capitalize option and the table editors of lookup
// combos.
//
// Threads: main (user-interface) thread only, like the controls.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/component/component.h"
#include "classlib/ui/control_rules.h"
#include "dictionary/codes/field_code_values.h"

namespace qx {

// Colours the controls use (system colours: high bit set, low byte the index).
inline constexpr zb::TColor kClBtnFace = zb::TColor(0xFF00000F);
inline constexpr zb::TColor kClWindow = zb::TColor(0xFF000005);
inline constexpr zb::TColor kClBtnShadow = zb::TColor(0xFF000010);
inline constexpr zb::TColor kClMaroon = zb::TColor(0x00000080);

// The colour of a control that has one, by its security read-only state.
constexpr zb::TColor ReadOnlyColor(bool readOnly) noexcept {
  return readOnly ? kClBtnFace : kClWindow;
}

// The handler asked before SecurityRO changes: it may change the value, and clearing
// `allow` leaves everything as it was.
using EOnSetSecurityRO = std::function<void(zb::TComponent& sender, bool& value, bool& allow)>;
// Runs the handler (none: allowed); false when it refused.
bool AskSetSecurityRO(const EOnSetSecurityRO& handler, zb::TComponent& sender, bool& value);

// Value kind: the control's own read-only state is the designer's wish OR SecurityRO.
class TValueReadOnlyRule {
 public:
  bool Wish() const noexcept { return wish_; }
  bool SecurityRO() const noexcept { return securityRO_; }
  bool Effective() const noexcept { return wish_ || securityRO_; }
  // Each returns the read-only state the control takes.
  bool SetWish(bool wish) noexcept {
    wish_ = wish;
    return Effective();
  }
  bool SetSecurityRO(bool value) noexcept {
    securityRO_ = value;
    return Effective();
  }

 private:
  bool wish_ = false;
  bool securityRO_ = false;
};

// Enabled kind: ReadOnly is "not Enabled". SecurityRO disables an enabled control and,
// when switched off again, enables only a control it disabled itself: a control disabled
// by code stays disabled.
class TEnabledReadOnlyRule {
 public:
  bool SecurityRO() const noexcept { return securityRO_; }
  // Writing ReadOnly: the Enabled state the control takes.
  bool SetReadOnly(bool readOnly) noexcept {
    heldBySecurity_ = securityRO_ && !readOnly;
    return !(readOnly || securityRO_);
  }
  // Writing SecurityRO on a control whose Enabled is `enabled`: the Enabled state it
  // takes, or nothing when it stays as it is.
  std::optional<bool> SetSecurityRO(bool value, bool enabled) noexcept;

 private:
  bool securityRO_ = false;
  bool heldBySecurity_ = false;
};

// A caption beginning with "~" marks a required field: shown without the "~", maroon and
// bold.
struct THighlightedCaption {
  AnsiString text;
  bool highlighted = false;
};
THighlightedCaption SplitHighlightedCaption(std::string_view caption);

// One line of a code-value choice list: the text shown and the code stored.
struct TCodeChoice {
  AnsiString text;
  AnsiString code;
};
// Lines "<text><TAB><code>" separated by CR (a line without a tab: text and code equal).
std::vector<TCodeChoice> ParseCodeChoices(std::string_view choices);
// The code-value entry of a field: the entry whose field is `fieldName` (case ignored)
// and whose table class is `tableClass` or, for a table named "TMP_...", the class the
// temporary table mirrors. Null when there is none.
const TableField* FindFieldCodeEntry(const TddTableClass& tableClass, std::string_view fieldName,
                                     std::span<const TableField> table = FieldCodeValueTable());

// Key options of a grid (a bit set).
enum TGridKeyOption : uint32_t {
  dgEnterToTab = 1u << 0,
  dgAllowDelete = 1u << 1,
  dgAllowInsert = 1u << 2,
};
inline constexpr uint32_t kGridKeyOptionsDefault = dgEnterToTab | dgAllowDelete | dgAllowInsert;

// The requested key options and those in effect: a read-only grid drops insert and delete.
class TGridKeyOptionsRule {
 public:
  uint32_t Requested() const noexcept { return requested_; }
  uint32_t Effective() const noexcept {
    return readOnly_ ? requested_ & ~uint32_t(dgAllowDelete | dgAllowInsert) : requested_;
  }
  void SetRequested(uint32_t options) noexcept { requested_ = options; }
  void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }
  bool ReadOnly() const noexcept { return readOnly_; }
  // Stored in form files unless it is the default of the grid's state.
  bool Stored() const noexcept {
    return Effective() != (readOnly_ ? uint32_t(dgEnterToTab) : kGridKeyOptionsDefault);
  }

 private:
  uint32_t requested_ = kGridKeyOptionsDefault;
  bool readOnly_ = true;
};

// Security tags: an edit's data field "<dataset>:<field>" ("" without a dataset name); a
// grid column's "<DATASET>:<field>" with the field the column entry's first tab-separated
// part.
AnsiString DataFieldElementTag(std::string_view dataSetName, std::string_view fieldName);
AnsiString GridColumnElementTag(std::string_view dataSetName, std::string_view columnEntry);

// The capitalize option of the data-aware edit.
const char* CapitalizeMask() noexcept;
// An empty text does; otherwise the mask accepts the text and changes nothing in it.
bool TextSatisfiesCapitalizeMask(std::string_view text);
// The text with every word capitalized (unchanged when the mask refuses it).
AnsiString ApplyCapitalizeMask(std::string_view text);
// The popup item "Capitalize first letter".
struct TCapitalizeItem {
  bool enabled = false;
  bool checked = false;
};
TCapitalizeItem CapitalizeItemState(bool stringOrMemoField, std::string_view mask);
// After a data change, the mask the edit takes (unchanged unless the field is a string or
// memo and the mask is empty or the capitalize mask).
AnsiString MaskAfterDataChange(bool stringOrMemoField, std::string_view text,
                               std::string_view mask);
// The click of the item: the new mask and, when the text must change, its new form.
struct TCapitalizeToggle {
  AnsiString mask;
  std::optional<AnsiString> text;
};
TCapitalizeToggle ToggleCapitalize(bool stringOrMemoField, std::string_view mask,
                                   std::string_view text);

// Lookup combos: the table whose editor a combo opens (the lookup table's name, else the
// lookup field's name before "_NBR", else none), and the editor class's name for it.
AnsiString LookupEditorTableName(std::string_view lookupTableName,
                                 std::string_view lookupFieldName);
AnsiString TableEditorClassName(std::string_view tableName);
// The registered editor class of a table, or null (also for an empty name).
const zb::RttiClass* FindTableEditorClass(std::string_view tableName);

}  // namespace qx
