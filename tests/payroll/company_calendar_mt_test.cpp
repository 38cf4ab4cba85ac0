// Linking a scheduled payroll to the company calendar: on a free date without a question,
// else by the user's answer (scripted) or, on a worker thread, always by a new date.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/module/payroll_calculation.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

// Runs UpdateCompanyCalendar of the payroll module against a fake server and checks which payroll
// each calendar entry ends up linked to. The fixture stores one company, two scheduled payrolls
// and three calendar entries, and fixes the module's clock. A test puts a payroll in edit with a
// new check date, queues an answer where a question is expected, calls the module and reads the
// calendar back from the open data set. Nothing is committed, so the results live in the client
// data sets only.
const bool kCompanyCalendarEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

// Lies between the entries of 7 and 14 June, so the linked entry is already past and the free one
// still ahead.
const TDateTime kToday = EncodeDate(2024, 6, 10);

// Starting calendar: 7 June linked to the payroll under test, 14 June free, 21 June linked to
// another payroll. A check date of 14 June therefore finds a free entry, while 18 June finds none.
class CompanyCalendar : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    dialogs = zb::Construct<zb::test::TScriptedDialogs>();
    zb::SetDialogService(dialogs);
    Module().SetClock([] { return kToday; });
    PayrollWorld world(server);
    co = world.Company();
    RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO(), "CO_NBR=" + std::to_string(co));
    payroll = world.Payroll(co, EncodeDate(2024, 6, 7), {{"SCHEDULED", Variant("Y")}});
    other = world.Payroll(co, EncodeDate(2024, 6, 21), {{"SCHEDULED", Variant("Y")}});
    own = Event(world, EncodeDate(2024, 6, 7), Variant(payroll));
    free = Event(world, EncodeDate(2024, 6, 14), Variant::Null());
    taken = Event(world, EncodeDate(2024, 6, 21), Variant(other));
  }
  void TearDown() override {
    // Unhooks the scripted dialogs before the base fixture goes down, so they don't stay installed
    // after the test.
    zb::SetDialogService(nullptr);
    PayrollOnFakeDB::TearDown();
  }

  // Stores NORMAL_CHECK_DATE equal to the scheduled date, so a test can tell when the module has
  // cleared it.
  int32_t Event(PayrollWorld& world, TDateTime date, Variant pr) {
    return world.Insert(1, "PR_SCHEDULED_EVENT",
                        {{"CO_NBR", Variant(co)},
                         {"SCHEDULED_CHECK_DATE", Variant::Date(date)},
                         {"PR_NBR", pr},
                         {"NORMAL_CHECK_DATE", Variant::Date(date)}});
  }

  // The payroll in edit with a new check date.
  TPR& EditPayroll(TDateTime checkDate, const char* scheduled = "Y") {
    // The record is left in edit and not posted: the module sees the new values while the server
    // keeps the old ones.
    TPR& pr = *DM_PAYROLL()->GetPR();
    RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(payroll));
    pr.Edit();
    pr.FieldByName("CHECK_DATE")->SetValue(Variant::Date(checkDate));
    pr.FieldByName("SCHEDULED")->SetValue(Variant(scheduled));
    return pr;
  }

  // The calendar as sorted "date:payroll" texts, "-" for a free entry.
  std::vector<std::string> Calendar() {
    TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
    std::vector<std::string> rows;
    // Walks the data set as the module left it, unsaved changes included. It doesn't open the set
    // itself, and it leaves the cursor at the end, so a test has to Locate before reading a
    // particular entry.
    for (events.First(); !events.Eof(); events.Next()) {
      const Variant pr = events.FieldByName("PR_NBR")->Value();
      rows.push_back(zb::DateToStr(events.FieldByName("SCHEDULED_CHECK_DATE")->Value().AsDouble()) +
                     ":" + (zb::VarIsClear(pr) ? std::string("-") : pr.AsString()));
    }
    // The order is that of text, not of dates: "6/14/2024" and "6/21/2024" come before "6/7/2024",
    // which is why 7 June stands last in the expected lists.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::string P(int32_t n) const { return std::to_string(n); }

  zb::Ref<zb::test::TScriptedDialogs> dialogs;
  // own, free and taken are the keys of the entries of 7, 14 and 21 June.
  int32_t co = 0, payroll = 0, other = 0, own = 0, free = 0, taken = 0;
};

const char kQuestion[] =
    "message: Would you like to insert a new scheduled date in the Company Calendar?";

TEST_F(CompanyCalendar, AnUnscheduledPayrollLeavesTheCalendarAlone) {
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 15), "N");
  Module().UpdateCompanyCalendar(pr);
  EXPECT_TRUE(dialogs->shown.empty());
  // The calendar isn't even opened for a payroll with SCHEDULED "N".
  EXPECT_FALSE(DM_PAYROLL()->GetPR_SCHEDULED_EVENT()->Active());
}

TEST_F(CompanyCalendar, AFreeDateIsLinkedWithoutAQuestion) {
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 14));
  Module().UpdateCompanyCalendar(pr);
  EXPECT_TRUE(dialogs->shown.empty());
  // The payroll moves from 7 to 14 June, and its old entry stays in the calendar as a free one.
  EXPECT_EQ(Calendar(), (std::vector<std::string>{"6/14/2024:" + P(payroll),
                                                  "6/21/2024:" + P(other), "6/7/2024:-"}));
  TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
  ASSERT_TRUE(events.Locate("PR_SCHEDULED_EVENT_NBR", Variant(own), 0));
  // Freeing the entry also clears its normal date, which was stored as 7 June.
  EXPECT_TRUE(zb::VarIsClear(events.FieldByName("NORMAL_CHECK_DATE")->Value()));
}

TEST_F(CompanyCalendar, EachAnswerToADateTheCalendarLacks) {
  struct Row {
    const char* what;
    int32_t answer;
    std::vector<std::string> calendar;
  } rows[] = {
      {"Yes inserts a date",
       zb::mrYes,
       {"6/14/2024:-", "6/18/2024:" + P(payroll), "6/21/2024:" + P(other), "6/7/2024:-"}},
      {"No unschedules", zb::mrNo, {"6/14/2024:-", "6/21/2024:" + P(other), "6/7/2024:-"}},
      {"Replace moves the own entry",
       zb::mrCancel,
       {"6/14/2024:-", "6/18/2024:" + P(payroll), "6/21/2024:" + P(other)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Drops the unsaved calendar changes of the previous row, so each answer starts from the three
    // stored entries.
    DM_PAYROLL()->GetPR_SCHEDULED_EVENT()->Close();
    dialogs->shown.clear();
    dialogs->Answer(row.answer);
    TPR& pr = EditPayroll(EncodeDate(2024, 6, 18));
    Module().UpdateCompanyCalendar(pr);
    // shown was emptied above, so this also proves that the question came exactly once.
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{kQuestion}));
    EXPECT_EQ(Calendar(), row.calendar);
    // No changes the payroll as well as the calendar: it is no longer scheduled, and two more of
    // its fields are set.
    const bool unscheduled = row.answer == zb::mrNo;
    EXPECT_EQ(pr.FieldByName("SCHEDULED")->Value().AsString(), unscheduled ? "N" : "Y");
    if (unscheduled) {
      EXPECT_EQ(pr.FieldByName("CHECK_DATE_STATUS")->Value().AsString(), "I");
      EXPECT_EQ(pr.FieldByName("EXCLUDE_TIME_OFF")->Value().AsString(), "F");
    }
    // Leaves edit without posting, so the next row opens the payroll as stored.
    pr.Cancel();
  }
  // The inserted entry of the Yes answer.
  dialogs->Answer(zb::mrYes);
  DM_PAYROLL()->GetPR_SCHEDULED_EVENT()->Close();
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 18));
  Module().UpdateCompanyCalendar(pr);
  TPR_SCHEDULED_EVENT& events = *DM_PAYROLL()->GetPR_SCHEDULED_EVENT();
  // The entry of 7 June has been freed, so the payroll number leads to the inserted entry.
  ASSERT_TRUE(events.Locate("PR_NBR", Variant(payroll), 0));
  EXPECT_EQ(events.FieldByName("STATUS")->Value().AsString(), "K");
  // The process date is taken from the module's clock, not from the check date of 18 June.
  EXPECT_EQ(events.FieldByName("SCHEDULED_PROCESS_DATE")->Value().AsDouble(), kToday);
  EXPECT_EQ(events.FieldByName("SCHEDULED_DELIVERY_DATE")->Value().AsDouble(), 0);
  EXPECT_EQ(events.FieldByName("EVENT_DATE")->Value().AsDouble(), 0);
}

TEST_F(CompanyCalendar, ReplaceWithoutAnEntryLinksNothing) {
  PayrollWorld world(server);
  // Keeps the number of the fixture's payroll, because the member is pointed at a new one for
  // EditPayroll. The entry of 7 June must remain linked to the old number.
  const int32_t linked = payroll;
  payroll = world.Payroll(co, EncodeDate(2024, 6, 1),
                          {{"SCHEDULED", Variant("Y")}});  // not in the calendar
  dialogs->Answer(zb::mrCancel);
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 18));
  Module().UpdateCompanyCalendar(pr);
  EXPECT_EQ(Calendar(), (std::vector<std::string>{"6/14/2024:-", "6/21/2024:" + P(other),
                                                  "6/7/2024:" + P(linked)}));
}

TEST_F(CompanyCalendar, ReplaceForANewPayrollTakesTheFirstFreeDateFromToday) {
  TPR& pr = *DM_PAYROLL()->GetPR();
  RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(payroll));
  pr.Append();
  pr.FieldByName("CO_NBR")->SetValue(Variant(co));
  pr.FieldByName("CHECK_DATE")->SetValue(Variant::Date(EncodeDate(2024, 6, 18)));
  pr.FieldByName("SCHEDULED")->SetValue(Variant("Y"));
  // The number is there before the record is posted, and the calendar entry is linked by it.
  const Variant added = pr.FieldByName("PR_NBR")->Value();
  ASSERT_FALSE(zb::VarIsClear(added));
  dialogs->Answer(zb::mrCancel);
  Module().UpdateCompanyCalendar(pr);
  // 14 June, the first free date on or after 10 June, moves to 18 June.
  EXPECT_EQ(Calendar(),
            (std::vector<std::string>{"6/18/2024:" + added.AsString(), "6/21/2024:" + P(other),
                                      "6/7/2024:" + P(payroll)}));
  pr.Cancel();
}

TEST_F(CompanyCalendar, WithoutADialogServiceTheDefaultIsYes) {
  zb::SetDialogService(nullptr);
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 18));
  Module().UpdateCompanyCalendar(pr);
  // The same calendar as after a Yes: 18 June is inserted and 7 June freed.
  EXPECT_EQ(Calendar(), (std::vector<std::string>{"6/14/2024:-", "6/18/2024:" + P(payroll),
                                                  "6/21/2024:" + P(other), "6/7/2024:-"}));
}

TEST_F(CompanyCalendar, AWorkerThreadInsertsWithoutAsking) {
  TPR& pr = EditPayroll(EncodeDate(2024, 6, 18));
  dialogs->Answer(zb::mrNo);  // would unschedule, were it asked
  // The worker is given this thread's context, so that the module call there runs in the same
  // context as the data sets opened here.
  zb::Ref<IqxContext> context = manager->GetThreadContext();
  std::thread worker([&] {
    manager->SetThreadContext(context);
    Module().UpdateCompanyCalendar(pr);
    manager->SetThreadContext(nullptr);
  });
  // The data sets are read again only after the worker has ended, so the two threads don't use
  // them at the same time.
  worker.join();
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(Calendar(), (std::vector<std::string>{"6/14/2024:-", "6/18/2024:" + P(payroll),
                                                  "6/21/2024:" + P(other), "6/7/2024:-"}));
}

}  // namespace
}  // namespace qx::test
