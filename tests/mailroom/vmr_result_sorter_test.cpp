// Sorting report results into mail boxes over the bench: boxes made and linked along the
// group tree, contents with their stored files and option rows, the two saves, the events
// and the automatic release.
#include "mailroom/engine/vmr_result_sorter.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "classlib/base/exception.h"
#include "classlib/util/date_utils.h"
#include "data/utils/event_log.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/values/report_results.h"
#include "mailroom/engine/vmr_engine.h"
#include "mailroom/engine/vmr_tags.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Sorts report results into mail boxes on the fake database and checks the rows, stored files,
// events and releases that follow. The fixture defines two delivery methods and one medium, and
// replaces the sorter's pause, random draw and local clock with predictable hooks. A test usually
// builds a group with Group, tags results for it with Result, runs Sort and reads the tables back
// through BoxOf, Value and Count. The last two tests go through the mail room engine instead, for
// streams and for contents whose file is gone.
const bool kVmrSorterEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrSorting : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    Mainboard()->ActivateModules();  // the mainboard takes its global flags manager
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    RegisterVmrClass(TVmrBenchMedia::StaticClass());
    world->ServiceBureau();
    world->Client();
    method = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    // Same classes as the first method but a separate row, so a test can tell by number alone
    // which of the two a box was given.
    secMethod = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
    media = DefineMedia("TVmrBenchMedia");
    SetEventLogWriter([this](bool error, const AnsiString& text) {
      events.push_back((error ? "E " : "I ") + text);
    });
    hooks.Wait = [this] { ++waits; };
    // Draws count up from a known start, which makes stored file names predictable: the first ends
    // in 1A2B3C4D, the second in 1A2B3C4E.
    hooks.Random = [this] { return nextRandom++; };
    hooks.LocalNow = [this] { return localNow; };
  }
  void TearDown() override {
    SetEventLogWriter(nullptr);
    // A test may have installed a routine that captures its own local variables, so it must not
    // outlive that test.
    SetVmrTreeRoutines(nullptr, nullptr);
    Mainboard()->DeactivateModules();
    MailroomOnFakeDB::TearDown();
  }

  // Inserts a group for client 1 and returns its number. An up of 0 makes a top group by leaving
  // the parent column out, and more appends further columns, such as the active dates of the
  // secondary method.
  int32_t Group(int32_t up, const char* required, const char* autoRelease = "N",
                PayrollWorld::Values more = {}) {
    PayrollWorld::Values row{{"DESCRIPTION", Variant(AnsiString("Group"))},
                             {"REQUIRED", Variant(AnsiString(required))},
                             {"AUTO_RELEASE_TYPE", Variant(AnsiString(autoRelease))},
                             {"PRIM_SB_DELIVERY_METHOD_NBR", Variant(method)},
                             {"PRIM_SB_MEDIA_TYPE_NBR", Variant(media)},
                             {"SEC_SB_DELIVERY_METHOD_NBR", Variant(secMethod)},
                             {"SEC_SB_MEDIA_TYPE_NBR", Variant(media)}};
    if (up != 0) row.emplace_back("UP_LEVEL_MAIL_BOX_GROUP_NBR", Variant(up));
    for (auto& v : more) row.push_back(v);
    return world->Insert(1, "CL_MAIL_BOX_GROUP", row);
  }
  // The returned pointer lets a test change the result after it was added, for instance its
  // copies, data or type. The set holds the result, so the pointer is of use only while it stays
  // there.
  TrwReportResult* Result(TrwReportResults& set, const AnsiString& tag,
                          const std::string& bytes = "data") {
    TrwReportResult* r = set.AddResult("Report", TReportType::rtReport, MailroomBytesStream(bytes));
    r->VmrTag = tag;
    return r;
  }
  // A new sorter is built for each call, so what a later sort finds of an earlier one comes from
  // the database and not from the sorter's memory.
  bool Sort(TrwReportResults& set, bool immediate = false) {
    TVmrSettings settings;
    TVmrResultSorter sorter(settings, hooks);
    return sorter.ProcessReportResults(set, immediate);
  }
  // The box of a group: -1 when none, else its number (several: the last).
  int32_t BoxOf(int32_t group) {
    int32_t found = -1;
    // Only box numbers 1 to 50 are searched, enough for the few boxes a test makes. A test with
    // more boxes would need a higher limit.
    for (int32_t nbr = 1; nbr <= 50; ++nbr) {
      const Variant value = Value("SB_MAIL_BOX", nbr, "CL_MAIL_BOX_GROUP_NBR");
      if (!value.IsNull() && value.AsInteger() == group) found = nbr;
    }
    return found;
  }
  Variant Value(const char* table, int32_t key, const char* column) {
    return server.Value(0, table, key, column);
  }
  int64_t Count(const char* table, const AnsiString& condition = "1=1") {
    return server.Count(0, table, condition);
  }

  int32_t method = 0, secMethod = 0, media = 0;
  TVmrSortingHooks hooks;
  int waits = 0;
  uint32_t nextRandom = 0x1A2B3C4D;
  zb::TDateTime localNow = zb::EncodeDate(2026, 3, 7) + 0.5;
  std::vector<AnsiString> events;
};

TEST(VmrTags, ParsersReadEachShape) {
  const TVmrRoutingTag one = ParseVmrRoutingTag("12;5");
  EXPECT_EQ(std::tie(one.ClNbr, one.GroupNbr, one.SecondGroupNbr, one.Employee),
            std::make_tuple(12, 5, 0, false));
  EXPECT_EQ(ParseVmrRoutingTag("12;5;7").SecondGroupNbr, 7);
  // A third part that is not a number quietly counts as no second group, unlike the first two
  // parts, where it is an error.
  EXPECT_EQ(ParseVmrRoutingTag("12;5;x").SecondGroupNbr, 0);
  // The employee form leaves the second group empty between two semicolons, so employee 44 is the
  // fourth part, followed by the password and the address.
  const TVmrRoutingTag ee = ParseVmrRoutingTag("12;5;;44;pw;a@x.test");
  EXPECT_TRUE(ee.Employee);
  EXPECT_EQ(std::tie(ee.EeNbr, ee.WebPassword, ee.Email),
            std::make_tuple(44, AnsiString("pw"), AnsiString("a@x.test")));
  const TVmrReference co = ParseVmrReference("3;9");
  // A reference without a third part gives -1 for the employee, whereas a missing second group in
  // a routing tag gives 0.
  EXPECT_EQ(std::tie(co.ClNbr, co.CoNbr, co.EeNbr), std::make_tuple(3, 9, -1));
  EXPECT_EQ(ParseVmrReference("3;9;17").EeNbr, 17);
  // Both parsers need two whole numbers: the list covers an empty text, a missing second part,
  // letters in the first, an empty second and trailing letters after a number.
  for (const char* bad : {"", "12", "x;5", "12;", "12; 5x"}) {
    EXPECT_THROW(ParseVmrRoutingTag(bad), zb::EConvertError) << bad;
    EXPECT_THROW(ParseVmrReference(bad), zb::EConvertError) << bad;
  }
}

TEST_F(VmrSorting, ParentAndRequiredSiblingGetLinkedBoxes) {
  const int32_t top = Group(0, "N");
  const int32_t child = Group(top, "N");
  const int32_t required = Group(top, "Y");
  const int32_t optional = Group(top, "N");
  TrwReportResults set;
  // Only the child is tagged. Its parent gets a box because the child's box hangs below it, and
  // the required sibling gets one although no result names it.
  Result(set, VmrGroupTag(1, child));
  // Setting up the world may commit too, so the saves of the sort are counted as a difference.
  const int32_t commitsBefore = server.Commits();
  ASSERT_TRUE(Sort(set));
  // Results that were filed leave the set, so an empty set means that nothing was left over.
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(server.Commits() - commitsBefore, 2);  // one save per transaction
  EXPECT_EQ(waits, 1);

  const int32_t topBox = BoxOf(top);
  ASSERT_GT(topBox, 0);
  EXPECT_TRUE(Value("SB_MAIL_BOX", topBox, "UP_LEVEL_MAIL_BOX_NBR").IsNull());
  for (int32_t g : {child, required}) {
    ASSERT_GT(BoxOf(g), 0) << g;
  }
  // A sibling that is not required gets no box as long as no result is sorted into it.
  EXPECT_EQ(BoxOf(optional), -1);
  EXPECT_EQ(Value("SB_MAIL_BOX", BoxOf(child), "UP_LEVEL_MAIL_BOX_NBR").AsInteger(), topBox);
  EXPECT_EQ(Value("SB_MAIL_BOX", BoxOf(required), "UP_LEVEL_MAIL_BOX_NBR").AsInteger(), topBox);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 1);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT", "SB_MAIL_BOX_NBR = " + std::to_string(BoxOf(child))), 1);
  // New boxes: barcode = number, addressee "N/A", options of the box.
  EXPECT_EQ(Value("SB_MAIL_BOX", topBox, "BARCODE").AsString(), std::to_string(topBox));
  EXPECT_EQ(Value("SB_MAIL_BOX", topBox, "ADDRESSEE").AsString(), "N/A");
  EXPECT_EQ(Value("SB_MAIL_BOX", topBox, "DISPOSE_CONTENT_AFTER_SHIPPING").AsString(), "N");
  // The three rows belong to the top, child and required boxes. A null content number marks an
  // option of the box itself rather than of one content.
  EXPECT_EQ(Count("SB_MAIL_BOX_OPTION",
                  "OPTION_TAG = 'VMR_BLOCK_AUTO_EMAIL_VOUCHERS' and "
                  "OPTION_STRING_VALUE = 'N' and SB_MAIL_BOX_CONTENT_NBR is null"),
            3);
}

TEST_F(VmrSorting, SharedBoxCopiesReuseAndImmediate) {
  const int32_t group = Group(0, "N");
  TrwReportResults set;
  Result(set, VmrGroupTag(1, group), "one");
  // Two copies become two contents, so with the single copy above the sort makes three rows.
  Result(set, VmrGroupTag(1, group), "two")->Copies = 2;
  Result(set, "", "untagged");
  Result(set, VmrGroupTag(1, group))->Data = nullptr;
  ASSERT_TRUE(Sort(set));
  ASSERT_EQ(set.Count(), 2);  // the untagged one and the one without data stay
  EXPECT_EQ(set.GetItem(0)->VmrTag, "");
  EXPECT_EQ(Count("SB_MAIL_BOX"), 1);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 3);
  std::set<AnsiString> files;
  for (int32_t c = 1; c <= 3; ++c)
    files.insert(Value("SB_MAIL_BOX_CONTENT", c, "FILE_NAME").AsString());
  // A std::set drops duplicates, so three entries prove that the second copy got a file of its own
  // instead of sharing one.
  EXPECT_EQ(files.size(), 3u);

  // An unreleased box is reused; with results already delivered a stamped box each time.
  TrwReportResults again;
  Result(again, VmrGroupTag(1, group));
  Sort(again);
  EXPECT_EQ(Count("SB_MAIL_BOX"), 1);
  for (int i = 0; i < 2; ++i) {
    TrwReportResults delivered;
    Result(delivered, VmrGroupTag(1, group));
    Sort(delivered, true);
  }
  // The ordinary sort kept to the first box, while the two immediate sorts added one each: 1 + 2 =
  // 3.
  EXPECT_EQ(Count("SB_MAIL_BOX"), 3);
  EXPECT_EQ(Count("SB_MAIL_BOX",
                  "RELEASED_TIME is not null and PRINTED_TIME is not null and "
                  "SCANNED_TIME is not null and SHIPPED_TIME is not null"),
            2);
  // Three contents from the first sort, one from the second and one from each immediate sort make
  // six.
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 6);
}

TEST_F(VmrSorting, SecondaryMethodOnBothBoundaryDates) {
  const zb::TDateTime from = zb::EncodeDate(2026, 3, 1), to = zb::EncodeDate(2026, 3, 7);
  struct Case {
    zb::TDateTime today;
    int32_t* expected;
  };
  // Only the calendar day counts, and both ends belong to the period. March 7 at 02:24 lies after
  // the stored end as a time, yet still takes the secondary method. February 28 at 21:36 and March
  // 8 take the primary one.
  const Case cases[] = {
      {from + 0.9, &secMethod}, {to + 0.1, &secMethod}, {from - 0.1, &method}, {to + 1.0, &method}};
  for (const Case& c : cases) {
    // Each case gets a new group, so its box is made under that case's date and is not one reused
    // from the case before.
    const int32_t group = Group(0, "N", "N",
                                {{"SEC_METHOD_ACTIVE_FROM", Variant::Date(from)},
                                 {"SEC_METHOD_ACTIVE_TO", Variant::Date(to)}});
    localNow = c.today;
    TrwReportResults set;
    Result(set, VmrGroupTag(1, group));
    Sort(set);
    EXPECT_EQ(Value("SB_MAIL_BOX", BoxOf(group), "SB_DELIVERY_METHOD_NBR").AsInteger(), *c.expected)
        << c.today;
  }
}

TEST_F(VmrSorting, CircularGroupsFailWithoutBoxAndFreeTheClient) {
  const int32_t a = Group(0, "N");
  const int32_t b = Group(a, "N");
  // The loop can only be closed by an update, because b's number is not known until after a has
  // been inserted. Now a lies under b and b under a.
  server.Update(1, "CL_MAIL_BOX_GROUP", a, {{"UP_LEVEL_MAIL_BOX_GROUP_NBR", Variant(b)}});
  TrwReportResults set;
  Result(set, VmrGroupTag(1, a));
  try {
    Sort(set);
    FAIL() << "no failure";
  } catch (const EInconsistentData& e) {
    EXPECT_STREQ(e.what(), "Circular references in mail box group setup");
    EXPECT_EQ(e.HelpContext(), 1000022);
  }
  EXPECT_EQ(Count("SB_MAIL_BOX"), 0);
  // The failed result stays in the set, so the caller still holds it after the exception.
  EXPECT_EQ(set.Count(), 1);
  // The client's flag was given back: a sound group sorts at once.
  const int32_t c = Group(0, "N");
  TrwReportResults next;
  Result(next, VmrGroupTag(1, c));
  EXPECT_TRUE(Sort(next));

  TrwReportResults bad;
  Result(bad, "1;x");
  // A malformed tag is not skipped like an empty one: the parser's conversion error reaches the
  // caller.
  EXPECT_THROW(Sort(bad), zb::EConvertError);
}

TEST_F(VmrSorting, DescriptionAndStoredNameAsWorkedOut) {
  const int32_t group = Group(0, "N");
  // The date folder of the stored name comes from the server's time and not from the localNow
  // hook, so it is set here to give 030726.
  server.SetNow(zb::EncodeDate(2026, 3, 7) + 0.25);
  TrwReportResults set;
  // The leading blank, the slash and the colon are there on purpose: the description column keeps
  // them, while the stored name trims or replaces them.
  set.Descr = " Pay/roll: run of March";
  TrwReportResult* r = Result(set, VmrGroupTag(1, group), "bytes");
  r->ReportName = "Check";
  r->VmrEventDate = zb::EncodeDate(2026, 2, 28);
  r->VmrCoNbr = 5;
  r->VmrPrNbr = 42;
  Sort(set);
  // Description: the set's description left-aligned in 99 characters, a blank, the report
  // name in 99, a blank, the event date YYYYMMDD, company and payroll left-aligned in 10.
  const std::string expected = std::string(" Pay/roll: run of March") + std::string(99 - 23, ' ') +
                               " " + "Check" + std::string(94, ' ') + " " + "20260228" +
                               "5         " + "42        ";
  // The widths add up to 99 + 1 + 99 + 1 + 8 + 10 + 10 = 228. Checking the expected text first
  // keeps a slip in its padding from looking like a sorter failure.
  ASSERT_EQ(expected.size(), 228u);
  EXPECT_EQ(Value("SB_MAIL_BOX_CONTENT", 1, "DESCRIPTION").AsString(), expected);
  // Stored name: client \ MMDDYY of the server's time \ the first ten characters of the
  // description (" Pay/roll:") trimmed, with "/" and ":" made "_" \ the draw in
  // eight upper-case hexadecimal digits ".rwa".
  EXPECT_EQ(Value("SB_MAIL_BOX_CONTENT", 1, "FILE_NAME").AsString(),
            "1\\030726\\Pay_roll_\\1A2B3C4D.rwa");
  EXPECT_EQ(Value("SB_MAIL_BOX", 1, "PR_NBR").AsInteger(), 42);

  // A description that is only a dot stays one component of the store.
  TrwReportResults dots;
  // Taken over as it stands, this text would be a step to the parent folder in the stored path, so
  // the name must hold "_" in its place.
  dots.Descr = "..";
  Result(dots, VmrGroupTag(1, group));
  Sort(dots);
  EXPECT_EQ(Value("SB_MAIL_BOX_CONTENT", 2, "FILE_NAME").AsString(), "1\\030726\\_\\1A2B3C4E.rwa");
}

TEST_F(VmrSorting, PerContentOptionRows) {
  const int32_t group = Group(0, "N");
  TrwReportResults set;
  TrwReportResult* report = Result(set, VmrGroupTag(1, group));
  // Bits 0, 3 and 31 should come out as the text "0,3,31". The unsigned 1u matters for the highest
  // bit, which a signed int has no room for as a positive value.
  report->Layers = (1u << 0) | (1u << 3) | (1u << 31);
  report->PagesInfo().Add();
  report->PagesInfo().Items(0)->SimplexPageCount = 2;
  report->PagesInfo().Items(0)->DuplexPageCount = 1;
  TrwReportResult* ascii = Result(set, VmrGroupTag(1, group));
  ascii->ReportType = TReportType::rtASCIIFile;
  ascii->FileName = "out.txt";
  Result(set, VmrEmployeeTag(1, group, 77, "secret", "ee@x.test"));
  // With an empty password and address no PASSWORD or EMAIL row is written, but the employee
  // number still is.
  Result(set, VmrEmployeeTag(1, group, 78, "", ""));
  Sort(set);

  // (content, tag) -> value as text
  std::map<std::pair<int32_t, AnsiString>, AnsiString> rows;
  for (int32_t key = 1; key <= 60; ++key) {
    const Variant content = Value("SB_MAIL_BOX_OPTION", key, "SB_MAIL_BOX_CONTENT_NBR");
    // Options of the box itself have no content number and are left out of the comparison.
    if (content.IsNull()) continue;
    const Variant text = Value("SB_MAIL_BOX_OPTION", key, "OPTION_STRING_VALUE");
    const Variant number = Value("SB_MAIL_BOX_OPTION", key, "OPTION_INTEGER_VALUE");
    rows[{content.AsInteger(), Value("SB_MAIL_BOX_OPTION", key, "OPTION_TAG").AsString()}] =
        text.IsNull() ? number.AsString() : text.AsString();
  }
  using Row = std::pair<std::pair<int32_t, AnsiString>, AnsiString>;
  // Comparing the whole map also proves absence: contents without page information get no
  // SIMPLEX_PAGES or DUPLEX_PAGES row, and only the ASCII result has a file name row.
  const std::map<std::pair<int32_t, AnsiString>, AnsiString> expected{
      Row{{1, "LAYERS"}, "0,3,31"},
      Row{{1, "REPORT_TYPE"}, "1"},
      Row{{1, "SIMPLEX_PAGES"}, "2"},
      Row{{1, "DUPLEX_PAGES"}, "1"},
      Row{{2, "LAYERS"}, ""},
      Row{{2, "REPORT_TYPE"}, "3"},
      Row{{2, "VMR_ASCII_FILE_NAME"}, "out.txt"},
      Row{{3, "LAYERS"}, ""},
      Row{{3, "REPORT_TYPE"}, "1"},
      Row{{3, "PASSWORD"}, "secret"},
      Row{{3, "EMAIL"}, "ee@x.test"},
      Row{{3, "EE_NBR"}, "77"},
      Row{{4, "LAYERS"}, ""},
      Row{{4, "REPORT_TYPE"}, "1"},
      Row{{4, "EE_NBR"}, "78"}};
  EXPECT_EQ(rows, expected);
  // Two simplex pages and one duplex page add up to 3.
  EXPECT_EQ(Value("SB_MAIL_BOX_CONTENT", 1, "PAGE_COUNT").AsInteger(), 3);
  EXPECT_EQ(Value("SB_MAIL_BOX_CONTENT", 2, "PAGE_COUNT").AsInteger(), 0);
  // Events name numbers and barcodes, never the tag or the password.
  for (const AnsiString& e : events) EXPECT_EQ(e.find("secret"), AnsiString::npos) << e;
}

TEST_F(VmrSorting, AutoReleaseWithFlagsAndEvents) {
  // Three top groups cover the outcomes: release with the blocking option set, release without it,
  // and type N, which is not released.
  const int32_t blocking = Group(0, "N", "I");
  world->Insert(1, "CL_MAIL_BOX_GROUP_OPTION",
                {{"CL_MAIL_BOX_GROUP_NBR", Variant(blocking)},
                 {"OPTION_TAG", Variant(AnsiString("VMR_BLOCK_AUTO_EMAIL_VOUCHERS"))},
                 {"OPTION_STRING_VALUE", Variant(AnsiString("Y"))}});
  const int32_t open = Group(0, "N", "I");
  const int32_t held = Group(0, "N", "N");
  std::vector<std::pair<int32_t, int32_t>> released;
  // The recorder stands in for the real release, so only the box numbers and flags passed on are
  // checked here.
  SetVmrTreeRoutines([&](int32_t box, int32_t flags) { released.emplace_back(box, flags); },
                     nullptr);
  TrwReportResults set;
  for (int32_t g : {blocking, open, held}) Result(set, VmrGroupTag(1, g));
  Sort(set);
  const int32_t b1 = BoxOf(blocking), b2 = BoxOf(open), b3 = BoxOf(held);
  // The blocking option takes 4 off the flags, giving 10 instead of 14. The held box is missing
  // because its type is N.
  EXPECT_EQ(released, (std::vector<std::pair<int32_t, int32_t>>{{b1, 10}, {b2, 14}}));
  const std::string barcodes =
      std::to_string(b1) + "," + std::to_string(b2) + "," + std::to_string(b3);
  ASSERT_EQ(events.size(), 7u);
  // The thread's number differs from run to run, so the prefix is cut from the first event. In "I
  // ThId 12: Filled" the colon is at 9, and nine characters from position 2 give "ThId 12: " with
  // its blank.
  const std::string thread = events[0].substr(2, events[0].find(':') - 2 + 2);
  EXPECT_EQ(thread.rfind("ThId ", 0), 0u);
  const std::vector<std::string> expected{"I " + thread + "Filled boxes " + barcodes,
                                          "I " + thread + "Autoreleasing boxes " + barcodes,
                                          "I " + thread + "Located top boxes " + barcodes,
                                          "I " + thread + "Releasing top box " + std::to_string(b1),
                                          "I " + thread + "Releasing top box " + std::to_string(b2),
                                          "I " + thread + "Skipping top box " + std::to_string(b3) +
                                              ", release type N, required count 0",
                                          "I " + thread + "Exiting autorelease"};
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.end()), expected);
}

TEST_F(VmrSorting, FailingClientRollsBackAndDeletesEveryFileItStored) {
  const int32_t group = Group(0, "N");
  server.SetNow(zb::EncodeDate(2026, 3, 7) + 0.25);
  TrwReportResults set;
  Result(set, VmrGroupTag(1, group), "one");
  Result(set, VmrGroupTag(1, group), "two");
  Result(set, VmrGroupTag(1, group), "three");
  // The first two stores succeed and the third fails, so there are files to clean up at the moment
  // of failure.
  vmrRemote->FailStoreAfter = 2;
  EXPECT_THROW(Sort(set), zb::Exception);
  EXPECT_EQ(Count("SB_MAIL_BOX"), 0);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 0);
  // All three results are still in the set, including the two whose files had been stored, so the
  // same set can be sorted again below.
  EXPECT_EQ(set.Count(), 3);
  // Both files stored before the failure are deleted again: no orphan stays behind.
  EXPECT_EQ(vmrRemote->Stored, 2);
  // This set has no description, so that part of the path is empty and two backslashes meet. The
  // names end in the first two draws of the counter.
  EXPECT_FALSE(vmrRemote->FileDoesExist("1\\030726\\\\1A2B3C4D.rwa"));
  EXPECT_FALSE(vmrRemote->FileDoesExist("1\\030726\\\\1A2B3C4E.rwa"));
  // The flag of the client was given back.
  vmrRemote->FailStoreAfter = -1;
  EXPECT_TRUE(Sort(set));
}

TEST_F(VmrSorting, EngineSubmitsStreamsAndCleansBoxes) {
  const int32_t group = Group(0, "N");
  RegisterVmrEngineModule(*Mainboard()->ModuleRegister());
  Ref<IqxVmrEngine> engine = ContextVmrEngine();
  ASSERT_TRUE(engine != nullptr);
  TrwReportResults set;
  Result(set, VmrGroupTag(1, group));
  Result(set, VmrGroupTag(1, group));
  Ref<zb::IQxDualStream> stream = set.SaveToStream();
  // The second reference keeps the original stream alive. Otherwise its memory could be used again
  // for the new stream, and comparing the two addresses would prove nothing.
  const Ref<zb::IQxDualStream> given = stream;
  ASSERT_TRUE(engine->SubmitResultsStream(stream));
  EXPECT_NE(stream.get(), given.get());
  // The stream handed back holds the results that were not filed. Both were filed here, so it
  // reads back as an empty set.
  EXPECT_EQ(TrwReportResults::CreateFromStream(stream)->Count(), 0);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 2);

  // Nothing to do for no box, and an untouched box when every file is there.
  const int32_t commits = server.Commits();
  engine->RemoveMissingMailBoxContent({});
  EXPECT_EQ(server.Commits(), commits);
  engine->RemoveMissingMailBoxContent({BoxOf(group)});
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 2);
  // Each of the two contents has its LAYERS and REPORT_TYPE rows, which makes four. The cleaning
  // must not touch them while the files exist.
  EXPECT_EQ(Count("SB_MAIL_BOX_OPTION", "SB_MAIL_BOX_CONTENT_NBR is not null"), 4);
}

TEST_F(VmrSorting, ContentWhoseFileIsGoneIsRemovedWithItsOptions) {
  const int32_t box = Box(method, media);
  const int32_t kept = AddContent(box, {});
  const int32_t gone = AddContent(box, {});
  // An option row of the box older than the box's own first version.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "VMR_PRINT_LOCATIONS",
         Variant::Null(), Variant(AnsiString("Front")));
  server.Update(0, "SB_MAIL_BOX", box,
                {{"EFFECTIVE_DATE", Variant::Date(zb::EncodeDate(2025, 6, 1))}});
  // The option just added has the highest key. Keys count up from 1 without gaps here, so the
  // number of rows is also that key.
  const int64_t lastOption = Count("SB_MAIL_BOX_OPTION");
  // January 2 lies before the June 1 given to the box, so the box's own date is too late to cover
  // this option.
  server.Update(0, "SB_MAIL_BOX_OPTION", int32_t(lastOption),
                {{"EFFECTIVE_DATE", Variant::Date(zb::EncodeDate(2025, 1, 2))}});
  // Only the file goes, while the content row stays behind. That mismatch is what the engine has
  // to find.
  vmrRemote->DeleteFile(Value("SB_MAIL_BOX_CONTENT", gone, "FILE_NAME").AsString());

  Ref<TqxVmrEngine> engine = zb::Construct<TqxVmrEngine>();
  engine->RemoveMissingMailBoxContent({box + 100, box});  // an unknown box changes nothing
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT"), 1);
  EXPECT_EQ(Count("SB_MAIL_BOX_CONTENT", "SB_MAIL_BOX_CONTENT_NBR = " + std::to_string(kept)), 1);
  EXPECT_EQ(Count("SB_MAIL_BOX_OPTION", "SB_MAIL_BOX_CONTENT_NBR = " + std::to_string(gone)), 0);
  // The kept content still has its four option rows, so the removal went by content number and not
  // by box.
  EXPECT_EQ(Count("SB_MAIL_BOX_OPTION", "SB_MAIL_BOX_CONTENT_NBR = " + std::to_string(kept)), 4);
  // The box's own option belongs to no content and must survive the removal.
  EXPECT_EQ(Count("SB_MAIL_BOX_OPTION", "OPTION_TAG = 'VMR_PRINT_LOCATIONS'"), 1);
  // The box is re-dated as of its oldest option row: the one grouped request names it.
  bool redated = false;
  for (const FakeNamedCall& call : server.NamedCalls())
    redated = redated || call.name == "SB_MAIL_BOX;GenericSelect2CurrentWithConditionGrouped";
  EXPECT_TRUE(redated);
}

}  // namespace
}  // namespace qx::test
