#include "framework/services/service_table.h"

#include <array>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "framework/services/common_interfaces.h"

namespace qx {

namespace {

using enum TqxServiceScope;
constexpr zb::Guid G(std::string_view text) { return zb::Guid::Parse(text); }

// The IDs of the framework objects and of the context callbacks are those of the
// interfaces that the mainboard and contexts units declare.
constexpr std::array kServices{
    TqxServiceInfo{"IqxSettings", IqxSettings::IID, "Global Settings", Process},
    TqxServiceInfo{"IqxGlobalCallbacks", IqxGlobalCallbacks::IID, "Global Callbacks", Process},
    TqxServiceInfo{"IqxTimeSource", IqxTimeSource::IID, "Time Source", Process},
    TqxServiceInfo{"IqxTaskQueue", IqxTaskQueue::IID, "Task Queue", Process},
    TqxServiceInfo{"IqxTaskScheduler", IqxTaskScheduler::IID, nullptr, Process},
    TqxServiceInfo{"IqxAsyncFunctions", IqxAsyncFunctions::IID, nullptr, Process},
    TqxServiceInfo{"IqxGlobalFlagsManager", IqxGlobalFlagsManager::IID, "Global Flags Manager",
                   Process},
    TqxServiceInfo{"IqxXmlRpcServer", IqxXmlRpcServer::IID, nullptr, Process},
    TqxServiceInfo{"IqxRASAccess", IqxRASAccess::IID, "RAS Access", Process},
    TqxServiceInfo{"IqxHRVexa", IqxHRVexa::IID, "HRVexa Interface Module", Process},
    TqxServiceInfo{"IqxVersionUpdateLocal", IqxVersionUpdateLocal::IID, "Version Update Local",
                   Process},
    TqxServiceInfo{"IqxVersionUpdateRemote", IqxVersionUpdateRemote::IID, "Version Update Remote",
                   Process},
    TqxServiceInfo{"IqxTCPClient", IqxTCPClient::IID, "qxTCPClient", Process},
    TqxServiceInfo{"IqxTCPServer", IqxTCPServer::IID, nullptr, Process},
    TqxServiceInfo{"IqxSVClient", IqxSVClient::IID, nullptr, Process},

    TqxServiceInfo{"IqxMainboard", G("{362F5ABC-F486-4F0B-AE1D-4D56D26EFE97}"), nullptr, Framework},
    TqxServiceInfo{"IqxModuleRegister", G("{5E41EA62-8E80-47E0-99ED-90542A04A656}"), nullptr,
                   Framework},
    TqxServiceInfo{"IqxContextManager", G("{444F554F-F704-43B9-B4A0-4A42EAA1F3E6}"), nullptr,
                   Framework},
    TqxServiceInfo{"IqxLogFile", G("{AAE12E33-6169-44C3-8C65-7729A11A2309}"), nullptr, Framework},
    TqxServiceInfo{"IqxMachineInfo", G("{17478026-EE9D-48E4-8BC3-A8CE1AD9339D}"), nullptr,
                   Framework},

    TqxServiceInfo{"IqxContextCallbacks", G("{EA1C541A-3C50-46C2-B5EB-8ED5B6A3FF51}"),
                   "Context Callbacks", Context},
    TqxServiceInfo{"IqxEMailer", IqxEMailer::IID, "EMail Module", Context},
    TqxServiceInfo{"IqxQuintaraGUI", IqxQuintaraGUI::IID, "Quintara GUI", Context},
    TqxServiceInfo{"IqxDataAccess", IqxDataAccess::IID, nullptr, Context},
    TqxServiceInfo{"IqxDBAccess", IqxDBAccess::IID, "DB Access", Context},
    TqxServiceInfo{"IqxSecurity", IqxSecurity::IID, "Security", Context},
    TqxServiceInfo{"IqxDomainInfo", IqxDomainInfo::IID, nullptr, Context},
    TqxServiceInfo{"IqxPayrollCalculation", IqxPayrollCalculation::IID, "Payroll Calculations",
                   Context},
    TqxServiceInfo{"IqxPayrollProcessing", IqxPayrollProcessing::IID, "Payroll Processing Module",
                   Context},
    TqxServiceInfo{"IqxPayrollCheckPrint", IqxPayrollCheckPrint::IID, "Payroll Check Printing",
                   Context},
    TqxServiceInfo{"IqxRemoteMiscRoutines", IqxRemoteMiscRoutines::IID,
                   "Remote Misc Routines Proxy", Context},
    TqxServiceInfo{"IqxVmrEngine", IqxVmrEngine::IID, "VMR Engine", Context},
    TqxServiceInfo{"IqxVmrRemote", IqxVmrRemote::IID, "VMR Remote", Context},
    TqxServiceInfo{"IqxRWDesigner", IqxRWDesigner::IID, nullptr, Context},
    TqxServiceInfo{"IqxRWRemoteEngine", IqxRWRemoteEngine::IID, "RW Remote Module", Context},
    TqxServiceInfo{"IqxRWLocalEngine", IqxRWLocalEngine::IID, "RW Local Module", Context},
    TqxServiceInfo{"IqxDemoLocal", IqxDemoLocal::IID, nullptr, Context},
    TqxServiceInfo{"IqxDemoRemote", IqxDemoRemote::IID, nullptr, Context},
    TqxServiceInfo{"IqxScreenPackage", IqxScreenPackage::IID, nullptr, Context},
};

}  // namespace

std::span<const TqxServiceInfo> ServiceTable() { return kServices; }

const TqxServiceInfo* FindServiceInfo(const zb::Guid& iid) {
  for (const TqxServiceInfo& s : kServices)
    if (s.IID == iid) return &s;
  return nullptr;
}

const TqxServiceInfo* FindServiceInfoByModuleName(const char* moduleName) {
  for (const TqxServiceInfo& s : kServices)
    if (s.ModuleName && moduleName && zb::SameText(s.ModuleName, moduleName)) return &s;
  return nullptr;
}

}  // namespace qx
