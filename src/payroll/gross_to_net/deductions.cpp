// Deductions, child support, garnishments and shortfall carry-overs of a gross-to-net run.
#include "payroll/gross_to_net/deductions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/exec_ds_wrapper.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/gross_to_net.h"
#include "payroll/gross_to_net/run_fields.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"

namespace qx {

int32_t TSpecTaxedDeds::IndexOfLine(int32_t lineNbr) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].line == lineNbr) return static_cast<int32_t>(i);
  return -1;
}

bool TSpecTaxedDeds::UpdateAmount(int32_t lineNbr, double amount) {
  const int32_t i = IndexOfLine(lineNbr);
  if (i < 0) {
    items_.push_back({lineNbr, amount});
    return true;
  }
  if (items_[static_cast<size_t>(i)].amount == amount) return false;
  items_[static_cast<size_t>(i)].amount = amount;
  return true;
}

TScheduledEDArgs GrossToNetScheduledArgs(IqxPayrollCalculation& module, TGrossToNetRun& run,
                                         const AnsiString& codeType) {
  // The run's datasets are handed over by address, so the calculation sees the row each one stands
  // on: position the check line and its scheduled E/D first. Gross and net are taken as they are
  // at the call, and run.net falls as deductions are taken, so build the arguments anew for each
  // line.
  const TGrossToNetDataSets& ds = run.dataSets;
  zb::Ref<TDM_HISTORICAL_TAXES> historical = module.GetHistoricalTaxes();
  TScheduledEDArgs a;
  a.EDCodeType = codeType;
  a.Payroll = &ds.pr;
  a.GrossWages = run.gross;
  a.NetWages = run.net;
  a.PayrollBatch = &ds.prBatch;
  a.Check = &ds.prCheck;
  a.CheckLine = &ds.prCheckLines;
  a.CheckStates = &ds.prCheckStates;
  a.CheckSUI = &ds.prCheckSUI;
  a.CheckLocals = &ds.prCheckLocals;
  a.EDCodes = DM_CLIENT()->GetCL_E_DS();
  a.Pensions = DM_CLIENT()->GetCL_PENSION();
  a.CompanyStates = DM_COMPANY()->GetCO_STATES();
  a.Employees = DM_EMPLOYEE()->GetEE();
  a.ScheduledEDs = DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  a.EmployeeStates = DM_EMPLOYEE()->GetEE_STATES();
  a.FederalTaxTable = historical->Table("SY_FED_TAX_TABLE");
  a.SystemStates = historical->Table("SY_STATES");
  a.NoBalanceUpdate = run.params.keepBalances;
  return a;
}

namespace {

AnsiString DeductionCodeTypeOf(TqxClientDataSet& lines) {
  const zb::Variant ed = g2n::Value(lines, "CL_E_DS_NBR");
  if (ed.IsNull()) return {};
  const zb::Variant type = DM_CLIENT()->GetCL_E_DS()->Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE");
  return zb::VarToStr(type);
}

// Positions the run's check line; EInconsistentData when the check has no such line.
TqxClientDataSet& DeductionLine(TGrossToNetRun& run, int32_t lineNbr) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  if (!g2n::Position(lines, "PR_CHECK_LINES_NBR", lineNbr))
    throw EInconsistentData("Check line #" + zb::Variant(lineNbr).AsString() + " is not loaded.",
                            1000002);
  return lines;
}

// Positions EE_SCHEDULED_E_DS on the line's scheduled E/D; false when it has none.
bool DeductionScheduledED(TqxClientDataSet& lines) {
  // The positioning is a needed side effect: callers read EE_SCHEDULED_E_DS straight after a true
  // result. After false the dataset may still stand on another line's scheduled E/D, so its fields
  // must not be used.
  if (lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull()) return false;
  return g2n::Position(*DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), "EE_SCHEDULED_E_DS_NBR",
                       lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->AsInteger());
}

// An 'S' line of a scheduled E/D calculated again; posted when the calculation kept it.
void RecalculateDeductionLine(IqxPayrollCalculation& module, TGrossToNetRun& run,
                              const AnsiString& codeType, double shareBase, double shareFraction,
                              int32_t shareCount) {
  // Works on the current line, so the caller positions it first; the test itself moves
  // EE_SCHEDULED_E_DS to the row the calculation needs. Other line types keep their amount. A
  // deduction that shares nothing is passed with fraction 1 and count 1.
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  if (lines.FieldByName("LINE_TYPE")->AsString() != "S" || !DeductionScheduledED(lines)) return;
  g2n::TShortfallIdleCleared idle;
  lines.Edit();
  TScheduledEDArgs args = GrossToNetScheduledArgs(module, run, codeType);
  args.ShareBase = shareBase;
  args.ShareFraction = shareFraction;
  args.ShareCount = shareCount;
  if (module.CalculateScheduledED(args)) g2n::PostIfEditing(lines);
}

// The line numbers of the check's lines that pass the test, in the lines' order.
template <class Test>
std::vector<int32_t> DeductionLinesWhere(TGrossToNetRun& run, Test test) {
  // Only the numbers are collected, because taking a line edits and repositions this same dataset
  // and would upset a loop still walking it.
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  std::vector<int32_t> out;
  for (lines.First(); !lines.Eof(); lines.Next())
    if (test(lines)) out.push_back(lines.FieldByName("PR_CHECK_LINES_NBR")->AsInteger());
  return out;
}

}  // namespace

bool TakenInPriorityPass(const TGrossToNetRun& run, const AnsiString& codeType) {
  // DeductChildSupport clears this flag on its first run after the taxes and the earnings loop
  // sets it again for each pass, so the first DQ row brings in all child support and later DQ rows
  // are passed over.
  if (codeType == "DQ") return run.childSupportPending;
  if (codeType == "DR")
    return !(run.garnishmentOrder == "Y" || run.garnishmentOrder == "N" ||
             run.garnishmentOrder == "G");
  return true;
}

void DeductLine(IqxPayrollCalculation& module, TGrossToNetRun& run, int32_t lineNbr) {
  TqxClientDataSet& lines = DeductionLine(run, lineNbr);
  g2n::TShortfallIdleCleared idle;
  const double amount = lines.FieldByName("AMOUNT")->AsFloat();
  // With AMOUNT 100, carry-over 20 and net 150, the line takes 120 and the net falls to 30. With
  // net 80 and DEDUCTIONS_TO_ZERO 'Y' it takes 80 and carries 40; without it, it takes 0, carries
  // the whole 120 and the net stays 80.
  const double x = amount + lines.FieldByName("DEDUCTION_SHORTFALL_CARRYOVER")->AsFloat();
  const double net = run.net;
  // An excess under half a cent counts as rounding, not as a shortfall: 120.00 against a net of
  // 119.996 is taken whole, which leaves the net a fraction of a cent below zero.
  if (x <= net || x - net < 0.005) {
    if (amount != x) {
      lines.Edit();
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant::Null());
      g2n::Set(lines, "AMOUNT", zb::Variant(x));
    }
  } else {
    const bool toZero =
        DeductionScheduledED(lines) &&
        DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->FieldByName("DEDUCTIONS_TO_ZERO")->AsString() == "Y";
    lines.Edit();
    if (toZero) {
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant(RoundToCents(x - net)));
      g2n::Set(lines, "AMOUNT", zb::Variant(RoundToCents(net)));
    } else {
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant(RoundToCents(x)));
      g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
    }
  }
  // A line other than 'S' is not recalculated by RecalculateDeductionLine, so its scheduled E/D's
  // target is checked here, after the shortfall split, on the amount about to be taken.
  // EnsureEditing is needed because the line is not in edit mode when the branches above changed
  // nothing.
  if (!run.import && lines.FieldByName("LINE_TYPE")->AsString() != "S" &&
      DeductionScheduledED(lines)) {
    g2n::EnsureEditing(lines);
    TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
    if (!module.CheckScheduledEDTarget(*DM_EMPLOYEE()->GetEE(), scheduled, lines, run.eeNbr,
                                       run.params.keepBalances)) {
      // The target step cancelled the line's edit: nothing is taken or carried.
      lines.Edit();
      g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant(0.0));
    }
  }
  g2n::PostIfEditing(lines);
  // Read back after the post, so the net drops by what the line finally holds: the full sum, the
  // part up to the net, or 0 after the target step.
  run.net -= lines.FieldByName("AMOUNT")->AsFloat();
}

void DeductChildSupport(IqxPayrollCalculation& module, TGrossToNetRun& run, bool beforeTaxes) {
  if (beforeTaxes || !run.childSupportPending) return;
  run.childSupportPending = false;
  struct Case {
    int32_t nbr;
    int32_t priority;
  };
  std::vector<Case> cases;
  TqxClientDataSet& caseRows = *DM_EMPLOYEE()->GetEE_CHILD_SUPPORT_CASES();
  if (caseRows.Active())
    for (caseRows.First(); !caseRows.Eof(); caseRows.Next())
      if (caseRows.FieldByName("EE_NBR")->AsInteger() == run.eeNbr)
        cases.push_back({caseRows.FieldByName("EE_CHILD_SUPPORT_CASES_NBR")->AsInteger(),
                         caseRows.FieldByName("PRIORITY_NUMBER")->AsInteger()});
  // Ascending order puts the negative, sharing priorities first, which is why a look at the front
  // case is enough to know whether there are any. The stable sort keeps cases of equal priority in
  // table order.
  std::stable_sort(cases.begin(), cases.end(),
                   [](const Case& a, const Case& b) { return a.priority < b.priority; });
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  const double checkDate = run.dataSets.pr.FieldByName("CHECK_DATE")->AsFloat();
  // The scheduled E/Ds of a case that are enabled and in force on the check date.
  const auto caseInForce = [&](int32_t caseNbr) {
    // Both dates are inclusive and an empty one leaves that side open, so a row that starts or
    // ends on the check date itself counts. One such row is enough. The scan moves
    // EE_SCHEDULED_E_DS, so position it again before reading a line's scheduled E/D.
    for (scheduled.First(); !scheduled.Eof(); scheduled.Next()) {
      if (scheduled.FieldByName("EE_CHILD_SUPPORT_CASES_NBR")->IsNull() ||
          scheduled.FieldByName("EE_CHILD_SUPPORT_CASES_NBR")->AsInteger() != caseNbr)
        continue;
      if (scheduled.FieldByName("SCHEDULED_E_D_ENABLED")->AsString() != "Y") continue;
      if (!scheduled.FieldByName("EFFECTIVE_START_DATE")->IsNull() &&
          scheduled.FieldByName("EFFECTIVE_START_DATE")->AsFloat() > checkDate)
        continue;
      if (!scheduled.FieldByName("EFFECTIVE_END_DATE")->IsNull() &&
          scheduled.FieldByName("EFFECTIVE_END_DATE")->AsFloat() < checkDate)
        continue;
      return true;
    }
    return false;
  };
  double shareSum = 0;
  int32_t shareCount = 0;
  // The priorities serve as weights: two cases in force with -3 and -1 give a sum of 4, and their
  // lines are passed the fractions 0.75 and 0.25.
  if (!cases.empty() && cases.front().priority < 0)
    for (const Case& c : cases)
      if (c.priority < 0 && caseInForce(c.nbr)) {
        shareSum += std::abs(c.priority);
        ++shareCount;
      }
  // Fixed before the first case is taken, since run.net shrinks with each line. With 1000 here,
  // 0.75 and 0.25 stand for 750 and 250; measured on the falling net, the second share would be a
  // quarter of the remaining 250.
  const double base = run.net;
  std::vector<int32_t> taken;
  for (const Case& c : cases) {
    const std::vector<int32_t> caseLines = DeductionLinesWhere(run, [&](TqxClientDataSet& l) {
      if (l.FieldByName("LINE_TYPE")->AsString() != "S" || DeductionCodeTypeOf(l) != "DQ")
        return false;
      if (!DeductionScheduledED(l)) return false;
      return !scheduled.FieldByName("EE_CHILD_SUPPORT_CASES_NBR")->IsNull() &&
             scheduled.FieldByName("EE_CHILD_SUPPORT_CASES_NBR")->AsInteger() == c.nbr;
    });
    // Without a sharing case in force the share sum is 0: a line then takes its whole
    // amount instead of dividing by 0.
    const bool shared = c.priority < 0 && shareSum > 0;
    for (int32_t line : caseLines) {
      DeductionLine(run, line);
      DeductionScheduledED(run.dataSets.prCheckLines);
      RecalculateDeductionLine(module, run, "DQ", base,
                               shared ? std::abs(c.priority) / shareSum : 1.0,
                               shared ? shareCount : 1);
      DeductLine(module, run, line);
      taken.push_back(line);
    }
  }
  // DQ lines that no case claimed, such as those of another type than 'S' or without a case
  // number, come last and are taken from what is left, with the amount they already hold.
  const std::vector<int32_t> others = DeductionLinesWhere(run, [&](TqxClientDataSet& l) {
    return DeductionCodeTypeOf(l) == "DQ" &&
           std::find(taken.begin(), taken.end(),
                     l.FieldByName("PR_CHECK_LINES_NBR")->AsInteger()) == taken.end();
  });
  for (int32_t line : others) DeductLine(module, run, line);
}

void DeductGarnishments(IqxPayrollCalculation& module, TGrossToNetRun& run) {
  Ref<TExecDSWrapper> query = TExecDSWrapper::Create("DeductGarnishment");
  query->SetIntegerParam("CheckNbr", run.checkNbr);
  query->SetStringParam("CodeType", "DR");
  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  std::vector<int32_t> order;
  {
    zb::Defer close([&] { view->Close(); });
    RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
    for (view->First(); !view->Eof(); view->Next())
      order.push_back(view->FieldByName("PR_CHECK_LINES_NBR")->AsInteger());
  }
  for (int32_t line : order) {
    DeductionLine(run, line);
    RecalculateDeductionLine(module, run, "DR", 0, 1, 1);
    DeductLine(module, run, line);
  }
}

void DeductSortedLines(IqxPayrollCalculation& module, TGrossToNetRun& run, bool beforeTaxes) {
  TqxClientDataSet& sorted = *run.sortedLines;
  for (sorted.First(); !sorted.Eof(); sorted.Next()) {
    const AnsiString type = sorted.FieldByName("E_D_CODE_TYPE")->AsString();
    const AnsiString lineType = sorted.FieldByName("LINE_TYPE")->AsString();
    const bool refund =
        (lineType == "U" || lineType == "R") && sorted.FieldByName("AMOUNT")->AsFloat() < 0;
    const bool taxedBefore = sorted.FieldByName("TAXED_NORMALLY")->AsString() == "B";
    // TAXED_NORMALLY 'B' rows belong to the pass before the taxes, 'N' and 'Y' rows to the one
    // after them, so a deduction row is picked in just one of the two.
    const bool deduction = g2n::Begins(type, 'D') && TakenInPriorityPass(run, type) &&
                           type != "DS" && type != "D1" && lineType != "F" && !refund &&
                           taxedBefore == beforeTaxes;
    const bool memo = !beforeTaxes && g2n::Begins(type, 'M');
    if (!deduction && !memo) continue;
    if (type == "DQ") {
      DeductChildSupport(module, run, beforeTaxes);
      continue;
    }
    const int32_t lineNbr = sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
    TqxClientDataSet& lines = DeductionLine(run, lineNbr);
    RecalculateDeductionLine(module, run, type, 0, 1, 1);
    if (g2n::Begins(type, 'D')) DeductLine(module, run, lineNbr);
    // The dataset still stands on the line, so AMOUNT is what DeductLine really took. If it
    // differs from the last pass's figure, the taxes rest on an outdated one and the whole pass
    // runs again: a shortfall that cuts 100 to 80 asks for a repeat.
    if (ShelteredDeductionType(type) &&
        run.specTaxedDeds->UpdateAmount(lineNbr, lines.FieldByName("AMOUNT")->AsFloat()))
      run.repeat = true;
  }
}

void ResetDeductionLines(TGrossToNetRun& run, bool beforeTaxes) {
  g2n::TShortfallIdleCleared idle;
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = g2n::Value(lines, "CL_E_DS_NBR");
    const zb::Variant before =
        ed.IsNull() ? zb::Variant() : eds.Lookup("CL_E_DS_NBR", ed, "APPLY_BEFORE_TAXES");
    const AnsiString applyBefore = zb::VarToStr(before);
    const bool scheduledDeduction = g2n::Begins(DeductionCodeTypeOf(lines), 'D') &&
                                    lines.FieldByName("LINE_TYPE")->AsString() == "S" &&
                                    !lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull();
    // Amount and carry-over are cleared together because DeductLine adds them up: 40 carried in
    // the last pass could otherwise be added to the newly calculated amount.
    if (scheduledDeduction && applyBefore == (beforeTaxes ? "Y" : "N")) {
      lines.Edit();
      g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant::Null());
      lines.Post();
      continue;
    }
    // A scheduled before-tax deduction has just been taken in this pass: its carry-over is
    // this pass's shortfall and stays.
    if (!beforeTaxes && scheduledDeduction && applyBefore == "Y") continue;
    // 'F' lines keep their carry-over, as DeductSortedLines does not take them. In the reset
    // before the taxes, a scheduled deduction applied after them loses its carry-over here but
    // keeps its AMOUNT until its own reset.
    if (!lines.FieldByName("DEDUCTION_SHORTFALL_CARRYOVER")->IsNull() &&
        lines.FieldByName("LINE_TYPE")->AsString() != "F") {
      lines.Edit();
      g2n::Set(lines, "DEDUCTION_SHORTFALL_CARRYOVER", zb::Variant::Null());
      lines.Post();
    }
  }
}

}  // namespace qx
