// The fake database's connection reuses the statements it prepared: each use binds its own
// values, a failed use gives its statement back, a schema change is seen, received SQL never
// gets a statement prepared without the authorizer, and more texts than it keeps still run.
#include <gtest/gtest.h>

#include <string>

#include "support/data/fake_db_store.h"

namespace qx::test {
namespace fake_db_statements_test {

using zb::Variant;

class FakeDBStatements : public testing::Test {
 protected:
  void SetUp() override {
    store.AddClient(1);
    connection().Exec("CREATE TEMP TABLE KEPT_ROWS (A INTEGER, B TEXT)");
    // The same INSERT twice: the second use binds its own values.
    connection().Exec("INSERT INTO KEPT_ROWS VALUES (?, ?)", {Variant(1), Variant("one")});
    connection().Exec("INSERT INTO KEPT_ROWS VALUES (?, ?)", {Variant(2), Variant("two")});
  }
  TFakeDBConnection& connection() { return store.Connection(1); }
  // The B values of the rows whose A is a, in storage order.
  std::string Bs(const std::vector<Variant>& binds) {
    Ref<zb::TZBKbmMemDataSet> rows = connection().Query(
        "SELECT B FROM KEPT_ROWS WHERE A = ? OR ? IS NULL ORDER BY A", binds, nullptr, false);
    std::string out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out += (out.empty() ? "" : ",") + rows->Field(0)->AsString();
    return out;
  }

  TFakeDBStore store;
};

TEST_F(FakeDBStatements, EachUseBindsItsOwnValues) {
  EXPECT_EQ(Bs({Variant(1), Variant(1)}), "one");
  EXPECT_EQ(Bs({Variant(2), Variant(2)}), "two");
  EXPECT_EQ(Bs({Variant(3), Variant::Null()}), "one,two");
  // Too few values: refused, and the statement is free again for the next use.
  EXPECT_THROW(Bs({Variant(1)}), EFakeDatabaseError);
  EXPECT_EQ(Bs({Variant(2), Variant(2)}), "two");
}

TEST_F(FakeDBStatements, ReceivedSqlIsCheckedAlthoughTheTextWasKept) {
  const AnsiString sql = "SELECT B FROM KEPT_ROWS";
  EXPECT_EQ(connection().Query(sql, {}, nullptr, false)->RecordCount(), 2);
  // KEPT_ROWS is no table of the fake's schema: received, the same text is refused.
  EXPECT_THROW(connection().Query(sql, {}, nullptr, true), EFakeDatabaseError);
  EXPECT_THROW(connection().Query(sql, {}, nullptr, true), EFakeDatabaseError);
  EXPECT_EQ(connection().Query(sql, {}, nullptr, false)->RecordCount(), 2);
}

TEST_F(FakeDBStatements, AKeptStatementSeesALaterColumn) {
  const AnsiString sql = "SELECT * FROM KEPT_ROWS";
  EXPECT_EQ(connection().Query(sql, {}, nullptr, false)->FieldCount(), 2);
  connection().Exec("ALTER TABLE KEPT_ROWS ADD COLUMN C INTEGER DEFAULT 7");
  Ref<zb::TZBKbmMemDataSet> rows = connection().Query(sql, {}, nullptr, false);
  ASSERT_EQ(rows->FieldCount(), 3);
  EXPECT_EQ(rows->Field(2)->AsInteger(), 7);
}

TEST_F(FakeDBStatements, MoreTextsThanAreKeptStillRun) {
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n < 300; ++n) {
      Ref<zb::TZBKbmMemDataSet> rows =
          connection().Query("SELECT " + std::to_string(n) + " + A AS V FROM KEPT_ROWS WHERE A = ?",
                             {Variant(2)}, nullptr, false);
      ASSERT_EQ(rows->RecordCount(), 1);
      ASSERT_EQ(rows->Field(0)->AsInteger(), n + 2) << round;
    }
}

}  // namespace fake_db_statements_test
}  // namespace qx::test
