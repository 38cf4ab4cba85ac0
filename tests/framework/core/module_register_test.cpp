// The module register: registration and lookups with their error texts, the snapshot, the
// proxy test, and plug-in packages loaded from the program folder.

#include "framework/core/module_register.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "classlib/object_stream_bytes.h"
#include "support/framework/framework_fixture.h"
#include "support/test_build.h"

namespace qx {
namespace {

using zb::Ref;
using zb::testing::ErrorText;

const bool kModuleRegisterEnv = test::InstallFrameworkEnvironment();

class IFakeService : public virtual zb::IInterface {
 public:
  ZB_IID("{0A1B2C3D-0000-4000-8000-000000000001}");
  // Tells which factory call made an instance, which exposes any reuse of an earlier one.
  virtual int Serial() = 0;
};

class FakeService : public zb::TInterfacedObject, public virtual IFakeService {
  ZB_INTERFACES(zb::TInterfacedObject, IFakeService)
 public:
  int Serial() override { return serial; }
  int serial = 0;
};

// Derives from FakeService, so the two differ only in the marker interface that CheckProxyModule
// looks for.
class FakeProxy : public FakeService, public virtual IqxProxyModule {
  ZB_INTERFACES(FakeService, IqxProxyModule)
 public:
  void ProxyModule() override {}
};

// Being constexpr, a malformed ID here would stop the build instead of failing in a test.
constexpr zb::Guid kOtherIID = zb::Guid::Parse("{0A1B2C3D-0000-4000-8000-000000000002}");
constexpr zb::Guid kMissingIID = zb::Guid::Parse("{0A1B2C3D-0000-4000-8000-0000000000FF}");

class ModuleRegisterTest : public ::testing::Test {
 protected:
  // A factory that makes a new numbered FakeService per call.
  TqxModuleFactory Counting() {
    // The lambda counts in the fixture itself, so factories from several Counting() calls share
    // one sequence. The increment comes first, giving the first instance the number 1.
    return [this](Ref<zb::IInterface>& instance) {
      Ref<FakeService> s = zb::Construct<FakeService>();
      s->serial = ++calls;
      instance = s;
    };
  }
  Ref<TqxModuleRegister> reg = TqxModuleRegister::Create(qx::test::TestBinDir() + "/plugins/");
  int calls = 0;
};

TEST_F(ModuleRegisterTest, FailuresGiveTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(IqxModuleRegister&, TqxModuleFactory)> run;
    std::string error;
  } cases[] = {
      {"same ID twice",
       [](IqxModuleRegister& r, TqxModuleFactory f) {
         r.RegisterModule(f, IFakeService::IID, "One");
         r.RegisterModule(f, IFakeService::IID, "Two");
       },
       "Module {0A1B2C3D-0000-4000-8000-000000000001} is already registered"},
      {"same name in another case",
       [](IqxModuleRegister& r, TqxModuleFactory f) {
         // Names collide regardless of case, and the error quotes the name of the refused
         // registration, not the one already present.
         r.RegisterModule(f, IFakeService::IID, "Security");
         r.RegisterModule(f, kOtherIID, "SECURITY");
       },
       "Object with name \"SECURITY\" is already registered"},
      {"unknown ID",
       [](IqxModuleRegister& r, TqxModuleFactory) { r.GetModule(kMissingIID, false); },
       "Module {0A1B2C3D-0000-4000-8000-0000000000FF} is not registered"},
      {"unknown name",
       [](IqxModuleRegister& r, TqxModuleFactory) { r.GetModuleByName("Nowhere", false); },
       "Module \"Nowhere\" is not registered"},
  };
  for (const Case& c : cases) {
    // A new register for each case keeps the registrations of one from colliding with those of the
    // next.
    Ref<TqxModuleRegister> fresh = TqxModuleRegister::Create("/");
    EXPECT_EQ(ErrorText([&] { c.run(*fresh, Counting()); }), c.error) << c.name;
    // The two duplicate cases keep their first module and the two look-up cases have none, so the
    // count is 1 or 0.
    EXPECT_LE(fresh->GetModules()->GetCount(), 1) << c.name;  // nothing added by a failure
  }
}

TEST_F(ModuleRegisterTest, LookupsCallTheFactoryEachTime) {
  reg->RegisterModule(Counting(), IFakeService::IID, "Security");
  // Passing true turns a missing module into an empty reference; with false the same look-up
  // raises an error.
  EXPECT_FALSE(reg->GetModule(kMissingIID, true));
  EXPECT_FALSE(reg->GetModuleByName("nothing", true));
  Ref<IFakeService> first = zb::As<IFakeService>(reg->GetModule(IFakeService::IID, false));
  // The name is matched in any case, and the factory runs again, so this instance has the number
  // 2.
  Ref<IFakeService> second = zb::As<IFakeService>(reg->GetModuleByName("security", false));
  EXPECT_EQ(first->Serial(), 1);
  EXPECT_EQ(second->Serial(), 2);
  // The Find methods return the registration record rather than an instance, so they leave the
  // call count alone.
  Ref<IqxModule> record = reg->FindModule(IFakeService::IID);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetModuleName(), "Security");
  EXPECT_EQ(zb::Identity(reg->FindModuleByName("SECURITY")), zb::Identity(record));
  EXPECT_FALSE(reg->FindModule(kMissingIID));
  EXPECT_EQ(calls, 2);  // the Find calls made nothing
}

TEST_F(ModuleRegisterTest, FactoryMayLookUpOtherModulesAndItsErrorsPropagate) {
  reg->RegisterModule(Counting(), kOtherIID, "Inner");
  // This factory re-enters the register while GetModule is still running, so the register must not
  // hold a non-recursive lock around a factory call.
  reg->RegisterModule(
      [this](Ref<zb::IInterface>& instance) { instance = reg->GetModule(kOtherIID, false); },
      IFakeService::IID, "Outer");
  reg->RegisterModule([](Ref<zb::IInterface>&) { throw zb::Exception("factory failed"); },
                      kMissingIID, "Broken");
  // Asking for "Outer" runs the inner factory once and passes its instance through, hence the
  // number 1.
  EXPECT_EQ(zb::As<IFakeService>(reg->GetModule(IFakeService::IID, false))->Serial(), 1);
  EXPECT_EQ(ErrorText([&] { reg->GetModule(kMissingIID, false); }), "factory failed");
  // A factory that throws keeps its registration; all three modules are still listed.
  EXPECT_EQ(reg->GetModules()->GetCount(), 3);
}

TEST_F(ModuleRegisterTest, SnapshotAndProxyTest) {
  reg->RegisterModule(Counting(), IFakeService::IID, "A");
  // Taken between the two registrations: the list must stay at one entry when "B" is added, while
  // a later call returns both in the order of registration.
  Ref<zb::IzbList> snapshot = reg->GetModules();
  reg->RegisterModule([](Ref<zb::IInterface>& instance) { instance = zb::Construct<FakeProxy>(); },
                      kOtherIID, "B");
  ASSERT_EQ(snapshot->GetCount(), 1);
  EXPECT_EQ(snapshot->GetAs<IqxModule>(0)->GetModuleIID(), IFakeService::IID);
  Ref<zb::IzbList> now = reg->GetModules();
  ASSERT_EQ(now->GetCount(), 2);
  EXPECT_EQ(now->GetAs<IqxModule>(1)->GetModuleName(), "B");
  EXPECT_TRUE(reg->CheckProxyModule(reg->GetModule(kOtherIID, false)));
  EXPECT_FALSE(reg->CheckProxyModule(reg->GetModule(IFakeService::IID, false)));
  // An empty reference counts as no proxy and raises no error.
  EXPECT_FALSE(reg->CheckProxyModule(nullptr));
}

TEST_F(ModuleRegisterTest, PackageRegistersItsModulesAndStaysLoaded) {
  // "Extra" is the plug-in Extra.bpl of the program folder; it registers "Extra Service".
  ASSERT_TRUE(reg->LoadModulePackage("Extra"));
  // The test does not know the ID of the package's module, so it finds the record by name and
  // takes the ID from there.
  Ref<IqxModule> record = reg->FindModuleByName("Extra Service");
  ASSERT_TRUE(record);
  Ref<zb::IInterface> instance = reg->GetModule(record->GetModuleIID(), false);
  EXPECT_TRUE(instance);
  // The object's code lives in the package, so it is released while the register that loaded the
  // package still exists.
  instance = nullptr;
  // A name with a folder is used as it stands.
  Ref<TqxModuleRegister> other = TqxModuleRegister::Create("/nonexistent/");
  // The register's own folder does not exist, so success means the given path was used without it.
  EXPECT_TRUE(other->LoadModulePackage(qx::test::TestBinDir() + "/plugins/Extra.bpl"));
}

TEST_F(ModuleRegisterTest, PackageWithoutModulesIsUnloadedAndMissingOnesFail) {
  // The extension given is replaced by .bpl. A package that loads but registers nothing yields
  // false, not an error.
  EXPECT_FALSE(reg->LoadModulePackage("Empty.so"));  // Empty.bpl: registers nothing
  EXPECT_EQ(reg->GetModules()->GetCount(), 0);
  std::string error = ErrorText([&] { reg->LoadModulePackage("Absent"); });
  // The error must name the full path that was tried, with folder and extension added to "Absent";
  // the rest of its text is left open.
  EXPECT_NE(error.find(qx::test::TestBinDir() + "/plugins/Absent.bpl"), std::string::npos) << error;
  // A repeated attempt fails too, and this one pins the exception type.
  EXPECT_THROW(reg->LoadModulePackage("Absent"), zb::EPackageError);
}

}  // namespace
}  // namespace qx
