/*
 * Builds and sends the requests of the proxies. CreateDatagram stamps the calling thread's
 * identity into a new request, and SendRequest passes it to the shared connection, so a request
 * keeps the identity it was built with even if the context changes before it is sent.
 */
#include "client/proxy_module.h"

#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

Ref<IqxDatagram> TqxProxyModule::CreateDatagram(const AnsiString& methodName) {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  // A missing context and a context without an account both end here, before a datagram exists.
  zb::CheckCondition(account != nullptr, "No user account in the calling context");
  Ref<TqxDatagram> datagram = TqxDatagram::Create(methodName);
  Ref<IqxDatagramHeader> header = datagram->GetHeader();
  header->SetUser(zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()));
  header->SetPassword(account->GetPassword());
  header->SetContextID(context->GetID());
  return datagram;
}

Ref<IqxDatagram> TqxProxyModule::SendRequest(const Ref<IqxDatagram>& datagram, bool addClientID) {
  if (addClientID) {
    Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
    // This changes the caller's own datagram, not a copy.
    datagram->GetParams()->AddValue("ClientID", zb::Variant(dbAccess->GetCurrentClient()));
  }
  // The connection is looked up anew for each request, so proxies hold no reference to it.
  Ref<IqxTCPClient> client = MainboardHeldService<IqxTCPClient>();
  zb::CheckCondition(client != nullptr, "The client connection is not available");
  return client->SendRequest(datagram);
}

void TqxProxyModule::RaiseLocalMethodAsRemote() {
  throw zb::Exception("Attempt to call local method as remote");
}

}  // namespace qx
