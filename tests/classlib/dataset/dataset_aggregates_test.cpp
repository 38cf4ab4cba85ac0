/*
 * Exercises SUM and MAX aggregates that an in-memory dataset keeps current while its records
 * change. Numbers builds the dataset and Agg asks for a value through GetAggregateValue; the first
 * request for a name sets the aggregate up, and later ones reuse it. FullPasses counts complete
 * runs over the records, and Dirty marks a value that has to be computed again at the next
 * request. The tests use both to tell cheap upkeep from a full computation.
 */
#include <gtest/gtest.h>

#include <random>

#include "classlib/dataset/basic_client_dataset.h"

using namespace zb;

namespace {

// Each record gets a value for A only; S is left unset. Aggregates are switched on after the
// records are in, so the first request has to compute over all of them.
Ref<TZBKbmMemDataSet> Numbers(std::initializer_list<double> values) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->FieldDefs().Add("A", TFieldType::ftFloat);
  ds->FieldDefs().Add("S", TFieldType::ftString, 10);
  ds->CreateDataSet();
  for (double v : values) ds->AppendRecord({Variant(v)});
  ds->SetAggregatesActive(true);
  return ds;
}

// For a dataset without records the result is 0, which the MAX tests rely on.
double Agg(TZBKbmMemDataSet& ds, const char* field, const char* expr) {
  Variant v;
  ds.GetAggregateValue(field, expr, true, v);
  return v.AsDouble();
}

TEST(DataSetAggregates, SumIsKeptUpPerRecord) {
  auto ds = Numbers({1, 2, 3});
  EXPECT_EQ(Agg(*ds, "TOTAL", "SUM(A)"), 6);
  // Taken after the first request, which needs a pass of its own. From here the sum follows each
  // change: 6 - 2 = 4 after the delete, then 4 - 3 + 5 = 6 after the edit, with the count
  // unchanged.
  uint64_t passes = ds->Aggregates().FullPasses();
  ds->Locate("A", Variant(2.0), 0);
  ds->Delete();
  EXPECT_EQ(Agg(*ds, "TOTAL", "SUM(A)"), 4);
  ds->Locate("A", Variant(3.0), 0);
  ds->Edit();
  ds->FieldByName("A")->SetAsFloat(5);
  ds->Post();
  EXPECT_EQ(Agg(*ds, "TOTAL", "SUM(A)"), 6);
  EXPECT_EQ(ds->Aggregates().FullPasses(), passes);
  // The aggregate is kept under the requested name with a prefix in front, and is found in any
  // case.
  EXPECT_NE(ds->Aggregates().Find("XXXZZZtotal"), nullptr);
}

TEST(DataSetAggregates, MaxOfRemovedMaximumIsComputedAgain) {
  auto ds = Numbers({1, 2, 3});
  EXPECT_EQ(Agg(*ds, "M", "MAX(A)"), 3);
  ds->Locate("A", Variant(3.0), 0);
  ds->Delete();
  // A sum can be corrected by subtracting, but once the maximum is gone nothing tells that 2 is
  // the next one. The value is only marked here; the pass happens when it is asked for.
  EXPECT_TRUE(ds->Aggregates().Find("xxxzzzM")->Dirty);
  uint64_t passes = ds->Aggregates().FullPasses();
  EXPECT_EQ(Agg(*ds, "M", "MAX(A)"), 2);
  EXPECT_EQ(ds->Aggregates().FullPasses(), passes + 1);
}

TEST(DataSetAggregates, MaxStartsFromTheFirstValue) {
  // Starting from 0 instead of from the first record would give 0 here.
  EXPECT_EQ(Agg(*Numbers({-5, -2}), "M", "MAX(A)"), -2);
  EXPECT_EQ(Agg(*Numbers({}), "M", "MAX(A)"), 0);
  auto ds = Numbers({});
  EXPECT_EQ(Agg(*ds, "M", "MAX(A)"), 0);
  // The 0 reported for the empty dataset must not take part in the comparison, or it would win
  // over -7.
  ds->AppendRecord({Variant(-7.0)});
  EXPECT_EQ(Agg(*ds, "M", "MAX(A)"), -7);
}

TEST(DataSetAggregates, UnsupportedExpressions) {
  for (const char* e : {"COUNT(A)", "SUM A", "SUM(A) + 1", "MAX(A))x", "SUM"}) {
    // Parsing needs no dataset, so none is passed.
    TqxKbmAggregate a(nullptr);
    try {
      a.SetExpression(e);
      ADD_FAILURE() << e;
    } catch (const EAssertionFailed& x) {
      EXPECT_EQ(x.Message(), std::string("Unsupported expression: ") + e);
    }
  }
  TqxKbmAggregate ok(nullptr);
  // Blanks around the parts and lower case are accepted. Whether the field exists is not checked
  // at this point but when a dataset is asked for the value, as the last case shows.
  ok.SetExpression("  max( NAME )");
  EXPECT_EQ(ok.Kind(), TqxKbmAggregate::akMax);
  EXPECT_EQ(ok.FieldName(), "NAME");
  auto ds = Numbers({1});
  Variant v;
  try {
    ds->GetAggregateValue("X", "SUM(NOPE)", true, v);
    ADD_FAILURE();
  } catch (const EAssertionFailed& x) {
    EXPECT_EQ(x.Message(), "Aggregated field NOPE is missing in dataset");
  }
}

TEST(DataSetAggregates, InactiveAggregatesLeaveValueUnchanged) {
  auto ds = Numbers({1, 2});
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 3);
  // While switched off, the aggregate keeps its old 3 and misses the appended 10. Switching it on
  // marks it dirty, so the next request gives 1 + 2 + 10 = 13.
  ds->SetAggregatesActive(false);
  ds->AppendRecord({Variant(10.0)});
  TqxKbmAggregate* a = ds->Aggregates().Find("xxxzzzT");
  EXPECT_EQ(a->Value.AsDouble(), 3);
  ds->SetAggregatesActive(true);
  EXPECT_TRUE(a->Dirty);
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 13);
}

TEST(DataSetAggregates, FollowFilterAndOtherCursors) {
  auto ds = Numbers({1, 2, 3});
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 6);
  ds->SetFilter("A > 1");
  ds->SetFiltered(true);
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 5);
  ds->AppendRecord({Variant(0.5)});  // filtered out: does not count
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 5);
  auto other = Construct<TZBKbmMemDataSet>();
  // The clone works on the same records, so an append through it must reach the aggregate of ds as
  // well: 5 + 100 = 105, as 100 passes the filter of ds.
  other->CloneCursor(ds.get(), true, false);
  other->AppendRecord({Variant(100.0)});
  EXPECT_EQ(Agg(*ds, "T", "SUM(A)"), 105);
}

// Per-record upkeep after a random sequence of inserts, edits and deletes gives what a
// full computation gives.
void RandomUpkeep(bool withMax) {
  auto ds = Numbers({});
  // A fixed seed repeats the same sequence with the same standard library, so a failing step
  // number can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> op(0, 2), val(-50, 50);
  // Sets the aggregate up while the dataset is empty. This is the one full pass that the check at
  // the end allows.
  Agg(*ds, "T", "SUM(A)");
  Variant smax;
  if (withMax) {
    Agg(*ds, "M", "MAX(A)");
    ds->GetAggregateValue("SM", "MAX(S)", true, smax);
  }
  for (int step = 0; step < 400; ++step) {
    int o = op(rng);
    // An empty dataset has nothing to edit or delete, so it always gets an insert; this also keeps
    // the remainder below from dividing by zero.
    if (o == 0 || ds->RecordCount() == 0) {
      ds->Append();
      ds->FieldByName("A")->SetAsFloat(val(rng));
      // Gives "k0" to "k100". These compare as text, so "k9" is greater than "k100".
      ds->FieldByName("S")->SetAsString("k" + std::to_string(val(rng) + 50));
      ds->Post();
    } else {
      // Record numbers start at 1, while the remainder runs from 0 to the count less one.
      ds->SetRecNo(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(ds->RecordCount())));
      if (o == 1) {
        ds->Edit();
        ds->FieldByName("A")->SetAsFloat(val(rng));
        ds->FieldByName("S")->SetAsString("k" + std::to_string(val(rng) + 50));
        ds->Post();
      } else {
        ds->Delete();
      }
    }
    double sum = Agg(*ds, "T", "SUM(A)");
    double max = withMax ? Agg(*ds, "M", "MAX(A)") : 0;
    if (withMax) ds->GetAggregateValue("SM", "MAX(S)", true, smax);
    double fullSum = 0, fullMax = 0;
    AnsiString fullSMax;
    bool any = false;
    ds->ForEachRecord(
        true, true, false, false,
        [&](void*, int32_t, int32_t, int32_t) {
          double a = ds->FieldByName("A")->AsFloat();
          fullSum += a;
          // The first record replaces the starting 0, so a set of negative values gives its true
          // maximum.
          fullMax = any ? std::max(fullMax, a) : a;
          any = true;
          fullSMax = std::max(fullSMax, ds->FieldByName("S")->AsString());
        },
        nullptr);
    // A failed assertion leaves only this function, so the other run of the caller still takes
    // place.
    ASSERT_DOUBLE_EQ(sum, fullSum) << step;
    if (!withMax) continue;
    ASSERT_EQ(max, fullMax) << step;
    ASSERT_EQ(smax.AsString(), fullSMax) << step;
  }
  // SUM never needs a second full pass.
  if (!withMax) {
    EXPECT_EQ(ds->Aggregates().FullPasses(), 1u);
  }
}

TEST(DataSetAggregates, UpkeepEqualsFullRecomputation) {
  RandomUpkeep(false);
  RandomUpkeep(true);
}

TEST(DataSetAggregates, AggregateField) {
  auto ds = Construct<TZBKbmMemDataSet>();
  ds->AddField("A", TFieldType::ftFloat);
  TzbField* total = ds->AddField("TOTAL", TFieldType::ftFloat, 0, TFieldKind::fkAggregate);
  // The total is an ordinary field of the dataset whose value comes from this expression. The
  // records below supply a value for A alone.
  total->Expression = "SUM(A)";
  total->AggregateActive = true;
  ds->CreateDataSet();
  ds->AppendRecord({Variant(2.5)});
  ds->AppendRecord({Variant(4.0)});
  EXPECT_EQ(total->Value().AsDouble(), 6.5);
  // An inactive field reads as null and does not keep showing the last sum.
  total->AggregateActive = false;
  EXPECT_TRUE(total->Value().IsNull());
}

}  // namespace
