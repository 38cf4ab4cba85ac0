/*
 * Holds the fixed list of service interfaces and answers lookups in it. The table is built at
 * compile time and nothing changes it afterwards, so the lookups need no lock and hand out
 * pointers straight into it. A caller that has an interface ID goes through FindServiceInfo, and
 * one that has a registered module name goes through FindServiceInfoByModuleName; both scan from
 * the front and stop at the first match. An entry's scope tells who holds the service, and its
 * position follows the scope: process, framework, context.
 */
#include "framework/services/service_table.h"

#include <array>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "framework/services/common_interfaces.h"

namespace qx {

namespace {

// Short names for the table; not `using enum`, whose Context would clash with qx::Context().
constexpr auto kProcess = TqxServiceScope::Process;
// These five entries have no module name, since the mainboard makes the objects itself, so a
// search by module name cannot find them.
constexpr auto kFramework = TqxServiceScope::Framework;
constexpr auto kContext = TqxServiceScope::Context;
// Being constexpr and used in a constexpr table, the parsing happens during compilation. The table
// is therefore complete before any dynamic initializer runs, and other static objects may search
// it while they are being constructed.
constexpr zb::Guid G(std::string_view text) { return zb::Guid::Parse(text); }

// The IDs of the framework objects and of the context callbacks are those of the
// interfaces that the mainboard and contexts units declare.
constexpr std::array kServiceTable{
    TqxServiceInfo{"IqxSettings", IqxSettings::IID, "Global Settings", kProcess},
    TqxServiceInfo{"IqxGlobalCallbacks", IqxGlobalCallbacks::IID, "Global Callbacks", kProcess},
    TqxServiceInfo{"IqxTimeSource", IqxTimeSource::IID, "Time Source", kProcess},
    TqxServiceInfo{"IqxTaskQueue", IqxTaskQueue::IID, "Task Queue", kProcess},
    TqxServiceInfo{"IqxTaskScheduler", IqxTaskScheduler::IID, nullptr, kProcess},
    TqxServiceInfo{"IqxAsyncFunctions", IqxAsyncFunctions::IID, nullptr, kProcess},
    TqxServiceInfo{"IqxGlobalFlagsManager", IqxGlobalFlagsManager::IID, "Global Flags Manager",
                   kProcess},
    TqxServiceInfo{"IqxXmlRpcServer", IqxXmlRpcServer::IID, nullptr, kProcess},
    TqxServiceInfo{"IqxRASAccess", IqxRASAccess::IID, "RAS Access", kProcess},
    TqxServiceInfo{"IqxHRVexa", IqxHRVexa::IID, "HRVexa Interface Module", kProcess},
    TqxServiceInfo{"IqxVersionUpdateLocal", IqxVersionUpdateLocal::IID, "Version Update Local",
                   kProcess},
    TqxServiceInfo{"IqxVersionUpdateRemote", IqxVersionUpdateRemote::IID, "Version Update Remote",
                   kProcess},
    TqxServiceInfo{"IqxTCPClient", IqxTCPClient::IID, "qxTCPClient", kProcess},
    TqxServiceInfo{"IqxTCPServer", IqxTCPServer::IID, nullptr, kProcess},
    TqxServiceInfo{"IqxSVClient", IqxSVClient::IID, nullptr, kProcess},

    TqxServiceInfo{"IqxMainboard", G("{362F5ABC-F486-4F0B-AE1D-4D56D26EFE97}"), nullptr,
                   kFramework},
    TqxServiceInfo{"IqxModuleRegister", G("{5E41EA62-8E80-47E0-99ED-90542A04A656}"), nullptr,
                   kFramework},
    TqxServiceInfo{"IqxContextManager", G("{444F554F-F704-43B9-B4A0-4A42EAA1F3E6}"), nullptr,
                   kFramework},
    TqxServiceInfo{"IqxLogFile", G("{AAE12E33-6169-44C3-8C65-7729A11A2309}"), nullptr, kFramework},
    TqxServiceInfo{"IqxMachineInfo", G("{17478026-EE9D-48E4-8BC3-A8CE1AD9339D}"), nullptr,
                   kFramework},

    TqxServiceInfo{"IqxContextCallbacks", G("{EA1C541A-3C50-46C2-B5EB-8ED5B6A3FF51}"),
                   "Context Callbacks", kContext},
    TqxServiceInfo{"IqxEMailer", IqxEMailer::IID, "EMail Module", kContext},
    TqxServiceInfo{"IqxQuintaraGUI", IqxQuintaraGUI::IID, "Quintara GUI", kContext},
    TqxServiceInfo{"IqxDataAccess", IqxDataAccess::IID, nullptr, kContext},
    TqxServiceInfo{"IqxDBAccess", IqxDBAccess::IID, "DB Access", kContext},
    TqxServiceInfo{"IqxSecurity", IqxSecurity::IID, "Security", kContext},
    TqxServiceInfo{"IqxDomainInfo", IqxDomainInfo::IID, nullptr, kContext},
    TqxServiceInfo{"IqxPayrollCalculation", G("{1988C1C9-AC7F-4736-9C0C-04D3FE4D7BC2}"),
                   "Payroll Calculations", kContext},
    TqxServiceInfo{"IqxPayrollProcessing", IqxPayrollProcessing::IID, "Payroll Processing Module",
                   kContext},
    TqxServiceInfo{"IqxPayrollCheckPrint", IqxPayrollCheckPrint::IID, "Payroll Check Printing",
                   kContext},
    TqxServiceInfo{"IqxRemoteMiscRoutines", IqxRemoteMiscRoutines::IID,
                   "Remote Misc Routines Proxy", kContext},
    TqxServiceInfo{"IqxVmrEngine", IqxVmrEngine::IID, "VMR Engine", kContext},
    TqxServiceInfo{"IqxVmrRemote", IqxVmrRemote::IID, "VMR Remote", kContext},
    TqxServiceInfo{"IqxRWDesigner", IqxRWDesigner::IID, nullptr, kContext},
    TqxServiceInfo{"IqxRWRemoteEngine", IqxRWRemoteEngine::IID, "RW Remote Module", kContext},
    TqxServiceInfo{"IqxRWLocalEngine", IqxRWLocalEngine::IID, "RW Local Module", kContext},
    TqxServiceInfo{"IqxDemoLocal", IqxDemoLocal::IID, nullptr, kContext},
    TqxServiceInfo{"IqxDemoRemote", IqxDemoRemote::IID, nullptr, kContext},
    TqxServiceInfo{"IqxScreenPackage", IqxScreenPackage::IID, nullptr, kContext},
};

}  // namespace

// A view of the static array, not a copy: it stays valid for the life of the program and the
// caller has nothing to free.
std::span<const TqxServiceInfo> ServiceTable() { return kServiceTable; }

// The result points into the static table, so it may be kept for as long as the program runs and
// must not be deleted. The IDs have to stay unique, because a second entry with the same ID would
// never be reached.
const TqxServiceInfo* FindServiceInfo(const zb::Guid& iid) {
  for (const TqxServiceInfo& s : kServiceTable)
    if (s.IID == iid) return &s;
  // An unknown ID is a normal answer and raises nothing, so callers have to test for nullptr.
  return nullptr;
}

// Both names are tested for null before they are compared. Entries without a module, such as
// IqxTaskScheduler, are passed over, and a null moduleName matches nothing instead of the first
// such entry. For example "db access" finds the IqxDBAccess entry.
const TqxServiceInfo* FindServiceInfoByModuleName(const char* moduleName) {
  for (const TqxServiceInfo& s : kServiceTable)
    if (s.ModuleName && moduleName && zb::SameText(s.ModuleName, moduleName)) return &s;
  return nullptr;
}

}  // namespace qx
