#pragma once
// The client's time source: the server's clock, measured as an offset to the local clock and
// then answered locally until the offset is five minutes old or the local clock jumps.

#include <functional>

#include "classlib/util/date_utils.h"
#include "client/proxy_module.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// The two local clocks the time source reads: the local time and a 32-bit millisecond tick
// counter that only moves forward (it wraps). Tests inject their own.
struct TqxTimeSourceClocks {
  std::function<zb::TDateTime()> now;
  std::function<uint32_t()> tickCount;
  // The system's local time and its monotonic clock in milliseconds.
  static TqxTimeSourceClocks System();
};

// The proxy of the server's "TimeSource" module. One object is called by one thread at a
// time (the fields are not locked); the offset belongs to the object its holder keeps.
class TqxTimeSourceProxy : public TqxProxyModule, public virtual IqxTimeSource {
  ZB_INTERFACES(TqxProxyModule, IqxTimeSource)
 public:
  TqxTimeSourceProxy() : clocks_(TqxTimeSourceClocks::System()) {}

  // The local time plus the offset. Measures the offset first when it was never measured,
  // is 5 minutes old or more, or the local time moved more than 500 ms apart from the tick
  // counter since the last answer. A measurement sends "TimeSource.GetDateTime" as the
  // guest, at most three times, and stops at the first answer within 99 ms; the offset of
  // the fastest answer counts. A failed measurement propagates after the caller's context is
  // back, and the next call measures again.
  TDateTime GetDateTime() override;

  void SetClocks(TqxTimeSourceClocks clocks) { clocks_ = std::move(clocks); }

 private:
  void Measure();

  TqxTimeSourceClocks clocks_;
  double offset_ = 0;  // days
  TDateTime lastSync_ = 0;
  TDateTime lastCallTime_ = 0;
  uint32_t lastCallTick_ = 0;
};

// Registers the time source (a new proxy per look-up) under IqxTimeSource as "Time Source".
void RegisterTimeSourceModule(IqxModuleRegister& reg);

}  // namespace qx
