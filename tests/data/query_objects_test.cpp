// The query and stored-procedure objects: their stream forms by hand, and how they execute
// through the context's database-access proxy.
#include "data/query_objects.h"

#include <gtest/gtest.h>

#include "classlib/object/object_factory.h"
#include "classlib/object_stream_bytes.h"
#include "data/db_access_proxy.h"
#include "support/client/fake_client.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

// Compares the stream bytes of queries and stored procedures with forms written by hand, then runs
// both kinds of object against a client that records requests and returns scripted answers. The
// stream tests need no connection. In the execution tests the number of requests sent per method
// tells whether a result was fetched, reused or queued for the commit. The constant installs the
// environment the tests run in during static initialization.
const bool kQueryObjectsEnv = InstallFrameworkEnvironment();

using zb::testing::PlainForm;

TEST(QueryObjectsStream, NameWidthsAndListsByHand) {
  // The second argument is the kind: 1 opens a result set and 0 runs the query for its effect, as
  // the execution tests below show. It does not appear in the bytes.
  Ref<TqxQuery> query = TqxQuery::Create("EE_YTD", 1);
  Ref<TqxStoredProc> proc = TqxStoredProc::Create("EE_YTD");
  EXPECT_EQ(PlainForm(*query), Bytes("00"                       // revision
                                     " 06 00 00 00 \"EE_YTD\""  // Name: 4-byte length
                                     " 00 00 00 00 00"          // Params: none
                                     " 00 00 00 00 00"));       // Macros: none
  EXPECT_EQ(PlainForm(*proc), Bytes("00"                        // revision
                                    " 06 \"EE_YTD\""            // Name: 1-byte length
                                    " 00 00 00 00 00"));        // Params: none
  // One integer parameter extends the form: the count becomes 01 00 00 00, the name CO follows its
  // length 02, and the value 2 fills the last four bytes.
  proc->GetParams()->AddValue("CO", zb::Variant::Integer(2));
  EXPECT_EQ(
      PlainForm(*proc),
      Bytes("00 06 \"EE_YTD\" 00 01 00 00 00 01 \"V\" 00 02 \"CO\" FF 03 00 00 00 02 00 00 00"));
  try {
    // A procedure's name has a one-byte length, which ends at 255, so 256 characters are the
    // shortest name that must be refused.
    PlainForm(*TqxStoredProc::Create(std::string(256, 'x')));
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "String is long");
  }
}

TEST(QueryObjectsStream, ARebuiltQueryKeepsNameAndListsButNotKindOrResult) {
  // Comes before the factory is asked for a type ID, and is paired with FiniQueryObjects at the
  // end.
  InitQueryObjects();
  Ref<TqxQuery> query = TqxQuery::Create("Q", 1);
  query->GetParams()->AddValue("A", zb::Variant("x"));
  query->GetMacros()->AddValue("M", zb::Variant("y"));
  Ref<zb::IQxDualStream> s = query->GetAsStream();
  s->SetPosition(0);
  // The self-describing form starts with the type ID. Reading it picks the class and leaves the
  // stream at the object's own data, where ReadFromStream continues.
  Ref<zb::IzbInterfacedObject> rebuilt = zb::ObjectFactory()->CreateByTypeID(s->ReadString());
  rebuilt->ReadFromStream(*s);
  auto* copy = dynamic_cast<TqxQuery*>(rebuilt.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "Q");
  // The original had kind 1. The kind is not streamed, so the copy falls back to 0 and would be
  // queued instead of opened.
  EXPECT_EQ(copy->Kind(), 0);
  EXPECT_EQ(copy->GetParams()->GetValue("A").AsString(), "x");
  EXPECT_EQ(copy->GetMacros()->GetValue("M").AsString(), "y");
  FiniQueryObjects();
}

// The context's database access is the real proxy over the recording client connection.
class QueryObjects : public ProxyFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override { RegisterDBAccessModule(reg); }
  // Counts the recorded requests for one DBAccess method; each comparison adds 0 or 1.
  size_t Sent(const char* method) {
    size_t n = 0;
    for (const Ref<IqxDatagram>& d : client->Requests())
      n += d->GetHeader()->GetMethod() == AnsiString("DBAccess.") + method;
    return n;
  }
};

TEST_F(QueryObjects, AnOpeningQueryExecutesOnceForItsResultAndAgainWhenAsked) {
  client->SetScript([](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
    // Every answer carries a newly built dataset, so comparing pointers tells a reused result from
    // a fetched one.
    answer->GetParams()->AddValue("Result",
                                  zb::Variant(Ref<IqxDataSet>(zb::Construct<TqxDataSet>())));
    return answer;
  });
  Ref<TqxQuery> query = TqxQuery::Create("Q", 1);
  // GetResult executes the query because no result is there yet; the second call returns the kept
  // one without another request.
  Ref<IqxDataSet> first = query->GetResult();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(query->GetResult(), first);
  EXPECT_EQ(Sent("OpenQuery"), 1u);
  query->Execute();
  EXPECT_EQ(Sent("OpenQuery"), 2u);
  // The variable first still holds the old dataset, so its address cannot have been reused for the
  // new one.
  EXPECT_NE(query->GetResult(), first);  // the second result replaced the first
  Ref<zb::IzbListOfValues> before = query->GetParams();
  before->AddValue("A", zb::Variant::Integer(1));
  // Passing null empties the existing list in place, so a reference taken earlier sees it empty as
  // well.
  query->SetParams(nullptr);
  EXPECT_EQ(before->GetCount(), 0);
}

TEST_F(QueryObjects, AQueryForItsEffectIsQueuedInTheTransaction) {
  Ref<TqxQuery> query = TqxQuery::Create("Q", 0);
  try {
    // A query of kind 0 can only be queued, and without a transaction there is nothing to queue it
    // in.
    query->GetResult();
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "No active transaction");
  }
  Ref<IqxDBAccess> dbAccess = DBAccess();
  dbAccess->StartTransaction({kDBKindClient});
  // Inside the transaction the call just queues the query, so there is no result to return.
  EXPECT_EQ(query->GetResult(), nullptr);
  // The commit's answer holds an empty key map, since the query brought no temporary keys to
  // replace.
  client->AnswerWith(
      {{"KeyMap", zb::Variant(Ref<zb::IzbValueMap>(zb::Construct<zb::TzbValueMap>()))}});
  dbAccess->CommitTransaction();
  EXPECT_EQ(Sent("CommitNestedTransactions"), 1u);
  EXPECT_EQ(Sent("ExecQuery"), 0u);
}

TEST_F(QueryObjects, AStoredProcedureRunsAgainOnlyWhileItHasNoResult) {
  // The script captures this flag by reference, so changing it later changes the answers that
  // follow.
  bool nilResult = true;
  client->SetScript([&](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
    Ref<zb::IzbListOfValues> list;
    if (!nilResult) list = zb::Construct<zb::TzbListOfValues>();
    answer->GetParams()->AddValue("Result", zb::Variant(list));
    return answer;
  });
  Ref<TqxStoredProc> proc = TqxStoredProc::Create("EE_YTD");
  EXPECT_EQ(proc->GetResult(), nullptr);
  EXPECT_EQ(proc->GetResult(), nullptr);
  // A null result is not remembered as an answer, so each GetResult asked the server again.
  EXPECT_EQ(Sent("ExecStoredProc"), 2u);
  nilResult = false;
  Ref<zb::IzbListOfValues> result = proc->GetResult();
  EXPECT_NE(result, nullptr);
  EXPECT_EQ(proc->GetResult(), result);
  // The third request brought a list, and the second read of it sent nothing. Execute below sends
  // a request even though a result is present.
  EXPECT_EQ(Sent("ExecStoredProc"), 3u);
  proc->Execute();
  EXPECT_EQ(Sent("ExecStoredProc"), 4u);
}

}  // namespace
}  // namespace qx::test
