/*
 * Checks two actions on a finished tax payment against a fake database: rolling it back, and
 * marking its liabilities as paid behind a password. Payment inserts the rows one client's payment
 * leaves behind and registers the client with the task; Model then opens the Utils tab, and the
 * test runs the action and reads the rows back from the server. Clients are handled one after
 * another, so an error in a later client leaves the earlier ones changed. Old liability statuses
 * come from a scripted history query, whose calls are recorded. TaxMarkPaid builds on the rollback
 * fixture and adds password dialogs and its own rows.
 */
#include <gtest/gtest.h>

#include <map>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "dictionary/utils/payroll_locks.h"
#include "gui/models/tax_payments/mark_paid_password.h"
#include "gui/models/tax_payments/tax_payment_results.h"
#include "support/framework/framework_fixture.h"
#include "support/gui/models/tax_payment_test_task.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kTaxRollbackEnv = InstallFrameworkEnvironment();

using zb::Variant;

// 1 January 2025 (day 45658), 10:00.
constexpr double kTaxJan1At10 = 45658.0 + 10.0 / 24.0;
// Dates are counted in days, so a minute is 1/1440 and 10:00 is 10/24 of a day.
constexpr double kTaxMinute = 1.0 / 1440.0;

// For {3, 5} the result ends in "in (3,5)". The same text goes into the task and is later compared
// with the condition of the history query, so the order of the numbers matters.
std::string FedIn(std::initializer_list<int32_t> numbers) {
  std::string list;
  for (int32_t n : numbers) list += (list.empty() ? "" : ",") + std::to_string(n);
  return "CO_FED_TAX_LIABILITIES_NBR in (" + list + ")";
}

// One client's payment: deposit `paid` pays fed liabilities of this payment only; deposit
// `shared` pays one of this payment and a state liability of an earlier payment.
struct TaxPaymentRows {
  int32_t co = 0, paid = 0, shared = 0, payroll = 0, ach = 0, misc = 0;
  // fedPaid, fedNew and fedImpounded belong to deposit `paid`; fedShared and stateEarlier belong
  // to `shared`.
  int32_t fedPaid = 0, fedNew = 0, fedShared = 0, fedImpounded = 0, stateEarlier = 0;
  // Bank register rows, each named after the row it points to, and the reprint history row of
  // deposit `paid`.
  int32_t regAch = 0, regMisc = 0, regPaid = 0, regShared = 0, reprint = 0;
};

class TaxRollback : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    // This switch is global, so TearDown has to set it back for the tests that follow.
    SetSkipPayrollLockCheck(true);  // no processing-lock service here
    FakeSecurity::SetGrantedFunctions({"ROLLBACK_TAX_PAYMENTS"});
    server.AddClient(2);
    // The statuses the liabilities had at the moment asked (the test's own history).
    server.SetNamedQueryHandler(
        "SelectHistWithCondition",
        [this](TFakeDBConnection&, const FakeSchema&, const FakeNamedCall& call) {
          // Keeps the call, because the answer below ignores the date and the condition. A test
          // that cares about these has to check them in historyCalls.
          historyCalls.push_back(call);
          // The table name in the macros picks the key column and also the entry in `history`.
          const AnsiString table = call.macros->GetValue("TABLENAME").AsString();
          Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
          rows->FieldDefs().Add(table + "_NBR", zb::TFieldType::ftInteger);
          rows->FieldDefs().Add("STATUS", zb::TFieldType::ftString, 1);
          rows->CreateDataSet();
          // A client and table without an entry give an empty dataset, not an error. What a
          // missing row means is left to the code under test.
          for (const auto& [key, status] : history[{call.client, table}])
            rows->AppendRecord({Variant(key), Variant(status)});
          return rows;
        });
    task = zb::Construct<TTaxPaymentTestTask>();
  }
  void TearDown() override {
    SetSkipPayrollLockCheck(false);
    FakeSecurity::SetGrantedFunctions({});
    PayrollOnFakeDB::TearDown();
  }

  // Inserts one payment for a client, adds the client to the task and locks its payroll. Rows
  // written through `insert` carry the same effective date, which the tests then shift for single
  // liabilities.
  TaxPaymentRows Payment(int32_t client, double effective) {
    PayrollWorld w(server, client);
    TaxPaymentRows r;
    r.co = w.Company();
    const PayrollWorld::Values at{{"EFFECTIVE_DATE", Variant::Date(effective)}};
    auto insert = [&](const char* table, PayrollWorld::Values values) {
      values.insert(values.end(), at.begin(), at.end());
      return w.Insert(client, table, values);
    };
    r.payroll = w.Payroll(r.co, 45650);
    // PR_NBR ties this deposit to the payroll, so rolling back the deposit has to remove the
    // payroll too. The shared deposit has no payroll.
    r.paid = insert(
        "CO_TAX_DEPOSITS",
        {{"CO_NBR", Variant(r.co)}, {"STATUS", Variant("P")}, {"PR_NBR", Variant(r.payroll)}});
    r.shared = insert("CO_TAX_DEPOSITS", {{"CO_NBR", Variant(r.co)}, {"STATUS", Variant("P")}});
    auto fed = [&](int32_t deposit, const char* status, const char* impounded) {
      return insert("CO_FED_TAX_LIABILITIES", {{"CO_NBR", Variant(r.co)},
                                               {"CO_TAX_DEPOSITS_NBR", Variant(deposit)},
                                               {"STATUS", Variant(status)},
                                               {"IMPOUNDED", Variant(impounded)}});
    };
    r.fedPaid = fed(r.paid, "P", "N");
    r.fedNew = fed(r.paid, "N", "N");
    r.fedShared = fed(r.shared, "P", "N");
    // The one impounded liability. Its status must come back as "I" and not as what the history
    // says.
    r.fedImpounded = fed(r.paid, "X", "Y");
    // This liability is not in the condition given to the task. It is the reason the shared
    // deposit must survive.
    r.stateEarlier = insert("CO_STATE_TAX_LIABILITIES", {{"CO_NBR", Variant(r.co)},
                                                         {"CO_TAX_DEPOSITS_NBR", Variant(r.shared)},
                                                         {"STATUS", Variant("P")}});
    r.ach = insert("CO_TAX_PAYMENT_ACH",
                   {{"CO_NBR", Variant(r.co)}, {"CO_TAX_DEPOSITS_NBR", Variant(r.paid)}});
    r.misc = insert("PR_MISCELLANEOUS_CHECKS",
                    {{"PR_NBR", Variant(r.payroll)}, {"CO_TAX_DEPOSITS_NBR", Variant(r.paid)}});
    auto reg = [&](const char* column, int32_t value) {
      return insert("CO_BANK_ACCOUNT_REGISTER",
                    {{"CO_NBR", Variant(r.co)}, {column, Variant(value)}});
    };
    // The register rows reach the payment by three routes: through the ACH row, through the
    // miscellaneous check and directly through a deposit.
    r.regAch = reg("CO_TAX_PAYMENT_ACH_NBR", r.ach);
    r.regMisc = reg("PR_MISCELLANEOUS_CHECKS_NBR", r.misc);
    r.regPaid = reg("CO_TAX_DEPOSITS_NBR", r.paid);
    r.regShared = reg("CO_TAX_DEPOSITS_NBR", r.shared);
    r.reprint = insert("CO_TAX_DEP_REPRINT_HISTRY", {{"CO_TAX_DEPOSITS_NBR", Variant(r.paid)}});
    // The history answers "D" for all four. Any other status after a rollback therefore comes from
    // the rollback's own rules and not from this list.
    history[{client, "CO_FED_TAX_LIABILITIES"}] = {
        {r.fedPaid, "D"}, {r.fedNew, "D"}, {r.fedShared, "D"}, {r.fedImpounded, "D"}};
    task->AddClient(client, "C" + std::to_string(client),
                    FedIn({r.fedPaid, r.fedNew, r.fedShared, r.fedImpounded}));
    // The payment left its payroll locked.
    OpenClient(client);
    // The lock is committed before the test goes on, so the rollback meets it as stored data and
    // not as part of an open transaction.
    StartDBTransaction(TqxDBKinds{kDBKindClient});
    LockPayroll(r.payroll);
    CommitDBTransaction();
    return r;
  }

  // Relies on the key column being the table name followed by "_NBR".
  bool Exists(int32_t client, const char* table, int32_t key) {
    return server.Count(client, table, AnsiString(table) + "_NBR = " + std::to_string(key)) == 1;
  }
  // Shows null as "<null>", so a cleared deposit link can be compared as text and is not mistaken
  // for an empty value.
  AnsiString Text(int32_t client, const char* table, int32_t key, const char* column) {
    Variant v = server.Value(client, table, key, column);
    return v.IsNull() ? AnsiString("<null>") : v.AsString();
  }

  std::unique_ptr<TTaxPaymentResultsModel> Model() {
    TTaxPaymentResultsHooks hooks;
    // The hook reads storedHash when it is called, not when the model is built.
    hooks.markPaidPasswordHash = [this] { return storedHash; };
    auto model = std::make_unique<TTaxPaymentResultsModel>(task, hooks);
    // Rollback is enabled on the Utils tab, so the tests start there.
    model->SetActiveTab(model->TabIndex(TTaxPaymentTabKind::tkUtils));
    return model;
  }

  Ref<TTaxPaymentTestTask> task;
  // Keyed by client and table; each entry lists liability keys with the status the history query
  // should report.
  std::map<std::pair<int32_t, AnsiString>, std::vector<std::pair<int32_t, AnsiString>>> history;
  std::vector<FakeNamedCall> historyCalls;
  AnsiString storedHash;
};

TEST_F(TaxRollback, DeletesThePaymentKeepsTheSharedDepositAndRestoresStatuses) {
  const TaxPaymentRows r = Payment(1, kTaxJan1At10);
  // The start time lies two minutes after the effective date, so the expected query time shows
  // which of the two was used.
  task->startTime = kTaxJan1At10 + 2 * kTaxMinute;
  auto model = Model();
  ASSERT_TRUE(model->RollbackEnabled());
  model->Rollback();

  struct Row {
    const char* table;
    int32_t key;
    bool exists;
  };
  // Whatever hangs on deposit `paid` has to go, including its payroll. The shared deposit and its
  // register row have to stay.
  for (const Row& row : std::initializer_list<Row>{{"CO_TAX_DEPOSITS", r.paid, false},
                                                   {"CO_TAX_DEPOSITS", r.shared, true},
                                                   {"PR", r.payroll, false},
                                                   {"CO_TAX_PAYMENT_ACH", r.ach, false},
                                                   {"PR_MISCELLANEOUS_CHECKS", r.misc, false},
                                                   {"CO_BANK_ACCOUNT_REGISTER", r.regAch, false},
                                                   {"CO_BANK_ACCOUNT_REGISTER", r.regMisc, false},
                                                   {"CO_BANK_ACCOUNT_REGISTER", r.regPaid, false},
                                                   {"CO_BANK_ACCOUNT_REGISTER", r.regShared, true},
                                                   {"CO_TAX_DEP_REPRINT_HISTRY", r.reprint, false}})
    EXPECT_EQ(Exists(1, row.table, row.key), row.exists) << row.table << " " << row.key;
  EXPECT_FALSE(server.PayrollLocked(1, r.payroll));

  // "<null>" means the link to the deposit was cleared. It must be cleared for each liability of
  // the deleted deposit, or the row would point to a deposit that no longer exists.
  const struct {
    int32_t key;
    const char* status;
    std::string deposit;
  } liabilities[] = {
      {r.fedPaid, "D", "<null>"},                    // the status it had
      {r.fedNew, "N", "<null>"},                     // "N" stays "N"
      {r.fedShared, "P", std::to_string(r.shared)},  // its deposit is kept
      {r.fedImpounded, "I", "<null>"},               // impounded "X" becomes "I"
  };
  for (const auto& l : liabilities) {
    EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", l.key, "STATUS"), l.status) << l.key;
    EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", l.key, "CO_TAX_DEPOSITS_NBR"), l.deposit) << l.key;
  }
  EXPECT_EQ(Text(1, "CO_STATE_TAX_LIABILITIES", r.stateEarlier, "CO_TAX_DEPOSITS_NBR"),
            std::to_string(r.shared));

  // The statuses asked as of the task's start less 5 seconds, of this payment's list.
  ASSERT_EQ(historyCalls.size(), 1u);
  // The macro holds just the parameter name; the moment itself travels as parameter D, checked
  // below.
  EXPECT_EQ(historyCalls[0].macros->GetValue("StatusDate").AsString(), ":D");
  EXPECT_EQ(historyCalls[0].macros->GetValue("COLUMNS").AsString(),
            "CO_FED_TAX_LIABILITIES_NBR, STATUS");
  EXPECT_EQ(historyCalls[0].macros->GetValue("CONDITION").AsString(),
            FedIn({r.fedPaid, r.fedNew, r.fedShared, r.fedImpounded}));
  // Five seconds are 5/86400 of a day. The tolerance of 1e-9 day is under a tenth of a
  // millisecond, so a missing offset would be noticed.
  EXPECT_NEAR(historyCalls[0].params->GetValue("D").AsDouble(),
              kTaxJan1At10 + 2 * kTaxMinute - 5.0 / 86400.0, 1e-9);

  EXPECT_EQ(task->notes, "\rThis payment is completely rolled back");
  // The same model must see the new note at once, so a finished rollback cannot be started again.
  EXPECT_FALSE(model->RollbackEnabled());
}

// startTime stays unset. One liability moves to 10:30, exactly 30 minutes after the others, which
// is still accepted; the query then asks for 10:00:00 less 5 seconds, 09:59:55.
TEST_F(TaxRollback, WithoutAStartTimeTheEarliestEffectiveDateIsUsed) {
  const TaxPaymentRows r = Payment(1, kTaxJan1At10);
  server.Update(1, "CO_FED_TAX_LIABILITIES", r.fedNew,
                {{"EFFECTIVE_DATE", Variant::Date(kTaxJan1At10 + 30 * kTaxMinute)}});
  Model()->Rollback();
  ASSERT_EQ(historyCalls.size(), 1u);
  EXPECT_NEAR(historyCalls[0].params->GetValue("D").AsDouble(), kTaxJan1At10 - 5.0 / 86400.0, 1e-9);
  EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", r.fedPaid, "STATUS"), "D");
}

// Forty minutes between the liabilities exceed the limit of 30, so client 2 fails after client 1
// is done. The message carries the client number, and both dates in it look alike because the time
// of day is left out.
TEST_F(TaxRollback, AFailingClientStaysAsItWasAndTheNoteSaysPartially) {
  const TaxPaymentRows first = Payment(1, kTaxJan1At10);
  const TaxPaymentRows second = Payment(2, kTaxJan1At10);
  // 40 minutes between the second client's liabilities.
  server.Update(2, "CO_FED_TAX_LIABILITIES", second.fedNew,
                {{"EFFECTIVE_DATE", Variant::Date(kTaxJan1At10 + 40 * kTaxMinute)}});
  auto model = Model();
  try {
    model->Rollback();
    FAIL() << "no error";
  } catch (const EInvalidParameters& e) {
    EXPECT_STREQ(e.what(),
                 "CL#2 failed with error: Liabilities effective dates are more than 30 minutes "
                 "apart. Min is 1/1/2025. Max is 1/1/2025");
  }
  EXPECT_FALSE(Exists(1, "CO_TAX_DEPOSITS", first.paid));  // the first stays rolled back
  // Client 2 must be exactly as before: its deposits, payroll, payroll lock and liability links
  // are all still there.
  for (int32_t key : {second.paid, second.shared})
    EXPECT_TRUE(Exists(2, "CO_TAX_DEPOSITS", key)) << key;
  EXPECT_TRUE(Exists(2, "PR", second.payroll));
  EXPECT_TRUE(server.PayrollLocked(2, second.payroll));
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", second.fedPaid, "CO_TAX_DEPOSITS_NBR"),
            std::to_string(second.paid));
  EXPECT_EQ(task->notes, "\rThis payment may be partially rolled back");
  // After a partial rollback the action stays available, so the remaining clients can still be
  // handled.
  EXPECT_TRUE(model->RollbackEnabled());
}

TEST_F(TaxRollback, AMissingHistoryRowStopsTheClient) {
  const TaxPaymentRows r = Payment(1, kTaxJan1At10);
  task->startTime = kTaxJan1At10;
  // Three history rows now answer for four liabilities. The missing one is named in the error by
  // table and key.
  history[{1, "CO_FED_TAX_LIABILITIES"}].pop_back();  // the impounded one
  try {
    Model()->Rollback();
    FAIL() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "CL#1 failed with error: CO_FED_TAX_LIABILITIES " +
                               std::to_string(r.fedImpounded) + " could not be found");
  }
  EXPECT_TRUE(Exists(1, "CO_TAX_DEPOSITS", r.paid));
  // This liability does have a history row, yet it keeps "P": one missing row stops the changes
  // for the whole client.
  EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", r.fedPaid, "STATUS"), "P");
}

// Adds a scripted password dialog and two clients, each with three federal liabilities without a
// deposit and one state liability that has one.
class TaxMarkPaid : public TaxRollback {
 protected:
  void SetUp() override {
    TaxRollback::SetUp();
    dialogs = zb::Construct<TaxPasswordDialogs>();
    // The dialog service is global. TearDown removes it before the base fixture is taken down.
    zb::SetDialogService(dialogs);
    // "SECRET", iterations 1000, salt 00..ff (see mark_paid_password_test.cpp).
    storedHash =
        "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
        "4a0c397e439eb0e6fb0277504631d60e5c6f4de8e21db2803be69b71032c3478";
    PayrollWorld w(server, 1);
    for (const auto& [clientNbr, customNbr] : {std::pair{1, "1234"}, std::pair{2, "77"}}) {
      // `fed` captures cl, and before C++20 a lambda cannot capture a structured binding; hence
      // the plain local.
      const int32_t cl = clientNbr;
      const AnsiString custom = customNbr;
      // Both clients get a row in the client list, which holds the custom number that messages and
      // the exceptions text use.
      w.Insert(1, "TMP_CL", {{"CL_NBR", Variant(cl)}, {"CUSTOM_CLIENT_NUMBER", Variant(custom)}});
      PayrollWorld c(server, cl);
      const int32_t co = c.Company();
      auto fed = [&](const char* status) {
        // No deposit is set here, so marking these as paid needs a placeholder deposit to link
        // them to.
        return c.Insert(cl, "CO_FED_TAX_LIABILITIES",
                        {{"CO_NBR", Variant(co)}, {"STATUS", Variant(status)}});
      };
      Client& x = clients[cl];
      x.fedDue = fed("D");
      x.fedWaived = fed("W");
      x.fedSent = fed("S");
      x.deposit =
          c.Insert(cl, "CO_TAX_DEPOSITS", {{"CO_NBR", Variant(co)}, {"STATUS", Variant("P")}});
      x.state = c.Insert(cl, "CO_STATE_TAX_LIABILITIES",
                         {{"CO_NBR", Variant(co)},
                          {"STATUS", Variant("D")},
                          {"CO_TAX_DEPOSITS_NBR", Variant(x.deposit)}});
      // Unlike Payment, this also gives the task a state condition, so both liability tables take
      // part.
      task->AddClient(cl, custom, FedIn({x.fedDue, x.fedWaived, x.fedSent}),
                      "CO_STATE_TAX_LIABILITIES_NBR = " + std::to_string(x.state));
    }
    // 1234 is the custom number of client 1, not its key. Finding it in this text is what makes
    // the action skip that client.
    task->exceptions = "\rClient 1234: the deposit could not be made";
  }
  void TearDown() override {
    zb::SetDialogService(nullptr);
    TaxRollback::TearDown();
  }

  struct Client {
    int32_t fedDue = 0, fedWaived = 0, fedSent = 0, deposit = 0, state = 0;
  };
  std::map<int, Client> clients;
  Ref<TaxPasswordDialogs> dialogs;
};

TEST_F(TaxMarkPaid, SkipsTheClientNamedInTheExceptionsAndAddsOnePlaceholder) {
  // Typed in lower case; the comparison upper-cases the answer first.
  dialogs->Answer(zb::mrOk, "secret");
  Model()->MarkLiabsPaid();
  EXPECT_EQ(dialogs->masked, std::vector<bool>{true});
  EXPECT_EQ(dialogs->prompts, std::vector<AnsiString>{"Password:"});
  EXPECT_EQ(dialogs->shown,
            (std::vector<std::string>{
                "query: This function is password protected",
                "message: Client 1234 has been skipped as it has errors in exceptions log"}));

  // Client 1 is untouched.
  EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", clients[1].fedDue, "STATUS"), "D");
  // Client 1 still has just the deposit from SetUp, so no placeholder was made for it.
  EXPECT_EQ(server.Count(1, "CO_TAX_DEPOSITS"), 1);

  // Client 2: one placeholder deposit for the three federal liabilities, of which only the
  // due one becomes paid ("W" and "S" count as paid); the state one, which has a deposit,
  // only becomes paid.
  ASSERT_EQ(server.Count(2, "CO_TAX_DEPOSITS"), 2);
  ASSERT_EQ(server.Count(2, "CO_TAX_DEPOSITS",
                         "TAX_PAYMENT_REFERENCE_NUMBER = 'Fix for v51 problem' "
                         "and STATUS = 'P' and DEPOSIT_TYPE = 'N' and PR_NBR is null"),
            1);
  // Read from one liability and compared with the other two below, which proves that all three
  // share a single placeholder.
  const Variant placeholder =
      server.Value(2, "CO_FED_TAX_LIABILITIES", clients[2].fedDue, "CO_TAX_DEPOSITS_NBR");
  ASSERT_FALSE(placeholder.IsNull());
  // The placeholder has to be a new row, not the deposit the state liability already uses.
  EXPECT_NE(placeholder.AsInteger(), clients[2].deposit);
  EXPECT_EQ(Text(2, "CO_TAX_DEPOSITS", placeholder.AsInteger(), "TAX_PAYMENT_REFERENCE_NUMBER"),
            "Fix for v51 problem");
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedDue, "STATUS"), "P");
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedWaived, "STATUS"), "W");
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedWaived, "CO_TAX_DEPOSITS_NBR"),
            placeholder.AsString());
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedSent, "STATUS"), "S");
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedSent, "CO_TAX_DEPOSITS_NBR"),
            placeholder.AsString());
  EXPECT_EQ(Text(2, "CO_STATE_TAX_LIABILITIES", clients[2].state, "STATUS"), "P");
  EXPECT_EQ(Text(2, "CO_STATE_TAX_LIABILITIES", clients[2].state, "CO_TAX_DEPOSITS_NBR"),
            std::to_string(clients[2].deposit));
}

// The order of the cases matters: nullptr keeps the hash from SetUp, while "" overwrites it for
// the cases that follow. With no stored hash even the right password is refused, and so is an
// empty answer.
TEST_F(TaxMarkPaid, AWrongOrMissingPasswordOrACancelChangesNothing) {
  const struct {
    const char* stored;
    int32_t result;
    const char* answer;
    bool raises;
  } cases[] = {
      {nullptr, zb::mrOk, "wrong", true},
      {nullptr, zb::mrCancel, "secret", false},
      {"", zb::mrOk, "secret", true},  // no setting: nothing is correct
      {"", zb::mrOk, "", true},
  };
  // The setup may have committed already, so the test compares the count before and after instead
  // of expecting zero.
  const int32_t commits = server.Commits();
  for (const auto& c : cases) {
    if (c.stored) storedHash = c.stored;
    dialogs->Answer(c.result, c.answer);
    if (c.raises) {
      try {
        Model()->MarkLiabsPaid();
        // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
        ADD_FAILURE() << "no error for " << c.answer;
      } catch (const zb::Exception& e) {
        EXPECT_STREQ(e.what(), "Incorrect password");
      }
    } else {
      // Cancel ends the action quietly, even though the right password was typed.
      EXPECT_NO_THROW(Model()->MarkLiabsPaid());
    }
  }
  EXPECT_EQ(server.Commits(), commits);
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedDue, "STATUS"), "D");
  // The typed password must not turn up in any dialog text.
  for (const std::string& shown : dialogs->shown)
    EXPECT_EQ(shown.find("secret"), std::string::npos);
}

TEST_F(TaxMarkPaid, AClientMissingFromTheClientListStopsBeforeItIsChanged) {
  // Client 3 is known to the task but has no row in the client list.
  task->AddClient(3, "C3", FedIn({1}));
  // Without the exceptions text client 1 is no longer skipped, so it is marked before the run
  // reaches client 3.
  task->exceptions.clear();
  dialogs->Answer(zb::mrOk, "SECRET");
  EXPECT_THROW(Model()->MarkLiabsPaid(), zb::EAssertionFailed);
  // The clients before it were marked, each in its own transaction.
  EXPECT_EQ(Text(1, "CO_FED_TAX_LIABILITIES", clients[1].fedDue, "STATUS"), "P");
  EXPECT_EQ(Text(2, "CO_FED_TAX_LIABILITIES", clients[2].fedDue, "STATUS"), "P");
}

}  // namespace
}  // namespace qx::test
