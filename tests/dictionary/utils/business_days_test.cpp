// Business days of an agency on the shared system tables: weekends, federal holidays the
// agency pays on or not, its own closing days, date-times, and the tables' cursors.
#include "dictionary/utils/business_days.h"

#include "fake_dictionary_fixture.h"

namespace qx::test {
namespace {

using zb::TFieldType;
using zb::Variant;

zb::TDateTime D(int y, int m, int d) { return zb::EncodeDate(y, m, d); }

constexpr int32_t kAgency = 7, kOtherAgency = 8, kQuietAgency = 9;

class BusinessDays : public FakeDictionaryFixture {
 protected:
  void SetUp() override {
    FakeDictionaryFixture::SetUp();
    holidays = DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAYS();
    holidays->FieldDefs().Add("SY_GL_AGENCY_HOLIDAYS_NBR", TFieldType::ftInteger, 0);
    holidays->FieldDefs().Add("SY_GLOBAL_AGENCY_NBR", TFieldType::ftInteger, 0);
    holidays->FieldDefs().Add("HOLIDAY_DATE", TFieldType::ftDate, 0);
    holidays->FieldDefs().Add("HOLIDAY_RULE", TFieldType::ftString, 1);
    holidays->InternalOpen();
    // Agency 7 closes on 28 December 2026 and on 5 January 2027, but pays taxes on
    // 6 January 2027 (rule 3); agency 8's closing day on the 28th has no rule.
    int32_t nbr = 0;
    for (auto [agency, date, rule] : {std::tuple{kAgency, D(2026, 12, 28), Variant("1")},
                                      {kAgency, D(2027, 1, 5), Variant("2")},
                                      {kAgency, D(2027, 1, 6), Variant("3")},
                                      {kOtherAgency, D(2026, 12, 28), Variant::Null()}})
      holidays->AppendRecord({Variant(++nbr), Variant(agency), Variant::Date(date), rule});

    exceptions = DM_SYSTEM_MISC()->GetSY_GL_AGENCY_HOLIDAY_EXPS();
    exceptions->FieldDefs().Add("SY_GL_AGENCY_HOLIDAY_EXPS_NBR", TFieldType::ftInteger, 0);
    exceptions->FieldDefs().Add("SY_GLOBAL_AGENCY_NBR", TFieldType::ftInteger, 0);
    exceptions->FieldDefs().Add("FEDERAL_HOLIDAY_CODE", TFieldType::ftString, 1);
    exceptions->FieldDefs().Add("HOLIDAY_RULE", TFieldType::ftString, 1);
    exceptions->InternalOpen();
    // Agency 7 pays on Christmas (code 8) but not on New Year (code 1, rule 1); agency 8
    // pays on New Year.
    nbr = 0;
    for (auto [agency, code, rule] :
         {std::tuple{kAgency, "8", "3"}, {kAgency, "1", "1"}, {kOtherAgency, "1", "3"}})
      exceptions->AppendRecord({Variant(++nbr), Variant(agency), Variant(code), Variant(rule)});
  }

  TddTable* holidays = nullptr;
  TddTable* exceptions = nullptr;
};

struct Case {
  int32_t agency, count;
  zb::TDateTime from, expected;
  bool backwards;
};

TEST_F(BusinessDays, WalkTheAgencysCalendar) {
  // December 2026: 24 Thu (observed Christmas is Fri 25), 26-27 weekend, 28 Mon;
  // 1 January 2027 is a Friday.
  const Case cases[] = {
      {kQuietAgency, 0, D(2026, 12, 19), D(2026, 12, 21), false},  // Saturday -> Monday
      {kQuietAgency, 1, D(2026, 12, 24), D(2026, 12, 28), false},  // no exceptions: closed
      {kAgency, 1, D(2026, 12, 24), D(2026, 12, 25), false},       // pays on Christmas
      {kAgency, 2, D(2026, 12, 24), D(2026, 12, 29), false},       // own closing day 28th
      {kAgency, 0, D(2026, 12, 31), D(2026, 12, 31), false},
      {kAgency, 1, D(2026, 12, 31), D(2027, 1, 4), false},         // New Year, rule 1
      {kOtherAgency, 1, D(2026, 12, 31), D(2027, 1, 1), false},    // pays on New Year
      {kOtherAgency, 3, D(2026, 12, 24), D(2026, 12, 31), false},  // Null rule closes
      {kAgency, 1, D(2027, 1, 4), D(2027, 1, 6), false},           // 5th closed, 6th rule 3
      {kAgency, 1, D(2027, 1, 4) + 0.75, D(2027, 1, 6), false},    // a date-time
      {kAgency, 0, D(2027, 1, 5) + 0.5, D(2027, 1, 6), false},
      {kAgency, 1, D(2027, 1, 4), D(2026, 12, 31), true},    // back over New Year
      {kAgency, 3, D(2026, 12, 30), D(2026, 12, 24), true},  // 29, 28 closed, 25
      {kAgency, 0, D(2026, 12, 27) + 0.2, D(2026, 12, 25), true},
      {kQuietAgency, 0, D(2026, 12, 27), D(2026, 12, 24), true},
  };
  for (const Case& c : cases) {
    const zb::TDateTime got = c.backwards ? SubtractBusinessDays(c.agency, c.count, c.from)
                                          : AddBusinessDays(c.agency, c.count, c.from);
    EXPECT_EQ(got, c.expected) << "agency " << c.agency << ", " << c.count << " from "
                               << zb::DateTimeToStr(c.from) << (c.backwards ? " back" : "");
  }
}

TEST_F(BusinessDays, SearchesLeaveTheSharedCursorsWhereTheyWere) {
  holidays->SetRecNo(2);
  exceptions->SetRecNo(3);
  EXPECT_EQ(AddBusinessDays(kAgency, 5, D(2026, 12, 24)), D(2027, 1, 4));
  EXPECT_EQ(holidays->RecNo(), 2);
  EXPECT_EQ(exceptions->RecNo(), 3);
}

}  // namespace
}  // namespace qx::test
