// Print jobs of a box's paper results: printers chosen by the paper in their trays.
#include "mailroom/delivery/vmr_paper_jobs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "classlib/runtime/qx_exceptions.h"
#include "support/mailroom/bench_classes.h"

namespace qx::test {
namespace {

// Checks how AssembleVmrPaperJobs spreads paper results over printers. A test builds results from
// a string of one-letter paper codes, passes them with a printer list and a draw callback, and
// compares the jobs as text. Each pass draws one printer, moves the results it can print into a
// job and repeats for the rest, so the given set ends up empty. Only the second result carries
// company 7 and payroll 70, which lets a test see that zeros are skipped when a job looks for its
// first company.
Ref<TrwReportResults> PaperJobResults(const std::string& codes) {
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  for (size_t i = 0; i < codes.size(); ++i) {
    TrwReportResult* r = set->Add();
    r->MediaType = codes[i];
    r->ReportName = std::string("R") + codes[i];
    r->Tag = std::to_string(100 + i);
    r->VmrCoNbr = i == 1 ? 7 : 0;
    r->VmrPrNbr = i == 1 ? 70 : 0;
  }
  return set;
}

// "printer: report@tray report@tray (part/count)" per job.
std::vector<std::string> PaperJobText(const std::vector<TVmrPrintJob>& jobs) {
  std::vector<std::string> out;
  for (const TVmrPrintJob& job : jobs) {
    std::string line = job.Results->PrinterName + ":";
    for (int32_t i = 0; i < job.Results->Count(); ++i)
      line += " " + job.Results->GetItem(i)->ReportName + "@" + job.Results->GetItem(i)->Tray;
    // The part count is the total number of jobs, so it is known only after the last pass: two
    // jobs read (1/2) and (2/2).
    line += " (" + std::to_string(job.PartNumber) + "/" + std::to_string(job.PartCount) + ")";
    out.push_back(line);
  }
  return out;
}

// Candidates depend on the order of the list. A with two papers shuts out a later B with one, but
// A with one stays a candidate when B with two follows, so the draw may still choose the weaker
// printer and need a second pass.
TEST(VmrPaperJobs, PrintersAreDrawnAmongTheRunningBest) {
  struct Case {
    const char* what;
    TPrinterInfoArray printers;
    const char* location;
    size_t draw;                     // index among the candidates
    std::vector<size_t> candidates;  // counts offered to each draw, in order
    std::vector<std::string> jobs;
  } cases[] = {
      {"A serves both, B one: A alone is a candidate",
       {BenchPrinter("A", "UW"), BenchPrinter("B", "U")},
       "",
       0,
       {1},
       {"A: RU@A-U RW@A-W (1/1)"}},
      {"A then B(U, W), A drawn: a second pass sends W to B",
       {BenchPrinter("A", "U"), BenchPrinter("B", "UW")},
       "",
       0,
       {2, 1},
       {"A: RU@A-U (1/2)", "B: RW@B-W (2/2)"}},
      {"A then B(U, W), B drawn: one job",
       {BenchPrinter("A", "U"), BenchPrinter("B", "UW")},
       "",
       1,
       {2},
       {"B: RU@B-U RW@B-W (1/1)"}},
      {"another location and an inactive printer are never used; no location always",
       {BenchPrinter("Far", "UW", "Branch"), BenchPrinter("Off", "UW", "", false),
        BenchPrinter("Any", "UW")},
       "Main",
       0,
       {1},
       {"Any: RU@Any-U RW@Any-W (1/1)"}},
      {"the own location counts",
       {BenchPrinter("Here", "WU", "Main")},
       "Main",
       0,
       {1},
       {"Here: RU@Here-U RW@Here-W (1/1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<TrwReportResults> results = PaperJobResults("UW");
    std::vector<size_t> offered;
    const std::vector<TVmrPrintJob> jobs =
        AssembleVmrPaperJobs(c.printers, c.location, *results, [&](size_t count) {
          offered.push_back(count);
          // The case's index applies to the first draw only. Later passes take index 0, which
          // exists whenever there is a candidate at all.
          return offered.size() == 1 ? c.draw : 0;
        });
    EXPECT_EQ(PaperJobText(jobs), c.jobs);
    // The list also fixes the number of passes: {2, 1} means two candidates, then a second draw
    // with only B left for W. A single candidate is still put to the draw.
    EXPECT_EQ(offered, c.candidates);
    EXPECT_EQ(results->Count(), 0);
  }
}

TEST(VmrPaperJobs, JobsCarryTheirContentsAndFirstCompany) {
  TPrinterInfoArray printers{BenchPrinter("A", "UUW")};
  Ref<TrwReportResults> results = PaperJobResults("UWU");
  const std::vector<TVmrPrintJob> jobs =
      AssembleVmrPaperJobs(printers, "", *results, [](size_t) { return size_t(0); });
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].PrinterIndex, 0);
  // The first result has company 0 and the second 7, so the job takes the first number that is not
  // zero.
  EXPECT_EQ(jobs[0].FirstCoNbr.AsInteger(), 7);
  EXPECT_EQ(jobs[0].FirstPrNbr.AsInteger(), 70);
  const zb::Variant& tags = jobs[0].SbMailBoxContentNbrs;
  // Bounds are inclusive, hence the + 1: one tag for each of the three results, in their original
  // order.
  ASSERT_EQ(zb::VarArrayHighBound(tags, 1) - zb::VarArrayLowBound(tags, 1) + 1, 3);
  EXPECT_EQ(tags.GetElement(0).AsString(), "100");
  EXPECT_EQ(tags.GetElement(2).AsString(), "102");
}

TEST(VmrPaperJobs, NoPrinterForTheNeededPaperNamesIt) {
  struct Case {
    const char* location;
    const char* message;
  } cases[] = {
      {"", "Could not find a printer for media types: Letter Plain, Legal Plain"},
      {"Main", "Location Main does not have printer for media types: Letter Plain, Legal Plain"},
  };
  // Neither printer helps: X has other paper, and Far belongs to Branch, which rules it out both
  // for Main and when no location is asked for.
  TPrinterInfoArray printers{BenchPrinter("Far", "UW", "Branch"), BenchPrinter("X", "P")};
  for (const Case& c : cases) {
    Ref<TrwReportResults> results = PaperJobResults("UWU");
    try {
      AssembleVmrPaperJobs(printers, c.location, *results, [](size_t) { return size_t(0); });
      ADD_FAILURE() << "no exception";
    } catch (const EPrinterNotDefined& e) {
      // The results need U, W and U again, but each paper is named once.
      EXPECT_EQ(e.Message(), c.message);
    }
    // The missing printer is noticed before any result is taken out, so the caller keeps the full
    // set.
    EXPECT_EQ(results->Count(), 3) << "nothing moved";
  }
}

}  // namespace
}  // namespace qx::test
