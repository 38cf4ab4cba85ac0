// The database-access proxy against the in-process client connection: what each operation
// puts on the wire, the client-side transaction, the key map and the rollback of queued
// dataset changes.
#include "data/db_access_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/object/value_map.h"
#include "data/custom_client_dataset.h"
#include "data/get_data.h"
#include "data/qx_dataset.h"
#include "framework/core/context.h"
#include "platform/memory_info.h"
#include "support/client/fake_client.h"

namespace qx::test {
namespace {

// The call stands in a variable's initialiser so that it runs while the program's statics are set
// up, ahead of the tests; the Boolean itself is not read in the tests below.
const bool kDbAccessProxyEnv = InstallFrameworkEnvironment();

// "name(kind)=value" per parameter; kinds: s string, i integer, d date, b Boolean,
// o object, n null.
std::string Render(const Ref<zb::IzbListOfValues>& params) {
  std::string out;
  for (int32_t i = 0; i < params->GetCount(); ++i) {
    Ref<zb::IzbNamedValue> v = params->GetItem(i);
    zb::Variant value = v->GetValue();
    std::string text;
    switch (value.VarType()) {
      case zb::varString:
        text = "(s)=" + value.AsString();
        break;
      case zb::varInteger:
        text = "(i)=" + value.AsString();
        break;
      case zb::varDate:
        // The cast cuts off the fraction of a day: 2.0 shows as 2, and so would 2.5. The cases
        // therefore use whole days.
        text = "(d)=" + std::to_string(int(value.AsDouble()));
        break;
      case zb::varBoolean:
        text = std::string("(b)=") + (value.AsBool() ? "1" : "0");
        break;
      case zb::varUnknown:
        // An object shows only that it is there. A test that cares about its content has to take
        // the value out of the request and read it.
        text = "(o)";
        break;
      default:
        text = "(?" + std::to_string(value.VarType()) + ")";
        break;
    }
    // Parameters come out in list order, so a comparison with this text fixes their order on the
    // wire as well as their names, types and values.
    out += (out.empty() ? "" : " ") + v->GetName() + text;
  }
  return out;
}

// Answers every request: "Result" by method, an empty "KeyMap" for commits (or the map
// given), and the error answer when failing is set.
class DBAccessProxy : public ProxyFixture {
 protected:
  void SetUp() override {
    ProxyFixture::SetUp();
    // Client 3 is the current client throughout, which is why each request rendered below ends in
    // ClientID(i)=3 although no call passes that number.
    DBAccess()->SetCurrentClient(3);
    // The script captures the fixture and reads failing and keyMap anew at each request. A test
    // can therefore flip the flag or add map entries between two calls without setting a new
    // script.
    client->SetScript([this](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      if (failing) return TqxDatagram::CreateErrorResponse(request->GetHeader(), "down");
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
      AnsiString method = request->GetHeader()->GetMethod();
      Ref<zb::IzbListOfValues> out = answer->GetParams();
      // The type of the answer has to suit the method. Streams and lists get an empty object;
      // OpenQuery gets an interface value holding nothing, which its caller sees as nullptr rather
      // than as a missing value; the rest get the integer 7, which the text-returning calls give
      // back as "7".
      if (method == "DBAccess.CommitNestedTransactions")
        out->AddValue("KeyMap", zb::Variant(keyMap));
      else if (method == "DBAccess.GetDataSets" || method == "DBAccess.BackupDB")
        out->AddValue("Result", zb::Variant(Ref<zb::IQxDualStream>(zb::TMemStream::Create())));
      else if (method == "DBAccess.ExecStoredProc")
        out->AddValue("Result",
                      zb::Variant(Ref<zb::IzbListOfValues>(zb::Construct<zb::TzbListOfValues>())));
      else if (method == "DBAccess.OpenQuery")
        out->AddValue("Result", zb::Variant(Ref<zb::IInterface>()));
      else
        out->AddValue("Result", zb::Variant::Integer(7));
      return answer;
    });
  }
  std::vector<AnsiString> Methods() {
    std::vector<AnsiString> out;
    for (const Ref<IqxDatagram>& d : client->Requests()) out.push_back(d->GetHeader()->GetMethod());
    return out;
  }
  // These return values, so they cannot ASSERT: what is missing throws, which fails the
  // test (GoogleTest reports the exception) before anything dereferences it.
  Ref<IqxDatagram> LastRequest() {
    if (client->Requests().empty()) throw std::logic_error("no request was sent");
    // A request is kept here even when it was answered with an error, so the content of a failed
    // commit can be examined in the same way.
    return client->Requests().back();
  }
  // The queued calls the last commit carried.
  Ref<zb::IzbParamsCollection> CommittedCalls() {
    // Reads whatever was sent last, so it belongs right after a commit: another request in between
    // would take the commit's place, and the check below would throw.
    Ref<zb::IzbParamsCollection> calls = zb::As<zb::IzbParamsCollection>(
        LastRequest()->GetParams()->GetValue("Params").AsInterface());
    if (!calls) throw std::logic_error("the last request carries no queued calls");
    return calls;
  }

  // GoogleTest builds a new fixture object for each test, so an open transaction, a map entry or
  // the failing flag cannot carry over into the next test.
  Ref<TqxDBAccessProxy> proxy = zb::Construct<TqxDBAccessProxy>();
  // The script hands out this one map at each commit. Entries count if they are added before the
  // commit that needs them, and they stay for later commits of the same test.
  Ref<zb::IzbValueMap> keyMap = zb::Construct<zb::TzbValueMap>();
  bool failing = false;
};

Ref<zb::IzbListOfValues> List() { return zb::Construct<zb::TzbListOfValues>(); }

TEST_F(DBAccessProxy, EachRemoteOperationSendsItsMethodAndParameters) {
  // An empty request is enough, as only its presence as an object is compared. It is declared
  // outside the table because the first case captures it by reference.
  TGetDataParams request;
  struct Case {
    std::function<void(TqxDBAccessProxy&)> call;
    const char* method;
    // The last parameter is the proxy's own addition. In DeleteClientDB(5), ClientNumber is the
    // argument 5 while ClientID is the current client 3, so the two must not be mixed up.
    const char* params;
  } cases[] = {
      {[&](TqxDBAccessProxy& p) { p.GetDataSets(request); }, "GetDataSets",
       "DataSetParams(o) ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.GetClientsList(), "7"); }, "GetClientsList",
       "ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { p.DeleteClientDB(5); }, "DeleteClientDB",
       "ClientNumber(i)=5 ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.CreateClientDB(), 7); }, "CreateClientDB",
       "ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.OpenQuery("Q", List(), List()), nullptr); },
       "OpenQuery", "AQueryName(s)=Q AParams(o) AMacros(o) ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_NE(p.ExecStoredProc("P", List()), nullptr); },
       "ExecStoredProc", "AProcName(s)=P AParams(o) ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.GetGeneratorValue("G", 'C', 2), 7); },
       "GetGeneratorValue", "AGeneratorName(s)=G ADBType(s)=C AIncrement(i)=2 ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { p.SetGeneratorValue("G", 'S', 9); }, "SetGeneratorValue",
       "AGeneratorName(s)=G ADBType(s)=S AValue(i)=9 ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) {
         EXPECT_EQ(p.RebuildTemporaryTables(zb::Variant::Integer(4)).AsInteger(), 7);
       },
       "RebuildTemporaryTables", "ClientNumbers(i)=4 ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { p.CleanDeletedClientsFromTemp(); }, "CleanDeletedClientsFromTemp",
       "ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.GetDBVersion('T'), "7"); }, "GetDBVersion",
       "ADBType(s)=T ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_NE(p.BackupDB("db", true), nullptr); }, "BackupDB",
       "ADBName(s)=db AMetadataOnly(b)=1 ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { p.RestoreDB("db", zb::TMemStream::Create()); }, "RestoreDB",
       "ADBName(s)=db AData(o) ClientID(i)=3"},
      {[](TqxDBAccessProxy& p) { EXPECT_EQ(p.GetLastTransactionNbr('B'), 7); },
       "GetLastTransactionNbr", "ADBType(s)=B ClientID(i)=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The client's list of requests grows over the whole test, so each case measures from its own
    // starting count instead of from zero.
    size_t before = client->Requests().size();
    c.call(*proxy);
    // This has to stop the test: if nothing had been sent, LastRequest would return the previous
    // case's request and the comparisons would be about the wrong call.
    ASSERT_EQ(client->Requests().size(), before + 1);
    EXPECT_EQ(LastRequest()->GetHeader()->GetMethod(), AnsiString("DBAccess.") + c.method);
    EXPECT_EQ(Render(LastRequest()->GetParams()), c.params);
    // A request also leaves inside an open transaction.
    proxy->StartTransaction({});
    c.call(*proxy);
    proxy->RollbackTransaction();
    // One request came from the call outside the transaction and one from the call inside it. The
    // rollback adds none, and a call that was merely queued would have left the count at before +
    // 1.
    EXPECT_EQ(client->Requests().size(), before + 2);
  }
}

TEST_F(DBAccessProxy, QueuedOperationsBecomeNumberedCallsOfTheCommit) {
  struct Case {
    std::function<void(TqxDBAccessProxy&)> call;
    // Each queued call names its method in a parameter, without the "DBAccess." prefix, and
    // carries no ClientID; the client number appears once, on the commit that holds the calls. The
    // order of the cases is also the order in which they are queued and checked.
    const char* params;
  } cases[] = {
      {[](TqxDBAccessProxy& p) { p.ApplyTableChanges("CO", zb::TMemStream::Create(), 2.0); },
       "Method(s)=ApplyTableChanges ATable(s)=CO AData(o) AsOfDate(d)=2"},
      {[](TqxDBAccessProxy& p) { p.RunInTransaction("M", List()); },
       "Method(s)=RunInTransaction AMethodName(s)=M AParams(o)"},
      {[](TqxDBAccessProxy& p) { p.StoreDataToTable("T", zb::Variant::Integer(5), 1.0); },
       "Method(s)=StoreDataToTable TableName(s)=T Data(i)=5 TimeShift(d)=1"},
      {[](TqxDBAccessProxy& p) { p.ExecQuery("Q", List(), List()); },
       "Method(s)=ExecQuery AQueryName(s)=Q AParams(o) AMacros(o)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A try block is used instead of EXPECT_THROW because the message is checked too. ADD_FAILURE
    // does not end the test, so the remaining cases are still tried.
    try {
      c.call(*proxy);
      ADD_FAILURE() << "queued outside a transaction";
    } catch (const zb::Exception& e) {
      EXPECT_STREQ(e.what(), "No active transaction");
    }
  }
  proxy->StartTransaction({kDBKindClient});
  for (const Case& c : cases) c.call(*proxy);
  EXPECT_TRUE(client->Requests().empty());  // nothing leaves before the commit
  proxy->CommitTransaction();
  ASSERT_EQ(Methods(), std::vector<AnsiString>{"DBAccess.CommitNestedTransactions"});
  EXPECT_EQ(Render(LastRequest()->GetParams()), "DBInTran(s)=C Params(o) ClientID(i)=3");
  Ref<zb::IzbParamsCollection> calls = CommittedCalls();
  ASSERT_EQ(calls->GetCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    // Names count from 1 while indexes count from 0: item 0 is called "1" and item 3 is called
    // "4".
    EXPECT_EQ(calls->GetItemName(i), std::to_string(i + 1));
    EXPECT_EQ(Render(calls->GetItem(i)), cases[i].params);
  }
  // The next transaction numbers from "1" again, after a commit and after a rollback.
  for (bool commit : {false, true}) {
    // The first round follows the commit above and is rolled back; the second follows that
    // rollback and commits. If the rollback left its call in the queue, the second round would
    // send two calls instead of one.
    proxy->StartTransaction({kDBKindClient});
    proxy->RunInTransaction("M", List());
    if (commit) {
      proxy->CommitTransaction();
      ASSERT_EQ(CommittedCalls()->GetCount(), 1);
      EXPECT_EQ(CommittedCalls()->GetItemName(0), "1");
    } else {
      proxy->RollbackTransaction();
    }
  }
  // The first commit and the commit of the second round make two; the round that was rolled back
  // sent nothing.
  EXPECT_EQ(client->Requests().size(), 2u);
}

TEST_F(DBAccessProxy, NestedTransactionsSendOnlyAtTheOutermostCommit) {
  struct Case {
    // Each element is one StartTransaction, outermost first. The expected letters do not follow
    // the order in which the kinds are given: temporary, service bureau, client, system comes out
    // as "SCBT". An inner start that names fewer kinds than are open, as in the fourth case, takes
    // none away.
    std::vector<TqxDBKinds> starts;
    const char* letters;
  } cases[] = {
      {{{kDBKindClient}, {kDBKindClient}}, "C"},
      {{{kDBKindTemporary, kDBKindServiceBureau, kDBKindClient, kDBKindSystem}}, "SCBT"},
      {{{kDBKindClient, kDBKindSystem}}, "SC"},
      {{{kDBKindTemporary, kDBKindClient}, {kDBKindTemporary}}, "CT"},
      {{{}, {kDBKindSystem}}, "S"},  // an empty start leaves the kinds to the next
      {{{}}, ""},                    // nothing queued, no kinds: still sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    size_t before = client->Requests().size();
    for (TqxDBKinds k : c.starts) proxy->StartTransaction(k);
    // Starting at 1 leaves one level open. With two starts a single inner commit runs here and
    // must send nothing; with one start the loop does not run at all.
    for (size_t i = 1; i < c.starts.size(); ++i) proxy->CommitTransaction();
    EXPECT_EQ(client->Requests().size(), before);
    proxy->CommitTransaction();
    ASSERT_EQ(client->Requests().size(), before + 1);
    EXPECT_EQ(LastRequest()->GetParams()->GetValue("DBInTran").AsString(), c.letters);
    EXPECT_EQ(CommittedCalls()->GetCount(), 0);
    // Each case has to end at depth 0, because the next one uses the same proxy and would
    // otherwise start nested, with its last commit no longer the outermost.
    EXPECT_EQ(proxy->TransactionDepth(), 0);
  }
}

TEST_F(DBAccessProxy, TransactionMisuseFailsAndChangesNothing) {
  auto expectFailure = [](const std::function<void()>& f, const char* text) {
    try {
      f();
      ADD_FAILURE() << "no failure";
    } catch (const zb::Exception& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectFailure([&] { proxy->CommitTransaction(); }, "No active transaction");
  expectFailure([&] { proxy->RollbackTransaction(); }, "No active transaction");
  EXPECT_EQ(proxy->TransactionDepth(), 0);
  proxy->StartTransaction({kDBKindClient});
  expectFailure(
      [&] {
        proxy->StartTransaction({kDBKindClient, kDBKindTemporary});
      },
      "Cannot append database into active transaction");
  // The refused start must not count as a level. At depth 2 the commit further down would only
  // close an inner level and send nothing.
  EXPECT_EQ(proxy->TransactionDepth(), 1);
  proxy->StartTransaction({kDBKindClient});
  proxy->RunInTransaction("M", List());
  // The depth goes from 2 to 1 here and the call queued at depth 2 stays. The following commit
  // reaches 0 and sends one request with that one call.
  proxy->RollbackTransaction();  // a nested rollback discards nothing
  proxy->CommitTransaction();
  ASSERT_EQ(client->Requests().size(), 1u);
  EXPECT_EQ(CommittedCalls()->GetCount(), 1);
  expectFailure([&] { proxy->ServerConnect(); }, "Attempt to call local method as remote");
  expectFailure([&] { proxy->ServerDisconnect(); }, "Attempt to call local method as remote");
  expectFailure([&] { proxy->ServerSetSession(zb::Variant()); },
                "Attempt to call local method as remote");
}

// A dataset of CO_NBR (the key), EE_NBR (a reference) and NAME.
Ref<TqxCustomClientDataSet> Employees() {
  auto ds = zb::Construct<TqxCustomClientDataSet>();
  ds->FieldDefs().Add("CO_NBR", zb::TFieldType::ftInteger);
  ds->FieldDefs().Add("EE_NBR", zb::TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", zb::TFieldType::ftString, 10);
  ds->CreateDataSet();
  ds->AppendRecord({zb::Variant(1), zb::Variant(10), zb::Variant("saved")});
  // Accepts the row as saved, so the dataset starts without pending changes. Left out, row 1 would
  // count as inserted and would travel with every queued change.
  ds->CheckPointChanges();
  return ds;
}

// Walks the rows from first to last, which leaves the cursor at the end. Deleted rows do not show,
// so a deletion can be seen only as a missing entry.
std::string Rows(TqxCustomClientDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName("CO_NBR")->AsString() + "/" +
           ds.FieldByName("EE_NBR")->AsString() + "/" + ds.FieldByName("NAME")->AsString();
  return out;
}

TEST_F(DBAccessProxy, CommitAppliesTheKeyMapToTheQueuedDatasets) {
  auto ds = Employees();
  // Negative numbers stand for keys not yet given out. Here both the key and the reference are
  // temporary, so the test shows that the map is applied to both columns: -1/-2 becomes 100/200.
  ds->AppendRecord({zb::Variant(-1), zb::Variant(-2), zb::Variant("new")});
  auto untouched = Employees();  // not queued: keeps its temporary number
  untouched->AppendRecord({zb::Variant(-1), zb::Variant(5), zb::Variant("other")});
  keyMap->Add(zb::Variant(-1), zb::Variant(100));
  keyMap->Add(zb::Variant(-2), zb::Variant(200));
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  proxy->ApplyDataSetChanges("CO", untouched, 0);
  proxy->RollbackTransaction();  // gives `untouched` its changes back, unchanged
  // The rollback took back the changes of ds as well, so they have to be queued again. The single
  // call counted after the commit shows that they were pending once more and that nothing of the
  // first transaction was left over.
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  EXPECT_FALSE(ds->HasChanges());           // accepted when queued
  proxy->ApplyDataSetChanges("CO", ds, 0);  // no changes: nothing queued
  proxy->CommitTransaction();
  EXPECT_EQ(CommittedCalls()->GetCount(), 1);
  EXPECT_EQ(Rows(*ds), "1/10/saved,100/200/new");
  // Writing the final numbers into the rows must not itself count as an edit, or the next queue
  // would send the same rows again.
  EXPECT_FALSE(ds->HasChanges());
  EXPECT_EQ(Rows(*untouched), "1/10/saved,-1/5/other");
  EXPECT_TRUE(untouched->HasChanges());
}

// A queued change carries the changed rows alone: the new row, not the saved one. By hand,
// the table stream's head is 89 bytes (signature 4, version 8, options 4, field count 4,
// three fields of 15 bytes and 6 + 6 + 4 letters, index count 4, record count 4 at 85),
// the inserted row 39 (13 of state, ID, number and versions; 9 + 9 for the numbers; 1 + 4
// + 3 for "new"); the saved row would add 41.
TEST_F(DBAccessProxy, AQueuedChangeCarriesOnlyTheChangedRows) {
  auto ds = Employees();
  ds->AppendRecord({zb::Variant(-1), zb::Variant(7), zb::Variant("new")});
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  proxy->CommitTransaction();
  Ref<zb::IQxDualStream> sent =
      zb::As<zb::IQxDualStream>(CommittedCalls()->GetItem(0)->GetValue("AData").AsInterface());
  // 128 bytes in all. With the saved row included it would be 169, so the size alone tells the two
  // apart.
  EXPECT_EQ(sent->Size(), 89 + 39);
  // Position 85 holds the record count. Its four bytes end at 89, where the first record begins
  // with its state, so the next read picks up that byte.
  sent->SetPosition(85);
  EXPECT_EQ(sent->ReadInteger(), 1);
  EXPECT_EQ(sent->ReadByte(), 2);  // inserted
}

TEST_F(DBAccessProxy, AFailedCommitStaysOpenAndARollbackGivesTheChangesBackForARetry) {
  auto ds = Employees();
  ds->AppendRecord({zb::Variant(-1), zb::Variant(7), zb::Variant("new")});
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  // Queueing already clears the pending state, before the server has saved anything. That is why
  // the rollback has to bring the changes back: otherwise a failed commit would lose them without
  // notice.
  EXPECT_FALSE(ds->HasChanges());
  failing = true;
  EXPECT_THROW(proxy->CommitTransaction(), zb::Exception);
  // A failed commit does not close the transaction; the caller has to roll back, or the next start
  // would be nested in this one.
  EXPECT_EQ(proxy->TransactionDepth(), 1);
  Ref<zb::IQxDualStream> firstTry =
      zb::As<zb::IQxDualStream>(CommittedCalls()->GetItem(0)->GetValue("AData").AsInterface());
  // The bytes are copied out now, because after the retry the last request is a different one.
  std::string firstBytes = firstTry->GetAsString();
  proxy->RollbackTransaction();
  EXPECT_EQ(proxy->TransactionDepth(), 0);
  EXPECT_TRUE(ds->HasChanges());
  EXPECT_EQ(Rows(*ds), "1/10/saved,-1/7/new");

  failing = false;
  keyMap->Add(zb::Variant(-1), zb::Variant(42));
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  proxy->CommitTransaction();
  Ref<zb::IQxDualStream> retry =
      zb::As<zb::IQxDualStream>(CommittedCalls()->GetItem(0)->GetValue("AData").AsInterface());
  EXPECT_EQ(retry->GetAsString(), firstBytes);  // the same rows are sent again
  // Only -1 has an entry and becomes 42. The 7 is not in the map and stays as it is, without
  // making the commit fail.
  EXPECT_EQ(Rows(*ds), "1/10/saved,42/7/new");
  EXPECT_FALSE(ds->HasChanges());
}

// Rows changed inside one transaction, queued once, several times or not at all: a rollback
// after a failed commit keeps every row and value and makes every unsaved change pending
// again, measured from the rows before the transaction.
TEST_F(DBAccessProxy, ARollbackKeepsEveryEditAndMakesEveryUnsavedChangePending) {
  using Step = std::function<void(TqxCustomClientDataSet&)>;
  // Has the signature of a Step, so queueing can be placed anywhere among the edits of a case.
  auto queue = [this](TqxCustomClientDataSet& ds) {
    proxy->ApplyDataSetChanges("CO", Ref<TqxCustomClientDataSet>(&ds), 0);
  };
  auto append = [](int co, int ee, const char* name) -> Step {
    // The arguments are captured by copy because the step runs long after append has returned. For
    // name only the pointer is copied, so it has to be a literal or something else that lives as
    // long.
    return [=](TqxCustomClientDataSet& ds) {
      ds.AppendRecord({zb::Variant(co), zb::Variant(ee), zb::Variant(name)});
    };
  };
  auto rename = [](int co, const char* name) -> Step {
    return [=](TqxCustomClientDataSet& ds) {
      // ASSERT needs a function that returns void, and a failure leaves only this step, not the
      // test. The row comparison after the steps then stops the test.
      ASSERT_TRUE(ds.Locate("CO_NBR", zb::Variant(co), 0));
      ds.Edit();
      ds.FieldByName("NAME")->SetAsString(name);
      ds.Post();
    };
  };
  auto remove = [](int co) -> Step {
    return [=](TqxCustomClientDataSet& ds) {
      ASSERT_TRUE(ds.Locate("CO_NBR", zb::Variant(co), 0));
      ds.Delete();
    };
  };
  const std::string base = "1/10/saved,2/20/kept";
  struct Case {
    const char* name;
    // In the second case row -1 is queued and then renamed, so the retry sends it as one insert
    // under its last name. The deletion of row 2 goes along unseen and shows only when a cancel
    // brings the row back. In the third case row -1 is inserted, queued and deleted, so no trace
    // of it may be sent.
    std::vector<Step> steps;
    std::string rows;  // just before the rollback
    // The retried commit's changed rows as they load (deleted ones hidden), and what a
    // cancel of them gives back.
    std::string sent, sentBase;
  } cases[] = {
      {"queued twice",
       {append(-1, 7, "new"), queue, rename(1, "edited"), append(-2, 8, "more"), queue},
       "1/10/edited,2/20/kept,-1/7/new,-2/8/more",
       "1/10/edited,-1/7/new,-2/8/more",
       "1/10/saved"},
      {"edited after the queue and not queued",
       {append(-1, 7, "new"), queue, rename(-1, "renamed"), remove(2)},
       "1/10/saved,-1/7/renamed",
       "-1/7/renamed",
       "2/20/kept"},
      {"deleted, queued, inserted and deleted again",
       {remove(2), queue, append(-1, 7, "gone"), queue, remove(-1), rename(1, "last"), queue},
       "1/10/last",
       "1/10/last",
       base},
      {"changed back to the saved value", {rename(2, "x"), queue, rename(2, "kept")}, base, "", ""},
  };
  // Each temporary number the cases may commit needs an entry, since a commit whose map lacks one
  // throws.
  keyMap->Add(zb::Variant(-1), zb::Variant(101));
  keyMap->Add(zb::Variant(-2), zb::Variant(102));
  for (const Case& c : cases) {
    for (bool retry : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (retry ? ", retried" : ", cancelled"));
      // Each pass builds its own dataset, because cancelling and retrying both use up the pending
      // changes that the rollback restores.
      auto ds = Employees();
      ds->AppendRecord({zb::Variant(2), zb::Variant(20), zb::Variant("kept")});
      ds->CheckPointChanges();
      proxy->StartTransaction({kDBKindClient});
      for (const Step& step : c.steps) step(*ds);
      ASSERT_EQ(Rows(*ds), c.rows);
      failing = true;
      EXPECT_THROW(proxy->CommitTransaction(), zb::Exception);
      failing = false;
      proxy->RollbackTransaction();
      EXPECT_EQ(Rows(*ds), c.rows);
      // Comparing the visible rows with base is enough to tell whether changes are expected, since
      // in these cases any change that remains alters a visible row. The last case ends equal to
      // base and must have nothing pending, although one of its edits was queued.
      EXPECT_EQ(ds->HasChanges(), c.rows != base);
      if (!retry) {
        zb::CancelMemTableChanges(ds.get());  // takes back the unsaved changes only
        EXPECT_EQ(Rows(*ds), base);
        continue;
      }
      proxy->StartTransaction({kDBKindClient});
      queue(*ds);
      proxy->CommitTransaction();
      EXPECT_FALSE(ds->HasChanges());
      // A row changed back to its saved value leaves nothing to queue, so the commit carries no
      // call and there is no item 0 to read below.
      if (c.rows == base) continue;
      // The retried commit sends every change against the rows the server holds, and
      // only the changed rows.
      ASSERT_EQ(CommittedCalls()->GetCount(), 1);
      auto sent = zb::Construct<TqxCustomClientDataSet>();
      // The stream brings the state and the earlier version of each row along with its values. The
      // cancel below can therefore show what the sent changes were measured against.
      sent->LoadFromKbmStream(
          zb::As<zb::IQxDualStream>(CommittedCalls()->GetItem(0)->GetValue("AData").AsInterface()));
      EXPECT_EQ(Rows(*sent), c.sent);
      zb::CancelMemTableChanges(sent.get());
      // For "queued twice" the cancel drops the two inserted rows and turns row 1 from "edited" to
      // "saved", the value before the transaction. Row 2 was never changed and is not in the
      // stream.
      EXPECT_EQ(Rows(*sent), c.sentBase);
    }
  }
}

TEST_F(DBAccessProxy, ARollbackLeavesADatasetReloadedSinceItsQueueAsItIs) {
  auto ds = Employees();
  ds->AppendRecord({zb::Variant(-1), zb::Variant(7), zb::Variant("new")});
  proxy->StartTransaction({kDBKindClient});
  proxy->ApplyDataSetChanges("CO", ds, 0);
  ds->Close();  // reloaded: its rows are no longer those the base was taken from
  ds->CreateDataSet();
  ds->AppendRecord({zb::Variant(1), zb::Variant(10), zb::Variant("saved")});
  ds->CheckPointChanges();
  proxy->RollbackTransaction();
  // The new table holds an equal saved row, yet -1/7/new must not come back and the row must not
  // be marked as changed: the reload counts, not the likeness of the rows.
  EXPECT_EQ(Rows(*ds), "1/10/saved");
  EXPECT_FALSE(ds->HasChanges());
}

TEST_F(DBAccessProxy, ADestroyedDatasetIsForgottenAndAKeyMapWithoutANumberChangesNothing) {
  {
    // The Ref ends with this block while its change stays queued and the transaction stays open,
    // so the commit later has to cope with a change whose dataset is no longer held here.
    auto gone = Employees();
    gone->AppendRecord({zb::Variant(-1), zb::Variant(1), zb::Variant("x")});
    proxy->StartTransaction({kDBKindClient});
    proxy->ApplyDataSetChanges("CO", gone, 0);
  }
  auto ds = Employees();
  ds->AppendRecord({zb::Variant(-3), zb::Variant(-1), zb::Variant("y")});
  proxy->ApplyDataSetChanges("EE", ds, 0);
  keyMap->Add(zb::Variant(-1), zb::Variant(9));  // -3 is missing
  EXPECT_THROW(proxy->CommitTransaction(), zb::Exception);
  // The server saved: the transaction is over, and the dataset kept all its numbers.
  EXPECT_EQ(proxy->TransactionDepth(), 0);
  // The change of the first dataset is sent all the same, next to that of the second.
  EXPECT_EQ(CommittedCalls()->GetCount(), 2);
  // The reference -1 does have an entry, 9, and still reads -1. Numbers are replaced for the whole
  // dataset or not at all, so a missing -3 cannot leave it half converted.
  EXPECT_EQ(Rows(*ds), "1/10/saved,-3/-1/y");
}

TEST_F(DBAccessProxy, RepliesWithoutTheValueOrInterfaceFail) {
  client->AnswerWith({{"Result", zb::Variant::Integer(1)}});
  EXPECT_THROW(proxy->BackupDB("db", false), zb::Exception);  // no interface
  client->AnswerWith({});
  try {
    proxy->GetClientsList();
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_STREQ(e.what(), "Item \"Result\" does not exist");
  }
  proxy->StartTransaction({kDBKindClient});
  EXPECT_THROW(proxy->CommitTransaction(), zb::Exception);  // no "KeyMap"
  // With no map in the answer the transaction stays open, as after an error answer. This differs
  // from a map that arrives but lacks a number, after which the depth is 0.
  EXPECT_EQ(proxy->TransactionDepth(), 1);
}

TEST_F(DBAccessProxy, NewKeysCountDownAndDataRequestsKeepTheirPosition) {
  // One counter serves all tables, whatever name is passed, even an empty one. The second argument
  // is how many numbers to take, and the lowest is returned: from -3, taking five gives -8.
  EXPECT_EQ(proxy->GetNewKeyValue("CO", 1), -1);
  EXPECT_EQ(proxy->GetNewKeyValue("EE", 1), -2);
  EXPECT_EQ(proxy->GetNewKeyValue("", 1), -3);
  EXPECT_EQ(proxy->GetNewKeyValue("CO", 5), -8);

  TGetDataParams request;
  request.AddRequest("CO_PROV", 1, TExecDSWrapper::Create("SELECT=1"));
  // A position in the middle of the stream tests two things at once: the caller finds it unchanged
  // afterwards, and the copy still holds the stream from its beginning, not just from byte 3.
  request.Stream()->SetPosition(3);
  proxy->GetDataSets(request);
  EXPECT_EQ(request.Stream()->Position(), 3);
  Ref<zb::IQxDualStream> sent = zb::As<zb::IQxDualStream>(
      LastRequest()->GetParams()->GetValue("DataSetParams").AsInterface());
  EXPECT_EQ(sent->GetAsString(), request.Stream()->GetAsString());
}

// The copy of a data request has a known size: it travels in memory while memory holds it
// and goes to a temporary file only when memory runs short.
TEST_F(DBAccessProxy, ADataRequestIsCopiedIntoMemoryUnlessMemoryIsShort) {
  TGetDataParams request;
  request.AddRequest("CO_PROV", 1, TExecDSWrapper::Create("SELECT=1"));
  // Sends the request afresh on each call and returns the stream that went with it, so the two
  // memory samples below are each met by a new copy.
  const auto sentCopy = [&] {
    proxy->GetDataSets(request);
    return zb::As<zb::IQxDualStream>(
        LastRequest()->GetParams()->GetValue("DataSetParams").AsInterface());
  };
  zb::platform::SetMemorySampler([] {
    return zb::platform::MemorySample{uint64_t(16) << 30, uint64_t(12) << 30, 25,
                                      uint64_t(100) << 20};
  });
  // The sampler is set for the whole process. Clearing it on scope exit keeps later tests from
  // seeing these figures, even if the test ends early, and also covers the second sampler set
  // below.
  zb::Defer restore([] { zb::platform::SetMemorySampler({}); });
  Ref<zb::IQxDualStream> inMemory = sentCopy();
  // An empty file name together with a memory block marks a stream held in memory; the copy made
  // when memory is short has a file name instead.
  EXPECT_EQ(inMemory->FileName(), "");
  EXPECT_NE(inMemory->Memory(), nullptr);
  zb::platform::SetMemorySampler([] {
    return zb::platform::MemorySample{uint64_t(2) << 30, uint64_t(200) << 20, 90,
                                      uint64_t(100) << 20};
  });
  Ref<zb::IQxDualStream> onFile = sentCopy();
  EXPECT_NE(onFile->FileName(), "");
  EXPECT_EQ(onFile->GetAsString(), request.Stream()->GetAsString());
}

TEST_F(DBAccessProxy, RegistersAsDBAccess) {
  // A register of its own means that what is found below can only come from the registration on
  // the next line.
  Ref<IqxModuleRegister> reg = zb::Construct<TqxModuleRegister>();
  RegisterDBAccessModule(*reg);
  Ref<zb::IInterface> made = reg->GetModuleByName("DB Access", false);
  // The interface alone would not tell which class stands behind it; the cast shows that the
  // module found by name is this proxy. The next check finds a module by interface ID as well.
  EXPECT_NE(dynamic_cast<TqxDBAccessProxy*>(zb::Supports<IqxDBAccess>(made).get()), nullptr);
  EXPECT_EQ(zb::Supports<IqxDBAccess>(reg->GetModule(IqxDBAccess::IID, false)) == nullptr, false);
  EXPECT_TRUE(reg->CheckProxyModule(made));
}

}  // namespace
}  // namespace qx::test
