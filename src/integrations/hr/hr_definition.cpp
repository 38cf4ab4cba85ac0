/*
 * Holds the field rules and after-insert hooks that translate between the HR product's labels and
 * the payroll tables. A map method gets a TMapMethodCall with one value and its keys, and appends
 * one or more outputs to it; many rules carry both directions and branch on call.Import. Import
 * rules name a real table and field, while export rules use AddHrLabel with a label and no table.
 * Lookups go through datasets fetched by name with MapDataSet, so some rules depend on what an
 * earlier step opened or positioned. DoOnConstruction publishes the functions under their names,
 * which is how they are reached from outside.
 */
#include "integrations/hr/hr_definition.h"

#include "classlib/base/exception.h"
#include "classlib/dataset/mem_table.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/client_dataset.h"
#include "data/tables/sql_literals.h"
#include "integrations/hr/marital_status_rules.h"

namespace qx {

namespace {

// Each entry is a name, a tab, a one-letter code and a carriage return. IETermCode searches for a
// tab followed by the value, so "W" is not found although "Without" contains it: no tab stands
// before that letter.
const char kHrTerminationCodes[] =
    "Active\tA\rInvoluntary Layoff\tI\rTermination Due to Layoff\tL\r"
    "Release Without Prejudice\tF\rVoluntary Resignation\tR\rTermination Due to Retirement\tE\r"
    "Termination Due to Transfer\tT\rMilitary Leave\tY\rLeave of Absence\tV\rSeasonal\tS\r"
    "Termination Due to Death\tD\rSuspended\tP\rTerminated\tM\r";

// The three output lists run in parallel, so position i in each describes the same output.
// Appending through this one function keeps their lengths equal.
void AddHrOutput(TMapMethodCall& call, const AnsiString& table, const AnsiString& field,
                 const zb::Variant& value) {
  call.OutTables.push_back(table);
  call.OutFields.push_back(field);
  call.OutValues.push_back(value);
}

// An export output: the HR product's main record has no outside table.
void AddHrLabel(TMapMethodCall& call, const AnsiString& label, const zb::Variant& value) {
  AddHrOutput(call, AnsiString(), label, value);
}

// Adds one entry to the three parallel key lists. The marital status and home state rules use it
// to put a CO_STATES entry behind the keys they were given.
void AppendHrKey(TMapMethodCall& call, const AnsiString& table, const AnsiString& field,
                 const zb::Variant& value) {
  call.KeyTables.push_back(table);
  call.KeyFields.push_back(field);
  call.KeyValues.push_back(value);
}

// The dataset of the table opened with "1=1".
Ref<TqxClientDataSet> OpenHrTable(const char* table) {
  Ref<TqxClientDataSet> dataSet = MapDataSet(table);
  // The condition holds for each row, so the dataset is not narrowed and the callers can search it
  // with HrLocate.
  OpenMapDataSet(*dataSet, "1=1");
  return dataSet;
}

// On export, the row of the first key entry; null when there is no key.
Ref<TqxClientDataSet> HrExportRow(const TMapMethodCall& call) {
  // Position 0 of all three lists is read below, so each list has to have an entry.
  if (call.KeyTables.empty() || call.KeyFields.empty() || call.KeyValues.empty()) return nullptr;
  Ref<TqxClientDataSet> dataSet = MapDataSet(call.KeyTables[0]);
  OpenMapDataSet(*dataSet, KeyEquals(call.KeyFields[0], call.KeyValues[0]));
  // An opened dataset without rows also becomes null, so callers have a single "no row" case,
  // which HrRowValue turns into Null.
  return dataSet->RecordCount() > 0 ? dataSet : nullptr;
}

// Accepts a null row and answers Null for it, so the export rules can read fields without first
// testing whether HrExportRow found anything.
zb::Variant HrRowValue(const Ref<TqxClientDataSet>& row, const char* field) {
  return row ? row->FieldByName(field)->Value() : zb::Variant::Null();
}

AnsiString HrRowText(const Ref<TqxClientDataSet>& row, const char* field) {
  return MapValueText(HrRowValue(row, field));
}

// The field of the row found by the keys, Null when none is found.
zb::Variant HrLocate(TqxClientDataSet& dataSet, const char* keyFields, const zb::Variant& keys,
                     const char* field, zb::TLocateOptions options = 0) {
  // A Null in any part of a compound key ends the lookup before Locate is called. This carries a
  // failed lookup down a chain: a division that was not found gives a Null branch, and that gives
  // a Null department.
  for (size_t i = 0; keys.IsArray() && i < keys.ElementCount(); ++i)
    if (keys.ElementAt(i).IsNull()) return zb::Variant::Null();
  // The same rule for a key that is a single value.
  if (!keys.IsArray() && keys.IsNull()) return zb::Variant::Null();
  if (!dataSet.Locate(keyFields, keys, options)) return zb::Variant::Null();
  return dataSet.FieldByName(field)->Value();
}

// Text that already has the width or more is returned whole and never cut. "12" with width 20
// becomes 18 blanks followed by "12".
AnsiString HrPadLeft(const AnsiString& text, size_t width) {
  return text.size() >= width ? text : AnsiString(width - text.size(), ' ') + text;
}

// The third key value as text: "division[,branch]" of the branch and department rules.
AnsiString HrThirdKeyText(const TMapMethodCall& call) {
  return call.KeyValues.size() > 2 ? MapValueText(call.KeyValues[2]) : AnsiString();
}

// The third key entry only carries the division and branch text to the rule, so it is dropped once
// read. Call this after HrThirdKeyText, which would otherwise return empty text. Each list is cut
// only when longer than two, so shorter lists keep their length.
void CutHrKeysToTwo(TMapMethodCall& call) {
  if (call.KeyValues.size() > 2) call.KeyValues.resize(2);
  if (call.KeyFields.size() > 2) call.KeyFields.resize(2);
  if (call.KeyTables.size() > 2) call.KeyTables.resize(2);
}

// The company's division number by its custom number (padded to 20), or the division
// dataset's current row when no division is given.
zb::Variant HrDivisionNumber(const AnsiString& division) {
  Ref<TqxClientDataSet> divisions = OpenHrTable("CO_DIVISION");
  // Without a division text the answer is the row the freshly opened dataset stands on, or Null
  // when the table has no rows.
  if (division.empty())
    return HrRowValue(divisions->RecordCount() > 0 ? divisions : nullptr, "CO_DIVISION_NBR");
  // CO is used here as an earlier step left it and is not opened. When it is inactive or empty the
  // company number is Null, and HrLocate then answers Null without searching.
  Ref<TqxClientDataSet> company = MapDataSet("CO");
  const zb::Variant coNbr = company->Active() && company->RecordCount() > 0
                                ? company->FieldByName("CO_NBR")->Value()
                                : zb::Variant::Null();
  return HrLocate(*divisions, "CO_NBR;CUSTOM_DIVISION_NUMBER",
                  zb::VarArrayOf({coNbr, zb::Variant(HrPadLeft(division, 20))}), "CO_DIVISION_NBR");
}

// The company row of the first key entry (its CO_NBR), Null when none.
zb::Variant HrCompanyNumber(const TMapMethodCall& call) {
  // Unlike HrDivisionNumber, this opens CO itself, which replaces whatever that dataset held
  // before. The first key's field and value are applied to CO without a look at the key's table
  // name.
  if (call.KeyFields.empty() || call.KeyValues.empty()) return zb::Variant::Null();
  Ref<TqxClientDataSet> company = MapDataSet("CO");
  OpenMapDataSet(*company, KeyEquals(call.KeyFields[0], call.KeyValues[0]));
  return company->RecordCount() > 0 ? company->FieldByName("CO_NBR")->Value() : zb::Variant::Null();
}

// ---- map methods

bool IEFirstNameMI(TIEDefinitionBase&, TMapMethodCall& call) {
  // The split is at the first blank only: "Mary Ann Lee" gives FIRST_NAME "Mary" and
  // MIDDLE_INITIAL "Ann Lee". Without a blank the whole value is the first name, and the middle
  // initial is still output, as Null.
  if (call.Import) {
    const AnsiString text = MapValueText(call.Value);
    const size_t blank = text.find(' ');
    AddHrOutput(call, "CL_PERSON", "FIRST_NAME",
                blank == AnsiString::npos ? call.Value : zb::Variant(text.substr(0, blank)));
    AddHrOutput(
        call, "CL_PERSON", "MIDDLE_INITIAL",
        blank == AnsiString::npos ? zb::Variant::Null() : zb::Variant(text.substr(blank + 1)));
    return true;
  }
  Ref<TqxClientDataSet> row = HrExportRow(call);
  const AnsiString first = HrRowText(row, "FIRST_NAME"), middle = HrRowText(row, "MIDDLE_INITIAL");
  // The separating blank is added only when there is a middle part, so a lone first name gets no
  // trailing blank.
  AddHrLabel(call, "FIRST NAME", zb::Variant(middle.empty() ? first : first + " " + middle));
  return true;
}

// On import one state code fills two fields: the code itself and the SY_STATES_NBR found for it. A
// code that SY_STATES does not have still succeeds, with a Null number.
bool IECL_PERSON_STATE(TIEDefinitionBase&, TMapMethodCall& call) {
  if (!call.Import) {
    AddHrLabel(call, "STATE", call.Value);
    return true;
  }
  Ref<TqxClientDataSet> states = OpenHrTable("SY_STATES");
  AddHrOutput(call, "CL_PERSON", "STATE", call.Value);
  AddHrOutput(call, "CL_PERSON", "RESIDENTIAL_STATE_NBR",
              HrLocate(*states, "STATE", call.Value, "SY_STATES_NBR"));
  return true;
}

// On export the one stored code is spread over three labels: "V" gives PAY STATUS "LE" and
// SEASONAL "N", while "S" gives "FT" and "Y". On import each of these labels arrives on its own
// and is turned back into a single code, so the label decides which translation applies.
bool IETermCode(TIEDefinitionBase&, TMapMethodCall& call) {
  if (!call.Import) {
    const AnsiString code = HrRowText(HrExportRow(call), "CURRENT_TERMINATION_CODE");
    AddHrLabel(call, "TERMINATION CODE", zb::Variant(code));
    AddHrLabel(call, "PAY STATUS", zb::Variant(code == "V" ? "LE" : code == "M" ? "TE" : "FT"));
    AddHrLabel(call, "SEASONAL", zb::Variant(code == "S" ? "Y" : "N"));
    return true;
  }
  const AnsiString value = MapValueText(call.Value);
  // Stays unassigned until a branch below recognises the value; the return value depends on that.
  zb::Variant code;
  // A code that is not in the list becomes "M" and is not refused.
  if (zb::SameText(call.Label, "TERMINATION CODE")) {
    code = std::string_view(kHrTerminationCodes).find("\t" + value) != std::string_view::npos
               ? zb::Variant(value)
               : zb::Variant("M");
  } else if (zb::SameText(call.Label, "PAY STATUS")) {
    // Four pay statuses share the code "A", so the import does not keep the difference between
    // them. A status outside these and the two below leaves the code unassigned.
    if (value == "FT" || value == "PT" || value == "OC" || value == "RE") code = zb::Variant("A");
    if (value == "TE") code = zb::Variant("M");
    if (value == "LE") code = zb::Variant("V");
  } else if (zb::SameText(call.Label, "SEASONAL")) {
    // Only "Y" sets a code. With any other value the rule returns false and so does not replace
    // the termination code by a guess.
    if (value == "Y") code = zb::Variant("S");
  }
  // The output is appended even when no code was found; the false result is what tells the caller
  // that the value was not translated.
  AddHrOutput(call, "EE", "CURRENT_TERMINATION_CODE", code);
  return !code.IsEmpty();
}

bool IEBranch(TIEDefinitionBase&, TMapMethodCall& call) {
  Ref<TqxClientDataSet> branches = OpenHrTable("CO_BRANCH");
  if (!call.Import) {
    // An export without a branch, or with a number CO_BRANCH does not hold, reports false and adds
    // no output.
    if (call.Value.IsNull() || !branches->Locate("CO_BRANCH_NBR", call.Value, 0)) return false;
    AddHrLabel(call, "BRANCH", branches->FieldByName("CUSTOM_BRANCH_NUMBER")->Value());
    return true;
  }
  // Read the third key before the keys are cut. The division is the text up to the first comma, or
  // all of it when there is none.
  const AnsiString third = HrThirdKeyText(call);
  const AnsiString division = third.substr(0, third.find(','));
  CutHrKeysToTwo(call);
  const zb::Variant divisionNbr = HrDivisionNumber(division);
  // Branch numbers are searched within their division, so a Null division number also gives a Null
  // branch. Both outputs are added in any case and the rule returns true.
  AddHrOutput(call, "EE", "CO_BRANCH_NBR",
              HrLocate(*branches, "CO_DIVISION_NBR;CUSTOM_BRANCH_NUMBER",
                       zb::VarArrayOf({divisionNbr, call.Value}), "CO_BRANCH_NBR"));
  AddHrOutput(call, "EE", "CO_DIVISION_NBR", divisionNbr);
  return true;
}

// Works like IEBranch, one level deeper: the import finds the division, then the branch within it,
// then the department within the branch, and outputs all three numbers. Each lookup needs the
// result of the one before.
bool IEDept(TIEDefinitionBase&, TMapMethodCall& call) {
  Ref<TqxClientDataSet> departments = OpenHrTable("CO_DEPARTMENT");
  if (!call.Import) {
    if (call.Value.IsNull() || !departments->Locate("CO_DEPARTMENT_NBR", call.Value, 0))
      return false;
    AddHrLabel(call, "DEPT.", departments->FieldByName("CUSTOM_DEPARTMENT_NUMBER")->Value());
    return true;
  }
  const AnsiString third = HrThirdKeyText(call);
  // The third key "10,20,30" gives division "10" and branch "20"; text from the second comma on is
  // ignored. With "10" alone the branch stays empty.
  const size_t comma = third.find(',');
  const AnsiString division = third.substr(0, comma);
  AnsiString branch;
  if (comma != AnsiString::npos) {
    branch = third.substr(comma + 1);
    branch = branch.substr(0, branch.find(','));
  }
  CutHrKeysToTwo(call);
  // Opened before the branch is resolved, because an empty branch text is answered from the row
  // this dataset stands on. That row is taken without regard to the division.
  Ref<TqxClientDataSet> branches = OpenHrTable("CO_BRANCH");
  const zb::Variant divisionNbr = HrDivisionNumber(division);
  const zb::Variant branchNbr =
      branch.empty() ? HrRowValue(branches->RecordCount() > 0 ? branches : nullptr, "CO_BRANCH_NBR")
                     : HrLocate(*branches, "CO_DIVISION_NBR;CUSTOM_BRANCH_NUMBER",
                                zb::VarArrayOf({divisionNbr, zb::Variant(HrPadLeft(branch, 20))}),
                                "CO_BRANCH_NBR");
  // The department is matched by branch number and custom number together, so a Null branch number
  // gives a Null department.
  AddHrOutput(call, "EE", "CO_DEPARTMENT_NBR",
              HrLocate(*departments, "CO_BRANCH_NBR;CUSTOM_DEPARTMENT_NUMBER",
                       zb::VarArrayOf({branchNbr, call.Value}), "CO_DEPARTMENT_NBR"));
  AddHrOutput(call, "EE", "CO_BRANCH_NBR", branchNbr);
  AddHrOutput(call, "EE", "CO_DIVISION_NBR", divisionNbr);
  return true;
}

// The order is a priority on export: the first flag that holds "Y" supplies the letter. A person
// with both VIETNAM_VETERAN and VETERAN set is exported as "V".
constexpr std::pair<const char*, char> kHrVeteranFlags[] = {{"VIETNAM_VETERAN", 'V'},
                                                            {"DISABLED_VETERAN", 'S'},
                                                            {"MILITARY_RESERVE", 'A'},
                                                            {"VETERAN", 'O'}};

bool IEVetCode(TIEDefinitionBase&, TMapMethodCall& call) {
  // Import writes all four flags each time, so at most one ends as "Y". The letter "S" sets
  // DISABLED_VETERAN to "Y" and the other three to "N"; a letter outside the table sets all four
  // to "N".
  if (call.Import) {
    const AnsiString value = MapValueText(call.Value);
    for (const auto& [field, code] : kHrVeteranFlags)
      AddHrOutput(call, "CL_PERSON", field, zb::Variant(value == AnsiString(1, code) ? "Y" : "N"));
    return true;
  }
  Ref<TqxClientDataSet> row = HrExportRow(call);
  // A single blank is exported when no flag is set or there is no row.
  AnsiString code = " ";
  for (const auto& [field, letter] : kHrVeteranFlags) {
    if (HrRowText(row, field) == "Y") {
      code = AnsiString(1, letter);
      break;
    }
  }
  AddHrLabel(call, "MILITARY/VET CODE", zb::Variant(code));
  return true;
}

bool EEShift(TIEDefinitionBase&, TMapMethodCall& call) {
  Ref<TqxClientDataSet> shifts = OpenHrTable("CO_SHIFTS");
  if (!call.Import) {
    // A shift number that is not found is exported as Null and the rule still returns true.
    AddHrLabel(call, "SHIFT DIFF", HrLocate(*shifts, "CO_SHIFTS_NBR", call.Value, "NAME"));
    return true;
  }
  // Shift names are looked up within the company of the first key. The Locate also leaves
  // CO_SHIFTS on the found row, which AI_EE_WORK_SHIFTS reads.
  const zb::Variant shift = HrLocate(
      *shifts, "CO_NBR;NAME", zb::VarArrayOf({HrCompanyNumber(call), call.Value}), "CO_SHIFTS_NBR");
  // The same shift number goes to two places: the employee's work shift row and the autopay shift
  // on EE.
  AddHrOutput(call, "EE_WORK_SHIFTS", "CO_SHIFTS_NBR", shift);
  AddHrOutput(call, "EE", "AUTOPAY_CO_SHIFTS_NBR", shift);
  return true;
}

// On import a label gives two outputs, an override type letter and the amount; on export the
// stored type and amount are spread over four labels. The label is put in upper case first, so the
// searches below do not depend on its case.
bool IETaxValue(TIEDefinitionBase&, TMapMethodCall& call) {
  const AnsiString label = zb::UpperCase(call.Label);
  if (call.Import) {
    // Import treats a label without "FED" as a state label, while export below treats one without
    // "STATE" as federal.
    const bool federal = label.find("FED") != AnsiString::npos;
    const char* table = federal ? "EE" : "EE_STATES";
    // The percent forms must be tested before the plain ones, because "ADDTL % FED" also contains
    // "ADDTL". "VOL % STATE" gives type "P" for EE_STATES; a label with neither word gives "N".
    const char* type = label.find("ADDTL %") != AnsiString::npos ? "E"
                       : label.find("ADDTL") != AnsiString::npos ? "M"
                       : label.find("VOL %") != AnsiString::npos ? "P"
                       : label.find("VOL") != AnsiString::npos   ? "A"
                                                                 : "N";
    AddHrOutput(call, table, federal ? "OVERRIDE_FED_TAX_TYPE" : "OVERRIDE_STATE_TAX_TYPE",
                zb::Variant(type));
    AddHrOutput(call, table, federal ? "OVERRIDE_FED_TAX_VALUE" : "OVERRIDE_STATE_TAX_VALUE",
                call.Value);
    return true;
  }
  const bool federal = label.find("STATE") == AnsiString::npos;
  const AnsiString prefix = federal ? "OVERRIDE_FED_TAX_" : "OVERRIDE_STATE_TAX_";
  // The row order has to match the letters in slots below, and the second index picks federal or
  // state.
  const char* const labels[4][2] = {{"ADDTL FED", "ADDTL STATE"},
                                    {"ADDTL % FED", "ADDTL % STATE"},
                                    {"VOL FED", "VOL STATE"},
                                    {"VOL % FED", "VOL % STATE"}};
  Ref<TqxClientDataSet> row = HrExportRow(call);
  const AnsiString type = MapValueText(HrRowValue(row, (prefix + "TYPE").c_str()));
  const zb::Variant amount = HrRowValue(row, (prefix + "VALUE").c_str());
  // Each letter's position is the label row it belongs to, with the same letters the import
  // writes. Type "A" is at position 2, so "VOL FED" gets the amount and the other three labels get
  // 0.
  const AnsiString slots = "MEAP";
  // The length test keeps type[0] from being read on empty text. A type that is not one of the
  // four letters matches no position, so all four labels are exported as 0.
  const size_t chosen = type.size() == 1 ? slots.find(type[0]) : AnsiString::npos;
  for (size_t i = 0; i < 4; ++i)
    AddHrLabel(call, labels[i][federal ? 0 : 1], i == chosen ? amount : zb::Variant(0));
  return true;
}

// The SY_STATE_MARITAL_STATUS_NBR of the state's status row of that type, Null when none.
zb::Variant HrMaritalStatusNumber(const AnsiString& state, const AnsiString& statusType) {
  // Opened for the one state only, unlike OpenHrTable, so a later user of SY_STATES has to open it
  // again for other states.
  Ref<TqxClientDataSet> states = MapDataSet("SY_STATES");
  OpenMapDataSet(*states, "STATE = " + SqlString(state));
  const zb::Variant stateNbr = states->RecordCount() > 0
                                   ? states->FieldByName("SY_STATES_NBR")->Value()
                                   : zb::Variant::Null();
  Ref<TqxClientDataSet> statuses = MapDataSet("SY_STATE_MARITAL_STATUS");
  // An unknown state has a Null number, which becomes 0 in this condition.
  OpenMapDataSet(*statuses, "SY_STATES_NBR = " + SqlInteger(zb::VarToInt64OrZero(stateNbr)));
  return HrLocate(*statuses, "STATUS_TYPE", zb::Variant(statusType), "SY_STATE_MARITAL_STATUS_NBR");
}

bool ValidateMaritalStatus(TIEDefinitionBase&, TMapMethodCall& call) {
  if (!call.Import) {
    AddHrLabel(call, "STATE MARITAL", call.Value);
    return true;
  }
  AnsiString state;
  // The state comes from the first CO_STATES.STATE key; without such a key it stays empty.
  for (size_t i = 0; i < call.KeyTables.size() && i < call.KeyFields.size(); ++i)
    if (zb::SameText(call.KeyTables[i], "CO_STATES") && zb::SameText(call.KeyFields[i], "STATE")) {
      state = MapValueText(call.KeyValues[i]);
      break;
    }
  // The state is appended as a further key even when the list already has it, so the last key
  // entry is the state in either case.
  AppendHrKey(call, "CO_STATES", "STATE", zb::Variant(state));
  AnsiString type = MapValueText(call.Value);
  // A one-character status is filled with a blank to two characters for the lookup: "S" is
  // searched as "S ". The output below keeps the value as it came.
  if (type.size() < 2) type.resize(2, ' ');
  AddHrOutput(call, "EE_STATES", "STATE_MARITAL_STATUS", call.Value);
  AddHrOutput(call, "EE_STATES", "SY_STATE_MARITAL_STATUS_NBR", HrMaritalStatusNumber(state, type));
  // Reads outputs 0 and 1 as the two added just above, so the rule needs empty output lists on
  // entry. It succeeds only when both the status and its number have text.
  return !MapValueText(call.OutValues[0]).empty() && !MapValueText(call.OutValues[1]).empty();
}

// The value packs up to five parts separated by semicolons: the state, three texts and a count.
// "NY;S;;X;2" gives "NY", "S", an empty part, "X" and 2. There is no test of call.Import, so both
// directions run the same steps.
bool RapidMaritalStatus(TIEDefinitionBase&, TMapMethodCall& call) {
  const AnsiString text = MapValueText(call.Value);
  std::vector<AnsiString> parts;
  for (size_t start = 0;;) {
    const size_t semicolon = text.find(';', start);
    // After the last semicolon the length is larger than the rest of the text, and substr then
    // stops at the end.
    parts.push_back(text.substr(start, semicolon - start));
    if (semicolon == AnsiString::npos) break;
    start = semicolon + 1;
  }
  // Fills missing parts with empty text so that parts[0] to parts[4] can be read; a longer list is
  // not shortened.
  parts.resize(std::max<size_t>(parts.size(), 5));
  // A missing or empty count is read as 0.
  const int32_t count = zb::StrToInt(parts[4].empty() ? AnsiString("0") : parts[4]);
  AppendHrKey(call, "CO_STATES", "STATE", zb::Variant(parts[0]));
  AnsiString code;
  RapidMaritalStatusCode(parts[0], parts[1], parts[2], code, count, parts[3]);
  AddHrOutput(call, "EE_STATES", "STATE_MARITAL_STATUS", zb::Variant(code));
  AddHrOutput(call, "EE_STATES", "SY_STATE_MARITAL_STATUS_NBR",
              HrMaritalStatusNumber(parts[0], code));
  // A status number that was not found is Null and makes the rule fail. As in
  // ValidateMaritalStatus, positions 0 and 1 are taken to be this rule's own outputs.
  return !call.OutValues[0].IsNull() && !call.OutValues[1].IsNull();
}

// The company's state number of the value (the state code), 0 when it has none.
zb::Variant HrCompanyStateNumber(const TMapMethodCall& call) {
  const zb::Variant coNbr = HrCompanyNumber(call);
  // CO_STATES is not opened here; HrHomeState has to open it before calling.
  Ref<TqxClientDataSet> states = MapDataSet("CO_STATES");
  // The state code is matched without regard to case, so "ny" finds "NY".
  const zb::Variant n = HrLocate(*states, "CO_NBR;STATE", zb::VarArrayOf({coNbr, call.Value}),
                                 "CO_STATES_NBR", zb::loCaseInsensitive);
  return n.IsNull() ? zb::Variant(0) : n;
}

// The three home-state rules: export gives the state code; import the company's state
// number in `field` and, for two of them, the employee's EE_STATES row to look up.
bool HrHomeState(TMapMethodCall& call, const char* label, const char* field,
                 const char* employeeField, bool keyAlways) {
  // Opened for both directions: the export searches it directly, and the import through
  // HrCompanyStateNumber.
  Ref<TqxClientDataSet> states = OpenHrTable("CO_STATES");
  if (!call.Import) {
    AddHrLabel(call, label, HrLocate(*states, "CO_STATES_NBR", call.Value, "STATE"));
    return true;
  }
  const zb::Variant n = HrCompanyStateNumber(call);
  AddHrOutput(call, "EE_STATES", field, n);
  // The EE output is not a plain value but a lookup request of table, field, value and result
  // field: the EE_STATES row whose `field` equals n, giving its EE_STATES_NBR. It is not resolved
  // here.
  if (employeeField)
    AddHrOutput(call, "EE", employeeField,
                zb::VarArrayOf({zb::Variant("EE_STATES"), zb::Variant(field), n,
                                zb::Variant("EE_STATES_NBR")}));
  // With keyAlways false the state is added to the keys only when there are exactly two, so a
  // longer key list is left as it is.
  if (keyAlways || call.KeyValues.size() == 2) AppendHrKey(call, "CO_STATES", "CO_STATES_NBR", n);
  return true;
}

bool HomeTax(TIEDefinitionBase&, TMapMethodCall& call) {
  return HrHomeState(call, "SIT TAX CODE", "CO_STATES_NBR", "HOME_TAX_EE_STATES_NBR", true);
}
bool HomeSUI(TIEDefinitionBase&, TMapMethodCall& call) {
  return HrHomeState(call, "SUI TAX CODE", "SUI_APPLY_CO_STATES_NBR", "HOME_SUI_EE_STATES_NBR",
                     false);
}
// Passes no employee field, so unlike the other two it outputs nothing for EE.
bool HomeSDI(TIEDefinitionBase&, TMapMethodCall& call) {
  return HrHomeState(call, "SDI TAX CODE", "SDI_APPLY_CO_STATES_NBR", nullptr, false);
}

// "Y" (active) becomes "N" (not excluded) and any other character "Y".
AnsiString HrTurnWeeks(const AnsiString& text) {
  // Turns "YYNNN" into "NNYYY". Applied to Y and N twice it gives the original text, which is why
  // import and export can share it.
  AnsiString turned;
  for (char c : text) turned += c == 'Y' ? 'N' : 'Y';
  return turned;
}

bool IEActiveWeeks(TIEDefinitionBase&, TMapMethodCall& call) {
  if (call.Import) {
    // Character i belongs to week i + 1: "YN" gives EXCLUDE_WEEK_1 "N" and EXCLUDE_WEEK_2 "Y", and
    // weeks 3 to 5 get empty text. Characters after the fifth are ignored.
    const AnsiString weeks = HrTurnWeeks(MapValueText(call.Value));
    for (size_t i = 0; i < 5; ++i)
      AddHrOutput(call, "EE_SCHEDULED_E_DS", "EXCLUDE_WEEK_" + std::to_string(i + 1),
                  zb::Variant(i < weeks.size() ? weeks.substr(i, 1) : AnsiString()));
    return true;
  }
  Ref<TqxClientDataSet> row = HrExportRow(call);
  AnsiString joined;
  // The fields are joined in week order, because position is all that identifies a week in the
  // exported text.
  for (int i = 1; i <= 5; ++i)
    joined += HrRowText(row, ("EXCLUDE_WEEK_" + std::to_string(i)).c_str());
  AddHrLabel(call, "ED ACTIVE WEEK", zb::Variant(HrTurnWeeks(joined)));
  return true;
}

bool IEEDTarget(TIEDefinitionBase&, TMapMethodCall& call) {
  if (!call.Import) {
    AddHrLabel(call, "ED TARGET", call.Value);
    return true;
  }
  AddHrOutput(call, "EE_SCHEDULED_E_DS", "TARGET_AMOUNT", call.Value);
  // An imported target amount always comes with this action, so the two fields are set together.
  AddHrOutput(call, "EE_SCHEDULED_E_DS", "TARGET_ACTION", zb::Variant("M"));
  return true;
}

// ---- after-insert hooks

void AI_EE_STATES(TIEDefinitionBase&, TMapHookCall& call) {
  call.DataSet.FieldByName("IMPORTED_MARITAL_STATUS")->SetAsString("S");
}

// Keeps rate number 1 and the primary rate together on a new row. The first key that is either
// PRIMARY_RATE or RATE_NUMBER decides, and the keys after it are not looked at.
void AI_EE_RATES(TIEDefinitionBase&, TMapHookCall& call) {
  for (size_t i = 0; i < call.KeyFields.size(); ++i) {
    if (zb::SameText(call.KeyFields[i], "PRIMARY_RATE")) {
      call.DataSet.FieldByName("RATE_NUMBER")->SetValue(zb::Variant(1));
      return;
    }
    if (zb::SameText(call.KeyFields[i], "RATE_NUMBER")) {
      // Only rate number 1 is made primary; for other numbers PRIMARY_RATE is left alone.
      if (i < call.KeyValues.size() && MapValueText(call.KeyValues[i]) == "1")
        call.DataSet.FieldByName("PRIMARY_RATE")->SetAsString("Y");
      return;
    }
  }
}

// Copies the group and agency defaults of the E/D code that the new row was keyed by. The code's
// table is taken from the key entry itself.
void AI_EE_SCHEDULED_E_DS(TIEDefinitionBase&, TMapHookCall& call) {
  for (size_t i = 0; i < call.KeyFields.size(); ++i) {
    if (!zb::SameText(call.KeyFields[i], "CUSTOM_E_D_CODE_NUMBER")) continue;
    // Without a table or a value for the code there is nothing to look up, and the new row stays
    // unchanged.
    if (i >= call.KeyTables.size() || i >= call.KeyValues.size() || call.KeyTables[i].empty())
      return;
    Ref<TqxClientDataSet> codes = MapDataSet(call.KeyTables[i]);
    OpenMapDataSet(*codes, KeyEquals(call.KeyFields[i], call.KeyValues[i]));
    // When the code is not found, both fields are set to Null.
    const Ref<TqxClientDataSet> row = codes->RecordCount() > 0 ? codes : nullptr;
    call.DataSet.FieldByName("CL_E_D_GROUPS_NBR")->SetValue(HrRowValue(row, "CL_E_D_GROUPS_NBR"));
    call.DataSet.FieldByName("CL_AGENCY_NBR")->SetValue(HrRowValue(row, "DEFAULT_CL_AGENCY_NBR"));
    return;
  }
}

void AI_EE_WORK_SHIFTS(TIEDefinitionBase&, TMapHookCall& call) {
  // Uses the row CO_SHIFTS already stands on, such as the one EEShift located, and does not open
  // the dataset. If it is inactive or empty, rate and percentage become Null.
  Ref<TqxClientDataSet> shifts = MapDataSet("CO_SHIFTS");
  const Ref<TqxClientDataSet> row =
      shifts->Active() && shifts->RecordCount() > 0 ? shifts : nullptr;
  call.DataSet.FieldByName("SHIFT_RATE")->SetValue(HrRowValue(row, "DEFAULT_AMOUNT"));
  call.DataSet.FieldByName("SHIFT_PERCENTAGE")->SetValue(HrRowValue(row, "DEFAULT_PERCENTAGE"));
}

void AI_EE_HR_ATTENDANCE(TIEDefinitionBase&, TMapHookCall& call) {
  call.DataSet.FieldByName("ATTENDANCE_TYPE_NUMBER")->SetValue(zb::Variant(1));
}

}  // namespace

// The rule functions are local to this source, so one that is not published here cannot be reached
// by name. The base class runs first.
void THRVexaDefinition::DoOnConstruction() {
  TIEDefinitionBase::DoOnConstruction();
  PublishMapMethod("IEFirstNameMI", &IEFirstNameMI);
  PublishMapMethod("IECL_PERSON_STATE", &IECL_PERSON_STATE);
  PublishMapMethod("IETermCode", &IETermCode);
  PublishMapMethod("IEBranch", &IEBranch);
  PublishMapMethod("IEDept", &IEDept);
  PublishMapMethod("IEVetCode", &IEVetCode);
  PublishMapMethod("EEShift", &EEShift);
  PublishMapMethod("IETaxValue", &IETaxValue);
  PublishMapMethod("ValidateMaritalStatus", &ValidateMaritalStatus);
  PublishMapMethod("RapidMaritalStatus", &RapidMaritalStatus);
  PublishMapMethod("HomeTax", &HomeTax);
  PublishMapMethod("HomeSUI", &HomeSUI);
  PublishMapMethod("HomeSDI", &HomeSDI);
  PublishMapMethod("IEActiveWeeks", &IEActiveWeeks);
  PublishMapMethod("IEEDTarget", &IEEDTarget);
  PublishHook("AI_EE_STATES", &AI_EE_STATES);
  PublishHook("AI_EE_RATES", &AI_EE_RATES);
  PublishHook("AI_EE_SCHEDULED_E_DS", &AI_EE_SCHEDULED_E_DS);
  PublishHook("AI_EE_WORK_SHIFTS", &AI_EE_WORK_SHIFTS);
  PublishHook("AI_EE_HR_ATTENDANCE", &AI_EE_HR_ATTENDANCE);
}

}  // namespace qx
