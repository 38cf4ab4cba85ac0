/*
 * Decides what the product's controls do, while the controls themselves apply the result. Apart
 * from the enabled/read-only rule, which remembers whether security disabled its control, the
 * functions here keep no state between calls: they take texts, masks or names and return the new
 * value. The capitalize functions share one mask, and the lookup functions form a chain from a
 * field or table name to a registered editor class.
 */
#include "gui/models/controls/product_control_rules.h"

#include "classlib/component/class_registry.h"
#include "classlib/util/text_utils.h"
#include "data/tables/dd_database.h"
#include "data/utils/client_ui_utils.h"
#include "platform/picture_mask.h"

namespace qx {

// The handler can change `value` even when it refuses, so callers must check the result before
// using it.
bool AskSetSecurityRO(const EOnSetSecurityRO& handler, zb::TComponent& sender, bool& value) {
  bool allow = true;
  if (handler) handler(sender, value, allow);
  return allow;
}

// Acts only on a change of SecurityRO. An enabled control gets false when it is switched on and
// true when it is switched off again; one already disabled gets nothing both times. A repeated
// "on" must not reach the first branch, since the control is disabled by then and `enabled` would
// wipe the hold.
std::optional<bool> TEnabledReadOnlyRule::SetSecurityRO(bool value, bool enabled) noexcept {
  bool old = securityRO_;
  securityRO_ = value;
  if (value && !old) {
    heldBySecurity_ = enabled;
    if (enabled) return false;
  } else if (!value && old) {
    bool held = heldBySecurity_;
    heldBySecurity_ = false;
    if (held && !enabled) return true;
  }
  return std::nullopt;
}

THighlightedCaption SplitHighlightedCaption(std::string_view caption) {
  if (!caption.empty() && caption.front() == '~') return {AnsiString(caption.substr(1)), true};
  return {AnsiString(caption), false};
}

// "Yes<TAB>Y<CR><LF>No" gives {"Yes", "Y"} and {"No", "No"}. Blank lines are skipped, and only the
// first tab splits a line.
std::vector<TCodeChoice> ParseCodeChoices(std::string_view choices) {
  std::vector<TCodeChoice> result;
  size_t start = 0;
  while (start < choices.size()) {
    size_t end = choices.find('\r', start);
    if (end == std::string_view::npos) end = choices.size();
    std::string_view line = choices.substr(start, end - start);
    // Lines are cut at CR, so the LF of a CR LF pair arrives at the start of the next line.
    if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
    if (!line.empty()) {
      size_t tab = line.find('\t');
      if (tab == std::string_view::npos)
        result.push_back({AnsiString(line), AnsiString(line)});
      else
        result.push_back({AnsiString(line.substr(0, tab)), AnsiString(line.substr(tab + 1))});
    }
    start = end + 1;
  }
  return result;
}

const TableField* FindFieldCodeEntry(const TddTableClass& tableClass, std::string_view fieldName,
                                     std::span<const TableField> table) {
  const TddTableClass* cls = &tableClass;
  // Entries are matched by the address of their table class, so a temporary table must be swapped
  // for the class it mirrors before the search.
  if (zb::StrStartsWith(cls->GetTableName(), "TMP_", zb::CaseSensitivity::Insensitive))
    cls = &GetTableClassOfTempTable(*cls);
  for (const TableField& entry : table)
    if (&entry.TableClass() == cls && zb::SameText(entry.FieldName, fieldName)) return &entry;
  return nullptr;
}

AnsiString DataFieldElementTag(std::string_view dataSetName, std::string_view fieldName) {
  if (dataSetName.empty()) return {};
  return AnsiString(dataSetName) + ":" + AnsiString(fieldName);
}

// Unlike DataFieldElementTag, this upper-cases the dataset name: "Ee" with "NAME<TAB>20" gives
// "EE:NAME". An entry without a tab is used whole.
AnsiString GridColumnElementTag(std::string_view dataSetName, std::string_view columnEntry) {
  return zb::UpperCase(dataSetName) + ":" +
         AnsiString(columnEntry.substr(0, columnEntry.find('\t')));
}

namespace {
// Built once, on first use, and shared by the check and the conversion.
const zb::platform::TPictureMask& CapitalizePictureMask() {
  static const zb::platform::TPictureMask mask(CapitalizeMask());
  return mask;
}
}  // namespace

const char* CapitalizeMask() noexcept { return CapitalizeFirstLetterMask(); }

bool TextSatisfiesCapitalizeMask(std::string_view text) {
  return text.empty() || CapitalizePictureMask().Satisfies(text);
}

AnsiString ApplyCapitalizeMask(std::string_view text) {
  std::string out;
  if (!CapitalizePictureMask().Apply(text, out)) return AnsiString(text);
  return out;
}

// A field with some other mask gets a disabled item, so the option cannot replace that mask.
TCapitalizeItem CapitalizeItemState(bool stringOrMemoField, std::string_view mask) {
  bool capitalized = mask == CapitalizeMask();
  return {stringOrMemoField && (mask.empty() || capitalized), capitalized};
}

// The mask follows the data: text that satisfies it turns an empty mask into the capitalize mask,
// and text that does not clears it. Empty text counts as satisfying, so an empty field gets the
// mask.
AnsiString MaskAfterDataChange(bool stringOrMemoField, std::string_view text,
                               std::string_view mask) {
  if (!stringOrMemoField) return AnsiString(mask);
  bool satisfies = TextSatisfiesCapitalizeMask(text);
  if (mask.empty() && satisfies) return CapitalizeMask();
  if (mask == CapitalizeMask() && !satisfies) return {};
  return AnsiString(mask);
}

TCapitalizeToggle ToggleCapitalize(bool stringOrMemoField, std::string_view mask,
                                   std::string_view text) {
  TCapitalizeToggle result{AnsiString(mask), std::nullopt};
  if (!stringOrMemoField) return result;
  if (mask.empty()) {
    result.mask = CapitalizeMask();
    // If the mask refuses the text, ApplyCapitalizeMask hands it back as it was, so result.text
    // can be set and still equal the input.
    if (!TextSatisfiesCapitalizeMask(text)) result.text = ApplyCapitalizeMask(text);
  } else if (mask == CapitalizeMask()) {
    result.mask.clear();
    // Text that still satisfied the mask would make the next MaskAfterDataChange switch the option
    // on again.
    AnsiString lower = zb::AnsiLowerCase(text);
    if (lower != text) result.text = lower;
  }
  return result;
}

namespace {
struct LookupEditorNameEntry {
  const char* table;
  const char* editor;
};
// Tables whose editor class is not simply "TEDIT_" plus the table name; TableEditorClassName
// searches here first.
constexpr LookupEditorNameEntry kLookupEditorNames[] = {
    {"CL_3_PARTY_SICK_PAY_ADMIN", "TEDIT_CL_3RDPARTY_SICK_ADMIN"},
    {"CL_DELIVERY_GROUP", "TEDIT_CL_DELIVERY_GROUPS"},
    {"CL_E_D_GROUPS", "TEDIT_CL_ED_GROUPS"},
    {"CL_PERSON_DEPENDENTS", "TEDIT_EE_DEPENDENT_BENEFITS"},
    {"CO_E_D_CODES", "TEDIT_CO_ED_CODES"},
    {"CO_SUI", "TEDIT_CO_STATES"},
    {"CO_TAX_DEPOSITS", "TEDIT_CO_TAX_DEPOSIT"},
    {"EE", "TEDIT_EE_AND_CL_PERSON"},
    {"EE_CHILD_SUPPORT_CASES", "TEDIT_EE_CHILD_SUPPORT"},
    {"SB_REPORT_WRITER_REPORTS", "TEDIT_SB_RWREPORTS"},
    {"SY_REPORT_WRITER_REPORTS", "TEDIT_SY_RWREPORTS"},
    {"EEStatesDS", "TEDIT_CO_STATES"},
};
}  // namespace

// With no table name, the field "CO_SUI_NBR" gives "CO_SUI", which TableEditorClassName turns into
// "TEDIT_CO_STATES".
AnsiString LookupEditorTableName(std::string_view lookupTableName,
                                 std::string_view lookupFieldName) {
  if (!lookupTableName.empty()) return AnsiString(lookupTableName);
  std::string_view field = zb::Trim(lookupFieldName);
  constexpr std::string_view kNbr = "_NBR";
  // The length test must come first: for a shorter name the unsigned subtraction would wrap and
  // substr would throw.
  if (field.size() > kNbr.size() && zb::SameText(field.substr(field.size() - kNbr.size()), kNbr))
    return AnsiString(field.substr(0, field.size() - kNbr.size()));
  return {};
}

AnsiString TableEditorClassName(std::string_view tableName) {
  for (const LookupEditorNameEntry& e : kLookupEditorNames)
    if (zb::SameText(e.table, tableName)) return e.editor;
  return "TEDIT_" + AnsiString(tableName);
}

const zb::RttiClass* FindTableEditorClass(std::string_view tableName) {
  // Without this the registry would be asked for the bare prefix "TEDIT_".
  if (tableName.empty()) return nullptr;
  return zb::GetClass(TableEditorClassName(tableName));
}

}  // namespace qx
