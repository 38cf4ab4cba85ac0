/*
 * Reads answer values that need a comparison or an interface check.
 */
#include "client/proxies/service_proxy.h"

namespace qx {

bool TqxProxyReply::NonZero(const char* name) const {
  return !zb::VarSameValue(Value(name), zb::Variant(int32_t{0}));
}

Ref<zb::IInterface> TqxProxyReply::ObjectSupporting(const char* name, const zb::Guid& iid) const {
  Ref<zb::IInterface> object = Value(name).AsInterface();
  // Only tests support: the caller gets the object's original reference.
  if (object && !object->QueryInterface(iid)) zb::RaiseInterfaceNotSupported();
  return object;
}

}  // namespace qx
