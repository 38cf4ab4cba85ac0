#pragma once
// TVmrSettings: the per-client answers the mail room asks while it sorts results or
// assigns groups, cached for one call. Each client met gets one record, created on first
// use: whether it has all its mail-box groups set, and its company and employee group
// settings (the named queries "VmrCoSettings" and "VmrEeSettings"), each loaded on first
// use. Owned by the call that made it; one thread.

#include <memory>
#include <optional>
#include <vector>

#include "data/datasets/client_dataset.h"

namespace qx {

class TVmrSettings {
 public:
  TVmrSettings() = default;
  TVmrSettings(const TVmrSettings&) = delete;
  TVmrSettings& operator=(const TVmrSettings&) = delete;

  // Makes the client the open client, loads its CL row and answers whether all its
  // mail-box groups are set; cached. A failing ask leaves the answer unknown and passes
  // the failure on.
  bool ClientReady(int32_t clNbr);
  // Per company CO_NBR and its group columns.
  TqxClientDataSet& CompanySettings(int32_t clNbr);
  // Per employee EE_NBR, CO_NBR, the division to team numbers, its group columns,
  // WEB_PASSWORD and EMAIL.
  TqxClientDataSet& EmployeeSettings(int32_t clNbr);

 private:
  struct TSettingRecord {
    int32_t ClNbr = 0;
    std::optional<bool> Ready;
    Ref<TqxClientDataSet> EeSettings;
    Ref<TqxClientDataSet> CoSettings;
  };
  TSettingRecord& Record(int32_t clNbr);
  // The dataset of the named query on the client's database, loaded when missing; a load
  // that fails leaves it missing, so the next ask loads again.
  TqxClientDataSet& Loaded(Ref<TqxClientDataSet>& slot, int32_t clNbr, const char* queryName);

  std::vector<std::unique_ptr<TSettingRecord>> records_;
};

}  // namespace qx
