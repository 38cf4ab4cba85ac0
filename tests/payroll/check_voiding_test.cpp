// Filling a void check from the check it voids: the check record, the dependent records,
// the shortfall carry-overs and the voided check's status or the void check's type.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "classlib/runtime/qx_exceptions.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "dictionary/utils/payroll_locks.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/check_preparation_queries.h"
#include "support/payroll/payroll_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kVoidingEnv = InstallFrameworkEnvironment();

using zb::Variant;
using Values = PayrollWorld::Values;

// Employee "7" with a home state and a local; payroll 1 (30 August 2024) holds an earlier
// check, payroll 2 (6 September) the check to void, payroll 3 (13 September) the void check.
class VoidFill : public PayrollOnFakeDB {
 protected:
  void SetUp() override {
    PayrollOnFakeDB::SetUp();
    AddCheckPreparationQueries(server);
    FakeSecurity::SetGrantedFunctions({"FIELDS_RATE_OF_"});
    SetSkipPayrollLockCheck(true);  // no processing-lock service here
    world.emplace(server);
    co = world->Company();
    ee = world->PersonWithEmployees({co}, "7").employees[0];
    eeState = world->HomeState(co, ee, "NY", 5);
    coLocal =
        world->Insert(1, "CO_LOCAL_TAX", {{"CO_NBR", Variant(co)}, {"SY_STATES_NBR", Variant(5)}});
    eeLocal = world->Insert(1, "EE_LOCALS",
                            {{"EE_NBR", Variant(ee)}, {"CO_LOCAL_TAX_NBR", Variant(coLocal)}});
    earning = world->ED("EB", "REG");
    deduction = world->ED("D7", "UNION", {{"MAKE_UP_DEDUCTION_SHORTFALL", Variant("Y")}});
    for (double date : {45534.0, 45541.0, 45548.0}) {
      payrolls.push_back(world->Payroll(co, date));
      batches.push_back(world->Batch(payrolls.back()));
    }
  }
  void TearDown() override {
    FakeSecurity::SetGrantedFunctions({});
    PayrollOnFakeDB::TearDown();
  }

  // A check of the payroll (0, 1, 2) with its state, local, SUI and lines, each carrying
  // the shortfall given.
  int32_t StoredCheck(size_t payroll, Values check, double shortfall) {
    check.emplace_back("FEDERAL_SHORTFALL", Variant(shortfall));
    const int32_t nbr = world->Check(payrolls[payroll], batches[payroll], ee, check);
    const Variant pr(payrolls[payroll]), c(nbr);
    world->Insert(1, "PR_CHECK_STATES",
                  {{"PR_CHECK_NBR", c},
                   {"PR_NBR", pr},
                   {"EE_STATES_NBR", Variant(eeState)},
                   {"STATE_TAX", Variant(30.0)},
                   {"EE_SDI_TAX", Variant(1.2)},
                   {"STATE_TAXABLE_WAGES", Variant(1000.0)},
                   {"STATE_SHORTFALL", Variant(shortfall)},
                   {"EE_SDI_SHORTFALL", Variant(shortfall / 2)}});
    world->Insert(1, "PR_CHECK_LOCALS",
                  {{"PR_CHECK_NBR", c},
                   {"PR_NBR", pr},
                   {"EE_LOCALS_NBR", Variant(eeLocal)},
                   {"LOCAL_TAX", Variant(7.0)},
                   {"LOCAL_SHORTFALL", Variant(shortfall)}});
    world->Insert(1, "PR_CHECK_SUI",
                  {{"PR_CHECK_NBR", c},
                   {"PR_NBR", pr},
                   {"SUI_TAX", Variant(3.0)},
                   {"SUI_TAXABLE_WAGES", Variant(1000.0)}});
    const int32_t line = world->Line(nbr, earning, "U", 1000,
                                     {{"HOURS_OR_PIECES", Variant(40.0)},
                                      {"CO_DEPARTMENT_NBR", Variant(8)},
                                      {"AGENCY_STATUS", Variant("S")},
                                      {"PR_MISCELLANEOUS_CHECKS_NBR", Variant(99)}});
    world->Insert(1, "PR_CHECK_LINE_LOCALS",
                  {{"PR_CHECK_LINES_NBR", Variant(line)},
                   {"EE_LOCALS_NBR", Variant(eeLocal)},
                   {"EXEMPT_EXCLUDE", Variant("E")}});
    world->Line(nbr, deduction, "S", 50, {{"DEDUCTION_SHORTFALL_CARRYOVER", Variant(shortfall)}});
    return nbr;
  }

  // The client tables of the void payroll loaded, CO on the company, the void check new.
  TqxClientDataSet& NewVoidCheck(const char* filler = "keep") {
    for (TqxClientDataSet* t : PayrollTables()) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(payrolls[2]));
    }
    TqxClientDataSet& lineLocals = *DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS();
    lineLocals.Close();
    TqxClientDataSet& company = *DM_COMPANY()->GetCO();
    company.Close();
    RemoteServerDataModule::OpenDataSet(company, "ALL");
    EXPECT_TRUE(company.Locate("CO_NBR", Variant(co), 0));
    TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
    pr.Close();
    RemoteServerDataModule::OpenDataSet(pr, "PR_NBR=" + std::to_string(payrolls[2]));
    TqxClientDataSet& check = *DM_PAYROLL()->GetPR_CHECK();
    check.Append();
    for (const auto& [f, v] : Values{{"PR_NBR", Variant(payrolls[2])},
                                     {"PR_BATCH_NBR", Variant(batches[2])},
                                     {"EE_NBR", Variant(ee)},
                                     {"CHECK_TYPE", Variant("V")},
                                     {"PAYMENT_SERIAL_NUMBER", Variant(900)},
                                     {"FILLER", Variant(filler)}})
      check.FieldByName(f)->SetValue(v);
    return check;
  }

  std::vector<TqxClientDataSet*> PayrollTables() {
    return {DM_PAYROLL()->GetPR_CHECK(), DM_PAYROLL()->GetPR_CHECK_LINES(),
            DM_PAYROLL()->GetPR_CHECK_STATES(), DM_PAYROLL()->GetPR_CHECK_SUI(),
            DM_PAYROLL()->GetPR_CHECK_LOCALS()};
  }

  void Fill(int32_t voided, bool keepOriginalStatus = false) {
    Module().VoidCheckFill(voided, *DM_PAYROLL()->GetPR_CHECK(), keepOriginalStatus,
                           *DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS(),
                           *DM_PAYROLL()->GetPR_CHECK_LOCALS(), *DM_PAYROLL()->GetPR_CHECK_SUI(),
                           *DM_PAYROLL()->GetPR_CHECK_STATES(), *DM_PAYROLL()->GetPR_CHECK_LINES());
  }

  // Stores what a fill wrote: the check and its dependent records, in one commit.
  void CommitVoid() {
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK()),
                            Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_LINES()),
                            Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_STATES()),
                            Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_SUI()),
                            Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_LOCALS()),
                            Ref<TqxClientDataSet>(DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS())});
  }

  // Fills the void check's record, stores it and returns its number.
  int32_t StoredVoidCheck(int32_t voided, const char* filler = "keep") {
    TqxClientDataSet& check = NewVoidCheck(filler);
    Fill(voided);
    check.Post();
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(&check)});
    return check.FieldByName("PR_CHECK_NBR")->Value().AsInteger();
  }

  void Lock(int32_t payroll) {
    StartDBTransaction({kDBKindClient});
    LockPayroll(payroll);
    CommitDBTransaction();
  }

  static Variant F(TqxClientDataSet& d, const char* field) { return d.FieldByName(field)->Value(); }

  std::optional<PayrollWorld> world;
  int32_t co = 0, ee = 0, eeState = 0, coLocal = 0, eeLocal = 0, earning = 0, deduction = 0;
  std::vector<int32_t> payrolls, batches;
};

TEST_F(VoidFill, CheckRecordIsTheNegativeWithTaxOverrides) {
  StoredCheck(0, {}, 4);
  const int32_t voided = StoredCheck(1,
                                     {{"GROSS_WAGES", Variant(1000.0)},
                                      {"NET_WAGES", Variant(820.0)},
                                      {"FEDERAL_TAX", Variant(100.0)},
                                      {"EE_OASDI_TAX", Variant(62.0)},
                                      {"EE_MEDICARE_TAX", Variant(14.5)},
                                      {"EE_EIC_TAX", Variant::Null()},
                                      {"EE_OASDI_TAXABLE_TIPS", Variant(20.0)},
                                      {"OR_CHECK_BACK_UP_WITHHOLDING", Variant(5.0)},
                                      {"SALARY", Variant(1000.0)},
                                      {"CHECK_STATUS", Variant("O")},
                                      {"FILLER", Variant("voided")}},
                                     10);
  TqxClientDataSet& check = NewVoidCheck();
  Fill(voided);
  const std::pair<const char*, Variant> expected[] = {
      {"GROSS_WAGES", Variant(-1000.0)},
      {"NET_WAGES", Variant(-820.0)},
      {"FEDERAL_TAX", Variant(-100.0)},
      {"EE_OASDI_TAX", Variant(-62.0)},
      {"EE_EIC_TAX", Variant::Null()},  // Null stays Null
      {"EE_OASDI_TAXABLE_TIPS", Variant(-20.0)},
      {"OR_CHECK_BACK_UP_WITHHOLDING", Variant(-5.0)},
      {"SALARY", Variant(1000.0)},  // not a tax or wage name
      {"CHECK_STATUS", Variant("V")},
      {"OR_CHECK_FEDERAL_TYPE", Variant("A")},
      {"OR_CHECK_FEDERAL_VALUE", Variant(-100.0)},
      {"OR_CHECK_OASDI", Variant(-62.0)},
      {"OR_CHECK_MEDICARE", Variant(-14.5)},
      {"OR_CHECK_EIC", Variant::Null()},
      {"FEDERAL_SHORTFALL", Variant(4.0)},  // 4 - (10 - 10)
      {"CHECK_TYPE", Variant("V")},         // not copied
      {"PR_NBR", Variant(payrolls[2])},
      {"PR_BATCH_NBR", Variant(batches[2])},
      // names the voided check in characters 1 to 8, right-aligned
      {"FILLER",
       Variant(std::string(8 - std::to_string(voided).size(), ' ') + std::to_string(voided))},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(F(check, field), value) << field;
  EXPECT_EQ(check.State(), zb::TDataSetState::dsInsert);
  check.Cancel();
}

TEST_F(VoidFill, ShortfallRuleOverOneTwoAndThreeRows) {
  // The rows up to the voided check, its own last: P - (L - V) with V = L copied.
  const struct {
    std::vector<double> earlier;  // shortfalls of earlier checks, oldest first
    double expected;
  } cases[] = {{{}, 10}, {{4}, 4}, {{7, 4}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier.size());
    ee = world->PersonWithEmployees({co}, "1" + std::to_string(c.earlier.size())).employees[0];
    for (size_t i = 0; i < c.earlier.size(); ++i)
      world->Check(payrolls[0], batches[0], ee, {{"FEDERAL_SHORTFALL", Variant(c.earlier[i])}});
    const int32_t voided =
        world->Check(payrolls[1], batches[1], ee, {{"FEDERAL_SHORTFALL", Variant(10.0)}});
    TqxClientDataSet& check = NewVoidCheck();
    Fill(voided);
    EXPECT_EQ(F(check, "FEDERAL_SHORTFALL"), Variant(c.expected));
    check.Cancel();
  }
  // Without make-up of shortfalls the copied value stays and no shortfall is asked for.
  server.Update(1, "CO", co, {{"MAKE_UP_TAX_DEDUCT_SHORTFALLS", Variant("N")}});
  const size_t asked = NamedCallCount("CheckFederalShortfalls");
  const int32_t voided =
      world->Check(payrolls[1], batches[1], ee, {{"FEDERAL_SHORTFALL", Variant(10.0)}});
  TqxClientDataSet& check = NewVoidCheck();
  Fill(voided);
  EXPECT_EQ(F(check, "FEDERAL_SHORTFALL"), Variant(10.0));
  EXPECT_EQ(NamedCallCount("CheckFederalShortfalls"), asked);
  check.Cancel();
}

TEST_F(VoidFill, DependentRecordsAndTheVoidedStatusInOneCommit) {
  StoredCheck(0, {}, 4);
  const int32_t voided = StoredCheck(1, {}, 10);
  Lock(payrolls[1]);
  const int32_t voidNbr = StoredVoidCheck(voided);
  const int32_t commits = server.Commits();
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  const AnsiString condition = pr.RetrieveCondition();
  Fill(voided);

  TqxClientDataSet& states = *DM_PAYROLL()->GetPR_CHECK_STATES();
  ASSERT_TRUE(states.Locate("PR_CHECK_NBR", Variant(voidNbr), 0));
  EXPECT_EQ(F(states, "EE_STATES_NBR"), Variant(eeState));
  EXPECT_EQ(F(states, "STATE_TAX"), Variant(-30.0));
  EXPECT_EQ(F(states, "STATE_TAXABLE_WAGES"), Variant(-1000.0));
  EXPECT_EQ(F(states, "STATE_OVERRIDE_TYPE"), Variant("A"));
  EXPECT_EQ(F(states, "STATE_OVERRIDE_VALUE"), Variant(-30.0));
  EXPECT_EQ(F(states, "EE_SDI_OVERRIDE"), Variant(-1.2));
  EXPECT_EQ(F(states, "STATE_SHORTFALL"), Variant(4.0));
  EXPECT_EQ(F(states, "EE_SDI_SHORTFALL"), Variant(2.0));
  TqxClientDataSet& locals = *DM_PAYROLL()->GetPR_CHECK_LOCALS();
  ASSERT_TRUE(locals.Locate("PR_CHECK_NBR", Variant(voidNbr), 0));
  EXPECT_EQ(F(locals, "OVERRIDE_AMOUNT"), Variant(-7.0));
  EXPECT_EQ(F(locals, "LOCAL_SHORTFALL"), Variant(4.0));
  TqxClientDataSet& sui = *DM_PAYROLL()->GetPR_CHECK_SUI();
  ASSERT_TRUE(sui.Locate("PR_CHECK_NBR", Variant(voidNbr), 0));
  EXPECT_EQ(F(sui, "OVERRIDE_AMOUNT"), Variant(-3.0));
  EXPECT_EQ(F(sui, "SUI_TAXABLE_WAGES"), Variant(-1000.0));
  TqxClientDataSet& lines = *DM_PAYROLL()->GetPR_CHECK_LINES();
  ASSERT_TRUE(lines.Locate("PR_CHECK_NBR;CL_E_DS_NBR",
                           zb::VarArrayOf({Variant(voidNbr), Variant(earning)}), 0));
  EXPECT_EQ(F(lines, "AMOUNT"), Variant(-1000.0));
  EXPECT_EQ(F(lines, "HOURS_OR_PIECES"), Variant(-40.0));
  EXPECT_EQ(F(lines, "CO_DEPARTMENT_NBR"), Variant(8));
  EXPECT_EQ(F(lines, "AGENCY_STATUS"), Variant("P"));
  EXPECT_TRUE(F(lines, "PR_MISCELLANEOUS_CHECKS_NBR").IsNull());
  const Variant newLine = F(lines, "PR_CHECK_LINES_NBR");
  TqxClientDataSet& lineLocals = *DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS();
  ASSERT_EQ(lineLocals.RecordCount(), 1);
  lineLocals.First();
  EXPECT_EQ(F(lineLocals, "PR_CHECK_LINES_NBR"), newLine);
  EXPECT_EQ(F(lineLocals, "EE_LOCALS_NBR"), Variant(eeLocal));
  EXPECT_EQ(F(lineLocals, "EXEMPT_EXCLUDE"), Variant("E"));
  ASSERT_TRUE(lines.Locate("PR_CHECK_NBR;CL_E_DS_NBR",
                           zb::VarArrayOf({Variant(voidNbr), Variant(deduction)}), 0));
  EXPECT_EQ(F(lines, "AMOUNT"), Variant(-50.0));
  EXPECT_EQ(F(lines, "DEDUCTION_SHORTFALL_CARRYOVER"), Variant(4.0));

  // The voided check is void on the server, in one commit that unlocked and relocked its
  // payroll; PR is back on its condition.
  EXPECT_EQ(server.Value(1, "PR_CHECK", voided, "CHECK_STATUS"), Variant("V"));
  EXPECT_EQ(server.Commits(), commits + 1);
  EXPECT_TRUE(server.PayrollLocked(1, payrolls[1]));
  EXPECT_EQ(pr.RetrieveCondition(), condition);
  EXPECT_EQ(F(*DM_PAYROLL()->GetPR_CHECK(), "CHECK_TYPE"), Variant("V"));
}

TEST_F(VoidFill, VoidedManualCheckMakesTheVoidCheckManual) {
  const int32_t voided =
      StoredCheck(1, {{"CHECK_TYPE", Variant("M")}, {"CHECK_STATUS", Variant("O")}}, 0);
  StoredVoidCheck(voided);
  const int32_t commits = server.Commits();
  Fill(voided);
  EXPECT_EQ(F(*DM_PAYROLL()->GetPR_CHECK(), "CHECK_TYPE"), Variant("M"));
  EXPECT_FALSE(InCheckTypeChange());
  EXPECT_EQ(server.Value(1, "PR_CHECK", voided, "CHECK_STATUS"), Variant("O"));
  EXPECT_EQ(server.Commits(), commits);
}

TEST_F(VoidFill, FailedStatusSaveRollsBackAndCancelsEverything) {
  const int32_t voided = StoredCheck(1, {{"CHECK_STATUS", Variant("O")}}, 0);
  Lock(payrolls[1]);
  const int32_t voidNbr = StoredVoidCheck(voided);
  server.SetNamedQueryHandler(
      "pr_check;GenericSelectCurrentNBR",
      [](TFakeDBConnection&, const FakeSchema&, const FakeNamedCall&) -> Ref<zb::TZBKbmMemDataSet> {
        throw EFakeDatabaseError("disk full");
      });
  TqxClientDataSet& pr = *DM_PAYROLL()->GetPR();
  const AnsiString condition = pr.RetrieveCondition();
  const int32_t commits = server.Commits();
  EXPECT_ANY_THROW(Fill(voided));
  EXPECT_EQ(server.Value(1, "PR_CHECK", voided, "CHECK_STATUS"), Variant("O"));
  EXPECT_EQ(server.Commits(), commits);
  EXPECT_TRUE(server.PayrollLocked(1, payrolls[1]));
  EXPECT_EQ(pr.RetrieveCondition(), condition);
  EXPECT_FALSE(DM_PAYROLL()->GetPR_CHECK_LINES()->Locate("PR_CHECK_NBR", Variant(voidNbr), 0));
  EXPECT_FALSE(DM_PAYROLL()->GetPR_CHECK_STATES()->Locate("PR_CHECK_NBR", Variant(voidNbr), 0));
  EXPECT_EQ(DM_PAYROLL()->GetPR_CHECK_LINE_LOCALS()->RecordCount(), 0);
}

TEST_F(VoidFill, AVoidOrVoidedCheckIsRefusedBeforeAnythingIsFilled) {
  const struct {
    const char* what;
    Values check;
    const char* message;  // after "Check #<number>"
  } cases[] = {
      {"already void",
       {{"CHECK_STATUS", Variant("V")}},
       " is void already and cannot be voided again"},
      {"a void check itself",
       {{"CHECK_TYPE", Variant("V")}, {"CHECK_STATUS", Variant("O")}},
       " is a void check and cannot be voided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Values check = c.check;
    check.emplace_back("GROSS_WAGES", Variant(1000.0));
    const int32_t voided = StoredCheck(1, check, 0);
    const std::string message = "Check #" + std::to_string(voided) + c.message;
    // Entering the void check: its record stays as entered.
    TqxClientDataSet& voidCheck = NewVoidCheck();
    try {
      Fill(voided);
      ADD_FAILURE() << "no error";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), message);
      EXPECT_EQ(e.HelpContext(), 1000002);
    }
    EXPECT_TRUE(F(voidCheck, "GROSS_WAGES").IsNull());
    EXPECT_EQ(voidCheck.State(), zb::TDataSetState::dsInsert);
    voidCheck.Cancel();
    // A void check stored anyway gets no negated rows, and nothing is saved.
    const Variant voidNbr(
        world->Check(payrolls[2], batches[2], ee, {{"CHECK_TYPE", Variant("V")}}));
    for (TqxClientDataSet* t : PayrollTables()) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(payrolls[2]));
    }
    ASSERT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", voidNbr, 0));
    const int32_t commits = server.Commits();
    EXPECT_THROW(Fill(voided), EInconsistentData);
    EXPECT_FALSE(DM_PAYROLL()->GetPR_CHECK_LINES()->Locate("PR_CHECK_NBR", voidNbr, 0));
    EXPECT_FALSE(DM_PAYROLL()->GetPR_CHECK_STATES()->Locate("PR_CHECK_NBR", voidNbr, 0));
    EXPECT_EQ(server.Commits(), commits);
    EXPECT_EQ(server.Value(1, "PR_CHECK", voided, "CHECK_STATUS"), c.check.back().second);
  }
}

// A check is voided once whatever its type. A voided manual or 3rd-party check keeps its
// status, so its void check (which names it in characters 1 to 8 of FILLER) refuses a
// second void; a regular check is void itself after its first.
TEST_F(VoidFill, EveryCheckTypeIsVoidedOnce) {
  const struct {
    const char* type;
    const char* voidCheckType;  // after the first void
    const char* voidedStatus;
  } cases[] = {{"M", "M", "O"}, {"3", "3", "O"}, {"R", "V", "V"}};
  Lock(payrolls[1]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ee = world->PersonWithEmployees({co}, std::string("2") + c.type).employees[0];
    const int32_t voided = StoredCheck(1,
                                       {{"CHECK_TYPE", Variant(c.type)},
                                        {"CHECK_STATUS", Variant("O")},
                                        {"NET_WAGES", Variant(820.0)}},
                                       0);
    // The reference as check preparation reads it: characters 1 to 8, trimmed.
    const std::string number = std::to_string(voided);
    const std::string filler = std::string(8 - number.size(), ' ') + number + "12";
    const int32_t first = StoredVoidCheck(voided, filler.c_str());
    Fill(voided);  // its own void check does not count against it
    CommitVoid();
    EXPECT_EQ(server.Value(1, "PR_CHECK", first, "CHECK_TYPE"), Variant(c.voidCheckType));
    EXPECT_EQ(server.Value(1, "PR_CHECK", voided, "CHECK_STATUS"), Variant(c.voidedStatus));
    const int64_t lines = server.Count(1, "PR_CHECK_LINES");
    const int32_t commits = server.Commits();
    const std::string message =
        "Check #" + std::to_string(voided) + " is void already and cannot be voided again";

    // A second void check entered: refused, its record stays as entered.
    TqxClientDataSet& second = NewVoidCheck(filler.c_str());
    try {
      Fill(voided);
      ADD_FAILURE() << "no error";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_TRUE(F(second, "NET_WAGES").IsNull());
    second.Cancel();
    // One stored anyway gets no negated rows: the money is reversed once.
    const Variant secondNbr(world->Check(
        payrolls[2], batches[2], ee, {{"CHECK_TYPE", Variant("V")}, {"FILLER", Variant(filler)}}));
    for (TqxClientDataSet* t : PayrollTables()) {
      t->Close();
      RemoteServerDataModule::OpenDataSet(*t, "PR_NBR=" + std::to_string(payrolls[2]));
    }
    ASSERT_TRUE(DM_PAYROLL()->GetPR_CHECK()->Locate("PR_CHECK_NBR", secondNbr, 0));
    EXPECT_THROW(Fill(voided), EInconsistentData);
    EXPECT_FALSE(DM_PAYROLL()->GetPR_CHECK_LINES()->Locate("PR_CHECK_NBR", secondNbr, 0));
    EXPECT_EQ(server.Count(1, "PR_CHECK_LINES"), lines);
    EXPECT_EQ(server.Commits(), commits);
  }
}

// A void check filled through VoidCheckFill names the check it voids, whatever its caller
// wrote into FILLER: characters 1 to 8 become the voided number, the rest stays; a FILLER
// whose first 8 characters already read as that number (in any layout) is left as it is.
// So a second void of a manual or 3rd-party check (which keeps its status) is refused
// before anything is filled, as is one of a regular check (void after its first).
TEST_F(VoidFill, AVoidCheckNamesTheCheckItVoids) {
  const struct {
    const char* type;
    int32_t number;        // of the voided check; 0: the next free one
    const char* filler;    // as the caller wrote it
    const char* expected;  // after the fill; none: the number right-aligned, then "note"
  } cases[] = {
      {"M", 0, "see the note", nullptr},
      {"3", 0, "see the note", nullptr},
      {"R", 0, "see the note", nullptr},
      {"M", 4711, "4711    note", "4711    note"},      // left-aligned: kept
      {"M", 12345678, "see the note", "12345678note"},  // the widest number that fits
  };
  Lock(payrolls[1]);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
    ee = world->PersonWithEmployees({co}, "3" + std::to_string(&c - cases)).employees[0];
    Values check{{"CHECK_TYPE", Variant(c.type)},
                 {"CHECK_STATUS", Variant("O")},
                 {"NET_WAGES", Variant(820.0)}};
    if (c.number) check.emplace_back("PR_CHECK_NBR", Variant(c.number));
    const int32_t voided = StoredCheck(1, check, 0);
    if (c.number) {
      ASSERT_EQ(voided, c.number);
    }
    const std::string number = std::to_string(voided);
    const std::string expected =
        c.expected ? c.expected : std::string(8 - number.size(), ' ') + number + "note";
    const int32_t first = StoredVoidCheck(voided, c.filler);
    Fill(voided);
    CommitVoid();
    EXPECT_EQ(server.Value(1, "PR_CHECK", first, "FILLER"), Variant(expected));
    EXPECT_EQ(server.Count(1, "PR_CHECK_LINES", "PR_CHECK_NBR=" + std::to_string(first)), 2);

    const int64_t lines = server.Count(1, "PR_CHECK_LINES");
    TqxClientDataSet& second = NewVoidCheck(c.filler);
    try {
      Fill(voided);
      ADD_FAILURE() << "no error";
    } catch (const EInconsistentData& e) {
      EXPECT_EQ(e.Message(), "Check #" + number + " is void already and cannot be voided again");
    }
    EXPECT_TRUE(F(second, "NET_WAGES").IsNull());
    EXPECT_EQ(F(second, "FILLER"), Variant(c.filler));
    second.Cancel();
    EXPECT_EQ(server.Count(1, "PR_CHECK_LINES"), lines);
  }
}

// A check number longer than the 8 characters that name it in a void check's FILLER cannot
// be voided: the void check is dropped unfilled, as after any failure of the fill.
TEST_F(VoidFill, ANumberLongerThanItsReferenceIsRefused) {
  const int32_t voided =
      StoredCheck(1, {{"PR_CHECK_NBR", Variant(123456789)}, {"GROSS_WAGES", Variant(1000.0)}}, 0);
  ASSERT_EQ(voided, 123456789);
  TqxClientDataSet& check = NewVoidCheck("see the note");
  try {
    Fill(voided);
    ADD_FAILURE() << "no error";
  } catch (const EInconsistentData& e) {
    EXPECT_EQ(e.Message(), "Check #123456789 has more than the 8 characters of a void reference");
  }
  EXPECT_EQ(check.State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(check.RecordCount(), 0);
}

TEST_F(VoidFill, MissingRightChangesNothing) {
  const int32_t voided = StoredCheck(1, {{"GROSS_WAGES", Variant(1000.0)}}, 0);
  TqxClientDataSet& check = NewVoidCheck();
  FakeSecurity::SetGrantedFunctions({"FIELDS_WAGES"});
  try {
    Fill(voided);
    ADD_FAILURE() << "no error";
  } catch (const ENoRights& e) {
    EXPECT_EQ(e.Message(), "You have no rights to rates and wages and hence cannot void a check.");
    EXPECT_EQ(e.HelpContext(), 1000012);
  }
  EXPECT_TRUE(F(check, "GROSS_WAGES").IsNull());
  EXPECT_EQ(check.State(), zb::TDataSetState::dsInsert);
  check.Cancel();
}

}  // namespace
}  // namespace qx::test
