#pragma once
// TQxClientDataSetHolder: a counted owner of one client dataset (created without an
// owner), freed with the holder's last reference. A holder made for a table takes the
// table's client and provider and opens through the custom views' dataset opening, which
// its unit installs (SetHolderOpenHook); until then such a holder fails with a clear error.

#include <functional>

#include "data/tables/dd_table.h"

namespace qx {

class IQxClientDataSetHolder : public virtual zb::IInterface {
 public:
  ZB_IID("{6794DF24-50D7-4C24-8178-215293D8F99B}");
  virtual Ref<TqxClientDataSet> GetDataSet() = 0;
};

// Opens the dataset with the condition (the custom views' OpenDataSet).
using THolderOpenHook = std::function<void(TqxClientDataSet& dataSet, const AnsiString& condition)>;
// Process-wide, installed at start-up before other threads use holders; nullptr clears.
void SetHolderOpenHook(THolderOpenHook hook);

// One thread at a time, as its dataset.
class TQxClientDataSetHolder : public zb::TInterfacedObject, public virtual IQxClientDataSetHolder {
  ZB_INTERFACES(zb::TInterfacedObject, IQxClientDataSetHolder)

 public:
  static Ref<TQxClientDataSetHolder> Create();
  // The held dataset takes the table's ClientID and ProviderName.
  static Ref<TQxClientDataSetHolder> CreateLike(const TddTable& table);
  // CreateLike, then opened with the condition through the installed hook.
  static Ref<TQxClientDataSetHolder> CreateForTable(const TddTable& table,
                                                    const AnsiString& condition);

  Ref<TqxClientDataSet> GetDataSet() override { return dataSet_; }

  void DoOnConstruction() override;

 private:
  Ref<TqxClientDataSet> dataSet_;
};

}  // namespace qx
