#include "classlib/base/exception.h"

#include "classlib/base/interface.h"

namespace zb {

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

void RaiseInterfaceNotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace zb
