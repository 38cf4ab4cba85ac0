// The table base and the database classes on a few hand-declared tables: class operations,
// columns by index, field definitions from packets, the name look-ups, how table objects
// are handed out, and a whole round: a table read from the server's answer is edited,
// gets a temporary key for a new record, is saved through the database-access proxy and
// takes the key map.
#include "data/tables/dd_table.h"

#include <gtest/gtest.h>

#include "classlib/component/class_registry.h"
#include "classlib/dataset/data_packet.h"
#include "classlib/object/value_map.h"
#include "data/access/data_access.h"
#include "data/access/thread_state.h"
#include "data/db_access_proxy.h"
#include "data/get_data.h"
#include "data/tables/dd_database.h"
#include "data/tables/sql_literals.h"
#include "framework/core/context.h"
#include "support/client/fake_client.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test {

using zb::TFieldType;

// ---- hand-declared tables and databases

class TCL : public TddCLTable {
  DD_TABLE(TCL, TddCLTable)
 public:
  // The number is the published index given to the matching DdColumn below, not the field's
  // position in a packet. If the two numbers part, the accessor returns another column, or null
  // when no property carries that index.
  zb::TzbField* CL_NBR() { return GetIntegerFieldByIndex(1); }
  zb::TzbField* NAME() { return GetStringFieldByIndex(2); }
};
ZB_PUBLISHED(TCL, TddCLTable, DdColumn("CL_NBR", TFieldType::ftInteger, 1),
             DdColumn("NAME", TFieldType::ftString, 2))
const TddTableData kClData{451, {{"NAME", 40}}, {"CL_NBR", "NAME"}, {"NAME"}, {}, {}};
DD_DEFINE_TABLE(TCL, TddGeneratedTableClass<TddCLTableClass>, kClData)

class TCO : public TddCOTable {
  DD_TABLE(TCO, TddCOTable)
 public:
  zb::TzbField* CO_NBR() { return GetIntegerFieldByIndex(1); }
  zb::TzbField* CL_NBR() { return GetIntegerFieldByIndex(2); }
  zb::TzbField* NAME() { return GetStringFieldByIndex(3); }
  zb::TzbField* FILLER() { return GetStringFieldByIndex(4); }
};
ZB_PUBLISHED(TCO, TddCOTable, DdColumn("CO_NBR", TFieldType::ftInteger, 1),
             DdColumn("CL_NBR", TFieldType::ftInteger, 2),
             DdColumn("NAME", TFieldType::ftString, 3), DdColumn("FILLER", TFieldType::ftString, 4))
const TddDatabaseClass& ClientDatabase();
// The values are positional: table number, column sizes, required columns, logical keys (none
// here), then parent references. A parent reference stores pointers to functions, not to class
// objects, because TDM_CLIENT is declared further down; ClientDatabase is therefore declared ahead
// of this data and defined after that class.
const TddTableData kCoData{471,
                           {{"NAME", 40}, {"FILLER", 512}},
                           {"CO_NBR", "CL_NBR", "NAME"},
                           {},
                           {{&ClientDatabase, &TCL::ClassType, {"CL_NBR"}, {"CL_NBR"}}},
                           {}};
DD_DEFINE_TABLE(TCO, TddGeneratedTableClass<TddCOTableClass>, kCoData)

class TSY_STATES : public TddSYTable {
  DD_TABLE(TSY_STATES, TddSYTable)
 public:
  zb::TzbField* SY_STATES_NBR() { return GetIntegerFieldByIndex(1); }
};
// One column for each of the kinds integer, string, float, date, date-time and blob, so that the
// class operations test can check GetFieldType against this one table.
ZB_PUBLISHED(TSY_STATES, TddSYTable, DdColumn("SY_STATES_NBR", TFieldType::ftInteger, 1),
             DdColumn("STATE", TFieldType::ftString, 2), DdColumn("RATE", TFieldType::ftFloat, 3),
             DdColumn("START_DATE", TFieldType::ftDate, 4),
             DdColumn("CHANGED", TFieldType::ftDateTime, 5),
             DdColumn("NOTES", TFieldType::ftBlob, 6))
const TddTableData kSyStatesData{20, {{"STATE", 2}}, {"SY_STATES_NBR"}, {}, {}, {}};
DD_DEFINE_TABLE(TSY_STATES, TddGeneratedTableClass<TddSYTableClass>, kSyStatesData)

class TTMP_CO : public TddTMPTable {
  DD_TABLE(TTMP_CO, TddTMPTable)
};
ZB_PUBLISHED(TTMP_CO, TddTMPTable, DdColumn("CO_NBR", TFieldType::ftInteger, 1))
const TddTableData kTmpCoData{305, {}, {"CO_NBR"}, {}, {}, {}};
DD_DEFINE_TABLE(TTMP_CO, TddGeneratedTableClass<TddTMPTableClass>, kTmpCoData)

class TUSER_BLOCK_TEAMS : public TddTable {
  // Derives straight from TddTable and uses the plain TddTableClass, with no database-specific
  // base in between. That is why its DatabaseLetter is a blank, although TDM_CLIENT_ publishes it.
  DD_TABLE(TUSER_BLOCK_TEAMS, TddTable)
};
ZB_PUBLISHED(TUSER_BLOCK_TEAMS, TddTable)
const TddTableData kUserBlockData{609, {}, {}, {}, {}, {}};
DD_DEFINE_TABLE(TUSER_BLOCK_TEAMS, TddGeneratedTableClass<TddTableClass>, kUserBlockData)

class TPR_CHECK_LINES_DISTRIBUTED : public TddPRTable {
  DD_TABLE(TPR_CHECK_LINES_DISTRIBUTED, TddPRTable)
};
ZB_PUBLISHED(TPR_CHECK_LINES_DISTRIBUTED, TddPRTable)
const TddTableData kPrcldData{1004, {}, {}, {}, {}, {}};
DD_DEFINE_TABLE(TPR_CHECK_LINES_DISTRIBUTED, TddGeneratedTableClass<TddPRTableClass>, kPrcldData)

class TDM_SYSTEM_ : public TddDatabase {
  DD_DATABASE(TDM_SYSTEM_, TddDatabase)
 public:
  // The accessor creates no table of its own for the caller to own. Repeated calls within one
  // context return the same object, and for this database they also put its client number back to
  // -1.
  TSY_STATES* SY_STATES() const { return GetTableAs<TSY_STATES>(); }
};
ZB_PUBLISHED(TDM_SYSTEM_, TddDatabase, zb::Published("SY_STATES", &TDM_SYSTEM_::SY_STATES))
DD_DEFINE_DATABASE(TDM_SYSTEM_, TddLetterDatabaseClass<TddDatabaseClass, 'S'>)

class TDM_TEMPORARY_ : public TddDatabase {
  DD_DATABASE(TDM_TEMPORARY_, TddDatabase)
 public:
  TTMP_CO* TMP_CO() const { return GetTableAs<TTMP_CO>(); }
};
ZB_PUBLISHED(TDM_TEMPORARY_, TddDatabase, zb::Published("TMP_CO", &TDM_TEMPORARY_::TMP_CO))
DD_DEFINE_DATABASE(TDM_TEMPORARY_, TddLetterDatabaseClass<TddDatabaseClass, 'T'>)

// Publishes TMP_CO as well: the temporary database is asked first.
class TDM_BUREAU_ : public TddDatabase {
  DD_DATABASE(TDM_BUREAU_, TddDatabase)
 public:
  TTMP_CO* TMP_CO() const { return GetTableAs<TTMP_CO>(); }
};
ZB_PUBLISHED(TDM_BUREAU_, TddDatabase, zb::Published("TMP_CO", &TDM_BUREAU_::TMP_CO))
DD_DEFINE_DATABASE(TDM_BUREAU_, TddLetterDatabaseClass<TddDatabaseClass, 'B'>)

class TDM_CLIENT_ : public TddCLDatabase {
  DD_DATABASE(TDM_CLIENT_, TddCLDatabase)
 public:
  TCL* CL() const { return GetTableAs<TCL>(); }
  TCO* CO() const { return GetTableAs<TCO>(); }
  TUSER_BLOCK_TEAMS* USER_BLOCK_TEAMS() const { return GetTableAs<TUSER_BLOCK_TEAMS>(); }
};
ZB_PUBLISHED(TDM_CLIENT_, TddCLDatabase, zb::Published("CL", &TDM_CLIENT_::CL),
             zb::Published("CO", &TDM_CLIENT_::CO),
             zb::Published("USER_BLOCK_TEAMS", &TDM_CLIENT_::USER_BLOCK_TEAMS))
DD_DEFINE_DATABASE(TDM_CLIENT_, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)

class TDM_CLIENT : public TDM_CLIENT_ {
  // Inherits the CL, CO and USER_BLOCK_TEAMS accessors and adds one more. The fixtures register
  // this class and not TDM_CLIENT_, so name look-ups have to see inherited properties as well as
  // those published here.
  DD_DATABASE(TDM_CLIENT, TDM_CLIENT_)
 public:
  TPR_CHECK_LINES_DISTRIBUTED* PR_CHECK_LINES_DISTRIBUTED() const {
    return GetTableAs<TPR_CHECK_LINES_DISTRIBUTED>();
  }
};
ZB_PUBLISHED(TDM_CLIENT, TDM_CLIENT_,
             zb::Published("PR_CHECK_LINES_DISTRIBUTED", &TDM_CLIENT::PR_CHECK_LINES_DISTRIBUTED))
DD_DEFINE_DATABASE(TDM_CLIENT, TddLetterDatabaseClass<TddCLDatabaseClass, 'C'>)

const TddDatabaseClass& ClientDatabase() { return TDM_CLIENT::ClassType(); }

namespace {

// The call is made for its effect during static initialisation, so that the framework environment
// is in place before the tests of this file run.
const bool kDdTableEnv = InstallFrameworkEnvironment();

// A context with the real database-access proxy and the data access service, the sample
// dictionary registered, and a server that answers data requests with `answer` and
// commits with `keyMap`.
class DictionaryTables : public ProxyFixture {
 protected:
  void SetUp() override {
    ProxyFixture::SetUp();
    RegisterTableClasses({&TCL::ClassType(), &TCO::ClassType(), &TSY_STATES::ClassType(),
                          &TTMP_CO::ClassType(), &TUSER_BLOCK_TEAMS::ClassType(),
                          &TPR_CHECK_LINES_DISTRIBUTED::ClassType()});
    RegisterDictionaryDatabases({&TDM_CLIENT::ClassType(), &TDM_TEMPORARY_::ClassType(),
                                 &TDM_BUREAU_::ClassType(), &TDM_SYSTEM_::ClassType()});
    // The hook gives 512 for TCO and -1 for other tables, where -1 means that no size is listed
    // and the packet's size stays. Classes are compared by address, which works because ClassType
    // returns a reference to one shared class object.
    SetAddPropsHooks(
        {.FillerSize = [](const TddTableClass& t) { return &t == &TCO::ClassType() ? 512 : -1; }});
    // The lambda captures the fixture and reads `answer` and `keyMap` when a request arrives, so a
    // test may fill them after SetUp. A commit gets the key map; any other method gets the stream
    // under "Result", whatever was asked.
    client->SetScript([this](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      Ref<TqxDatagram> reply = TqxDatagram::CreateResponse(request->GetHeader());
      AnsiString method = request->GetHeader()->GetMethod();
      if (method == "DBAccess.CommitNestedTransactions")
        reply->GetParams()->AddValue("KeyMap", zb::Variant(keyMap));
      else
        reply->GetParams()->AddValue("Result", zb::Variant(answer));
      return reply;
    });
  }
  // The registrations and hooks are not members of the fixture, so they would carry over into the
  // next test if they stayed. The context is let go before the dictionary is emptied, and the base
  // fixture is torn down last because its manager is still used here.
  void TearDown() override {
    context = nullptr;
    manager->SetThreadContext(nullptr);
    RegisterDictionaryDatabases({});
    SetAddPropsHooks({});
    UnRegisterTableClasses({&TCL::ClassType(), &TCO::ClassType(), &TSY_STATES::ClassType(),
                            &TTMP_CO::ClassType(), &TUSER_BLOCK_TEAMS::ClassType(),
                            &TPR_CHECK_LINES_DISTRIBUTED::ClassType()});
    ProxyFixture::TearDown();
  }
  // Both modules are needed: the first supplies the proxy that DBAccess() reaches, the second the
  // service that hands out shared tables and temporary keys.
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    RegisterDBAccessModule(reg);
    RegisterDataAccessModule(reg);
  }

  // Null until a test sets it. It must hold result entries as TGetDataResults reads them: a
  // has-data byte, a byte count, then that many bytes of packet.
  Ref<zb::IQxDualStream> answer;
  Ref<zb::IzbValueMap> keyMap = zb::Construct<zb::TzbValueMap>();
};

// A packet of CO rows as the server sends them (NAME not required in the packet).
Ref<zb::IQxDualStream> CompanyPacket(std::initializer_list<std::vector<zb::Variant>> rows) {
  // The definitions differ from the dictionary on purpose: NAME is 20 wide instead of 40, and
  // "filler" is in lower case and 8 wide instead of 512. Reading the packet into a TCO then shows
  // which side wins. Each row must give its values in this column order.
  auto source = zb::Construct<TqxClientDataSet>();
  source->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  source->FieldDefs().Add("CL_NBR", TFieldType::ftInteger);
  source->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  source->FieldDefs().Add("filler", TFieldType::ftString, 8);
  source->CreateDataSet();
  for (const auto& row : rows) source->AppendRecord(row);
  return zb::WriteDataPacket(source.get(), true, true, false);
}

// Gives the rows in dataset order as "a/b" pairs parted by commas, for example "1/Acme
// Ltd,501/New"; an empty dataset gives an empty string. The slash makes the text non-empty after
// the first row, so the comma test holds even when both values are blank. The cursor is left at
// the end, so callers must reposition before they edit.
std::string Rows(zb::TzbMemTable& ds, const char* a, const char* b) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next())
    out += (out.empty() ? "" : ",") + ds.FieldByName(a)->AsString() + "/" +
           ds.FieldByName(b)->AsString();
  return out;
}

TEST_F(DictionaryTables, ATableReadFromTheAnswerIsEditedSavedAndTakesTheKeyMap) {
  Ref<zb::IQxDualStream> result = zb::TMemStream::Create();
  // WriteBoolean gives the has-data byte and WriteStream puts the length before the packet, which
  // together make one complete result entry.
  result->WriteBoolean(true);
  result->WriteStream(
      CompanyPacket({{zb::Variant(1), zb::Variant(7), zb::Variant("Acme"), zb::Variant("")}}));
  answer = result;
  // The key -1 has to be the one the appended record will get below. It is the first temporary key
  // of this fresh context, so the map can be filled before the record exists.
  keyMap->Add(zb::Variant(-1), zb::Variant(501));

  Ref<TddTable> co = GetDictionaryTable(TDM_CLIENT::ClassType(), TCO::ClassType());
  // Must come before AddRequest, which writes the client number into the request bytes at once; a
  // later change of the table would not reach a request already added.
  co->SetClientID(7);
  TGetDataParams request;
  request.AddRequest(co->ProviderName(), co->ClientID(),
                     Ref<IExecDSWrapper>(TExecDSWrapper::Create("SELECT=\"\"")));
  TGetDataResults results(DBAccess()->GetDataSets(request));
  results.ReadDataSet(*co, false);
  ASSERT_TRUE(co->Active());
  EXPECT_TRUE(co->FieldByName("NAME")->Required());   // from the dictionary, not the packet
  EXPECT_EQ(co->FieldByName("filler")->Size(), 512);  // the dictionary's FILLER size
  // Counting starts after the load, so the total covers just the save.
  int commits = 0;
  co->AfterCommit = [&](TqxClientDataSet&) { ++commits; };

  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme Ltd");
  co->Post();
  co->Append();
  // The key is there straight after Append, before Post, so code that fills in a new record can
  // already use it for references.
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), -1);  // the service's temporary key
  co->FieldByName("CL_NBR")->SetAsInteger(7);
  co->FieldByName("NAME")->SetAsString("New");
  co->Post();

  // The changes are queued between start and commit, and the commit brings back the key map. Key 1
  // has no entry in the map and stays; -1 is replaced by 501. Without that step the dataset would
  // keep a key the server does not know.
  DBAccess()->StartTransaction({kDBKindClient});
  DBAccess()->ApplyDataSetChanges("CO", Ref<IqxTransactionDataSet>(co.get()), 0);
  DBAccess()->CommitTransaction();
  EXPECT_EQ(Rows(*co, "CO_NBR", "NAME"), "1/Acme Ltd,501/New");
  EXPECT_FALSE(co->HasChanges());
  EXPECT_EQ(commits, 2);                         // accepted when queued, and again with the key map
  EXPECT_EQ(DBAccess()->GetCurrentClient(), 0);  // the temporary key left the client as it was
}

TEST_F(DictionaryTables, ClassOperationsDescribeTheTable) {
  const TddTableClass& co = TCO::ClassType();
  EXPECT_EQ(co.GetTableName(), "CO");
  EXPECT_EQ(co.TableNumber(), 471);
  EXPECT_EQ(co.DatabaseLetter(), 'C');
  EXPECT_EQ(TSY_STATES::ClassType().DatabaseLetter(), 'S');
  EXPECT_EQ(TTMP_CO::ClassType().DatabaseLetter(), 'T');
  // A blank means that the class belongs to no lettered database; callers have to expect it beside
  // the real letters.
  EXPECT_EQ(TUSER_BLOCK_TEAMS::ClassType().DatabaseLetter(), ' ');
  EXPECT_EQ(co.GetFieldSize("NAME"), 40);
  EXPECT_EQ(co.GetFieldSize("name"), 0);  // sizes compare with case
  EXPECT_TRUE(co.FieldRequired("NAME"));
  EXPECT_FALSE(co.FieldRequired("Name"));
  // Underscores part the words, and each word keeps a capital first letter with the rest in lower
  // case. Underscores at the ends add no spaces, so "_FIRST_NAME_" becomes "First Name". The name
  // need not be a column: CO has no _FIRST_NAME_.
  EXPECT_EQ(co.GetFieldDisplayName("CL_NBR"), "Cl Nbr");
  EXPECT_EQ(co.GetFieldDisplayName("_FIRST_NAME_"), "First Name");
  ASSERT_EQ(co.GetParentReferences().size(), 1u);
  // Compares addresses, not names: the reference must lead to the very class object that ClassType
  // returns.
  EXPECT_EQ(co.GetParentReferences()[0].TableClass, &TCL::ClassType());
  EXPECT_EQ(co.GetParentReferences()[0].DatabaseClass, &TDM_CLIENT::ClassType());
  EXPECT_EQ(TCL::ClassType().GetLogicalKeys(), TddFieldList{"NAME"});
  // Versioned tables have the effective date as their one parameter; temporary ones none.
  ASSERT_EQ(co.GetParameters().size(), 1u);
  EXPECT_EQ(co.GetParameters()[0].Name, "EFFECTIVE_DATE");
  EXPECT_EQ(co.GetParameters()[0].DataType, TFieldType::ftDateTime);
  EXPECT_TRUE(TTMP_CO::ClassType().GetParameters().empty());

  struct Case {
    const char* column;
    TFieldType type;
  } types[] = {{"SY_STATES_NBR", TFieldType::ftInteger},
               {"state", TFieldType::ftString},
               {"RATE", TFieldType::ftFloat},
               {"START_DATE", TFieldType::ftDate},
               {"CHANGED", TFieldType::ftDateTime},
               {"NOTES", TFieldType::ftBlob},
               {"Name", TFieldType::ftUnknown},
               {"MISSING", TFieldType::ftUnknown}};
  // Type look-up ignores case, unlike the size and required look-ups above: "state" finds STATE.
  // "Name" is a published component property without being a column, so it gives ftUnknown just as
  // a missing name does.
  for (const Case& c : types)
    EXPECT_EQ(TSY_STATES::ClassType().GetFieldType(c.column), c.type) << c.column;
}

TEST_F(DictionaryTables, ATableObjectIsNamedAfterItsTableAndANameIsUniquePerOwner) {
  auto owner = zb::Construct<zb::TComponent>();
  Ref<TddTable> co = TCO::ClassType().Create(owner.get());
  EXPECT_EQ(co->Name(), "CO");
  EXPECT_EQ(co->ProviderName(), "CO_PROV");
  EXPECT_EQ(&co->TableClass(), &TCO::ClassType());
  EXPECT_EQ(TqxClientDataSet::GetDataSetTableName(*co), "CO");
  // The first table already holds the name "CO" under this owner, so the second cannot take it.
  // The count checked next shows that the failed creation leaves no extra component behind.
  EXPECT_THROW(TCO::ClassType().Create(owner.get()), zb::EComponentError);
  EXPECT_EQ(owner->ComponentCount(), 1);
}

TEST_F(DictionaryTables, ColumnsAreFoundByPropertyIndexAndCheckedByKind) {
  auto co = zb::Construct<TCO>();
  EXPECT_EQ(co->CO_NBR(), nullptr);  // closed: no fields
  // NAME is added ahead of CO_NBR so that field positions differ from property indexes: CO_NBR has
  // index 1 and, counting from 0, position 1, while NAME has index 2 and position 0. Using the
  // index as a position would give the wrong field for NAME.
  co->FieldDefs().Add("NAME", TFieldType::ftString, 40);
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("FILLER", TFieldType::ftInteger);  // another kind than declared
  co->InternalOpen();
  ASSERT_NE(co->CO_NBR(), nullptr);
  EXPECT_EQ(co->CO_NBR()->FieldName(), "CO_NBR");
  EXPECT_EQ(co->NAME()->FieldName(), "NAME");
  EXPECT_EQ(co->CL_NBR(), nullptr);            // a column the packet did not bring
  EXPECT_EQ(co->GetFieldByIndex(9), nullptr);  // no property of that index
  // FILLER is declared as a string but opened as an integer. The typed accessor raises an error
  // here instead of returning null, so a wrong kind is not mistaken for an absent column.
  EXPECT_THROW(co->FILLER(), zb::EInvalidCast);
  // The cache follows the field list: after a reopen with other fields the index is read
  // again.
  co->Close();
  // The definitions outlive Close, so they are cleared before the new set is added. CO_NBR then
  // moves from position 1 to 0 and NAME vanishes; a cache kept from the first open would point at
  // fields that no longer exist.
  co->FieldDefs().Clear();
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->InternalOpen();
  EXPECT_EQ(co->CO_NBR()->Index(), 0);
  EXPECT_EQ(co->NAME(), nullptr);
}

TEST_F(DictionaryTables, PacketFieldsTakeTheDictionarysRequiredFlagAndFillerSize) {
  auto co = zb::Construct<TCO>();
  struct Case {
    const char* name;
    TFieldType type;
    int32_t size;
    bool required;
    int32_t wantSize;
    bool wantRequired;
  } cases[] = {{"NAME", TFieldType::ftString, 20, false, 20, true},
               {"filler", TFieldType::ftString, 8, true, 512, false},
               {"FILLER", TFieldType::ftInteger, 4, false, 4, false},
               {"OTHER", TFieldType::ftString, 5, true, 5, false}};
  for (const Case& c : cases) {
    TFieldType type = c.type;
    int32_t size = c.size;
    bool required = c.required;
    // The arguments are changed in place, hence the copies. The required flag comes from the
    // dictionary and may be switched off as well as on: OTHER goes from true to false. NAME keeps
    // the packet's 20 although the dictionary says 40, since just the FILLER size is replaced.
    // That name is matched without regard to case, but the field must be a string: the integer
    // FILLER stays at 4.
    co->AdjustFieldDef(c.name, type, size, required);
    EXPECT_EQ(size, c.wantSize) << c.name;
    EXPECT_EQ(required, c.wantRequired) << c.name;
  }
  // A table without a listed FILLER size keeps the packet's.
  auto cl = zb::Construct<TCL>();
  TFieldType type = TFieldType::ftString;
  int32_t size = 8;
  bool required = false;
  cl->AdjustFieldDef("FILLER", type, size, required);
  EXPECT_EQ(size, 8);
}

TEST_F(DictionaryTables, TheParentConditionNamesTheParentAndItsOpenCount) {
  auto cl = zb::Construct<TCL>();
  cl->SetRetrieveCondition("NAME='a@b'");
  cl->FieldDefs().Add("CL_NBR", TFieldType::ftInteger);
  cl->InternalOpen();
  cl->Close();
  // The parts are the parent's table name and number, its retrieve condition, the count, the key
  // column and the child's own condition. As "@" parts them, it is dropped from the parent's
  // condition: NAME='a@b' becomes NAME='ab'. One open followed by one close gives the count 2.
  EXPECT_EQ(BuildParentCondition("CL_NBR", *cl, "STATUS='A'"),
            "@CL@451@NAME='ab'@2@CL_NBR@STATUS='A'");
}

// ---- database classes

TEST_F(DictionaryTables, NameLookUps) {
  const TddDatabaseClass* client = &TDM_CLIENT::ClassType();
  const TddDatabaseClass* temporary = &TDM_TEMPORARY_::ClassType();
  const TddDatabaseClass* system = &TDM_SYSTEM_::ClassType();
  struct Case {
    const char* name;
    const TddDatabaseClass* database;
    char letter;
  } cases[] = {
      {"cl_custom", client, 'C'},
      {"SY_STATES", system, 'S'},
      {"PR_CHECK_LINES_DISTRIBUTED", client, 'C'},  // published by the derived class only
      {"TMP_CO", temporary, 'T'},                   // the bureau publishes it too
      {"co", client, 'C'},
      {"SY_CUSTOM", system, 'S'},
      {"NO_SUCH_TABLE", nullptr, ' '},
      {"Name", nullptr, ' '},  // a published property that is no table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetDatabaseClassByTableName(c.name), c.database);
    EXPECT_EQ(GetDatabaseLetterOfTable(c.name), c.letter);
    // A custom name such as "cl_custom" leads to a database by its prefix but is no table of the
    // dictionary, so this answer differs from the look-up above. The search is case-sensitive, so
    // both spellings used in the cases are tested.
    EXPECT_EQ(DictionaryHasTable(c.name),
              c.database != nullptr &&
                  std::string_view(c.name).find("CUSTOM") == std::string::npos &&
                  std::string_view(c.name).find("custom") == std::string::npos);
  }
  // TMP_CO is published by two registered databases, and the look-up by class must agree with the
  // look-up by name. The next check goes from the temporary table class to its counterpart TCO.
  EXPECT_EQ(GetDatabaseClassOfTable(TTMP_CO::ClassType()), temporary);
  EXPECT_EQ(&GetTableClassOfTempTable(TTMP_CO::ClassType()), &TCO::ClassType());
  EXPECT_EQ(&GetTableClassByName("CL"), &TCL::ClassType());
  EXPECT_THROW(GetTableClassByName("NO_SUCH_TABLE"), zb::EClassNotFound);
  EXPECT_EQ(TDM_CLIENT::ClassType().GetClientID(), 0);
  // The system database is not tied to a client and reports -1, while the client database reports
  // 0 as long as no client has been opened.
  EXPECT_EQ(TDM_SYSTEM_::ClassType().GetClientID(), -1);
  // The base class has no letter of its own. Asking for it raises an error, in contrast to the
  // blank that look-ups return for an unknown table.
  EXPECT_THROW(TddDatabase::ClassType().DatabaseLetter(), EAbstractError);
  EXPECT_EQ(GetCustomViewDataSet(*client), nullptr);  // custom views not installed
}

TEST_F(DictionaryTables, ColumnNamesMustBeColumnsOfTheTableInTheDictionary) {
  Ref<TddTable> company = TCO::ClassType().Create(nullptr);
  auto byProvider = zb::Construct<TqxClientDataSet>();
  // For a plain dataset the table name is the provider name without its "_PROV" ending, which
  // gives SY_STATES here.
  byProvider->SetProviderName("SY_STATES_PROV");
  struct Case {
    const TqxClientDataSet* dataSet;
    const char* column;
    const char* spelled;  // nullptr: refused with `refusal`
    const char* refusal;
  } cases[] = {
      {company.get(), "CO_NBR", "CO_NBR", nullptr},
      {company.get(), "co_nbr", "CO_NBR", nullptr},  // the dictionary's spelling
      {company.get(), "FILLER", "FILLER", nullptr},
      {company.get(), "RATE", nullptr, "Column RATE is not in the dictionary of table CO"},
      // A published property that is no column.
      {company.get(), "QueryName", nullptr,
       "Column QueryName is not in the dictionary of table CO"},
      {company.get(), "CO_NBR) or (1=1", nullptr,
       "Column CO_NBR) or (1=1 is not in the dictionary of table CO"},
      {company.get(), "CO_NBR\n", nullptr, "Column CO_NBR? is not in the dictionary of table CO"},
      {company.get(), "", nullptr, "Column  is not in the dictionary of table CO"},
      // A plain dataset: the table its provider names.
      {byProvider.get(), "rate", "RATE", nullptr},
      {byProvider.get(), "CO_NBR", nullptr,
       "Column CO_NBR is not in the dictionary of table SY_STATES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    if (c.spelled) {
      // The result is the dictionary's spelling and not the caller's text: "rate" comes back as
      // "RATE". Callers that build SQL should use the returned name.
      EXPECT_EQ(DictionaryColumn(*c.dataSet, c.column), c.spelled);
      continue;
    }
    // The exception is caught by hand because its text is checked too. The message repeats the
    // refused name with the line break shown as "?", so it stays on one line.
    try {
      DictionaryColumn(*c.dataSet, c.column);
      ADD_FAILURE() << "not refused";
    } catch (const zb::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.refusal);
    }
  }
  EXPECT_EQ(DictionaryColumn(TSY_STATES::ClassType(), "NOTES"), "NOTES");
  // A dataset whose table the dictionary does not know.
  auto unknown = zb::Construct<TqxClientDataSet>();
  unknown->SetProviderName("NO_SUCH_PROV");
  try {
    DictionaryColumn(*unknown, "CO_NBR");
    ADD_FAILURE() << "not refused";
  } catch (const zb::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Table NO_SUCH is not in the dictionary");
  }
}

TEST_F(DictionaryTables, TablesAreSharedPerContextAndSharedDatabasesKeepTheirClientNumber) {
  auto system = zb::Construct<TDM_SYSTEM_>();
  auto database = zb::Construct<TDM_CLIENT>();
  TSY_STATES* states = system->SY_STATES();
  EXPECT_EQ(states->ClientID(), -1);
  // Sets a client number that does not fit a shared database. Asking the database for the table
  // again puts it back to -1, whereas the client table below keeps its 12.
  states->SetClientID(12);
  EXPECT_EQ(system->SY_STATES(), states);  // the same object, back at -1
  EXPECT_EQ(states->ClientID(), -1);
  TCO* co = database->CO();
  co->SetClientID(12);
  EXPECT_EQ(database->CO()->ClientID(), 12);
  // A look-up by classes and the accessor of a database component must meet in one object, or
  // edits made through one would be missing from the other.
  EXPECT_EQ(GetDictionaryTable(*&TDM_CLIENT::ClassType(), TCO::ClassType()).get(), co);
  // An as-of date set by hand is taken back while DefaultAsOfDate is on.
  co->SetAsOfDate(45000);
  database->CO();
  EXPECT_EQ(co->AsOfDate(), 0);
  // With the flag off, the accessor leaves the date alone, so a caller that needs a fixed date
  // must clear the flag before asking for the table again.
  co->DefaultAsOfDate = false;
  co->SetAsOfDate(45000);
  database->CO();
  EXPECT_EQ(co->AsOfDate(), 45000);
  // Opening a client gives it to the shared client tables and makes it current.
  OpenClient(31);
  EXPECT_EQ(co->ClientID(), 31);
  EXPECT_EQ(states->ClientID(), -1);
  EXPECT_EQ(CurrentClientID(), 31);
  // The open dataset of a table number.
  Ref<IqxDataAccess> dataAccess = ContextDataAccess();
  // The table object already exists in the context, but it is closed, so a search by its number
  // 471 finds nothing until InternalOpen below.
  EXPECT_EQ(dataAccess->FindOpenDataSet(471), nullptr);
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->InternalOpen();
  EXPECT_EQ(dataAccess->FindOpenDataSet(471).get(), co);
  EXPECT_EQ(co->Owner(), dataAccess->GetDataSetsOwner().get());
}

TEST_F(DictionaryTables, ADatabaseComponentKeepsItsFixedName) {
  auto database = zb::Construct<TDM_CLIENT>();
  EXPECT_EQ(database->Name(), "");  // created, not read from a form
  database->SetName("Other");
  EXPECT_EQ(database->Name(), "DM_CLIENT");
  // Writing through the published property must end in the same rule as SetName, since that is the
  // path generic property code takes.
  zb::SetPropValue(*database, "Name", zb::Variant("Again"));
  EXPECT_EQ(database->Name(), "DM_CLIENT");
  // A designed component without design access hands out nothing.
  database->SetComponentState(zb::csDesigning, true);
  EXPECT_EQ(database->CO(), nullptr);
  database->DesignAccess = true;
  EXPECT_NE(database->CO(), nullptr);
}

TEST_F(DictionaryTables, NewRecordsOfADictionaryTableGetTemporaryKeys) {
  auto co = zb::Construct<TCO>();
  co->FieldDefs().Add("CO_NBR", TFieldType::ftInteger);
  co->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  co->SetLogChanges(false);
  co->InternalOpen();
  for (int i = 0; i < 2; ++i) {
    co->Append();
    co->FieldByName("NAME")->SetAsString("n");
    co->Post();
  }
  // Temporary keys count downwards from -1 within a context, so they cannot meet the positive keys
  // of saved records.
  EXPECT_EQ(Rows(*co, "CO_NBR", "NAME"), "-1/n,-2/n");
  // A dataset whose table the dictionary does not know gets no key.
  auto other = zb::Construct<TqxClientDataSet>();
  // The dataset has a name and a matching XX_NBR column, so the dictionary is the one thing it
  // lacks. This shows that the column's name alone does not bring a key.
  other->SetName("XX");
  other->FieldDefs().Add("XX_NBR", TFieldType::ftInteger);
  other->SetLogChanges(false);
  other->InternalOpen();
  other->Append();
  EXPECT_TRUE(other->FieldByName("XX_NBR")->IsNull());
  // Drops the pending insert, which was appended just to look at its key.
  other->Cancel();
}

// ---- against the fake database server

class DictionaryOnFakeServer : public FakeDBFixture {
 protected:
  void SetUp() override {
    FakeDBFixture::SetUp();
    RegisterTableClasses({&TCL::ClassType(), &TCO::ClassType()});
    RegisterDictionaryDatabases({&TDM_CLIENT::ClassType(), &TDM_TEMPORARY_::ClassType(),
                                 &TDM_BUREAU_::ClassType(), &TDM_SYSTEM_::ClassType()});
  }
  void TearDown() override {
    context = nullptr;
    manager->SetThreadContext(nullptr);
    RegisterDictionaryDatabases({});
    UnRegisterTableClasses({&TCL::ClassType(), &TCO::ClassType()});
    FakeDBFixture::TearDown();
  }
  // The base call stays in, because the base fixture does its own registration for the fake
  // server; this adds the data access module that shared tables and temporary keys need.
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    FakeDBFixture::RegisterDBAccess(reg);
    RegisterDataAccessModule(reg);
  }
};

// A company row with every column the fake requires.
void FillCompany(TddTable& co, const char* number, const char* name) {
  // CITY, STATE and others are not declared in TCO; they are found because the server's packet
  // brings them. The dataset must therefore be loaded and in an insert or edit state. CO_NBR is
  // left out, since Append has already filled it.
  co.FieldByName("CUSTOM_COMPANY_NUMBER")->SetAsString(number);
  co.FieldByName("NAME")->SetAsString(name);
  co.FieldByName("CITY")->SetAsString("Springfield");
  co.FieldByName("STATE")->SetAsString("IL");
  co.FieldByName("START_DATE")->SetAsDateTime(45000);
  co.FieldByName("TERMINATION_CODE")->SetAsString("A");
  co.FieldByName("FEIN")->SetAsString("123456789");
}

TEST_F(DictionaryOnFakeServer, ATableLoadedFromTheServerSavesItsEditsAndNewRecords) {
  // The client number 1 must match SetClientID below, and the returned key is kept because the
  // server chooses it.
  int32_t acme = server.Insert(1, "CO",
                               {{"CUSTOM_COMPANY_NUMBER", zb::Variant("C1")},
                                {"NAME", zb::Variant("Acme")},
                                {"CITY", zb::Variant("Springfield")},
                                {"STATE", zb::Variant("IL")},
                                {"START_DATE", zb::Variant::Date(45000)},
                                {"TERMINATION_CODE", zb::Variant("A")},
                                {"FEIN", zb::Variant("123456789")}});
  Ref<TddTable> co = GetDictionaryTable(TDM_CLIENT::ClassType(), TCO::ClassType());
  co->SetClientID(1);
  TGetDataParams request;
  request.AddRequest(co->ProviderName(), co->ClientID(),
                     Ref<IExecDSWrapper>(TExecDSWrapper::Create("SELECT=\"\"")));
  TGetDataResults results(DBAccess()->GetDataSets(request));
  results.ReadDataSet(*co, false);
  ASSERT_TRUE(co->Active());
  ASSERT_EQ(co->RecordCount(), 1);
  EXPECT_TRUE(co->FieldByName("NAME")->Required());

  co->Edit();
  co->FieldByName("NAME")->SetAsString("Acme Ltd");
  co->Post();
  // Two new records are used so that the key map has to give each its own key; with one record a
  // mix-up could not show.
  for (const char* name : {"First", "Second"}) {
    co->Append();
    FillCompany(*co, name, name);
    co->Post();
  }
  EXPECT_EQ(Rows(*co, "CO_NBR", "NAME"), std::to_string(acme) + "/Acme Ltd,-1/First,-2/Second");

  DBAccess()->StartTransaction({kDBKindClient});
  DBAccess()->ApplyDataSetChanges("CO", Ref<IqxTransactionDataSet>(co.get()), 0);
  DBAccess()->CommitTransaction();

  EXPECT_FALSE(co->HasChanges());
  std::vector<int32_t> keys;
  for (co->First(); !co->Eof(); co->Next()) keys.push_back(co->FieldByName("CO_NBR")->AsInteger());
  // Stops the test here on a wrong row count, because the lines below index the vector up to 2.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], acme);
  // The server picks the numbers, so the checks ask for a positive sign, which shows that -1 and
  // -2 are gone, and for two different values.
  EXPECT_GT(keys[1], 0);
  EXPECT_GT(keys[2], 0);
  EXPECT_NE(keys[1], keys[2]);
  EXPECT_EQ(server.Value(1, "CO", acme, "NAME").AsString(), "Acme Ltd");
  // Reads the server's row under the key now held by the dataset. A swapped key map would pass the
  // checks above and fail here.
  EXPECT_EQ(server.Value(1, "CO", keys[1], "NAME").AsString(), "First");
  EXPECT_EQ(server.Value(1, "CO", keys[2], "NAME").AsString(), "Second");
  // One inserted row plus two new ones: the edit of the first company changed its row and did not
  // add another.
  EXPECT_EQ(server.Count(1, "CO"), 3);
}

}  // namespace
}  // namespace qx::test
