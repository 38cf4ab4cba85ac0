// The payroll calculation module of a context, its historical tables, the as-of lookup of a
// field and the queue of lines to add.
#include <gtest/gtest.h>

#include <cmath>

#include "classlib/base/exception.h"
#include "dictionary/databases.h"
#include "payroll/lines/lines_to_add.h"
#include "payroll/module/payroll_calculation.h"
#include "payroll/taxes/historical_taxes.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/payroll_fixture.h"

namespace qx::test {
namespace {

// Checks the calculation module that a context hands out: that its callers share one instance, who
// owns its historical tables, and where an as-of lookup takes its date and value from. The lookup
// test goes through the sources in turn: the server's date while PR is closed, the check date once
// PR is open, and the held historical tables when they were refreshed for that date. TLinesToAdd
// is tested by itself, without a server, as a first-in first-out queue of copied line values.
const bool kPayrollModuleEnv = InstallFrameworkEnvironment();

using zb::Variant;

class PayrollModule : public PayrollOnFakeDB {};

TEST_F(PayrollModule, OneModulePerContextSharesItsStateBetweenCalls) {
  zb::Ref<IqxPayrollCalculation> first = ContextPayrollCalculation();
  ASSERT_NE(first, nullptr);
  first->SetPercentOfTaxLimit(12.5);
  zb::Ref<IqxPayrollCalculation> second = ContextPayrollCalculation();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(Module().PercentOfTaxLimit(), 12.5);
  // These are the values of a module that has cached nothing yet: -1 for the check, 0 for the
  // others.
  EXPECT_EQ(Module().CachedCheckNbr(), -1);
  EXPECT_EQ(Module().BatchCacheNbr(), 0);
  EXPECT_EQ(Module().DeductionCacheClient(), 0);
  EXPECT_EQ(Module().PreviousCheckDate(), 0);
  EXPECT_EQ(Module().LinesToAdd().Count(), 0);
  EXPECT_EQ(Module().OverrideRates().FieldCount(), 6);
}

TEST_F(PayrollModule, TheHistoricalTablesOutliveTheModule) {
  zb::Ref<TDM_HISTORICAL_TAXES> held;
  {
    // A module built directly, apart from the context's one; its reference ends with the block
    // while held keeps one to its tables.
    zb::Ref<TqxPayrollCalculation> own = zb::Construct<TqxPayrollCalculation>();
    held = own->GetHistoricalTaxes();
    EXPECT_EQ(own->GetHistoricalTaxes().get(), held.get());
  }
  // The owner is the context's component, not the module, so the tables and their 21 components
  // are still there after the module is gone.
  zb::Ref<zb::TComponent> owner = ContextDataAccess()->GetDataSetsOwner();
  EXPECT_EQ(held->Owner(), owner.get());
  ASSERT_EQ(held->ComponentCount(), 21);
  for (const char* table : TDM_HISTORICAL_TAXES::kTables)
    EXPECT_NE(held->Table(table), nullptr) << table;
  EXPECT_EQ(HistoricalTaxes().get(), ContextPayrollCalculation()->GetHistoricalTaxes().get());
  EXPECT_NE(HistoricalTaxes().get(), held.get());
}

TEST_F(PayrollModule, AValueAsOfTheCheckDate) {
  const double checkDate = 45537;  // Monday 2 September 2024
  // Forty days after the check date at 18:00; the as-of date expected below is checkDate + 40,
  // without the 0.75 of time.
  server.SetNow(checkDate + 40.75);
  server.Insert(1, "CO", {{"CO_NBR", Variant(1)}});
  server.Insert(
      1, "PR",
      {{"PR_NBR", Variant(7)}, {"CO_NBR", Variant(1)}, {"CHECK_DATE", Variant::Date(checkDate)}});
  server.Insert(0, "SY_FED_TAX_TABLE",
                {{"SY_FED_TAX_TABLE_NBR", Variant(1)}, {"OASDI_RATE", Variant(0.05)}});
  TSY_FED_TAX_TABLE* fed = DM_SYSTEM_FEDERAL()->GetSY_FED_TAX_TABLE();
  Variant value;

  // PR closed: as of the server's date.
  Module().GetValueAsOfCheckDate(*fed, "OASDI_RATE", value);
  EXPECT_EQ(value.AsDouble(), 0.05);
  EXPECT_EQ(fed->AsOfDate(), checkDate + 40);
  EXPECT_TRUE(fed->DefaultAsOfDate);
  EXPECT_TRUE(fed->Active());

  // PR open: as of its check date.
  TPR* pr = DM_PAYROLL()->GetPR();
  pr->SetClientID(1);
  pr->Open();
  ASSERT_EQ(pr->RecordCount(), 1);
  Module().GetValueAsOfCheckDate(*fed, "OASDI_RATE", value);
  EXPECT_EQ(fed->AsOfDate(), checkDate);

  // The historical tables refreshed for that check date answer without a request.
  zb::Ref<TDM_HISTORICAL_TAXES> historical = Module().GetHistoricalTaxes();
  // This is 23:59 of the check date, one minute (1.0 / 1440 of a day) before the next day, and it
  // must still count as that check date.
  historical->RefreshAsOf(checkDate + 1 - 1.0 / 1440);
  TqxClientDataSet* held = historical->Table("SY_FED_TAX_TABLE");
  ASSERT_TRUE(held->Active());
  held->Edit();
  // Only the held copy gets 0.07 while the server keeps 0.05, so the value shows which source
  // answered.
  held->FieldByName("OASDI_RATE")->SetValue(Variant(0.07));
  held->Post();
  const size_t loads = server.Loads().size();
  Module().GetValueAsOfCheckDate(*fed, "OASDI_RATE", value);
  EXPECT_EQ(value.AsDouble(), 0.07);
  EXPECT_EQ(server.Loads().size(), loads);
}

TEST(PayrollLinesToAdd, FirstInFirstOutWithNullsKept) {
  zb::Ref<zb::TZBKbmMemDataSet> source = zb::Construct<zb::TZBKbmMemDataSet>();
  for (const char* field : TLinesToAdd::kCopiedFields)
    source->FieldDefs().Add(field, AnsiString(field) == "LINE_ITEM_DATE"
                                       ? zb::TFieldType::ftDateTime
                                       : zb::TFieldType::ftInteger);
  source->CreateDataSet();
  TLinesToAdd queue;
  for (int line = 1; line <= 2; ++line) {
    source->Append();
    source->FieldByName("CO_DIVISION_NBR")->SetValue(Variant(10 * line));
    if (line == 2) source->FieldByName("LINE_ITEM_DATE")->SetValue(Variant::Date(45537));
    source->Post();
    queue.Add(100 + line, *source, 1.5 * line);
  }
  ASSERT_EQ(queue.Count(), 2);
  for (int line = 1; line <= 2; ++line) {
    EXPECT_EQ(queue.FirstEDNbr(), 100 + line);
    EXPECT_EQ(queue.FirstAmount(), 1.5 * line);
    source->Append();
    queue.ApplyFirst(*source);
    EXPECT_EQ(source->FieldByName("CO_DIVISION_NBR")->Value().AsInteger(), 10 * line);
    EXPECT_TRUE(source->FieldByName("CO_TEAM_NBR")->Value().IsNull());
    EXPECT_EQ(source->FieldByName("LINE_ITEM_DATE")->Value().IsNull(), line == 1);
    source->Cancel();
    queue.RemoveFirst();
  }
  EXPECT_EQ(queue.Count(), 0);
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type.
  for (auto read :
       {+[](TLinesToAdd& q) { q.FirstEDNbr(); }, +[](TLinesToAdd& q) { q.FirstAmount(); },
        +[](TLinesToAdd& q) { q.RemoveFirst(); }}) {
    try {
      read(queue);
      ADD_FAILURE() << "an empty queue answered";
    } catch (const zb::EListError& e) {
      EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
  }
  EXPECT_EQ(PayrollFilterText(), "");
}

}  // namespace
}  // namespace qx::test
