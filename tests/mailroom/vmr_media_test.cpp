// Media types: the paper codes, the cover letter and a mail box's contents read back as
// report results.
#include "mailroom/model/vmr_media.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "classlib/util/date_utils.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Installs the framework environment while the program's constants are initialised. The two plain
// tests and the fixture's tests share it.
const bool kVmrMediaEnv = InstallFrameworkEnvironment();

using zb::Variant;

// The codes are one text: entries parted by carriage returns, each a name, a tab and a single
// character.
TEST(VmrPaperCodes, ThirtyEightNamedCodesInTheirOrder) {
  const AnsiString& text = VmrPaperCodes();
  std::vector<AnsiString> lines;
  size_t start = 0;
  // The condition both searches and stores the position, and start then skips the separator. The
  // last entry has no separator after it, so the loop leaves it over and it is added below.
  for (size_t end; (end = text.find('\r', start)) != AnsiString::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(text.find('\n'), AnsiString::npos);
  EXPECT_EQ(lines.front(), "Check Legal Top Stub 2/Up\tB");
  EXPECT_EQ(lines[18], "1099R Copy D\tO");  // the right column follows the left one
  EXPECT_EQ(lines.back(), "Custom 9\t9");
  std::set<char> codes;
  for (const AnsiString& line : lines) {
    // From the tab to the end must be exactly two characters, the tab and the code. This is what
    // lets the next line take the last character as the code.
    ASSERT_EQ(line.size() - line.find('\t'), 2u) << line;
    codes.insert(line.back());
  }
  // A set drops duplicates, so 38 members from 38 lines means that no code is used twice.
  EXPECT_EQ(codes.size(), 38u) << "every code once";
  // Names come back exactly as stored, the doubled "&&" included. A code that is not in the list,
  // here 'A', gives an empty name, not an error.
  struct Case {
    char code;
    const char* name;
  } cases[] = {{'&', "Check Letter Bottom Stub - F&F"},
               {']', "1099 M Pressure Sealed && Fullfillment"},
               {'U', "Letter Plain"},
               {'P', "Pickup Sheet"},
               {'1', "DHL label #1239"},
               {'A', ""}};
  for (const Case& c : cases) EXPECT_EQ(VmrPaperCodeName(c.code), c.name) << c.code;
}

// A part that is missing or impossible falls back to its default, and so do the parts after it.
// Month 13 in "20241340" gives 1 January 2024, while day 31 in "20240231" keeps February and gives
// its first day. An empty text gives 1 January 1990.
TEST(VmrEventDates, YearMonthDayWithDefaults) {
  struct Case {
    const char* text;
    int year, month, day;
  } cases[] = {{"20240315", 2024, 3, 15}, {"2024    ", 2024, 1, 1}, {"2024", 2024, 1, 1},
               {"202412", 2024, 12, 1},   {"", 1990, 1, 1},         {"20241340", 2024, 1, 1},
               {"20240231", 2024, 2, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(VmrEventDate(c.text), zb::EncodeDate(c.year, c.month, c.day)) << c.text;
}

// Holds one employee who can get results by e-mail, one who cannot, and two paper media. The
// grouped one brings a cover letter with it, the separated one does not.
class VmrMedia : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    world->ServiceBureau();
    world->Client();
    company = world->Company();
    // The password is stored with blanks around it, so the tests can show that they are trimmed
    // from the tag.
    withMail = world
                   ->PersonWithEmployees({company}, "1234",
                                         {{"WEB_PASSWORD", Variant(AnsiString(" pw "))},
                                          {"E_MAIL_ADDRESS", Variant(AnsiString("e@x.test"))}})
                   .employees[0];
    // Has neither password nor address, so this employee's results stay among those of the box.
    withoutMail = world->PersonWithEmployees({company}, "77").employees[0];
    grouped = DefineMedia("TVmrGroupedPaperMediaType");
    separated = DefineMedia("TVmrSeparatedPaperMediaType");
  }

  // Goes the way the application's objects require: find the box's row, build its medium from it,
  // then read the contents through both. The result is null for a box without contents.
  Ref<TrwReportResults> Read(int32_t box) {
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    Ref<TVmrMediaType> medium = CreateBoxMedia(row);
    return ReadMailBoxResults(*medium, row);
  }

  // The CONDITION of the last employee query.
  AnsiString EmployeeCondition() {
    AnsiString condition;
    // Later calls overwrite earlier ones, which leaves the last condition. An empty result means
    // that the query was not sent.
    for (const FakeNamedCall& call : server.NamedCalls())
      if (call.name == "GenericSelect2CurrentWithCondition")
        condition = FakeMacro(call.macros, "CONDITION");
    return condition;
  }

  int32_t company = 0;
  int32_t withMail = 0;
  int32_t withoutMail = 0;
  int32_t grouped = 0;
  int32_t separated = 0;
};

// Three contents go in as A, B, C and come out as A, C, B, because results that can be e-mailed to
// an employee are moved behind those of the box.
TEST_F(VmrMedia, CoverLetterFirstThenContentsThenEmployeeResults) {
  const int32_t box = Box(1, grouped, {{"SY_COVER_LETTER_REPORT_NBR", Variant(55)}});
  // The report yields two results, so the contents start at index 2 of the set.
  rwEngine->Script(55, "S", {{"Cover", "cover", ""}, {"Cover page 2", "cover2", ""}});
  Content a;
  a.jobDescr = "Quarter end";
  a.repDescr = "A";
  a.eventDate = "2024";  // a year only
  a.coNbr = 7;
  a.prNbr = 9;
  a.mediaType = "P";
  a.reportType = 3;
  // A list of layer numbers, which is read into a bit mask: "1,3" sets bits 1 and 3, the value 10.
  a.layers = "1,3";
  a.simplex = 2;
  a.duplex = 1;
  a.bytes = "aaa";
  Content b;
  b.repDescr = "B";
  b.eeNbr = withMail;
  b.bytes = "bbb";
  Content c;
  c.repDescr = "C";
  c.eeNbr = withoutMail;  // no web password: stays with the box
  // The content numbers are kept because they come back as the Tag of the results.
  const int32_t contentA = AddContent(box, a);
  const int32_t contentB = AddContent(box, b);
  AddContent(box, c);

  Ref<TrwReportResults> results = Read(box);
  ASSERT_TRUE(results);
  std::vector<AnsiString> names;
  for (int32_t i = 0; i < results->Count(); ++i) names.push_back(results->GetItem(i)->ReportName);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Cover", "Cover page 2", "A", "C", "B"}));

  const TrwReportResult& ra = *results->GetItem(2);
  EXPECT_EQ(ra.ReportType, TReportType(3));
  EXPECT_EQ(ra.MediaType, 'P');
  EXPECT_EQ(ra.Layers, (1u << 1) | (1u << 3));
  EXPECT_EQ(ra.VmrJobDescr, "Quarter end");
  EXPECT_EQ(ra.VmrCoNbr, 7);
  EXPECT_EQ(ra.VmrPrNbr, 9);
  EXPECT_EQ(ra.VmrEeNbr, 0);
  EXPECT_EQ(ra.VmrEventDate, zb::EncodeDate(2024, 1, 1));
  ASSERT_EQ(ra.PagesInfo().Count(), 1);
  EXPECT_EQ(ra.PagesInfo().Items(0)->SimplexPageCount, 2);
  EXPECT_EQ(ra.PagesInfo().Items(0)->DuplexPageCount, 1);
  // The tag ties a result to its stored row. The employee marking is kept apart from it, in
  // VmrTag, which is empty here because A has no employee.
  EXPECT_EQ(ra.Tag, std::to_string(contentA));
  EXPECT_EQ(ra.VmrTag, "");
  EXPECT_EQ(MailroomStreamBytes(ra.Data), "aaa");

  const TrwReportResult& rc = *results->GetItem(3);
  EXPECT_EQ(rc.VmrEeNbr, withoutMail);
  EXPECT_EQ(rc.VmrTag, "");
  // C sets no event date, so this is the default of Content and not a fallback for a missing date.
  EXPECT_EQ(rc.VmrEventDate, zb::EncodeDate(2024, 3, 15));

  const TrwReportResult& rb = *results->GetItem(4);
  EXPECT_EQ(rb.Tag, std::to_string(contentB));
  EXPECT_EQ(rb.VmrEeNbr, withMail);
  // Employee number, code, web password and address, in this order and parted by semicolons. The
  // stored " pw " appears as "pw".
  EXPECT_EQ(rb.VmrTag, std::to_string(withMail) + ";1234;pw;e@x.test") << "trimmed parts";
  EXPECT_EQ(MailroomStreamBytes(rb.Data), "bbb");

  // Both employees are asked about in one query. The password and address tests are part of the
  // condition, so the one without them is left out by the query.
  EXPECT_EQ(EmployeeCondition(),
            "t2.WEB_PASSWORD <> '' and t2.E_MAIL_ADDRESS <> '' and "
            "t1.EE_NBR in (" +
                std::to_string(withMail) + "," + std::to_string(withoutMail) + ")");
  // The cover letter runs as a report group of its own, with a single report in it.
  ASSERT_EQ(rwEngine->Groups.size(), 1u);
  const auto& cover = rwEngine->Groups[0];
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0].nbr, 55);
  EXPECT_EQ(cover[0].level, "S");
  ASSERT_EQ(cover[0].params.size(), 3u);
  EXPECT_EQ(cover[0].params[0].first, "SbMailBoxNbr");
  EXPECT_EQ(cover[0].params[0].second.AsInteger(), box);
  EXPECT_EQ(cover[0].params[1].first, "Clients");
  EXPECT_EQ(cover[0].params[2].first, "Companies");
}

// Every field of each result, one line per result.
std::vector<std::string> VmrMediaSnapshot(const Ref<TrwReportResults>& results) {
  std::vector<std::string> lines;
  // A box without contents has no result set, and no lines stand for it, so such a box can be
  // compared like the others.
  if (!results) return lines;
  for (int32_t i = 0; i < results->Count(); ++i) {
    const TrwReportResult& r = *results->GetItem(i);
    // Looks at the first page entry alone. A result without page entries shows "-" in place of the
    // counts.
    const TrwResPageInfo* pages = r.PagesInfo().Count() ? r.PagesInfo().Items(0) : nullptr;
    lines.push_back(r.ReportName + "|" + std::to_string(int(r.ReportType)) + "|" +
                    std::string(1, r.MediaType) + "|" + std::to_string(r.Layers) + "|" +
                    r.VmrJobDescr + "|" + std::to_string(r.VmrCoNbr) + "|" +
                    std::to_string(r.VmrPrNbr) + "|" + std::to_string(r.VmrEeNbr) + "|" +
                    std::to_string(r.VmrEventDate) + "|" +
                    (pages ? std::to_string(pages->SimplexPageCount) + "/" +
                                 std::to_string(pages->DuplexPageCount)
                           : "-") +
                    "|" + r.Tag + "|" + r.VmrTag + "|" + MailroomStreamBytes(r.Data));
  }
  return lines;
}

// Reads each box twice, first by its own queries and then from rows fetched ahead for all boxes.
// The first pass is the reference for the second, so the test does not depend on what the single
// fields hold.
TEST_F(VmrMedia, ReadAheadOfManyBoxesGivesTheSameResultsWithoutRequestsPerBox) {
  const int32_t first = Box(1, grouped, {{"SY_COVER_LETTER_REPORT_NBR", Variant(55)}});
  const int32_t second = Box(1, separated);
  // A box without contents is among those read ahead, since finding no rows in memory must not
  // lead to a new query.
  const int32_t empty = Box(1, separated);
  rwEngine->Script(55, "S", {{"Cover", "cover", ""}});
  // Set for the first box alone, so an option read ahead must not show up in the second one.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(first)}}, "PM1#STUFF_W2",
         Variant::Null(), Variant(AnsiString("Y")));
  Content a;
  a.jobDescr = "Quarter end";
  a.repDescr = "A long report name";
  a.eventDate = "20240315";
  // A ten-digit number that still fits a signed 32-bit integer, whose limit is 2147483647.
  a.coNbr = 1234567890;
  a.prNbr = 9;
  a.mediaType = "P";
  a.reportType = 3;
  // Bits 0 and 31 are the two ends of a 32-bit mask.
  a.layers = "0,31";
  a.simplex = 2;
  a.duplex = 1;
  a.bytes = "aaa";
  Content b;
  b.repDescr = "B";
  b.eeNbr = withMail;
  b.bytes = "bbb";
  Content c;
  c.repDescr = "C";
  c.eeNbr = withoutMail;
  // The boxes take turns, so their rows are mixed in content order and reading ahead has to part
  // them by box.
  AddContent(first, a);
  AddContent(second, b);
  AddContent(first, c);
  AddContent(second, a);

  std::map<int32_t, std::vector<std::string>> plain;
  std::map<int32_t, AnsiString> plainStuffing;
  for (int32_t box : {first, second, empty}) {
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    Ref<TVmrMediaType> medium = CreateBoxMedia(row);
    plain[box] = VmrMediaSnapshot(ReadMailBoxResults(*medium, row));
    // The stuffing instruction exists for paper media, hence the cast. A medium of another kind
    // would simply have no entry in the map.
    if (auto* paper = dynamic_cast<TVmrPaperMedia*>(medium.get()))
      plainStuffing[box] = paper->GetStuffingInstruction();
  }
  // The first box has its cover letter and two contents, the second has two contents and no cover
  // letter. These counts keep the comparison below from passing on empty lists.
  ASSERT_EQ(plain[first].size(), 3u);
  ASSERT_EQ(plain[second].size(), 2u);
  EXPECT_TRUE(plain[empty].empty());
  EXPECT_EQ(plainStuffing[first], "Checks - DO NOT Staff, W2 - Staff, 1099 - DO NOT Staff");

  // The object must outlive the loop, because the boxes' rows are served from it while it exists.
  TVmrBoxesReadAhead ahead({first, second, empty}, true);
  for (int32_t box : {first, second, empty}) {
    SCOPED_TRACE(box);
    TddTable& row = OpenOnRow("SB_MAIL_BOX", box);
    // Counted after the box's own row has been opened, so that step's requests do not matter. From
    // here on, building the medium, reading the contents and asking for the stuffing must add
    // none.
    const int64_t before = server.Requests();
    Ref<TVmrMediaType> medium = CreateBoxMedia(row);
    EXPECT_EQ(VmrMediaSnapshot(ReadMailBoxResults(*medium, row)), plain[box]);
    if (auto* paper = dynamic_cast<TVmrPaperMedia*>(medium.get())) {
      EXPECT_EQ(paper->GetStuffingInstruction(), plainStuffing[box]);
    }
    EXPECT_EQ(server.Requests(), before) << "the box's rows come from memory";
  }
}

// The bureau's own report wins over the system's when a box has both: 12 and 55 give report 12 of
// level "B", 55 alone gives level "S".
TEST_F(VmrMedia, CoverLetterReportByBoxColumns) {
  struct Case {
    int32_t sbReport, syReport;
    int32_t nbr;  // 0: no report added
    const char* level;
  } cases[] = {{12, 55, 12, "B"}, {0, 55, 55, "S"}, {0, 0, 0, ""}};
  std::vector<int32_t> boxes;
  for (const Case& c : cases) {
    PayrollWorld::Values values;
    // A zero in the table means that the column is not written at all.
    if (c.sbReport) values.emplace_back("SB_COVER_LETTER_REPORT_NBR", Variant(c.sbReport));
    if (c.syReport) values.emplace_back("SY_COVER_LETTER_REPORT_NBR", Variant(c.syReport));
    boxes.push_back(Box(1, grouped, values));
  }
  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
  for (size_t i = 0; i < std::size(cases); ++i) {
    TddTable& row = OpenOnRow("SB_MAIL_BOX", boxes[i]);
    Ref<TVmrMediaType> medium = CreateBoxMedia(row);
    medium->GetCoverLetterReport(row, *params);
    // Each call opens one group, even when the box names no report and the group stays empty, so
    // the group's index follows the case's.
    ASSERT_EQ(rwEngine->Groups.size(), i + 1);
    if (cases[i].nbr == 0) {
      EXPECT_TRUE(rwEngine->Groups[i].empty());
    } else {
      ASSERT_EQ(rwEngine->Groups[i].size(), 1u);
      EXPECT_EQ(rwEngine->Groups[i][0].nbr, cases[i].nbr);
      EXPECT_EQ(rwEngine->Groups[i][0].level, cases[i].level);
    }
  }
  // A failed add still ends the group.
  rwEngine->FailNextAdd("no such report");
  TddTable& row = OpenOnRow("SB_MAIL_BOX", boxes[0]);
  // The medium is a temporary that lives to the end of the statement, long enough for the call.
  // The error has to reach the caller.
  EXPECT_THROW(CreateBoxMedia(row)->GetCoverLetterReport(row, *params), zb::Exception);
  // Zero open groups shows that the group was closed on the way out, so later reports do not land
  // in it.
  EXPECT_EQ(rwEngine->OpenGroups, 0);
}

TEST_F(VmrMedia, SeparatedPaperHasNoCoverLetterAndAnEmptyBoxNoSet) {
  // The box does name a cover letter, and the report is scripted, so its absence comes from the
  // medium and not from missing data.
  const int32_t box = Box(1, separated, {{"SY_COVER_LETTER_REPORT_NBR", Variant(55)}});
  rwEngine->Script(55, "S", {{"Cover", "cover", ""}});
  Content a;
  a.repDescr = "A";
  AddContent(box, a);
  Ref<TrwReportResults> results = Read(box);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->Count(), 1);
  EXPECT_EQ(results->GetItem(0)->ReportName, "A");
  EXPECT_TRUE(rwEngine->Groups.empty());
  EXPECT_EQ(EmployeeCondition(), "") << "no employee, no employee query";

  // The answer is null, not an empty set, so callers have to check for it before counting.
  EXPECT_FALSE(Read(Box(1, grouped))) << "no content rows: no result set at all";
}

TEST_F(VmrMedia, ManyEmployeesSwitchTheEmployeeCondition) {
  // A box of n contents of n different employees, all of one stored file.
  vmrRemote->PutFile("same.rwa", "x");
  // The list of employee numbers is used up to 13999 of them. From 14000 on the condition takes in
  // all employees, "t1.EE_NBR > 0", in place of the list.
  struct Case {
    int n;
    const char* conditionEnd;
  } cases[] = {{13999, ",13999)"}, {14000, "t1.EE_NBR > 0"}};
  for (const Case& c : cases) {
    // The handler stands in for the box's content query and makes up the rows, which avoids
    // storing thousands of contents. It takes its own copy of n.
    server.SetNamedQueryHandler(
        "VmrSbMailBoxContents",
        [n = c.n](TFakeDBConnection&, const FakeSchema&, const FakeNamedCall&) {
          Ref<zb::TZBKbmMemDataSet> rows = zb::Construct<zb::TZBKbmMemDataSet>();
          rows->FieldDefs().Add("SB_MAIL_BOX_CONTENT_NBR", zb::TFieldType::ftInteger);
          rows->FieldDefs().Add("FILE_NAME", zb::TFieldType::ftString, 40);
          rows->FieldDefs().Add("REP_DESCR", zb::TFieldType::ftString, 40);
          rows->FieldDefs().Add("EE_NBR", zb::TFieldType::ftInteger);
          rows->CreateDataSet();
          // Numbers from 1 to n serve as both content and employee, so the real employee withMail
          // is among them at some place before the end.
          for (int i = 1; i <= n; ++i)
            rows->AppendRecord({Variant(i), Variant(AnsiString("same.rwa")),
                                Variant(AnsiString("R")), Variant(i)});
          return rows;
        });
    Ref<TrwReportResults> results = Read(Box(1, grouped));
    ASSERT_TRUE(results);
    EXPECT_EQ(results->Count(), c.n);
    const AnsiString condition = EmployeeCondition();
    // Without this check a shorter condition would make the subtraction below wrap round to a huge
    // position.
    ASSERT_GE(condition.size(), std::strlen(c.conditionEnd));
    EXPECT_EQ(condition.substr(condition.size() - std::strlen(c.conditionEnd)), c.conditionEnd);
    // The employee with a web password and an address comes last, marked for e-mail.
    EXPECT_EQ(results->GetItem(c.n - 1)->VmrEeNbr, withMail);
    // In the 14000 case the query also returns employees by the broad condition, and the marking
    // must still find the right one.
    EXPECT_NE(results->GetItem(c.n - 1)->VmrTag, "");
  }
}

}  // namespace
}  // namespace qx::test
