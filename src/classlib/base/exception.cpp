#include "classlib/base/exception.h"

#include "classlib/base/interface.h"
#include "platform/stack_trace.h"

namespace zb {

void Exception::CaptureRaiseStack() noexcept {
  raiseFrameCount_ = platform::CaptureFrames(raiseFrames_.data(), int(raiseFrames_.size()), 0);
}

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

AnsiString SourceLocationText(const SourceLocation& where) {
  return AnsiString(where.file) + ":" + std::to_string(where.line) + " in " + where.function;
}

void RaiseInterfaceNotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace zb
