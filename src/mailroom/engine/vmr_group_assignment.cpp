#include "mailroom/engine/vmr_group_assignment.h"

namespace qx {

// The splitting by families is still to come: until then the list stays as it is, which
// is what a failed assignment leaves too.
void AssignVmrMailBoxGroups(TrwReportList&, TVmrSettings&) {}

}  // namespace qx
