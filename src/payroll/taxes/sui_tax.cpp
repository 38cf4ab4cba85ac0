// The SUI of a check over the run's datasets; see sui_tax.h.
#include "payroll/taxes/sui_tax.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "data/datasets/shadow_dataset.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/taxes/historical_taxes.h"
#include "payroll/taxes/sdi_sui_local_fields.h"
#include "payroll/taxes/sui_kernel.h"
#include "payroll/taxes/view_records_walk.h"

namespace qx {

namespace {

constexpr int32_t kSuiHelpContext = 1000002;

// What the routine knows about another company SUI of a stored row.
struct SuiOfRow {
  // RowSui fills these from the CO_SUI, SY_SUI and SY_STATES rows behind the stored row, so that
  // the reciprocity tests can compare its state, payer side and state rule with those of the SUI
  // being calculated.
  int32_t syStatesNbr = 0;
  AnsiString payerType;
  AnsiString stateRule;  // SUI_RECIPROCATE of its state
};

// One calculation for one SUI, check and payer side. Run fills the members from top to bottom and
// the helpers read them without checks, so a helper moved ahead of the assignments it needs would
// work with zeros. Results of the year-to-date walk also stay in members, which is why an instance
// serves a single Run.
class SuiCalculation {
 public:
  SuiCalculation(int32_t checkNbr, int32_t coSuiNbr, bool forEmployer,
                 const TGrossToNetDataSets& ds)
      : checkNbr_(checkNbr),
        coSuiNbr_(coSuiNbr),
        forEmployer_(forEmployer),
        ds_(ds),
        hist_(HistoricalTaxes()) {}

  // With ignoreToDateAmounts the wages earned earlier count as zero, but the true-up at the end
  // still reads the stored rows of the year. disableShortfalls is only handed on to that true-up.
  TSuiCheckResult Run(bool ignoreToDateAmounts, bool disableShortfalls);

 private:
  // The table returned has one cursor that all methods of this class move. Code that reads fields
  // after calling a helper must locate its record again first.
  TqxClientDataSet& Hist(const char* table) { return *hist_->Table(table); }
  // The employee's stored SUI rows of the year ("EESUITaxes") on the custom client view.
  zb::Ref<TqxClientDataSet> StoredSuiRows(const AnsiString& columns, const AnsiString& order,
                                          const AnsiString& filter);
  SuiOfRow RowSui(int32_t coSuiNbr);
  double SumPriorWages(TqxClientDataSet& rows, bool employerSide);
  double PayrollChecksWages(const std::vector<int32_t>& samePerson);
  double TemplateWages(const zb::Variant& person, int32_t coNbr);
  double GrossOfLines();
  double TrueUp(bool disableShortfalls);

  const int32_t checkNbr_, coSuiNbr_;
  const bool forEmployer_;
  const TGrossToNetDataSets& ds_;
  zb::Ref<TDM_HISTORICAL_TAXES> hist_;
  // Keys resolved once by Run. coStatesNbr_ is the company's state record and syStatesNbr_ the
  // system's record for the same state code; exemption tables are searched by the latter, employee
  // states by the former.
  int32_t sySuiNbr_ = 0, coStatesNbr_ = 0, syStatesNbr_ = 0, prNbr_ = 0, eeNbr_ = 0;
  int32_t eeStatesNbr_ = 0;
  AnsiString stateRule_, clientReciprocates_, checkReciprocates_;
  zb::TDateTime checkDate_ = 0;
  // Gross and taxable wages of the last stored row of this same SUI, left by SumPriorWages for
  // SuiTaxableWages. Both stay 0 when there is no such row or the to-date amounts are ignored.
  double lastGross_ = 0, lastTaxable_ = 0;
};

// The caller's filter is placed inside the query's own condition, so a non-empty one has to end
// with "and", as TrueUp's does. eeNbr_, prNbr_ and checkDate_ must be set before the call.
zb::Ref<TqxClientDataSet> SuiCalculation::StoredSuiRows(const AnsiString& columns,
                                                        const AnsiString& order,
                                                        const AnsiString& filter) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("EESUITaxes");
  query->SetMacro("Columns", columns);
  query->SetMacro("Order", order);
  query->SetMacro("Filter", filter);
  query->SetIntegerParam("EENbr", eeNbr_);
  query->SetIntegerParam("PrNbr", prNbr_);
  query->SetDateParam("StartDate", zb::GetBeginYear(checkDate_));
  // DateOf drops the time of day, leaving a plain date for the last day of the check's year.
  query->SetDateParam("EndDate", zb::DateOf(zb::GetEndYear(checkDate_)));
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  return view;
}

// Resolves a company SUI to its system SUI and that one's state. The Locate leaves SY_SUI on the
// other SUI's record, so Run has to find its own record again after the year-to-date walks.
SuiOfRow SuiCalculation::RowSui(int32_t coSuiNbr) {
  TqxClientDataSet& coSui = Hist("CO_SUI");
  const zb::Variant sySui = coSui.Lookup("CO_SUI_NBR", zb::Variant(coSuiNbr), "SY_SUI_NBR");
  // A row whose SUI cannot be resolved stops the calculation; skipping it would leave wages out of
  // the year to date without notice and change the taxable part of this check.
  if (zb::VarIsClear(sySui))
    throw EInconsistentData("Failed to find CO_SUI with NBR= " + std::to_string(coSuiNbr),
                            kSuiHelpContext);
  TqxClientDataSet& sySuis = Hist("SY_SUI");
  if (!sySuis.Locate("SY_SUI_NBR", sySui, 0))
    throw EInconsistentData("Failed to find SY_SUI with NBR= " + sySui.AsString(), kSuiHelpContext);
  SuiOfRow r;
  r.syStatesNbr = sySuis.FieldByName("SY_STATES_NBR")->AsInteger();
  r.payerType = sySuis.FieldByName("EE_ER_OR_EE_OTHER_OR_ER_OTHER")->AsString();
  r.stateRule = zb::VarToStr(
      Hist("SY_STATES").Lookup("SY_STATES_NBR", zb::Variant(r.syStatesNbr), "SUI_RECIPROCATE"));
  return r;
}

// Rows of this SUI count with their gross wages, rows of a reciprocating SUI with their taxable
// wages. With own rows of 1000 and 800 gross and a reciprocating row of 500 taxable, the sum is
// 2300 and lastGross_ ends as 800.
double SuiCalculation::SumPriorWages(TqxClientDataSet& rows, bool employerSide) {
  double sum = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const int32_t rowSui = rows.FieldByName("CO_SUI_NBR")->AsInteger();
    if (rowSui == coSuiNbr_) {
      sum += rows.FieldByName("SUI_GROSS_WAGES")->AsFloat();
      // Overwritten by each own row, so the last one in view order stays. Run sorts by
      // PR_CHECK_SUI_NBR, which makes it the row with the highest number; another order would
      // change what SuiTaxableWages receives.
      lastGross_ = rows.FieldByName("SUI_GROSS_WAGES")->AsFloat();
      lastTaxable_ = rows.FieldByName("SUI_TAXABLE_WAGES")->AsFloat();
      continue;
    }
    // Both the check and the client must say "Y" before wages of another SUI count. The test also
    // spares the lookups of RowSui, and it is why the first two members below can be plain true.
    if (checkReciprocates_ != "Y" || clientReciprocates_ != "Y") continue;
    const SuiOfRow other = RowSui(rowSui);
    const TSuiReciprocity r{true, true, other.syStatesNbr != syStatesNbr_, stateRule_,
                            other.stateRule};
    if (SuiStoredRowReciprocates(r, other.payerType, employerSide))
      sum += rows.FieldByName("SUI_TAXABLE_WAGES")->AsFloat();
  }
  return sum;
}

// Adds the wages of the person's earlier checks in this same payroll, which are taken from the
// run's datasets and not from the stored rows. Checks are collected first and their SUI rows in a
// second single pass, so the SUI dataset is not searched once per check.
double SuiCalculation::PayrollChecksWages(const std::vector<int32_t>& samePerson) {
  // The person's checks of the payroll before this one, in the clone's order.
  struct CountedCheck {
    int32_t number;
    bool reciprocates;
  };
  std::vector<CountedCheck> counted;
  zb::Ref<TqxClientDataSet> checks = TqxClientDataSet::GetClonedDataSet(ds_.prCheck, "SuiWalk");
  // The field belongs to the clone and gives the value of whatever record the walk stands on, so
  // it is looked up once and read inside the callback.
  const zb::TzbField* reciprocateField = checks->FieldByName("RECIPROCATE_SUI");
  ForEachEarlierCheckOfPerson(*checks, checkNbr_, prNbr_, samePerson, [&](int32_t number) {
    counted.push_back({number, reciprocateField->AsString() == "Y"});
  });
  if (counted.empty()) return 0;

  // Their SUI rows, gathered in one pass, first to last in the clone's order.
  struct SuiRow {
    int32_t coSuiNbr;
    double grossWages;
  };
  std::unordered_map<int32_t, std::vector<SuiRow>> rowsOfCheck;
  // Every counted check gets an entry, even if it has no SUI rows. The walk below uses the keys to
  // ignore rows of other checks, and the summing loop can dereference find without testing for the
  // end.
  for (const CountedCheck& c : counted) rowsOfCheck.try_emplace(c.number);
  zb::Ref<TqxClientDataSet> suis = TqxClientDataSet::GetClonedDataSet(ds_.prCheckSUI, "SuiWalk");
  {
    const zb::TzbField* rowCheck = suis->FieldByName("PR_CHECK_NBR");
    const zb::TzbField* rowSui = suis->FieldByName("CO_SUI_NBR");
    const zb::TzbField* rowGross = suis->FieldByName("SUI_GROSS_WAGES");
    ForEachViewRecord(*suis, [&] {
      const auto rows = rowsOfCheck.find(rowCheck->AsInteger());
      if (rows != rowsOfCheck.end())
        rows->second.push_back({rowSui->AsInteger(), rowGross->AsFloat()});
      return true;
    });
  }

  double sum = 0;
  // Summing follows the order of the checks, then of their rows. Unlike the stored rows, a
  // reciprocating row here adds its gross wages, and the reciprocity flag is that of the earlier
  // check, not of the one being calculated.
  for (const CountedCheck& c : counted) {
    for (const SuiRow& row : rowsOfCheck.find(c.number)->second) {
      const SuiOfRow other = RowSui(row.coSuiNbr);
      // The payer side is tested before anything else, so an employee SUI never collects wages
      // from employer rows here. A row of this SUI passes, since Run has already matched its side
      // with forEmployer_.
      if (EmployerSUIType(other.payerType) != forEmployer_) continue;
      const TSuiReciprocity r{c.reciprocates, clientReciprocates_ == "Y",
                              other.syStatesNbr != syStatesNbr_, stateRule_, other.stateRule};
      if (row.coSuiNbr == coSuiNbr_ || SuiPayrollRowReciprocates(r)) sum += row.grossWages;
    }
  }
  return sum;
}

// Asks for the person's wages under this SUI outside the rows gathered so far. Only the first row
// of the answer is used, and an empty answer counts as 0. The same company number goes into both
// company parameters.
double SuiCalculation::TemplateWages(const zb::Variant& person, int32_t coNbr) {
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create("SuiTemplate");
  query->SetMacro("Filter", "");
  query->SetMacro("Status", "'P', 'V'");
  query->SetIntegerParam("CONbr", coNbr);
  query->SetIntegerParam("CONbrForPM", coNbr);
  query->SetParam("CLPersonNbr", person);
  query->SetIntegerParam("RecordNbr", coSuiNbr_);
  query->SetIntegerParam("EENbr", eeNbr_);
  query->SetIntegerParam("Act", 2);
  query->SetIntegerParam("PayrollNbr", prNbr_);
  query->SetDateParam("BeginDate", zb::GetBeginYear(checkDate_));
  query->SetDateParam("EndDate", zb::DateOf(zb::GetEndYear(checkDate_)));
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  view->First();
  return view->Eof() ? 0.0 : view->FieldByName("GROSS_WAGE")->AsFloat();
}

// Builds the wages of this check from its lines: each line is tested for state, code type, system
// exemption and client exclusion in turn, and what passes is added with its sign. The result can
// be lowered by M1 lines, which are subtracted.
double SuiCalculation::GrossOfLines() {
  TqxClientDataSet& eeStates = Hist("EE_STATES");
  TqxClientDataSet& eds = Hist("CL_E_DS");
  TqxClientDataSet& sySui = Hist("SY_SUI");
  sySui.Locate("SY_SUI_NBR", zb::Variant(sySuiNbr_), 0);
  // When this flag is "Y" the SUI is based on hours, so the sum takes HOURS_OR_PIECES instead of
  // AMOUNT and the figure returned as gross wages is a number of hours or pieces.
  const bool hourBased = sySui.FieldByName("USE_MISC_TAX_RETURN_CODE")->AsString() == "Y";
  int32_t group = 0;
  TqxClientDataSet* groupCodes = nullptr;
  if (hourBased) {
    TqxClientDataSet& groups = *DM_CLIENT()->GetCL_E_D_GROUPS();
    EnsureDataSetOpen(groups);
    // A client group of this name, if present, decides which codes contribute hours. Without it
    // the lookup gives 0 and the fixed list kHourTypes is used instead.
    group = zb::VarToIntOrZero(groups.Lookup("NAME", zb::Variant("Oregon"), "CL_E_D_GROUPS_NBR"));
    groupCodes = DM_CLIENT()->GetCL_E_D_GROUP_CODES();
    EnsureDataSetOpen(*groupCodes);
  }
  const int32_t home = zb::VarToIntOrZero(
      Hist("EE").Lookup("EE_NBR", zb::Variant(eeNbr_), "HOME_TAX_EE_STATES_NBR"));
  // An employee state may direct its SUI to a different company state. A line belongs here when
  // that target, not the state of the line itself, equals coStatesNbr_.
  const auto applies = [&](int32_t eeStatesNbr) {
    return zb::VarToIntOrZero(eeStates.Lookup("EE_STATES_NBR", zb::Variant(eeStatesNbr),
                                              "SUI_APPLY_CO_STATES_NBR")) == coStatesNbr_;
  };
  double gross = 0;
  zb::Ref<TqxClientDataSet> lines = TqxClientDataSet::GetClonedDataSet(ds_.prCheckLines, "Sui");
  // Every line of the payroll is read, the check's own are few: no scroll per line, the
  // check number's field found once.
  const zb::TzbField* lineCheck = lines->FieldByName("PR_CHECK_NBR");
  ForEachViewRecord(*lines, [&] {
    if (lineCheck->AsInteger() != checkNbr_) return true;
    const int32_t suiState = lines->FieldByName("EE_SUI_STATES_NBR")->AsInteger();
    const int32_t lineState = lines->FieldByName("EE_STATES_NBR")->AsInteger();
    // The line's SUI state wins, then its tax state, then the employee's home state, 0 meaning not
    // set. With SUI state 0, line state 12 and home 7, state 12 is tested and 7 is never looked
    // at.
    if (!applies(suiState ? suiState : lineState ? lineState : home)) return true;
    const zb::Variant ed = lines->FieldByName("CL_E_DS_NBR")->Value();
    const AnsiString codeType = zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
    const bool ernev = zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "DESCRIPTION")) == "ERNEV";
    // Only earning or sheltered codes count, with one exception: an M1 code described as "ERNEV"
    // under system SUI 118 is let through, to be subtracted below.
    if (!EarningOrShelteredType(codeType) && !(sySuiNbr_ == 118 && codeType == "M1" && ernev))
      return true;
    if (zb::VarToStr(Hist("SY_STATE_EXEMPTIONS")
                         .Lookup("SY_STATES_NBR;E_D_CODE_TYPE",
                                 zb::VarArrayOf({zb::Variant(syStatesNbr_), zb::Variant(codeType)}),
                                 forEmployer_ ? "EXEMPT_EMPLOYER_SUI" : "EXEMPT_EMPLOYEE_SUI")) ==
        "Y")
      return true;
    // The client's own exclusion of the code comes on top of the system exemption. An E7 code
    // described as "ERNEV" ignores it for system SUIs 118 and 223, though not the system exemption
    // above.
    if (zb::VarToStr(Hist("CL_E_D_STATE_EXMPT_EXCLD")
                         .Lookup("SY_STATES_NBR;CL_E_DS_NBR",
                                 zb::VarArrayOf({zb::Variant(syStatesNbr_), ed}),
                                 forEmployer_ ? "EMPLOYER_EXEMPT_EXCLUDE_SUI"
                                              : "EMPLOYEE_EXEMPT_EXCLUDE_SUI")) == "X" &&
        !((sySuiNbr_ == 118 || sySuiNbr_ == 223) && codeType == "E7" && ernev))
      return true;
    const zb::Variant amount = lines->FieldByName("AMOUNT")->Value();
    // This branch comes before the hour test, so an M1 line takes its amount off even for an
    // hour-based SUI. For a SUI on amounts, earnings of 1000 and an M1 of 50 leave 950.
    if (codeType == "M1") {
      gross -= zb::VarToFloatOrZero(amount);
    } else if (!hourBased) {
      gross += SignedAmount(codeType, amount);
    } else {
      static constexpr const char* kHourTypes[] = {"EA", "EB", "EF", "EG", "E%", "EI", "EJ", "EZ"};
      const bool counted = group != 0
                               ? groupCodes->Locate("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                                    zb::VarArrayOf({zb::Variant(group), ed}), 0)
                               : std::find(std::begin(kHourTypes), std::end(kHourTypes),
                                           codeType) != std::end(kHourTypes);
      if (counted) gross += SignedAmount(codeType, lines->FieldByName("HOURS_OR_PIECES")->Value());
    }
    return true;
  });
  return gross;
}

// One stored version of the company or system SUI.
struct SuiVersionRow {
  // Company versions fill only the rate, system versions only the other amounts; the rest stay 0.
  // TrueUp therefore reads one list of each kind side by side.
  zb::TDateTime effective = 0;
  double rate = 0, globalRate = 0, maximumWage = 0, futureRate = 0, futureFee = 0;
};

// Never returns an empty list, which MoveSuiVersion relies on when it indexes without a check.
// asOf must already stand on the wanted record, as it supplies the single row when no versions are
// stored.
std::vector<SuiVersionRow> LoadSuiVersions(const std::string& request, bool system,
                                           TqxClientDataSet& asOf) {
  zb::Ref<TqxClientDataSet> history = GetHistoryView();
  history->Close();
  history->DataRequestByName(request);
  history->Open();
  // MoveSuiVersion needs ascending effective dates. Creation date as the second key puts the
  // newest of several versions with one effective date last, and that is the one the cursor
  // settles on.
  history->ForceIndexFieldNames("EFFECTIVE_DATE;CREATION_DATE");
  std::vector<SuiVersionRow> out;
  const auto row = [system](TqxClientDataSet& d, zb::TDateTime effective) {
    SuiVersionRow v;
    v.effective = effective;
    if (system) {
      v.globalRate = d.FieldByName("GLOBAL_RATE")->AsFloat();
      v.maximumWage = d.FieldByName("MAXIMUM_WAGE")->AsFloat();
      v.futureRate = d.FieldByName("FUTURE_DEFAULT_RATE")->AsFloat();
      v.futureFee = d.FieldByName("FUTURE_MAXIMUM_WAGE")->AsFloat();
    } else {
      v.rate = d.FieldByName("RATE")->AsFloat();
    }
    return v;
  };
  for (history->First(); !history->Eof(); history->Next())
    out.push_back(row(*history, history->FieldByName("EFFECTIVE_DATE")->AsFloat()));
  // A record without stored versions is read as it stands today.
  if (out.empty()) out.push_back(row(asOf, 0));
  return out;
}

// The cursor rule of the true-up: forward while effective by the moment and not at the
// end, then one back when past it; never back further.
void MoveSuiVersion(const std::vector<SuiVersionRow>& versions, size_t& pos, zb::TDateTime moment) {
  while (pos + 1 < versions.size() && versions[pos].effective <= moment) ++pos;
  if (versions[pos].effective > moment && pos > 0) --pos;
}

// Goes through the year's stored rows of this SUI and hands each one's taxable wages and tax to
// the kernel along with the rates in force at its check date. The kernel turns the total into the
// amount Run adds to the tax.
double SuiCalculation::TrueUp(bool disableShortfalls) {
  TqxClientDataSet& coSui = Hist("CO_SUI");
  // Both tables must stand on this SUI before the versions are loaded, because LoadSuiVersions may
  // read its fallback row from them.
  coSui.Locate("CO_SUI_NBR", zb::Variant(coSuiNbr_), 0);
  TqxClientDataSet& sySui = Hist("SY_SUI");
  sySui.Locate("SY_SUI_NBR", zb::Variant(sySuiNbr_), 0);
  const std::vector<SuiVersionRow> company =
      LoadSuiVersions("AUDIT=CO_SUI_PROV,NO=" + std::to_string(coSuiNbr_), false, coSui);
  const std::vector<SuiVersionRow> system =
      LoadSuiVersions("AUDIT=SY_SUI_PROV,NO=" + std::to_string(sySuiNbr_), true, sySui);
  zb::Ref<TqxClientDataSet> view =
      StoredSuiRows("S.SUI_TAXABLE_WAGES, S.SUI_TAX, P.CHECK_DATE", "",
                    "S.CO_SUI_NBR=" + std::to_string(coSuiNbr_) + " and");
  TSuiTrueUp t;
  size_t c = 0, s = 0;
  for (view->First(); !view->Eof(); view->Next()) {
    // One day less one minute takes the check date to 23:59, so a version that takes effect during
    // that day already applies. Day 45000 becomes about 45000.9993.
    const zb::TDateTime moment = view->FieldByName("CHECK_DATE")->AsFloat() + 1 - 1.0 / 1440;
    MoveSuiVersion(company, c, moment);
    MoveSuiVersion(system, s, moment);
    const SuiVersionRow& sv = system[s];
    AddSuiTrueUpRecord(t, view->FieldByName("SUI_TAXABLE_WAGES")->AsFloat(),
                       view->FieldByName("SUI_TAX")->AsFloat(), sv.globalRate, company[c].rate,
                       sv.maximumWage, sv.futureRate, sv.futureFee);
  }
  return SuiTrueUpAdjustment(t, disableShortfalls);
}

// Checks the set-up first, then measures wages, then settles the tax. The order of the returns
// matters: early ones leave all three amounts at 0, later ones keep the wages and change only the
// tax.
TSuiCheckResult SuiCalculation::Run(bool ignoreToDateAmounts, bool disableShortfalls) {
  TSuiCheckResult r;
  TqxClientDataSet& coSui = Hist("CO_SUI");
  if (!coSui.Locate("CO_SUI_NBR", zb::Variant(coSuiNbr_), 0) ||
      zb::VarIsClear(coSui.FieldByName("SY_SUI_NBR")->Value())) {
    // The historical table has no usable row here, so the description for the message is taken
    // from the client's own table.
    TCO_SUI& clientSui = *DM_COMPANY()->GetCO_SUI();
    EnsureDataSetOpen(clientSui);
    throw EInconsistentData(
        "Company SUI " +
            zb::VarToStr(clientSui.Lookup("CO_SUI_NBR", zb::Variant(coSuiNbr_), "DESCRIPTION")) +
            " Effective Date is later than Check Date.",
        kSuiHelpContext);
  }
  sySuiNbr_ = coSui.FieldByName("SY_SUI_NBR")->AsInteger();
  coStatesNbr_ = coSui.FieldByName("CO_STATES_NBR")->AsInteger();
  const AnsiString taxReturnCode = coSui.FieldByName("TAX_RETURN_CODE")->AsString();
  const zb::Variant companyRate = coSui.FieldByName("RATE")->Value();
  const bool finalReturn = coSui.FieldByName("FINAL_TAX_RETURN")->AsString() == "Y";
  TqxClientDataSet& sySui = Hist("SY_SUI");
  if (!sySui.Locate("SY_SUI_NBR", zb::Variant(sySuiNbr_), 0) ||
      zb::VarIsClear(sySui.FieldByName("EE_ER_OR_EE_OTHER_OR_ER_OTHER")->Value()))
    throw EInconsistentData("Company SUI " + coSui.FieldByName("DESCRIPTION")->AsString() +
                                " doesn't have a reference to system SUI.",
                            kSuiHelpContext);
  // A SUI of the other payer side is not an error: the result is simply zero, so a caller may ask
  // for either side.
  if (EmployerSUIType(sySui.FieldByName("EE_ER_OR_EE_OTHER_OR_ER_OTHER")->AsString()) !=
      forEmployer_)
    return r;

  TCO_STATES& clientStates = *DM_COMPANY()->GetCO_STATES();
  EnsureDataSetOpen(clientStates);
  const AnsiString state =
      zb::VarToStr(clientStates.Lookup("CO_STATES_NBR", zb::Variant(coStatesNbr_), "STATE"));
  TqxClientDataSet& syStates = Hist("SY_STATES");
  syStatesNbr_ = zb::VarToIntOrZero(syStates.Lookup("STATE", zb::Variant(state), "SY_STATES_NBR"));
  stateRule_ = zb::VarToStr(syStates.Lookup("STATE", zb::Variant(state), "SUI_RECIPROCATE"));
  zb::Ref<TqxClientDataSet> check = TqxClientDataSet::GetClonedDataSet(ds_.prCheck, "Sui");
  if (!check->Locate("PR_CHECK_NBR", zb::Variant(checkNbr_), 0))
    throw EInconsistentData("PR_CHECK record #" + std::to_string(checkNbr_) + " is not found",
                            kSuiHelpContext);
  prNbr_ = check->FieldByName("PR_NBR")->AsInteger();
  eeNbr_ = check->FieldByName("EE_NBR")->AsInteger();
  checkReciprocates_ = check->FieldByName("RECIPROCATE_SUI")->AsString();
  checkDate_ = zb::VarToFloatOrZero(ds_.pr.Lookup("PR_NBR", zb::Variant(prNbr_), "CHECK_DATE"));
  const int32_t coNbr = zb::VarToIntOrZero(ds_.pr.Lookup("PR_NBR", zb::Variant(prNbr_), "CO_NBR"));

  TqxClientDataSet& eeStates = Hist("EE_STATES");
  if (!eeStates.Locate("EE_NBR;SUI_APPLY_CO_STATES_NBR",
                       zb::VarArrayOf({zb::Variant(eeNbr_), zb::Variant(coStatesNbr_)}), 0))
    throw EInconsistentData("Employee #" + TaxEmployeeNumber(Hist("EE"), eeNbr_) +
                                " does not have " + state + " state setup. Can not calculate SUI.",
                            kSuiHelpContext);
  eeStatesNbr_ = eeStates.FieldByName("EE_STATES_NBR")->AsInteger();
  const AnsiString eeSui = eeStates.FieldByName("EE_SUI_EXEMPT_EXCLUDE")->AsString();
  const AnsiString erSui = eeStates.FieldByName("ER_SUI_EXEMPT_EXCLUDE")->AsString();
  const AnsiString eeSdi = eeStates.FieldByName("EE_SDI_EXEMPT_EXCLUDE")->AsString();
  const AnsiString erSdi = eeStates.FieldByName("ER_SDI_EXEMPT_EXCLUDE")->AsString();
  // Tells whether the employee's setting for this payer side is the given letter. System SUIs 90
  // (employer) and 89 (employee) also obey the SDI setting. "E" ends the calculation with no wages
  // at all, while "X" is tested later and keeps the wages but clears the tax.
  const auto sideLetter = [&](const char* letter) {
    return forEmployer_ ? (erSui == letter || (sySuiNbr_ == 90 && erSdi == letter))
                        : (eeSui == letter || (sySuiNbr_ == 89 && eeSdi == letter));
  };
  if (zb::VarToStr(
          Hist("CO_STATES").Lookup("CO_STATES_NBR", zb::Variant(coStatesNbr_), "SUI_EXEMPT")) ==
          "Y" ||
      sySui.FieldByName("SUI_ACTIVE")->AsString() == "N" || finalReturn || sideLetter("E"))
    return r;

  const std::vector<int32_t> samePerson = TaxSamePersonList(eeNbr_);
  TCL& cl = *DM_CLIENT()->GetCL();
  EnsureDataSetOpen(cl);
  cl.First();
  // Without a client record this is empty, which is neither "Y" nor "N": wages of other SUIs do
  // not count, and the true-up is left out as well.
  clientReciprocates_ = cl.Eof() ? AnsiString() : cl.FieldByName("RECIPROCATE_SUI")->AsString();

  r.grossWages = GrossOfLines();

  double ytd = 0;
  if (!ignoreToDateAmounts) {
    zb::Ref<TqxClientDataSet> view = StoredSuiRows(
        "S.PR_CHECK_SUI_NBR, S.CO_SUI_NBR, S.SUI_GROSS_WAGES, S.SUI_TAXABLE_WAGES, "
        "S.SUI_TAX, P.CHECK_DATE, P.PR_NBR",
        "order by S.PR_CHECK_SUI_NBR", "");
    const double own = SumPriorWages(*view, forEmployer_);
    // An employee SUI with no prior wages of its own side is summed again with the employer side's
    // reciprocity rule. Both passes finish before TemplateWages loads the custom client view anew.
    ytd += own == 0 && !forEmployer_ ? SumPriorWages(*view, true) : own;
    ytd += PayrollChecksWages(samePerson);
    ytd += TemplateWages(Hist("EE").Lookup("EE_NBR", zb::Variant(eeNbr_), "CL_PERSON_NBR"), coNbr);
  }

  // GrossOfLines left SY_SUI on this record, but RowSui may have moved it since. Without this call
  // the wage limit and rates could come from another SUI.
  sySui.Locate("SY_SUI_NBR", zb::Variant(sySuiNbr_), 0);
  r.taxableWages =
      SuiTaxableWages(r.grossWages, ytd, lastGross_, lastTaxable_,
                      SuiMaximumWage(taxReturnCode, sySui.FieldByName("MAXIMUM_WAGE")->AsFloat()));
  TSuiRates rates;
  const zb::Variant global = sySui.FieldByName("GLOBAL_RATE")->Value();
  // An empty rate leaves the default of TSuiRates in place instead of being written as 0.
  if (!zb::VarIsClear(global)) rates.globalRate = global.AsDouble();
  if (!zb::VarIsClear(companyRate)) rates.companyRate = companyRate.AsDouble();
  rates.futureDefaultRate = sySui.FieldByName("FUTURE_DEFAULT_RATE")->AsFloat();
  rates.futureFee = sySui.FieldByName("FUTURE_MAXIMUM_WAGE")->AsFloat();
  r.tax = SuiTax(r.taxableWages, rates);

  zb::Ref<TqxClientDataSet> states = TqxClientDataSet::GetClonedDataSet(ds_.prCheckStates, "Sui");
  // Exclusion on the check's state row or by the employee's "X" comes before the override, so an
  // override amount has no effect on an excluded SUI. Gross and taxable wages are still reported.
  if ((states->Locate("PR_CHECK_NBR;EE_STATES_NBR",
                      zb::VarArrayOf({zb::Variant(checkNbr_), zb::Variant(eeStatesNbr_)}), 0) &&
       states->FieldByName("EXCLUDE_SUI")->AsString() == "Y") ||
      sideLetter("X")) {
    r.tax = 0;
    return r;
  }
  zb::Ref<TqxClientDataSet> suis = TqxClientDataSet::GetClonedDataSet(ds_.prCheckSUI, "Sui");
  if (suis->Locate("PR_CHECK_NBR;CO_SUI_NBR",
                   zb::VarArrayOf({zb::Variant(checkNbr_), zb::Variant(coSuiNbr_)}), 0)) {
    const zb::Variant override = suis->FieldByName("OVERRIDE_AMOUNT")->Value();
    // The test is for an empty value, so an override of 0 counts and sets the tax to 0. An
    // overridden tax is final and gets no true-up.
    if (!zb::VarIsClear(override)) {
      r.tax = override.AsDouble();
      return r;
    }
  }
  // Only an employee SUI of a client whose flag is exactly "N" is trued up; the adjustment is
  // added to the tax of this check.
  if (clientReciprocates_ != "N" || forEmployer_) return r;
  r.tax += TrueUp(disableShortfalls);
  return r;
}

}  // namespace

TSuiCheckResult CalculateSUI(int32_t checkNbr, int32_t coSuiNbr, bool forEmployer,
                             const TGrossToNetDataSets& ds, bool ignoreToDateAmounts,
                             bool disableShortfalls) {
  // A new object for each call makes the remembered last wages start at 0, so nothing carries over
  // from another SUI or check.
  SuiCalculation calculation(checkNbr, coSuiNbr, forEmployer, ds);
  return calculation.Run(ignoreToDateAmounts, disableShortfalls);
}

}  // namespace qx
