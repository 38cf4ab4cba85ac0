/*
 * Moves the user's choice of payrolls between a payroll task and the SELECTED marks of the
 * temporary tables. On construction a model opens its tables and then marks the rows its task
 * lists; ApplyParams walks the marks again and writes list and caption back to the task. The queue
 * model has a second mode without a payroll list, in which the task holds an age and an optional
 * company list. Both modes share the rbAll flag, which also decides the visible panel.
 */
#include "gui/models/payroll_params/payroll_list_frames.h"

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

constexpr TFrameGridColumn kPayrollSelectionColumns[] = {
    {"SELECTED", 8, "Selected"},
    {"CLIENT_NUMBER_Lookup", 17, "Client Number"},
    {"COMPANY_NUMBER_Lookup", 17, "Company Number"},
    {"COMPANY_NAME_Lookup", 37, "Company Name"},
    {"CHECK_DATE", 10, "Check Date"},
    {"PAYROLL_TYPE", 4, "Type"},
    {"RUN_NUMBER", 5, "Run #"},
    {"PROCESS_PRIORITY", 4, "Prty"},
};

constexpr TFrameGridColumn kCompanySelectionColumns[] = {
    {"SELECTED", 8, "Selected"},
    {"CUSTOM_COMPANY_NUMBER", 12, "Number"},
    {"NAME", 25, "Name"},
    {"TERMINATION_CODE_DESC", 15, "Status"},
    {"CUSTOM_CLIENT_NUMBER", 20, "Client Number"},
    {"FEIN", 9, "Fein"},
    {"DBA", 40, "Dba"},
    {"UserFirstName", 20, "CSR First Name"},
    {"UserLastName", 30, "CSR Last Name"},
};

}  // namespace

std::span<const TFrameGridColumn> PayrollSelectionColumns() { return kPayrollSelectionColumns; }
std::span<const TFrameGridColumn> CompanySelectionColumns() { return kCompanySelectionColumns; }

void ApplyPayrollSelection(TqxClientDataSet& payrolls, IqxTask& task,
                           const std::function<void(const AnsiString&)>& setPrList) {
  const TCollectedSelection selection = CollectSelection(payrolls, "PR_NBR", DescribePayrollRow);
  // Raised before the first setter call, so an empty selection changes neither the list nor the
  // caption.
  if (selection.Empty()) throw EInvalidParameters(kNoPayrollsSelected, kNoPayrollsSelectedHelp);
  setPrList(selection.list);
  task.SetCaption(selection.descriptions);
}

AnsiString AllPayrollsCaption(int32_t hours, int32_t minutes, const AnsiString& companyNames) {
  AnsiString caption = "All payrolls, being completed more than " + zb::IntToStr(hours) +
                       " hour(s) and " + zb::IntToStr(minutes) + " minute(s)";
  // For 2, 30 and "101,205" the text ends in "30 minute(s) for 101,205 companies".
  if (!companyNames.empty()) return caption + " for " + companyNames + " companies";
  return caption + " for all companies";
}

// ---- TPrPreprocessListModel

TPrPreprocessListModel::TPrPreprocessListModel(Ref<IqxPreprocessPayrollTask> task,
                                               IPayrollFramesData& data)
    : TTaskParamFrameModel(task), task_(std::move(task)), payrolls_(data.Table("TMP_PR")) {
  // The table must be open before the marks are set, because marking walks its loaded rows.
  data.Open({{&payrolls_, "STATUS='W'"}});
  MarkRowsFromList(payrolls_, "PR_NBR", task_->GetPrList());
}

void TPrPreprocessListModel::ApplyParams() {
  TTaskParamFrameModel::ApplyParams();
  ApplyPayrollSelection(payrolls_, *task_, [&](const AnsiString& list) { task_->SetPrList(list); });
}

// ---- TPrQueueListModel

TPrQueueListModel::TPrQueueListModel(Ref<IqxProcessPayrollTask> task, IPayrollFramesData& data)
    : TTaskParamFrameModel(task),
      task_(std::move(task)),
      payrolls_(data.Table("TMP_PR")),
      companies_(data.Table("TMP_CO")) {
  // A TMP_CO that is already active is used with the rows it has; a closed one is opened without a
  // condition.
  if (!companies_.Active()) data.Open({{&companies_, ""}});
  data.Open({{&payrolls_, "STATUS='C'"}});
  // Setting the choice through CheckAll also runs the click handler, so the visible panel agrees
  // with the loaded task.
  CheckAll(task_->GetAllPayrolls());
  if (rbAll) {
    int hour, minute, second, msec;
    // The age is held as a time of day: 02:30 means 2 hours and 30 minutes. Seconds and
    // milliseconds have no control and are dropped.
    zb::DecodeTime(task_->GetPayrollAge(), hour, minute, second, msec);
    seHours = hour;
    seMinutes = minute;
    const AnsiString coList = task_->GetCoList();
    // An empty company list stands for all companies; the company marks are then left as they are.
    CheckSelectedCompanies(!coList.empty());
    if (!coList.empty()) MarkRowsFromList(companies_, "CO_NBR", coList);
  } else {
    MarkRowsFromList(payrolls_, "PR_NBR", task_->GetPrList());
  }
}

void TPrQueueListModel::rbListClick() {
  pAgeVisible = rbAll;
  pGridVisible = !pAgeVisible;
}

void TPrQueueListModel::rbAllCompaniesClick() { gSelectCompaniesVisible = rbSelectedCompanies; }

void TPrQueueListModel::CheckAll(bool all) {
  rbAll = all;
  rbListClick();
}

void TPrQueueListModel::CheckSelectedCompanies(bool selected) {
  rbSelectedCompanies = selected;
  rbAllCompaniesClick();
}

void TPrQueueListModel::ApplyParams() {
  TTaskParamFrameModel::ApplyParams();
  task_->SetAllPayrolls(rbAll);
  if (!rbAll) {
    // In list mode the age and the company list of the task are not written.
    ApplyPayrollSelection(payrolls_, *task_,
                          [&](const AnsiString& list) { task_->SetPrList(list); });
    return;
  }
  task_->SetPayrollAge(zb::EncodeTime(seHours, seMinutes, 0, 0));
  // Stays empty when all companies are chosen, which clears the task's company list below and
  // gives the "all companies" caption.
  TCollectedSelection companies;
  if (rbSelectedCompanies)
    companies = CollectSelection(companies_, "CO_NBR", [](TqxClientDataSet& rows) {
      // Each number brings its own comma, so two rows give "101,205,"; the last comma is cut off
      // below, which needs a text that is not empty.
      return AnsiString(zb::Trim(rows.FieldByName("CUSTOM_COMPANY_NUMBER")->AsString())) + ",";
    });
  AnsiString names = companies.descriptions;
  if (!names.empty()) names.pop_back();
  task_->SetCoList(companies.list);
  task_->SetCaption(AllPayrollsCaption(seHours, seMinutes, names));
}

}  // namespace qx
