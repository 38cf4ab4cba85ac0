/*
 * Exercises a tree of settings objects in which one list holds both the servers and the domains,
 * and each domain holds its database locations, folders and account data. Resolving a database
 * name uses both halves: the domain's locations give the path, and the list's servers give the
 * password. Other tests cover the demo copy that a domain places beside itself in the same list,
 * lookups and removals, and the exact bytes of the stream forms. Each test starts from a new list
 * with one server and one domain.
 */
#include "framework/settings/settings_objects.h"

#include <gtest/gtest.h>

#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/startup.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;

using zb::testing::PlainForm;

// SetUpTestSuite runs once for all tests and SetUp before each one, so a test may rename the
// domain or clear the servers without affecting the next.
class SettingsObjectsTest : public ::testing::Test {
 protected:
  // Both initialisers run before the first Construct call in SetUp, with the class library ahead
  // of the settings objects built on it.
  static void SetUpTestSuite() {
    zb::InitClassLibrary();
    InitSettingsObjects();
  }

  // A domain list with the server S1 (password "p1") and the domain "default".
  void SetUp() override {
    list_ = zb::Construct<TqxDomainInfoList>();
    Ref<IqxDBServerInfo> server = list_->GetDBServerList()->AddServer();
    // Location paths name their server before the first colon. In "S1:C:\\db" the server is S1,
    // and the second colon belongs to the path.
    server->SetServerName("S1");
    server->SetPassword("p1");
    domain_ = list_->AddDomain();
    domain_->SetDomainName("default");
  }

  // The kind is set before the range because only Client locations keep one. For other kinds the
  // numbers read back as 0, so callers normally leave them out.
  Ref<IqxDBLocation> AddLocation(const Ref<IqxDomainInfo>& domain, TqxDBKind kind,
                                 const AnsiString& path, uint32_t first = 0, uint32_t last = 0) {
    Ref<IqxDBLocation> l = domain->GetDBLocationList()->AddLocation();
    l->SetDBKind(kind);
    l->SetPath(path);
    l->SetFirstClientNbr(first);
    l->SetLastClientNbr(last);
    return l;
  }

  Ref<TqxDomainInfoList> list_;
  Ref<IqxDomainInfo> domain_;
};

// The family in the name picks the location kind, and a client number is then checked against the
// range. Names without a location of their own fall back to the first Default location, but an
// unrecognised name such as XYZ is an error.
TEST_F(SettingsObjectsTest, GetDBLocationResolvesNamesByFamilyRangeAndDefault) {
  AddLocation(domain_, kDBKindDefault, "S1:C:\\db");
  // The lower-case server name still finds S1 and its password, while the resulting path keeps the
  // spelling given here.
  AddLocation(domain_, kDBKindSystem, "s1:/sys/");
  // Both ends of the range belong to it: CL_1 and CL_100 match, and CL_101 goes to the Default
  // location.
  AddLocation(domain_, kDBKindClient, "S1:/clients", 1, 100);
  // S2 is not in the server list. S_BUREAU therefore fails, although a Default location with a
  // listed server exists.
  AddLocation(domain_, kDBKindServiceBureau, "S2:/sb");
  AddLocation(domain_, kDBKindDefault, "S1:/second-default");

  struct Case {
    const char* db;
    const char* path;  // nullptr: fails with `error`
    const char* error;
  };
  // The number serves only for the range check, so CL_0012 counts as 12 but keeps its zeros in the
  // file name. Names are put in upper case, and a given ".gdb" is not doubled. 3000000000 fails
  // because it exceeds the signed 32-bit maximum of 2147483647.
  const Case cases[] = {
      {"SYSTEM", "s1:/sys/SYSTEM.gdb", nullptr},  // ends with "/": nothing appended
      {"sy", "s1:/sys/SYSTEM.gdb", nullptr},
      {"TMP_TBLS", "S1:C:\\db\\TMP_TBLS.gdb", nullptr},  // no Temporary: first Default, "\"
      {"CL_1", "S1:/clients/CL_1.gdb", nullptr},
      {"CL_100", "S1:/clients/CL_100.gdb", nullptr},
      {"cl_55.gdb", "S1:/clients/CL_55.gdb", nullptr},
      {"CL_0012", "S1:/clients/CL_0012.gdb", nullptr},
      {"CL_101", "S1:C:\\db\\CL_101.gdb", nullptr},    // outside the range
      {"CL_BASE", "S1:C:\\db\\CL_BASE.gdb", nullptr},  // number 0, outside the range
      {"S_BUREAU", nullptr, "DB location is unknown. DB: S_BUREAU.gdb  Domain: default"},
      {"XYZ", nullptr, "Assertion failure"},
      {"CL_abc", nullptr, "'abc' is not a valid integer value"},
      {"CL_3000000000", nullptr, "'3000000000' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    // The stale texts show that a successful lookup overwrites all three fields.
    TqxUserInfo info{"stale", "stale", "stale"};
    if (c.path) {
      domain_->GetDBLocation(c.db, info);
      EXPECT_EQ(info.DBPath, c.path);
      EXPECT_EQ(info.UserName, "QUSER");
      EXPECT_EQ(info.Password, "p1");
    } else {
      try {
        domain_->GetDBLocation(c.db, info);
        ADD_FAILURE() << "no error";
      } catch (const zb::Exception& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
  }
}

// Two causes lead to the same message: for SYSTEM the location exists but its server does not, and
// for CL_5 there is neither a Client nor a Default location.
TEST_F(SettingsObjectsTest, GetDBLocationWithoutAnyMatchOrServerFails) {
  // A System location whose server is not listed, and a domain without locations.
  AddLocation(domain_, kDBKindSystem, "NOSUCH:/x");
  TqxUserInfo info;
  for (const char* db : {"SYSTEM", "CL_5"}) {
    try {
      domain_->GetDBLocation(db, info);
      ADD_FAILURE() << db;
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), db[0] == 'S'
                                 ? "DB location is unknown. DB: SYSTEM.gdb  Domain: default"
                                 : "DB location is unknown. DB: CL_5.gdb  Domain: default");
      // One info object serves both passes, so neither failure may leave a path in it.
      EXPECT_EQ(info.DBPath, "");
    }
  }
}

TEST_F(SettingsObjectsTest, OnlyClientLocationsKeepARange) {
  Ref<IqxDBLocation> system = AddLocation(domain_, kDBKindSystem, "S1:/x", 5, 9);
  EXPECT_EQ(system->GetFirstClientNbr(), 0u);
  EXPECT_EQ(system->GetLastClientNbr(), 0u);
  // 0xFFFFFFF0 is 4294967280, above the signed 32-bit range, so the client numbers must stay
  // unsigned all the way through.
  Ref<IqxDBLocation> client = AddLocation(domain_, kDBKindClient, "S1:/c", 5, 0xFFFFFFF0u);
  EXPECT_EQ(client->GetLastClientNbr(), 0xFFFFFFF0u);
  // The order of the reads below matters: asking for the kind is what clears the range, so the
  // first number must be checked before it.
  client->SetDBKind(kDBKindTemporary);
  EXPECT_EQ(client->GetFirstClientNbr(), 5u);  // cleared only when the kind is read
  EXPECT_EQ(client->GetDBKind(), kDBKindTemporary);
  EXPECT_EQ(client->GetFirstClientNbr(), 0u);
  EXPECT_EQ(client->GetLastClientNbr(), 0u);
}

TEST_F(SettingsObjectsTest, KindNames) {
  const char* names[] = {"", "Default", "System", "ServiceBureau", "Client", "Temporary", ""};
  // 0 is the None kind and 6 lies past the last kind. Both give an empty name instead of an error.
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(DBKindName(TqxDBKind(k)), names[k]);
  EXPECT_EQ(DBKindFromName("client"), kDBKindClient);
  EXPECT_EQ(DBKindFromName("SERVICEBUREAU"), kDBKindServiceBureau);
  EXPECT_EQ(DBKindFromName("Archive"), kDBKindNone);
  EXPECT_EQ(DBKindFromName(""), kDBKindNone);
}

// The original has no System location here, so the copy must gain one. The flags are set so that
// copied values can be told from fixed ones: IntUserThrRR is false in the original but true in the
// copy.
TEST_F(SettingsObjectsTest, DemoCopyIsAddedReplacedAndRemoved) {
  domain_->SetDomainName("acme");
  domain_->SetDomainDescription("Acme");
  domain_->SetIntUserThrRR(false);
  domain_->SetDBChangeBroadcast(true);
  AddLocation(domain_, kDBKindDefault, "S1:/data");
  AddLocation(domain_, kDBKindClient, "S1:C:\\cl", 1, 5);
  Ref<IqxFileFolders> folders = domain_->GetFileFolders();
  folders->SetTaskQueueFolder("/tq");
  folders->SetACHFolder("C:\\ach");
  domain_->GetSystemAccountInfo()->SetUserName("sysuser");

  // A refresh with the flag off adds nothing.
  domain_->RefreshDemoDomain();
  EXPECT_EQ(list_->Count(), 1) << "DemoActive is off";
  domain_->SetDemoActive(true);
  domain_->RefreshDemoDomain();
  ASSERT_EQ(list_->Count(), 2);
  Ref<IqxDomainInfo> demo = list_->GetDomain(1);
  EXPECT_EQ(demo->GetDomainName(), "acme/demo");
  EXPECT_TRUE(demo->CheckDemoDomain());
  EXPECT_FALSE(domain_->CheckDemoDomain());
  EXPECT_EQ(demo->GetDomainDescription(), "Acme (Demo)");
  EXPECT_TRUE(demo->GetIntUserThrRR());
  EXPECT_TRUE(demo->GetDBChangeBroadcast());
  EXPECT_FALSE(demo->GetDemoActive());
  EXPECT_EQ(demo->GetSystemAccountInfo()->GetUserName(), "sysuser");
  Ref<IqxDBLocationList> locations = demo->GetDBLocationList();
  ASSERT_EQ(locations->Count(), 3);
  // The suffix follows the separator already used in the path: "/data" gets "/demo" and "C:\\cl"
  // gets "\\demo".
  EXPECT_EQ(locations->GetLocation(0)->GetPath(), "S1:/data/demo");
  EXPECT_EQ(locations->GetLocation(1)->GetPath(), "S1:C:\\cl\\demo");
  EXPECT_EQ(locations->GetLocation(1)->GetLastClientNbr(), 5u);
  EXPECT_EQ(locations->GetLocation(2)->GetDBKind(), kDBKindSystem);
  EXPECT_EQ(locations->GetLocation(2)->GetPath(), "S1:/data");  // the real system database
  EXPECT_EQ(demo->GetFileFolders()->GetTaskQueueFolder(), "/tq/demo");
  // An empty folder stays empty and does not turn into "/demo".
  EXPECT_EQ(demo->GetFileFolders()->GetVMRFolder(), "");
  EXPECT_EQ(demo->GetFileFolders()->GetACHFolder(), "C:\\ach\\demo");
  EXPECT_EQ(domain_->GetFileFolders()->GetTaskQueueFolder(), "/tq") << "the original is untouched";
  TqxUserInfo info;
  // The copy resolves names by itself: 3 lies within the copied range 1 to 5, and server S1 is
  // found as for the original.
  demo->GetDBLocation("CL_3", info);
  EXPECT_EQ(info.DBPath, "S1:C:\\cl\\demo\\CL_3.gdb");

  demo->RefreshDemoDomain();  // a demo copy has no demo copy
  domain_->RefreshDemoDomain();
  ASSERT_EQ(list_->Count(), 2);
  // The reference in demo keeps the old copy alive, so a new object cannot reuse its address and
  // the comparison is meaningful.
  EXPECT_NE(list_->GetDomain(1), demo) << "replaced by a new copy";
  EXPECT_EQ(list_->GetDomain(1)->GetDomainName(), "acme/demo");

  domain_->SetDemoActive(false);
  // With the flag off, a refresh takes the existing copy out of the list.
  domain_->RefreshDemoDomain();
  EXPECT_EQ(list_->Count(), 1);
}

// When the original has a System location, the copy takes it over without the suffix and no extra
// one is appended, so the count stays at 2.
TEST_F(SettingsObjectsTest, DemoCopyKeepsItsOwnSystemLocation) {
  AddLocation(domain_, kDBKindSystem, "S1:/sys");
  AddLocation(domain_, kDBKindDefault, "S1:/data");
  domain_->SetDemoActive(true);
  domain_->RefreshDemoDomain();
  Ref<IqxDBLocationList> locations = list_->FindDomain("DEFAULT/DEMO")->GetDBLocationList();
  ASSERT_EQ(locations->Count(), 2);
  EXPECT_EQ(locations->GetLocation(0)->GetPath(), "S1:/sys");
  EXPECT_EQ(locations->GetLocation(1)->GetPath(), "S1:/data/demo");
}

TEST_F(SettingsObjectsTest, ListsFindRemoveAndRefuseDuplicateDomains) {
  EXPECT_EQ(list_->FindDomain("DeFaUlT"), domain_);
  EXPECT_EQ(list_->FindDomain("other"), nullptr);
  Ref<IqxDomainInfo> second = list_->AddDomain();
  // Domain names must be unique regardless of case, and the setter is where a clash is refused.
  EXPECT_THROW(second->SetDomainName("DEFAULT"), zb::Exception);
  // Null is accepted and removes nothing. The count of 1 afterwards comes from removing the second
  // domain.
  list_->RemoveDomain(nullptr);
  list_->RemoveDomain(second);
  EXPECT_EQ(list_->Count(), 1);

  Ref<IqxDBServerInfoList> servers = list_->GetDBServerList();
  servers->AddServer()->SetServerName("s2");
  // Unlike domains, servers may share a name. S1 from SetUp has index 0, so "s2" at index 1 is
  // found before "S2" at index 2.
  servers->AddServer()->SetServerName("S2");
  EXPECT_EQ(servers->FindServer("S2"), servers->GetServer(1)) << "the first match wins";
  servers->Clear();
  EXPECT_EQ(servers->Count(), 0);
}

// Integers are little-endian, so 100 is 64 00 00 00. The location's path has a four-byte length,
// whereas the mail and domain texts have a one-byte length.
TEST_F(SettingsObjectsTest, StreamFormsAreTheDocumentedBytes) {
  Ref<TqxDBLocation> location = zb::Construct<TqxDBLocation>();
  location->SetDBKind(kDBKindClient);
  location->SetPath("S1:/db");
  location->SetFirstClientNbr(1);
  location->SetLastClientNbr(100);
  EXPECT_EQ(PlainForm(*location), Bytes("00 "                      // revision
                                        "04 "                      // DBKind Client
                                        "06 00 00 00 \"S1:/db\" "  // Path
                                        "01 00 00 00 "             // FirstClientNbr
                                        "64 00 00 00"));           // LastClientNbr

  Ref<TqxEMailInfo> mail = zb::Construct<TqxEMailInfo>();
  mail->SetSMTPServer("mx");
  mail->SetSMTPPort("25");
  mail->SetUserName("u");
  mail->SetPassword("secret");
  mail->SetNotificationDomain("d.com");
  EXPECT_EQ(PlainForm(*mail),
            Bytes("00 02 \"mx\" 02 \"25\" 01 \"u\" 05 \"d.com\""));  // no password
  // The clone agrees with the stream form: the password is missing from both.
  Ref<IqxEMailInfo> copy = zb::As<IqxEMailInfo>(mail->Clone());
  EXPECT_EQ(copy->GetNotificationDomain(), "d.com");
  EXPECT_EQ(copy->GetPassword(), "");

  domain_->SetDomainDescription("Default SB");
  domain_->SetDemoActive(true);  // not streamed
  EXPECT_EQ(PlainForm(*zb::As<zb::IzbInterfacedObject>(domain_)),
            Bytes("00 "                 // revision
                  "07 \"default\" "     // DomainName
                  "0A \"Default SB\" "  // Description
                  "00 "                 // DBChangeBroadcast
                  "01 "                 // IntUserThrRR
                  "04 00 00 00 "        // four children
                  "0E \"DBLocationList\" 00 00 00 00 00 "
                  "0B \"FileFolders\" 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                  "11 \"SystemAccountInfo\" 00 00 00 "
                  "09 \"BrandInfo\" 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST_F(SettingsObjectsTest, DomainListRoundTripsWithServersAndPictures) {
  AddLocation(domain_, kDBKindClient, "S1:/c", 3, 4);
  domain_->SetDomainDescription("Default SB");
  Ref<zb::TMemStream> picture = zb::TMemStream::Create();
  picture->SetAsString("GIF89a");
  // Only the second picture is set, which shows that an empty first slot survives and the two do
  // not change places.
  domain_->GetBrandInfo()->SetPicture2({"PNG", picture});
  // Server passwords do travel with a cloned domain list, unlike the mail password.
  Ref<IqxDomainInfoList> copy = zb::As<IqxDomainInfoList>(list_->Clone());
  ASSERT_EQ(copy->Count(), 1);
  Ref<IqxDomainInfo> d = copy->FindDomain("default");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetDomainDescription(), "Default SB");
  EXPECT_FALSE(d->GetDemoActive());
  EXPECT_EQ(d->GetDBLocationList()->GetLocation(0)->GetLastClientNbr(), 4u);
  EXPECT_EQ(d->GetBrandInfo()->GetPicture1().Data, nullptr);
  EXPECT_EQ(d->GetBrandInfo()->GetPicture2().Tag, "PNG");
  EXPECT_EQ(d->GetBrandInfo()->GetPicture2().Data->GetAsString(), "GIF89a");
  ASSERT_EQ(copy->GetDBServerList()->Count(), 1);
  EXPECT_EQ(copy->GetDBServerList()->GetServer(0)->GetPassword(), "p1");
  TqxUserInfo info;
  // The copy has its own server list and resolves CL_3, the lower end of the range 3 to 4, without
  // the original.
  d->GetDBLocation("CL_3", info);
  EXPECT_EQ(info.DBPath, "S1:/c/CL_3.gdb");
}

TEST_F(SettingsObjectsTest, ADomainStreamWithoutItsChildrenIsRefused) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  // The stream is complete up to its child count, which is 0. The refusal therefore comes from the
  // absent children, not from a cut-off field.
  s->SetAsString(Bytes("00 01 \"x\" 00 00 01 00 00 00 00"));  // no children
  Ref<TqxDomainInfo> d = zb::Construct<TqxDomainInfo>();
  try {
    d->ReadFromStream(*s);
    ADD_FAILURE();
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

}  // namespace
}  // namespace qx
