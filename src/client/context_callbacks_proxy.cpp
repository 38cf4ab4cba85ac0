/*
 * Keeps a stack of nested waits for one inbound request and turns it into progress datagrams for
 * the requester. StartWait, UpdateWait and EndWait change the stack under the lock and finish in
 * FlushLocked, which decides whether a datagram is due. AsyncCallReturn uses neither the stack nor
 * the lock.
 */
#include "client/context_callbacks_proxy.h"

#include <cmath>

#include "classlib/util/date_utils.h"

namespace qx {

Ref<TqxContextCallbacksProxy> TqxContextCallbacksProxy::Create(
    const Ref<IqxSession>& session, const Ref<IqxDatagramHeader>& requestHeader,
    TqxProgressClock clock) {
  Ref<TqxContextCallbacksProxy> proxy = zb::Construct<TqxContextCallbacksProxy>();
  proxy->session_ = session;
  proxy->requestHeader_ = requestHeader;
  proxy->clock_ = std::move(clock);
  return proxy;
}

double TqxContextCallbacksProxy::Now() { return clock_ ? clock_() : zb::Now(); }

void TqxContextCallbacksProxy::StartWait(const AnsiString& text, int32_t maxProgress) {
  std::lock_guard<std::mutex> guard(lock_);
  levels_.push_back({text, maxProgress, 0});
  FlushLocked();
}

void TqxContextCallbacksProxy::UpdateWait(const AnsiString& text, int32_t currentProgress,
                                          int32_t maxProgress) {
  std::lock_guard<std::mutex> guard(lock_);
  // Without an open wait the update is dropped, and FlushLocked then has nothing to send.
  if (!levels_.empty()) {
    Level& level = levels_.back();
    level.text = text;
    level.currentProgress = currentProgress;
    if (maxProgress != -1) level.maxProgress = maxProgress;
  }
  FlushLocked();
}

void TqxContextCallbacksProxy::EndWait() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!levels_.empty()) levels_.pop_back();
  FlushLocked();
}

void TqxContextCallbacksProxy::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  FlushLocked();
}

void TqxContextCallbacksProxy::FlushLocked() {
  // Ending the outermost wait therefore sends nothing.
  if (levels_.empty()) return;
  // After 0.4 s the floor is 0 and nothing goes out; a full second computed as 0.9999999 still
  // counts as 1. Progress held back is not queued: the first call after the second has passed
  // sends the levels as they are then.
  const double now = Now();
  // Whole seconds; the small addend absorbs the rounding of TDateTime arithmetic.
  if (std::floor((now - lastSentTime_) * 86400.0 + 1e-6) < 1) return;
  AnsiString text;
  // With the levels "Import" and "Row 5", outermost first, the text becomes "Row 5", a carriage
  // return, "Import".
  for (size_t i = levels_.size(); i-- > 0;) {
    if (levels_[i].text.empty()) continue;
    text += levels_[i].text;
    if (i != 0) text += '\r';
  }
  const Level& inner = levels_.back();
  if (text == lastSent_.text && inner.maxProgress == lastSent_.maxProgress &&
      inner.currentProgress == lastSent_.currentProgress)
    return;
  Ref<TqxDatagram> datagram = MakeCallback("Context.Callbacks.UpdateWait");
  Ref<zb::IzbListOfValues> params = datagram->GetParams();
  params->AddValue("AText", zb::Variant(text));
  params->AddValue("AMaxProgress", zb::Variant(inner.maxProgress));
  params->AddValue("ACurrentProgress", zb::Variant(inner.currentProgress));
  session_->SendDatagram(datagram);
  // Recorded only after the send, so progress whose send threw still counts as unsent.
  lastSent_ = {text, inner.maxProgress, inner.currentProgress};
  lastSentTime_ = now;
}

void TqxContextCallbacksProxy::AsyncCallReturn(const AnsiString& callID,
                                               const Ref<zb::IzbListOfValues>& results) {
  Ref<TqxDatagram> datagram = MakeCallback("Context.Callbacks.AsyncCallReturn");
  Ref<zb::IzbListOfValues> params = datagram->GetParams();
  params->AddValue("ACallID", zb::Variant(callID));
  params->AddValue("AResults", zb::Variant(Ref<zb::IInterface>(results)));
  session_->SendDatagram(datagram);
}

Ref<TqxDatagram> TqxContextCallbacksProxy::MakeCallback(const AnsiString& method) {
  Ref<TqxDatagram> datagram = TqxDatagram::CreateResponse(requestHeader_);
  Ref<IqxDatagramHeader> header = datagram->GetHeader();
  // The response is relabelled as a call; the context ID leads the receiver to the waiting
  // context.
  header->SetMethod(method);
  header->SetSessionID(session_->GetSessionID());
  header->SetContextID(requestHeader_->GetContextID());
  return datagram;
}

}  // namespace qx
