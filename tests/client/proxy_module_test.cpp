// The proxy base against the in-process client connection: what a proxy call puts on the
// wire and how it reads the answer.
#include "client/proxy_module.h"

#include <gtest/gtest.h>

#include "framework/core/context_manager.h"
#include "support/client/fake_client.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

// A small proxy with made-up methods exercises the shared base: it builds a datagram, adds
// parameters, sends it and reads the answer. The identity in the header comes from the context of
// the calling thread, so tests change that context to see other headers or a refusal. The fake
// client connection records what was sent, which lets the tests also prove that nothing was.
const bool kProxyModuleEnv = InstallFrameworkEnvironment();

// A proxy of a made-up remote module "Test".
class TTestProxy : public TqxProxyModule {
 public:
  // "Test.Sum": A Integer, B string -> Result Integer.
  int32_t Sum(int32_t a, const AnsiString& b, bool clientID) {
    Ref<IqxDatagram> request = CreateDatagram("Test.Sum");
    request->GetParams()->AddValue("A", zb::Variant(a));
    request->GetParams()->AddValue("B", zb::Variant(b));
    // SendRequest returns the answer datagram. If it has no "Result", the error arises in
    // GetValue, after the round trip.
    return SendRequest(request, clientID)->GetParams()->GetValue("Result").AsInteger();
  }
  // "Test.Ping": no parameters, reads nothing.
  Ref<IqxDatagram> Ping(bool clientID) {
    return SendRequest(CreateDatagram("Test.Ping"), clientID);
  }
  void LocalOnly() { RaiseLocalMethodAsRemote(); }
};

class ProxyModule : public ProxyFixture {
 protected:
  Ref<TTestProxy> proxy = zb::Construct<TTestProxy>();
};

TEST_F(ProxyModule, HeaderCarriesTheCallingContextsIdentity) {
  client->AnswerWith({{"Result", zb::Variant(int32_t{5})}});
  EXPECT_EQ(proxy->Sum(2, "x", false), 5);
  ASSERT_EQ(client->Requests().size(), 1u);
  Ref<IqxDatagramHeader> h = client->Requests()[0]->GetHeader();
  EXPECT_EQ(h->GetMethod(), "Test.Sum");
  EXPECT_EQ(h->GetUser(), "alice@dom");
  EXPECT_EQ(h->GetPassword(), "pw1");
  EXPECT_EQ(h->GetContextID(), context->GetID());
  // Two empty IDs would also pass the equality check above, so this one gives it its meaning.
  EXPECT_FALSE(context->GetID().empty());
  EXPECT_EQ(h->GetSessionID(), "");  // the client connection fills it in
  // Compares names and types in the order sent, but not the values.
  EXPECT_EQ(client->LastParams(), (Params{{"A", zb::varInteger}, {"B", zb::varString}}));
}

TEST_F(ProxyModule, AnEmptyDomainTravelsAsDefault) {
  Ref<IqxContext> noDomain = TqxContext::Create("", "bob", "pw2", "", "");
  // The proxy was made with the fixture, before this context was set. Bob in the header shows that
  // the identity is taken at the call and not at construction.
  manager->SetThreadContext(noDomain);
  proxy->Ping(false);
  EXPECT_EQ(client->Requests()[0]->GetHeader()->GetUser(), "bob@default");
  EXPECT_EQ(client->Requests()[0]->GetHeader()->GetContextID(), noDomain->GetID());
}

TEST_F(ProxyModule, ClientIDIsTheLastParameterWhenAsked) {
  DBAccess()->SetCurrentClient(7);
  // Sum reads "Result", so it needs an answer that has one; Ping below ignores whatever comes
  // back.
  client->AnswerWith({{"Result", zb::Variant(int32_t{0})}});
  proxy->Sum(1, "y", true);
  EXPECT_EQ(client->LastParams(),
            (Params{{"A", zb::varInteger}, {"B", zb::varString}, {"ClientID", zb::varInteger}}));
  EXPECT_EQ(client->Requests()[0]->GetParams()->GetValue("ClientID").AsInteger(), 7);

  proxy->Ping(true);  // a method without parameters of its own
  EXPECT_EQ(client->LastParams(), (Params{{"ClientID", zb::varInteger}}));
  // Client 7 is still current, yet the parameter is left out: the flag alone decides.
  proxy->Ping(false);
  EXPECT_EQ(client->LastParams(), Params{});
}

TEST_F(ProxyModule, EveryCallIsANewDatagram) {
  proxy->Ping(false);
  proxy->Ping(false);
  std::vector<Ref<IqxDatagram>> sent = client->Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0]->GetHeader()->GetDatagramID(), sent[1]->GetHeader()->GetDatagramID());
  EXPECT_NE(sent[0]->GetHeader()->GetDatagramID(), 0);
}

TEST_F(ProxyModule, AnswerFailures) {
  // No "Result" in the answer: the list's missing-item message names it.
  try {
    // No answer was scripted in this test, so the reply comes without "Result".
    proxy->Sum(1, "", false);
    FAIL() << "no error";
  } catch (const zb::Exception& e) {
    EXPECT_EQ(e.Message(), "Item \"Result\" does not exist");
  }
  // An error answer is raised with the server's class.
  client->SetScript([](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    return TqxDatagram::CreateExceptionResponse(request->GetHeader(), "Invalid login",
                                                EqxProtocol("Invalid login").GetAsStream());
  });
  // Ping never looks into the answer, so the exception must come from SendRequest itself.
  EXPECT_THROW(proxy->Ping(false), EqxProtocol);
}

TEST_F(ProxyModule, NothingIsSentWithoutAnAccountOrForALocalMethod) {
  struct Case {
    const char* what;
    Ref<IqxContext> context;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"thread without a context", nullptr, [&] { proxy->Ping(false); },
       "No user account in the calling context"},
      {"dummy context", zb::Construct<TqxDummyContext>(), [&] { proxy->Ping(false); },
       "No user account in the calling context"},
      {"local-only method", context, [&] { proxy->LocalOnly(); },
       "Attempt to call local method as remote"},
  };
  // The local-only row runs under the fixture's valid account, so its refusal is due to the method
  // and not to a missing identity.
  for (const Case& c : cases) {
    manager->SetThreadContext(c.context);
    try {
      c.call();
      // Records the failure and lets the loop go on to the remaining rows, where FAIL would leave
      // the test.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // Checked once after the loop, which covers all three rows together.
  EXPECT_TRUE(client->Requests().empty());
}

TEST_F(ProxyModule, TheRegisterGivesANewProxyPerLookUpAndKnowsItIsOne) {
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  const zb::Guid iid = IqxTimeSource::IID;  // any service interface will do
  // The factory constructs a proxy each time it is invoked, and the register must invoke it for
  // every look-up instead of keeping the first object.
  reg->RegisterModule([](Ref<zb::IInterface>& out) { out = zb::Construct<TTestProxy>(); }, iid,
                      "Test Proxy");
  Ref<zb::IInterface> a = reg->GetModule(iid, false);
  // Both references are held at the same time, so different addresses really mean different
  // objects and not a reused block of memory.
  Ref<zb::IInterface> b = reg->GetModule(iid, false);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(reg->CheckProxyModule(a));
  // The counter-example: an object that is not a proxy must be told apart, or a check that always
  // said yes would pass.
  EXPECT_FALSE(reg->CheckProxyModule(zb::Construct<TFakeDBAccess>()));
}

}  // namespace
}  // namespace qx::test
