#pragma once
// The view model of the create-payroll parameter frame (TpfPrCreateParams, "Task Create
// Payroll"): one company of TMP_CO, the payroll's check comments, blocks, pay frequency,
// template, filter and the time clock import options. Loaded from the task on
// construction, written back by ApplyParams; the Qt frame shows the fields below. Holds the
// task by a counted reference and borrows the data interface. Main thread only.

#include <vector>

#include "gui/models/frames/task_frame_models.h"
#include "gui/models/payroll_params/payroll_frames_data.h"
#include "tasks/types/create_payroll_task.h"

namespace qx {

// One entry of the pay frequency list: the name shown and its combined code letter.
struct TPayFrequencyEntry {
  const char* name;
  const char* code;
};
// The names offered to a company with that PAY_FREQUENCIES code: "Y" only "Daily", "Q" only
// "Quarterly", any other code every entry whose single frequencies (W, B, S, M) all belong
// to the company's code.
std::vector<AnsiString> PayFrequenciesOffered(const AnsiString& companyCode);

// The time clock look-up radio group: item 0 "Custom#" is loByNumber, 1 "Name" loByName,
// 2 "SSN" loBySSN.
TCImportLookupOption TcLookupOptionOfItem(int32_t item);
int32_t TcLookupItemOfOption(TCImportLookupOption option);

inline constexpr char kUseSpecifiedFileCaption[] = "Use specified file";
inline constexpr char kAlreadyLoadedSuffix[] = " (already loaded)";
inline constexpr char kSelectCommonDirTitle[] = "Select common directory location";
inline constexpr char kSelectImportFileTitle[] = "Select import source file";

class TPrCreateParamsModel : public TTaskParamFrameModel {
 public:
  TPrCreateParamsModel(Ref<IqxCreatePayrollTask> task, IPayrollFramesData& data);
  // Writes the controls into the task; nothing when no company is shown. A missing or
  // unreadable import file raises its file error after the other values were written.
  void ApplyParams() override;

  // ---- controls (design values until loaded)
  AnsiString lckpCompany;  // the NAME of the chosen TMP_CO row; empty: none
  AnsiString memoComments;
  int32_t rgrpBlockAgencies = 1, rgrpBlock401k = 1, rgrpBlockACH = 1, rgrpBlockBilling = 1;
  int32_t rgrpBlockTaxDeposits = 3, rgrpBlockChecks = 3, rgrpBlockTimeOff = 2;
  std::vector<AnsiString> cbFrequenciesItems;
  int32_t cbFrequenciesIndex = -1;
  int32_t rgrpPaySalary = 0, rgrpPayHours = 0, rgrpLoadDefaults = 0;
  AnsiString lckpTemplate;  // the NAME of the chosen template row; empty: none
  AnsiString lckpFilter;
  bool cbAutoCommit = false;
  bool rbFileSpecified = false;  // "Use specified file"; false: "Auto locate in common directory"
  AnsiString rbFileSpecifiedCaption = kUseSpecifiedFileCaption;
  AnsiString edFileSource;
  int32_t rgTcLookup = -1, rgTcDbdt = -1, rgTcFileFormat = -1;
  bool cbTcFourDigits = false, cbTcAutoImportJobCodes = false, cbtcUseEmployeePayRates = false;

  // The text of the frequency combo box ("" when nothing is selected).
  AnsiString FrequencyText() const;

  // ---- handlers
  // The user picks a TMP_CO row in the company look-up; leaving it loads the company.
  // False (nothing changed) when TMP_CO has no such row.
  bool ChooseCompany(int32_t clNbr, int32_t coNbr);
  void lckpCompanyChange() { LoadCompany(); }
  // The user picks a template or filter row (0 clears the choice).
  bool ChooseTemplate(int32_t templateNbr);
  bool ChooseFilter(int32_t filterNbr);
  // "...": the folder picker or the open dialog, by the import source chosen.
  void qxSpeedButton1Click();

  // Opens the current TMP_CO row's client and company tables and refills the frequencies.
  void LoadCompany();

 private:
  Ref<IqxCreatePayrollTask> task_;
  IPayrollFramesData& data_;
  TqxClientDataSet& companies_;
};

}  // namespace qx
