/*
 * Throw helpers kept out of line, each raising one exception type with fixed text.
 */
#include "classlib/exception.h"

#include "classlib/interface.h"

namespace zb {

void RaiseStreamReadError() { throw EReadError("Stream read error"); }

void RaiseInterfaceNotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace zb
