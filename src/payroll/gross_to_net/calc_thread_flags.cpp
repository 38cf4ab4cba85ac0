/*
 * Keeps five on/off switches in one thread_local struct that other files cannot name, and reaches
 * them through setter and getter pairs. A setter overwrites the value without returning it, so
 * code that needs the old one back must read it first. Setting one switch leaves the others alone.
 * AllowNegativeNet, for one, decides in the earnings loop whether a net below zero raises an
 * error.
 */
#include "payroll/gross_to_net/calc_thread_flags.h"

namespace qx {

namespace {

struct TCheckCalcThreadFlags {
  bool allowNegativeNet = false;
  bool ignoreToDateAmounts = false;
  bool disableShortfalls = false;
  bool withholdingDataFromCheck = false;
  bool skipNewMexicoFee = false;
};

thread_local TCheckCalcThreadFlags tCheckCalcFlags;

}  // namespace

void SetAllowNegativeNet(bool flag) noexcept { tCheckCalcFlags.allowNegativeNet = flag; }
bool AllowNegativeNet() noexcept { return tCheckCalcFlags.allowNegativeNet; }
void SetIgnoreToDateAmounts(bool flag) noexcept { tCheckCalcFlags.ignoreToDateAmounts = flag; }
bool IgnoreToDateAmounts() noexcept { return tCheckCalcFlags.ignoreToDateAmounts; }
void SetDisableShortfalls(bool flag) noexcept { tCheckCalcFlags.disableShortfalls = flag; }
bool DisableShortfalls() noexcept { return tCheckCalcFlags.disableShortfalls; }
void SetWithholdingDataFromCheck(bool flag) noexcept {
  tCheckCalcFlags.withholdingDataFromCheck = flag;
}
bool WithholdingDataFromCheck() noexcept { return tCheckCalcFlags.withholdingDataFromCheck; }
void SetSkipNewMexicoFee(bool flag) noexcept { tCheckCalcFlags.skipNewMexicoFee = flag; }
bool SkipNewMexicoFee() noexcept { return tCheckCalcFlags.skipNewMexicoFee; }

}  // namespace qx
