#pragma once
// Sorting report results into mail boxes. Every result with data whose VmrTag names its
// client and group(s) is stored as a file through the context's mail-room service and
// entered as content of the client's open box of each group; boxes are made on demand,
// linked along the group tree (parents and required groups of the tree included) and,
// unless the results are already delivered, the trees whose top box asks for it are
// released at once.
//
// Clients are done one after another, each under the environment-wide flag
// "VMR_Exclusive_operation" keyed by its number, which is given back on every path. A
// client's boxes, contents and option rows are saved by one request in a first bureau
// transaction; barcodes (and delivered stamps) by one request in a second. A failure stops
// the call: earlier clients stay filled, the failing client's first transaction is rolled
// back and the last file stored for it is deleted again.
//
// Event texts name threads, barcodes and numbers only, never a tag or a password. One
// object per call; the caller's thread and context.

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/util/date_utils.h"
#include "framework/values/report_results.h"
#include "mailroom/engine/vmr_settings.h"

namespace qx {

class IqxVmrRemote;
class TddTable;

// What a sorting run takes from outside, replaceable in tests.
struct TVmrSortingHooks {
  // The pause before the second save (one second).
  std::function<void()> Wait;
  // A random number from 0 to 2147483646 for stored file names.
  std::function<uint32_t()> Random;
  // The local date and time ("now" and "today").
  std::function<zb::TDateTime()> LocalNow;
};

class TVmrResultSorter {
 public:
  explicit TVmrResultSorter(TVmrSettings& settings, TVmrSortingHooks hooks = {});
  TVmrResultSorter(const TVmrResultSorter&) = delete;
  TVmrResultSorter& operator=(const TVmrResultSorter&) = delete;

  // Sorts the results into boxes; immediate: they are already delivered (every box made
  // new and stamped). True when at least one result went into a box; those results are
  // deleted from results.
  bool ProcessReportResults(TrwReportResults& results, bool immediate);
  // Releases the trees of the boxes of the last filling whose top box releases at once
  // ("I") and has no empty required box: flags 10 when the top box's group blocks
  // automatic e-mail of vouchers, else 14.
  void AutoReleaseBoxes();

 private:
  struct TWorkRow {
    int32_t ClNbr = 0;
    int32_t GroupNbr = 0;
    int32_t Pos = 0;
    bool operator<(const TWorkRow& o) const;
  };
  struct TFilling;
  void TagByReference(TrwReportResults& results);
  static std::vector<TWorkRow> SortedWorkRows(TrwReportResults& results);
  void FillClient(TrwReportResults& results, const std::vector<TWorkRow>& rows, bool immediate);
  void ReadClientGroups(TFilling& filling);
  static void OpenGroupBoxes(TFilling& filling);
  void CreateMissingBoxes(TFilling& filling);
  void CreateGroupBox(TFilling& filling, int32_t group, double today);
  static void LinkBoxesToParents(TFilling& filling);
  void StoreResults(TFilling& filling, TrwReportResults& results, const std::vector<TWorkRow>& rows,
                    IqxVmrRemote& remote);
  void MarkFilledBoxes(TddTable& boxes, bool immediate);

  TVmrSettings& settings_;
  TVmrSortingHooks hooks_;
  // The last filling: numbers and barcodes of its open boxes, and the groups whose option
  // blocks automatic e-mail of vouchers.
  std::vector<int32_t> filledBoxes_;
  std::vector<AnsiString> filledBarcodes_;
  std::vector<int32_t> blockingGroups_;
};

}  // namespace qx
