/*
 * Checks the step from a raw HR audit value to a queued payroll update and on to the database.
 * ImportHRField cleans the texts, maps them in the open TMapSession and adds records to the queue
 * that HRUpdateRecords returns; ApplyHRUpdates writes the queue and empties it. The queue is
 * shared state that outlives a session, so the order matters: open a session, import, apply, and
 * only then let the session end. A separate test covers the layout of the error log.
 */
#include "integrations/hr/hr_field_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "integrations/hr/hr_definition.h"
#include "integrations/hr/hr_map_table.h"
#include "support/integrations/hr_fixture.h"
#include "support/integrations/xbase_files.h"

namespace qx::test {
namespace {

// The queued records as "TABLE.FIELD=value" (Null "<null>") joined by "; ".
AnsiString QueuedHRUpdates() {
  AnsiString shown;
  // Records are shown in queue order, so the expected texts also fix the order in which a label's
  // outputs are queued.
  for (const TUpdateRecord& u : HRUpdateRecords())
    shown += (shown.empty() ? "" : "; ") + u.Table + "." + u.Field + "=" +
             (u.NewValue.IsNull() ? AnsiString("<null>") : MapValueText(u.NewValue));
  return shown;
}

class HRFieldImportTest : public HROnFakeDB {
 protected:
  void SetUp() override {
    HROnFakeDB::SetUp();
    world->Client();
    company = world->Company({{"CUSTOM_COMPANY_NUMBER", "C1"}});
    PayrollWorld::Person p = world->PersonWithEmployees({company}, "42", {{"LAST_NAME", "Old"}});
    person = p.person;
    employee = p.employees[0];
    // Stored as 18 blanks and "10", while the DIVISION case imports a bare "10"; the import has to
    // bridge that difference to find the row.
    division = world->Insert(
        1, "CO_DIVISION",
        {{"CO_NBR", company}, {"CUSTOM_DIVISION_NUMBER", AnsiString(18, ' ') + "10"}});
    night = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", company}, {"NAME", "Night"}});
    day = world->Insert(1, "CO_SHIFTS", {{"CO_NBR", company}, {"NAME", "Day"}});
    server.SetNow(zb::EncodeDate(2024, 7, 1));
  }
  // Drains what a test left in the queue, so that it can't reach the next one. The test's session
  // has ended by now and applying may throw, which is ignored. The loop ends because
  // ApplyHRUpdates empties the queue even when it fails.
  void TearDown() override {
    while (!HRUpdateRecords().empty()) {
      try {
        ApplyHRUpdates();
      } catch (...) {
      }
    }
    HROnFakeDB::TearDown();
  }
  // Company, employee and date are fixed; the result tells whether anything was mapped.
  bool Import(const char* label, const char* oldValue, const char* newValue,
              const char* code = "") {
    return ImportHRField("C1", "       42", "", label, code, oldValue, newValue,
                         zb::EncodeDate(2024, 7, 1));
  }
  int32_t company = 0, person = 0, employee = 0, division = 0, night = 0, day = 0;
};

TEST_F(HRFieldImportTest, ValuesByLabel) {
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  struct Case {
    const char* label;
    const char* oldValue;
    const char* newValue;
    bool mapped;
    AnsiString queued;
  };
  // The order of the cleaning steps shows in the name: "MC_DONALD" becomes "Mc_donald" first and
  // "Mc donald" after that, so the "d" stays small although it ends up behind a blank.
  const Case cases[] = {
      {"LAST NAME", "", "", false, ""},                                // both empty
      {"LAST NAME", "Smith", "", true, "CL_PERSON.LAST_NAME=<null>"},  // emptied
      {"LAST NAME", "", "  MC_DONALD SMITH-JONES ", true,
       "CL_PERSON.LAST_NAME=Mc donald Smith-jones"},  // display case, then "_" a blank
      {"DIVISION", "", "10", true, "EE.CO_DIVISION_NBR=" + std::to_string(division)},
      {"NO SUCH LABEL", "a", "b", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + AnsiString(" ") + c.newValue);
    EXPECT_EQ(Import(c.label, c.oldValue, c.newValue), c.mapped);
    EXPECT_EQ(QueuedHRUpdates(), c.queued);
    for (const TUpdateRecord& u : HRUpdateRecords()) {
      EXPECT_EQ(u.KeyTables, (TMapNames{"CO", "EE"}));
      EXPECT_EQ(u.EffectiveDate, zb::EncodeDate(2024, 7, 1));
    }
    // Imports add to the queue; without this call the next case would also see the records of this
    // one.
    ApplyHRUpdates();
  }
  // Only a blank starts a new word: the letter after an apostrophe or an underscore stays small.
  EXPECT_EQ(HRDisplayCase("o'NEIL ANN_marie"), "O'neil Ann marie");
}

TEST_F(HRFieldImportTest, ShiftChangeKeysTheOldShiftRowOrTheNewShift) {
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  // No work-shift row of the old shift: the new shift's row is keyed.
  ASSERT_TRUE(Import("SHIFT DIFF", "Night", " Day "));
  // Guards the index [0] below; a fatal check is needed, as reading from an empty queue would be
  // undefined.
  ASSERT_FALSE(HRUpdateRecords().empty());
  EXPECT_EQ(HRUpdateRecords()[0].KeyTables, (TMapNames{"CO", "EE", "EE_WORK_SHIFTS"}));
  EXPECT_EQ(HRUpdateRecords()[0].KeyValues.back().AsInteger(), day);
  EXPECT_EQ(QueuedHRUpdates(), "EE_WORK_SHIFTS.CO_SHIFTS_NBR=" + std::to_string(day) +
                                   "; EE.AUTOPAY_CO_SHIFTS_NBR=" + std::to_string(day));
  ApplyHRUpdates();
  EXPECT_TRUE(HRUpdateRecords().empty());
}

TEST_F(HRFieldImportTest, ShiftChangeOfAnExistingWorkShiftKeysThatRow) {
  world->Insert(1, "EE_WORK_SHIFTS", {{"EE_NBR", employee}, {"CO_SHIFTS_NBR", night}});
  TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
  ASSERT_TRUE(Import("SHIFT DIFF", "Night ", "Day"));
  ASSERT_FALSE(HRUpdateRecords().empty());
  // The key is the old shift, because its row exists and is the one to change. Keying the new
  // shift would miss that row.
  EXPECT_EQ(HRUpdateRecords()[0].KeyValues.back().AsInteger(), night);
}

TEST_F(HRFieldImportTest, ApplyWritesAndEmptiesTheQueueAlsoOnFailure) {
  {
    TMapSession session(HRVexaMapTable(), zb::Construct<THRVexaDefinition>(), false);
    ASSERT_TRUE(Import("LAST NAME", "Old", "NEW"));
    ApplyHRUpdates();
    EXPECT_TRUE(HRUpdateRecords().empty());
    EXPECT_EQ(server.Value(1, "CL_PERSON", person, "LAST_NAME").AsString(), "New");
    ASSERT_TRUE(Import("LAST NAME", "New", "Other"));
  }
  // The engine's session has ended: applying fails, the queue is emptied all the same.
  EXPECT_ANY_THROW(ApplyHRUpdates());
  EXPECT_TRUE(HRUpdateRecords().empty());
}

TEST(HRImportLog, AppendsAStampLineAndTheText) {
  XBaseTempFolder dir;
  const std::string path = dir.Path("errors.log");
  LogImportError(path, "first\r\nsecond line");
  LogImportError(path, "again");
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string stars = "******************************";
  size_t pos = 0;
  for (const char* entry : {"first\r\nsecond line\r\n", "again\r\n"}) {
    // A stamp line is 29 stars, a blank, the time, a blank, 30 stars and a line end. The time
    // therefore starts 30 characters after pos, and the text begins 33 after end: one blank, 30
    // stars and two characters of line end.
    ASSERT_EQ(text.compare(pos, 30, stars.substr(1) + " "), 0) << text;
    const size_t end = text.find(" " + stars + "\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    zb::TDateTime stamp = 0;
    EXPECT_TRUE(zb::TryStrToDateTime(text.substr(pos + 30, end - pos - 30), stamp));
    pos = end + 33;
    ASSERT_EQ(text.compare(pos, strlen(entry), entry), 0) << text;
    pos += strlen(entry);
  }
  // Nothing may follow the last entry, and the second call must have appended rather than replaced
  // the first.
  EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace qx::test
