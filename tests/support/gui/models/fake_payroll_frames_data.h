#pragma once
// Payroll frame tables for tests: in-memory datasets named after TMP_PR, TMP_CO, CO,
// CO_PR_CHECK_TEMPLATES and CO_PR_FILTERS, each loaded on Open from the "server rows" a
// test puts in, narrowed by a tiny condition reader ("", "FIELD='X'", "FIELD=n",
// "FIELD>n"). Every call is written down: "open TMP_PR[STATUS='W']" (one line per request,
// the tables joined by " + "), "client 12", "wait", "end wait".

#include <map>
#include <string>
#include <vector>

#include "gui/models/payroll_params/payroll_frames_data.h"

namespace qx::test {

class TFakePayrollFramesData final : public IPayrollFramesData {
 public:
  TFakePayrollFramesData();

  TqxClientDataSet& Table(std::string_view name) override;
  void Open(const TOpenList& dataSets) override;
  void OpenClient(int32_t clNbr) override { calls.push_back("client " + std::to_string(clNbr)); }
  void StartWait(const AnsiString&) override { calls.push_back("wait"); }
  void EndWait() override { calls.push_back("end wait"); }

  // Rows the next Open of the table loads (values in the table's field order).
  void AddRow(const std::string& table, std::vector<zb::Variant> values);
  // Loads the table now with all its rows, as an earlier screen would have.
  void LoadNow(const std::string& table);

  std::vector<std::string> calls;

 private:
  void Load(TqxClientDataSet& dataSet, const AnsiString& condition);
  std::map<std::string, Ref<TqxClientDataSet>, std::less<>> tables_;
  std::map<std::string, std::vector<std::vector<zb::Variant>>, std::less<>> rows_;
};

// Field orders of the fake tables:
//   TMP_PR: PR_NBR, CL_NBR, CO_NBR, STATUS, SELECTED, COMPANY_NUMBER_Lookup, CHECK_DATE,
//           RUN_NUMBER
//   TMP_CO: CL_NBR, CO_NBR, SELECTED, CUSTOM_COMPANY_NUMBER, NAME
//   CO: CO_NBR, PAY_FREQUENCIES
//   CO_PR_CHECK_TEMPLATES: CO_PR_CHECK_TEMPLATES_NBR, CO_NBR, NAME
//   CO_PR_FILTERS: CO_PR_FILTERS_NBR, CO_NBR, NAME

}  // namespace qx::test
