#pragma once
// TDM_HISTORICAL_TAXES: the tax set-up as of a moment. One client dataset per table whose
// rows change by date (federal and state brackets and rates, the company's and the
// employee's tax set-up), each named after its table, reloaded with the server's "SelectHist"
// query as of the moment the gross-to-net driver sets before it computes the taxes of a
// check; the tax routines only read.
//
// RefreshAsOf keeps a loaded table unless the moment changed, the client changed (tables
// not of the system or bureau database), or its shared copy in the context was posted to or
// deleted from after the table was loaded. One instance per payroll calculation module,
// owned by the context data access's datasets owner; used by the context's thread only.

#include <array>

#include "classlib/component/component.h"
#include "classlib/util/date_utils.h"
#include "data/datasets/client_dataset.h"

namespace qx {

class TDM_HISTORICAL_TAXES : public zb::TComponent {
  ZB_RTTI(TDM_HISTORICAL_TAXES, zb::TComponent)

 public:
  // The tables held, in order.
  static constexpr std::array<const char*, 21> kTables = {"SY_FED_EXEMPTIONS",
                                                          "SY_FED_TAX_TABLE_BRACKETS",
                                                          "SY_FED_TAX_TABLE",
                                                          "SY_STATES",
                                                          "SY_STATE_MARITAL_STATUS",
                                                          "SY_STATE_TAX_CHART",
                                                          "SY_STATE_EXEMPTIONS",
                                                          "SY_SUI",
                                                          "SY_LOCALS",
                                                          "SY_LOCAL_MARITAL_STATUS",
                                                          "SY_LOCAL_TAX_CHART",
                                                          "SY_LOCAL_EXEMPTIONS",
                                                          "CL_E_D_STATE_EXMPT_EXCLD",
                                                          "CL_E_DS",
                                                          "CL_E_D_LOCAL_EXMPT_EXCLD",
                                                          "CO_SUI",
                                                          "CO_LOCAL_TAX",
                                                          "EE_LOCALS",
                                                          "EE",
                                                          "EE_STATES",
                                                          "CO_STATES"};

  // A new module owned by owner (may be null) with its 21 datasets, closed.
  static zb::Ref<TDM_HISTORICAL_TAXES> Create(zb::TComponent* owner);

  // Reloads the tables as of asOf (see above); then the stored moment is asOf and the
  // stored client the current one. A table class that is not registered, or a context
  // without its shared table, is a programming error: EAssertionFailed "Assertion failure"
  // with the unit and line as its details.
  void RefreshAsOf(zb::TDateTime asOf);
  // The moment of the last refresh (0 before the first).
  zb::TDateTime AsOfDate() const noexcept { return asOf_; }
  int32_t ClientNbr() const noexcept { return client_; }
  // The dataset of that table (name as in kTables, case ignored), or nullptr.
  TqxClientDataSet* Table(std::string_view name) const;

  TDM_HISTORICAL_TAXES() = default;  // for Construct only

 private:
  bool KeepLoaded(TqxClientDataSet& table, zb::TDateTime asOf, int32_t client) const;
  static void Load(TqxClientDataSet& table, zb::TDateTime asOf);

  zb::TDateTime asOf_ = 0;
  int32_t client_ = 0;
};

// The historical tables of the calling thread's payroll calculation module; nil when the
// context has no module.
zb::Ref<TDM_HISTORICAL_TAXES> HistoricalTaxes();

}  // namespace qx
