// The defaults of a new check, the company check templates (flags, home-state and local
// settings, removed E/D lines), the pay-frequency choices and temporary serial numbers.
#include "classlib/base/defer.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/sql_literals.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// The exclusion and tax flags a template sets, and a new check without one gets as "N".
constexpr const char* kCheckTemplateFlags[] = {
    "EXCLUDE_DD",
    "EXCLUDE_DD_EXCEPT_NET",
    "EXCLUDE_TIME_OFF_ACCURAL",
    "EXCLUDE_AUTO_DISTRIBUTION",
    "EXCLUDE_ALL_SCHED_E_D_CODES",
    "EXCLUDE_SCH_E_D_FROM_AGCY_CHK",
    "EXCLUDE_SCH_E_D_EXCEPT_PENSION",
    "PRORATE_SCHEDULED_E_DS",
    "EXCLUDE_FEDERAL",
    "EXCLUDE_ADDITIONAL_FEDERAL",
    "EXCLUDE_EMPLOYEE_OASDI",
    "EXCLUDE_EMPLOYER_OASDI",
    "EXCLUDE_EMPLOYEE_MEDICARE",
    "EXCLUDE_EMPLOYER_MEDICARE",
    "EXCLUDE_EMPLOYEE_EIC",
    "EXCLUDE_EMPLOYER_FUI",
    "TAX_AT_SUPPLEMENTAL_RATE",
};

// The texts of the pay-frequency letters of a combined code.
struct TPayFrequencyChoice {
  char letter;
  const char* text;
};
constexpr TPayFrequencyChoice kPayFrequencyChoices[] = {
    {'W', "Weekly"},  {'B', "Bi-weekly"}, {'S', "Semi-monthly"},
    {'M', "Monthly"}, {'D', "Daily"},     {'Q', "Quarterly"},
};

zb::Variant DefaultsField(TqxClientDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field)->Value();
}

void SetDefaultsField(TqxClientDataSet& dataSet, const char* field, const zb::Variant& value) {
  dataSet.FieldByName(field)->SetValue(value);
}

// Null and empty values match no text, not even an empty one, so callers need no check of their
// own.
bool DefaultsTextIs(const zb::Variant& value, const char* text) {
  return !value.IsNull() && !value.IsEmpty() && value.AsString() == text;
}

// Runs f on each row of the dataset that the filter keeps, then removes the filter.
template <class F>
void ForEachFilteredRow(TqxClientDataSet& dataSet, const AnsiString& filter, F&& f) {
  dataSet.SetFilter(filter);
  dataSet.SetFiltered(true);
  // Removes the filter even when f throws. Any filter the dataset had before is replaced and not
  // put back.
  zb::Defer unfilter([&] {
    dataSet.SetFiltered(false);
    dataSet.SetFilter(AnsiString());
  });
  // The loop relies on the cursor staying where it was, so f must not move, delete or refilter
  // rows of this same dataset.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) f();
}

// Deletes every row of the check from the dataset, through a filter removed afterwards.
void DeleteCheckRows(TqxClientDataSet& dataSet, int32_t checkNbr) {
  dataSet.SetFilter("PR_CHECK_NBR='" + SqlInteger(checkNbr) + "'");
  dataSet.SetFiltered(true);
  zb::Defer unfilter([&] {
    dataSet.SetFiltered(false);
    dataSet.SetFilter(AnsiString());
  });
  // Each deletion shrinks the filtered set, so the loop takes the first row until none is left
  // instead of stepping with Next.
  while (!dataSet.IsEmpty()) {
    dataSet.First();
    dataSet.Delete();
  }
}

}  // namespace

// Builds a list with one "text, tab, letter, carriage return" entry for each known letter, in the
// order PayFrequenciesOfCode returns them. Letters W and B give "Weekly\tW\rBi-weekly\tB\r". A
// letter missing from the table adds nothing.
void TqxPayrollCalculation::GetPayFrequencyChoices(AnsiString& choices) {
  const zb::Variant code = DefaultsField(*DM_COMPANY()->GetCO(), "PAY_FREQUENCIES");
  // Cleared before the Null test, so a company without pay frequencies yields an empty list and
  // not the caller's old text.
  choices.clear();
  if (zb::VarIsClear(code)) return;
  const zb::Ref<zb::IzbStringList> letters = PayFrequenciesOfCode(code.AsString());
  for (int32_t i = 0; i < letters->GetCount(); ++i)
    for (const TPayFrequencyChoice& choice : kPayFrequencyChoices)
      if (letters->Get(i) == AnsiString(1, choice.letter))
        choices += AnsiString(choice.text) + '\t' + choice.letter + '\r';
}

// Fills the current PR_CHECK row and leaves posting it to the caller. A template number of 0 means
// plain defaults, and a serial number of 0 leaves PAYMENT_SERIAL_NUMBER alone.
void TqxPayrollCalculation::SetCheckDefaults(int32_t templateNbr, int32_t serialNbr) {
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  const bool lookups = check.LookupsEnabled();
  check.SetLookupsEnabled(false);
  // Puts back the state found on entry, so a caller that had already switched lookups off keeps
  // them off.
  zb::Defer restoreLookups([&] { check.SetLookupsEnabled(lookups); });
  if (templateNbr != 0) {
    ApplyCheckTemplateFields(templateNbr);
  } else {
    const zb::Variant no("N");
    for (const char* field : kCheckTemplateFlags) SetDefaultsField(check, field, no);
    SetDefaultsField(check, "OR_CHECK_FEDERAL_TYPE", no);
    const bool regular = DefaultsTextIs(DefaultsField(*DM_PAYROLL()->GetPR(), "PAYROLL_TYPE"), "R");
    // Must follow the loop above, which has just set this same flag to "N". Time-off accrual stays
    // included for payroll type "R" and is excluded for other types, a Null type among them.
    SetDefaultsField(check, "EXCLUDE_TIME_OFF_ACCURAL", zb::Variant(regular ? "N" : "Y"));
    TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
    const zb::Variant eeNbr = DefaultsField(check, "EE_NBR");
    // Reads the current employee row directly when it is already the check's employee. Otherwise
    // the pay frequency is looked up by EE_NBR.
    const bool onEmployee =
        ee.Active() && !ee.IsEmpty() && !eeNbr.IsNull() && DefaultsField(ee, "EE_NBR") == eeNbr;
    SetDefaultsField(check, "TAX_FREQUENCY",
                     onEmployee ? DefaultsField(ee, "PAY_FREQUENCY")
                                : ee.Lookup("EE_NBR", eeNbr, "PAY_FREQUENCY"));
  }
  // Set after both branches because it is not among the template flags, so it becomes "N" with or
  // without a template.
  SetDefaultsField(check, "EXCLUDE_FROM_AGENCY", zb::Variant("N"));
  if (serialNbr != 0) SetDefaultsField(check, "PAYMENT_SERIAL_NUMBER", zb::Variant(serialNbr));
}

void TqxPayrollCalculation::ApplyCheckTemplateFields(int32_t templateNbr) {
  TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
  const TArrayDS saved{Ref<TqxClientDataSet>(&check)};
  SaveDataSetsState(saved, false);
  zb::Defer restore([&] { RestoreDataSetsState(saved); });
  TqxClientDataSet& templates = *DM_COMPANY()->GetCO_PR_CHECK_TEMPLATES();
  EnsureDataSetOpen(templates);
  // An unknown template number leaves the check's fields as they are, and the deferred restore
  // still runs.
  if (!templates.Locate("CO_PR_CHECK_TEMPLATES_NBR", zb::Variant(templateNbr), 0)) return;
  for (const char* field : kCheckTemplateFlags)
    SetDefaultsField(check, field, DefaultsField(templates, field));
  SetDefaultsField(check, "OR_CHECK_FEDERAL_VALUE",
                   DefaultsField(templates, "FEDERAL_OVERRIDE_VALUE"));
  SetDefaultsField(check, "OR_CHECK_FEDERAL_TYPE",
                   DefaultsField(templates, "FEDERAL_OVERRIDE_TYPE"));
  // Copied as it stands, so a template without an override frequency also empties the check's
  // TAX_FREQUENCY. The employee's pay frequency is not consulted on this path.
  SetDefaultsField(check, "TAX_FREQUENCY", DefaultsField(templates, "OVERRIDE_FREQUENCY"));
}

// Steps the generator down by one and mirrors its value, so successive results rise by one. A
// generator value of -5 gives -100000000 + 5 = -99999995, and the next value, -6, gives -99999994.
int32_t TqxPayrollCalculation::NewPaymentSerialNumber() {
  const int32_t value =
      RequiredContextDBAccess()->GetGeneratorValue("NEXT_PAYMENT_SERIAL_NBR_GEN", 'C', -1);
  return -100000000 - value;
}

// Replaces the check's state and local rows by those of the template that fit the employee's home
// state, then deletes the check's lines for the E/Ds the template lists. The changes stay in the
// datasets passed in or shared, since nothing is committed here.
void TqxPayrollCalculation::ApplyCheckTemplate(
    int32_t templateNbr, TqxClientDataSet& check, TqxClientDataSet& checkStates,
    TqxClientDataSet& checkLocals, TqxClientDataSet& templateStates,
    TqxClientDataSet& templateLocals, TqxClientDataSet& eeStates, TqxClientDataSet& eeLocals) {
  const zb::Variant checkNbrValue = DefaultsField(check, "PR_CHECK_NBR");
  const int32_t checkNbr = checkNbrValue.AsInteger();
  const zb::Variant eeNbr = DefaultsField(check, "EE_NBR");
  DeleteCheckRows(checkStates, checkNbr);

  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  // The home state is reached in two steps: the employee names an EE_STATES row, and that row
  // names the company state. Template states are keyed by the company state, so this second number
  // is the one compared below.
  const zb::Variant home = ee.Lookup("EE_NBR", eeNbr, "HOME_TAX_EE_STATES_NBR");
  const zb::Variant homeCoState = zb::VarIsClear(home)
                                      ? zb::Variant::Null()
                                      : eeStates.Lookup("EE_STATES_NBR", home, "CO_STATES_NBR");
  // Without a home state the method ends here. The state rows are already deleted at this point,
  // while the local rows and the lines are still as they were.
  if (zb::VarIsClear(homeCoState)) return;

  const AnsiString templateFilter = "CO_PR_CHECK_TEMPLATES_NBR='" + SqlInteger(templateNbr) + "'";
  EnsureDataSetOpen(templateStates);
  constexpr const char* kTemplateStateFields[] = {"TAX_AT_SUPPLEMENTAL_RATE",
                                                  "EXCLUDE_STATE",
                                                  "EXCLUDE_SDI",
                                                  "EXCLUDE_SUI",
                                                  "STATE_OVERRIDE_TYPE",
                                                  "STATE_OVERRIDE_VALUE",
                                                  "EXCLUDE_ADDITIONAL_STATE"};
  ForEachFilteredRow(templateStates, templateFilter, [&] {
    // Template rows for other states are skipped, so a template with rows for company states 3 and
    // 8 adds just the row for 8 when 8 is the home state.
    if (DefaultsField(templateStates, "CO_STATES_NBR") == homeCoState) {
      checkStates.Append();
      SetDefaultsField(checkStates, "PR_CHECK_NBR", checkNbrValue);
      SetDefaultsField(checkStates, "PR_NBR", DefaultsField(check, "PR_NBR"));
      SetDefaultsField(checkStates, "EE_STATES_NBR", home);
      for (const char* field : kTemplateStateFields)
        SetDefaultsField(checkStates, field, DefaultsField(templateStates, field));
      checkStates.Post();
    }
  });

  DeleteCheckRows(checkLocals, checkNbr);
  TqxClientDataSet& coStates = *DM_COMPANY()->GetCO_STATES();
  TqxClientDataSet& coLocals = *DM_COMPANY()->GetCO_LOCAL_TAX();
  EnsureDataSetOpen(coStates);
  EnsureDataSetOpen(coLocals);
  // Company locals refer to SY_STATES_NBR and not to a company state, so the home state is
  // translated to that number before the two are compared.
  const zb::Variant homeSyState = coStates.Lookup("CO_STATES_NBR", homeCoState, "SY_STATES_NBR");
  EnsureDataSetOpen(templateLocals);
  EnsureDataSetOpen(eeLocals);
  ForEachFilteredRow(templateLocals, templateFilter, [&] {
    const zb::Variant coLocal = DefaultsField(templateLocals, "CO_LOCAL_TAX_NBR");
    // Finds the employee's own row for this local. The values in the array must stand in the same
    // order as the field names in the key.
    const zb::Variant eeLocal = eeLocals.Lookup("CO_LOCAL_TAX_NBR;EE_NBR",
                                                zb::VarArrayOf({coLocal, eeNbr}), "EE_LOCALS_NBR");
    const zb::Variant localState = coLocals.Lookup("CO_LOCAL_TAX_NBR", coLocal, "SY_STATES_NBR");
    // A local is added if the employee has it and it lies in the home state. If the home state is
    // number 5, a template local of state 9 is skipped even when the employee has that local.
    if (!eeLocal.IsNull() && !eeLocal.IsEmpty() && !localState.IsNull() && !localState.IsEmpty() &&
        localState == homeSyState) {
      checkLocals.Append();
      SetDefaultsField(checkLocals, "PR_CHECK_NBR", checkNbrValue);
      SetDefaultsField(checkLocals, "PR_NBR", DefaultsField(check, "PR_NBR"));
      SetDefaultsField(checkLocals, "EE_LOCALS_NBR", eeLocal);
      SetDefaultsField(checkLocals, "OVERRIDE_AMOUNT",
                       DefaultsField(templateLocals, "OVERRIDE_AMOUNT"));
      SetDefaultsField(checkLocals, "EXCLUDE_LOCAL",
                       DefaultsField(templateLocals, "EXCLUDE_LOCAL"));
      checkLocals.Post();
    }
  });

  TqxClientDataSet& templateEDs = *DM_COMPANY()->GetCO_PR_CHECK_TEMPLATE_E_DS();
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  EnsureDataSetOpen(templateEDs);
  ForEachFilteredRow(templateEDs, templateFilter, [&] {
    // A check can hold several lines of the same E/D, so the search is repeated from scratch after
    // each deletion until none matches. A closed lines dataset is left alone.
    const zb::Variant key =
        zb::VarArrayOf({DefaultsField(templateEDs, "CL_E_DS_NBR"), checkNbrValue});
    while (lines.Active() && lines.Locate("CL_E_DS_NBR;PR_CHECK_NBR", key, 0)) lines.Delete();
  });
}

}  // namespace qx
