// Releasing and reverting a whole mail-box tree in one bureau transaction over the bench.
#include "mailroom/delivery/vmr_tree_release.h"

#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// These tests build mail boxes in a fake database, release or revert a tree of them, and then read
// the time columns and option rows back to see what the run left behind. The fixture registers the
// bench classes and installs the tree routines before it defines a method and a medium, and it
// pins the server clock so that new stamps can be told from old ones. The accepted media, the
// journal and the e-mail sender are static state that outlives a test, so whatever sets them has
// to be undone.
const bool kVmrTreeReleaseEnv = InstallFrameworkEnvironment();

using zb::Variant;

// The fraction is a part of a day, so this is 06:00 on 1 July 2024. kTreeEarlier lies 30 days
// before it, far outside the slack, and so can't pass for a fresh stamp.
const double kTreeNow = zb::EncodeDate(2024, 7, 1) + 0.25;
const double kTreeEarlier = zb::EncodeDate(2024, 6, 1);
const double kTreeClockSlack = 60.0 / 86400;

class VmrTreeRelease : public MailroomOnFakeDB {
 protected:
  // The base class has to run first, because the steps after it use its server and world.
  // TVmrBenchMedia is only registered here; the shared medium is the paper type, and a test that
  // needs the bench medium defines a row for it.
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    RegisterVmrClass(TVmrBenchMedia::StaticClass());
    InstallVmrTreeRoutines();
    server.SetNow(kTreeNow);
    world->ServiceBureau();
    world->Client();
    method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    media = DefineMedia("TVmrSeparatedPaperMediaType");
  }
  // Undoes the static hooks before the base class tears down. The journal pointer isn't reset
  // here, so a test that sets it must clear it itself.
  void TearDown() override {
    SetVmrTreeRoutines({}, {});
    TVmrDeliveryMethod::SetDirectEmailSender({});
    TVmrBenchMethod::acceptedMedia.clear();
    MailroomOnFakeDB::TearDown();
  }

  // A top box with two children, the second holding an employee's content too; every box
  // has content.
  std::vector<int32_t> Tree() {
    // Callers index the result: 0 is the top box, 1 is Child A and 2 is Child B. The walk test
    // also relies on the box numbers rising in this order of creation.
    const int32_t top = Box(method, media, {{"DESCRIPTION", Variant(AnsiString("Top"))}});
    const int32_t a = Box(
        method, media,
        {{"UP_LEVEL_MAIL_BOX_NBR", Variant(top)}, {"DESCRIPTION", Variant(AnsiString("Child A"))}});
    const int32_t b = Box(
        method, media,
        {{"UP_LEVEL_MAIL_BOX_NBR", Variant(top)}, {"DESCRIPTION", Variant(AnsiString("Child B"))}});
    for (int32_t box : {top, a, b}) AddContent(box, {});
    return {top, a, b};
  }
  // Null and empty both become 0, which Stamps takes as "no time set".
  double Time(int32_t box, const char* column) {
    const Variant v = server.Value(0, "SB_MAIL_BOX", box, column);
    return v.IsNull() || v.IsEmpty() ? 0 : v.AsDouble();
  }
  // Counts the whole table, whichever box a row belongs to, so it's useful only as a comparison
  // before and after a run.
  int64_t OptionRows() { return server.Count(0, "SB_MAIL_BOX_OPTION"); }
  // RELEASED, PRINTED, SCANNED and SHIPPED of the box as 0 (null) or 1 (near now) or the
  // time itself when it is neither.
  std::vector<double> Stamps(int32_t box) {
    std::vector<double> out;
    for (const char* c : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"}) {
      const double t = Time(box, c);
      // With the clock at kTreeNow, a fresh stamp gives 1, a null gives 0 and kTreeEarlier comes
      // back unchanged. One vector comparison can therefore tell a new stamp from one that was
      // kept.
      out.push_back(t == 0 ? 0 : std::abs(t - kTreeNow) < kTreeClockSlack ? 1 : t);
    }
    return out;
  }

  int32_t method = 0;
  int32_t media = 0;
};

TEST_F(VmrTreeRelease, ReleaseStampsEveryBoxThroughTheEngineHook) {
  struct Case {
    const char* what;
    int32_t flags;
    bool oneBox;
    std::vector<double> stamps;  // of each box (released, printed, scanned, shipped)
    size_t delivered;            // rows the method delivered
  } cases[] = {
      {"a tree under flag 2", 2, false, {1, 1, 0, 0}, 3},
      {"a tree of one box", 2, true, {1, 1, 0, 0}, 1},
      {"ASCII files only", 8, false, {0, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> boxes;
    if (c.oneBox) {
      boxes.push_back(Box(method, media));
      AddContent(boxes[0], {});
    } else {
      boxes = Tree();
    }
    ReleaseMailBoxTree(boxes[0], c.flags);
    for (int32_t box : boxes) EXPECT_EQ(Stamps(box), c.stamps) << "box " << box;
    // The cases share one database and nothing is reverted between them, so the filter on the top
    // box keeps earlier counters out. The ASCII case expects a counter too, although it stamps no
    // time.
    const int64_t counters =
        server.Count(0, "SB_MAIL_BOX_OPTION",
                     "OPTION_TAG = 'VMR_PACKAGED_EMAILED_COUNTER' and SB_MAIL_BOX_NBR = " +
                         std::to_string(boxes[0]));
    EXPECT_EQ(counters, 1) << "the run's counter goes to the top box";
  }
}

TEST_F(VmrTreeRelease, RequestsPerReleaseDoNotGrowWithTheTree) {
  // Trees of 1, 2 and 8 boxes, each box with two contents, one of an employee; the first
  // release also loads what the process keeps (definitions, the clock).
  const int32_t employee = world->PersonWithEmployees({world->Company()}, "9").employees[0];
  std::vector<int64_t> requests;
  for (int size : {1, 2, 8}) {
    const int32_t top = Box(method, media);
    std::vector<int32_t> boxes{top};
    // Gives each parent up to three children. For size 8, boxes 1 to 3 hang under box 0, boxes 4
    // to 6 under box 1 and box 7 under box 2, so the largest tree is three levels deep.
    for (int i = 1; i < size; ++i)
      boxes.push_back(Box(method, media, {{"UP_LEVEL_MAIL_BOX_NBR", Variant(boxes[(i - 1) / 3])}}));
    for (int32_t box : boxes) {
      AddContent(box, {});
      Content own;
      own.eeNbr = employee;
      AddContent(box, own);
    }
    // Taken after the boxes and contents exist, so that only the release itself is measured.
    const int64_t before = server.Requests();
    ReleaseMailBoxTree(top, 2);
    requests.push_back(server.Requests() - before);
    for (int32_t box : boxes) EXPECT_EQ(Stamps(box), (std::vector<double>{1, 1, 0, 0}));
  }
  // The one-box run is left out because it also pays for the first loading. Equal counts for 2 and
  // 8 boxes show that no request is made per box or per content.
  EXPECT_EQ(requests[1], requests[2]);
}

TEST_F(VmrTreeRelease, WalksFromTheLastRowToTheTopBoxUnderTheRowLock) {
  const std::vector<int32_t> boxes = Tree();
  const int32_t other = Box(method, media);  // another tree, never touched
  // Only the top box gets this option, yet all three deliveries are expected to carry it, which
  // shows that the children print where the top box says.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(boxes[0])}}, "VMR_PRINT_LOCATIONS",
         Variant::Null(), Variant(AnsiString("Back office")));
  std::vector<TVmrBenchMethod::Delivered> journal;
  // The static pointer refers to a local vector, so it's reset on the normal path and on the
  // exception path alike. Otherwise a later delivery would write through a dangling pointer.
  TVmrBenchMethod::journal = &journal;
  try {
    ReleaseVmrMailBoxTree(boxes[0], 2);
  } catch (...) {
    TVmrBenchMethod::journal = nullptr;
    throw;
  }
  TVmrBenchMethod::journal = nullptr;
  ASSERT_EQ(journal.size(), 3u);
  // Children ordered by number, the top box (no parent) first; walked backwards.
  EXPECT_EQ(journal[0].box, boxes[2]);
  EXPECT_EQ(journal[1].box, boxes[1]);
  EXPECT_EQ(journal[2].box, boxes[0]);
  for (const auto& d : journal) EXPECT_EQ(d.printLocation, "Back office");
  EXPECT_EQ(Stamps(other), (std::vector<double>{0, 0, 0, 0}));

  // Keeps the condition of the last matching call. If no such call was made it stays empty and the
  // comparison fails. For boxes 1, 2 and 3 the list would read "in (1,2,3)".
  AnsiString lockCondition;
  for (const FakeNamedCall& call : server.NamedCalls())
    if (call.name == ";GenericUpdateWithCondition")
      lockCondition = call.macros->FindValue("CONDITION")->GetValue().AsString();
  EXPECT_EQ(lockCondition, "ACTIVE_RECORD='C' and SB_MAIL_BOX_NBR in (" + std::to_string(boxes[0]) +
                               "," + std::to_string(boxes[1]) + "," + std::to_string(boxes[2]) +
                               ")");
}

TEST_F(VmrTreeRelease, ASecondReleaseKeepsReleasedTimeAndRevertClearsIt) {
  const std::vector<int32_t> boxes = Tree();
  // Makes Child A look released a month ago, while its printed time is still null. The release
  // must fill in the second without moving the first.
  server.Update(0, "SB_MAIL_BOX", boxes[1], {{"RELEASED_TIME", Variant::Date(kTreeEarlier)}});
  ReleaseMailBoxTree(boxes[0], 2);
  EXPECT_EQ(Stamps(boxes[1]), (std::vector<double>{kTreeEarlier, 1, 0, 0}));
  EXPECT_EQ(Stamps(boxes[2]), (std::vector<double>{1, 1, 0, 0}));

  RevertMailBoxTree(boxes[0]);
  for (int32_t box : boxes) EXPECT_EQ(Stamps(box), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX_OPTION", "OPTION_TAG like 'VMR_%COUNTER'"), 0)
      << "the counters are forgotten";

  // Reverting an unreleased tree clears only the printed times.
  server.Update(0, "SB_MAIL_BOX", boxes[2],
                {{"PRINTED_TIME", Variant::Date(kTreeEarlier)},
                 {"SCANNED_TIME", Variant::Date(kTreeEarlier)}});
  // The first revert has nulled RELEASED_TIME in the whole tree, which is what makes this one the
  // unreleased case.
  RevertMailBoxTree(boxes[0]);
  EXPECT_EQ(Stamps(boxes[2]), (std::vector<double>{0, 0, kTreeEarlier, 0}));
}

// The cases reuse one tree, so each checks that the failed release was undone and then restores
// what it arranged. The first fails late, in the finishing step, and the other two over a box's
// medium.
TEST_F(VmrTreeRelease, AFailureLeavesTheTreeAsItWas) {
  const std::vector<int32_t> boxes = Tree();
  // Child B's content belongs to an employee, so flag 4 sends a set at the finish.
  const int32_t company = world->Company();
  const int32_t employee =
      world
          ->PersonWithEmployees({company}, "77",
                                {{"WEB_PASSWORD", Variant(AnsiString("pw"))},
                                 {"E_MAIL_ADDRESS", Variant(AnsiString("e@x.test"))}})
          .employees[0];
  Content mine;
  mine.eeNbr = employee;
  AddContent(boxes[2], mine);
  const int32_t bench = DefineMedia("TVmrBenchMedia");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;  // part of the failure's text
  } cases[] = {
      {"a failing finish",
       [] {
         TVmrDeliveryMethod::SetDirectEmailSender(
             [](TVmrDeliveryMethod&, TrwReportResults&, const AnsiString&, const AnsiString&) {
               throw zb::Exception("mail server down");
             });
       },
       "mail server down"},
      {"an incompatible medium",
       [&] {
         // Only the bench medium is accepted and only the top box is switched to it, so it's the
         // children that fail. The expected text stops at "Child" and fits either of them.
         TVmrBenchMethod::acceptedMedia = {&TVmrBenchMedia::StaticClass()};
         server.Update(0, "SB_MAIL_BOX", boxes[0], {{"SB_MEDIA_TYPE_NBR", Variant(bench)}});
       },
       "Media type is incompatible with delivery method for mail box Child"},
      {"a box without a medium",
       [&] {
         server.Update(0, "SB_MAIL_BOX", boxes[1], {{"SB_MEDIA_TYPE_NBR", Variant::Null()}});
       },
       "Media type do not assigned for mail box Child A"},
  };
  const int64_t optionRows = OptionRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    try {
      ReleaseMailBoxTree(boxes[0], 2 | 4);
      // Doesn't leave the test, so the state checks and the restoring steps below still run for
      // this case.
      ADD_FAILURE() << "no exception";
    } catch (const zb::Exception& e) {
      EXPECT_NE(e.Message().find(c.message), AnsiString::npos) << e.Message();
    }
    for (int32_t box : boxes) EXPECT_EQ(Stamps(box), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(OptionRows(), optionRows) << "no counter or option row stays";
    // Put the arrangement back for the next case.
    TVmrDeliveryMethod::SetDirectEmailSender({});
    // An empty list puts no limit on the media, as the other tests show by releasing paper boxes
    // with it.
    TVmrBenchMethod::acceptedMedia.clear();
    for (int32_t box : boxes)
      server.Update(0, "SB_MAIL_BOX", box, {{"SB_MEDIA_TYPE_NBR", Variant(media)}});
  }
}

}  // namespace
}  // namespace qx::test
