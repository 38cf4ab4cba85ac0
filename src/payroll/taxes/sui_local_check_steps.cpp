// The SUI and local steps of a check; see sui_local_check_steps.h.
#include "payroll/taxes/sui_local_check_steps.h"

#include <algorithm>
#include <optional>
#include <string>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/taxes/historical_taxes.h"
#include "payroll/taxes/local_kernel.h"
#include "payroll/taxes/local_tax.h"
#include "payroll/taxes/sdi_sui_local_fields.h"
#include "payroll/taxes/sui_tax.h"
#include "payroll/taxes/view_records_walk.h"

namespace qx {

namespace {

constexpr int32_t kCheckStepHelpContext = 1000002;

// Drops 0, which stands for a missing key, and duplicates. The order of first insertion is kept,
// and it matters: the taxes are withheld from the net in list order.
void AddOnce(std::vector<int32_t>& list, int32_t value) {
  if (value && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The check number comes first because the Locate calls name their fields as PR_CHECK_NBR followed
// by the row's key.
zb::Variant StepKeys(int32_t a, int32_t b) {
  return zb::VarArrayOf({zb::Variant(a), zb::Variant(b)});
}

// A stored row of the check: its key value and override.
struct StoredTaxRow {
  int32_t key = 0;
  // Kept as a Variant so that Null and 0 stay apart: the locals step lists a row with an override
  // of 0, while the deletion treats both as no override.
  zb::Variant override;
};

// Walks a clone and copies the values out, so callers can append, edit or delete rows of the table
// itself while they loop over the result.
std::vector<StoredTaxRow> StoredRowsOfCheck(TqxClientDataSet& table, const char* keyField,
                                            int32_t checkNbr) {
  std::vector<StoredTaxRow> rows;
  zb::Ref<TqxClientDataSet> copy = TqxClientDataSet::GetClonedDataSet(table, "CheckStep");
  const zb::TzbField* checkField = copy->FieldByName("PR_CHECK_NBR");
  const zb::TzbField* key = copy->FieldByName(keyField);
  const zb::TzbField* override = copy->FieldByName("OVERRIDE_AMOUNT");
  ForEachViewRecord(*copy, [&] {
    if (checkField->AsInteger() == checkNbr) rows.push_back({key->AsInteger(), override->Value()});
    return true;
  });
  return rows;
}

// The row of (check, key) made current, in edit; appended when missing.
void EditTaxRow(TqxClientDataSet& table, const char* keyField, int32_t checkNbr, int32_t prNbr,
                int32_t key) {
  // Neither path posts. The caller fills in the amounts on the current row and must call Post
  // before it moves to another row.
  if (table.Locate(std::string("PR_CHECK_NBR;") + keyField, StepKeys(checkNbr, key), 0)) {
    table.Edit();
    return;
  }
  table.Append();
  table.FieldByName("PR_CHECK_NBR")->SetValue(zb::Variant(checkNbr));
  table.FieldByName("PR_NBR")->SetValue(zb::Variant(prNbr));
  table.FieldByName(keyField)->SetValue(zb::Variant(key));
}

// Deletes the check's rows whose key is not listed and whose override is 0 or Null.
void DeleteUnlistedRows(TqxClientDataSet& table, const char* keyField, int32_t checkNbr,
                        const std::vector<int32_t>& list) {
  // The loop runs over a snapshot, so a deletion cannot upset it. Each row is located again
  // because Delete acts on the current record.
  for (const StoredTaxRow& row : StoredRowsOfCheck(table, keyField, checkNbr)) {
    if (std::find(list.begin(), list.end(), row.key) != list.end() ||
        zb::VarToFloatOrZero(row.override) != 0)
      continue;
    if (table.Locate(std::string("PR_CHECK_NBR;") + keyField, StepKeys(checkNbr, row.key), 0))
      table.Delete();
  }
}

// The override of a check with CALCULATE_OVERRIDE_TAXES "N": the amount, refused when it
// would leave the check negative.
double OverrideTax(const zb::Variant& override, const TGrossToNetRun& run,
                   const AnsiString& employeeNumber) {
  const double tax = override.AsDouble();
  // Half a cent of tolerance absorbs floating-point noise: with a net of 100.00 an override of
  // 100.004 passes and 100.01 raises, unless a negative net is allowed. The net itself is not
  // changed here; the withholding does that later.
  if (tax - run.net >= 0.005 && !AllowNegativeNet())
    throw EInconsistentData(
        "The tax amounts entered will create a negative check. Please, change them. EE #" +
            employeeNumber,
        kCheckStepHelpContext);
  return tax;
}

struct CheckFacts {
  int32_t prNbr = 0;
  AnsiString checkType, overrideTaxes, employeeNumber;
};

// Reads the check through a clone, apart from the run's own PR_CHECK dataset. Both steps call this
// before they write a tax row, so a missing check stops them with the rows untouched.
CheckFacts FactsOfCheck(TGrossToNetRun& run) {
  zb::Ref<TqxClientDataSet> check =
      TqxClientDataSet::GetClonedDataSet(run.dataSets.prCheck, "CheckStep");
  if (!check->Locate("PR_CHECK_NBR", zb::Variant(run.checkNbr), 0))
    throw EInconsistentData("PR_CHECK record #" + std::to_string(run.checkNbr) + " is not found",
                            kCheckStepHelpContext);
  CheckFacts f;
  f.prNbr = check->FieldByName("PR_NBR")->AsInteger();
  f.checkType = check->FieldByName("CHECK_TYPE")->AsString();
  f.overrideTaxes = check->FieldByName("CALCULATE_OVERRIDE_TAXES")->AsString();
  f.employeeNumber = TaxEmployeeNumber(*HistoricalTaxes()->Table("EE"), run.eeNbr);
  return f;
}

}  // namespace

// Appends to the list without clearing it, so the caller can add one state after another. A SUI is
// taken when its company row belongs to the state and has FINAL_TAX_RETURN "N", and its system row
// is active. The walk leaves CO_SUI at its end, so callers must not count on its current record.
void AddActiveStateSUIs(std::vector<int32_t>& list, int32_t coStatesNbr) {
  if (!coStatesNbr) return;
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  TqxClientDataSet& coSui = *hist->Table("CO_SUI");
  TqxClientDataSet& sySui = *hist->Table("SY_SUI");
  std::vector<std::pair<int32_t, zb::Variant>> candidates;
  for (coSui.First(); !coSui.Eof(); coSui.Next())
    if (coSui.FieldByName("CO_STATES_NBR")->AsInteger() == coStatesNbr &&
        coSui.FieldByName("FINAL_TAX_RETURN")->AsString() == "N")
      candidates.emplace_back(coSui.FieldByName("CO_SUI_NBR")->AsInteger(),
                              coSui.FieldByName("SY_SUI_NBR")->Value());
  for (const auto& [number, system] : candidates)
    if (zb::VarToStr(sySui.Lookup("SY_SUI_NBR", system, "SUI_ACTIVE")) == "Y")
      AddOnce(list, number);
}

// Builds the list of SUIs that apply to the check, then calculates and posts one row for each, and
// finally removes leftover rows. Employee-paid SUIs lower run.net as they go, so the list order
// decides which tax meets the net first: stored rows when the check brings its own data, the home
// state, the states of the lines, then rows with an override.
void CalculateCheckSUI(TGrossToNetRun& run) {
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  TqxClientDataSet& ee = *hist->Table("EE");
  TqxClientDataSet& eeStates = *hist->Table("EE_STATES");
  const CheckFacts facts = FactsOfCheck(run);
  const int32_t home =
      zb::VarToIntOrZero(ee.Lookup("EE_NBR", zb::Variant(run.eeNbr), "HOME_TAX_EE_STATES_NBR"));
  // The home state row leads to the company state whose SUI applies. Null or 0 stops the
  // calculation here, before the lines or the SUI rows are changed.
  const int32_t homeSui = zb::VarToIntOrZero(
      eeStates.Lookup("EE_STATES_NBR", zb::Variant(home), "SUI_APPLY_CO_STATES_NBR"));
  if (!homeSui)
    throw EInconsistentData("Employee #" + facts.employeeNumber +
                                " home SUI state is empty! Check calculation has been stopped.",
                            kCheckStepHelpContext);
  const auto suiStateOf = [&](int32_t eeStatesNbr) {
    return zb::VarToIntOrZero(
        eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr), "SUI_APPLY_CO_STATES_NBR"));
  };
  TqxClientDataSet& suis = run.dataSets.prCheckSUI;
  // Decides who owns the set of rows. With own data, each stored row is calculated and none is
  // deleted at the end; otherwise the list is derived from the states, and stored rows outside it
  // survive by a non-zero override.
  const bool ownData = run.import || WithholdingDataFromCheck();
  // Taken before the main loop appends rows, so it holds just what the check had on entry.
  const std::vector<StoredTaxRow> stored = StoredRowsOfCheck(suis, "CO_SUI_NBR", run.checkNbr);

  std::vector<int32_t> list;
  if (ownData)
    for (const StoredTaxRow& row : stored) AddOnce(list, row.key);
  AddActiveStateSUIs(list, homeSui);
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    if (lines.FieldByName("PR_CHECK_NBR")->AsInteger() != run.checkNbr) continue;
    const int32_t suiState = lines.FieldByName("EE_SUI_STATES_NBR")->AsInteger();
    // A SUI state set on the line wins over the line's own state and is left as it is.
    if (suiState) {
      AddActiveStateSUIs(list, suiStateOf(suiState));
      continue;
    }
    const int32_t lineState = lines.FieldByName("EE_STATES_NBR")->AsInteger();
    // A line with neither state adds nothing, since the SUIs of the home state are already in the
    // list.
    if (lineState) AddActiveStateSUIs(list, suiStateOf(lineState));
    if (run.params.processingRun) {
      // The flag is off just for this edit and post. The deferred restore puts the earlier value
      // back when the block ends, also when Post raises.
      const bool idle = ShortfallIdleFlag();
      SetShortfallIdleFlag(false);
      zb::Defer restore([idle]() noexcept { SetShortfallIdleFlag(idle); });
      lines.Edit();
      // Stores the state that was used in place of the empty one: a line with state row 12 gets
      // 12, a line without a state gets the home row.
      lines.FieldByName("EE_SUI_STATES_NBR")->SetValue(zb::Variant(lineState ? lineState : home));
      lines.Post();
    }
  }
  // Without own data a stored row comes back into the list through a non-zero override, so it is
  // recalculated with the rest. Rows with Null or 0 that are not listed otherwise are deleted at
  // the end.
  if (!ownData)
    for (const StoredTaxRow& row : stored)
      if (zb::VarToFloatOrZero(row.override) != 0) AddOnce(list, row.key);

  TqxClientDataSet& coSui = *hist->Table("CO_SUI");
  TqxClientDataSet& sySui = *hist->Table("SY_SUI");
  const bool contractor = zb::VarToStr(ee.Lookup("EE_NBR", zb::Variant(run.eeNbr),
                                                 "COMPANY_OR_INDIVIDUAL_NAME")) == "C";
  for (int32_t number : list) {
    EditTaxRow(suis, "CO_SUI_NBR", run.checkNbr, facts.prNbr, number);
    const auto isNull = [&](const char* f) { return zb::VarIsClear(suis.FieldByName(f)->Value()); };
    // Both tests must run before the row is written, because they ask what the import delivered.
    // Imported values stay and Null ones are calculated; when both are present the calculation is
    // skipped and the empty result is never stored.
    const bool keepTaxable = run.import && !isNull("SUI_TAXABLE_WAGES");
    const bool keepTax = run.import && !isNull("SUI_TAX");
    TSuiCheckResult result;
    if (!(keepTaxable && keepTax)) {
      result = CalculateSUI(run.checkNbr, number, false, run.dataSets, IgnoreToDateAmounts(),
                            DisableShortfalls());
      const zb::Variant override = suis.FieldByName("OVERRIDE_AMOUNT")->Value();
      // The override replaces the tax alone; taxable and gross wages still come from the
      // calculation. An override of 0 counts too, because the test is for Null.
      if (facts.overrideTaxes == "N" && !zb::VarIsClear(override))
        result.tax = OverrideTax(override, run, facts.employeeNumber);
    }
    const zb::Variant system = coSui.Lookup("CO_SUI_NBR", zb::Variant(number), "SY_SUI_NBR");
    if (zb::VarIsClear(system))
      throw EInconsistentData("Failed to find CO_SUI with NBR= " + std::to_string(number),
                              kCheckStepHelpContext);
    // The payer type decides whether the net is touched, so a SUI without a system row or a payer
    // type raises instead of falling into either branch.
    const zb::Variant payer = sySui.Lookup("SY_SUI_NBR", system, "EE_ER_OR_EE_OTHER_OR_ER_OTHER");
    if (zb::VarIsClear(payer))
      throw EInconsistentData("Failed to find SY_SUI with NBR= " + system.AsString(),
                              kCheckStepHelpContext);
    if (!EmployerSUIType(payer.AsString())) {
      if (!keepTaxable) {
        suis.FieldByName("SUI_TAXABLE_WAGES")
            ->SetValue(zb::Variant(RoundToCents(result.taxableWages)));
        suis.FieldByName("SUI_GROSS_WAGES")->SetValue(zb::Variant(RoundToCents(result.grossWages)));
        const zb::Variant companyState =
            coSui.Lookup("CO_SUI_NBR", zb::Variant(number), "CO_STATES_NBR");
        // For an employee with code "C", the state row that applies this SUI can switch taxable
        // wages off with "N". The gross wages written above stay.
        if (contractor &&
            zb::VarToStr(eeStates.Lookup("EE_NBR;SUI_APPLY_CO_STATES_NBR",
                                         zb::VarArrayOf({zb::Variant(run.eeNbr), companyState}),
                                         "CALCULATE_TAXABLE_WAGES_1099")) == "N")
          suis.FieldByName("SUI_TAXABLE_WAGES")->SetValue(zb::Variant(0.0));
      }
      if (!keepTax) suis.FieldByName("SUI_TAX")->SetValue(zb::Variant(result.tax));
      // Read back from the row so that an imported tax and a calculated one go through the same
      // rounding and the same limit; Null counts as 0.
      double tax = RoundToCents(zb::VarToFloatOrZero(suis.FieldByName("SUI_TAX")->Value()));
      if (tax >= run.net) {
        if (AllowNegativeNet()) {
          run.net -= tax;
        } else {
          // With a net of 30 and a tax of 50, 30 is withheld and the net becomes 0. Unlike the
          // locals step, the other 20 is recorded nowhere and run.shortfall stays as it was.
          tax = run.net;  // no shortfall is kept for SUI
          run.net = 0;
        }
      } else {
        run.net -= tax;
      }
      suis.FieldByName("SUI_TAX")->SetValue(zb::Variant(tax));
    } else {
      // The employer pays this one, so the amounts are stored without rounding here and run.net is
      // left alone.
      if (!keepTaxable) {
        suis.FieldByName("SUI_TAXABLE_WAGES")->SetValue(zb::Variant(result.taxableWages));
        suis.FieldByName("SUI_GROSS_WAGES")->SetValue(zb::Variant(result.grossWages));
      }
      if (!keepTax) suis.FieldByName("SUI_TAX")->SetValue(zb::Variant(result.tax));
    }
    // Gross wages are not written when the imported taxable wages are kept, so a Null gross takes
    // the taxable amount.
    if (isNull("SUI_GROSS_WAGES"))
      suis.FieldByName("SUI_GROSS_WAGES")->SetValue(suis.FieldByName("SUI_TAXABLE_WAGES")->Value());
    suis.Post();
  }
  // Must follow the loop's posts and use the finished list; with own data the check's rows are not
  // ours to remove.
  if (!ownData) DeleteUnlistedRows(suis, "CO_SUI_NBR", run.checkNbr, list);
}

namespace {

// The company local and the system local of an employee local.
std::pair<int32_t, zb::Variant> SyLocalOf(TqxClientDataSet& eeLocals, TqxClientDataSet& coLocals,
                                          int32_t eeLocal) {
  const zb::Variant coLocal =
      eeLocals.Lookup("EE_LOCALS_NBR", zb::Variant(eeLocal), "CO_LOCAL_TAX_NBR");
  // The system key stays a Variant so it can go straight into the SY_LOCALS lookups; the company
  // key becomes a number, 0 for Null.
  return std::pair{zb::VarToIntOrZero(coLocal),
                   coLocals.Lookup("CO_LOCAL_TAX_NBR", coLocal, "SY_LOCALS_NBR")};
}

// The employee's enabled and active locals that the check takes by their tax frequency.
std::vector<int32_t> LocalsTakenOnCheck(TGrossToNetRun& run, const CheckFacts& facts,
                                        const TNextScheduledCheckDate& nextScheduledCheckDate,
                                        TqxClientDataSet& eeLocals, TqxClientDataSet& coLocals,
                                        TqxClientDataSet& syLocals) {
  // Two filters in turn: the local must be enabled for the employee and active for both company
  // and system, then its tax frequency must fall on this check. The costlier facts are passed as
  // callbacks, so they are fetched when the frequency rule asks for them.
  std::vector<int32_t> list;
  const zb::TDateTime checkDate = zb::VarToFloatOrZero(
      run.dataSets.pr.Lookup("PR_NBR", zb::Variant(facts.prNbr), "CHECK_DATE"));
  const int32_t coNbr =
      zb::VarToIntOrZero(run.dataSets.pr.Lookup("PR_NBR", zb::Variant(facts.prNbr), "CO_NBR"));
  TLocalFrequencyFacts frequencyFacts;
  frequencyFacts.checkDate = checkDate;
  frequencyFacts.checkType = facts.checkType;
  // Any value other than "N" makes the payroll count as scheduled.
  frequencyFacts.scheduledPayroll =
      zb::VarToStr(run.dataSets.pr.Lookup("PR_NBR", zb::Variant(facts.prNbr), "SCHEDULED")) != "N";
  // The company's previous payroll: its date, number and locals, asked once.
  const auto runQuery = [](const char* name, const std::function<void(TExecDSWrapper&)>& params) {
    zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create(name);
    params(*query);
    zb::Ref<TqxClientDataSet> view = GetCustomClientView();
    view->Close();
    RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
    return view;
  };
  {
    zb::Ref<TqxClientDataSet> view = runQuery("MaxCheckDateForCo", [&](TExecDSWrapper& q) {
      q.SetDateParam("CheckDate", checkDate);
      q.SetIntegerParam("Co_Nbr", coNbr);
    });
    view->First();
    frequencyFacts.previousCheckDate =
        view->Eof() ? 0 : view->FieldByName("MAX_CHECK_DATE")->AsFloat();
  }
  std::optional<std::vector<int32_t>> previousLocals;
  const auto takenBefore = [&](int32_t eeLocal) {
    // The optional tells "not asked yet" from "asked, no locals", so an empty answer is cached too
    // and the queries run at most once per check.
    if (!previousLocals) {
      previousLocals.emplace();
      zb::Ref<TqxClientDataSet> view =
          runQuery("PrNbrForMaxCheckDateForCo", [&](TExecDSWrapper& q) {
            q.SetDateParam("CheckDate", frequencyFacts.previousCheckDate);
            q.SetIntegerParam("Co_Nbr", coNbr);
          });
      view->First();
      // Copied out before the view is replaced by the result of the next query.
      const int32_t previousPr = view->Eof() ? 0 : view->FieldByName("PR_NBR")->AsInteger();
      view = runQuery("SelectDistinctLocalsForPR",
                      [&](TExecDSWrapper& q) { q.SetIntegerParam("Pr_Nbr", previousPr); });
      for (view->First(); !view->Eof(); view->Next())
        previousLocals->push_back(view->FieldByName("EE_LOCALS_NBR")->AsInteger());
    }
    return std::find(previousLocals->begin(), previousLocals->end(), eeLocal) !=
           previousLocals->end();
  };
  zb::TDateTime next = 0;
  const auto nextDate = [&] {
    // 0 means both "not asked yet" and "no scheduled date": a found date is reused for later
    // locals, while a missing one is asked for again.
    if (next == 0) {
      TCO& co = *DM_COMPANY()->GetCO();
      EnsureDataSetOpen(co);
      const AnsiString frequencies =
          zb::VarToStr(co.Lookup("CO_NBR", zb::Variant(coNbr), "PAY_FREQUENCIES"));
      // Just the first letter of the company's pay frequencies is used; a blank list passes a
      // space.
      next = nextScheduledCheckDate(frequencies.empty() ? ' ' : frequencies[0], checkDate);
    }
    return next;
  };
  // Collected first because the loop below does its lookups on EE_LOCALS, the table being walked
  // here.
  std::vector<int32_t> candidates;
  for (eeLocals.First(); !eeLocals.Eof(); eeLocals.Next())
    if (eeLocals.FieldByName("EE_NBR")->AsInteger() == run.eeNbr &&
        eeLocals.FieldByName("LOCAL_ENABLED")->AsString() == "Y")
      candidates.push_back(eeLocals.FieldByName("EE_LOCALS_NBR")->AsInteger());
  for (int32_t eeLocal : candidates) {
    const auto [coLocal, syLocal] = SyLocalOf(eeLocals, coLocals, eeLocal);
    if (zb::VarToStr(coLocals.Lookup("CO_LOCAL_TAX_NBR", zb::Variant(coLocal), "LOCAL_ACTIVE")) !=
            "Y" ||
        zb::VarToStr(syLocals.Lookup("SY_LOCALS_NBR", syLocal, "LOCAL_ACTIVE")) != "Y")
      continue;
    const AnsiString letter =
        zb::VarToStr(syLocals.Lookup("SY_LOCALS_NBR", syLocal, "TAX_FREQUENCY"));
    if (LocalTakenOnCheck(letter, frequencyFacts, nextDate, [&] { return takenBefore(eeLocal); }))
      AddOnce(list, eeLocal);
  }
  return list;
}

// The local row's tax within the net (the rest a shortfall unless a negative net is allowed).
void WithholdLocalTax(TGrossToNetRun& run, TqxClientDataSet& locals) {
  double tax = RoundToCents(zb::VarToFloatOrZero(locals.FieldByName("LOCAL_TAX")->Value()));
  double shortfall = 0;
  if (tax > run.net) {
    if (AllowNegativeNet()) {
      run.net -= tax;
    } else {
      shortfall = tax - run.net;
      tax = run.net;
      run.net = 0;
      run.shortfall = true;
    }
  } else {
    run.net -= tax;
  }
  locals.FieldByName("LOCAL_TAX")->SetValue(zb::Variant(tax));
  locals.FieldByName("LOCAL_SHORTFALL")->SetValue(zb::Variant(shortfall));
}

}  // namespace

// Takes the locals from the stored rows when the check brings its own data, otherwise from the
// frequency rules, makes sure each has a row, and calculates and withholds those with tax type
// "E". Like the SUI step it lowers run.net in list order, so it works on whatever net the steps
// before it have left.
void CalculateCheckLocals(TGrossToNetRun& run,
                          const TNextScheduledCheckDate& nextScheduledCheckDate) {
  zb::Ref<TDM_HISTORICAL_TAXES> hist = HistoricalTaxes();
  TqxClientDataSet& eeLocals = *hist->Table("EE_LOCALS");
  TqxClientDataSet& coLocals = *hist->Table("CO_LOCAL_TAX");
  TqxClientDataSet& syLocals = *hist->Table("SY_LOCALS");
  const CheckFacts facts = FactsOfCheck(run);
  TqxClientDataSet& locals = run.dataSets.prCheckLocals;
  const bool ownData = run.import || WithholdingDataFromCheck();
  const std::vector<StoredTaxRow> stored = StoredRowsOfCheck(locals, "EE_LOCALS_NBR", run.checkNbr);

  std::vector<int32_t> list;
  if (ownData) {
    for (const StoredTaxRow& row : stored) AddOnce(list, row.key);
  } else {
    list = LocalsTakenOnCheck(run, facts, nextScheduledCheckDate, eeLocals, coLocals, syLocals);
  }
  // Here an override of 0 is enough to list the row. With another setting, an unlisted row with a
  // non-zero override is neither calculated nor deleted.
  if (facts.overrideTaxes == "N")
    for (const StoredTaxRow& row : stored)
      if (!zb::VarIsClear(row.override)) AddOnce(list, row.key);

  TLocalTaxFlags flags;
  flags.withholdingDataFromCheck = WithholdingDataFromCheck();
  flags.ignoreToDateAmounts = IgnoreToDateAmounts();
  flags.disableShortfalls = DisableShortfalls();
  for (int32_t eeLocal : list) {
    // The row is created and posted before the tax type is looked at, so a listed local of another
    // type still gets a row, without amounts.
    if (!locals.Locate("PR_CHECK_NBR;EE_LOCALS_NBR", StepKeys(run.checkNbr, eeLocal), 0)) {
      EditTaxRow(locals, "EE_LOCALS_NBR", run.checkNbr, facts.prNbr, eeLocal);
      locals.FieldByName("EXCLUDE_LOCAL")->SetValue(zb::Variant("N"));
      locals.Post();
    }
    const auto [coLocal, syLocal] = SyLocalOf(eeLocals, coLocals, eeLocal);
    if (zb::VarToStr(syLocals.Lookup("SY_LOCALS_NBR", syLocal, "TAX_TYPE")) != "E") continue;
    // Positions again so that the edit lands on this local, whether its row was found or has just
    // been appended.
    locals.Locate("PR_CHECK_NBR;EE_LOCALS_NBR", StepKeys(run.checkNbr, eeLocal), 0);
    locals.Edit();
    const auto isNull = [&](const char* f) {
      return zb::VarIsClear(locals.FieldByName(f)->Value());
    };
    const bool keepTaxable = run.import && !isNull("LOCAL_TAXABLE_WAGE");
    const bool keepTax = run.import && !isNull("LOCAL_TAX");
    if (!(keepTaxable && keepTax)) {
      TLocalCheckResult result = CalculateLocalTax(run.checkNbr, coLocal, run.dataSets, flags);
      const zb::Variant override = locals.FieldByName("OVERRIDE_AMOUNT")->Value();
      if (facts.overrideTaxes == "N" && !zb::VarIsClear(override))
        result.tax = OverrideTax(override, run, facts.employeeNumber);
      if (!keepTaxable) {
        locals.FieldByName("LOCAL_TAXABLE_WAGE")
            ->SetValue(zb::Variant(RoundToCents(result.taxableWages)));
        locals.FieldByName("LOCAL_GROSS_WAGES")
            ->SetValue(zb::Variant(RoundToCents(result.grossWages)));
      }
      // Stored unrounded for the moment; the withholding below rounds it and writes the final
      // amount, and does the same for an imported tax.
      if (!keepTax) locals.FieldByName("LOCAL_TAX")->SetValue(zb::Variant(result.tax));
    }
    WithholdLocalTax(run, locals);
    if (isNull("LOCAL_GROSS_WAGES"))
      locals.FieldByName("LOCAL_GROSS_WAGES")
          ->SetValue(locals.FieldByName("LOCAL_TAXABLE_WAGE")->Value());
    locals.Post();
  }
  if (!ownData) DeleteUnlistedRows(locals, "EE_LOCALS_NBR", run.checkNbr, list);
}

}  // namespace qx
