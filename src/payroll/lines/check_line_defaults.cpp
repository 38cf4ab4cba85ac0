// SetCheckLineDefaults, ApplyLinesToAdd and AddBatchDefaultLines.
#include "payroll/lines/check_line_defaults.h"

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/utils/payroll_codes.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

// Fills in and creates check lines, in three ways. SetCheckLineDefaults completes one line the
// caller already has in edit or insert, refuses E/D codes that do not suit the check or payroll,
// and leaves posting to the caller. ApplyLinesToAdd drains the module's queue of E/D amounts into
// the lines, and AddBatchDefaultLines turns default rows of the employee's team, department,
// branch, division or company into lines; both post what they write. Lines these two append first
// go through DefaultsNewLine, which sets the same line type "U" and agency status "P" that
// SetCheckLineDefaults gives a line without them.
constexpr int32_t kLineDefaultsHelp = 1000002;
constexpr int32_t kScheduledSetupHelp = 1000022;

// The empty check comes first because text[0] is read next; an empty type field therefore matches
// no letter.
bool DefaultsStartsWith(const AnsiString& text, char letter) {
  return !text.empty() && text[0] == letter;
}

// A text for a message: trimmed, "NULL" when missing.
AnsiString DefaultsMessageText(const zb::Variant& value) {
  return zb::VarIsClear(value) ? AnsiString("NULL") : AnsiString(zb::Trim(value.AsString()));
}

// Replaces the first %s with the employee and the second with the code; any further %s is copied
// as it stands. Inserted text is not scanned again, so a percent sign in an employee number does
// no harm. With "12" and "D5", "Employee %s scheduled E/D code %s" gives "Employee 12 scheduled
// E/D code D5".
AnsiString DefaultsFormat(const char* format, const AnsiString& employee, const AnsiString& code) {
  AnsiString out;
  const AnsiString* args[] = {&employee, &code};
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next < 2) {
      out += *args[next++];
      // Steps over the 's'; the loop's own increment has only the '%' to pass.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// A new line's check and payroll, and the line type and agency status of a line entered
// by hand, unless set: the lines table has no defaults of its own.
void DefaultsNewLine(TqxClientDataSet& lines, const zb::Variant& checkNbr,
                     const zb::Variant& prNbr) {
  if (zb::VarIsClear(lines.FieldByName("PR_CHECK_NBR")->Value()))
    lines.FieldByName("PR_CHECK_NBR")->SetValue(checkNbr);
  // Unlike the check number, a missing payroll number is not written, and the field is left as it
  // was.
  if (zb::VarIsClear(lines.FieldByName("PR_NBR")->Value()) && !zb::VarIsClear(prNbr))
    lines.FieldByName("PR_NBR")->SetValue(prNbr);
  if (zb::VarIsClear(lines.FieldByName("LINE_TYPE")->Value()))
    lines.FieldByName("LINE_TYPE")->SetValue(zb::Variant("U"));
  if (zb::VarIsClear(lines.FieldByName("AGENCY_STATUS")->Value()))
    lines.FieldByName("AGENCY_STATUS")->SetValue(zb::Variant("P"));
}

}  // namespace

// Hands out the company data module's own datasets, not copies. AddBatchDefaultLines filters and
// reorders the ones it visits and leaves them with no filter or index order, whatever they had
// before.
TBatchDefaultTables ClientBatchDefaultTables() {
  TBatchDefaultTables t;
  t.Team = DM_COMPANY()->GetCO_TEAM_PR_BATCH_DEFLT_ED();
  t.Department = DM_COMPANY()->GetCO_DEPT_PR_BATCH_DEFLT_ED();
  t.Branch = DM_COMPANY()->GetCO_BRCH_PR_BATCH_DEFLT_ED();
  t.Division = DM_COMPANY()->GetCO_DIV_PR_BATCH_DEFLT_ED();
  t.Company = DM_COMPANY()->GetCO_PR_BATCH_DEFLT_ED();
  return t;
}

namespace {

// A hand-entered line takes the employee's scheduled E/D of its E/D in force on the check
// date, with its agency.
void DefaultScheduledED(TqxClientDataSet& payroll, TqxClientDataSet& check, TqxClientDataSet& line,
                        TqxClientDataSet& scheduledEDs, const zb::Variant& ed) {
  EnsureDataSetOpen(scheduledEDs);
  // The search runs on a clone, so the filter, index, range and cursor changes below do not
  // disturb the caller's position in scheduledEDs.
  zb::Ref<TqxClientDataSet> clone =
      TqxClientDataSet::GetClonedDataSet(scheduledEDs, "CreateCheckLineDefaults");
  clone->SetFiltered(false);
  // The index must be set before the range, since SetRange matches its values to the index fields
  // in order: employee first, then E/D.
  clone->ForceIndexFieldNames("EE_NBR;CL_E_DS_NBR");
  const zb::Variant eeNbr = check.FieldByName("EE_NBR")->Value();
  clone->SetRange({eeNbr, ed}, {eeNbr, ed});
  const double checkDate = payroll.FieldByName("CHECK_DATE")->AsFloat();
  for (clone->First(); !clone->Eof(); clone->Next()) {
    const zb::Variant start = clone->FieldByName("EFFECTIVE_START_DATE")->Value();
    const zb::Variant end = clone->FieldByName("EFFECTIVE_END_DATE")->Value();
    // A row without a start date is never in force, while one without an end date stays in force.
    // Both limits count: with a start of 45000 and an end of 45030, check dates 45000 and 45030
    // match and 45031 does not.
    if (zb::VarIsClear(start) || start.AsDouble() > checkDate) continue;
    if (!zb::VarIsClear(end) && checkDate > end.AsDouble()) continue;
    line.FieldByName("EE_SCHEDULED_E_DS_NBR")
        ->SetValue(clone->FieldByName("EE_SCHEDULED_E_DS_NBR")->Value());
    line.FieldByName("CL_AGENCY_NBR")->SetValue(clone->FieldByName("CL_AGENCY_NBR")->Value());
    // The first row in force wins; when none matches, the line's scheduled E/D and agency stay
    // untouched.
    break;
  }
  clone->CancelRange();
}

// The employee's and the E/D code's numbers as the set-up messages name them.
std::pair<AnsiString, AnsiString> DefaultsMessageTexts(TqxClientDataSet& check,
                                                       TqxClientDataSet& edCodes,
                                                       const zb::Variant& ed) {
  // The employee number comes from the client's EE table, as the callers pass no employee dataset.
  // edCodes must already be open here, which SetCheckLineDefaults sees to at its start.
  TqxClientDataSet& ee = *DM_EMPLOYEE()->GetEE();
  EnsureDataSetOpen(ee);
  return std::pair<AnsiString, AnsiString>(
      DefaultsMessageText(
          ee.Lookup("EE_NBR", check.FieldByName("EE_NBR")->Value(), "CUSTOM_EMPLOYEE_NUMBER")),
      DefaultsMessageText(zb::VarIsClear(ed)
                              ? zb::Variant()
                              : edCodes.Lookup("CL_E_DS_NBR", ed, "CUSTOM_E_D_CODE_NUMBER")));
}

// A direct deposit line of a scheduled E/D whose deposit is in prenote is refused.
void RefuseDepositInPrenote(TqxClientDataSet& check, TqxClientDataSet& edCodes,
                            TqxClientDataSet& scheduledEDs, const zb::Variant& ed,
                            const zb::Variant& scheduled) {
  // Opened here as well, because a line that arrived with its line type set never went through
  // DefaultScheduledED.
  EnsureDataSetOpen(scheduledEDs);
  const zb::Variant deposit =
      scheduledEDs.Lookup("EE_SCHEDULED_E_DS_NBR", scheduled, "EE_DIRECT_DEPOSIT_NBR");
  // A scheduled E/D with no deposit attached has no prenote to check, so the line passes.
  if (zb::VarIsClear(deposit)) return;
  TqxClientDataSet& deposits = *DM_EMPLOYEE()->GetEE_DIRECT_DEPOSIT();
  RemoteServerDataModule::OpenDataSet(
      deposits, "EE_DIRECT_DEPOSIT_NBR=" + std::to_string(deposit.AsInteger()));
  if (zb::VarToStr(deposits.Lookup("EE_DIRECT_DEPOSIT_NBR", deposit, "IN_PRENOTE")) != "Y") return;
  const auto [employee, code] = DefaultsMessageTexts(check, edCodes, ed);
  throw zb::EUpdateError(
      DefaultsFormat("Employee %s scheduled E/D code %s is in Prenote! You must change it to "
                     "Prenote=No for this deposit to go through.",
                     employee, code),
      kScheduledSetupHelp);
}

}  // namespace

// Works on the line's current record through SetValue alone, so it must be in edit or insert, and
// payroll and check must stand on the records it belongs to. The order matters: the sick pay
// checks throw before anything is written, the scheduled E/D is filled in before the checks that
// need it, and the agency status comes after the agency. A later refusal leaves the fields set so
// far in the unposted line.
void TqxPayrollCalculation::SetCheckLineDefaults(TqxClientDataSet& payroll, TqxClientDataSet& check,
                                                 TqxClientDataSet& line, TqxClientDataSet& edCodes,
                                                 TqxClientDataSet& scheduledEDs) {
  EnsureDataSetOpen(edCodes);
  const zb::Variant ed = line.FieldByName("CL_E_DS_NBR")->Value();
  const AnsiString type = zb::VarIsClear(ed)
                              ? AnsiString()
                              : zb::VarToStr(edCodes.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE"));
  // Third-party sick pay goes on third-party checks only, and they take nothing else.
  const bool thirdPartyCheck = DefaultsStartsWith(check.FieldByName("CHECK_TYPE")->AsString(), '3');
  if (thirdPartyCheck && !ThirdPartySickPayType(type))
    throw EInconsistentData(
        "Earning types other than third party are not allowed for third party check.",
        kLineDefaultsHelp);
  if (!thirdPartyCheck && ThirdPartySickPayType(type))
    throw EInconsistentData(
        "Third party earning types are not allowed for check types other than third party.",
        kLineDefaultsHelp);
  if (zb::VarIsClear(line.FieldByName("PR_CHECK_NBR")->Value()))
    line.FieldByName("PR_CHECK_NBR")->SetValue(check.FieldByName("PR_CHECK_NBR")->Value());
  // An empty line type marks a line not yet defaulted. Once "U" is set, another call no longer
  // looks up the scheduled E/D, so a link changed since is kept.
  if (zb::VarIsClear(line.FieldByName("LINE_TYPE")->Value())) {
    line.FieldByName("LINE_TYPE")->SetValue(zb::Variant("U"));
    DefaultScheduledED(payroll, check, line, scheduledEDs, ed);
  }
  // Read only now, so that it includes the scheduled E/D that DefaultScheduledED may just have
  // found.
  const zb::Variant scheduled = line.FieldByName("EE_SCHEDULED_E_DS_NBR")->Value();
  // Garnishments and direct deposits come from a scheduled E/D on regular payrolls.
  const AnsiString payrollType = payroll.FieldByName("PAYROLL_TYPE")->AsString();
  if (!DefaultsStartsWith(payrollType, 'E') && !DefaultsStartsWith(payrollType, 'I') &&
      (type == "DR" || type == "D1") && zb::VarIsClear(scheduled)) {
    const auto [employee, code] = DefaultsMessageTexts(check, edCodes, ed);
    throw zb::EUpdateError(
        DefaultsFormat("Employee %s scheduled E/D code %s must be set up", employee, code),
        kScheduledSetupHelp);
  }
  // Lines of type "S" skip the prenote check; it applies to D1 lines of any other type that have a
  // scheduled E/D.
  if (type == "D1" && line.FieldByName("LINE_TYPE")->AsString() != "S" &&
      !zb::VarIsClear(scheduled))
    RefuseDepositInPrenote(check, edCodes, scheduledEDs, ed, scheduled);
  // The agency status: paid, or ignored for a scheduled agency line the check excludes.
  if (zb::VarIsClear(line.FieldByName("AGENCY_STATUS")->Value()))
    line.FieldByName("AGENCY_STATUS")->SetValue(zb::Variant("P"));
  // Runs after the default "P" and replaces any status the line already had. All three conditions
  // must hold, so a line with an agency but no scheduled E/D keeps its status.
  if (check.FieldByName("EXCLUDE_SCH_E_D_FROM_AGCY_CHK")->AsString() == "Y" &&
      !zb::VarIsClear(line.FieldByName("CL_AGENCY_NBR")->Value()) && !zb::VarIsClear(scheduled))
    line.FieldByName("AGENCY_STATUS")->SetValue(zb::Variant("I"));
  // The E/D's default hours.
  if (zb::VarIsClear(line.FieldByName("HOURS_OR_PIECES")->Value()) && !zb::VarIsClear(ed))
    line.FieldByName("HOURS_OR_PIECES")
        ->SetValue(edCodes.Lookup("CL_E_DS_NBR", ed, "DEFAULT_HOURS"));
}

// Each queue entry is an E/D with an amount. A nonzero amount edits the check's existing line of
// that E/D or appends a new one; zero deletes the existing line, or does nothing if there is none.
// An amount of 50 for an E/D not yet on the check thus adds a line, and a later 0 for a line found
// in the cache removes it.
void TqxPayrollCalculation::ApplyLinesToAdd(TqxClientDataSet& lines) {
  // These are read before the loop because locating, appending and deleting move the cursor away
  // from the caller's line.
  const zb::Variant checkNbr = lines.FieldByName("PR_CHECK_NBR")->Value();
  const zb::Variant lineNbr = lines.FieldByName("PR_CHECK_LINES_NBR")->Value();
  const zb::Variant prNbr = lines.FieldByName("PR_NBR")->Value();
  TLinesToAdd& queue = LinesToAdd();
  while (queue.Count() > 0) {
    const int32_t ed = queue.FirstEDNbr();
    const double amount = queue.FirstAmount();
    zb::Variant existing;
    zb::TZBKbmMemDataSet& cache = ScheduledCheckLines(zb::VarToIntOrZero(checkNbr));
    for (cache.First(); !cache.Eof(); cache.Next())
      if (zb::VarToFloatOrZero(cache.FieldByName("CL_E_DS_NBR")->Value()) == ed) {
        existing = cache.FieldByName("PR_CHECK_LINES_NBR")->Value();
        break;
      }
    // The cache only supplies the line's key; the line must also be found in the dataset itself.
    // If it is not, a nonzero amount falls through to the append.
    if (!zb::VarIsClear(existing) && lines.Locate("PR_CHECK_LINES_NBR", existing, 0)) {
      if (amount != 0)
        lines.Edit();
      else
        lines.Delete();
    } else if (amount != 0) {
      lines.Append();
      lines.FieldByName("CL_E_DS_NBR")->SetValue(zb::Variant(ed));
      DefaultsNewLine(lines, checkNbr, prNbr);
    }
    if (amount != 0) {
      lines.FieldByName("AMOUNT")->SetValue(zb::Variant(amount));
      // Needs the entry still at the head of the queue, so it must come before RemoveFirst.
      queue.ApplyFirst(lines);
    }
    // Taken off before the post, so an entry whose post fails does not stay in the queue.
    queue.RemoveFirst();
    // After a delete, or a zero amount without a line, the dataset is not in edit or insert and
    // there is nothing to post.
    if (lines.State() == zb::TDataSetState::dsEdit || lines.State() == zb::TDataSetState::dsInsert)
      lines.Post();
  }
  // Returns to the caller's line by key. A line that had no key yet cannot be found again, so the
  // cursor then stays where the loop left it.
  if (!zb::VarIsClear(lineNbr)) lines.Locate("PR_CHECK_LINES_NBR", lineNbr, 0);
}

// Searches the levels from team up to company and uses only the first that has rows for the
// employee; levels are not combined. If the team has two rows, the department's and company's rows
// are ignored.
void TqxPayrollCalculation::AddBatchDefaultLines(TqxClientDataSet& check, TqxClientDataSet& lines,
                                                 TqxClientDataSet& employees,
                                                 TqxClientDataSet* companyEDCodes,
                                                 const TBatchDefaultTables& defaults) {
  // Without the company's E/D codes the default rows cannot be translated to CL_E_DS_NBR, so no
  // lines are added.
  if (!companyEDCodes) return;
  RemoteServerDataModule::OpenDataSet(
      *companyEDCodes,
      "CO_NBR=" + std::to_string(DM_COMPANY()->GetCO()->FieldByName("CO_NBR")->AsInteger()));
  TqxClientDataSet& eds = *DM_CLIENT()->GetCL_E_DS();
  EnsureDataSetOpen(eds);
  EnsureDataSetOpen(employees);
  const zb::Variant eeNbr = check.FieldByName("EE_NBR")->Value();
  // The salary alone decides between salaried and hourly rows; a missing one counts as 0, hence
  // hourly.
  const double salary = zb::VarToFloatOrZero(employees.Lookup("EE_NBR", eeNbr, "SALARY_AMOUNT"));
  const struct {
    TqxClientDataSet* table;
    const char* field;
  } levels[] = {{defaults.Team, "CO_TEAM_NBR"},
                {defaults.Department, "CO_DEPARTMENT_NBR"},
                {defaults.Branch, "CO_BRANCH_NBR"},
                {defaults.Division, "CO_DIVISION_NBR"},
                {defaults.Company, "CO_NBR"}};
  for (const auto& level : levels) {
    if (!level.table) continue;
    const zb::Variant number = employees.Lookup("EE_NBR", eeNbr, level.field);
    if (zb::VarIsClear(number)) continue;
    TqxClientDataSet& table = *level.table;
    EnsureDataSetOpen(table);
    // Limits the table to the rows of the employee's own unit at this level.
    table.SetFilter(AnsiString(level.field) + "=" + std::to_string(number.AsInteger()));
    table.SetFiltered(true);
    const bool hasRows = !table.IsEmpty();
    const auto removeOrderAndFilter = [&] {
      table.ForceIndexFieldNames("");
      table.SetFiltered(false);
      table.SetFilter("");
    };
    if (!hasRows) {
      removeOrderAndFilter();
      continue;
    }
    try {
      table.ForceIndexFieldNames("FILLER");
      for (table.First(); !table.Eof(); table.Next()) {
        // With a salary of 1500, rows "B" and "S" are taken; with 0, rows "B" and "H". Any other
        // value is skipped.
        const AnsiString kind = table.FieldByName("SALARY_HOURLY_OR_BOTH")->AsString();
        if (!(kind == "B" || (kind == "S" && salary != 0) || (kind == "H" && salary == 0)))
          continue;
        const zb::Variant ed = companyEDCodes->Lookup(
            "CO_E_D_CODES_NBR", table.FieldByName("CO_E_D_CODES_NBR")->Value(), "CL_E_DS_NBR");
        lines.Append();
        DefaultsNewLine(lines, check.FieldByName("PR_CHECK_NBR")->Value(),
                        check.FieldByName("PR_NBR")->Value());
        lines.FieldByName("CL_E_DS_NBR")->SetValue(ed);
        lines.FieldByName("RATE_OF_PAY")->SetValue(table.FieldByName("OVERRIDE_RATE")->Value());
        zb::Variant rateNumber = table.FieldByName("OVERRIDE_EE_RATE_NUMBER")->Value();
        // An "EA" line without a rate number gets 0 rather than staying empty; other types keep
        // the empty value.
        if (zb::VarIsClear(rateNumber) && !zb::VarIsClear(ed) &&
            zb::VarToStr(eds.Lookup("CL_E_DS_NBR", ed, "E_D_CODE_TYPE")) == "EA")
          rateNumber = zb::Variant(0);
        lines.FieldByName("RATE_NUMBER")->SetValue(rateNumber);
        lines.FieldByName("HOURS_OR_PIECES")
            ->SetValue(table.FieldByName("OVERRIDE_HOURS")->Value());
        lines.FieldByName("AMOUNT")->SetValue(table.FieldByName("OVERRIDE_AMOUNT")->Value());
        lines.FieldByName("LINE_ITEM_DATE")
            ->SetValue(table.FieldByName("OVERRIDE_LINE_ITEM_DATE")->Value());
        lines.FieldByName("CO_JOBS_NBR")->SetValue(table.FieldByName("CO_JOBS_NBR")->Value());
        lines.Post();
      }
    } catch (...) {
      // Drops the half-filled line so the dataset is back in browse state before the error goes
      // on. Lines posted earlier in the loop remain.
      if (lines.State() != zb::TDataSetState::dsBrowse) lines.Cancel();
      removeOrderAndFilter();
      throw;
    }
    removeOrderAndFilter();
    // Ends the search even when every row of this level was skipped for its salary kind, so a
    // wider level is not used instead.
    return;
  }
}

}  // namespace qx
