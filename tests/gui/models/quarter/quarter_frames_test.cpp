/*
 * Tests the quarter list, the currency text parser and the models behind the quarter-end
 * preprocessing, tax return and QEC frames. The model tests follow one path: build a test task,
 * fill it, construct a model from it, then read the model's values, or apply the model and read
 * the task back. Where a quarter list depends on the current day, that day is passed in, so the
 * results don't change with the date of the run. Currency amounts are integers scaled by 10000, so
 * 2.5 is held as 25000.
 */
#include "gui/models/quarter/quarter_frames.h"

#include <gtest/gtest.h>

#include "classlib/object/list_of_values.h"
#include "support/gui/models/frame_test_tasks.h"

namespace qx {
namespace {

using zb::EncodeDate;

// Turns the encoded date into a whole day number, the form in which the expected entries hold
// their quarter end.
int32_t QuarterTestDay(int y, int m, int d) { return int32_t(EncodeDate(y, m, d)); }

// The list holds the current quarter, the four before it and the four after it. With any day of
// the third quarter of 2025, that quarter is entry 4 of 0 to 8.
TEST(QuarterFrames, NineQuartersAroundTodayOldestFirst) {
  const std::vector<TQuarterEntry> expected = {
      {"3'rd quarter 2024", QuarterTestDay(2024, 9, 30)},
      {"4'th quarter 2024", QuarterTestDay(2024, 12, 31)},
      {"1'st quarter 2025", QuarterTestDay(2025, 3, 31)},
      {"2'nd quarter 2025", QuarterTestDay(2025, 6, 30)},
      {"3'rd quarter 2025", QuarterTestDay(2025, 9, 30)},
      {"4'th quarter 2025", QuarterTestDay(2025, 12, 31)},
      {"1'st quarter 2026", QuarterTestDay(2026, 3, 31)},
      {"2'nd quarter 2026", QuarterTestDay(2026, 6, 30)},
      {"3'rd quarter 2026", QuarterTestDay(2026, 9, 30)},
  };
  // The first, a middle and the last day of the third quarter, and a time of day.
  for (double today :
       {EncodeDate(2025, 7, 1), EncodeDate(2025, 8, 15) + 0.75, EncodeDate(2025, 9, 30)})
    EXPECT_EQ(QuarterList(today), expected) << today;
}

// Four decimals are kept and the fifth is rounded: 1.23456 gives 12346, 1.23454 gives 12345.
// Blanks around the number, a leading sign and a missing integer part are accepted. Empty text, a
// lone sign, a thousands separator, trailing letters and a number too large for the scaled 64-bit
// value are refused.
TEST(QuarterFrames, CurrencyTexts) {
  struct Case {
    const char* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {"2.00", true, 20000},    {" 12.5 ", true, 125000},
      {"-0.01", true, -100},    {"+3", true, 30000},
      {".5", true, 5000},       {"1.23456", true, 12346},
      {"1.23454", true, 12345}, {"", false, 0},
      {"abc", false, 0},        {"1.2.3", false, 0},
      {"1,000", false, 0},      {"-", false, 0},
      {"12a", false, 0},        {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a parser that reports success without writing the result fails the
    // comparison below. After a refusal the value is not checked.
    int64_t scaled = -7;
    EXPECT_EQ(TryCurrencyFromText(c.text, scaled), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(scaled, c.scaled) << c.text;
    }
  }
}

// The end date of the task selects an entry of the nine-quarter list. June 30, 2025 is entry 3,
// counted from September 30, 2024 as entry 0. A date that isn't found gets an entry of its own at
// the top, which makes ten. A match at entry 0 is handled like no match, so that quarter appears
// twice, once as a plain date.
TEST(QuarterFrames, PreprocessQuarterEntryForEndDate) {
  struct Case {
    double endDate;
    size_t count;
    int32_t index;
    const char* top;
  } cases[] = {
      {EncodeDate(2025, 6, 30), 9, 3, "3'rd quarter 2024"},  // in the list
      {EncodeDate(2020, 3, 31), 10, 0, "3/31/2020"},         // outside: inserted at the top
      {EncodeDate(2024, 9, 30), 10, 0, "9/30/2024"},         // the first entry: inserted too
      {0, 10, 0, "-Unassigned-"},
  };
  for (const Case& c : cases) {
    auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
    task->SetEndDate(c.endDate);
    TPreProcessForQuarterModel model(task, EncodeDate(2025, 8, 15));
    // This has to be an assertion that stops the test, because entry 0 is read below.
    ASSERT_EQ(model.qxComboBox1Items.size(), c.count) << c.top;
    EXPECT_EQ(model.qxComboBox1Index, c.index) << c.top;
    EXPECT_EQ(model.qxComboBox1Items[0].text, c.top);
  }
}

// Follows one task through load, edit and apply. Its end date lies outside the list, so it must
// survive through the entry inserted at the top.
TEST(QuarterFrames, PreprocessAppliesOutsideDateAndLimits) {
  auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
  task->SetEndDate(EncodeDate(2020, 3, 31));
  task->SetQecAdjustmentLimit(25000);
  task->SetTaxAdjustmentLimit(0);
  task->SetQecProduceReports(false);
  task->SetTaxServiceFilter(TTaxServiceFilterType::tsNonTax);
  TPreProcessForQuarterModel model(task, EncodeDate(2025, 8, 15));
  // Limits are loaded without trailing zeros: 25000 becomes "2.5" and 0 becomes "0".
  EXPECT_EQ(model.edQecLimit, "2.5");
  EXPECT_EQ(model.edTaxAdjLimit, "0");
  EXPECT_EQ(model.rgTaxServiceFilter, 2);
  EXPECT_FALSE(model.taxAdjLimitEnabled);

  // The field is set before the handler runs, since the handler derives the enabled state of the
  // tax limit from it.
  model.chbPrintReports = true;
  model.chbPrintReportsClick();
  EXPECT_TRUE(model.taxAdjLimitEnabled);
  // Text that is not an amount is replaced by "0.00" at once, while a valid amount stays as typed.
  model.edTaxAdjLimitChange("1x");
  EXPECT_EQ(model.edTaxAdjLimit, "0.00");
  model.edTaxAdjLimitChange("7.25");
  EXPECT_EQ(model.edTaxAdjLimit, "7.25");
  // The flag is raised by hand to show that applying clears it. The tax returns model below leaves
  // its flag alone instead.
  model.SetModified(true);
  model.ApplyParams();
  EXPECT_FALSE(model.GetModified());
  EXPECT_EQ(task->GetEndDate(), EncodeDate(2020, 3, 31));
  // The test never sets a begin date. Applying derives it from the quarter end: March 31, 2020
  // gives January 1, 2020.
  EXPECT_EQ(task->GetBegDate(), EncodeDate(2020, 1, 1));
  EXPECT_EQ(task->GetQecAdjustmentLimit(), 25000);
  EXPECT_EQ(task->GetTaxAdjustmentLimit(), 72500);
  EXPECT_TRUE(task->GetQecProduceReports());
  EXPECT_EQ(task->GetTaxServiceFilter(), TTaxServiceFilterType::tsNonTax);
}

// Applying works in a fixed order, and a refusal does not roll back what was written before it.
// The two attempts share one task, so the second starts with what the first left behind.
TEST(QuarterFrames, PreprocessRefusals) {
  // Unassigned: the QEC limit is written, nothing after it.
  auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
  TPreProcessForQuarterModel model(task, EncodeDate(2025, 8, 15));
  EXPECT_EQ(model.qxComboBox1Items[0].text, "-Unassigned-");
  model.edQecLimit = "3";
  model.edTaxAdjLimit = "9";
  try {
    model.ApplyParams();
    // Reached only if nothing was thrown. It leaves the test, so the checks on the task run only
    // after a refusal.
    FAIL() << "applied";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "You have to select quarter first");
  }
  // The "3" was stored as 30000 before the missing quarter was noticed. The end date and the tax
  // limit come later and keep their initial 0.
  EXPECT_EQ(task->GetQecAdjustmentLimit(), 30000);
  EXPECT_EQ(task->GetEndDate(), 0);
  EXPECT_EQ(task->GetTaxAdjustmentLimit(), 0);

  // Letters in the QEC limit: the conversion error, nothing written.
  model.qxComboBox1Index = 5;
  // Entry 5 is a real quarter, the third of 2025, because the unassigned entry shifts the list by
  // one. Only the limit text can cause the refusal now.
  model.edQecLimit = "two";
  try {
    model.ApplyParams();
    FAIL() << "applied";
  } catch (const zb::EConvertError& e) {
    EXPECT_EQ(e.Message(), "'two' is not a valid floating point value");
  }
  // Still the 30000 of the first attempt: the text is converted before anything is written.
  EXPECT_EQ(task->GetQecAdjustmentLimit(), 30000);
  EXPECT_EQ(task->GetEndDate(), 0);
}

// Quarter items count from 0, so item 2 of 2024 ends on September 30. The two sort mappings are
// checked in both directions and must stay inverse to each other.
TEST(QuarterFrames, TaxReturnsQuarterItemsAndMappings) {
  struct Case {
    int32_t quarter;
    double endDate;
  } cases[] = {{0, EncodeDate(2024, 3, 31)},
               {1, EncodeDate(2024, 6, 30)},
               {2, EncodeDate(2024, 9, 30)},
               {3, EncodeDate(2024, 12, 31)}};
  for (const Case& c : cases) EXPECT_EQ(QuarterEndOfItem(2024, c.quarter), c.endDate);
  EXPECT_EQ(EeSortItemOfMode(TProcessQuarterReturnsEeSort::eesLastName), 0);
  EXPECT_EQ(EeSortItemOfMode(TProcessQuarterReturnsEeSort::eesSSN), 1);
  EXPECT_EQ(EeSortModeOfItem(0), TProcessQuarterReturnsEeSort::eesLastName);
  EXPECT_EQ(EeSortModeOfItem(1), TProcessQuarterReturnsEeSort::eesSSN);
}

TEST(QuarterFrames, TaxReturnsLoadApplyAndModifiedFlag) {
  auto task = zb::Construct<test::TFrameTaxReturnsTask>();
  task->SetEndDate(EncodeDate(2023, 6, 30));
  task->SetEeSortMode(TProcessQuarterReturnsEeSort::eesLastName);
  task->SetTaxFilter(TProcessQuarterReturnsFilterSelections::fsTaxOnly);
  TProcessQuarterReturnsModel model(task);
  // The end date is split into a year and a zero-based quarter item: June 30, 2023 gives 2023 and
  // 1.
  EXPECT_EQ(model.Year(), 2023);
  EXPECT_EQ(model.QuarterItem(), 1);
  EXPECT_EQ(model.SortItem(), 0);
  EXPECT_EQ(model.FilterItem(), 1);
  EXPECT_EQ(model.CreditItem(), 0);
  EXPECT_FALSE(model.GetModified());

  // Hiding the SSN does not raise the modified flag, yet the value still reaches the task on
  // apply. A caller that applies only when the flag is set would lose it.
  model.SetHideSSN(true);
  EXPECT_FALSE(model.GetModified());
  model.ApplyParams();  // the flag stays as the controls left it
  EXPECT_FALSE(model.GetModified());
  EXPECT_TRUE(task->GetSecureReport());

  model.SetYear(2024);
  EXPECT_TRUE(model.GetModified());
  model.SetQuarterItem(3);
  model.SetSortItem(1);
  model.SetCreditItem(1);
  model.SetFilterItem(2);
  model.ApplyParams();
  EXPECT_TRUE(model.GetModified());
  // Year 2024 and item 3 are joined again into the last day of the fourth quarter.
  EXPECT_EQ(task->GetEndDate(), EncodeDate(2024, 12, 31));
  EXPECT_EQ(task->GetEeSortMode(), TProcessQuarterReturnsEeSort::eesSSN);
  EXPECT_TRUE(task->GetAskForRefund());
  EXPECT_EQ(task->GetTaxFilter(), TProcessQuarterReturnsFilterSelections::fsNonTaxOnly);
}

// The result model fills its grid and hands the reports to the preview callback while it is being
// constructed, so the task must carry its results and reports before that.
TEST(QuarterFrames, PreprocessResultGridAndPreview) {
  auto task = zb::Construct<test::TFramePreprocessQuarterTask>();
  auto results = zb::Construct<TqxPreprocessQuarterEndTaskResult>();
  Ref<IqxPreprocessQuarterEndTaskResultItem> a = results->AddItem();
  a->SetCoCustomNumber("A1");
  a->SetCoName("Alpha");
  a->SetConsolidation(true);
  a->SetTimeStampStarted(EncodeDate(2025, 10, 1));
  a->SetErrorMessage("wage limit exceeded");
  Ref<IqxPreprocessQuarterEndTaskResultItem> b = results->AddItem();
  b->SetCoCustomNumber("B2");
  task->results = results;
  task->reports = test::FrameReportResultsStream(2);
  std::vector<std::string> previews;
  // Records the container name and the number of reports for each call, which shows both that the
  // preview ran and how often.
  TPreProcessForQuarterResultModel model(task, [&](TrwReportResults& r, const AnsiString& c) {
    previews.push_back(c + ":" + std::to_string(r.Count()));
  });
  EXPECT_EQ(previews, std::vector<std::string>{"PreviewContainer:2"});
  TqxClientDataSet& rows = model.Results();
  ASSERT_EQ(rows.RecordCount(), 2);
  rows.First();
  EXPECT_TRUE(rows.FieldByName("Consolidation")->AsBoolean());
  EXPECT_EQ(rows.FieldByName("CoName")->AsString(), "Alpha");
  // The message follows the current row of the dataset, so moving to the second row, which has
  // none, empties it.
  EXPECT_EQ(model.CurrentMessage(), "wage limit exceeded");
  rows.Next();
  EXPECT_FALSE(rows.FieldByName("Consolidation")->AsBoolean());
  EXPECT_EQ(model.CurrentMessage(), "");

  // Joining the columns into one string lets a single comparison cover their order, fields, widths
  // and titles.
  std::string columns;
  for (const TFrameGridColumn& c : PreProcessResultColumns())
    columns += std::string(c.field) + ":" + std::to_string(c.width) + ":" + c.title + ";";
  EXPECT_EQ(columns,
            "CoCustomNumber:10:Custom#;CoName:40:Name;Consolidation:5:Con;TimeStampStarted:18:"
            "Started;TimeStampFinished:18:Finished;Message:100:Message;");

  // Without results or reports: an empty grid and an empty preview.
  auto empty = zb::Construct<test::TFramePreprocessQuarterTask>();
  previews.clear();
  TPreProcessForQuarterResultModel none(empty, [&](TrwReportResults& r, const AnsiString& c) {
    previews.push_back(c + ":" + std::to_string(r.Count()));
  });
  EXPECT_EQ(none.Results().RecordCount(), 0);
  EXPECT_EQ(previews, std::vector<std::string>{"PreviewContainer:0"});
}

// Builds one result entry. With a null company the value is left out altogether, not added as
// empty text, and that is what makes the model skip the entry.
Ref<zb::IzbListOfValues> TaxReturnEntryForTest(const char* company, const char* report,
                                               const char* message) {
  Ref<zb::IzbListOfValues> entry = zb::Construct<zb::TzbListOfValues>();
  if (company) entry->AddValue("CompanyDesc", zb::Variant(company));
  entry->AddValue("ReportDesc", zb::Variant(report));
  entry->AddValue("Message", zb::Variant(message));
  return entry;
}

// Five values go in and three rows come out, sorted by company and then by report. The entry
// without a company and the plain string are skipped, and an empty message does not exclude an
// entry.
TEST(QuarterFrames, TaxReturnsResultRowsSortedAndSkipped) {
  auto task = zb::Construct<test::TFrameTaxReturnsTask>();
  task->results = zb::Construct<zb::TzbListOfValues>();
  task->results->AddValue("", zb::Variant(TaxReturnEntryForTest("B2", "941", "ok")));
  task->results->AddValue("", zb::Variant(TaxReturnEntryForTest(nullptr, "940", "no company")));
  task->results->AddValue("", zb::Variant(TaxReturnEntryForTest("A1", "W2", "")));
  task->results->AddValue("", zb::Variant(TaxReturnEntryForTest("A1", "941", "late")));
  task->results->AddValue("plain", zb::Variant("not an entry"));
  TProcessTaxReturnsResultModel model(task);
  TqxClientDataSet& rows = model.Results();
  std::string seen;
  for (rows.First(); !rows.Eof(); rows.Next())
    seen += rows.FieldByName("CompanyDesc")->AsString() + "/" +
            rows.FieldByName("ReportDesc")->AsString() + "/" + rows.FieldByName("Msg")->AsString() +
            ";";
  EXPECT_EQ(seen, "A1/941/late;A1/W2/;B2/941/ok;");
  EXPECT_FALSE(rows.LogChanges());

  auto none = zb::Construct<test::TFrameTaxReturnsTask>();
  // The temporary model lives until the end of the statement, long enough for its dataset to be
  // read.
  EXPECT_EQ(TProcessTaxReturnsResultModel(none).Results().RecordCount(), 0);
}

TEST(QuarterFrames, QecWarningsAndPreview) {
  auto task = zb::Construct<test::TFrameQECTask>();
  task->reports = test::FrameReportResultsStream(1);
  int previews = 0;
  TQECResultModel quiet(task,
                        [&](TrwReportResults& r, const AnsiString&) { previews += r.Count(); });
  EXPECT_FALSE(quiet.warningsVisible);
  EXPECT_EQ(previews, 1);
  task->AddWarning("check totals");
  // An empty preview callback is accepted even though the task has a report.
  TQECResultModel loud(task, {});
  EXPECT_TRUE(loud.warningsVisible);
  // The text starts with a carriage return, even before the first warning.
  EXPECT_EQ(loud.memoWarnings, "\rcheck totals");
}

}  // namespace
}  // namespace qx
