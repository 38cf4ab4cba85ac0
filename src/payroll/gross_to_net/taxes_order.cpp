// The employee taxes of one pass of the gross-to-net loop, in the company's order.
#include "payroll/gross_to_net/taxes_order.h"

#include <algorithm>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "data/views/dataset_helpers.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/deductions.h"
#include "payroll/gross_to_net/run_fields.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/employee_taxes.h"
#include "payroll/taxes/sdi_tax.h"
#include "payroll/taxes/sui_local_check_steps.h"

namespace qx {

namespace {

// Takes the employee taxes of one pass out of run.net and records them on the check and its state
// rows. TakeGrossToNetTaxes is the entry: OASDI, Medicare and backup withholding come first, then
// the steps GrossToNetTaxOrder lists for the company. Each tax meets only the net its predecessors
// left, so the order decides which one is cut when the money runs out. A TGrossToNetStates object
// lives for one pass; its list of states is built in the SDI step, which therefore has to precede
// the state tax.
constexpr int32_t kTaxOrderHelp = 1000002;

// An override the net cannot bear (by half a cent or more) stops the run.
void TaxOrderOverrideFits(const TGrossToNetRun& run, double tax) {
  // With a net of 100.00 a tax of 100.004 passes and one of 100.01 throws. The tolerance keeps
  // floating-point noise from stopping a check; the booking that follows still cuts the tax to the
  // net.
  if (tax - run.net >= 0.005 && !AllowNegativeNet())
    throw EInconsistentData(
        "The tax amounts entered will create a negative check. Please, change them. EE #" +
            g2n::EmployeeNumber(run.eeNbr),
        kTaxOrderHelp);
}

// Books a tax with a shortfall: what the net cannot bear is the shortfall (not with
// AllowNegativeNet). Returns the shortfall.
double TaxOrderBookWithShortfall(TGrossToNetRun& run, double& tax) {
  // The tax is changed in place, so the caller must store it after this call. With a net of 30.00
  // and a tax of 50.00 the tax becomes 30.00, the net 0 and the result 20.00.
  if (tax > run.net && !AllowNegativeNet()) {
    const double shortfall = tax - run.net;
    tax = run.net;
    run.net = 0;
    run.shortfall = true;
    return shortfall;
  }
  run.net -= tax;
  return 0;
}

// Names the calculation and the PR_CHECK fields of one tax, so that OASDI and Medicare run through
// the same code in TakeFicaTax.
struct TFicaStepFields {
  TFicaResult (*calculate)(IqxPayrollCalculation&, TGrossToNetRun&);
  const char* override;
  const char* taxable;
  const char* gross;
  const char* tax;
  const char* tips;  // null: none
};

// Settles the tax in three steps: calculate or override, write the fields an import left null,
// then book the stored tax against the net. Unlike the SDI and state taxes, a cut here records no
// shortfall.
void TakeFicaTax(TqxPayrollCalculation& module, TGrossToNetRun& run, const TFicaStepFields& f) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  g2n::EnsureEditing(check);
  TFicaResult r;
  // An import that brings both taxable wages and tax skips the calculation. If either is null both
  // are worked out, but only the null ones are written below.
  if (!run.import || check.FieldByName(f.taxable)->IsNull() || check.FieldByName(f.tax)->IsNull()) {
    r = f.calculate(module, run);
    // An override counts only while CALCULATE_OVERRIDE_TAXES is "N", and it replaces the tax
    // alone; taxable and gross wages stay as calculated.
    if (check.FieldByName("CALCULATE_OVERRIDE_TAXES")->AsString() == "N" &&
        !check.FieldByName(f.override)->IsNull()) {
      r.tax = check.FieldByName(f.override)->AsFloat();
      TaxOrderOverrideFits(run, r.tax);
    }
  }
  if (!run.import || check.FieldByName(f.taxable)->IsNull()) {
    g2n::Set(check, f.taxable, zb::Variant(RoundToCents(r.taxable)));
    g2n::Set(check, f.gross, zb::Variant(RoundToCents(r.gross)));
  }
  if (f.tips) g2n::Set(check, f.tips, zb::Variant(RoundToCents(r.tips)));
  if (!run.import || check.FieldByName(f.tax)->IsNull()) g2n::Set(check, f.tax, zb::Variant(r.tax));
  // An imported check whose taxable wages were given takes them as its gross wages.
  if (check.FieldByName(f.gross)->IsNull() && !check.FieldByName(f.taxable)->IsNull())
    g2n::Set(check, f.gross, g2n::Value(check, f.taxable));
  // Works from the stored field, so an imported tax and a calculated one are booked alike. With
  // 5.00 left and a tax of 7.65, the field ends up as 5.00 and the net as 0.
  double tax = RoundToCents(check.FieldByName(f.tax)->AsFloat());
  if (tax >= run.net && !AllowNegativeNet()) {
    tax = run.net;
    run.net = 0;
  } else {
    run.net -= tax;
  }
  g2n::Set(check, f.tax, zb::Variant(tax));
}

// Subtracts first and corrects afterwards. With a net of 80.00 and a withholding of 100.00 the net
// drops to -20.00, the field becomes 100.00 + (-20.00) = 80.00 and the net goes back to 0.
void TakeBackupWithholding(TGrossToNetRun& run) {
  TqxClientDataSet& check = run.dataSets.prCheck;
  const char* field = "OR_CHECK_BACK_UP_WITHHOLDING";
  run.net -= RoundToCents(check.FieldByName(field)->AsFloat());
  if (run.net < 0 && !AllowNegativeNet() && !check.FieldByName(field)->IsNull()) {
    g2n::EnsureEditing(check);
    // Cut to what the net could bear.
    g2n::Set(check, field, zb::Variant(check.FieldByName(field)->AsFloat() + run.net));
    run.net = 0;
  }
}

// The states of the check (EE_STATES_NBR) and their PR_CHECK_STATES rows.
class TGrossToNetStates {
 public:
  TGrossToNetStates(TqxPayrollCalculation& module, TGrossToNetRun& run)
      : module_(module),
        run_(run),
        rows_(run.dataSets.prCheckStates),
        eeStates_(*DM_EMPLOYEE()->GetEE_STATES()) {}

  // Has to run before the two methods below: they walk list_, and with an empty list they would
  // take nothing.
  void Build();
  void TakeSDI();
  void TakeStateTax();

 private:
  // Zero stands for "no state" and is ignored, so callers can pass lookup results unchecked. Order
  // of arrival is kept, and it is the order in which the states are taxed.
  void Add(int32_t state) {
    if (state != 0 && std::find(list_.begin(), list_.end(), state) == list_.end())
      list_.push_back(state);
  }
  bool Listed(int32_t state) const {
    return std::find(list_.begin(), list_.end(), state) != list_.end();
  }
  zb::Variant EmployeeState(int32_t state, const char* field) {
    return eeStates_.Lookup("EE_STATES_NBR", zb::Variant(state), field);
  }
  // EE_STATES_NBR of the employee's row of the company state; 0 when none.
  int32_t StateOfCompanyState(const zb::Variant& coState) {
    // Translates a CO_STATES_NBR into an EE_STATES_NBR, because reciprocal, SDI and level settings
    // name company states while the list and the rows use the employee's.
    if (coState.IsNull()) return 0;
    const zb::Variant nbr = eeStates_.Lookup("CO_STATES_NBR", coState, "EE_STATES_NBR");
    return zb::VarToIntOrZero(nbr);
  }
  int32_t LevelHomeState(TqxClientDataSet& line, int32_t home);
  // Stays put when the row is already current, which spares a locate on a row that may be in edit
  // mode, as in TakeSDI.
  bool PositionRow(int32_t state) {
    if (!rows_.IsEmpty() && rows_.FieldByName("PR_CHECK_NBR")->AsInteger() == run_.checkNbr &&
        rows_.FieldByName("EE_STATES_NBR")->AsInteger() == state)
      return true;
    return rows_.Locate("PR_CHECK_NBR;EE_STATES_NBR",
                        zb::VarArrayOf({zb::Variant(run_.checkNbr), zb::Variant(state)}), 0);
  }
  // Besides returning the key it leaves rows_ on the state's row, and both tax methods read and
  // edit that row right after the call.
  int32_t CompanyStateOf(int32_t state) {
    const zb::Variant co = EmployeeState(state, "CO_STATES_NBR");
    if (co.IsNull() || !PositionRow(state))
      throw EEmployeeStateNotSetup(
          "Employee #" + g2n::EmployeeNumber(run_.eeNbr) +
              " state integrity check failed! Please, reset all empty states and SUI states for "
              "the check to EE home state.",
          kTaxOrderHelp);
    return co.AsInteger();
  }
  void KeepRows();

  TqxPayrollCalculation& module_;
  TGrossToNetRun& run_;
  TqxClientDataSet& rows_;
  TqxClientDataSet& eeStates_;
  // Distinct, non-zero EE_STATES_NBR values, filled by Build and, for rows kept because of an
  // override, by KeepRows.
  std::vector<int32_t> list_;
};

// The state of a line that names none. The home state is the fallback at each point: no level set,
// a HOME_STATE_TYPE other than "O", or a level state for which no employee state is found.
int32_t TGrossToNetStates::LevelHomeState(TqxClientDataSet& line, int32_t home) {
  const char* keyField = nullptr;
  TqxClientDataSet* table = nullptr;
  if (!g2n::MostSpecificLevel(line, keyField, table)) return home;
  const zb::Variant key = g2n::Value(line, keyField);
  const zb::Variant type = table->Lookup(keyField, key, "HOME_STATE_TYPE");
  if (type.IsNull() || type.AsString() != "O") return home;
  const int32_t state = StateOfCompanyState(table->Lookup(keyField, key, "HOME_CO_STATES_NBR"));
  return state != 0 ? state : home;
}

// Collects the states in the order home, lines, reciprocal, SDI, then brings the PR_CHECK_STATES
// rows into step with the list.
void TGrossToNetStates::Build() {
  const TGrossToNetDataSets& ds = run_.dataSets;
  const zb::Variant homeValue =
      DM_EMPLOYEE()->GetEE()->Lookup("EE_NBR", zb::Variant(run_.eeNbr), "HOME_TAX_EE_STATES_NBR");
  const int32_t home = zb::VarToIntOrZero(homeValue);
  // Tested before the branch below, so an imported or calculator check needs a home state as well.
  if (home == 0 || EmployeeState(home, "CO_STATES_NBR").IsNull())
    throw EEmptyEEHomeState("Employee #" + g2n::EmployeeNumber(run_.eeNbr) +
                                " home state is empty! Check calculation has been stopped.",
                            kTaxOrderHelp);
  TakeLineSnapshot(run_);
  const bool asEntered = run_.import || run_.params.calculatorMode;
  // Checks taken as entered are limited to the state rows they already have; none is added,
  // deleted or zeroed.
  if (asEntered) {
    for (rows_.First(); !rows_.Eof(); rows_.Next())
      if (rows_.FieldByName("PR_CHECK_NBR")->AsInteger() == run_.checkNbr)
        Add(rows_.FieldByName("EE_STATES_NBR")->AsInteger());
    return;
  }
  Add(home);
  TqxClientDataSet& snapshot = *run_.lineSnapshot;
  for (snapshot.First(); !snapshot.Eof(); snapshot.Next()) {
    // A state on the line itself wins. Only a line without one asks its organisation level.
    const int32_t state = snapshot.FieldByName("EE_STATES_NBR")->IsNull()
                              ? LevelHomeState(snapshot, home)
                              : snapshot.FieldByName("EE_STATES_NBR")->AsInteger();
    if (run_.params.processingRun &&
        g2n::Position(ds.prCheckLines, "PR_CHECK_LINES_NBR",
                      snapshot.FieldByName("PR_CHECK_LINES_NBR")->AsInteger())) {
      // A processing run writes the resolved state back to the check line. The flag is held
      // cleared just for this edit.
      g2n::TShortfallIdleCleared idle;
      ds.prCheckLines.Edit();
      g2n::Set(ds.prCheckLines, "EE_STATES_NBR",
               state != 0 ? zb::Variant(state) : zb::Variant::Null());
      ds.prCheckLines.Post();
    }
    Add(state);
  }
  // Reciprocal states.
  for (int32_t state : std::vector<int32_t>(list_))
    Add(StateOfCompanyState(EmployeeState(state, "RECIPROCAL_CO_STATES_NBR")));
  // The states whose SDI applies.
  for (int32_t state : std::vector<int32_t>(list_)) {
    // Both loops walk a copy of list_, since Add may grow the list and invalidate its iterators.
    // Reciprocal states added just above are included here, so they need an SDI state too.
    const int32_t sdi = StateOfCompanyState(EmployeeState(state, "SDI_APPLY_CO_STATES_NBR"));
    if (sdi == 0)
      throw EEmployeeStateNotSetup(
          "Employee #" + g2n::EmployeeNumber(run_.eeNbr) + " does not have SDI state setup.",
          kTaxOrderHelp);
    Add(sdi);
  }
  KeepRows();
}

// Makes the check's rows match the list: surplus rows are deleted, kept ones zeroed and missing
// ones appended. The rows are read into a vector first because deleting and editing move the
// cursor.
void TGrossToNetStates::KeepRows() {
  struct Row {
    int32_t nbr;
    int32_t state;
    double override;
  };
  std::vector<Row> rows;
  for (rows_.First(); !rows_.Eof(); rows_.Next())
    if (rows_.FieldByName("PR_CHECK_NBR")->AsInteger() == run_.checkNbr)
      rows.push_back({rows_.FieldByName("PR_CHECK_STATES_NBR")->AsInteger(),
                      rows_.FieldByName("EE_STATES_NBR")->AsInteger(),
                      rows_.FieldByName("STATE_OVERRIDE_VALUE")->AsFloat()});
  for (const Row& row : rows) {
    if (!g2n::Position(rows_, "PR_CHECK_STATES_NBR", row.nbr)) continue;
    // A row outside the list survives if it holds a non-zero override value, and its state then
    // joins the list so that it is taxed like the others.
    if (!Listed(row.state) && row.override == 0) {
      rows_.Delete();
      continue;
    }
    Add(row.state);
    rows_.Edit();
    // The zeroes matter because TakeStateTax adds to STATE_TAX; without them a repeated pass would
    // count the tax of the last one again.
    for (const char* field :
         {"STATE_TAXABLE_WAGES", "STATE_TAX", "EE_SDI_TAXABLE_WAGES", "EE_SDI_TAX"})
      g2n::Set(rows_, field, zb::Variant(0.0));
    rows_.Post();
  }
  for (int32_t state : list_) {
    if (PositionRow(state)) continue;
    rows_.Append();
    g2n::Set(rows_, "PR_CHECK_NBR", zb::Variant(run_.checkNbr));
    g2n::Set(rows_, "PR_NBR", g2n::Value(run_.dataSets.prCheck, "PR_NBR"));
    g2n::Set(rows_, "EE_STATES_NBR", zb::Variant(state));
    for (const char* field : {"TAX_AT_SUPPLEMENTAL_RATE", "EXCLUDE_STATE", "EXCLUDE_SDI",
                              "EXCLUDE_SUI", "EXCLUDE_ADDITIONAL_STATE", "STATE_OVERRIDE_TYPE"})
      g2n::Set(rows_, field, zb::Variant("N"));
    rows_.Post();
  }
}

// For each listed state: calculate or override, store, then book against the net. An import keeps
// the amounts it brought and has only null ones filled.
void TGrossToNetStates::TakeSDI() {
  TqxClientDataSet& check = run_.dataSets.prCheck;
  const bool import = run_.import;
  for (int32_t state : list_) {
    const int32_t coState = CompanyStateOf(state);
    g2n::EnsureEditing(rows_);
    TSdiCheckResult r;
    if (!import || rows_.FieldByName("EE_SDI_TAXABLE_WAGES")->IsNull() ||
        rows_.FieldByName("EE_SDI_TAX")->IsNull()) {
      // The calculation asks for the next scheduled check date through the callback, so it does
      // not need the module itself.
      r = CalculateSDI(
          run_.checkNbr, coState, run_.dataSets, [this](char frequency, zb::TDateTime after) {
            return module_.GetNextScheduledCheckDateForFrequency(frequency, false, after);
          });
      if (check.FieldByName("CALCULATE_OVERRIDE_TAXES")->AsString() == "N" &&
          !rows_.FieldByName("EE_SDI_OVERRIDE")->IsNull()) {
        r.tax = rows_.FieldByName("EE_SDI_OVERRIDE")->AsFloat();
        TaxOrderOverrideFits(run_, r.tax);
      }
    }
    // CalculateSDI was given the same datasets, so the state's row is made current again before
    // anything is written.
    PositionRow(state);
    g2n::EnsureEditing(rows_);
    if (!import || rows_.FieldByName("EE_SDI_TAXABLE_WAGES")->IsNull()) {
      g2n::Set(rows_, "EE_SDI_TAXABLE_WAGES", zb::Variant(RoundToCents(r.taxableWages)));
      g2n::Set(rows_, "EE_SDI_GROSS_WAGES", zb::Variant(RoundToCents(r.grossWages)));
    }
    if (!import || rows_.FieldByName("EE_SDI_TAX")->IsNull())
      g2n::Set(rows_, "EE_SDI_TAX", zb::Variant(r.tax));
    double tax = RoundToCents(rows_.FieldByName("EE_SDI_TAX")->AsFloat());
    // Must come between reading and storing, as it may cut the tax. With 12.00 left and an SDI of
    // 20.00, the row gets a tax of 12.00 and a shortfall of 8.00.
    const double shortfall = TaxOrderBookWithShortfall(run_, tax);
    g2n::Set(rows_, "EE_SDI_TAX", zb::Variant(tax));
    g2n::Set(rows_, "EE_SDI_SHORTFALL", zb::Variant(shortfall));
    // Still null only when an import gave taxable but no gross wages; the taxable wages then serve
    // for both.
    if (rows_.FieldByName("EE_SDI_GROSS_WAGES")->IsNull())
      g2n::Set(rows_, "EE_SDI_GROSS_WAGES", g2n::Value(rows_, "EE_SDI_TAXABLE_WAGES"));
    rows_.Post();
  }
}

// Takes each state's own tax and, where the calculation returns one, an extra amount booked on
// another state's row. That is why STATE_TAX is added to here and not simply set.
void TGrossToNetStates::TakeStateTax() {
  TqxClientDataSet& check = run_.dataSets.prCheck;
  const bool import = run_.import;
  // The calculator keeps the check's state rows as they are: a second calculation starts
  // from 0 rather than adding this pass's tax to the last one's.
  if (run_.params.calculatorMode)
    for (int32_t state : list_)
      if (PositionRow(state)) {
        rows_.Edit();
        g2n::Set(rows_, "STATE_TAX", zb::Variant(0.0));
        rows_.Post();
      }
  for (int32_t state : list_) {
    const int32_t coState = CompanyStateOf(state);
    TStateTaxOfCheck r;
    if (!import || rows_.FieldByName("STATE_TAXABLE_WAGES")->IsNull() ||
        rows_.FieldByName("STATE_TAX")->IsNull()) {
      r = CalculateStateTax(module_, run_, coState);
      PositionRow(state);
      // Only type "A" replaces the calculated tax with the entered value at this point, and as
      // with the other taxes only while CALCULATE_OVERRIDE_TAXES is "N".
      if (check.FieldByName("CALCULATE_OVERRIDE_TAXES")->AsString() == "N" &&
          rows_.FieldByName("STATE_OVERRIDE_TYPE")->AsString() == "A") {
        r.tax = rows_.FieldByName("STATE_OVERRIDE_VALUE")->AsFloat();
        TaxOrderOverrideFits(run_, r.tax);
      }
    }
    // Noted before the row is written, because it decides twice: which amount is booked, and
    // whether it is added to the field or replaces it.
    const bool taxWasNull = rows_.FieldByName("STATE_TAX")->IsNull();
    double tax =
        import && !taxWasNull ? rows_.FieldByName("STATE_TAX")->AsFloat() : RoundToCents(r.tax);
    const double shortfall = TaxOrderBookWithShortfall(run_, tax);
    g2n::EnsureEditing(rows_);
    if (!import || rows_.FieldByName("STATE_TAXABLE_WAGES")->IsNull())
      g2n::Set(rows_, "STATE_TAXABLE_WAGES", zb::Variant(RoundToCents(r.taxableWages)));
    // Adding preserves an amount already placed here by another state. If an earlier state put
    // 12.00 on this row and its own tax is 30.00, the row ends at 42.00. A tax given by an import
    // is replaced by the amount booked.
    g2n::Set(
        rows_, "STATE_TAX",
        zb::Variant(!import || taxWasNull ? rows_.FieldByName("STATE_TAX")->AsFloat() + tax : tax));
    g2n::Set(rows_, "STATE_SHORTFALL", zb::Variant(shortfall));
    g2n::Set(rows_, "STATE_GROSS_WAGES", g2n::Value(rows_, "STATE_TAXABLE_WAGES"));
    rows_.Post();
    if (r.reciprocalTax == 0 || r.reciprocalEeStatesNbr == 0) continue;
    // The reciprocal state's extra amount is added to that state's row.
    if (!PositionRow(r.reciprocalEeStatesNbr)) continue;
    // Whatever the net cannot bear of this amount is dropped without a shortfall: with 5.00 left
    // and 8.00 due, 5.00 is added to the row and the net becomes 0.
    double amount = RoundToCents(r.reciprocalTax);
    if (amount > run_.net && !AllowNegativeNet()) {
      amount = run_.net;
      run_.net = 0;
    } else {
      run_.net -= amount;
    }
    rows_.Edit();
    g2n::Set(rows_, "STATE_TAX",
             zb::Variant(rows_.FieldByName("STATE_TAX")->AsFloat() + RoundToCents(amount)));
    rows_.Post();
  }
}

}  // namespace

// The table lists the levels from narrowest to widest, so the first one set on the line wins. When
// none is set the output arguments are left untouched.
bool g2n::MostSpecificLevel(TqxClientDataSet& line, const char*& keyField,
                            TqxClientDataSet*& table) {
  TDM_CLIENT& company = *DM_COMPANY();
  const std::pair<const char*, TqxClientDataSet*> levels[] = {
      {"CO_TEAM_NBR", company.GetCO_TEAM()},
      {"CO_DEPARTMENT_NBR", company.GetCO_DEPARTMENT()},
      {"CO_BRANCH_NBR", company.GetCO_BRANCH()},
      {"CO_DIVISION_NBR", company.GetCO_DIVISION()}};
  for (const auto& [field, levelTable] : levels) {
    // FindField comes first so that a dataset lacking the field can be passed as well. Only the
    // table of the level found is opened.
    if (!line.FindField(field) || line.FieldByName(field)->IsNull()) continue;
    RemoteServerDataModule::OpenDataSet(*levelTable, "ALL");
    keyField = field;
    table = levelTable;
    return true;
  }
  return false;
}

// SDI always precedes State, which TakeGrossToNetTaxes relies on. Examples as
// statesFirst/localsFirst: N/Y gives Locals, SDI, Federal, State, SUI; Y/Y gives SDI, State, SUI,
// Locals, Federal; S/N gives SDI, SUI, State, Federal, Locals.
std::vector<TGrossToNetTaxStep> GrossToNetTaxOrder(const AnsiString& statesFirst,
                                                   const AnsiString& localsFirst) {
  using Step = TGrossToNetTaxStep;
  std::vector<Step> order;
  if (localsFirst == "Y" && statesFirst == "N") order.push_back(Step::Locals);
  order.push_back(Step::SDI);
  if (statesFirst == "N") order.push_back(Step::Federal);
  if (statesFirst == "S") order.push_back(Step::SUI);
  order.push_back(Step::State);
  if (statesFirst == "Y") order.push_back(Step::SUI);
  if (statesFirst != "N") {
    if (localsFirst == "Y") order.push_back(Step::Locals);
    order.push_back(Step::Federal);
  }
  if (statesFirst == "N") order.push_back(Step::SUI);
  if (localsFirst == "N") order.push_back(Step::Locals);
  return order;
}

// Gives later steps a copy of the check lines to walk while they edit, append or delete the real
// ones. It leaves prCheckLines at its end, so callers have to position it again.
void TakeLineSnapshot(TGrossToNetRun& run) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  // The previous snapshot is given up here, so no reference to it may be held across this call.
  run.lineSnapshot = nullptr;
  CopyDataSetStructure(nullptr, run.lineSnapshot, lines);
  TqxClientDataSet& snapshot = *run.lineSnapshot;
  std::vector<std::pair<zb::TzbField*, zb::TzbField*>> fields;
  for (size_t i = 0; i < lines.FieldCount(); ++i) {
    zb::TzbField* from = lines.Field(i);
    zb::TzbField* to = snapshot.FindField(from->FieldName());
    // Pairs are resolved once, ahead of the row loop. Fields that are not stored, or that the copy
    // lacks, are left out.
    if (from->IsStored() && to) fields.emplace_back(from, to);
  }
  for (lines.First(); !lines.Eof(); lines.Next()) {
    snapshot.Append();
    for (const auto& [from, to] : fields) to->SetValue(from->Value());
    snapshot.Post();
  }
}

void TakeGrossToNetTaxes(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  // Only a check whose amounts are fully calculated takes deductions ahead of the taxes. These
  // calls pass true; TakeDeductionsOfPass makes the matching calls with false after the taxes.
  const bool plain = !AllowNegativeNet() && !run.import && !run.params.calculatorMode;
  if (plain) {
    ResetDeductionLines(run, true);
    DeductSortedLines(module, run, true);
  }
  TakeFicaTax(module, run,
              {&CalculateOASDI, "OR_CHECK_OASDI", "EE_OASDI_TAXABLE_WAGES", "EE_OASDI_GROSS_WAGES",
               "EE_OASDI_TAX", "EE_OASDI_TAXABLE_TIPS"});
  TakeFicaTax(module, run,
              {&CalculateMedicare, "OR_CHECK_MEDICARE", "EE_MEDICARE_TAXABLE_WAGES",
               "EE_MEDICARE_GROSS_WAGES", "EE_MEDICARE_TAX", nullptr});
  TakeBackupWithholding(run);
  TqxClientDataSet& co = *DM_COMPANY()->GetCO();
  const auto nextCheckDate = [&module](char frequency, zb::TDateTime after) {
    return module.GetNextScheduledCheckDateForFrequency(frequency, false, after);
  };
  // Created anew in each pass, so the list starts empty and follows the lines as they now stand.
  TGrossToNetStates states(module, run);
  for (TGrossToNetTaxStep step :
       GrossToNetTaxOrder(co.FieldByName("CALCULATE_STATES_FIRST")->AsString(),
                          co.FieldByName("CALCULATE_LOCALS_FIRST")->AsString())) {
    switch (step) {
      case TGrossToNetTaxStep::Locals:
        CalculateCheckLocals(run, nextCheckDate);
        break;
      case TGrossToNetTaxStep::SDI:
        // Built here because SDI is the first step that needs the states; the State step reuses
        // the same list.
        states.Build();
        states.TakeSDI();
        break;
      case TGrossToNetTaxStep::Federal:
        CalculateFederalAndEIC(module, run);
        break;
      case TGrossToNetTaxStep::State:
        states.TakeStateTax();
        break;
      case TGrossToNetTaxStep::SUI:
        CalculateCheckSUI(run);
        break;
    }
  }
}

}  // namespace qx
