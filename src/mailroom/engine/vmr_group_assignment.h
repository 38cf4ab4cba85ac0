#pragma once
// Assigning mail-box groups to a report list: each entry is copied once per group its
// results go to, with VmrTag "client;group" (an employee's voucher entry
// "client;group;;employee;password;address") and its selection parameters narrowed to the
// group's companies or employees. The list is replaced only when the whole new list is
// built; any failure leaves it unchanged. The caller's thread and context.

#include "framework/values/report_list.h"
#include "mailroom/engine/vmr_settings.h"

namespace qx {

void AssignVmrMailBoxGroups(TrwReportList& list, TVmrSettings& settings);

}  // namespace qx
