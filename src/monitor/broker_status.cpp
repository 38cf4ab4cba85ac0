/*
 * Implements console commands that each ask a request broker for one status and print a single
 * number. The four commands at the end differ in the status method they name and the counter they
 * pass to RunCount, which runs the whole exchange from choosing the broker to printing. The
 * counters work on the returned collection alone and need no session. An answer without the
 * expected interface raises instead of counting as zero.
 */
#include "monitor/broker_status.h"

#include "classlib/util/app_table.h"
#include "monitor/command_frame.h"
#include "transport/datagram.h"

namespace qx::monitor {
namespace {

using zb::Variant;

// The interface a Variant holds; "Interface not supported" when it holds another or none.
template <class I>
Ref<I> RequireInterface(const Variant& value) {
  Ref<I> result = zb::As<I>(value.AsInterface());
  if (!result) zb::RaiseInterfaceNotSupported();
  return result;
}

// Sends the request on the session, waits within the request time-out, and gives the
// answer (an error answer raises).
Ref<IqxDatagram> Request(CommandFrame& frame, const Ref<IqxSession>& session,
                         const AnsiString& method, const AnsiString& paramName = {},
                         const Variant& param = {}) {
  Ref<TqxDatagram> request = TqxDatagram::Create(method);
  request->GetHeader()->SetSessionID(frame.SessionID());
  request->GetHeader()->SetContextID(frame.ContextID());
  // An empty paramName sends the request without parameters, as the status requests do.
  if (!paramName.empty()) request->GetParams()->AddValue(paramName, param);
  return frame.Request(session, request);
}

using Counter = int32_t (*)(zb::IzbParamsCollection&);

// The frame of the counting commands: log in, announce the controller, ask for one
// status, count, log out (also after an error), print.
void RunCount(const MonitorCommandContext& context, const MonitorOptions& options,
              const AnsiString& statusMethod, Counter count) {
  CommandFrame frame(context, options, zb::kAppManagementConsole, options.consolePort);
  // When no broker is chosen, the command ends before the credentials are read or a session is
  // opened.
  if (!frame.ChooseBroker()) return;
  AnsiString user = frame.OptionOrEmpty("username");
  AnsiString password = frame.OptionOrEmpty("password");
  RunGuarded(frame, [&] {
    // Declared outside the session callback because it is printed after RunSession returns; an
    // exception in between skips the printing.
    int32_t result = 0;
    frame.RunSession(user, password, [&](const Ref<IqxSession>& session) {
      // The answer is dropped, but the call still waits for it, so an error answer raises before
      // the status is requested.
      Request(frame, session, "DeploymentManager.SetAppsInfo", "AppsInfo",
              Variant(BuildAppsInfo()));
      Ref<IqxDatagram> answer = Request(frame, session, statusMethod);
      Variant status = answer->GetParams()->GetValue("Result");
      result = count(*RequireInterface<zb::IzbParamsCollection>(status));
    });
    frame.PrintNumber(result);
  });
}

template <class Test>
int32_t CountMatching(zb::IzbParamsCollection& result, Test test) {
  int32_t n = 0;
  for (int32_t i = 0; i < result.GetCount(); ++i)
    if (test(*result.GetItem(i))) ++n;
  return n;
}

}  // namespace

// Builds a collection with a single item and fills that item through the reference AddItem
// returns. RunCount sends the result as the AppsInfo parameter.
zb::Ref<zb::IzbParamsCollection> BuildAppsInfo() {
  Ref<zb::TzbParamsCollection> info = zb::Construct<zb::TzbParamsCollection>();
  Ref<zb::IzbListOfValues> broker = info->AddItem("QxRequestBroker");
  broker->AddValue("MethodPrefix", Variant(AnsiString("RBController")));
  broker->AddValue("Port", Variant(uint16_t{9502}));
  broker->AddValue("User", Variant(AnsiString()));
  broker->AddValue("Password", Variant(AnsiString()));
  return info;
}

int32_t CountItems(zb::IzbParamsCollection& result) { return result.GetCount(); }

// Counts items, not requests: ExecutingRequests values of 0, 2 and 5 give 2. Only a "greater than"
// outcome counts, so any other comparison result leaves the item out.
int32_t CountItemsExecuting(zb::IzbParamsCollection& result) {
  return CountMatching(result, [](zb::IzbListOfValues& item) {
    return zb::VarCompareValue(item.GetValue("ExecutingRequests"), Variant(int32_t{0})) ==
           zb::TVariantRelationship::vrGreaterThan;
  });
}

int32_t CountItemsConnected(zb::IzbParamsCollection& result) {
  return CountMatching(result, [](zb::IzbListOfValues& item) {
    return zb::VarSameValue(item.GetValue("Connected"), Variant(AnsiString("Y")));
  });
}

// Adds up figures one level deeper than the other counters look: each value in the RPPool item
// must itself hold a list of values. TaskRequests of 2, 0 and 3 give 5; an empty pool gives 0, a
// missing one raises.
int32_t SumTaskRequests(zb::IzbParamsCollection& result) {
  Ref<zb::IzbListOfValues> pool = result.FindItem("RPPool");
  if (!pool) zb::RaiseItemDoesNotExist("RPPool");
  uint32_t sum = 0;  // wraps like the 32-bit total it stands for
  for (int32_t i = 0; i < pool->GetCount(); ++i) {
    Ref<zb::IzbListOfValues> processor =
        RequireInterface<zb::IzbListOfValues>(pool->GetItem(i)->GetValue());
    // Unsigned addition has defined overflow, which a signed sum would not: 2147483647 plus 1 ends
    // up as -2147483648.
    sum += static_cast<uint32_t>(processor->GetValue("TaskRequests").AsInteger());
  }
  return static_cast<int32_t>(sum);
}

void CountLoggedInUsers(const MonitorCommandContext& context, const MonitorOptions& options) {
  RunCount(context, options, "RBController.GetUsersPoolStatus", CountItems);
}

// Sends the same status request as CountLoggedInUsers and differs only in the counter, so for the
// same answer its number cannot be the larger one.
void CountExecutingUsers(const MonitorCommandContext& context, const MonitorOptions& options) {
  RunCount(context, options, "RBController.GetUsersPoolStatus", CountItemsExecuting);
}

void CountConnectedRequestProcessors(const MonitorCommandContext& context,
                                     const MonitorOptions& options) {
  RunCount(context, options, "RBController.GetRPPoolStatus", CountItemsConnected);
}

void CountExecutingTasks(const MonitorCommandContext& context, const MonitorOptions& options) {
  RunCount(context, options, "RBController.GetSystemStatus", SumTaskRequests);
}

}  // namespace qx::monitor
