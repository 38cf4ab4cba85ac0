/*
 * Records the call stack in an exception as it is constructed, unless the thread has switched that
 * off, and holds the shared raising helpers.
 */
#include "classlib/base/exception.h"

#include "classlib/base/interface.h"
#include "platform/stack_trace.h"

namespace zb {

namespace {
thread_local bool t_noRaiseStack = false;
}  // namespace

void Exception::CaptureRaiseStack() noexcept {
  // The frame count stays 0, which marks the frame array as holding nothing.
  if (t_noRaiseStack) return;
  raiseFrameCount_ = platform::CaptureFrames(raiseFrames_.data(), int(raiseFrames_.size()), 0);
}

// Keeping the previous value lets scopes nest.
NoRaiseStackScope::NoRaiseStackScope() noexcept : previous_(std::exchange(t_noRaiseStack, true)) {}

NoRaiseStackScope::~NoRaiseStackScope() { t_noRaiseStack = previous_; }

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

AnsiString SourceLocationText(const SourceLocation& where) {
  return AnsiString(where.file) + ":" + std::to_string(where.line) + " in " + where.function;
}

void RaiseInterfaceNotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace zb
