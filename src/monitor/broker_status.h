#pragma once
// The counting commands: they tell the broker's deployment manager about its controller,
// ask the controller for one pool status and print one count.

#include "classlib/object/params_collection.h"
#include "monitor/monitor_options.h"

namespace qx::monitor {

// The application information sent with "DeploymentManager.SetAppsInfo": one item
// "QxRequestBroker" with MethodPrefix "RBController", Port 9502 (unsigned 16-bit) and an
// empty User and Password.
zb::Ref<zb::IzbParamsCollection> BuildAppsInfo();

// Counts over a status answer's "Result", by Variant rules.
int32_t CountItems(zb::IzbParamsCollection& result);
// Items whose "ExecutingRequests" is greater than 0.
int32_t CountItemsExecuting(zb::IzbParamsCollection& result);
// Items whose "Connected" equals "Y".
int32_t CountItemsConnected(zb::IzbParamsCollection& result);
// The 32-bit sum of "TaskRequests" over the lists held in the item "RPPool".
int32_t SumTaskRequests(zb::IzbParamsCollection& result);

// The handlers. Each prints one line: the count, or a message.
void CountLoggedInUsers(const MonitorCommandContext& context, const MonitorOptions& options);
void CountExecutingUsers(const MonitorCommandContext& context, const MonitorOptions& options);
void CountConnectedRequestProcessors(const MonitorCommandContext& context,
                                     const MonitorOptions& options);
void CountExecutingTasks(const MonitorCommandContext& context, const MonitorOptions& options);

}  // namespace qx::monitor
