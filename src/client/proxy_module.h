#pragma once
// The base of every remote proxy: a module object that implements a service's interface
// by sending each method call as one request datagram ("Module.Method") over the
// mainboard's client connection and reading the named values of the answer.

#include "framework/core/module_register.h"
#include "transport/datagram.h"

namespace qx {

// Holds no state: any thread may call a proxy at any time, and each request carries the
// identity of the calling thread's context at the moment it is built. Subclasses compose
// requests with CreateDatagram and send them with SendRequest; supporting IqxProxyModule
// is what tells the module register that an instance is a proxy.
class TqxProxyModule : public zb::TzbInterfacedObject, public virtual IqxProxyModule {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxProxyModule)
 public:
  void ProxyModule() override {}

 protected:
  // A request for the method (a new datagram ID) whose header names the calling context:
  // User "<user>@<domain>" ("default" for an empty domain), the account's password and the
  // context's ID. A thread whose context has no user account raises "No user account in
  // the calling context".
  static Ref<IqxDatagram> CreateDatagram(const AnsiString& methodName);
  // With addClientID, adds "ClientID" (the calling context's current client number of its
  // database-access service) after the request's own parameters; then sends the request
  // through the mainboard's client connection and gives its answer.
  static Ref<IqxDatagram> SendRequest(const Ref<IqxDatagram>& datagram, bool addClientID);
  // For interface methods that have no remote form: "Attempt to call local method as
  // remote".
  [[noreturn]] static void RaiseLocalMethodAsRemote();
};

}  // namespace qx
