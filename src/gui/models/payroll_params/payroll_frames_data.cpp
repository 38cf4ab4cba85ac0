/*
 * Supplies the payroll frames with the dictionary's own table objects. Table turns a name into a
 * getter call on the temporary or the client database; Open first gives the datasets their
 * conditions and then opens them together as one group. The object keeps no state: the database is
 * asked for again on each table request, and the remaining calls pass straight to the data access
 * functions of the same names.
 */
#include "gui/models/payroll_params/payroll_frames_data.h"

#include "classlib/base/exception.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"

namespace qx {

namespace {

class TDictionaryPayrollFramesData final : public IPayrollFramesData {
 public:
  TqxClientDataSet& Table(std::string_view name) override {
    TqxClientDataSet* table = nullptr;
    if (name == "TMP_PR")
      table = Temporary()->GetTMP_PR();
    else if (name == "TMP_CO")
      table = Temporary()->GetTMP_CO();
    else if (name == "CO")
      table = Client()->GetCO();
    else if (name == "CO_PR_CHECK_TEMPLATES")
      table = Client()->GetCO_PR_CHECK_TEMPLATES();
    else if (name == "CO_PR_FILTERS")
      table = Client()->GetCO_PR_FILTERS();
    // Reached both for a name not handled above and when a getter returns null, so the dereference
    // below always has a table.
    if (!table) throw zb::EDatabaseError("Table '" + AnsiString(name) + "' is not available");
    return *table;
  }

  void Open(const TOpenList& dataSets) override {
    TArrayDS group;
    for (const auto& [dataSet, condition] : dataSets) {
      // An empty condition goes out as "ALL". The conditions of all datasets are in place before
      // OpenDataSets runs on the group.
      SetDataSetCondition(*dataSet, condition.empty() ? AnsiString("ALL") : condition, true);
      group.emplace_back(dataSet);
    }
    OpenDataSets(group);
  }

  void OpenClient(int32_t clNbr) override { qx::OpenClient(clNbr); }
  void StartWait(const AnsiString& text) override { qx::StartWait(text, 0); }
  void EndWait() override { qx::EndWait(); }

 private:
  static TDM_TEMPORARY* Temporary() {
    TDM_TEMPORARY* db = DM_TEMPORARY();
    if (!db) throw zb::EDatabaseError("The temporary database is not started");
    return db;
  }
  static TDM_CLIENT* Client() {
    TDM_CLIENT* db = DM_COMPANY();
    if (!db) throw zb::EDatabaseError("The client database is not started");
    return db;
  }
};

}  // namespace

std::unique_ptr<IPayrollFramesData> DictionaryPayrollFramesData() {
  return std::make_unique<TDictionaryPayrollFramesData>();
}

}  // namespace qx
