#pragma once
// The server's date and time as the client code sees it, and the start-up of the client
// components: the global time source, the computer-configuration component and the
// platform's field classes in the run-time class registry, and the client dataset's hooks into the
// data layer (opening through the group opening, the status date from the server's time).

#include "classlib/util/date_utils.h"

namespace qx {

// The source of the server's time: the mainboard's time source (its errors pass on). No
// data of its own; any thread.
class TTimeSource {
 public:
  zb::TDateTime GetNow() const;
  zb::TDateTime GetTime() const { return GetNow(); }
};

// The global time source's GetNow / GetTime. Before InitClientComponents (or after
// FiniClientComponents) they fail with "The time source is not created".
zb::TDateTime ServerNow();
zb::TDateTime ServerTime();

// Start-up: creates the global time source, registers TqxComputerConfiguration and the
// field classes TStringField, TDateTimeField, TFloatField, TAutoIncField, TBytesField,
// TCurrencyField, TBooleanField, TIntegerField, TNumericField, TWordField and TSmallintField, and
// installs the client dataset hooks. Shut-down undoes it. Both idempotent; run before and after
// other threads.
void InitClientComponents();
void FiniClientComponents();

}  // namespace qx
