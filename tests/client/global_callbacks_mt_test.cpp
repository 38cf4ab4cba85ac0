// The client's global callbacks against the loopback test broker: subscriptions and
// security changes travel on the client connection's session under the caller's identity.
#include <gtest/gtest.h>

#include "framework/callbacks/global_callbacks.h"
#include "support/client/client_broker_fixture.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

// Checks that the client's global callbacks turn each call into a request on the session the
// client connection already has, and never open a connection themselves. The fixture's client
// first sends an ordinary request, which connects and logs in; the calls made after it are then
// read back from the broker's record. Errors from the broker come back to the caller as
// exceptions.
const bool kGlobalCallbacksEnv = InstallFrameworkEnvironment();

using Strings = std::vector<std::string>;

class ClientGlobalCallbacks : public ClientBrokerFixture {
 protected:
  Ref<TqxClientGlobalCallbacks> callbacks = zb::Construct<TqxClientGlobalCallbacks>();
};

TEST_F(ClientGlobalCallbacks, ForwardedOnTheSessionWithoutConnecting) {
  // No session yet: nothing connects.
  EXPECT_THROW(callbacks->Subscribe("sub", 3, "ABC"), EqxProtocol);
  EXPECT_EQ(broker.AcceptedConnections(), 0u);

  // This request makes the client connect, so the record starts with Handshake, Login and Ping.
  client->SendRequest(Request("Test.Ping"));
  callbacks->Subscribe("sub", 3, "ABC");
  callbacks->Unsubscribe("sub", 0, "");
  callbacks->SecurityChange("Rights Clerks");
  EXPECT_EQ(broker.Methods(), (Strings{"Transport.Handshake", "Transport.Login", "Test.Ping",
                                       "GlobalCallbacks.Subscribe", "GlobalCallbacks.Unsubscribe",
                                       "GlobalCallbacks.SecurityChange"}));
  struct Expected {
    std::vector<std::pair<AnsiString, zb::Variant>> params;
  } expected[] = {
      {{{"ASubscriberID", zb::Variant(AnsiString("sub"))},
        {"AEventType", zb::Variant(uint8_t{3})},
        {"AItemID", zb::Variant(AnsiString("ABC"))}}},
      {{{"ASubscriberID", zb::Variant(AnsiString("sub"))},
        {"AEventType", zb::Variant(uint8_t{0})},
        {"AItemID", zb::Variant(AnsiString(""))}}},
      {{{"AChangedItem", zb::Variant(AnsiString("Rights Clerks"))}}},
  };
  std::vector<BrokerRequest> requests = broker.Requests();
  for (size_t i = 0; i < 3; ++i) {
    // Skips those three entries; the forwarded calls follow in the order of the expected rows.
    const BrokerRequest& r = requests[3 + i];
    EXPECT_EQ(r.user, "alice@dom") << r.method;
    EXPECT_EQ(r.password, "pw1") << r.method;  // the context's account
    EXPECT_EQ(r.contextID, context->GetID()) << r.method;
    EXPECT_EQ(r.sessionID, client->GetSessionID()) << r.method;
    ASSERT_EQ(r.params->GetCount(), int32_t(expected[i].params.size())) << r.method;
    for (size_t p = 0; p < expected[i].params.size(); ++p) {
      Ref<zb::IzbNamedValue> item = r.params->GetItem(int32_t(p));
      EXPECT_EQ(item->GetName(), expected[i].params[p].first) << r.method;
      // The type is compared as well, because as text a byte 3 and an Integer 3 are both "3".
      EXPECT_EQ(item->GetValue().VarType(), expected[i].params[p].second.VarType()) << r.method;
      EXPECT_EQ(item->GetValue().AsString(), expected[i].params[p].second.AsString()) << r.method;
    }
  }
  EXPECT_TRUE(callbacks->Subscriptions().empty());  // nothing is kept locally

  // The server's error reaches the caller.
  broker.SetReply("GlobalCallbacks.SecurityChange", BrokerReply::Error("Denied"));
  try {
    callbacks->SecurityChange("x");
    // Reached only when nothing was raised, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EqxProtocol& e) {
    EXPECT_EQ(e.Message(), "Denied");
  }
}

}  // namespace
}  // namespace qx::test
