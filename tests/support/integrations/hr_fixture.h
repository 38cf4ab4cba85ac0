#pragma once
// The HR link's tests over the fake database server: the generated dictionary on the fake
// (the hand-written tables widened), the generic selects of the mail room's test support,
// change logging on, the server clock at 1 December 2023, every client table's generator
// ("<TABLE>_GEN") started above the numbers a test's rows use, and a PayrollWorld to write rows
// with.
//
// Named requests added for the HR link (test-only SQL for the fake's SQLite store):
//   GenericSelect (macros Columns, TableName): SELECT <Columns> FROM <TableName>; a
//       TableName of the form "<LOG> T2, <TABLE> T1 WHERE <TABLE>_NBR = T2.RECORD_NBR AND
//       T1.EFFECTIVE_DATE = T2.EFFECTIVE_DATE AND T1.CREATION_DATE = T2.CREATION_DATE AND
//       T2.TABLE_NAME = '<TABLE>' AND CHANGE_LOG_NBR >= <n>" (Columns "T1.*,
//       T2.CHANGE_LOG_NBR") joins the log with every stored version of the table, ordered by
//       CHANGE_LOG_NBR; any other shape with " T1 " or " T2" in it is refused.
//   HrTestVersions (macros TableName; param RecordNbr): every stored version of the record,
//       in the order written (the tests read what was written with it).

#include <memory>

#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

class HROnFakeDB : public DictionaryOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stored versions of a record of a client table, in the order written.
  Ref<TqxClientDataSet> Versions(const AnsiString& table, int32_t number);
  // The change-log rows of client 1 in order, as "TABLE:RECORD".
  std::vector<AnsiString> ChangeLog();

  std::unique_ptr<PayrollWorld> world;
};

// Every client table's generator is started here.
inline constexpr int32_t kHrFirstGeneratedNumber = 5000;

}  // namespace qx::test
