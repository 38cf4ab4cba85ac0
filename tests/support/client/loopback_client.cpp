/*
 * Builds a TCP client connection to a broker on this machine, places it in a module register and
 * takes it down again in the order its log-off needs.
 */
#include "support/client/loopback_client.h"

namespace qx::test {

Ref<TqxTCPClient> NewLoopbackClient(int port, const std::string& certificateFile) {
  Ref<TqxTCPClient> client = zb::Construct<TqxTCPClient>();
  ConfigureLoopbackClient(*client, port, certificateFile);
  return client;
}

void ConfigureLoopbackClient(TqxTCPClient& client, int port, const std::string& certificateFile) {
  client.SetHost("127.0.0.1");
  client.SetPort(std::to_string(port));
  client.SetEncryptionType(1);
  client.SetCertificateFile(certificateFile);
}

void RegisterClientConnection(IqxModuleRegister& reg, const Ref<TqxTCPClient>& client) {
  // The lambda captures this copy by value, so whoever keeps the lambda also keeps the connection
  // alive after the caller's own reference is cleared.
  Ref<TqxTCPClient> instance = client;
  reg.RegisterModule([instance](Ref<zb::IInterface>& out) { out = instance; }, IqxTCPClient::IID,
                     "qxTCPClient");
}

void ReleaseLoopbackClient(Ref<TqxTCPClient>& client, Ref<IqxContext>& context,
                           IqxContextManager& manager) {
  if (client) client->Logoff();
  context = nullptr;
  manager.SetThreadContext(nullptr);
  client = nullptr;
}

}  // namespace qx::test
