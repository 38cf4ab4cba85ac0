#pragma once
// Addresses of this host's network interfaces.

#include <string>

namespace zb::platform {

// The dotted form of the first IPv4 address of an interface that is up and not a loopback
// (in the system's interface order); "" when there is none.
std::string FirstNonLoopbackIPv4();

}  // namespace zb::platform
