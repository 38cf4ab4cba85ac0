// The earnings loop of a gross-to-net run and its sorted line set.
#include "payroll/gross_to_net/earnings_loop.h"

#include <limits>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_codes.h"
#include "data/utils/payroll_rounding.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "payroll/gross_to_net/deductions.h"
#include "payroll/gross_to_net/net.h"
#include "payroll/gross_to_net/run_fields.h"
#include "payroll/gross_to_net/taxes_order.h"
#include "payroll/lines/check_line_calc.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr int32_t kEarningsLoopHelp = 1000002;
constexpr int32_t kEarningsLoopMaxPasses = 50;

AnsiString EarningsLoopRawNumber(const TGrossToNetRun& run) {
  const zb::Variant number =
      DM_EMPLOYEE()->GetEE()->Lookup("EE_NBR", zb::Variant(run.eeNbr), "CUSTOM_EMPLOYEE_NUMBER");
  return zb::VarToStr(number);
}

// Decides which rows count toward the net, and through it GROSS_WAGES: types beginning with 'E'
// other than ER and the non-cash earnings. Deduction and memo rows go through both earnings passes
// without changing run.net.
bool EarningsLoopCash(const AnsiString& type) {
  return g2n::Begins(type, 'E') && type != "ER" && !NonCashEarningType(type);
}

// Scheduled memo lines start again from 0 in each pass.
void ResetScheduledMemoLines(TGrossToNetRun& run) {
  // Only 'S' lines tied to a scheduled E/D are cleared; any other memo line keeps its amount. The
  // hours go too, so the new calculation does not start from those of the last pass.
  g2n::TShortfallIdleCleared idle;
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant type =
        eds.Lookup("CL_E_DS_NBR", g2n::Value(lines, "CL_E_DS_NBR"), "E_D_CODE_TYPE");
    if (type.IsNull() || !g2n::Begins(type.AsString(), 'M')) continue;
    if (lines.FieldByName("LINE_TYPE")->AsString() != "S" ||
        lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull())
      continue;
    lines.Edit();
    g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
    g2n::Set(lines, "HOURS_OR_PIECES", zb::Variant::Null());
    lines.Post();
  }
}

// Positions the row's line and its scheduled E/D.
TqxClientDataSet& EarningsLoopLine(TGrossToNetRun& run, TqxClientDataSet& sorted) {
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  const int32_t nbr = sorted.FieldByName("PR_CHECK_LINES_NBR")->AsInteger();
  if (!g2n::Position(lines, "PR_CHECK_LINES_NBR", nbr))
    throw EInconsistentData("Check line #" + zb::Variant(nbr).AsString() + " is not loaded.",
                            kEarningsLoopHelp);
  if (!lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull())
    g2n::Position(*DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS(), "EE_SCHEDULED_E_DS_NBR",
                  lines.FieldByName("EE_SCHEDULED_E_DS_NBR")->AsInteger());
  return lines;
}

// Posts the line and copies its amount into the sorted row.
void EarningsLoopPost(TqxClientDataSet& lines, TqxClientDataSet& sorted) {
  // The earnings passes add up the sorted rows, not the lines, so an amount calculated on a line
  // reaches run.net only through this copy. The post comes first so that the copy takes the posted
  // value.
  g2n::PostIfEditing(lines);
  sorted.Edit();
  g2n::Set(sorted, "AMOUNT", g2n::Value(lines, "AMOUNT"));
  sorted.Post();
}

// The target step of a line that is not made from its scheduled E/D (as is) or the
// scheduled E/D calculation of an 'S' line; a removed line is kept at 0.
void EarningsLoopScheduled(TqxPayrollCalculation& module, TGrossToNetRun& run,
                           TqxClientDataSet& lines, const AnsiString& type, bool calculate) {
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  // Either step is given the line in edit mode but may leave it out of it, hence EnsureEditing
  // after a false result. A refused line is set to 0 instead of being deleted, so its sorted row
  // can still find it.
  lines.Edit();
  const bool kept = calculate
                        ? module.CalculateScheduledED(GrossToNetScheduledArgs(module, run, type))
                        : module.CheckScheduledEDTarget(*DM_EMPLOYEE()->GetEE(), scheduled, lines,
                                                        0, run.params.keepBalances);
  if (!kept) {
    g2n::EnsureEditing(lines);
    g2n::Set(lines, "AMOUNT", zb::Variant(0.0));
  }
}

// Adds up the amounts of 0 and more first, so that SecondEarningsPass can set the negative ones
// against the full sum whatever the row order. Each row settles its amount before it is added:
// overtime first, then the scheduled E/D step. Rows of 500 and -200 leave a net of 500 here and
// 300 after the second pass.
void FirstEarningsPass(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& sorted = *run.sortedLines;
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  const bool asEntered = run.import || run.params.calculatorMode;
  const bool setupRun = run.dataSets.pr.FieldByName("PAYROLL_TYPE")->AsString() == "E";
  // The calculations that read the check's other lines (group totals, weighted overtime)
  // read the module's check-lines cache: it takes the lines as they stand after the line
  // refresh and the previous pass, not as they were when it was first filled.
  module.SetCheckLinesCache(run.dataSets.prCheckLines);
  for (sorted.First(); !sorted.Eof(); sorted.Next()) {
    const AnsiString type = sorted.FieldByName("E_D_CODE_TYPE")->AsString();
    const bool hasScheduled = !sorted.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull();
    const bool scheduledLine = sorted.FieldByName("LINE_TYPE")->AsString() == "S" && hasScheduled;
    if (scheduledLine) {
      const zb::Variant ed = g2n::Value(sorted, "CL_E_DS_NBR");
      const zb::Variant deposit =
          scheduled.Lookup("EE_SCHEDULED_E_DS_NBR", g2n::Value(sorted, "EE_SCHEDULED_E_DS_NBR"),
                           "EE_DIRECT_DEPOSIT_NBR");
      const zb::Variant skipHours = eds.Lookup("CL_E_DS_NBR", ed, "SKIP_HOURS");
      // SKIP_HOURS 'Y' is the field that forbids a direct deposit on the scheduled E/D of an 'S'
      // line. The test comes before the row is calculated and holds for import and calculator runs
      // too.
      if (!skipHours.IsNull() && skipHours.AsString() == "Y" && !deposit.IsNull()) {
        const zb::Variant description = eds.Lookup("CL_E_DS_NBR", ed, "DESCRIPTION");
        throw EDirDepIsNotAllowed(
            "E/D " + zb::VarToStr(description) +
                "\" has a direct deposit attached but it is not allowed. EE #" +
                g2n::EmployeeNumber(run.eeNbr),
            kEarningsLoopHelp);
      }
    }
    if ((type == "EH" || type == "EI" || type == "EJ") && !asEntered && !setupRun) {
      TqxClientDataSet& lines = EarningsLoopLine(run, sorted);
      lines.Edit();
      module.CalculateOvertimeLineOn(
          ClientCheckLineDataSets(run.dataSets.pr, run.dataSets.prCheck, lines), type);
      EarningsLoopPost(lines, sorted);
    }
    if (g2n::Begins(type, 'E') && hasScheduled && !run.import) {
      TqxClientDataSet& lines = EarningsLoopLine(run, sorted);
      EarningsLoopScheduled(module, run, lines, type,
                            lines.FieldByName("LINE_TYPE")->AsString() == "S");
      EarningsLoopPost(lines, sorted);
    }
    const double amount = sorted.FieldByName("AMOUNT")->AsFloat();
    if (amount >= 0 && EarningsLoopCash(type)) run.net += amount;
  }
}

void SecondEarningsPass(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  TqxClientDataSet& sorted = *run.sortedLines;
  const bool negativeAllowed = AllowNegativeNet() || run.params.calculatorMode;
  for (sorted.First(); !sorted.Eof(); sorted.Next()) {
    const AnsiString type = sorted.FieldByName("E_D_CODE_TYPE")->AsString();
    if (sorted.FieldByName("AMOUNT")->AsFloat() < 0 && EarningsLoopCash(type)) {
      if (sorted.FieldByName("LINE_TYPE")->AsString() == "S" &&
          !sorted.FieldByName("EE_SCHEDULED_E_DS_NBR")->IsNull() && !run.import) {
        TqxClientDataSet& lines = EarningsLoopLine(run, sorted);
        // The first pass has already calculated this line, so only the target step runs here. It
        // can bring the amount to 0, and the sum below then reads that 0 from the sorted row.
        EarningsLoopScheduled(module, run, lines, type, false);
        EarningsLoopPost(lines, sorted);
      }
      run.net += sorted.FieldByName("AMOUNT")->AsFloat();
    }
    // The positive amounts are all in by now, so a net below zero has nothing left to lift it.
    // With 500 and -600 the net is -100 and the check stops here, before its taxes are taken.
    if (run.net < 0 && !negativeAllowed)
      throw ENegativeCheck(
          "Negative earnings exceed positive on check #" +
              run.dataSets.prCheck.FieldByName("PAYMENT_SERIAL_NUMBER")->AsString() +
              ". Check can not be calculated!",
          kEarningsLoopHelp);
  }
}

}  // namespace

AnsiString g2n::EmployeeNumber(int32_t eeNbr) {
  const zb::Variant number =
      DM_EMPLOYEE()->GetEE()->Lookup("EE_NBR", zb::Variant(eeNbr), "CUSTOM_EMPLOYEE_NUMBER");
  return number.IsNull() ? AnsiString() : AnsiString(zb::Trim(number.AsString()));
}

// Makes an in-memory snapshot of the lines joined with the E/D set-up that the passes test. The
// set is kept from pass to pass, so a line's later amount gets into it only through
// EarningsLoopPost. The run receives the set last, so a failure while building leaves no
// half-filled one behind.
void BuildSortedLines(TGrossToNetRun& run) {
  Ref<TqxClientDataSet> sorted = zb::Construct<TqxClientDataSet>();
  zb::TzbFieldDefs& defs = sorted->FieldDefs();
  defs.Add("PR_CHECK_LINES_NBR", zb::TFieldType::ftInteger);
  defs.Add("AMOUNT", zb::TFieldType::ftFloat);
  defs.Add("LINE_TYPE", zb::TFieldType::ftString, 1);
  defs.Add("E_D_CODE_TYPE", zb::TFieldType::ftString, 2);
  defs.Add("PRIORITY_TO_EXCLUDE", zb::TFieldType::ftInteger);
  defs.Add("PRIORITY_NUMBER", zb::TFieldType::ftInteger);
  defs.Add("TAXED_NORMALLY", zb::TFieldType::ftString, 1);
  defs.Add("EE_SCHEDULED_E_DS_NBR", zb::TFieldType::ftInteger);
  defs.Add("CL_E_DS_NBR", zb::TFieldType::ftInteger);
  sorted->CreateDataSet();
  TqxClientDataSet& lines = run.dataSets.prCheckLines;
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  TqxClientDataSet& scheduled = *DM_EMPLOYEE()->GetEE_SCHEDULED_E_DS();
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const zb::Variant ed = g2n::Value(lines, "CL_E_DS_NBR");
    const zb::Variant typeValue = eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE");
    const AnsiString type = zb::VarToStr(typeValue);
    const zb::Variant exclude = eds.Lookup("CL_E_DS_NBR", ed, "PRIORITY_TO_EXCLUDE");
    const zb::Variant before = eds.Lookup("CL_E_DS_NBR", ed, "APPLY_BEFORE_TAXES");
    const zb::Variant scheduledNbr = g2n::Value(lines, "EE_SCHEDULED_E_DS_NBR");
    sorted->Append();
    g2n::Set(*sorted, "PR_CHECK_LINES_NBR", g2n::Value(lines, "PR_CHECK_LINES_NBR"));
    g2n::Set(*sorted, "AMOUNT", g2n::Value(lines, "AMOUNT"));
    g2n::Set(*sorted, "LINE_TYPE", g2n::Value(lines, "LINE_TYPE"));
    g2n::Set(*sorted, "E_D_CODE_TYPE", typeValue);
    // D^ disregards its own PRIORITY_TO_EXCLUDE and gets -2147483647, below any other int32_t
    // value except the minimum itself. An E/D without a priority counts as 0.
    g2n::Set(*sorted, "PRIORITY_TO_EXCLUDE",
             zb::Variant(type == "D^" ? std::numeric_limits<int32_t>::min() + 1
                                      : zb::VarToIntOrZero(exclude)));
    if (!scheduledNbr.IsNull()) {
      const zb::Variant priority =
          scheduled.Lookup("EE_SCHEDULED_E_DS_NBR", scheduledNbr, "PRIORITY_NUMBER");
      g2n::Set(*sorted, "PRIORITY_NUMBER", zb::Variant(zb::VarToIntOrZero(priority)));
    }
    // 'B' wins over 'N': a sheltered deduction that applies before the taxes is marked 'B' and
    // goes to the pass before them. DeductSortedLines only tells 'B' from the rest, so 'N' and 'Y'
    // rows are taken together after the taxes.
    const char* taxed = !before.IsNull() && before.AsString() == "Y" ? "B"
                        : ShelteredDeductionType(type)               ? "N"
                                                                     : "Y";
    g2n::Set(*sorted, "TAXED_NORMALLY", zb::Variant(taxed));
    g2n::Set(*sorted, "EE_SCHEDULED_E_DS_NBR", scheduledNbr);
    g2n::Set(*sorted, "CL_E_DS_NBR", ed);
    sorted->Post();
  }
  sorted->SetIndexFieldNames(kSortedLinesOrder);
  run.sortedLines = sorted;
}

void RunGrossToNetSteps(TqxPayrollCalculation& module, TGrossToNetRun& run) {
  const TGrossToNetDataSets& ds = run.dataSets;
  TqxClientDataSet& lines = ds.prCheckLines;
  // Stays empty when the employee has no value, and TakenInPriorityPass then lets DR lines go with
  // the other deductions; 'Y', 'N' or 'G' keeps them out of that pass.
  run.garnishmentOrder = AnsiString();
  const zb::Variant order = DM_EMPLOYEE()->GetEE()->Lookup("EE_NBR", zb::Variant(run.eeNbr),
                                                           "GOV_GARNISH_PRIOR_CHILD_SUPPT");
  if (!order.IsNull()) run.garnishmentOrder = order.AsString();
  const bool simple = AllowNegativeNet() || run.import || run.params.calculatorMode;
  // The caller must enter with run.repeat true, or only FinishGrossToNet runs. Scheduled amounts
  // that keep changing one another would never settle, so the loop gives up: with passes counted
  // from 0, the 50th still runs and a request for one more throws.
  while (run.repeat) {
    if (run.passes == kEarningsLoopMaxPasses)
      throw EInconsistentData(
          "Employee #" +
              AnsiString(zb::Trim(
                  EarningsLoopRawNumber(run) +
                  ". This check is unable to complete calculations due to the data in the check "
                  "being incompatible with")) +
              "\r" +
              "an incorrect setup on a Scheduled E/D. Please change the check data and/or the "
              "Scheduled E/D to fix this issue.",
          kEarningsLoopHelp);
    ++run.passes;
    // These start anew in each pass. The record in specTaxedDeds is not cleared here, because the
    // comparison with the previous pass depends on it, and run.gross still holds the previous
    // pass's sum while the earnings are calculated.
    run.net = 0;
    run.repeat = false;
    run.childSupportPending = true;
    const int32_t lineCount = lines.RecordCount();
    if (!run.sortedLines || !run.sortedLines->Active()) BuildSortedLines(run);
    if (!simple) ResetScheduledMemoLines(run);
    FirstEarningsPass(module, run);
    SecondEarningsPass(module, run);
    run.gross = run.net;
    // An import keeps a GROSS_WAGES value it already has on the check; run.gross is the calculated
    // sum all the same.
    if (!run.import || ds.prCheck.FieldByName("GROSS_WAGES")->IsNull())
      g2n::Set(ds.prCheck, "GROSS_WAGES", zb::Variant(RoundToCents(run.gross)));
    TakeGrossToNetTaxes(module, run);
    // Such a run goes through once: the break also overrides a repeat asked for earlier in the
    // pass.
    if (simple) {
      TakeDeductionsAsEntered(run);
      break;
    }
    TakeDeductionsOfPass(module, run);
    // When the deductions or taxes added or removed lines, the sorted rows no longer match them.
    // Dropping the set makes the next pass build a new one instead of looking for a line that is
    // gone.
    if (lines.RecordCount() != lineCount) {
      run.repeat = true;
      run.sortedLines = nullptr;
    }
  }
  FinishGrossToNet(module, run);
}

}  // namespace qx
