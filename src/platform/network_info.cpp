/*
 * Walks the interface list from getifaddrs and stops at the first usable IPv4 address; a failed
 * lookup gives the same empty string as no match.
 */
#include "platform/network_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace zb::platform {

std::string FirstNonLoopbackIPv4() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string result;
  for (ifaddrs* it = list; it && result.empty(); it = it->ifa_next) {
    // ifa_addr can be null for an interface without an address, so it is tested before the family.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* addr = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text)) result = text;
  }
  freeifaddrs(list);
  return result;
}

}  // namespace zb::platform
