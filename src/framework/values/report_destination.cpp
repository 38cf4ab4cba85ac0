/*
 * Gives each TrwReportDestination value, 0 to 7 in order, its text name.
 */
#include "framework/values/report_destination.h"

namespace qx {

ZB_DEFINE_ENUM_INFO(TrwReportDestination, "rdtNone", "rdtCancel", "rdtPrinter", "rdtPreview",
                    "rdtVMR", "rdtPrepareVMR", "rdtRemotePrinter", "rdtRemoteStorage")

}  // namespace qx
