// Deductions after the taxes, levy, direct deposits, labor distribution and the net wages.
#include "payroll/gross_to_net/net.h"

#include <cstdlib>
#include <vector>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/datasets/transaction_manager.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/deductions.h"
#include "payroll/gross_to_net/earnings_loop.h"
#include "payroll/gross_to_net/run_fields.h"
#include "payroll/gross_to_net/taxes_order.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Takes everything but the taxes out of run.net and closes the calculation. Within a pass,
// TakeDeductionsOfPass lets garnishments, child support, refunds and the other deductions draw on
// run.net in turn, while TakeDeductionsAsEntered just subtracts the lines as they stand. After the
// loop, FinishGrossToNet takes the levy and then the direct deposits from what is left, reshapes
// the lines in a processing run and stores NET_WAGES. The steps share dataset cursors, so they
// gather line numbers first and stand on a line again through NetLine before changing it.
constexpr int32_t kNetHelp = 1000002;

// A null E/D gives an empty type, which g2n::Begins rejects, so such a line counts as neither an
// earning nor a deduction here.
AnsiString NetCodeTypeOf(const zb::Variant& ed) {
  if (ed.IsNull()) return {};
  const zb::Variant type = DM_CLIENT()->GetCL_E_DS()->Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE");
  return zb::VarToStr(type);
}

// A 'U' or 'R' row of the sorted set with a negative amount: a refund.
bool NetRefundRow(TqxClientDataSet& sorted) {
  const AnsiString lineType = sorted.FieldByName("LINE_TYPE")->AsString();
  return (lineType == "U" || lineType == "R") && sorted.FieldByName("AMOUNT")->AsFloat() < 0;
}

// The sorted rows' line numbers of a code type, refunds left out.
std::vector<int32_t> NetSortedLinesOf(TGrossToNetRun& run, const char* codeType) {
  // Numbers are collected, in sorted order, because the caller edits check lines and moves cursors
  // while it works through the result.
  std::vector<int32_t> out;
  TqxClientDataSet& sorted = *run.sortedLines;
  for (sorted.First(); !sorted.Eof(); sorted.Next())
    if (sorted.FieldByName("E_D_CODE_TYPE")->AsString() == codeType && !NetRefundRow(sorted))
      out.push_back(sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger());
  return out;
}

// Moves the shared cursor of prCheckLines, so a reference from an earlier call now stands on this
// line too. A missing line throws, since carrying on would edit whichever row happened to be
// current.
TqxClientDataSet& NetLine(TGrossToNetRun& run, int32_t lineNbr) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  if (!g2n::Position(lines, "PR_CHECK_LINES_NBR", lineNbr))
    throw EInconsistentData("Check line #" + zb::Variant(lineNbr).AsString() + " is not loaded.",
                            kNetHelp);
  return lines;
}

// Positions EE_SCHEDULED_E_DS on the line's scheduled E/D; false when it has none.
bool NetScheduledED(TqxClientDataSet& lines) {
  // The position is a side effect the callers depend on: after true they read TAKE_HOME_PAY,
  // AMOUNT or PERCENTAGE straight from EE_SCHEDULED_E_DS. After false the cursor may stand on
  // another line's row.
  return !lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull() &&
         g2n::Position(*DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), "EE_SCHEDULED_E_DS_NBR",
                       lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->AsInteger());
}

// Hands over datasets rather than keys, so the answer depends on the rows they stand on;
// NetScheduledED has to succeed for the line first.
bool NetTarget(TqxPayrollCalculation& module, TGrossToNetRun& run, TqxClientDataSet& lines) {
  return module.CheckScheduledEDTarget(*DM_EMPLOYEE()->GetEE(),
                                       *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), lines, 1,
                                       run.params.keepBalances);
}

double NetCheckDate(TGrossToNetRun& run) {
  return run.dataSets.pr.FieldByName("CHECK_DATE")->AsFloat();
}

// The direct deposit of the line's scheduled E/D is in prenote on the check date.
bool NetDepositInPrenote(TqxPayrollCalculation& module, TGrossToNetRun& run,
                         TqxClientDataSet& lines) {
  if (!NetScheduledED(lines) ||
      DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS()->FieldByName("EE_DIRECT_DEPOSIT_NBR")->IsNull())
    return false;
  // Both keys are read before the call, because afterwards the rows they come from may no longer
  // be current.
  const int32_t scheduled = lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->AsInteger();
  const int32_t lineNbr = lines.FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
  const bool prenote = module.DirectDepositInPrenote(scheduled, NetCheckDate(run));
  // The prenote test may move the scheduled E/Ds; the caller stands on its line again.
  NetLine(run, lineNbr);
  NetScheduledED(lines);
  return prenote;
}

// Leaves the employee the take-home pay of the scheduled E/D and puts the rest on the levy line.
// With a net of 500.00 and a take-home pay of 300.00 the line gets 200.00 and the net falls to
// 300.00.
void TakeLevy(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& sorted = *run.sortedLines;
  int32_t lineNbr = 0;
  for (sorted.First(); !sorted.Eof(); sorted.Next())
    if (sorted.FieldByName("E_D_CODE_TYPE")->AsString() == "DS") {
      // The first DS row decides: when it is a refund, lineNbr stays 0 and no levy is taken, even
      // if another DS row follows.
      if (!NetRefundRow(sorted)) lineNbr = sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
      break;
    }
  if (lineNbr == 0) return;
  TqxClientDataSet& lines = NetLine(run, lineNbr);
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  // A missing take-home pay is an error rather than zero, as zero would hand the whole net to the
  // levy.
  if (!NetScheduledED(lines) || scheduled.FieldByName("TAKE_HOME_PAY")->IsNull())
    throw EInconsistentData("Levy requires take home pay on Scheduled E/D.", kNetHelp);
  const double takeHome = scheduled.FieldByName("TAKE_HOME_PAY")->AsFloat();
  lines.Edit();
  if (run.net > takeHome) {
    g2n::Set(lines, "AMOUNT", zb::Variant(run.net - RoundToCents(takeHome)));
    if (NetTarget(module, run, lines)) {
      lines.Post();
      run.net -= lines.FieldByName("AMOUNT")->AsFloat();
    }
  } else {
    // A net at or below the take-home pay leaves nothing to levy. The zero also replaces an amount
    // the line held before, and in a processing run DeleteEmptyLines can then drop the line.
    g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
    lines.Post();
  }
}

// Goes over the same D1 lines twice: fixed and percentage deposits first, whole-check deposits
// second, so the latter see only what the former left. Both loops lower run.net as they go, so the
// sorted order decides who is paid when the net runs short.
void TakeDirectDeposits(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  const std::vector<int32_t> deposits = NetSortedLinesOf(run, "D1");
  // Percentages are of the net before any deposit.
  const double base = run.net;
  for (int32_t lineNbr : deposits) {
    TqxClientDataSet& lines = NetLine(run, lineNbr);
    if (!NetScheduledED(lines) || scheduled.FieldByName("EE_DIRECT_DEPOSIT_NBR")->IsNull()) {
      const zb::Variant description = DM_CLIENT()->GetCL_E_DS()->Lookup(
          "CL_E_DS_NBR", g2n::Value(lines, "CL_E_DS_NBR"), "DESCRIPTION");
      throw ENoDirDepAttached("Deduction \"" + zb::VarToStr(description) +
                                  "\" does not have a direct deposit attached for EE #" +
                                  g2n::EmployeeNumber(run.eeNbr),
                              kNetHelp);
    }
    // Only lines of type 'S' are computed. Others keep the amount they carry, though the cap below
    // still applies to them.
    if (lines.FieldByName("LINE_TYPE")->AsString() == "S") {
      // Whole-check deposits wait for the second loop. A deposit in prenote is passed over, so
      // nothing leaves the net for it.
      if (scheduled.FieldByName("DEDUCT_WHOLE_CHECK")->AsString() == "Y" ||
          NetDepositInPrenote(module, run, lines))
        continue;
      lines.Edit();
      // The fixed amount and the percentage add up. With a base of 1000.00, AMOUNT 50 and
      // PERCENTAGE 10 the deposit is 50 + 1000 * 10 * 0.01 = 150.00, whatever earlier deposits
      // took.
      g2n::Set(
          lines, "AMOUNT",
          zb::Variant(RoundToCents(scheduled.FieldByName("AMOUNT")->AsFloat() +
                                   base * scheduled.FieldByName("PERCENTAGE")->AsFloat() * 0.01)));
    } else {
      lines.Edit();
    }
    // With 80.00 left, a deposit of 150.00 is cut to 80.00.
    if (lines.FieldByName("AMOUNT")->AsFloat() > run.net)
      g2n::Set(lines, "AMOUNT", zb::Variant(RoundToCents(run.net)));
    // An import posts without the target check. The net is lowered by the amount read back from
    // the line, since NetTarget was handed the line itself.
    if (run.import || NetTarget(module, run, lines)) {
      g2n::PostIfEditing(lines);
      run.net -= lines.FieldByName("AMOUNT")->AsFloat();
    }
  }
  // Whole-check deposits take what is left above the take-home pay.
  for (int32_t lineNbr : deposits) {
    TqxClientDataSet& lines = NetLine(run, lineNbr);
    const AnsiString lineType = lines.FieldByName("LINE_TYPE")->AsString();
    // Types 'U' and 'R' are left out here whatever the sign of their amount; NetSortedLinesOf
    // drops them only when it is negative.
    if (!NetScheduledED(lines) || lineType == "U" || lineType == "R" ||
        scheduled.FieldByName("DEDUCT_WHOLE_CHECK")->AsString() != "Y")
      continue;
    if (NetDepositInPrenote(module, run, lines)) continue;
    const double takeHome = scheduled.FieldByName("TAKE_HOME_PAY")->AsFloat();
    if (takeHome > run.net) continue;
    lines.Edit();
    // With 900.00 left and a take-home pay of 200.00 the deposit is 700.00 and 200.00 remains. A
    // further whole-check deposit gets something only if its own take-home pay is lower.
    const double amount = RoundToCents(run.net - takeHome);
    g2n::Set(lines, "AMOUNT", zb::Variant(amount));
    run.net -= amount;
    if (run.params.noWholeCheckDeposit) {
      // The amount still leaves run.net so that the next whole-check deposit cannot claim it
      // again; FinishGrossToNet adds the total back before it writes NET_WAGES.
      run.heldBackDeposits += amount;
      g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
    }
    lines.Post();
    if (run.net == 0) break;
  }
}

// True when the E/D is a member of the E/D group.
bool NetInGroup(const zb::Variant& group, const zb::Variant& ed) {
  // A null group means no membership, not membership of everything. CL_E_D_GROUP_CODES has to be
  // open, which both callers see to before their loops.
  if (group.IsNull() || ed.IsNull()) return false;
  return DM_CLIENT()->GetCL_E_D_GROUP_CODES()->Locate("CL_E_D_GROUPS_NBR;CL_E_DS_NBR",
                                                      zb::VarArrayOf({group, ed}), 0);
}

// Replaces each eligible earning or memo line by one line per distribution row of the employee,
// splitting amount, hours and differential by percentage. It walks run.lineSnapshot, which must be
// fresh, so the lines appended here are not split again.
void DistributeLabor(TGrossToNetRun& run) {
  const TGrossToNetDataSets& ds = run.dataSets;
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  const zb::Variant group = ee.Lookup("EE_NBR", zb::Variant(run.eeNbr), "ALD_CL_E_D_GROUPS_NBR");
  if (DM_COMPANY()->GetCO()->FieldByName("AUTO_LABOR_DIST_SHOW_DEDUCTS")->AsString() == "N" ||
      run.import || run.params.calculatorMode ||
      ds.prCheck.FieldByName("EXCLUDE_AUTO_DISTRIBUTION")->AsString() != "N" || group.IsNull())
    return;
  g2n::TShortfallIdleCleared idle;
  EnsureDataSetOpen(*DM_CLIENT()->GetCL_E_D_GROUP_CODES());
  TqxClientDataSet& distribution = *DM_EMPLOYEE()->GetEE_AUTOLABOR_DISTRIBUTION();
  RemoteServerDataModule::OpenDataSet(distribution, "ALL");
  struct Row {
    zb::Variant levels[6];
    double percentage;
  };
  // The index links this list with Row::levels, so both must keep the same length and order.
  static constexpr const char* kLevels[6] = {"CO_DIVISION_NBR",   "CO_BRANCH_NBR",
                                             "CO_DEPARTMENT_NBR", "CO_TEAM_NBR",
                                             "CO_JOBS_NBR",       "CO_WORKERS_COMP_NBR"};
  std::vector<Row> rows;
  double sum = 0;
  for (distribution.First(); !distribution.Eof(); distribution.Next()) {
    // The dataset is opened with "ALL", so rows of other employees have to be skipped here.
    if (distribution.FieldByName("EE_NBR")->AsInteger() != run.eeNbr) continue;
    Row row;
    for (int i = 0; i < 6; ++i) row.levels[i] = g2n::Value(distribution, kLevels[i]);
    row.percentage = distribution.FieldByName("PERCENTAGE")->AsFloat();
    sum += row.percentage;
    rows.push_back(row);
  }
  // Rounding to two digits absorbs binary noise in sums such as 33.33 + 33.33 + 33.34. An employee
  // with a group but no rows has a sum of 0 and stops here as well.
  if (RoundToDigits(2, sum) != 100)
    throw EInconsistentData("A sum of Auto-Labor Distribution percentages for EE #" +
                                g2n::EmployeeNumber(run.eeNbr) +
                                " does not equal 100%. Can not continue.",
                            kNetHelp);
  // Fields taken over unchanged. The levels, E/D, line type, FILLER, amount, hours and
  // differential are not listed because each is set on its own below.
  static constexpr const char* kCopied[] = {"PR_NBR",
                                            "LINE_ITEM_DATE",
                                            "EE_STATES_NBR",
                                            "EE_SUI_STATES_NBR",
                                            "CL_AGENCY_NBR",
                                            "RATE_NUMBER",
                                            "RATE_OF_PAY",
                                            "AGENCY_STATUS",
                                            "CO_SHIFTS_NBR",
                                            "CL_PIECES_NBR",
                                            "EE_SCHEDULED_E_DS_NBR",
                                            "PUNCH_IN",
                                            "PUNCH_OUT",
                                            "REDUCING_CL_E_D_GROUPS_NBR",
                                            "REDUCED_HOURS"};
  TqxClientDataSet& snapshot = *run.lineSnapshot;
  TqxClientDataSet& lines = ds.prCheckLines;
  // The header has no step: deleting a split row brings up the next one, and only skipped rows
  // call Next.
  for (snapshot.First(); !snapshot.Eof();) {
    const zb::Variant ed = g2n::Value(snapshot, "CL_E_DS_NBR");
    const AnsiString type = NetCodeTypeOf(ed);
    bool placed = false;
    // A single level already set on the line is enough to keep it out of the distribution.
    for (const char* level : kLevels) placed = placed || !snapshot.FieldByName(level)->IsNull();
    if (!(g2n::Begins(type, 'E') || MemoEDCodeType(type)) || placed || !NetInGroup(group, ed)) {
      snapshot.Next();
      continue;
    }
    const int32_t sourceNbr = snapshot.FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
    const double amount = snapshot.FieldByName("AMOUNT")->AsFloat();
    // Null hours are told apart from zero, so that the new lines are not given hours the source
    // never had.
    const bool hasHours = !snapshot.FieldByName("HOURS_OR_PIECES")->IsNull();
    const double hours = snapshot.FieldByName("HOURS_OR_PIECES")->AsFloat();
    const double differential = snapshot.FieldByName("E_D_DIFFERENTIAL_AMOUNT")->AsFloat();
    const AnsiString sourceType = snapshot.FieldByName("LINE_TYPE")->AsString();
    double amountSum = 0, hoursSum = 0, percentageSum = 0, differentialSum = 0;
    for (const Row& row : rows) {
      lines.Append();
      for (int i = 0; i < 6; ++i) g2n::Set(lines, kLevels[i], row.levels[i]);
      g2n::Set(lines, "CL_E_DS_NBR", ed);
      g2n::Set(lines, "PR_CHECK_NBR", g2n::Value(snapshot, "PR_CHECK_NBR"));
      g2n::Set(lines, "LINE_TYPE",
               zb::Variant(sourceType == "S"   ? AnsiString("D")
                           : sourceType == "U" ? AnsiString("R")
                                               : sourceType));
      for (const char* field : kCopied)
        if (lines.FindField(field) && snapshot.FindField(field))
          g2n::Set(lines, field, g2n::Value(snapshot, field));
      // Keeps the number of the line that was split, as that line is itself deleted below.
      g2n::Set(lines, "FILLER",
               zb::Variant(OverlayText(AnsiString(), zb::Variant(sourceNbr).AsString(), 5, 8)));
      percentageSum += row.percentage;
      double lineAmount = RoundToCents(amount * row.percentage * 0.01);
      amountSum += lineAmount;
      double lineHours = 0;
      if (hasHours) {
        lineHours = RoundToCents(hours * row.percentage * 0.01);
        hoursSum += lineHours;
      }
      double lineDifferential = RoundToCents(differential * row.percentage * 0.01);
      differentialSum += lineDifferential;
      // The running percentage marks the last row. For 10.00 at 33.33, 33.33 and 33.34 percent
      // each share rounds to 3.33, together 9.99, so the last becomes 3.33 + 10.00 - 9.99 = 3.34.
      if (RoundToDigits(2, percentageSum) == 100) {
        // The last row takes what the rounding left.
        lineAmount = RoundToCents(lineAmount + amount - amountSum);
        if (hasHours) lineHours = RoundToCents(lineHours + hours - hoursSum);
        lineDifferential = RoundToCents(lineDifferential + differential - differentialSum);
      }
      g2n::Set(lines, "AMOUNT", zb::Variant(lineAmount));
      if (hasHours) g2n::Set(lines, "HOURS_OR_PIECES", zb::Variant(lineHours));
      g2n::Set(lines, "E_D_DIFFERENTIAL_AMOUNT", zb::Variant(lineDifferential));
      lines.Post();
    }
    // The source goes only after its replacements are posted. The cursor has moved to the appended
    // lines by now, so the source has to be found again.
    NetLine(run, sourceNbr).Delete();
    snapshot.Delete();
  }
}

// The first non-null value of a field among the rows named.
zb::Variant NetLevelValue(TqxClientDataSet& table, const char* key, const zb::Variant& nbr,
                          const char* field) {
  // Looks only at the row whose key equals nbr; the choice among several sources is made by the
  // chain in ApplyLineDefaults.
  if (nbr.IsNull()) return {};
  return table.Lookup(key, nbr, field);
}

// Apart from what is copied from the rate, a default is set only where the line's field is null.
// Running after DistributeLabor lets its new lines receive defaults too.
void ApplyLineDefaults(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  g2n::TShortfallIdleCleared idle;
  TDM_CLIENT& company = *DM_COMPANY();
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  TqxClientDataSet& rates = *DM_EMPLOYEE()->GetEE_RATES();
  TqxClientDataSet& shifts = *company.GetCO_SHIFTS();
  EnsureDataSetOpen(rates);
  EnsureDataSetOpen(shifts);
  EnsureDataSetOpen(*DM_CLIENT()->GetCL_E_D_GROUP_CODES());
  const zb::Variant employee(run.eeNbr);
  const auto eeValue = [&](const char* field) {
    return ee.FindField(field) ? ee.Lookup("EE_NBR", employee, field) : zb::Variant();
  };
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    // The sign of RATE_NUMBER is dropped, so -2 finds the row of rate 2. No match leaves rate at
    // 0, which skips the rate in both places below.
    const int32_t rateNumber = std::abs(lines.FieldByName("RATE_NUMBER")->AsInteger());
    int32_t rate = 0;
    if (rates.Locate("EE_NBR;RATE_NUMBER", zb::VarArrayOf({employee, zb::Variant(rateNumber)}), 0))
      rate = rates.FieldByName("EE_RATES_NBR")->AsInteger();
    lines.Edit();
    if (rate != 0) module.CopyRateDBDTToLine(rate, lines, rates);
    // Comes after the rate, so the employee's levels fill only what is still null.
    for (const char* field :
         {"CO_DIVISION_NBR", "CO_BRANCH_NBR", "CO_DEPARTMENT_NBR", "CO_TEAM_NBR", "CO_JOBS_NBR"})
      if (lines.FieldByName(field)->IsNull()) g2n::Set(lines, field, eeValue(field));
    if (lines.FieldByName("CO_WORKERS_COMP_NBR")->IsNull()) {
      // Sources from strongest to weakest: job, rate, employee, most specific level, company. The
      // first non-null one is used.
      std::vector<zb::Variant> chain;
      if (!lines.FieldByName("CO_JOBS_NBR")->IsNull()) {
        RemoteServerDataModule::OpenDataSet(
            *company.GetCO_JOBS(), "CO_NBR=" + run.dataSets.pr.FieldByName("CO_NBR")->AsString());
        chain.push_back(NetLevelValue(*company.GetCO_JOBS(), "CO_JOBS_NBR",
                                      g2n::Value(lines, "CO_JOBS_NBR"), "CO_WORKERS_COMP_NBR"));
      }
      if (rate != 0)
        chain.push_back(rates.Lookup("EE_RATES_NBR", zb::Variant(rate), "CO_WORKERS_COMP_NBR"));
      chain.push_back(eeValue("CO_WORKERS_COMP_NBR"));
      const char* levelField = nullptr;
      TqxClientDataSet* levelTable = nullptr;
      // Sees the levels just filled in above, so a team inherited from the employee counts as much
      // as one entered on the line.
      if (g2n::MostSpecificLevel(lines, levelField, levelTable))
        chain.push_back(NetLevelValue(*levelTable, levelField, g2n::Value(lines, levelField),
                                      "CO_WORKERS_COMP_NBR"));
      chain.push_back(g2n::Value(*company.GetCO(), "CO_WORKERS_COMP_NBR"));
      for (const zb::Variant& value : chain)
        if (!value.IsNull()) {
          g2n::Set(lines, "CO_WORKERS_COMP_NBR", value);
          break;
        }
    }
    const zb::Variant autopay = eeValue("AUTOPAY_CO_SHIFTS_NBR");
    if (lines.FieldByName("CO_SHIFTS_NBR")->IsNull() && !autopay.IsNull() &&
        NetInGroup(shifts.Lookup("CO_SHIFTS_NBR", autopay, "CL_E_D_GROUPS_NBR"),
                   g2n::Value(lines, "CL_E_DS_NBR")))
      g2n::Set(lines, "CO_SHIFTS_NBR", autopay);
    lines.Post();
  }
}

// Lines are gathered first, because a deletion during the walk would move the cursor and could
// pass over rows. Hours, amount and carried-over shortfall must all be zero for a line to go.
void DeleteEmptyLines(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  std::vector<int32_t> empty;
  for (lines.First(); !lines.Eof(); lines.Next())
    if (lines.FieldByName("HOURS_OR_PIECES")->AsFloat() == 0 &&
        lines.FieldByName("AMOUNT")->AsFloat() == 0 &&
        lines.FieldByName("DEDUCTION_SHORTFALL_CARRYOVER")->AsFloat() == 0)
      empty.push_back(lines.FieldByName("PR_CHECK_LINES_NBR")->AsInteger());
  for (int32_t lineNbr : empty) {
    // A direct deposit in prenote keeps its line.
    if (NetDepositInPrenote(module, run, NetLine(run, lineNbr))) continue;
    NetLine(run, lineNbr).Delete();
  }
}

}  // namespace

// No cap is applied, so run.net can fall below zero here. A negative amount raises it: 100.00 less
// -20.00 gives 120.00.
void TakeDeductionsAsEntered(TGrossToNetRun& run) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const AnsiString type = NetCodeTypeOf(g2n::Value(lines, "CL_E_DS_NBR"));
    // The calculator's direct deposits are worked out and taken by their own step.
    if (!g2n::Begins(type, 'D') || (type == "D1" && run.params.calculatorMode)) continue;
    run.net -= lines.FieldByName("AMOUNT")->AsFloat();
  }
}

void TakeDeductionsOfPass(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  ResetDeductionLines(run, false);
  const AnsiString& order = run.garnishmentOrder;
  // 'Y' takes garnishments and then child support, 'N' the reverse; 'G' and 'C' take just the one
  // kind at this point.
  if (order == "Y" || order == "G") DeductGarnishments(module, run);
  if (order == "Y" || order == "N" || order == "C") DeductChildSupport(module, run, false);
  if (order == "N") DeductGarnishments(module, run);
  TqxClientDataSet& sorted = *run.sortedLines;
  std::vector<int32_t> refunds;
  for (sorted.First(); !sorted.Eof(); sorted.Next()) {
    const AnsiString type = sorted.FieldByName("E_D_CODE_TYPE")->AsString();
    if (g2n::Begins(type, 'D') && NetRefundRow(sorted) && TakenInPriorityPass(run, type))
      refunds.push_back(sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger());
  }
  for (int32_t lineNbr : refunds) DeductLine(module, run, lineNbr);
  DeductSortedLines(module, run, false);
  struct Carried {
    int32_t line;
    bool sheltered;
  };
  std::vector<Carried> carried;
  // Carried-over shortfalls, line type 'F', come last and so are met only from what the regular
  // deductions left.
  for (sorted.First(); !sorted.Eof(); sorted.Next()) {
    const AnsiString type = sorted.FieldByName("E_D_CODE_TYPE")->AsString();
    if (sorted.FieldByName("LINE_TYPE")->AsString() == "F" && TakenInPriorityPass(run, type))
      carried.push_back(
          {sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger(), ShelteredDeductionType(type)});
  }
  for (const Carried& c : carried) {
    DeductLine(module, run, c.line);
    // Reads AMOUNT from the current row, so DeductLine has to leave prCheckLines on c.line. When
    // UpdateAmount returns true another pass is requested, as the taxes of this one are already
    // taken.
    if (c.sheltered && run.specTaxedDeds->UpdateAmount(
                           c.line, run.dataSets.prCheckLines.FieldByName("AMOUNT")->AsFloat()))
      run.repeat = true;
  }
}

// The levy goes first because it lowers the net on which deposit percentages are based. The line
// work waits until both have settled the amounts.
void FinishGrossToNet(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  const TGrossToNetDataSets& ds = run.dataSets;
  const bool calculator = run.params.calculatorMode;
  if (!run.sortedLines || !run.sortedLines->Active()) BuildSortedLines(run);
  if (!AllowNegativeNet() && !run.import && !calculator) TakeLevy(module, run);
  // The calculator takes its deposits here even when a negative net is allowed, matching
  // TakeDeductionsAsEntered, which leaves its D1 lines out.
  if ((!AllowNegativeNet() && !run.import) || calculator) TakeDirectDeposits(module, run);
  if (run.params.processingRun) {
    // The lines have changed since any earlier snapshot, so a new one is needed. Defaults follow
    // it because a default level written beforehand would make a line look placed and keep it out
    // of the distribution.
    TakeLineSnapshot(run);
    DistributeLabor(run);
    ApplyLineDefaults(module, run);
    DeleteEmptyLines(module, run);
  }
  if (run.params.noWholeCheckDeposit) run.net += run.heldBackDeposits;
  g2n::EnsureEditing(ds.prCheck);
  g2n::Set(ds.prCheck, "NET_WAGES", zb::Variant(RoundToCents(run.net)));
  ds.prCheck.Post();
  // Comes after the post so that NET_WAGES is part of what is saved. Without a transaction nothing
  // is committed here.
  if (run.transaction) run.transaction->Commit();
}

}  // namespace qx
