// The liabilities of a tax deposit marked paid or taken back in the four liability tables,
// and the register entries of a consolidated payment, committed to the fake server.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "data/datasets/transaction_manager.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kDepositLiabilitiesEnv = InstallFrameworkEnvironment();

using zb::EncodeDate;
using zb::Variant;

constexpr const char* kLiabilityTables[] = {"CO_FED_TAX_LIABILITIES", "CO_STATE_TAX_LIABILITIES",
                                            "CO_SUI_LIABILITIES", "CO_LOCAL_TAX_LIABILITIES"};

class DepositLiabilities : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    world.Client();
    // The depositing company and three others: serviced, not serviced, and serviced without
    // a tax bank account.
    depositor =
        world.Company({{"TAX_SERVICE", Variant("Y")}, {"TAX_SB_BANK_ACCOUNT_NBR", Variant(11)}});
    serviced =
        world.Company({{"TAX_SERVICE", Variant("Y")}, {"TAX_SB_BANK_ACCOUNT_NBR", Variant(22)}});
    unserviced =
        world.Company({{"TAX_SERVICE", Variant("N")}, {"TAX_SB_BANK_ACCOUNT_NBR", Variant(33)}});
    noAccount = world.Company(
        {{"TAX_SERVICE", Variant("Y")}, {"TAX_SB_BANK_ACCOUNT_NBR", Variant::Null()}});
    deposit = world.Insert(1, "CO_TAX_DEPOSITS",
                           {{"CO_NBR", Variant(depositor)}, {"STATUS", Variant("P")}});
    otherDeposit = world.Insert(1, "CO_TAX_DEPOSITS",
                                {{"CO_NBR", Variant(depositor)}, {"STATUS", Variant("P")}});
    server.SetNow(EncodeDate(2024, 7, 3) + 0.4375);
  }

  int32_t Liability(size_t table, int32_t company, int32_t taxDeposit, double amount,
                    const char* impounded) {
    PayrollWorld::Values values = {
        {"CO_NBR", Variant(company)}, {"CO_TAX_DEPOSITS_NBR", Variant(taxDeposit)},
        {"STATUS", Variant("X")},     {"IMPOUNDED", Variant(impounded)},
        {"AMOUNT", Variant(amount)},  {"DUE_DATE", Variant::Date(EncodeDate(2024, 7, 15))}};
    if (table < 2) values.push_back({"TAX_TYPE", Variant(table == 0 ? "F" : "S")});
    return world.Insert(1, kLiabilityTables[table], values);
  }

  // Opens the tables as a tax deposit screen would, with the deposit as the current record.
  void OpenTables() {
    TDM_CLIENT& c = *DM_COMPANY();
    RemoteServerDataModule::OpenDataSet(*c.GetCO(), "ALL");
    RemoteServerDataModule::OpenDataSet(*c.GetCO_TAX_DEPOSITS(),
                                        "CO_TAX_DEPOSITS_NBR=" + std::to_string(deposit));
    for (TqxClientDataSet* t : LiabilityDataSets()) RemoteServerDataModule::OpenDataSet(*t, "ALL");
    RemoteServerDataModule::OpenDataSet(*c.GetCO_BANK_ACCOUNT_REGISTER(), "ALL");
  }

  std::vector<TqxClientDataSet*> LiabilityDataSets() {
    TDM_CLIENT& c = *DM_COMPANY();
    return {c.GetCO_FED_TAX_LIABILITIES(), c.GetCO_STATE_TAX_LIABILITIES(),
            c.GetCO_SUI_LIABILITIES(), c.GetCO_LOCAL_TAX_LIABILITIES()};
  }

  void Commit() {
    zb::Ref<TTransactionManager> transaction = zb::Construct<TTransactionManager>();
    TArrayDS sets;
    for (TqxClientDataSet* t : LiabilityDataSets()) sets.push_back(zb::Ref<TqxClientDataSet>(t));
    sets.push_back(zb::Ref<TqxClientDataSet>(DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()));
    transaction->SetDataSets(sets);
    transaction->Commit();
  }

  Variant Stored(size_t table, int32_t key, const char* column) {
    return server.Value(1, kLiabilityTables[table], key, column);
  }

  PayrollWorld world{server};
  int32_t depositor = 0, serviced = 0, unserviced = 0, noAccount = 0, deposit = 0, otherDeposit = 0;
};

TEST_F(DepositLiabilities, PaidMarksEveryTableAndRecordsConsolidatedPayments) {
  const int32_t own = Liability(0, depositor, deposit, 40.00, "N");
  const int32_t consolidated = Liability(0, serviced, deposit, 100.00, "Y");
  const int32_t notServiced = Liability(1, unserviced, deposit, 12.00, "N");
  const int32_t sui = Liability(2, depositor, deposit, 7.00, "Y");
  const int32_t local = Liability(3, serviced, deposit, 25.50, "N");
  const int32_t elsewhere = Liability(0, serviced, otherDeposit, 99.00, "N");
  OpenTables();

  Module().SetDepositLiabilitiesStatus(deposit, true);
  for (TqxClientDataSet* t : LiabilityDataSets()) {
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(t->Filter(), "");
  }
  Commit();

  // 'W' only where nothing was impounded and the liability's company uses the tax service.
  EXPECT_EQ(Stored(0, own, "STATUS").AsString(), "W");
  EXPECT_EQ(Stored(0, consolidated, "STATUS").AsString(), "P");
  EXPECT_EQ(Stored(1, notServiced, "STATUS").AsString(), "P");
  EXPECT_EQ(Stored(2, sui, "STATUS").AsString(), "P");
  EXPECT_EQ(Stored(3, local, "STATUS").AsString(), "W");
  EXPECT_EQ(Stored(0, elsewhere, "STATUS").AsString(), "X");
  EXPECT_EQ(Stored(0, own, "CO_TAX_DEPOSITS_NBR").AsInteger(), deposit);

  // Two entries for each liability of another serviced company; none for the depositor's
  // own and none for a company without the tax service.
  struct Entry {
    int32_t company;
    double amount;
    int32_t bankAccount;
  } expected[] = {{serviced, -100.00, 22},
                  {depositor, 100.00, 11},
                  {serviced, -25.50, 22},
                  {depositor, 25.50, 11}};
  ASSERT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 4);
  const TDateTime today = EncodeDate(2024, 7, 3);
  for (int32_t key = 1; key <= 4; ++key) {
    const Entry& e = expected[key - 1];
    auto value = [&](const char* column) {
      return server.Value(1, "CO_BANK_ACCOUNT_REGISTER", key, column);
    };
    SCOPED_TRACE(key);
    EXPECT_EQ(value("CO_NBR").AsInteger(), e.company);
    EXPECT_DOUBLE_EQ(value("AMOUNT").AsDouble(), e.amount);
    EXPECT_EQ(value("SB_BANK_ACCOUNTS_NBR").AsInteger(), e.bankAccount);
    EXPECT_EQ(value("CO_TAX_DEPOSITS_NBR").AsInteger(), deposit);
    EXPECT_EQ(value("CHECK_DATE").AsDouble(), today);
    EXPECT_EQ(value("PROCESS_DATE").AsDouble(), today);
    EXPECT_EQ(value("CLEARED_DATE").AsDouble(), today);
    EXPECT_EQ(value("TRANSACTION_EFFECTIVE_DATE").AsDouble(), EncodeDate(2024, 7, 15));
    EXPECT_EQ(value("STATUS").AsString(), "C");
    EXPECT_EQ(value("MANUAL_TYPE").AsString(), "N");
    EXPECT_EQ(value("REGISTER_TYPE").AsString(), "1");
  }
}

TEST_F(DepositLiabilities, TheDepositGivenPaysWhereverTheDepositsStand) {
  // The serviced company's own deposit, current in the deposits table; the depositor's
  // deposit pays a liability of the serviced company.
  const int32_t servicedDeposit =
      world.Insert(1, "CO_TAX_DEPOSITS", {{"CO_NBR", Variant(serviced)}, {"STATUS", Variant("P")}});
  const int32_t consolidated = Liability(0, serviced, deposit, 100.00, "Y");
  OpenTables();
  TqxClientDataSet& deposits = *DM_COMPANY()->GetCO_TAX_DEPOSITS();
  deposits.Close();
  RemoteServerDataModule::OpenDataSet(deposits, "ALL");
  ASSERT_TRUE(deposits.Locate("CO_TAX_DEPOSITS_NBR", Variant(servicedDeposit), 0));
  Module().SetDepositLiabilitiesStatus(deposit, true);
  EXPECT_EQ(deposits.FieldByName("CO_TAX_DEPOSITS_NBR")->AsInteger(), servicedDeposit);
  Commit();
  EXPECT_EQ(Stored(0, consolidated, "STATUS").AsString(), "P");
  // Out of the serviced company's tax account (22), into the depositor's (11).
  ASSERT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 2);
  const std::pair<int32_t, int32_t> entries[] = {{serviced, 22}, {depositor, 11}};
  const double amounts[] = {-100.00, 100.00};
  for (int32_t key = 1; key <= 2; ++key) {
    SCOPED_TRACE(key);
    const auto value = [&](const char* column) {
      return server.Value(1, "CO_BANK_ACCOUNT_REGISTER", key, column);
    };
    EXPECT_EQ(value("CO_NBR").AsInteger(), entries[key - 1].first);
    EXPECT_EQ(value("SB_BANK_ACCOUNTS_NBR").AsInteger(), entries[key - 1].second);
    EXPECT_DOUBLE_EQ(value("AMOUNT").AsDouble(), amounts[key - 1]);
  }
}

// A screen may hold CO_TAX_DEPOSITS open on rows without the deposit given (another
// company's deposits, or none): the deposit is read by its number from the server, and
// the open rows and their current record stay as they were.
TEST_F(DepositLiabilities, TheDepositIsFoundByNumberWhateverRowsAreOpen) {
  const int32_t servicedDeposit =
      world.Insert(1, "CO_TAX_DEPOSITS", {{"CO_NBR", Variant(serviced)}, {"STATUS", Variant("P")}});
  const int32_t secondServiced =
      world.Insert(1, "CO_TAX_DEPOSITS", {{"CO_NBR", Variant(serviced)}, {"STATUS", Variant("P")}});
  struct Case {
    const char* name;
    AnsiString condition;       // the rows the screen holds
    std::vector<int32_t> rows;  // their keys, in order
    int32_t current;            // the current record (0: none)
  };
  const Case cases[] = {
      {"another company's deposits",
       "CO_NBR=" + std::to_string(serviced),
       {servicedDeposit, secondServiced},
       secondServiced},
      {"one other deposit",
       "CO_TAX_DEPOSITS_NBR=" + std::to_string(otherDeposit),
       {otherDeposit},
       otherDeposit},
      {"no rows", "CO_TAX_DEPOSITS_NBR=" + std::to_string(9999), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The liabilities of earlier cases stand paid: each case books its own liability only.
    const int32_t before = int32_t(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"));
    const int32_t consolidated = Liability(0, serviced, deposit, 100.00, "Y");
    for (TqxClientDataSet* t : LiabilityDataSets()) t->Close();
    DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->Close();
    OpenTables();
    TqxClientDataSet& deposits = *DM_COMPANY()->GetCO_TAX_DEPOSITS();
    deposits.Close();
    RemoteServerDataModule::OpenDataSet(deposits, c.condition);
    if (c.current) {
      ASSERT_TRUE(deposits.Locate("CO_TAX_DEPOSITS_NBR", Variant(c.current), 0));
    }

    Module().SetDepositLiabilitiesStatus(deposit, true);

    ASSERT_TRUE(deposits.Active());
    EXPECT_EQ(deposits.State(), zb::TDataSetState::dsBrowse);
    if (c.current) {
      EXPECT_EQ(deposits.FieldByName("CO_TAX_DEPOSITS_NBR")->AsInteger(), c.current);
    }
    std::vector<int32_t> rows;
    for (deposits.First(); !deposits.Eof(); deposits.Next())
      rows.push_back(deposits.FieldByName("CO_TAX_DEPOSITS_NBR")->AsInteger());
    EXPECT_EQ(rows, c.rows);
    Commit();
    EXPECT_EQ(Stored(0, consolidated, "STATUS").AsString(), "P");
    // Paid by the depositor (the deposit's own company), into its tax account 11.
    ASSERT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), before + 2);
    const int32_t last = before + 2;
    EXPECT_EQ(server.Value(1, "CO_BANK_ACCOUNT_REGISTER", last, "CO_NBR").AsInteger(), depositor);
    EXPECT_EQ(server.Value(1, "CO_BANK_ACCOUNT_REGISTER", last, "SB_BANK_ACCOUNTS_NBR").AsInteger(),
              11);
    EXPECT_DOUBLE_EQ(server.Value(1, "CO_BANK_ACCOUNT_REGISTER", last, "AMOUNT").AsDouble(),
                     100.00);
  }
  // A deposit the server does not hold either is a programming error, and books nothing.
  const int32_t missing = 9999;
  const int32_t stray = Liability(0, serviced, missing, 5.00, "Y");
  for (TqxClientDataSet* t : LiabilityDataSets()) t->Close();
  DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->Close();
  OpenTables();
  const int32_t entries = DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->RecordCount();
  EXPECT_THROW(Module().SetDepositLiabilitiesStatus(missing, true), zb::EAssertionFailed);
  EXPECT_EQ(DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->RecordCount(), entries);
  Commit();
  EXPECT_EQ(Stored(0, stray, "STATUS").AsString(), "X");
  EXPECT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), entries);
}

// A deposit entered on the screen and not saved yet is known only to the open rows: its
// company comes from there, and it pays another company's liability moved under it.
TEST_F(DepositLiabilities, AnUnsavedDepositPaysFromTheOpenRows) {
  const int32_t consolidated = Liability(0, serviced, otherDeposit, 100.00, "Y");
  OpenTables();
  TqxClientDataSet& deposits = *DM_COMPANY()->GetCO_TAX_DEPOSITS();
  deposits.Append();
  deposits.FieldByName("CO_NBR")->SetValue(Variant(depositor));
  deposits.FieldByName("STATUS")->SetValue(Variant("P"));
  deposits.Post();
  const int32_t unsaved = deposits.FieldByName("CO_TAX_DEPOSITS_NBR")->AsInteger();
  ASSERT_NE(unsaved, 0);
  ASSERT_EQ(server.Count(1, "CO_TAX_DEPOSITS"), 2);  // the fixture's two only
  TqxClientDataSet& fed = *DM_COMPANY()->GetCO_FED_TAX_LIABILITIES();
  ASSERT_TRUE(fed.Locate("CO_FED_TAX_LIABILITIES_NBR", Variant(consolidated), 0));
  fed.Edit();
  fed.FieldByName("CO_TAX_DEPOSITS_NBR")->SetValue(Variant(unsaved));
  fed.Post();

  Module().SetDepositLiabilitiesStatus(unsaved, true);

  ASSERT_TRUE(fed.Locate("CO_FED_TAX_LIABILITIES_NBR", Variant(consolidated), 0));
  EXPECT_EQ(fed.FieldByName("STATUS")->AsString(), "P");
  // -100.00 out of the serviced company's tax account 22, +100.00 into the depositor's 11.
  TqxClientDataSet& reg = *DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER();
  ASSERT_EQ(reg.RecordCount(), 2);
  const struct {
    int32_t company;
    int32_t bankAccount;
    double amount;
  } expected[] = {{serviced, 22, -100.00}, {depositor, 11, 100.00}};
  reg.First();
  for (const auto& e : expected) {
    EXPECT_EQ(reg.FieldByName("CO_NBR")->AsInteger(), e.company);
    EXPECT_EQ(reg.FieldByName("SB_BANK_ACCOUNTS_NBR")->AsInteger(), e.bankAccount);
    EXPECT_DOUBLE_EQ(reg.FieldByName("AMOUNT")->Value().AsDouble(), e.amount);
    EXPECT_EQ(reg.FieldByName("CO_TAX_DEPOSITS_NBR")->AsInteger(), unsaved);
    reg.Next();
  }
}

TEST_F(DepositLiabilities, PaidTwiceBooksAConsolidatedPaymentOnce) {
  const int32_t consolidated = Liability(0, serviced, deposit, 100.00, "Y");
  const int32_t withoutFunds = Liability(3, serviced, deposit, 25.50, "N");
  OpenTables();
  Module().SetDepositLiabilitiesStatus(deposit, true);
  Commit();
  ASSERT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 4);
  // Again, in the same tables and after loading them afresh: the liabilities stand paid
  // under this deposit ('P' and 'W'), so no entry is added.
  Module().SetDepositLiabilitiesStatus(deposit, true);
  Commit();
  for (TqxClientDataSet* t : LiabilityDataSets()) t->Close();
  DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->Close();
  OpenTables();
  Module().SetDepositLiabilitiesStatus(deposit, true);
  Commit();
  EXPECT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 4);
  EXPECT_EQ(Stored(0, consolidated, "STATUS").AsString(), "P");
  EXPECT_EQ(Stored(3, withoutFunds, "STATUS").AsString(), "W");
  // Taken back and paid again, the liabilities are booked anew.
  Module().SetDepositLiabilitiesStatus(deposit, false);
  Commit();
  server.Update(1, kLiabilityTables[0], consolidated, {{"CO_TAX_DEPOSITS_NBR", Variant(deposit)}});
  for (TqxClientDataSet* t : LiabilityDataSets()) t->Close();
  OpenTables();
  Module().SetDepositLiabilitiesStatus(deposit, true);
  Commit();
  EXPECT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 6);
}

TEST_F(DepositLiabilities, TakenBackClearsEveryTable) {
  std::vector<std::pair<size_t, int32_t>> taken;
  for (size_t t = 0; t < 4; ++t) {
    taken.push_back({t, Liability(t, depositor, deposit, 10.0 + double(t), "N")});
    taken.push_back({t, Liability(t, serviced, deposit, 20.0, "Y")});
  }
  const int32_t elsewhere = Liability(2, serviced, otherDeposit, 99.00, "N");
  OpenTables();
  Module().SetDepositLiabilitiesStatus(deposit, false);
  Commit();
  for (const auto& [table, key] : taken) {
    SCOPED_TRACE(kLiabilityTables[table]);
    EXPECT_EQ(Stored(table, key, "STATUS").AsString(), "X");
    EXPECT_TRUE(Stored(table, key, "CO_TAX_DEPOSITS_NBR").IsNull());
  }
  EXPECT_EQ(Stored(2, elsewhere, "CO_TAX_DEPOSITS_NBR").AsInteger(), otherDeposit);
  EXPECT_EQ(server.Count(1, "CO_BANK_ACCOUNT_REGISTER"), 0);
}

TEST_F(DepositLiabilities, ProgrammingErrors) {
  // A consolidated company without a tax bank account.
  Liability(1, noAccount, deposit, 5.00, "N");
  OpenTables();
  try {
    Module().SetDepositLiabilitiesStatus(deposit, true);
    ADD_FAILURE() << "no error";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(AnsiString(e.Message()),
              "Error making consolidated payments: Tax Bank Account of consolidated company is not "
              "defined.");
  }
  EXPECT_EQ(DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER()->RecordCount(), 0);
  // The liability being edited stays so, under its filter.
  TqxClientDataSet& state = *DM_COMPANY()->GetCO_STATE_TAX_LIABILITIES();
  EXPECT_EQ(state.State(), zb::TDataSetState::dsEdit);
  state.Cancel();
  state.SetFiltered(false);
  state.SetFilter("");

  // A liability whose company is not in CO: raised before an edit, the filter removed.
  Liability(0, 999, otherDeposit, 5.00, "N");
  RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO_TAX_DEPOSITS(),
                                      "CO_TAX_DEPOSITS_NBR=" + std::to_string(otherDeposit));
  DM_COMPANY()->GetCO_FED_TAX_LIABILITIES()->Close();
  RemoteServerDataModule::OpenDataSet(*DM_COMPANY()->GetCO_FED_TAX_LIABILITIES(), "ALL");
  EXPECT_THROW(Module().SetDepositLiabilitiesStatus(otherDeposit, true), zb::EAssertionFailed);
  EXPECT_FALSE(DM_COMPANY()->GetCO_FED_TAX_LIABILITIES()->Filtered());
  EXPECT_EQ(DM_COMPANY()->GetCO_FED_TAX_LIABILITIES()->State(), zb::TDataSetState::dsBrowse);
}

TEST_F(DepositLiabilities, AFailingRegisterEntryIsCancelled) {
  const int32_t consolidated = Liability(0, serviced, deposit, 100.00, "Y");
  OpenTables();
  TqxClientDataSet& reg = *DM_COMPANY()->GetCO_BANK_ACCOUNT_REGISTER();
  int posts = 0;
  reg.BeforePost = [&posts](zb::TzbMemTable&) {
    if (++posts == 2) throw zb::Exception("register refused");
  };
  EXPECT_THROW(Module().SetDepositLiabilitiesStatus(deposit, true), zb::Exception);
  reg.BeforePost = nullptr;
  // The first entry stays posted, the failing one is gone; the liability is still in edit.
  EXPECT_EQ(reg.State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(reg.RecordCount(), 1);
  TqxClientDataSet& fed = *DM_COMPANY()->GetCO_FED_TAX_LIABILITIES();
  EXPECT_EQ(fed.State(), zb::TDataSetState::dsEdit);
  EXPECT_EQ(fed.FieldByName("CO_FED_TAX_LIABILITIES_NBR")->AsInteger(), consolidated);
  fed.Cancel();
  EXPECT_EQ(fed.FieldByName("STATUS")->AsString(), "X");
}

}  // namespace
}  // namespace qx::test
