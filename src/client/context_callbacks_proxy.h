#pragma once
// The progress of a request that a peer sent us, reported back to that peer: the context
// under which an inbound request runs gets these callbacks, so the StartWait, UpdateWait
// and EndWait of the work it does travel to the requester as "Context.Callbacks.UpdateWait"
// datagrams (at most one a second, an unchanged progress never twice), and the results of
// asynchronous calls as "Context.Callbacks.AsyncCallReturn" at once.

#include <functional>
#include <mutex>
#include <vector>

#include "framework/core/context.h"
#include "transport/datagram.h"
#include "transport/session.h"

namespace qx {

// Sends the progress that is due.
class IqxCallbacksFlush : public virtual zb::IInterface {
 public:
  ZB_IID("{EBB96EB8-34B7-4F5C-B8A7-56FD754D6ED2}");
  virtual void Flush() = 0;
};

// The clock of the one-second rule, as TDateTime (tests put in their own).
using TqxProgressClock = std::function<double()>;

// Callbacks of one inbound request. It keeps the session the request came on and the
// request's header; each datagram it sends is the answer to that header (same datagram ID)
// relabelled with the callback's method, so the requester matches it to its request.
// Any thread may call it: one lock guards the wait levels and what was last sent, and
// progress is sent under it, so two threads reporting through one context are serialised.
// Lives as long as the context it was made for.
class TqxContextCallbacksProxy : public zb::TzbInterfacedObject,
                                 public virtual IqxContextCallbacks,
                                 public virtual IqxCallbacksFlush {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxContextCallbacks, IqxCallbacksFlush)
 public:
  // clock: null for the system clock.
  static Ref<TqxContextCallbacksProxy> Create(const Ref<IqxSession>& session,
                                              const Ref<IqxDatagramHeader>& requestHeader,
                                              TqxProgressClock clock = nullptr);

  // A new innermost level (current 0), then Flush.
  void StartWait(const AnsiString& text, int32_t maxProgress) override;
  // The innermost level takes the text and position (and the maximum unless it is -1),
  // then Flush.
  void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress) override;
  // Removes the innermost level, then Flush.
  void EndWait() override;
  // Sent at once, whatever the time.
  void AsyncCallReturn(const AnsiString& callID, const Ref<zb::IzbListOfValues>& results) override;
  // Sends the levels' texts (innermost first, separated by carriage returns) with the
  // innermost level's maximum and position, unless there is no level, less than one whole
  // second has passed since the last send, or nothing changed since.
  void Flush() override;

  Ref<IqxSession> GetSession() { return session_; }
  Ref<IqxDatagramHeader> GetRequestHeader() { return requestHeader_; }

 private:
  struct Level {
    AnsiString text;
    int32_t maxProgress = 0;
    int32_t currentProgress = 0;
  };
  void FlushLocked();
  // The answer to the request's header under the method name, on this proxy's session.
  Ref<TqxDatagram> MakeCallback(const AnsiString& method);
  double Now();

  Ref<IqxSession> session_;
  Ref<IqxDatagramHeader> requestHeader_;
  TqxProgressClock clock_;
  std::mutex lock_;            // guards the members below; held while progress is sent
  std::vector<Level> levels_;  // innermost last
  double lastSentTime_ = 0;
  Level lastSent_;  // the text, maximum and position last sent
};

}  // namespace qx
