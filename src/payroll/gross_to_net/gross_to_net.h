#pragma once
// The gross-to-net calculation of one check: its parameters and the run object whose values
// the set-up, the earnings loop, the taxes and the deductions share.
//
// GrossToNet (TqxPayrollCalculation) loads what the check needs, applies the start-date,
// as-of and empty-check rules, sets the thread flags (calc_thread_flags.h and
// data/access/thread_state.h), refreshes the carried-over shortfall and salary lines and
// then hands the run to the later steps. Whatever step fails, the clean-up puts back the
// indexes, ranges and controls it changed, clears InCheckCalculation, restores
// CheckCalcNestingFlag and positions PR_CHECK on the row it stood on at entry.

#include <cstdint>
#include <functional>
#include <memory>

#include "classlib/object/string_list.h"
#include "data/datasets/client_dataset.h"

namespace qx {

class TTransactionManager;
class TSpecTaxedDeds;

// The check's datasets, in this order: the payroll, its batch, the check, its lines, line
// locals, states, SUI rows and locals.
struct TGrossToNetDataSets {
  TqxClientDataSet& pr;
  TqxClientDataSet& prBatch;
  TqxClientDataSet& prCheck;
  TqxClientDataSet& prCheckLines;
  TqxClientDataSet& prCheckLineLocals;
  TqxClientDataSet& prCheckStates;
  TqxClientDataSet& prCheckSUI;
  TqxClientDataSet& prCheckLocals;
};

struct TGrossToNetParams {
  int32_t checkNbr = 0;
  // Save the check, its states, SUI, locals and lines in one transaction at the end.
  bool saveChanges = false;
  // Load the payroll, the check and its detail rows first.
  bool loadData = false;
  TGrossToNetDataSets dataSets;
  // A payroll processing run: the payroll's data are loaded already (no loading of the
  // check and the employee's rows, no start-date and no empty-check test).
  bool processingRun = false;
  // The scheduled E/D calculation leaves the balances untouched.
  bool keepBalances = false;
  // The lines are mostly taken as entered (no prior shortfalls, no salary refresh, ...).
  bool calculatorMode = false;
  bool ignoreToDateAmounts = false;
  bool disableShortfalls = false;
  bool skipNewMexicoFee = false;
  // Whole-check direct deposits are worked out but left at 0.
  bool noWholeCheckDeposit = false;
};

// The running values of one gross-to-net calculation; the tax and deduction routines
// receive it. Owns the temporary datasets and the transaction manager of the run.
class TGrossToNetRun {
 public:
  explicit TGrossToNetRun(const TGrossToNetParams& params);
  ~TGrossToNetRun();
  TGrossToNetRun(const TGrossToNetRun&) = delete;
  TGrossToNetRun& operator=(const TGrossToNetRun&) = delete;

  const TGrossToNetParams& params;
  const TGrossToNetDataSets& dataSets;
  int32_t checkNbr;
  // EE_NBR of the check.
  int32_t eeNbr = 0;
  // PAYROLL_TYPE 'I': only empty tax fields are calculated.
  bool import = false;
  double net = 0;
  double gross = 0;
  // A tax shortfall was recorded on the check (the result of the run).
  bool shortfall = false;
  // The earnings loop goes round again.
  bool repeat = false;
  // The sorted line set and the line snapshot of the earnings loop, the clone of the
  // check's states and the state list of the taxes: made by the steps that use them.
  Ref<TqxClientDataSet> sortedLines;
  Ref<TqxClientDataSet> lineSnapshot;
  Ref<TqxClientDataSet> statesClone;
  Ref<zb::IzbStringList> stateList;
  // With saveChanges: saves the check, its states, SUI rows, locals and lines together.
  Ref<TTransactionManager> transaction;
  // PR_CHECK_NBR of PR_CHECK's row on entry (0: none).
  int32_t entryCheckNbr = 0;

  // Earnings loop, deductions and net (gross_to_net/earnings_loop.h, deductions.h, net.h).
  // The sheltered deduction amounts taken so far; a change asks for another pass.
  std::unique_ptr<TSpecTaxedDeds> specTaxedDeds;
  // Child support is still to be taken in this pass.
  bool childSupportPending = false;
  // EE.GOV_GARNISH_PRIOR_CHILD_SUPPT: the order of garnishments and child support.
  AnsiString garnishmentOrder;
  // Passes of the earnings loop so far.
  int32_t passes = 0;
  // Whole-check deposits held back in the net (NoWholeCheckDeposit).
  double heldBackDeposits = 0;
};

// Runs in place of the steps that follow the set-up (earnings loop, taxes, deductions,
// direct deposits and net) when set: a test may set it on its thread to look inside a run
// or to make a step fail. Returns the previous hook.
using TGrossToNetStepsHook = std::function<void(TGrossToNetRun& run)>;
TGrossToNetStepsHook SetGrossToNetStepsHook(TGrossToNetStepsHook hook);

}  // namespace qx
