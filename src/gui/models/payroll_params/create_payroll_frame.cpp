/*
 * Moves the parameters of a create-payroll task into the fields of a form and back. The
 * constructor fills the fields from the task, the Choose methods and the button change them, and
 * ApplyParams writes them to the task. The fields hold only the names of the company, template and
 * filter; their numbers are read from the current rows of the shared data sets. Whoever moves
 * those cursors must therefore keep them on the rows whose names are shown.
 */
#include "gui/models/payroll_params/create_payroll_frame.h"

#include "classlib/base/defer.h"
#include "classlib/runtime/dialog_service.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_codes.h"

namespace qx {

namespace {

// PayFrequenciesOffered goes through this table from top to bottom, so its order is the order of
// the choices on the form. The names are also what the task stores as its check frequency, so
// changing one stops stored tasks from matching it.
constexpr TPayFrequencyEntry kPayFrequencyTable[] = {
    {"Weekly", "A"},
    {"Bi-Weekly", "B"},
    {"Semi-Monthly", "C"},
    {"Monthly", "D"},
    {"Weekly, Bi-Weekly", "E"},
    {"Weekly, Semi-Monthly", "F"},
    {"Weekly, Monthly", "G"},
    {"Bi-Weekly, Semi-Monthly", "H"},
    {"Bi-Weekly, Monthly", "I"},
    {"Semi-Monthly, Monthly", "J"},
    {"Weekly, Bi-Weekly, Semi-Monthly", "K"},
    {"Weekly, Bi-Weekly, Monthly", "L"},
    {"Weekly, Semi-Monthly, Monthly", "M"},
    {"Bi-Weekly, Semi-Monthly, Monthly", "N"},
    {"Weekly, Bi-Weekly, Semi-Monthly, Monthly", "O"},
    {"Daily", "Y"},
    {"Quarterly", "Q"},
};

constexpr const char* kSingleFrequencies[] = {"W", "B", "S", "M"};

// The position in this array is the item number of the lookup choice, and both conversion
// functions below read it. Their bounds are written as numbers, so a new entry needs them changed
// as well.
constexpr TCImportLookupOption kTcLookupItems[] = {TCImportLookupOption::loByNumber,
                                                   TCImportLookupOption::loByName,
                                                   TCImportLookupOption::loBySSN};

// Locates the row whose numberField equals number and returns its NAME ("" when none).
AnsiString NameOfNumberedRow(TqxClientDataSet& rows, const char* numberField, int32_t number) {
  // Number 0 stands for nothing chosen. On success the cursor stays on the row found, which
  // ApplyParams relies on when it reads the row's number.
  if (!rows.Active() || number == 0) return {};
  if (!rows.Locate(numberField, zb::Variant(number), {})) return {};
  return rows.FieldByName("NAME")->AsString();
}

}  // namespace

// Codes "Y" and "Q" each give a single choice. For other codes an entry is dropped as soon as it
// holds one of the four single frequencies that the company's code lacks: if "M" is in "G" but not
// in "E", a company with "E" is not offered "Weekly, Monthly".
std::vector<AnsiString> PayFrequenciesOffered(const AnsiString& companyCode) {
  if (companyCode == "Y") return {"Daily"};
  if (companyCode == "Q") return {"Quarterly"};
  std::vector<AnsiString> names;
  for (const TPayFrequencyEntry& entry : kPayFrequencyTable) {
    bool fits = true;
    for (const char* single : kSingleFrequencies)
      if (FrequencyInCombination(single, entry.code) &&
          !FrequencyInCombination(single, companyCode))
        fits = false;
    if (fits && std::find(names.begin(), names.end(), entry.name) == names.end())
      names.emplace_back(entry.name);
  }
  return names;
}

TCImportLookupOption TcLookupOptionOfItem(int32_t item) {
  // An item outside 0 to 2, such as -1 for no selection, falls back to loByName, which is item 1.
  if (item < 0 || item > 2) return TCImportLookupOption::loByName;
  return kTcLookupItems[item];
}

int32_t TcLookupItemOfOption(TCImportLookupOption option) {
  for (int32_t i = 0; i < 3; ++i)
    if (kTcLookupItems[i] == option) return i;
  return -1;
}

// The base class is initialized first and gets a copy of the reference, so moving task into task_
// afterwards is harmless. If the task's company is not found, the constructor returns early with
// the company, frequency, template and filter fields not filled from the task.
TPrCreateParamsModel::TPrCreateParamsModel(Ref<IqxCreatePayrollTask> task, IPayrollFramesData& data)
    : TTaskParamFrameModel(task),
      task_(std::move(task)),
      data_(data),
      companies_(data.Table("TMP_CO")) {
  // Whether the task already holds a file decides the mode; ApplyParams keeps this reliable by
  // removing the stream in folder mode. The suffix tells the user that a file is loaded, as the
  // path field does not show its name.
  rbFileSpecified = bool(task_->GetTcImportSourceFile());
  if (rbFileSpecified) rbFileSpecifiedCaption += kAlreadyLoadedSuffix;
  edFileSource = task_->GetTcImportSource();
  rgTcLookup = TcLookupItemOfOption(task_->GetTcLookupOption());
  rgTcDbdt = int32_t(task_->GetTcDBDTOption());
  rgTcFileFormat = int32_t(task_->GetTcFileFormat());
  cbTcFourDigits = task_->GetTcFourDigitYear();
  cbTcAutoImportJobCodes = task_->GetTcAutoImportJobCodes();
  cbtcUseEmployeePayRates = task_->GetTcUseEmployeePayRates();

  data_.Open({{&companies_, "CL_NBR>0"}});
  const zb::Variant key =
      zb::VarArrayOf({zb::Variant(task_->GetCLNbr()), zb::Variant(task_->GetCONbr())});
  if (!companies_.Locate("CL_NBR;CO_NBR", key, {})) return;

  data_.OpenClient(task_->GetCLNbr());
  TqxClientDataSet& templates = data_.Table("CO_PR_CHECK_TEMPLATES");
  TqxClientDataSet& filters = data_.Table("CO_PR_FILTERS");
  data_.Open({{&templates, ""}, {&filters, ""}});
  // Must come before the frequency and the names are looked up: it fills cbFrequenciesItems and
  // reopens templates and filters for this company only.
  LoadCompany();
  lckpCompany = companies_.FieldByName("NAME")->AsString();
  memoComments = task_->GetCheckComments();
  rgrpBlockAgencies = task_->GetBlockAgencies();
  rgrpBlock401k = task_->GetBlock401K();
  rgrpBlockACH = task_->GetBlockACH();
  rgrpBlockBilling = task_->GetBlockBilling();
  rgrpBlockTaxDeposits = task_->GetBlockTaxDeposits();
  rgrpBlockChecks = task_->GetBlockChecks();
  rgrpBlockTimeOff = task_->GetBlockTimeOff();
  rgrpPaySalary = task_->GetPaySalary();
  rgrpPayHours = task_->GetPayHours();
  rgrpLoadDefaults = task_->GetLoadDefaults();
  cbAutoCommit = task_->GetAutoCommit();
  const AnsiString frequency = task_->GetCheckFreq();
  // Replaces the first item that LoadCompany preselected. The stored text is compared by name, so
  // if the company offers only "Daily" and the task holds "Weekly", the index stays -1 and nothing
  // is selected.
  cbFrequenciesIndex = -1;
  for (size_t i = 0; i < cbFrequenciesItems.size(); ++i)
    if (cbFrequenciesItems[i] == frequency) {
      cbFrequenciesIndex = int32_t(i);
      break;
    }
  lckpTemplate =
      NameOfNumberedRow(templates, "CO_PR_CHECK_TEMPLATES_NBR", task_->GetPRTemplateNbr());
  lckpFilter = NameOfNumberedRow(filters, "CO_PR_FILTERS_NBR", task_->GetPRFilterNbr());
}

// Works on the current row of companies_, so the caller must have located the company first.
void TPrCreateParamsModel::LoadCompany() {
  data_.StartWait("");
  // Ends the wait on an exception too. The inner catch matters because an error escaping during
  // stack unwinding would end the program.
  zb::Defer endWait([&] {
    try {
      data_.EndWait();
    } catch (...) {  // the indicator is only shown; the load's own result counts
    }
  });
  data_.OpenClient(companies_.FieldByName("CL_NBR")->AsInteger());
  // One condition serves all three tables: company number 12 gives "CO_NBR=12".
  const AnsiString condition =
      "CO_NBR=" + zb::IntToStr(companies_.FieldByName("CO_NBR")->AsInteger());
  TqxClientDataSet& company = data_.Table("CO");
  data_.Open({{&company, condition},
              {&data_.Table("CO_PR_CHECK_TEMPLATES"), condition},
              {&data_.Table("CO_PR_FILTERS"), condition}});
  cbFrequenciesItems = PayFrequenciesOffered(company.FieldByName("PAY_FREQUENCIES")->AsString());
  cbFrequenciesIndex = cbFrequenciesItems.empty() ? -1 : 0;
}

AnsiString TPrCreateParamsModel::FrequencyText() const {
  // An index of -1 gives "", which ApplyParams then stores as the check frequency.
  if (cbFrequenciesIndex < 0 || size_t(cbFrequenciesIndex) >= cbFrequenciesItems.size()) return {};
  return cbFrequenciesItems[cbFrequenciesIndex];
}

// Returns false with the fields unchanged when the company list is closed or has no such row. On
// success companies_ stays on the row that ApplyParams reads.
bool TPrCreateParamsModel::ChooseCompany(int32_t clNbr, int32_t coNbr) {
  const zb::Variant key = zb::VarArrayOf({zb::Variant(clNbr), zb::Variant(coNbr)});
  if (!companies_.Active() || !companies_.Locate("CL_NBR;CO_NBR", key, {})) return false;
  lckpCompany = companies_.FieldByName("NAME")->AsString();
  // Both names belong to the previous company; left in place, they would make ApplyParams store a
  // row number that was never chosen.
  lckpTemplate.clear();
  lckpFilter.clear();
  lckpCompanyChange();
  return true;
}

// An unknown number, or 0, clears the field and returns false, so this also serves to remove a
// choice. A row with an empty NAME counts as not found.
bool TPrCreateParamsModel::ChooseTemplate(int32_t templateNbr) {
  lckpTemplate = NameOfNumberedRow(data_.Table("CO_PR_CHECK_TEMPLATES"),
                                   "CO_PR_CHECK_TEMPLATES_NBR", templateNbr);
  return !lckpTemplate.empty();
}

bool TPrCreateParamsModel::ChooseFilter(int32_t filterNbr) {
  lckpFilter = NameOfNumberedRow(data_.Table("CO_PR_FILTERS"), "CO_PR_FILTERS_NBR", filterNbr);
  return !lckpFilter.empty();
}

void TPrCreateParamsModel::qxSpeedButton1Click() {
  const Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  if (!rbFileSpecified) {
    AnsiString folder;
    // A cancelled folder choice empties edFileSource, whereas a cancelled file choice below keeps
    // the earlier path.
    if (!dialogs->SelectFolder(kSelectCommonDirTitle, folder)) folder.clear();
    edFileSource = folder;
    return;
  }
  zb::TzbFileDialog dialog;
  dialog.Title = kSelectImportFileTitle;
  if (dialogs->OpenFile(dialog)) edFileSource = dialog.FileName;
}

void TPrCreateParamsModel::ApplyParams() {
  TTaskParamFrameModel::ApplyParams();
  // Without a company only the base class's parameters are written; the rest of the task stays as
  // it was.
  if (lckpCompany.empty()) return;
  task_->SetCLNbr(companies_.FieldByName("CL_NBR")->AsInteger());
  task_->SetCONbr(companies_.FieldByName("CO_NBR")->AsInteger());
  task_->SetCheckComments(memoComments);
  task_->SetBlockAgencies(rgrpBlockAgencies);
  task_->SetBlock401K(rgrpBlock401k);
  task_->SetBlockACH(rgrpBlockACH);
  task_->SetBlockBilling(rgrpBlockBilling);
  task_->SetBlockTaxDeposits(rgrpBlockTaxDeposits);
  task_->SetBlockChecks(rgrpBlockChecks);
  task_->SetBlockTimeOff(rgrpBlockTimeOff);
  task_->SetPaySalary(rgrpPaySalary);
  task_->SetPayHours(rgrpPayHours);
  task_->SetLoadDefaults(rgrpLoadDefaults);
  task_->SetCheckFreq(FrequencyText());
  task_->SetAutoCommit(cbAutoCommit);
  TqxClientDataSet& templates = data_.Table("CO_PR_CHECK_TEMPLATES");
  TqxClientDataSet& filters = data_.Table("CO_PR_FILTERS");
  // The name decides whether there is a choice, and the number comes from the current row. An
  // empty name stores 0, which NameOfNumberedRow reads back as no choice.
  task_->SetPRTemplateNbr(
      lckpTemplate.empty() ? 0 : templates.FieldByName("CO_PR_CHECK_TEMPLATES_NBR")->AsInteger());
  task_->SetPRFilterNbr(lckpFilter.empty() ? 0
                                           : filters.FieldByName("CO_PR_FILTERS_NBR")->AsInteger());
  // Number "100" and name "North" give "Create payroll for CO #100 - North".
  task_->SetCaption("Create payroll for CO #" +
                    companies_.FieldByName("CUSTOM_COMPANY_NUMBER")->AsString() + " - " +
                    companies_.FieldByName("NAME")->AsString());
  // A task has either a file stream or a source folder. In file mode an empty path keeps the
  // stream already loaded, so opening the form and applying it again does not lose the file.
  if (rbFileSpecified) {
    if (!edFileSource.empty())
      task_->SetTcImportSourceFile(
          zb::TQxDualStreamHolder::CreateFromFile(edFileSource, false, true, true));
    task_->SetTcImportSource("");
  } else {
    // Without this the constructor would find the old stream next time and select file mode again.
    task_->SetTcImportSourceFile(nullptr);
    task_->SetTcImportSource(edFileSource);
  }
  task_->SetTcLookupOption(TcLookupOptionOfItem(rgTcLookup));
  // An index of -1 means that no item is selected and is stored as option 0; the file format below
  // follows the same rule.
  task_->SetTcDBDTOption(TCImportDBDTOption(rgTcDbdt < 0 ? 0 : rgTcDbdt));
  task_->SetTcFileFormat(TCFileFormatOption(rgTcFileFormat < 0 ? 0 : rgTcFileFormat));
  task_->SetTcFourDigitYear(cbTcFourDigits);
  task_->SetTcAutoImportJobCodes(cbTcAutoImportJobCodes);
  task_->SetTcUseEmployeePayRates(cbtcUseEmployeePayRates);
}

}  // namespace qx
