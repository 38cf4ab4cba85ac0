#pragma once
// A client connection to a broker on this machine, and its place in a mainboard: shared by
// the client tests' fixture and the benchmarks (no gtest here).

#include <string>

#include "client/tcp_client.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"

namespace qx::test {

// A new client connection to 127.0.0.1 at the port, encryption type 1, trusting the
// certificate file (none when empty).
Ref<TqxTCPClient> NewLoopbackClient(int port, const std::string& certificateFile = "");
// Points a client connection there in the same way.
void ConfigureLoopbackClient(TqxTCPClient& client, int port, const std::string& certificateFile);

// Registers the client connection as the register's "qxTCPClient" module: every request
// for the module gets this one instance.
void RegisterClientConnection(IqxModuleRegister& reg, const Ref<TqxTCPClient>& client);

// Ends the session (when there is a client), then lets go of the thread's context and the
// client connection, in that order: the session's log-off still needs the context.
void ReleaseLoopbackClient(Ref<TqxTCPClient>& client, Ref<IqxContext>& context,
                           IqxContextManager& manager);

}  // namespace qx::test
