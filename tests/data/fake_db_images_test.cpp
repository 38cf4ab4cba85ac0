// Stores of the fake database server that take the same schema steps share the tables they
// create (a later store copies them in): each store still sees its own rows only, and a store
// that holds rows before a step keeps them.
#include <gtest/gtest.h>

#include "support/data/fake_db_server.h"

namespace qx::test {
namespace {

using zb::Variant;

// A client table and a system table that no other test teaches the fake.
std::vector<FakeTable> ImageTestTables() {
  FakeTable client{"FAKE_IMAGE_ROWS", 'C', false, {}};
  client.columns = {{"FAKE_IMAGE_ROWS_NBR", zb::TFieldType::ftInteger, 0, true},
                    {"LABEL", zb::TFieldType::ftString, 20, false}};
  FakeTable system{"FAKE_IMAGE_CODES", 'S', false, {}};
  system.columns = {{"FAKE_IMAGE_CODES_NBR", zb::TFieldType::ftInteger, 0, true},
                    {"CODE", zb::TFieldType::ftString, 4, false}};
  return {client, system};
}

// The hand-written CO with one column more.
std::vector<FakeTable> ImageTestWideCompany() {
  FakeTable co = *FindFakeTable("CO");
  co.columns.push_back({"FAKE_IMAGE_NOTE", zb::TFieldType::ftString, 10, false});
  return {co};
}

TEST(FakeDBImages, StoresTakingTheSameStepsSeeOnlyTheirOwnRows) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TFakeDBServer server({1, 2});
    EXPECT_EQ(server.LearnTables(ImageTestTables()), 2);
    EXPECT_EQ(server.WidenTables(ImageTestWideCompany()), 1);
    // Fresh: no rows from the rounds before, and every table and column in place.
    for (int32_t client : {1, 2}) {
      EXPECT_EQ(server.Count(client, "FAKE_IMAGE_ROWS"), 0);
      EXPECT_EQ(server.Count(client, "CO"), 0);
    }
    EXPECT_EQ(server.Count(0, "FAKE_IMAGE_CODES"), 0);
    ASSERT_NE(server.FindTable("CO")->FindColumn("FAKE_IMAGE_NOTE"), nullptr);
    // Rows of this round, in every kind of database, and a generator moved.
    const int32_t row = server.Insert(1, "FAKE_IMAGE_ROWS", {{"LABEL", Variant("round")}});
    server.Insert(2, "FAKE_IMAGE_ROWS", {{"LABEL", Variant("other")}});
    server.Insert(0, "FAKE_IMAGE_CODES", {{"CODE", Variant("X")}});
    const int32_t co =
        server.Insert(1, "CO", {{"NAME", Variant("Acme")}, {"FAKE_IMAGE_NOTE", Variant("wide")}});
    server.SetGenerator('S', 0, "FAKE_IMAGE_GEN", 41);
    EXPECT_EQ(server.Value(1, "FAKE_IMAGE_ROWS", row, "LABEL").AsString(), "round");
    EXPECT_EQ(server.Value(1, "CO", co, "FAKE_IMAGE_NOTE").AsString(), "wide");
    EXPECT_EQ(server.Count(2, "FAKE_IMAGE_ROWS"), 1);
    EXPECT_EQ(server.Count(0, "FAKE_IMAGE_CODES"), 1);
  }
}

TEST(FakeDBImages, AStoreWithRowsKeepsThemThroughTheSteps) {
  {
    TFakeDBServer first;  // takes the steps once, so the next store could copy them
    first.LearnTables(ImageTestTables());
    first.WidenTables(ImageTestWideCompany());
  }
  TFakeDBServer server;
  const int32_t co = server.Insert(1, "CO", {{"NAME", Variant("Kept")}});
  EXPECT_EQ(server.LearnTables(ImageTestTables()), 2);
  EXPECT_EQ(server.WidenTables(ImageTestWideCompany()), 1);
  EXPECT_EQ(server.Count(1, "CO"), 1);
  EXPECT_EQ(server.Value(1, "CO", co, "NAME").AsString(), "Kept");
  EXPECT_TRUE(server.Value(1, "CO", co, "FAKE_IMAGE_NOTE").IsNull());
  server.Update(1, "CO", co, {{"FAKE_IMAGE_NOTE", Variant("added")}});
  EXPECT_EQ(server.Value(1, "CO", co, "FAKE_IMAGE_NOTE").AsString(), "added");
  EXPECT_EQ(server.Count(1, "FAKE_IMAGE_ROWS"), 0);
}

TEST(FakeDBImages, AClientAddedLaterGetsEveryLearntTable) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TFakeDBServer server;
    server.LearnTables(ImageTestTables());
    server.Insert(1, "FAKE_IMAGE_ROWS", {{"LABEL", Variant("one")}});
    server.AddClient(3);
    EXPECT_EQ(server.Count(3, "FAKE_IMAGE_ROWS"), 0);
    server.Insert(3, "FAKE_IMAGE_ROWS", {{"LABEL", Variant("three")}});
    EXPECT_EQ(server.Count(1, "FAKE_IMAGE_ROWS"), 1);
    EXPECT_EQ(server.Count(3, "FAKE_IMAGE_ROWS"), 1);
  }
}

}  // namespace
}  // namespace qx::test
