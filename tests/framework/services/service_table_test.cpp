/*
 * Compares the framework's service table row by row with a list written out by hand, so an added,
 * removed, reordered or altered service fails until both agree. The row order is part of what is
 * compared. For each row the test also runs the two lookups, by interface ID and by module name,
 * and expects them to lead back to that very row. Lookups that must find nothing and the process
 * flags in their initial state follow after the loop.
 */
#include "framework/services/service_table.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/services/common_interfaces.h"

namespace qx {
namespace {

// Holds plain text so that the expectation does not depend on the table's own types: the ID is
// compared in its printed form, with braces and capital letters.
struct Expected {
  const char* name;
  // Compared with the result of ToString(), so the spelling matters as well as the value.
  const char* iid;
  const char* module;  // "" for none
  TqxServiceScope scope;
};

// The interface table of the framework as the services are documented.
const Expected kExpected[] = {
    {"IqxSettings", "{B80EE91F-A4C4-48D4-BCAB-0483F75C1A37}", "Global Settings",
     TqxServiceScope::Process},
    {"IqxGlobalCallbacks", "{A05D29E8-70A7-4759-AF6A-D9927714A3F0}", "Global Callbacks",
     TqxServiceScope::Process},
    {"IqxTimeSource", "{C3093F4C-2920-4921-8752-F671E53893BD}", "Time Source",
     TqxServiceScope::Process},
    {"IqxTaskQueue", "{5B01D782-89DC-47AB-94C2-E0BC8014A5E1}", "Task Queue",
     TqxServiceScope::Process},
    {"IqxTaskScheduler", "{84FA307B-207F-4D94-B960-E1337B266138}", "", TqxServiceScope::Process},
    {"IqxAsyncFunctions", "{CA99B408-385F-41C5-BF5F-60E4FCB62453}", "", TqxServiceScope::Process},
    {"IqxGlobalFlagsManager", "{B305F9E8-74C0-4CF9-AAE8-CB316A34FAD0}", "Global Flags Manager",
     TqxServiceScope::Process},
    {"IqxXmlRpcServer", "{30A78B5C-77F4-427B-A3FD-087183F55C39}", "", TqxServiceScope::Process},
    {"IqxRASAccess", "{D6E4D327-A602-4861-917D-6F776B71F2E8}", "RAS Access",
     TqxServiceScope::Process},
    {"IqxHRVexa", "{29644E10-FB14-4283-B7F4-D27D1B3690D1}", "HRVexa Interface Module",
     TqxServiceScope::Process},
    {"IqxVersionUpdateLocal", "{936CC0AD-6707-47DD-A1C5-710EE835CE39}", "Version Update Local",
     TqxServiceScope::Process},
    {"IqxVersionUpdateRemote", "{9740CFAA-7C53-42E8-9EA6-08D58BC6EA33}", "Version Update Remote",
     TqxServiceScope::Process},
    {"IqxTCPClient", "{422BE415-0EE9-44C6-899D-255ED9BE16A8}", "qxTCPClient",
     TqxServiceScope::Process},
    {"IqxTCPServer", "{67664DB0-C95C-4801-A352-4C080FEFBD57}", "", TqxServiceScope::Process},
    {"IqxSVClient", "{FBCE5C40-2670-4885-94A2-4C3B1271A63D}", "", TqxServiceScope::Process},
    {"IqxMainboard", "{362F5ABC-F486-4F0B-AE1D-4D56D26EFE97}", "", TqxServiceScope::Framework},
    {"IqxModuleRegister", "{5E41EA62-8E80-47E0-99ED-90542A04A656}", "", TqxServiceScope::Framework},
    {"IqxContextManager", "{444F554F-F704-43B9-B4A0-4A42EAA1F3E6}", "", TqxServiceScope::Framework},
    {"IqxLogFile", "{AAE12E33-6169-44C3-8C65-7729A11A2309}", "", TqxServiceScope::Framework},
    {"IqxMachineInfo", "{17478026-EE9D-48E4-8BC3-A8CE1AD9339D}", "", TqxServiceScope::Framework},
    {"IqxContextCallbacks", "{EA1C541A-3C50-46C2-B5EB-8ED5B6A3FF51}", "Context Callbacks",
     TqxServiceScope::Context},
    {"IqxEMailer", "{79B1713C-5FCF-45DB-9E7D-8EF08AD3672D}", "EMail Module",
     TqxServiceScope::Context},
    {"IqxQuintaraGUI", "{59BF771F-AC91-4E8C-ABD7-2E6BB2E0D522}", "Quintara GUI",
     TqxServiceScope::Context},
    {"IqxDataAccess", "{F57F7D0F-79AD-4B34-9300-F32E5E30D434}", "", TqxServiceScope::Context},
    {"IqxDBAccess", "{53096510-E7A9-4D9A-8CE9-34BDD595C7D5}", "DB Access",
     TqxServiceScope::Context},
    {"IqxSecurity", "{9AD8F19F-50DC-4FC7-A428-AED33EDA640A}", "Security", TqxServiceScope::Context},
    {"IqxDomainInfo", "{6107544E-CC6B-4952-A477-FBBAC6CFAD7A}", "", TqxServiceScope::Context},
    {"IqxPayrollCalculation", "{1988C1C9-AC7F-4736-9C0C-04D3FE4D7BC2}", "Payroll Calculations",
     TqxServiceScope::Context},
    {"IqxPayrollProcessing", "{3B9BE7D4-42C8-4D76-8E4A-02790888CC22}", "Payroll Processing Module",
     TqxServiceScope::Context},
    {"IqxPayrollCheckPrint", "{63867E11-C839-4DB7-B785-0BAA64EF8321}", "Payroll Check Printing",
     TqxServiceScope::Context},
    {"IqxRemoteMiscRoutines", "{82B98C91-D4B0-4154-9C3B-AD26FB4C41A0}",
     "Remote Misc Routines Proxy", TqxServiceScope::Context},
    {"IqxVmrEngine", "{24660AC5-B056-43E1-B66E-548E47FC0DFF}", "VMR Engine",
     TqxServiceScope::Context},
    {"IqxVmrRemote", "{BD22CFCC-46C6-4ABE-A139-D8ACE08FE0ED}", "VMR Remote",
     TqxServiceScope::Context},
    {"IqxRWDesigner", "{047C6BF5-71C9-40C4-A5AE-E5424955310D}", "", TqxServiceScope::Context},
    {"IqxRWRemoteEngine", "{0B028300-F83C-42FE-BDB4-7F24E245C720}", "RW Remote Module",
     TqxServiceScope::Context},
    {"IqxRWLocalEngine", "{F8182AE7-52CD-4140-AA0E-520FC083CE39}", "RW Local Module",
     TqxServiceScope::Context},
    {"IqxDemoLocal", "{7FB748FF-0209-4F8A-9F78-7833C07E1656}", "", TqxServiceScope::Context},
    {"IqxDemoRemote", "{1232E9D1-1979-41B8-BE70-314A83BCC77C}", "", TqxServiceScope::Context},
    {"IqxScreenPackage", "{907E0AE5-DEBF-46FD-B1F4-68139655FF31}", "", TqxServiceScope::Context},
};

TEST(ServiceTable, ListsEveryServiceWithItsIDModuleNameAndHolder) {
  auto table = ServiceTable();
  // Must stop the test on a difference, since the loop uses one index for both lists and would
  // otherwise read past the end of kExpected if the table were longer.
  ASSERT_EQ(table.size(), std::size(kExpected));
  for (size_t i = 0; i < table.size(); ++i) {
    // A reference into the table, not a copy, because the lookups below are checked by address.
    const TqxServiceInfo& s = table[i];
    const Expected& e = kExpected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(std::string(s.InterfaceName), e.name);
    EXPECT_EQ(s.IID.ToString(), e.iid);
    // A service without a module name has a null pointer here, and a std::string must not be built
    // from null. The expected list writes "" for the same case.
    EXPECT_EQ(std::string(s.ModuleName ? s.ModuleName : ""), e.module);
    EXPECT_EQ(s.Scope, e.scope);
    // Comparing addresses also catches two rows with the same ID: a lookup returns one row, so the
    // check would fail for the other.
    EXPECT_EQ(FindServiceInfo(s.IID), &s);
    // Rows without a module name cannot be found by name and are left out. For the others the same
    // address check shows that module names are unique.
    if (s.ModuleName) {
      EXPECT_EQ(FindServiceInfoByModuleName(e.module), &s);
    }
  }
  // The IDs the interface classes carry are the table's.
  EXPECT_EQ(FindServiceInfo(IqxSettings::IID)->ModuleName, std::string("Global Settings"));
  // Module names are matched without regard to letter case, and both ways of looking up end at the
  // same row.
  EXPECT_EQ(FindServiceInfoByModuleName("global settings"), FindServiceInfo(IqxSettings::IID));
  // An ID that is not listed gives null instead of an error, so callers have to test the result
  // before using it.
  EXPECT_EQ(FindServiceInfo(zb::Guid{}), nullptr);
  // The same holds for an unknown module name.
  EXPECT_EQ(FindServiceInfoByModuleName("Nothing"), nullptr);
  // Process flags without setters.
  EXPECT_FALSE(InStandAloneMode());
  // Nothing in this test has switched a mode on, so both flags must show their initial value,
  // false.
  EXPECT_FALSE(InDemoMode());
}

}  // namespace
}  // namespace qx
