// Resource locks against the fake server's global flags, payroll locks in the client
// transaction, unlock and relock of the current payroll, the shared-database guard.
#include "dictionary/utils/payroll_locks.h"

#include <filesystem>

#include "classlib/dataset/mem_table.h"
#include "classlib/runtime/qx_exceptions.h"
#include "client/proxies/time_source_proxy.h"
#include "data/access/time_source.h"
#include "data/disabled_db_list.h"
#include "data/utils/resource_locks.h"
#include "data/views/custom_views.h"
#include "fake_dictionary_fixture.h"
#include "framework/core/context_manager.h"
#include "framework/settings/settings_objects.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

constexpr int32_t kClient = 1;

class Locks : public FakeDictionaryFixture {
 protected:
  // Runs `action` as another user's context (the same one each time), then returns to
  // the test's context.
  template <class F>
  void AsBob(F action) {
    Ref<IqxContextManager> manager = Mainboard()->ContextManager();
    if (!bob)
      bob = manager->CreateThreadContext("bob@dom", "pw", "", "second");
    else
      manager->SetThreadContext(bob);
    try {
      action();
    } catch (...) {
      manager->SetThreadContext(context);
      throw;
    }
    manager->SetThreadContext(context);
  }

  Ref<IqxContext> bob;
};

TEST_F(Locks, ResourceLockModes) {
  // Mode 0 (or any other) asks nothing and takes nothing.
  LockResource("Report", "1_5", "Held by ", 0);
  AsBob([] { LockResource("Report", "1_5", "", kLockFailFast); });  // bob gets it
  // Fail fast against bob's flag: the text followed by the holder text (his user name).
  try {
    LockResource("Report", "1_5", "The report is being processed by ", kLockFailFast);
    FAIL() << "no ELockedResource";
  } catch (const ELockedResource& e) {
    EXPECT_EQ(e.Message(), "The report is being processed by bob");
    EXPECT_EQ(e.HelpContext(), kLockedResourceHelpContext);
  }
  // Waiting with a deadline that has passed gives up after one refusal.
  EXPECT_THROW(LockResource("Report", "1_5", "x", kLockWait, std::chrono::steady_clock::now()),
               ELockedResource);
  // Unlocking a flag that is not ours: fail fast refuses at once.
  try {
    UnlockResource("Report", "1_5", kLockFailFast);
    FAIL() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Cannot unlock resource");
  }
  EXPECT_THROW(UnlockResource("Report", "1_5", kLockWait, std::chrono::steady_clock::now()),
               zb::Exception);
  UnlockResource("Report", "1_5", 3);  // does nothing
  AsBob([] { UnlockResource("Report", "1_5", kLockWait); });
  // Free again: both modes take it at once, and our own lock is granted again.
  LockResource("Report", "1_5", "", kLockWait);
  LockResource("Report", "1_5", "", kLockFailFast);
  AsBob([] { EXPECT_THROW(LockResource("Report", "1_5", "", kLockFailFast), ELockedResource); });
  UnlockResource("Report", "1_5", kLockFailFast);
  AsBob([] {
    LockResource("Report", "1_5", "", kLockFailFast);
    UnlockResource("Report", "1_5", kLockFailFast);
  });
}

class PayrollLocks : public Locks {
 protected:
  void SetUp() override {
    Locks::SetUp();
    for (int32_t pr : {7, 8})
      server.Insert(kClient, "PR", {{"PR_NBR", Variant(pr)}, {"CO_NBR", Variant(1)}});
    // The client database object's PR table, standing on payroll 7.
    pr = DM_PAYROLL()->GetPR();
    pr->FieldDefs().Add("PR_NBR", TFieldType::ftInteger, 0);
    pr->InternalOpen();
    for (int32_t n : {7, 8}) pr->AppendRecord({Variant(n)});
    pr->SetRecNo(1);
    InitClientComponents();  // the client custom view opens through the group opening
  }
  void TearDown() override {
    FiniClientComponents();
    Locks::TearDown();
  }

  TddTable* pr = nullptr;
};

TEST_F(PayrollLocks, LockAndUnlockRunInTheClientTransaction) {
  EXPECT_THROW(LockPayroll(7), zb::Exception);  // "No active transaction"
  DBAccess()->StartTransaction({kDBKindClient});
  LockPayroll(7);
  EXPECT_FALSE(server.PayrollLocked(kClient, 7));  // not before the commit
  DBAccess()->CommitTransaction();
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));
  DBAccess()->StartTransaction({kDBKindClient});
  UnlockPayroll(7);
  DBAccess()->CommitTransaction();
  EXPECT_FALSE(server.PayrollLocked(kClient, 7));
}

TEST_F(PayrollLocks, LocksAreTheClientCustomViewsRequestAndNeedAUser) {
  // The view holds an earlier answer: handing it the lock closes it, and the routine is
  // its request, consumed by the opening.
  Ref<TqxClientDataSet> view = GetCustomClientView();
  view->FieldDefs().Add("COUNT", TFieldType::ftInteger);
  view->CreateDataSet();
  DBAccess()->StartTransaction({kDBKindClient});
  LockPayroll(7);
  EXPECT_FALSE(view->Active());
  EXPECT_EQ(view->PendingRequest, nullptr);

  // Without a logged-in user the opening refuses the routine; nothing is queued.
  auto* own = dynamic_cast<TqxContext*>(context.get());
  ASSERT_NE(own, nullptr);
  const Ref<IqxUserAccount> account = own->GetUserAccount();
  own->SetUserAccount(nullptr);
  try {
    UnlockPayroll(7);
    ADD_FAILURE() << "the unlock ran without a user";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "A server routine cannot run without a logged-in user");
  }
  own->SetUserAccount(account);
  DBAccess()->CommitTransaction();
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));
}

TEST_F(PayrollLocks, RelockEndsTheUnlockedPayrollsTransaction) {
  auto lock = [&](int32_t n) {
    DBAccess()->StartTransaction({kDBKindClient});
    LockPayroll(n);
    DBAccess()->CommitTransaction();
  };
  lock(7);
  lock(8);

  // Rolled back: the unlock never reaches the server.
  UnlockCurrentPayroll();
  RelockCurrentPayroll(false);
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));

  // Committed: unlock and lock in one commit leave the payroll locked; the edits between
  // the two calls are saved with them.
  UnlockCurrentPayroll();
  server.Insert(kClient, "PR", {{"PR_NBR", Variant(9)}, {"CO_NBR", Variant(1)}});
  RelockCurrentPayroll(true);
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));
  EXPECT_TRUE(server.PayrollLocked(kClient, 8));

  // The cursor moves to payroll 8 in between: payroll 7, the one unlocked, is relocked
  // and 8 is left as it was.
  DBAccess()->StartTransaction({kDBKindClient});
  UnlockPayroll(7);
  DBAccess()->CommitTransaction();
  ASSERT_FALSE(server.PayrollLocked(kClient, 7));
  UnlockCurrentPayroll();
  pr->SetRecNo(2);
  RelockCurrentPayroll(true);
  EXPECT_TRUE(server.PayrollLocked(kClient, 7));
  EXPECT_TRUE(server.PayrollLocked(kClient, 8));
}

TEST_F(PayrollLocks, FailuresEndTheirTransaction) {
  // A current payroll without a number: the unlock's transaction is rolled back.
  pr->Append();
  pr->FieldByName("PR_NBR")->Clear();
  pr->Post();
  EXPECT_THROW(UnlockCurrentPayroll(), zb::Exception);
  EXPECT_THROW(DBAccess()->CommitTransaction(), zb::Exception);  // none open
  // A relock whose commit the server refuses keeps the pair open for the caller's
  // RelockCurrentPayroll (false).
  pr->SetRecNo(1);
  UnlockCurrentPayroll();
  UnlockPayroll(99);  // a payroll the server does not know: it refuses the commit
  EXPECT_THROW(RelockCurrentPayroll(true), EFakeDatabaseError);
  RelockCurrentPayroll(false);
  EXPECT_THROW(DBAccess()->CommitTransaction(), zb::Exception);  // none open
}

// The client components and custom views started, as the guard opens the client view.
class ManualCheckGuard : public Locks {
 protected:
  void SetUp() override {
    Locks::SetUp();
    InitClientComponents();
    InitCustomViews();
    // Payroll 7 printed checks 100-110 and, as miscellaneous checks, 200-210; payroll 8
    // printed 300-310.
    for (auto [history, pr] : {std::pair{1, 7}, {2, 8}})
      server.Insert(kClient, "PR_REPRINT_HISTORY",
                    {{"PR_REPRINT_HISTORY_NBR", Variant(history)},
                     {"PR_NBR", Variant(pr)},
                     {"REPRINT_DATE", Variant::Date(45000)}});
    for (auto [history, begin, end, misc] :
         {std::tuple{1, 100, 110, "N"}, {1, 200, 210, "Y"}, {2, 300, 310, "N"}})
      server.Insert(kClient, "PR_REPRINT_HISTORY_DETAIL",
                    {{"PR_REPRINT_HISTORY_NBR", Variant(history)},
                     {"BEGIN_CHECK_NUMBER", Variant(begin)},
                     {"END_CHECK_NUMBER", Variant(end)},
                     {"MISCELLANEOUS_CHECK", Variant(misc)}});
  }

  void TearDown() override {
    FiniCustomViews();
    FiniClientComponents();
    Locks::TearDown();
  }
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    Locks::RegisterDBAccess(reg);
    RegisterTimeSourceModule(reg);
  }

  // The requests sent so far through the client connection.
  size_t Sent() { return client->Requests().size(); }
  // The first entry of the last data request.
  RequestEntry LastDataRequest() {
    const std::vector<Ref<IqxDatagram>> requests = client->Requests();
    for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
      if ((*r)->GetHeader()->GetMethod() != "DBAccess.GetDataSets") continue;
      Ref<zb::IQxDualStream> s =
          zb::As<zb::IQxDualStream>((*r)->GetParams()->GetValue("DataSetParams").AsInterface())
              ->Clone();
      s->SetPosition(0);
      return ReadRequestEntries(s).at(0);
    }
    throw std::logic_error("no data request was sent");
  }
};

TEST_F(ManualCheckGuard, APrintedCheckMayNotChange) {
  const struct {
    const char *pr, *check;
    bool printed;
  } cases[] = {{"7", "100", true},   {"7", "110", true},  {"7", "105", true},
               {"7", "99", false},   {"7", "111", false}, {"7", "205", false},  // miscellaneous
               {"8", "305", true},   {"7", "305", false}, {"9", "105", false},
               {"+7", "0105", true}, {"-7", "105", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pr) + "/" + c.check);
    try {
      CheckManualCheckNotPrinted(c.pr, c.check);
      EXPECT_FALSE(c.printed);
    } catch (const zb::EUpdateError& e) {
      EXPECT_TRUE(c.printed);
      EXPECT_STREQ(e.ClassName(), "EUpdateError");
      EXPECT_EQ(e.Message(), "You can not change manual check that has been printed!");
      EXPECT_EQ(e.HelpContext(), kPrintedManualCheckHelpContext);
    }
    // Either way the client view stays open with the count.
    Ref<TqxClientDataSet> view = GetCustomClientView();
    ASSERT_TRUE(view->Active());
    EXPECT_EQ(view->Field(0)->Value().AsInteger() > 0, c.printed);
  }

  // The request of the last case: the numbers in their own decimal form.
  RequestEntry sent = LastDataRequest();
  EXPECT_EQ(sent.provider, "CL_CUSTOM_PROV");
  EXPECT_EQ(sent.client, kClient);
  EXPECT_EQ(sent.name, "GenericSelect2CurrentWithCondition");
  EXPECT_EQ(sent.params->GetCount(), 0);
  const std::pair<const char*, const char*> macros[] = {
      {"COLUMNS", "count(*)"},
      {"TABLE1", "PR_REPRINT_HISTORY"},
      {"TABLE2", "PR_REPRINT_HISTORY_DETAIL"},
      {"JOINFIELD", "PR_REPRINT_HISTORY"},
      {"CONDITION",
       "t2.MISCELLANEOUS_CHECK='N' and t1.PR_NBR=-7 and t2.BEGIN_CHECK_NUMBER<=105 and "
       "t2.END_CHECK_NUMBER>=105"}};
  ASSERT_EQ(sent.macros->GetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sent.macros->GetItem(i)->GetName(), macros[i].first);
    EXPECT_EQ(sent.macros->GetItem(i)->GetValue().AsString(), macros[i].second);
  }
}

TEST_F(ManualCheckGuard, NumbersThatAreNoDecimalIntegersSendNothing) {
  const char* bad[] = {"",         " 7",  "7 ",  "7 or 1=1",   "0) or (1=1",
                       "7;DELETE", "7--", "abc", "0x7",        "$7",
                       "7.0",      "1e3", "+",   "2147483648", "-2147483649"};
  const size_t sent = Sent();
  for (const char* text : bad) {
    EXPECT_THROW(CheckManualCheckNotPrinted(text, "105"), zb::EConvertError) << text;
    EXPECT_THROW(CheckManualCheckNotPrinted("7", text), zb::EConvertError) << text;
  }
  EXPECT_EQ(Sent(), sent);
}

TEST_F(Locks, SharedDatabaseGuard) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/qx-shared-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // The list is kept per domain: the context's domain is listed.
  Ref<TqxDomainInfo> domain = zb::Construct<TqxDomainInfo>();
  domain->SetDomainName(context->GetUserAccount()->GetDomain());
  SetDomainInfoResolver([domain](const AnsiString&) -> Ref<IqxDomainInfo> { return domain; });
  Ref<IqxDisabledDBList> previous =
      SetDisabledDBList(TqxDisabledDBList::Create(folder + "/Maintenance.tmp"));
  const struct {
    const char* disabled;
    bool shared;
  } cases[] = {{"", false},       {"CL_1\nCL_2", false},    {"*", true},
               {"system", true},  {"CL_1\ns_Bureau", true}, {"TMP_TBLS", true},
               {"SYSTEMS", false}};
  for (const auto& c : cases) {
    Ref<zb::TzbStringList> list = zb::TzbStringList::Create(false);
    list->SetSorted(false);
    list->SetText(c.disabled);
    DBAccess()->SetDisabledDBs(list);
    EXPECT_EQ(SharedDatabaseDisabled(), c.shared) << c.disabled;
  }
  SetDisabledDBList(previous);
  SetDomainInfoResolver(nullptr);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(AskCommitPendingChanges());
}

}  // namespace
}  // namespace qx::test
