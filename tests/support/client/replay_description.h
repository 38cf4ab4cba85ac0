#pragma once
// One line per request a test broker received, for comparing what a recording client sent
// with what the monitor's replay of the recording sent:
//   <method> <user> <password> <name>:<Variant type>=<value text> ...
// Transport requests (handshake, login, logout) are described by their method only; the
// session and context IDs, which differ by design, are left out.

#include <string>

#include "support/transport/test_broker.h"

namespace qx::test {

inline std::string DescribeRequest(const BrokerRequest& r) {
  std::string line = r.method;
  if (r.method.rfind("Transport.", 0) == 0) return line;
  line += " " + r.user + " " + r.password;
  for (int32_t i = 0; r.params && i < r.params->GetCount(); ++i) {
    Ref<zb::IzbNamedValue> v = r.params->GetItem(i);
    line += " " + v->GetName() + ":" + std::to_string(v->GetValue().VarType()) + "=" +
            v->GetValue().AsString();
  }
  return line;
}

}  // namespace qx::test
