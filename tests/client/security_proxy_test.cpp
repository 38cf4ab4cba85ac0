// The security proxy against the in-process client connection: the local guest, the
// cached rights and when they are refreshed, the system account's rights, and what the
// administration methods put on the wire.
#include "client/security_proxy.h"

#include <gtest/gtest.h>

#include "classlib/util/date_utils.h"
#include "framework/core/context_manager.h"
#include "framework/security/security_structure.h"
#include "support/client/fake_client.h"
#include "transport/transport_exceptions.h"

namespace qx::test {
namespace {

// Drives the security proxy through a fake client whose script builds each answer, so a test can
// check both the result and the requests that were sent. The proxy takes the user from the
// thread's context, serves a guest by itself and asks the server for anyone else. An authorisation
// brings the account and its rights together; the rights are then answered from the cache until a
// security change outdates them, and the next question for them fetches them again. The last test
// registers the proxy as a module and reaches it through the context manager instead of the fake
// client.
const bool kSecurityProxyEnv = InstallFrameworkEnvironment();

// An account with a rights name, as the server would hand it out.
class TTestAccount : public TqxUserAccount {
 public:
  // Fills the inherited fields directly, because the rights name is what a "Rights ..." change is
  // compared with and the tests must be able to choose it. The password is the same for every
  // account.
  static Ref<TTestAccount> Create(const AnsiString& domain, const AnsiString& user,
                                  const AnsiString& rightsName) {
    Ref<TTestAccount> account = zb::Construct<TTestAccount>();
    account->domain_ = domain;
    account->userName_ = user;
    account->password_ = "pw";
    account->rightsName_ = rightsName;
    return account;
  }
};

class SecurityProxy : public ProxyFixture {
 protected:
  // Runs the thread under a context whose account is the given one.
  void RunAs(const Ref<IqxUserAccount>& account) {
    Ref<TqxContext> ctx = TqxContext::Create(account->GetDomain(), account->GetUserName(),
                                             account->GetPassword(), "", "");
    // The context is built from the same name and password, but only the account object itself
    // carries the rights name, so it has to be set as well.
    ctx->SetUserAccount(account);
    // The member holds a reference, so the context outlives this call whatever the manager keeps.
    own = ctx;
    manager->SetThreadContext(own);
  }
  // Answers authorisations with the account `served` and rights named `rightsName`, and
  // the system rights request with rights named "System".
  void ServeAuthorisation(const Ref<IqxUserAccount>& served, const AnsiString& rightsName) {
    // The script runs long after this method has returned, so it captures both values by copy.
    // Calling the method again replaces the script, which is how a test changes the server's
    // answer midway.
    client->SetScript([served, rightsName](const Ref<IqxDatagram>& request) {
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
      AnsiString method = request->GetHeader()->GetMethod();
      if (method == "Security.GetAuthorization") {
        answer->GetParams()->AddValue("Result", zb::Variant(served));
        answer->GetParams()->AddValue("AccountRights",
                                      zb::Variant(TqxSecAccountRights::Create(rightsName)));
      } else if (method == "Security.EnableSystemAccountRights") {
        answer->GetParams()->AddValue("SystemAccountRights",
                                      zb::Variant(TqxSecAccountRights::Create("System")));
      }
      // A method other than these two gets an answer without parameters.
      return Ref<IqxDatagram>(answer);
    });
  }
  // Lists the methods of all requests the fake client has seen in this test, oldest first, so a
  // test can check the order as well as the number.
  std::vector<AnsiString> Methods() {
    std::vector<AnsiString> out;
    for (const Ref<IqxDatagram>& d : client->Requests()) out.push_back(d->GetHeader()->GetMethod());
    return out;
  }

  Ref<TqxSecurityProxy> proxy = zb::Construct<TqxSecurityProxy>();
  Ref<IqxContext> own;
};

TEST_F(SecurityProxy, AGuestInAnyCaseIsServedLocally) {
  struct Case {
    const char* user;
    const char* domain;
    const char* expectedDomain;
  } cases[] = {{"guest", "dom2", "dom2"}, {"GUEST", "default", "default"}, {"Guest", "x", "x"}};
  for (const Case& c : cases) {
    // The password given here is not empty while the one expected back is, which shows that the
    // proxy builds a guest account of its own and does not hand back the context's.
    RunAs(TqxUserAccount::Create(c.domain, c.user, "anything"));
    Ref<IqxUserAccount> account = proxy->GetAuthorization();
    ASSERT_TRUE(account) << c.user;
    EXPECT_EQ(account->GetUserName(), "Guest") << c.user;
    EXPECT_EQ(account->GetDomain(), c.expectedDomain) << c.user;
    EXPECT_EQ(account->GetPassword(), "") << c.user;
    // One above the lowest 32-bit integer.
    EXPECT_EQ(account->GetInternalNbr(), -2147483647) << c.user;
    EXPECT_EQ(account->GetAccountType(), 1) << c.user;
    EXPECT_EQ(account->GetRightsName(), "Guest") << c.user;
    EXPECT_GT(account->GetExpirationDate(), zb::Now() + 999999) << c.user;
    Ref<IqxSecAccountRights> rights = proxy->GetAccountRights();
    ASSERT_TRUE(rights) << c.user;
    EXPECT_EQ(rights->GetName(), "Guest");
    for (char group : {'M', 'S', 'F'}) EXPECT_EQ(rights->GetElementState(group, "ANY"), 'N');
  }
  // Checked once after the loop: neither the authorisations nor the rights questions of the three
  // guests reached the client.
  EXPECT_TRUE(client->Requests().empty());
}

// Both accounts come from one proxy and are compared only after the second call. If the proxy kept
// a single guest object and changed its domain, the first would read "two" as well.
TEST_F(SecurityProxy, AGuestAccountHandedOutKeepsItsDomain) {
  RunAs(TqxUserAccount::Create("one", "guest", ""));
  Ref<IqxUserAccount> first = proxy->GetAuthorization();
  RunAs(TqxUserAccount::Create("two", "guest", ""));
  Ref<IqxUserAccount> second = proxy->GetAuthorization();
  EXPECT_EQ(first->GetDomain(), "one");
  EXPECT_EQ(second->GetDomain(), "two");
}

TEST_F(SecurityProxy, AUserIsAuthorisedByTheServer) {
  Ref<IqxUserAccount> served = TTestAccount::Create("dom", "alice", "Clerks");
  ServeAuthorisation(served, "Clerks");
  EXPECT_EQ(proxy->GetAccountRights(), nullptr);  // nothing before the first authorisation
  // The fake client passes the object on without turning it into bytes, so the very same account
  // must come back and pointers can be compared.
  EXPECT_EQ(proxy->GetAuthorization().get(), served.get());
  ASSERT_EQ(Methods(), std::vector<AnsiString>{"Security.GetAuthorization"});
  EXPECT_EQ(client->LastParams(), Params{});  // no ClientID either
  // No RunAs here: the request carries the user of the fixture's own context, joined as
  // user@domain.
  EXPECT_EQ(client->Requests()[0]->GetHeader()->GetUser(), "alice@dom");
  ASSERT_NE(proxy->GetAccountRights(), nullptr);
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "Clerks");
  EXPECT_EQ(client->Requests().size(), 1u);  // the rights are cached
}

TEST_F(SecurityProxy, ASecurityChangeOutdatesTheRightsOfTheUsersItConcerns) {
  // Each row sends one change notice to a proxy that already holds rights. Names are compared
  // without regard to case, and an account is matched as user@domain: with an empty domain
  // "Account alice@default" concerns Alice, while plain "Account alice" does not. "Rights " with
  // no name matches nobody here, as the account's rights are called "Clerks".
  struct Case {
    const char* item;
    const char* domain;  // of the context's account (user "Alice", rights "Clerks")
    bool outdated;
  } cases[] = {
      {"Rights clerks", "dom", true},
      {"RIGHTS Clerks", "dom", true},
      {"Rights Managers", "dom", false},
      {"Rights ", "dom", false},
      {"Account alice@DOM", "dom", true},
      {"account Alice@dom", "dom", true},
      {"Account bob@dom", "dom", false},
      {"Account alice@other", "dom", false},
      {"Account alice@default", "", true},  // an empty domain counts as "default"
      {"Account alice", "", false},
      {"Domain dom", "dom", true},  // anything else concerns everyone
      {"", "dom", true},
  };
  for (const Case& c : cases) {
    Ref<IqxUserAccount> account = TTestAccount::Create(c.domain, "Alice", "Clerks");
    RunAs(account);
    ServeAuthorisation(account, "Clerks");
    // A new proxy for each row, so that rights outdated by one row cannot cause a request in the
    // next.
    Ref<TqxSecurityProxy> p = zb::Construct<TqxSecurityProxy>();
    p->GetAuthorization();
    // Taken after the first authorisation, so the differences below count only what the change led
    // to: 1 for "Account alice@DOM", 0 for "Account bob@dom".
    size_t before = client->Requests().size();
    p->SecurityChanged(c.item);
    EXPECT_EQ(p->GetAccountRights()->GetName(), "Clerks") << c.item;
    EXPECT_EQ(client->Requests().size() - before, c.outdated ? 1u : 0u) << c.item;
    p->GetAccountRights();  // refreshed once, not again
    EXPECT_EQ(client->Requests().size() - before, c.outdated ? 1u : 0u) << c.item;
  }
}

// Without the change this question would give null and send nothing. The notice must therefore be
// remembered even when there are no rights yet to outdate.
TEST_F(SecurityProxy, AChangeBeforeAnyAuthorisationAuthorisesAtTheNextRightsQuestion) {
  ServeAuthorisation(TTestAccount::Create("dom", "alice", "Clerks"), "Clerks");
  proxy->SecurityChanged("whatever");
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "Clerks");
  EXPECT_EQ(Methods(), std::vector<AnsiString>{"Security.GetAuthorization"});
}

TEST_F(SecurityProxy, AFailedRefreshIsTriedAgain) {
  ServeAuthorisation(TTestAccount::Create("dom", "alice", "Clerks"), "Clerks");
  proxy->GetAuthorization();
  proxy->SecurityChanged("x");
  // The answer carries the exception as a stream, and the caller gets it raised again as the same
  // class, EqxProtocol.
  client->SetScript([](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    return TqxDatagram::CreateExceptionResponse(request->GetHeader(), "Invalid login",
                                                EqxProtocol("Invalid login").GetAsStream());
  });
  EXPECT_THROW(proxy->GetAccountRights(), EqxProtocol);
  ServeAuthorisation(TTestAccount::Create("dom", "alice", "Other"), "Other");
  // The failed attempt must leave the rights outdated; if it cleared the mark, the old "Clerks"
  // would come back from the cache here.
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "Other");
  // One request for the first authorisation, one for the failed refresh and one for the refresh
  // that worked. The change notice itself sent none.
  EXPECT_EQ(client->Requests().size(), 3u);
}

// Enabling is counted: two enables and one disable leave 1, so the system rights still apply, and
// the second disable brings 0 and the user's own rights back. Both enables together cost one
// request.
TEST_F(SecurityProxy, SystemRightsAreLentWhileEnabledAndFetchedOnce) {
  ServeAuthorisation(TTestAccount::Create("dom", "alice", "Clerks"), "Clerks");
  proxy->GetAuthorization();
  proxy->EnableSystemAccountRights();
  proxy->EnableSystemAccountRights();
  proxy->DisableSystemAccountRights();
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "System");
  proxy->DisableSystemAccountRights();
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "Clerks");
  EXPECT_EQ(Methods(), (std::vector<AnsiString>{"Security.GetAuthorization",
                                                "Security.EnableSystemAccountRights"}));
  // A disable without a matching enable is refused and must not change the count. At -1 the next
  // enable would only reach 0, and the user's rights would be returned below instead of "System".
  EXPECT_THROW(proxy->DisableSystemAccountRights(), zb::EAssertionFailed);
  // Kept until a refresh, whatever the count did meanwhile; a refresh fetches them anew.
  proxy->EnableSystemAccountRights();
  EXPECT_EQ(client->Requests().size(), 2u);
  proxy->SecurityChanged("x");
  ASSERT_NE(proxy->GetAccountRights(), nullptr);
  EXPECT_EQ(proxy->GetAccountRights()->GetName(), "System");
  EXPECT_EQ(Methods().back(), "Security.EnableSystemAccountRights");
  // The refresh added two requests to the earlier two: first the user's authorisation, then the
  // system rights, because they were enabled at that moment.
  EXPECT_EQ(client->Requests().size(), 4u);
}

TEST_F(SecurityProxy, AdministrationRequests) {
  Ref<IqxSecurityStructure> structure = zb::Construct<TqxSecurityStructure>();
  // Each row holds a method name, the call that should send it, and the expected parameters as
  // names with variant types. The values are not compared here; two of them are checked after the
  // loop.
  struct Case {
    const char* method;
    std::function<void()> call;
    Params params;
  } cases[] = {
      {"Security.GetSecStructure", [&] { proxy->GetSecStructure(); }, {}},
      {"Security.GetUserSecStructure",
       [&] { proxy->GetUserSecStructure(3); },
       {{"AUserInternalNbr", zb::varInteger}}},
      {"Security.GetGroupSecStructure",
       [&] { proxy->GetGroupSecStructure(4); },
       {{"ASecGroupInternalNbr", zb::varInteger}}},
      {"Security.SetGroupSecStructure",
       [&] { proxy->SetGroupSecStructure(4, structure); },
       {{"ASecGroupInternalNbr", zb::varInteger}, {"ASecStruct", zb::varUnknown}}},
      {"Security.SetUserSecStructure",
       [&] { proxy->SetUserSecStructure(3, structure); },
       {{"AUserInternalNbr", zb::varInteger}, {"ASecStruct", zb::varUnknown}}},
      {"Security.GetUserGroupLevelRights",
       [&] { proxy->GetUserGroupLevelRights(3); },
       {{"AUserInternalNbr", zb::varInteger}}},
      {"Security.CreateEEAccount",
       [&] { proxy->CreateEEAccount("ee", "secret", "C1", "123-45-6789", 1001, 15000); },
       {{"AUserName", zb::varString},
        {"APassword", zb::varString},
        {"ACompanyNumber", zb::varString},
        {"ASSN", zb::varString},
        {"ACheckNumber", zb::varInteger},
        {"ACheckTotalEarnings", zb::varCurrency}}},
      {"Security.ChangePassword",
       [&] { proxy->ChangePassword("new"); },
       {{"ANewPassword", zb::varString}}},
  };
  // Each answer's object is of the class the method declares.
  client->SetScript([structure](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
    Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
    // The object must fit the method, since one of another class makes the call throw and would
    // end the test at that row.
    if (request->GetHeader()->GetMethod() == "Security.GetUserGroupLevelRights")
      answer->GetParams()->AddValue("Result", zb::Variant(TqxSecAccountRights::Create("Group")));
    else
      answer->GetParams()->AddValue("Result", zb::Variant(Ref<IqxSecurityStructure>(structure)));
    return answer;
  });
  for (const Case& c : cases) {
    c.call();
    // Only the newest request is looked at, so a call that sent an extra one before it would show
    // up in the index used after the loop.
    EXPECT_EQ(client->Requests().back()->GetHeader()->GetMethod(), c.method);
    EXPECT_EQ(client->LastParams(), c.params) << c.method;
  }
  // Index 6 is the seventh row, CreateEEAccount, as each row sends one request. Adding or moving a
  // row above it means changing this number.
  Ref<zb::IzbListOfValues> ee = client->Requests()[6]->GetParams();
  EXPECT_EQ(ee->GetValue("ACheckTotalEarnings").AsCurrency(), 15000);
  EXPECT_EQ(ee->GetValue("ASSN").AsString(), "123-45-6789");
  // One more call, to see that the structure from the answer is handed to the caller as the same
  // object.
  EXPECT_EQ(proxy->GetSecStructure().get(), structure.get());
}

// An answer whose object is of another class than the method declares fails with the
// interface-conversion error; it is never taken as no object.
TEST_F(SecurityProxy, AnAnswerObjectOfAnotherClassFailsTheCast) {
  // Each of these is a valid object of its own class. Placed under a name where another class is
  // expected, it tests the conversion and not a missing value.
  const zb::Variant structure(Ref<IqxSecurityStructure>(zb::Construct<TqxSecurityStructure>()));
  const zb::Variant rights(TqxSecAccountRights::Create("Clerks"));
  const zb::Variant account(TTestAccount::Create("dom", "alice", "Clerks"));
  using Answer = std::vector<std::pair<AnsiString, zb::Variant>>;
  // The two authorisation rows spoil one object each and leave the other correct, so both
  // conversions are tested separately.
  struct Case {
    const char* what;
    std::function<void()> call;
    Answer answer;
  } cases[] = {
      {"authorisation's account",
       [&] { proxy->GetAuthorization(); },
       {{"Result", structure}, {"AccountRights", rights}}},
      {"authorisation's rights",
       [&] { proxy->GetAuthorization(); },
       {{"Result", account}, {"AccountRights", structure}}},
      {"system rights",
       [&] { proxy->EnableSystemAccountRights(); },
       {{"SystemAccountRights", account}}},
      {"structure", [&] { proxy->GetSecStructure(); }, {{"Result", rights}}},
      {"user structure", [&] { proxy->GetUserSecStructure(3); }, {{"Result", account}}},
      {"group structure", [&] { proxy->GetGroupSecStructure(4); }, {{"Result", rights}}},
      {"group-level rights", [&] { proxy->GetUserGroupLevelRights(3); }, {{"Result", structure}}},
  };
  for (const Case& c : cases) {
    // The script is replaced for each row and answers any method with that row's values; the
    // reference to the row stays valid during the call below.
    client->SetScript([&c](const Ref<IqxDatagram>& request) -> Ref<IqxDatagram> {
      Ref<TqxDatagram> answer = TqxDatagram::CreateResponse(request->GetHeader());
      for (const auto& [name, value] : c.answer) answer->GetParams()->AddValue(name, value);
      return answer;
    });
    EXPECT_THROW(c.call(), zb::EIntfCastError) << c.what;
  }
  // The first row's answer had usable rights beside the wrong account, so null here shows that
  // they were not stored on their own.
  EXPECT_EQ(proxy->GetAccountRights(), nullptr);  // no failed answer was kept
}

// Registered as the service, the proxy lets a guest context be made with no server at all,
// while any other user needs the server.
class SecurityModule : public FrameworkFixture {};

TEST_F(SecurityModule, AGuestContextNeedsNoServer) {
  Ref<IqxModuleRegister> reg = board->ModuleRegister();
  RegisterSecurityModule(*reg);
  EXPECT_EQ(reg->FindModuleByName("Security")->GetModuleIID(), IqxSecurity::IID);
  Ref<zb::IInterface> a = reg->GetModule(IqxSecurity::IID, false);
  EXPECT_TRUE(reg->CheckProxyModule(a));
  // Two requests for the module give two instances. The first is still held by a, so its address
  // cannot have been reused for the second.
  EXPECT_NE(a.get(), reg->GetModule(IqxSecurity::IID, false).get());

  Ref<IqxContextManager> manager = board->ContextManager();
  // Takes the current context off the thread and remembers it, so that the contexts below are made
  // without one; it is put back at the end.
  Ref<IqxContext> saved = manager->SetThreadContext(nullptr);
  Ref<IqxContext> guest = manager->CreateContext("gUeSt@branch", "x", "", "");
  EXPECT_EQ(guest->GetUserAccount()->GetUserName(), "Guest");
  EXPECT_EQ(guest->GetUserAccount()->GetDomain(), "branch");
  // The context's security is reached through the registered module, so the rights question too is
  // answered without a client.
  EXPECT_EQ(guest->GetSecurity()->GetAccountRights()->GetName(), "Guest");
  // Caught by hand because the message is compared too. ADD_FAILURE, unlike FAIL, does not return
  // from the test, so the saved context is restored even when no error comes.
  try {
    manager->CreateContext("alice@dom", "pw", "", "");
    ADD_FAILURE() << "no error";
  } catch (const zb::Exception& e) {
    // A named user makes the proxy look for the client connection, and this fixture provides none.
    EXPECT_EQ(e.Message(), "The client connection is not available");
  }
  manager->SetThreadContext(saved);
}

}  // namespace
}  // namespace qx::test
