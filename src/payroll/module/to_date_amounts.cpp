// What a person has earned and paid between two dates: stored checks from the payroll-wide
// caches or the server's templates, plus the unsaved checks of the payroll being calculated.
#include "payroll/module/to_date_amounts.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <initializer_list>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/datasets/shadow_dataset.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/view_records_walk.h"

namespace qx {

namespace {

constexpr int32_t kToDateHelpContext = 1000002;
constexpr const char* kToDateStatuses = "'P', 'V'";

// The server template of a kind, its field macros (none for SUI and E/Ds) and the fields of
// an unsaved check that add to it (the second wage field is added to the first).
struct ToDateKindInfo {
  const char* templateName;
  const char* wagesMacro;
  const char* taxMacro;
  const char* combineTax;  // federal kinds only
  const char* wages;
  const char* extraWages;
  const char* tax;
};
// Indexed by the numeric TToDateKind, so the rows stand in the enum's order: 0 to 4 federal, 5 and
// 6 SDI, 7 SUI, 8 E/D. For an E/D the wages column carries hours or pieces and the tax column the
// amount.
constexpr ToDateKindInfo kToDateKinds[] = {
    {"FedTemplate", "EE_OASDI_TAXABLE_WAGES+EE_OASDI_TAXABLE_TIPS", "EE_OASDI_TAX", "OASDI",
     "EE_OASDI_TAXABLE_WAGES", "EE_OASDI_TAXABLE_TIPS", "EE_OASDI_TAX"},
    {"FedTemplate", "ER_OASDI_TAXABLE_WAGES+ER_OASDI_TAXABLE_TIPS", "ER_OASDI_TAX", "OASDI",
     "ER_OASDI_TAXABLE_WAGES", "ER_OASDI_TAXABLE_TIPS", "ER_OASDI_TAX"},
    {"FedTemplate", "EE_MEDICARE_TAXABLE_WAGES", "EE_MEDICARE_TAX", "MEDICARE",
     "EE_MEDICARE_TAXABLE_WAGES", nullptr, "EE_MEDICARE_TAX"},
    {"FedTemplate", "ER_MEDICARE_TAXABLE_WAGES", "ER_MEDICARE_TAX", "MEDICARE",
     "ER_MEDICARE_TAXABLE_WAGES", nullptr, "ER_MEDICARE_TAX"},
    {"FedTemplate", "ER_FUI_TAXABLE_WAGES", "ER_FUI_TAX", "FUI", "ER_FUI_TAXABLE_WAGES", nullptr,
     "ER_FUI_TAX"},
    {"SdiTemplate", "EE_SDI_TAXABLE_WAGES", "EE_SDI_TAX", nullptr, "EE_SDI_TAXABLE_WAGES", nullptr,
     "EE_SDI_TAX"},
    {"SdiTemplate", "ER_SDI_TAXABLE_WAGES", "ER_SDI_TAX", nullptr, "ER_SDI_TAXABLE_WAGES", nullptr,
     "ER_SDI_TAX"},
    {"SuiTemplate", nullptr, nullptr, nullptr, "SUI_TAXABLE_WAGES", nullptr, "SUI_TAX"},
    {"DeductionTemplate", nullptr, nullptr, nullptr, "HOURS_OR_PIECES", nullptr, "AMOUNT"},
};

// Values outside 0 to 7 fall on the E/D row: 7 gives the SUI row, while 8, 12 and -1 all give row
// 8. EDToDateKind draws the same line, and the two must stay in step.
const ToDateKindInfo& ToDateInfo(TToDateKind kind) {
  const auto index = static_cast<int32_t>(kind);
  return kToDateKinds[index >= 0 && index < 8 ? index : 8];
}

bool FederalToDateKind(TToDateKind kind) {
  return static_cast<int32_t>(kind) >= 0 && static_cast<int32_t>(kind) <= 4;
}

bool EDToDateKind(TToDateKind kind) {
  return static_cast<int32_t>(kind) < 0 || static_cast<int32_t>(kind) >= 8;
}

void AddToDateRow(zb::TZBKbmMemDataSet& rows, TToDateAmounts& amounts) {
  amounts.Wages += rows.FieldByName("TAX_WAGE")->AsFloat();
  amounts.Tax += rows.FieldByName("TAX")->AsFloat();
}

// Runs every step; then raises the first failure unless quiet.
void RunToDateRestoreSteps(std::initializer_list<std::function<void()>> steps, bool quiet) {
  // A failed step does not hold back the later ones. With three steps of which the second and
  // third throw, all three run and the second's exception is the one raised.
  std::exception_ptr failure;
  for (const std::function<void()>& step : steps) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure && !quiet) std::rethrow_exception(failure);
}

// The employee's person, company and the person's employee records in ascending order,
// read through EE's shadow (its range and index put back however it ends).
struct ToDatePerson {
  zb::Variant person;
  int32_t company = 0;
  std::vector<int32_t> employees;
};

// Throws when EE has no such record, since neither the person nor the company could be told
// without it. The employee list later decides which unsaved checks AddUnsavedToDateAmounts counts.
ToDatePerson FindToDatePerson(int32_t eeNbr) {
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(ee);
  zb::Ref<TqxShadowClientDataSet> shadow = GetShadowDataSet(ee);
  if (!ShadowFindKey(*shadow, eeNbr))
    throw EInconsistentData("EE record #" + std::to_string(eeNbr) + " is not found",
                            kToDateHelpContext);
  ToDatePerson found;
  found.person = shadow->FieldByName("CL_PERSON_NBR")->Value();
  found.company = int32_t(shadow->FieldByName("CO_NBR")->AsFloat());
  // Without a person number the employee record counts alone; a range on null could gather
  // unrelated employees who also lack one. The return comes before the index is changed, so
  // nothing has to be put back.
  if (found.person.IsNull()) {
    found.employees.push_back(eeNbr);
    return found;
  }
  const AnsiString index = shadow->IndexFieldNames();
  const auto restore = [&](bool quiet) {
    RunToDateRestoreSteps(
        {[&] { shadow->CancelRange(); }, [&] { shadow->SetIndexFieldNames(index); }}, quiet);
  };
  // While another exception is passing, the steps run quietly, because a throw from this noexcept
  // function would end the program. On success the guard is cancelled and restore(false) lets a
  // failed step be reported.
  zb::Defer restoreOnFailure([&]() noexcept { restore(true); });
  shadow->SetIndexFieldNames("CL_PERSON_NBR;EE_NBR");
  shadow->SetRange({found.person}, {found.person});
  for (shadow->First(); !shadow->Eof(); shadow->Next())
    found.employees.push_back(shadow->FieldByName("EE_NBR")->Value().AsInteger());
  restoreOnFailure.Cancel();
  restore(false);
  // AddUnsavedToDateAmounts looks employees up with std::binary_search, which needs ascending
  // order.
  std::sort(found.employees.begin(), found.employees.end());
  return found;
}

TToDateAmounts ToDateFromServer(const TToDateRequest& request, const ToDatePerson& person) {
  const ToDateKindInfo& info = ToDateInfo(request.Kind);
  zb::Ref<TExecDSWrapper> query = TExecDSWrapper::Create(info.templateName);
  if (info.wagesMacro) {
    query->SetMacro("F1", info.wagesMacro);
    query->SetMacro("F2", info.taxMacro);
  }
  // Federal kinds are told by their combined tax. Of the others, the SDI and SUI templates also
  // take Filter and CONbrForPM, and the E/D template takes neither.
  if (info.combineTax) {
    query->SetMacro("COMBINETAX", info.combineTax);
  } else if (!EDToDateKind(request.Kind)) {
    query->SetMacro("Filter", "");
    query->SetMacro("CONbrForPM", std::to_string(person.company));
  }
  query->SetMacro("F3", "0");
  query->SetMacro("Status", kToDateStatuses);
  query->SetIntegerParam("CoNbr", person.company);
  query->SetIntegerParam("Act", request.ThisEmployeeOnly ? 2 : 3);
  query->SetIntegerParam("EENbr", request.EENbr);
  query->SetParam("ClPersonNbr", person.person);
  query->SetIntegerParam("RecordNbr", request.RecordNbr);
  query->SetIntegerParam("PayrollNbr", request.PayrollNbr);
  query->SetDateParam("BeginDate", request.BeginDate);
  query->SetDateParam("EndDate", request.EndDate);
  zb::Ref<TqxClientDataSet> view = GetCustomClientView();
  view->Close();
  RemoteServerDataModule::GetCustomClientData(*view, query->AsExecDSWrapper());
  TToDateAmounts amounts;
  view->First();
  // The first row is taken as the whole answer; an empty result leaves both amounts at 0.
  if (!view->Eof()) AddToDateRow(*view, amounts);
  return amounts;
}

// Tells whether a period begins on 1 January of whatever year, the one start for which ToDateCache
// offers its datasets: 1 January 2024 passes, 2 January 2024 does not.
bool YearStart(zb::TDateTime date) {
  int year = 0, month = 0, day = 0;
  zb::DecodeDate(date, year, month, day);
  return month == 1 && day == 1;
}

// The payroll's CHECK_DATE from PR (its position kept).
zb::TDateTime ToDatePayrollCheckDate(TqxClientDataSet& pr, int32_t prNbr) {
  EnsureDataSetOpen(pr);
  const zb::Variant date = pr.Lookup("PR_NBR", zb::Variant(prNbr), "CHECK_DATE");
  // Lookup gives null for a missing record and for an empty CHECK_DATE alike, so both end in this
  // exception.
  if (date.IsNull())
    throw EInconsistentData("PR record #" + std::to_string(prNbr) + " is not found",
                            kToDateHelpContext);
  return date.AsDouble();
}

// The row of a check in a clone of the check's child table (state or SUI records), which
// leaves the caller's cursor, range and filter alone; null when none.
TqxClientDataSet* ToDateChildRow(TqxClientDataSet& table, const char* keyFields, int32_t checkNbr,
                                 const zb::Variant& record) {
  if (!table.Active() || record.IsNull()) return nullptr;
  zb::Ref<TqxClientDataSet> copy = TqxClientDataSet::GetClonedDataSet(table, "ToDate");
  if (!copy->Locate(keyFields, zb::VarArrayOf({zb::Variant(checkNbr), record}), 0)) return nullptr;
  return copy.get();
}

}  // namespace

// Null sends the caller to the server. That is the answer for a period not starting on 1 January,
// for SDI and SUI, and for a template that has not been loaded. An E/D also needs the cache to be
// for the current client and the request's payroll: with payroll 500 cached, a request for 501
// goes to the server.
TqxClientDataSet* TqxPayrollCalculation::ToDateCache(const TToDateRequest& request) {
  if (!YearStart(request.BeginDate)) return nullptr;
  if (FederalToDateKind(request.Kind)) return FederalTemplateCaches()[size_t(request.Kind)]->get();
  if (EDToDateKind(request.Kind) && deductionTemplate_ &&
      deductionCacheClient_ == CurrentClientID() && deductionCachePayroll_ == request.PayrollNbr)
    return deductionTemplate_.get();
  return nullptr;
}

// Stored amounts come first, from a cache when ToDateCache offers one and otherwise from the
// server; then the unsaved checks of the payroll are added on top.
TToDateAmounts TqxPayrollCalculation::GetToDateAmounts(const TToDateRequest& request,
                                                       const TToDateDataSets& dataSets) {
  const ToDatePerson person = FindToDatePerson(request.EENbr);
  TToDateAmounts amounts;
  if (TqxClientDataSet* cache = ToDateCache(request)) {
    const bool found =
        FederalToDateKind(request.Kind)
            ? cache->Locate("CL_PERSON_NBR", person.person, 0)
            : cache->Locate(
                  "EE_NBR;CL_E_DS_NBR",
                  zb::VarArrayOf({zb::Variant(request.EENbr), zb::Variant(request.RecordNbr)}), 0);
    // A person or E/D missing from a loaded cache counts as nothing stored yet; the server is not
    // asked in its place.
    if (found) AddToDateRow(*cache, amounts);
  } else {
    amounts = ToDateFromServer(request, person);
  }
  // Unsaved checks count only when the payroll's check date is not past the end of the period:
  // with EndDate 30 June and a check date of 5 July they are left out. A tax with
  // ExcludeCurrentCheck drops them altogether, while an E/D goes on and leaves out just the given
  // check.
  if (request.PayrollNbr != 0 &&
      ToDatePayrollCheckDate(dataSets.Payroll, request.PayrollNbr) <= request.EndDate &&
      (EDToDateKind(request.Kind) || !request.ExcludeCurrentCheck))
    AddUnsavedToDateAmounts(request, dataSets, person.employees, amounts);
  return amounts;
}

// Walks PR_CHECK up to the given check and adds what the counted checks hold: federal taxes from
// the check itself, SDI and SUI from its child tables, an E/D from the line cache. Nothing is
// added when PR_CHECK is closed.
void TqxPayrollCalculation::AddUnsavedToDateAmounts(const TToDateRequest& request,
                                                    const TToDateDataSets& dataSets,
                                                    const std::vector<int32_t>& personEmployees,
                                                    TToDateAmounts& amounts) {
  const ToDateKindInfo& info = ToDateInfo(request.Kind);
  const bool ed = EDToDateKind(request.Kind);
  const bool sdi = request.Kind == TToDateKind::EeSdi || request.Kind == TToDateKind::ErSdi;
  TqxClientDataSet& check = dataSets.Check;
  if (!check.Active()) return;

  // SDI: the company state of the given employee state, matched on each check's employee.
  zb::Variant coState;
  TqxClientDataSet* eeStates = nullptr;
  if (sdi) {
    eeStates = DM_EMPLOYEE()->GetEE_STATES();
    EnsureDataSetOpen(*eeStates);
    // RecordNbr belongs to one employee, but the person's other employee records have their own
    // EE_STATES rows. The company state is what they share, so it serves as the bridge.
    coState = eeStates->Lookup("EE_STATES_NBR", zb::Variant(request.RecordNbr), "CO_STATES_NBR");
  }
  // E/D: the line PR_CHECK_LINES stands on is the caller's own and never counted here.
  zb::Variant currentLine = zb::Variant::Null();
  if (ed && dataSets.CheckLines.Active() && !dataSets.CheckLines.IsEmpty())
    currentLine = dataSets.CheckLines.FieldByName("PR_CHECK_LINES_NBR")->Value();

  const zb::TDataSetState state = check.State();
  const bool editing = state == zb::TDataSetState::dsEdit || state == zb::TDataSetState::dsInsert;
  // Posted so that the walk reads the record's edited values and can leave it. The restore reopens
  // it with Edit even after an insert, as the record exists by then.
  if (editing) check.Post();
  check.DisableControls();
  const bool hadRecords = !check.IsEmpty();
  const int64_t bookmark = hadRecords ? check.GetBookmark() : 0;
  const int32_t formerCacheCheck = cachedCheckNbr_;
  const bool cacheOpen = checkLinesCache_->Active();
  const zb::Variant formerCacheLine =
      cacheOpen && !checkLinesCache_->IsEmpty()
          ? checkLinesCache_->FieldByName("PR_CHECK_LINES_NBR")->Value()
          : zb::Variant::Null();

  // Back on the given check (else where it stood), the cache on its former check and line,
  // PR_CHECK in edit again when it was. Each step runs even when one before it failed.
  const auto restore = [&](bool quiet) {
    RunToDateRestoreSteps({[&] {
                             if (!ed || !cacheOpen) return;
                             // -1 means the cache was not limited to one check, so the range is
                             // lifted instead of set to a check.
                             if (formerCacheCheck == -1) {
                               checkLinesCache_->CancelRange();
                               cachedCheckNbr_ = -1;
                             } else {
                               PositionCheckLinesCache(formerCacheCheck);
                             }
                             if (!formerCacheLine.IsNull())
                               checkLinesCache_->Locate("PR_CHECK_LINES_NBR", formerCacheLine, 0);
                           },
                           [&] {
                             // Locating by number comes first; the bookmark is the way back when
                             // the given check is not in the dataset.
                             if (hadRecords &&
                                 !check.Locate("PR_CHECK_NBR", zb::Variant(request.CheckNbr), 0) &&
                                 check.BookmarkValid(bookmark))
                               check.GotoBookmark(bookmark);
                           },
                           [&] { check.EnableControls(); },
                           [&] {
                             if (editing) check.Edit();
                           }},
                          quiet);
  };
  zb::Defer restoreOnFailure([&]() noexcept { restore(true); });

  // The given check itself counts only for an E/D without ExcludeCurrentCheck.
  const bool takeGiven = ed && !request.ExcludeCurrentCheck;
  // Found once: a check has many fields and the walk reads three of each.
  const zb::TzbField* checkField = check.FieldByName("PR_CHECK_NBR");
  const zb::TzbField* employeeField = check.FieldByName("EE_NBR");
  const zb::TzbField* payrollField = check.FieldByName("PR_NBR");
  // Each check of the cursor's order becomes in turn the record the fields read (stored
  // fields only; no calculated fields are computed): no scroll per check. The cursor stays on
  // the first check until it is located again at the end.
  check.First();
  ForEachViewRecord(check, [&] {
    const int32_t checkNbr = checkField->AsInteger();
    const bool given = checkNbr == request.CheckNbr;
    // False stops the walk. With checks 101, 102 and 103 in order and 102 given, a tax adds 101
    // and stops here; an E/D that takes the given check adds 101 and 102 and stops at the last
    // line. Check 103 is not reached in either case, so the order of PR_CHECK decides what counts.
    if (given && !takeGiven) return false;
    const int32_t employee = employeeField->AsInteger();
    const bool counted =
        payrollField->AsInteger() == request.PayrollNbr &&
        (request.ThisEmployeeOnly
             ? employee == request.EENbr
             : std::binary_search(personEmployees.begin(), personEmployees.end(), employee));
    if (counted) {
      if (ed) {
        AddCachedLineAmounts(checkNbr, request.RecordNbr, currentLine, amounts);
      } else if (FederalToDateKind(request.Kind)) {
        amounts.Wages += check.FieldByName(info.wages)->AsFloat();
        // OASDI tips are added to the wages just as the server macro does: 900 in wages and 100 in
        // tips give 1000.
        if (info.extraWages) amounts.Wages += check.FieldByName(info.extraWages)->AsFloat();
        amounts.Tax += check.FieldByName(info.tax)->AsFloat();
      } else {
        zb::Variant record(request.RecordNbr);
        const char* keyFields = "PR_CHECK_NBR;CO_SUI_NBR";
        TqxClientDataSet* table = &dataSets.CheckSUI;
        if (sdi) {
          // Finds the state record of this check's own employee. Say RecordNbr 40 belongs to
          // company state 7: a check of a second employee record is matched through its own row
          // for state 7, perhaps 55. Without such a row the result is null and the check adds
          // nothing.
          record = coState.IsNull()
                       ? coState
                       : eeStates->Lookup("EE_NBR;CO_STATES_NBR",
                                          zb::VarArrayOf({zb::Variant(employee), coState}),
                                          "EE_STATES_NBR");
          keyFields = "PR_CHECK_NBR;EE_STATES_NBR";
          table = &dataSets.CheckStates;
        }
        if (TqxClientDataSet* row = ToDateChildRow(*table, keyFields, checkNbr, record)) {
          amounts.Wages += row->FieldByName(info.wages)->AsFloat();
          amounts.Tax += row->FieldByName(info.tax)->AsFloat();
        }
      }
    }
    return !given;
  });
  restoreOnFailure.Cancel();
  restore(false);
}

void TqxPayrollCalculation::AddCachedLineAmounts(int32_t checkNbr, int32_t edNbr,
                                                 const zb::Variant& currentLine,
                                                 TToDateAmounts& amounts) {
  // Positioning limits the cache to the lines of one check, so the loop need not test the check
  // number.
  PositionCheckLinesCache(checkNbr);
  zb::TZBKbmMemDataSet& cache = *checkLinesCache_;
  for (cache.First(); !cache.Eof(); cache.Next()) {
    if (int32_t(cache.FieldByName("CL_E_DS_NBR")->AsFloat()) != edNbr) continue;
    const zb::Variant line = cache.FieldByName("PR_CHECK_LINES_NBR")->Value();
    // Both numbers must be known to leave a line out: a line without one is counted, and with no
    // current line nothing is skipped.
    if (!currentLine.IsNull() && !line.IsNull() && zb::VarSameValue(line, currentLine)) continue;
    amounts.Wages += cache.FieldByName("HOURS_OR_PIECES")->AsFloat();
    amounts.Tax += cache.FieldByName("AMOUNT")->AsFloat();
  }
}

// Takes the payroll and employee from the current PR_CHECK record, fills in the open dates, then
// asks GetToDateAmounts for all of the person's employee records. When InPayrollCalculation holds
// it answers zeros at once and reads nothing.
TToDateAmounts TqxPayrollCalculation::GetEDToDateAmounts(const TEDToDateRequest& request,
                                                         const TToDateDataSets& dataSets) {
  if (InPayrollCalculation()) return {};
  TqxClientDataSet& check = dataSets.Check;
  const int32_t prNbr = int32_t(check.FieldByName("PR_NBR")->AsFloat());
  const int32_t eeNbr = int32_t(check.FieldByName("EE_NBR")->AsFloat());
  const zb::TDateTime endDate =
      request.EndDate != 0 ? request.EndDate : ToDatePayrollCheckDate(dataSets.Payroll, prNbr);
  zb::TDateTime beginDate = request.BeginDate;
  // An open begin becomes 1 January of the end date's year, so an end of 15 March 2024 gives 1
  // January 2024. That start also lets ToDateCache serve the request.
  if (beginDate == 0) {
    int year = 0, month = 0, day = 0;
    zb::DecodeDate(endDate, year, month, day);
    beginDate = zb::EncodeDate(year, 1, 1);
  }
  return GetToDateAmounts({.PayrollNbr = prNbr,
                           .CheckNbr = request.CheckNbr,
                           .ThisEmployeeOnly = false,
                           .ExcludeCurrentCheck = request.ExcludeCurrentCheck,
                           .EndDate = endDate,
                           .BeginDate = beginDate,
                           .Kind = request.Kind,
                           .RecordNbr = request.RecordNbr,
                           .EENbr = eeNbr},
                          dataSets);
}

}  // namespace qx
