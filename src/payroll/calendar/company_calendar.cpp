// Linking a scheduled payroll to its entry of the company calendar (PR_SCHEDULED_EVENT).
#include "classlib/runtime/qx_exceptions.h"
#include "data/utils/main_thread.h"
#include "data/utils/message_dialog.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"

namespace qx {

namespace {

constexpr char kInsertScheduledDateQuestion[] =
    "Would you like to insert a new scheduled date in the Company Calendar?";

// A Null field matches no value, not even an empty text.
bool CalendarFieldIs(zb::TZBKbmMemDataSet& dataSet, const char* field, const char* value) {
  const zb::Variant v = dataSet.FieldByName(field)->Value();
  return !zb::VarIsClear(v) && v.AsString() == value;
}

// Empties PR_NBR (and NORMAL_CHECK_DATE when asked) of the entry pointing to the payroll.
void ReleaseCalendarEntryOf(TqxClientDataSet& events, const zb::Variant& payroll,
                            bool normalDateToo) {
  // Without the Null check, Locate would look for an entry with an empty PR_NBR, which is how a
  // free entry looks, and could clear its normal date. A successful Locate also moves the current
  // record.
  if (zb::VarIsClear(payroll) || !events.Locate("PR_NBR", payroll, 0)) return;
  events.Edit();
  events.FieldByName("PR_NBR")->SetValue(zb::Variant::Null());
  if (normalDateToo) events.FieldByName("NORMAL_CHECK_DATE")->SetValue(zb::Variant::Null());
  events.Post();
}

// On success the found entry is the current record, which the callers go on to edit.
bool LocateFreeCalendarEntry(TqxClientDataSet& events, const zb::Variant& checkDate) {
  return events.Locate("SCHEDULED_CHECK_DATE;PR_NBR",
                       zb::VarArrayOf({checkDate, zb::Variant::Null()}), 0);
}

// Stops on the first free entry and leaves the cursor there. A calendar without entries counts as
// full.
bool CalendarIsFull(TqxClientDataSet& events) {
  for (events.First(); !events.Eof(); events.Next())
    if (zb::VarIsClear(events.FieldByName("PR_NBR")->Value())) return false;
  return true;
}

}  // namespace

// Each path that reaches the end must leave the cursor on the entry to be linked, because the
// closing lines edit the current record. The payroll's own fields are set here without Edit or
// Post, so both are left to the caller.
void TqxPayrollCalculation::UpdateCompanyCalendar(TqxClientDataSet& pr) {
  if (!CalendarFieldIs(pr, "SCHEDULED", "Y")) return;
  const zb::Variant company = pr.FieldByName("CO_NBR")->Value();
  const zb::Variant payroll = pr.FieldByName("PR_NBR")->Value();
  const zb::Variant checkDate = pr.FieldByName("CHECK_DATE")->Value();
  TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
  RemoteServerDataModule::OpenDataSet(events, "CO_NBR=" + company.AsString());
  events.ForceIndexFieldNames("SCHEDULED_CHECK_DATE;PR_SCHEDULED_EVENT_NBR");

  if (!CalendarIsFull(events) && LocateFreeCalendarEntry(events, checkDate)) {
    ReleaseCalendarEntryOf(events, payroll, true);
    // Releasing the old entry may have moved the cursor, so the free entry is located again.
    LocateFreeCalendarEntry(events, checkDate);
  } else {
    // Outside the main thread no dialog is shown and the answer is Yes, so a new entry is added.
    const int32_t answer =
        NotMainThread()
            ? zb::mrYes
            : QxMessageDlg(kInsertScheduledDateQuestion, zb::TMsgDlgType::mtConfirmation,
                           zb::MsgButtons({zb::TMsgDlgBtn::mbYes, zb::TMsgDlgBtn::mbNo,
                                           zb::TMsgDlgBtn::mbCancel}),
                           zb::TMsgDlgBtn::mbYes);
    // No unlinks the payroll and marks it as not scheduled. The released entry stays in the
    // calendar with its NORMAL_CHECK_DATE.
    if (answer == zb::mrNo) {
      ReleaseCalendarEntryOf(events, payroll, false);
      pr.FieldByName("SCHEDULED")->SetValue(zb::Variant("N"));
      pr.FieldByName("CHECK_DATE_STATUS")->SetValue(zb::Variant("I"));
      pr.FieldByName("EXCLUDE_TIME_OFF")->SetValue(zb::Variant("F"));
      return;
    }
    if (answer == zb::mrYes) {
      ReleaseCalendarEntryOf(events, payroll, false);
      TCO& co = *DM_COMPANY()->GetCO();
      // STATUS receives the company's pay frequencies, or Null when the company table is closed or
      // has no such row. The Locate moves the current record of CO.
      const zb::Variant frequencies = co.Active() && co.Locate("CO_NBR", company, 0)
                                          ? co.FieldByName("PAY_FREQUENCIES")->Value()
                                          : zb::Variant::Null();
      events.Append();
      events.FieldByName("CO_NBR")->SetValue(company);
      events.FieldByName("STATUS")->SetValue(frequencies);
      // Date 0 is 30 December 1899, stored here and in the delivery date instead of Null.
      events.FieldByName("EVENT_DATE")->SetValue(zb::Variant::Date(0));
      events.FieldByName("SCHEDULED_PROCESS_DATE")->SetValue(zb::Variant::Date(Today()));
      events.FieldByName("SCHEDULED_DELIVERY_DATE")->SetValue(zb::Variant::Date(0));
      events.FieldByName("SCHEDULED_CHECK_DATE")->SetValue(checkDate);
      events.Post();
    } else {
      // Replace (the dialog's third button): a new payroll takes the first free date from
      // today on, a stored one its own entry. Without such an entry nothing is linked.
      bool found = false;
      if (pr.State() == zb::TDataSetState::dsInsert) {
        // This call reopens and reindexes the same events table, so the entry is located by the
        // returned date afterwards. 0 means that no date was found.
        const zb::TDateTime next = GetNextScheduledCheckDate(true, Today());
        found = next != 0 && LocateFreeCalendarEntry(events, zb::Variant::Date(next));
      } else {
        found = !zb::VarIsClear(payroll) && events.Locate("PR_NBR", payroll, 0);
      }
      // Leaves the payroll and the calendar as they were.
      if (!found) return;
    }
  }
  events.Edit();
  events.FieldByName("PR_NBR")->SetValue(payroll);
  const zb::Variant scheduled = events.FieldByName("SCHEDULED_CHECK_DATE")->Value();
  // The Null test must come first, since the comparison needs a number. A replaced entry can carry
  // another date and takes over the payroll's check date here.
  if (zb::VarIsClear(scheduled) || scheduled.AsDouble() != checkDate.AsDouble())
    events.FieldByName("SCHEDULED_CHECK_DATE")->SetValue(checkDate);
  events.Post();
}

}  // namespace qx
