#pragma once
// The server's report engine for tests of the local report-writer module: it writes down
// the lists it runs and the queries it gets, answers one result per entry ("R<nbr>",
// "data" + that name, a check when the number is in `checkNumbers`, with the error of
// `failing` and the warning of `warning`), or raises `raise`.

#include <set>
#include <string>
#include <vector>

#include "classlib/stream/dual_stream.h"
#include "framework/services/common_interfaces.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"

namespace qx::test {

class FakeServerRWEngine : public zb::TInterfacedObject, public virtual IqxRWRemoteEngine {
  ZB_INTERFACES(zb::TInterfacedObject, IqxRWRemoteEngine)
 public:
  std::vector<std::string> runs;  // per run: "<descr>|<nbr>/<level>/<co>/<pr>/<date>/<group>;..."
  std::string failing, warning, raise;
  std::set<int32_t> checkNumbers;
  std::string lastQuery;
  int32_t lastClient = 0, lastCompany = 0;
  Ref<zb::IQxDualStream> queryAnswer;

  Ref<zb::IQxDualStream> RunReports(TrwReportList&) override { return nullptr; }
  Ref<TrwReportResults> RunReportsToResults(TrwReportList& list) override {
    std::string run = list.Descr + "|";
    Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TrwRepParams& e = *list.GetItem(i);
      run += std::to_string(e.NBR) + "/" + e.Level + "/" + std::to_string(e.VmrCoNbr) + "/" +
             std::to_string(e.VmrPrNbr) + "/" + std::to_string(int(e.VmrEventDate)) + "/" +
             std::to_string(e.FixedMailBoxGroupNbr) + ";";
      const std::string name = "R" + std::to_string(e.NBR);
      Ref<zb::TMemStream> data = zb::TMemStream::Create();
      data->SetAsString("data" + name);
      TrwReportResult* r = results->AddResult(
          name, checkNumbers.count(e.NBR) ? TReportType::rtCheck : TReportType::rtReport, data);
      if (name == failing) r->ErrorMessage = "boom";
      if (name == warning) r->WarningMessage = "careful";
    }
    runs.push_back(run);
    if (!raise.empty()) throw zb::Exception(raise);
    return results;
  }
  Ref<zb::IQxDualStream> RunQBQuery(const Ref<zb::IInterface>& query, int32_t client,
                                    int32_t company) override {
    lastQuery = zb::As<zb::IQxDualStream>(query)->GetAsString();
    lastClient = client;
    lastCompany = company;
    if (!raise.empty()) throw zb::Exception(raise);
    return queryAnswer;
  }
  void ClearReportCache() override {}
  void SetMaxReportThreads(int32_t) override {}
};

}  // namespace qx::test
