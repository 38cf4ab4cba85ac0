/*
 * Answers the server's time from the local clock plus a stored offset, so that most calls need no
 * request. GetDateTime decides from the age of the offset and from the drift between two local
 * clocks whether Measure must run first. Measure asks the server under a guest context and keeps
 * the offset of the quickest exchange.
 */
#include "client/proxies/time_source_proxy.h"

#include <chrono>
#include <climits>
#include <cmath>

#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr int64_t kSyncAgeMs = 5 * 60000;  // 5 whole minutes
constexpr int64_t kMaxDriftMs = 500;
constexpr int kMaxAttempts = 3;
constexpr uint32_t kGoodRoundTripMs = 99;

// Whole milliseconds between two times, without regard to their order.
int64_t MillisecondsBetween(TDateTime a, TDateTime b) {
  // Times are fractions of days held as doubles, so the product is rounded rather than cut: a
  // difference of 1.5 seconds gives 1500.
  return std::llround(std::fabs(a - b) * kMsPerDay);
}

// The caller's context is put back however the measurement ends.
class GuestContextScope {
 public:
  GuestContextScope() : manager_(Mainboard()->ContextManager()) {
    manager_->PushThreadContext();
    try {
      manager_->CreateThreadContext("Guest@default", "", "", "");
    } catch (...) {
      // A constructor that throws gets no destructor call, so the pushed context must be popped
      // here.
      manager_->PopThreadContext();
      throw;
    }
  }
  ~GuestContextScope() { manager_->PopThreadContext(); }
  GuestContextScope(const GuestContextScope&) = delete;
  GuestContextScope& operator=(const GuestContextScope&) = delete;

 private:
  Ref<IqxContextManager> manager_;
};

}  // namespace

TqxTimeSourceClocks TqxTimeSourceClocks::System() {
  return {&zb::Now, [] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            return uint32_t(uint64_t(ms.count()));
          }};
}

TDateTime TqxTimeSourceProxy::GetDateTime() {
  const TDateTime now = clocks_.now();
  bool measure = true;
  // Before the first measurement lastSync_ is 0, which is far more than five minutes ago and so
  // forces one.
  if (MillisecondsBetween(now, lastSync_) < kSyncAgeMs) {
    // Unsigned subtraction: the ticks advanced, also across a wrap of the counter.
    const int64_t ticked = uint32_t(clocks_.tickCount() - lastCallTick_);
    // If the ticks advanced 1000 ms while the local time moved 61000 ms, the drift is 60000 and
    // the offset is measured again.
    const int64_t drift = std::llabs(ticked - MillisecondsBetween(lastCallTime_, now));
    measure = drift > kMaxDriftMs;
  }
  if (measure) Measure();
  // The clocks are read again because a measurement takes time; the value read on entry would be
  // stale.
  lastCallTime_ = clocks_.now();
  lastCallTick_ = clocks_.tickCount();
  return lastCallTime_ + offset_;
}

void TqxTimeSourceProxy::Measure() {
  // Must come before CreateDatagram, which copies the identity of the current context into the
  // header.
  GuestContextScope guest;
  Ref<IqxDatagram> request = CreateDatagram("TimeSource.GetDateTime");
  offset_ = 0;
  uint32_t best = UINT32_MAX;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const TDateTime t0 = clocks_.now();
    const uint32_t tick0 = clocks_.tickCount();
    Ref<IqxDatagram> reply = SendRequest(request, false);
    const uint32_t roundTrip = clocks_.tickCount() - tick0;
    const TDateTime serverTime = reply->GetParams()->GetValue("Result").AsDate();
    if (roundTrip < best) {
      // The server is taken to have read its clock halfway through the round trip. With 80 ms and
      // a server time 5.040 s after t0, the offset is 5 s.
      offset_ = serverTime - (roundTrip / 2) / kMsPerDay - t0;
      best = roundTrip;
    }
    if (roundTrip <= kGoodRoundTripMs) break;
  }
  // Reached only when no attempt threw, so a failed measurement does not count as a sync.
  lastSync_ = clocks_.now();
}

void RegisterTimeSourceModule(IqxModuleRegister& reg) {
  reg.RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TqxTimeSourceProxy>(); },
                     IqxTimeSource::IID, "Time Source");
}

}  // namespace qx
