// Filling a void check as the exact negative of the check it voids: first the check record
// (while the void check is entered), then, once it is stored, its states, locals, SUI,
// lines and line locals, and finally the voided check's status or the void check's type.
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "framework/accounts/account_rights.h"
#include "framework/core/context.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr int32_t kVoidRightsHelp = 1000012;

// The fields of a copy that stay behind, and those negated besides the tax and wage names.
struct TVoidCopyRule {
  std::initializer_list<const char*> skipped;
  std::initializer_list<const char*> negated;
  bool negateTaxesAndWages = true;
};

const TVoidCopyRule kVoidCheckRule{
    {"PR_CHECK_NBR", "EFFECTIVE_DATE", "CHANGED_BY", "CREATION_DATE", "ACTIVE_RECORD", "CHECK_TYPE",
     "PR_NBR", "PR_BATCH_NBR", "FILLER"},
    {"EE_OASDI_TAXABLE_TIPS", "ER_OASDI_TAXABLE_TIPS", "OR_CHECK_BACK_UP_WITHHOLDING"}};
const TVoidCopyRule kVoidStateRule{
    {"PR_NBR", "PR_CHECK_NBR", "PR_CHECK_STATES_NBR", "EFFECTIVE_DATE", "CHANGED_BY",
     "CREATION_DATE", "ACTIVE_RECORD"},
    {}};
const TVoidCopyRule kVoidLocalRule{
    {"PR_NBR", "PR_CHECK_NBR", "PR_CHECK_LOCALS_NBR", "EFFECTIVE_DATE", "CHANGED_BY",
     "CREATION_DATE", "ACTIVE_RECORD"},
    {}};
const TVoidCopyRule kVoidSUIRule{{"PR_NBR", "PR_CHECK_NBR", "PR_CHECK_SUI_NBR", "EFFECTIVE_DATE",
                                  "CHANGED_BY", "CREATION_DATE", "ACTIVE_RECORD"},
                                 {}};
// The location numbers of a line are set after its other fields.
const TVoidCopyRule kVoidLineRule{
    {"PR_NBR", "PR_CHECK_LINES_NBR", "EFFECTIVE_DATE", "CHANGED_BY", "CREATION_DATE",
     "PR_CHECK_NBR", "ACTIVE_RECORD", "CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR",
     "CO_TEAM_NBR"},
    {"HOURS_OR_PIECES", "AMOUNT", "E_D_DIFFERENTIAL_AMOUNT"}};
const TVoidCopyRule kVoidLineLocalRule{
    {"PR_CHECK_LINES_NBR", "PR_CHECK_LINE_LOCALS_NBR"}, {}, false};

bool VoidNameIn(const AnsiString& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

bool VoidNumericField(const zb::TzbField& field) {
  switch (field.DataType()) {
    case zb::TFieldType::ftSmallint:
    case zb::TFieldType::ftInteger:
    case zb::TFieldType::ftWord:
    case zb::TFieldType::ftFloat:
    case zb::TFieldType::ftCurrency:
    case zb::TFieldType::ftBCD:
    case zb::TFieldType::ftLargeint:
    case zb::TFieldType::ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// Copies the source's current record into the target's by the rule: a field the target
// lacks is left out; only numeric fields are negated, and Null stays Null.
void VoidCopyRecord(zb::TZBKbmMemDataSet& source, TqxClientDataSet& target,
                    const TVoidCopyRule& rule) {
  for (size_t i = 0; i < source.FieldCount(); ++i) {
    zb::TzbField& from = *source.Field(int32_t(i));
    const AnsiString& name = from.FieldName();
    if (VoidNameIn(name, rule.skipped)) continue;
    zb::TzbField* to = target.FindField(name);
    if (!to) continue;
    zb::Variant value = from.Value();
    const bool negated =
        VoidNameIn(name, rule.negated) || (rule.negateTaxesAndWages && TaxOrWageName(name));
    if (negated && VoidNumericField(from) && !value.IsNull() && !value.IsEmpty())
      value = zb::Variant(-value.AsDouble());
    to->SetValue(value);
  }
}

zb::Variant VoidField(zb::TZBKbmMemDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

bool VoidFlagIs(const zb::Variant& value, const char* letter) {
  return !value.IsNull() && !value.IsEmpty() && value.AsString() == letter;
}

// A named request read into a dataset of its own.
Ref<TqxClientDataSet> VoidRead(const Ref<TExecDSWrapper>& request) {
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*rows, request->AsExecDSWrapper());
  return rows;
}

// The voided check's records of a table.
Ref<TqxClientDataSet> VoidedRows(const char* table, int32_t voidedNbr) {
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create("GenericSelectCurrentNBR");
  request->SetMacro("NbrField", "PR_CHECK");
  request->SetMacro("Columns", "*");
  request->SetMacro("TableName", table);
  request->SetIntegerParam("RecordNbr", voidedNbr);
  return VoidRead(request);
}

// The shortfall of the new record: P - (L - V) with L the request's last row and P the row
// before it (the same row when there is only one). No rows leave V as it is.
void ApplyVoidShortfall(TqxClientDataSet& target, const char* field, const char* query,
                        std::initializer_list<std::pair<const char*, zb::Variant>> params) {
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create(query);
  for (const auto& [name, value] : params) request->SetParam(name, value);
  Ref<TqxClientDataSet> rows = VoidRead(request);
  if (!rows->Active() || rows->IsEmpty()) return;
  rows->Last();
  const double last = zb::VarToFloatOrZero(VoidField(*rows, field));
  rows->Prior();
  const double previous = zb::VarToFloatOrZero(VoidField(*rows, field));
  const double value = zb::VarToFloatOrZero(target.FieldByName(field)->Value());
  target.FieldByName(field)->SetValue(zb::Variant(previous - (last - value)));
}

void SetVoidField(TqxClientDataSet& target, const char* field, const zb::Variant& value) {
  target.FieldByName(field)->SetValue(value);
}

// Sets the detail record's check and payroll numbers to those of the void check.
void LinkVoidDetail(TqxClientDataSet& target, TqxClientDataSet& check) {
  for (const char* field : {"PR_CHECK_NBR", "PR_NBR"})
    if (zb::TzbField* to = target.FindField(field)) to->SetValue(check.FieldByName(field)->Value());
}

// The number of the check that a void check voids: the integer in characters 1 to 8 of its
// FILLER; none when they hold no number.
std::optional<int32_t> VoidReferenceOf(const zb::Variant& filler) {
  const AnsiString text = zb::VarToStr(filler);
  try {
    return zb::StrToInt(zb::Trim(std::string_view(text).substr(0, 8)));
  } catch (const zb::EConvertError&) {
    return std::nullopt;
  }
}

// True when a stored void check other than `current` voids the check: the employee's void
// checks (those of a manual or 3rd-party check keep that type, so the void status counts
// too) whose reference is the voided check's number.
bool HasOtherVoidCheck(int32_t voidedNbr, const zb::Variant& eeNbr, const zb::Variant& current) {
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
  request->SetMacro("TABLENAME", "PR_CHECK");
  request->SetMacro("COLUMNS", "PR_CHECK_NBR, FILLER");
  AnsiString condition = "(CHECK_TYPE='V' or CHECK_STATUS='V')";
  if (!zb::VarIsClear(eeNbr))
    condition = "EE_NBR=" + SqlInteger(eeNbr.AsInteger()) + " and " + condition;
  request->SetMacro("CONDITION", condition);
  Ref<TqxClientDataSet> voids = VoidRead(request);
  // `current` is clear while the void check is new: then no stored check is it.
  const bool stored = !zb::VarIsClear(current);
  const int32_t self = stored ? current.AsInteger() : 0;
  for (voids->First(); !voids->Eof(); voids->Next()) {
    if (stored && VoidField(*voids, "PR_CHECK_NBR").AsInteger() == self) continue;
    if (VoidReferenceOf(VoidField(*voids, "FILLER")) == voidedNbr) return true;
  }
  return false;
}

// The voided check's stored record gets the status void in one commit.
void CommitVoidedCheckStatus(int32_t voidedNbr) {
  Ref<TqxClientDataSet> row = zb::Construct<TqxClientDataSet>();
  row->SetProviderName(DM_PAYROLL()->GetPR_CHECK()->ProviderName());
  row->SetClientID(CurrentClientID());
  Ref<TExecDSWrapper> request = TExecDSWrapper::Create("pr_check;GenericSelectCurrentNBR");
  request->SetMacro("NbrField", "pr_check");
  request->SetMacro("Columns", "*");
  request->SetMacro("TableName", "pr_check");
  request->SetIntegerParam("RecordNbr", voidedNbr);
  row->DataRequest(request->AsExecDSWrapper());
  row->Open();
  row->Edit();
  SetVoidField(*row, "CHECK_STATUS", zb::Variant("V"));
  row->Post();
  CommitDataSets(TArrayDS{row});
}

// The voided check gets the status void, its payroll unlocked around it; PR stands on that
// payroll without its retrieve condition meanwhile and gets it back on every path.
void MarkVoidedCheckVoid(int32_t voidedNbr, const zb::Variant& prNbr) {
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  const AnsiString condition = pr.RetrieveCondition();
  pr.SetRetrieveCondition(AnsiString());
  pr.Locate("PR_NBR", prNbr, 0);
  zb::Defer restorePayroll([&]() noexcept {
    try {
      pr.SetRetrieveCondition(condition);
      pr.Locate("PR_NBR", prNbr, 0);
    } catch (...) {  // the position is put back as a courtesy; the commit's own failure wins
    }
  });
  UnlockCurrentPayroll();
  try {
    CommitVoidedCheckStatus(voidedNbr);
  } catch (...) {
    RelockCurrentPayroll(false);
    throw;
  }
  RelockCurrentPayroll(true);
}

// The void check's FILLER names the voided check in characters 1 to 8 (the number
// right-aligned), where check preparation and the guard against a second void read it,
// whatever the caller wrote there; the characters after them stay. A FILLER that names it
// already is left as it is.
void NameVoidedCheck(TqxClientDataSet& check, int32_t voidedNbr) {
  zb::TzbField& filler = *check.FieldByName("FILLER");
  if (VoidReferenceOf(filler.Value()) == voidedNbr) return;
  const AnsiString number = std::to_string(voidedNbr);
  if (number.size() > 8)
    throw EInconsistentData(
        "Check #" + number + " has more than the 8 characters of a void reference", 1000002);
  const AnsiString text = zb::VarToStr(filler.Value());
  filler.SetValue(zb::Variant(AnsiString(8 - number.size(), ' ') + number +
                              (text.size() > 8 ? text.substr(8) : AnsiString())));
}

// The void check itself (in insert or edit): the voided check's values with the status void
// and its taxes as overrides, the federal shortfall made up when the company makes them up,
// the voided check named in its FILLER.
void FillVoidCheckRecord(TqxClientDataSet& voided, TqxClientDataSet& check, bool makeUp,
                         const zb::Variant& toVoid, int32_t voidedNbr) {
  NameVoidedCheck(check, voidedNbr);
  VoidCopyRecord(voided, check, kVoidCheckRule);
  SetVoidField(check, "CHECK_STATUS", zb::Variant("V"));
  SetVoidField(check, "OR_CHECK_FEDERAL_TYPE", zb::Variant("A"));
  SetVoidField(check, "OR_CHECK_FEDERAL_VALUE", check.FieldByName("FEDERAL_TAX")->Value());
  SetVoidField(check, "OR_CHECK_OASDI", check.FieldByName("EE_OASDI_TAX")->Value());
  SetVoidField(check, "OR_CHECK_MEDICARE", check.FieldByName("EE_MEDICARE_TAX")->Value());
  SetVoidField(check, "OR_CHECK_EIC", check.FieldByName("EE_EIC_TAX")->Value());
  if (makeUp)
    ApplyVoidShortfall(check, "FEDERAL_SHORTFALL", "CheckFederalShortfalls",
                       {{"EENbr", check.FieldByName("EE_NBR")->Value()}, {"CheckToVoid", toVoid}});
}

// The line locals of the voided check's lines.
Ref<TqxClientDataSet> VoidedLineLocals(int32_t voidedNbr) {
  Ref<TExecDSWrapper> localsRequest = TExecDSWrapper::Create("GenericSelect2CurrentNbr");
  localsRequest->SetMacro("Columns", "T1.*");
  localsRequest->SetMacro("TABLE1", "PR_CHECK_LINE_LOCALS");
  localsRequest->SetMacro("TABLE2", "PR_CHECK_LINES");
  localsRequest->SetMacro("NBRFIELD", "PR_CHECK");
  localsRequest->SetMacro("JOINFIELD", "PR_CHECK_LINES");
  localsRequest->SetIntegerParam("RecordNbr", voidedNbr);
  return VoidRead(localsRequest);
}

// The void check's state rows: the voided ones with their taxes as overrides.
void FillVoidStates(int32_t voidedNbr, TqxClientDataSet& check, TqxClientDataSet& states,
                    bool makeUp, const zb::Variant& toVoid) {
  Ref<TqxClientDataSet> voidedStates = VoidedRows("PR_CHECK_STATES", voidedNbr);
  for (voidedStates->First(); !voidedStates->Eof(); voidedStates->Next()) {
    states.Append();
    VoidCopyRecord(*voidedStates, states, kVoidStateRule);
    LinkVoidDetail(states, check);
    SetVoidField(states, "STATE_OVERRIDE_TYPE", zb::Variant("A"));
    SetVoidField(states, "STATE_OVERRIDE_VALUE", states.FieldByName("STATE_TAX")->Value());
    SetVoidField(states, "EE_SDI_OVERRIDE", states.FieldByName("EE_SDI_TAX")->Value());
    if (makeUp)
      for (const char* field : {"STATE_SHORTFALL", "EE_SDI_SHORTFALL"})
        ApplyVoidShortfall(states, field, "CheckStatesShortfalls",
                           {{"EEStatesNbr", states.FieldByName("EE_STATES_NBR")->Value()},
                            {"CheckToVoid", toVoid}});
    states.Post();
  }
}

// The void check's local rows: the voided ones with their taxes as overrides.
void FillVoidLocals(int32_t voidedNbr, TqxClientDataSet& check, TqxClientDataSet& locals,
                    bool makeUp, const zb::Variant& toVoid) {
  Ref<TqxClientDataSet> voidedLocals = VoidedRows("PR_CHECK_LOCALS", voidedNbr);
  for (voidedLocals->First(); !voidedLocals->Eof(); voidedLocals->Next()) {
    locals.Append();
    VoidCopyRecord(*voidedLocals, locals, kVoidLocalRule);
    LinkVoidDetail(locals, check);
    SetVoidField(locals, "OVERRIDE_AMOUNT", locals.FieldByName("LOCAL_TAX")->Value());
    if (makeUp)
      ApplyVoidShortfall(
          locals, "LOCAL_SHORTFALL", "CheckLocalsShortfalls",
          {{"EELocalsNbr", locals.FieldByName("EE_LOCALS_NBR")->Value()}, {"CheckToVoid", toVoid}});
    locals.Post();
  }
}

// The void check's SUI rows: the voided ones with their taxes as overrides.
void FillVoidSUI(int32_t voidedNbr, TqxClientDataSet& check, TqxClientDataSet& sui) {
  Ref<TqxClientDataSet> voidedSUI = VoidedRows("PR_CHECK_SUI", voidedNbr);
  for (voidedSUI->First(); !voidedSUI->Eof(); voidedSUI->Next()) {
    sui.Append();
    VoidCopyRecord(*voidedSUI, sui, kVoidSUIRule);
    LinkVoidDetail(sui, check);
    SetVoidField(sui, "OVERRIDE_AMOUNT", sui.FieldByName("SUI_TAX")->Value());
    sui.Post();
  }
}

// The line locals of the voided line, for the void line just posted.
void FillVoidLineLocals(TqxClientDataSet& voidedLineLocals, int32_t voidedLineNbr,
                        const zb::Variant& postedLine, TqxClientDataSet& lineLocals) {
  voidedLineLocals.SetFilter("PR_CHECK_LINES_NBR=" + SqlInteger(voidedLineNbr));
  voidedLineLocals.SetFiltered(true);
  for (voidedLineLocals.First(); !voidedLineLocals.Eof(); voidedLineLocals.Next()) {
    lineLocals.Append();
    VoidCopyRecord(voidedLineLocals, lineLocals, kVoidLineLocalRule);
    SetVoidField(lineLocals, "PR_CHECK_LINES_NBR", postedLine);
    lineLocals.Post();
  }
  voidedLineLocals.SetFiltered(false);
}

// The void check's lines with their line locals: the voided ones, an agency status "S" paid
// again, the deduction shortfall made up where the E/D makes it up.
void FillVoidLines(int32_t voidedNbr, TqxClientDataSet& check, TqxClientDataSet& lines,
                   TqxClientDataSet& voidedLineLocals, TqxClientDataSet& lineLocals,
                   const zb::Variant& toVoid) {
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  Ref<TqxClientDataSet> voidedLines = VoidedRows("PR_CHECK_LINES", voidedNbr);
  for (voidedLines->First(); !voidedLines->Eof(); voidedLines->Next()) {
    lines.Append();
    VoidCopyRecord(*voidedLines, lines, kVoidLineRule);
    LinkVoidDetail(lines, check);
    for (const char* field :
         {"CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR", "CO_TEAM_NBR"})
      SetVoidField(lines, field, VoidField(*voidedLines, field));
    if (VoidFlagIs(lines.FieldByName("AGENCY_STATUS")->Value(), "S")) {
      SetVoidField(lines, "AGENCY_STATUS", zb::Variant("P"));
      SetVoidField(lines, "PR_MISCELLANEOUS_CHECKS_NBR", zb::Variant::Null());
    }
    const zb::Variant ed = lines.FieldByName("CL_E_DS_NBR")->Value();
    if (VoidFlagIs(eds.Lookup("CL_E_DS_NBR", ed, "MAKE_UP_DEDUCTION_SHORTFALL"), "Y"))
      ApplyVoidShortfall(lines, "DEDUCTION_SHORTFALL_CARRYOVER", "CheckDeductionShortfalls",
                         {{"EENbr", check.FieldByName("EE_NBR")->Value()},
                          {"EDNbr", ed},
                          {"CheckToVoid", toVoid}});
    lines.Post();
    FillVoidLineLocals(voidedLineLocals, VoidField(*voidedLines, "PR_CHECK_LINES_NBR").AsInteger(),
                       lines.FieldByName("PR_CHECK_LINES_NBR")->Value(), lineLocals);
  }
}

}  // namespace

void TqxPayrollCalculation::VoidCheckFill(int32_t voidedNbr, TqxClientDataSet& check,
                                          bool keepOriginalStatus, TqxClientDataSet& lineLocals,
                                          TqxClientDataSet& locals, TqxClientDataSet& sui,
                                          TqxClientDataSet& states, TqxClientDataSet& lines) {
  const Ref<IqxSecAccountRights> rights = ContextAccountRights();
  if (!rights || rights->GetElementState('F', "FIELDS_RATE_OF_") != 'Y')
    throw ENoRights("You have no rights to rates and wages and hence cannot void a check.",
                    kVoidRightsHelp);
  // The voided check is read, and refused when it cannot be voided, before anything is
  // filled: a check already void, or a void check itself, would be reversed twice.
  auto refuse = [&](const char* why) {
    throw EInconsistentData("Check #" + std::to_string(voidedNbr) + why, 1000002);
  };
  Ref<TqxClientDataSet> voided = VoidedRows("PR_CHECK", voidedNbr);
  voided->First();
  if (voided->IsEmpty()) refuse(" to void is not found");
  // A voided manual or 3rd-party check keeps its status: its void check tells.
  if (VoidFlagIs(VoidField(*voided, "CHECK_STATUS"), "V") ||
      HasOtherVoidCheck(voidedNbr, VoidField(*voided, "EE_NBR"),
                        check.FieldByName("PR_CHECK_NBR")->Value()))
    refuse(" is void already and cannot be voided again");
  const zb::Variant voidedType = VoidField(*voided, "CHECK_TYPE");
  if (VoidFlagIs(voidedType, "V")) refuse(" is a void check and cannot be voided");
  MarkPayrollUnlocked();
  zb::Defer relocked([] { MarkPayrollLocked(); });
  check.DisableControls();
  lines.DisableControls();
  zb::Defer enable([&] {
    lines.EnableControlsAndNotify();
    check.EnableControlsAndNotify();
  });
  const TArrayDS changed{Ref<TqxClientDataSet>(&check),  Ref<TqxClientDataSet>(&lines),
                         Ref<TqxClientDataSet>(&states), Ref<TqxClientDataSet>(&sui),
                         Ref<TqxClientDataSet>(&locals), Ref<TqxClientDataSet>(&lineLocals)};
  try {
    const bool manual = VoidFlagIs(voidedType, "M");
    const bool thirdParty = VoidFlagIs(voidedType, "3");
    const bool makeUp = VoidFlagIs(
        DM_COMPANY()->GetCO()->FieldByName("MAKE_UP_TAX_DEDUCT_SHORTFALLS")->Value(), "Y");
    const zb::Variant toVoid(voidedNbr);

    if (check.State() == zb::TDataSetState::dsInsert ||
        check.State() == zb::TDataSetState::dsEdit) {
      FillVoidCheckRecord(*voided, check, makeUp, toVoid, voidedNbr);
      return;
    }

    const AnsiString voidCondition =
        "PR_CHECK_NBR=" + SqlInteger(check.FieldByName("PR_CHECK_NBR")->Value().AsInteger());
    RemoteServerDataModule::OpenDataSet(lineLocals, "PR_CHECK_LINES_NBR=0");
    Ref<TqxClientDataSet> voidedLineLocals = VoidedLineLocals(voidedNbr);
    if (!states.Active()) RemoteServerDataModule::OpenDataSet(states, voidCondition);
    FillVoidStates(voidedNbr, check, states, makeUp, toVoid);
    if (!locals.Active()) RemoteServerDataModule::OpenDataSet(locals, voidCondition);
    FillVoidLocals(voidedNbr, check, locals, makeUp, toVoid);
    if (!sui.Active()) RemoteServerDataModule::OpenDataSet(sui, voidCondition);
    FillVoidSUI(voidedNbr, check, sui);
    EnsureDataSetOpen(*DM_CLIENT()->GetCL_E_DS());
    if (!lines.Active()) RemoteServerDataModule::OpenDataSet(lines, voidCondition);
    FillVoidLines(voidedNbr, check, lines, *voidedLineLocals, lineLocals, toVoid);

    if (manual || thirdParty) {
      check.Edit();
      SetVoidField(check, "CHECK_TYPE", zb::Variant(manual ? "M" : "3"));
      SetInCheckTypeChange(true);
      zb::Defer typeChanged([] { SetInCheckTypeChange(false); });
      check.Post();
    } else if (!keepOriginalStatus) {
      MarkVoidedCheckVoid(voidedNbr, VoidField(*voided, "PR_NBR"));
    }
  } catch (...) {
    CancelDataSetsChanges(changed);
    throw;
  }
}

}  // namespace qx
