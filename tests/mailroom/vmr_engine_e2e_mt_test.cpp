// The engine end to end over loopback: the client connection logs in to the test broker,
// whose database service is the fake server and whose mail-room store is the stand-in peer;
// results submitted through the engine are stored through the real mail-room proxy and
// their boxes and contents appear in the fake database.
#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/test_files.h"
#include "client/proxies/global_flags_proxy.h"
#include "client/proxies/time_source_proxy.h"
#include "client/proxies/vmr_remote_proxy.h"
#include "data/access/data_access.h"
#include "data/access/time_source.h"
#include "data/db_access_proxy.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/mainboard.h"
#include "mailroom/engine/vmr_engine.h"
#include "mailroom/engine/vmr_tags.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/client/client_broker_fixture.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"
#include "support/mailroom/vmr_remote_standin.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {
namespace {

const bool kVmrEndToEndEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrOverLoopback : public ClientBrokerFixture {
 protected:
  // The server side is complete, with its tables and named queries, before the client components
  // start. The registry is initialized before the two bench classes are added to it, as the rows
  // in the test name them by class name.
  void SetUp() override {
    ClientBrokerFixture::SetUp();
    ServeMailroomOnBroker(broker, server, standIn);
    InitDictionary();
    RegisterDictionaryTables(server);
    WidenHandWrittenTables(server);
    RegisterMailroomNamedQueries(server);
    InitClientComponents();
    InitCustomViews();
    ContextService<IqxDBAccess>()->SetCurrentClient(1);
    Mainboard()->ActivateModules();
    InitVmrClassRegistry();
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    RegisterVmrClass(TVmrBenchMedia::StaticClass());
  }
  // Undoes the set-up in reverse order, so that the modules are shut down while the client
  // components and the broker connection still exist.
  void TearDown() override {
    FiniVmrClassRegistry();
    Mainboard()->DeactivateModules();
    FiniCustomViews();
    FiniClientComponents();
    ClientBrokerFixture::TearDown();
  }
  // Supplies the modules that give the client its database access, time source, global flags and
  // mail-room proxy, so calls from the engine travel over the connection.
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    RegisterDBAccessModule(reg);
    RegisterDataAccessModule(reg);
    RegisterTimeSourceModule(reg);
    RegisterGlobalFlagsManagerModule(reg);
    RegisterVmrRemoteModule(reg);
  }

  TFakeDBServer server;
  zb::testfiles::TempFolder folder{"qx-vmr-e2e"};
  Ref<TFakeVmrRemote> store = [this] {
    Ref<TFakeVmrRemote> s = zb::Construct<TFakeVmrRemote>();
    s->SetFolder(folder.Dir());
    return s;
  }();
  TVmrRemoteStandIn standIn{store};
};

TEST_F(VmrOverLoopback, SubmittedResultsLandInBoxesOfTheServer) {
  PayrollWorld world(server);
  world.ServiceBureau();
  world.Client();
  // System rows carry the class names and the bureau's rows point to them by number. The group
  // further down names only the bureau's method and medium, so the whole chain has to be in place.
  const int32_t sysService = world.Insert(0, "SY_DELIVERY_SERVICE",
                                          {{"CLASS_NAME", Variant(AnsiString("TVmrUspsService"))}});
  const int32_t sysMethod = world.Insert(0, "SY_DELIVERY_METHOD",
                                         {{"SY_DELIVERY_SERVICE_NBR", Variant(sysService)},
                                          {"CLASS_NAME", Variant(AnsiString("TVmrBenchMethod"))}});
  world.Insert(0, "SB_DELIVERY_SERVICE", {{"SY_DELIVERY_SERVICE_NBR", Variant(sysService)}});
  const int32_t method =
      world.Insert(0, "SB_DELIVERY_METHOD", {{"SY_DELIVERY_METHOD_NBR", Variant(sysMethod)}});
  const int32_t sysMedia =
      world.Insert(0, "SY_MEDIA_TYPE", {{"CLASS_NAME", Variant(AnsiString("TVmrBenchMedia"))}});
  const int32_t media =
      world.Insert(0, "SB_MEDIA_TYPE", {{"SY_MEDIA_TYPE_NBR", Variant(sysMedia)}});
  const int32_t group = world.Insert(1, "CL_MAIL_BOX_GROUP",
                                     {{"DESCRIPTION", Variant(AnsiString("Group"))},
                                      {"AUTO_RELEASE_TYPE", Variant(AnsiString("N"))},
                                      {"PRIM_SB_DELIVERY_METHOD_NBR", Variant(method)},
                                      {"PRIM_SB_MEDIA_TYPE_NBR", Variant(media)}});

  TrwReportResults set;
  set.Descr = "Payroll";
  // Both results carry the same group tag, so they belong in one box as two contents.
  for (const char* bytes : {"first", "second"})
    set.AddResult("Report", TReportType::rtReport, MailroomBytesStream(bytes))->VmrTag =
        VmrGroupTag(1, group);
  // This result has no tag, so the engine has no group to file it under.
  set.AddResult("Kept", TReportType::rtReport, MailroomBytesStream("kept"));
  Ref<zb::IQxDualStream> stream = set.SaveToStream();
  Ref<TqxVmrEngine> engine = zb::Construct<TqxVmrEngine>();
  ASSERT_TRUE(engine->SubmitResultsStream(stream));

  // The stream is read again after the call: the engine has taken out the results it stored and
  // left the untagged one for the caller.
  Ref<TrwReportResults> rest = TrwReportResults::CreateFromStream(stream);
  ASSERT_EQ(rest->Count(), 1);
  EXPECT_EQ(rest->GetItem(0)->ReportName, "Kept");
  EXPECT_EQ(server.Count(0, "SB_MAIL_BOX"), 1);
  // Asserted because the loop below reads contents 1 and 2 by number.
  ASSERT_EQ(server.Count(0, "SB_MAIL_BOX_CONTENT"), 2);
  for (int32_t content : {1, 2}) {
    const AnsiString name = server.Value(0, "SB_MAIL_BOX_CONTENT", content, "FILE_NAME").AsString();
    EXPECT_TRUE(store->FileDoesExist(name)) << name;
    // A search from the end that may only match at position 0 is a test for the start of the name,
    // here \"1\\\".
    EXPECT_EQ(name.rfind("1\\", 0), 0u) << name;
  }
  // Content 1 holds the bytes of the first result submitted, which shows that the data came
  // through unchanged and in order.
  EXPECT_EQ(MailroomStreamBytes(store->RetrieveFile(
                server.Value(0, "SB_MAIL_BOX_CONTENT", 1, "FILE_NAME").AsString())),
            "first");
}

}  // namespace
}  // namespace qx::test
