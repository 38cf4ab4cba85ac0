// An inbound datagram whose header names another session than the one of its connection is
// refused before anything runs: the failure ends the connection's session, and the named
// session is left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "classlib/runtime/error_text.h"
#include "classlib/util/basic_utils.h"
#include "support/transport/in_memory_link.h"
#include "transport/datagram_dispatcher.h"

namespace qx {
namespace {

using test::LinkedDispatchers;
using test::OpenClientSession;

constexpr auto kOwnershipHangGuard = std::chrono::seconds(30);

const bool kOwnershipEnv = test::InstallTransportEnvironment();

// "Test.Mark" notes the session it ran for; failed dispatches are noted with their text.
class TOwnershipServer : public TqxDatagramDispatcher {
 public:
  void RegisterHandlers() override {
    TqxDatagramDispatcher::RegisterHandlers();
    AddHandler("Test.Mark", [this](TqxCustomDatagramDispatcher&, const Ref<IqxDatagram>& r) {
      std::lock_guard<std::mutex> guard(lock);
      marked.push_back(r->GetHeader()->GetSessionID());
      return Ref<IqxDatagram>(TqxDatagram::CreateResponse(r->GetHeader()));
    });
  }
  void DispatchFailed(const Ref<IqxSession>& session, const AnsiString& message,
                      const Ref<IQxDualStream>&) override {
    AnsiString text = zb::ParseExtendedErrorMessage(message).Message;
    while (!text.empty() && text.back() == '\r') text.pop_back();
    std::lock_guard<std::mutex> guard(lock);
    failures.push_back({session ? session->GetSessionID() : AnsiString(), text});
  }
  // Counts the passes that failed once they have ended (the failure handled in full).
  void ProcessInbound(const AnsiString& sessionID, const Ref<IQxDualStream>& data) override {
    try {
      TqxDatagramDispatcher::ProcessInbound(sessionID, data);
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock);
      ++failedPasses;
      changed.notify_all();
      throw;
    }
  }
  struct Failure {
    AnsiString sessionID;
    AnsiString message;
  };
  bool WaitFailedPasses(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kOwnershipHangGuard, [&] { return failedPasses >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<AnsiString> marked;
  std::vector<Failure> failures;
  int failedPasses = 0;
};

TEST(DatagramOwnership, ADatagramNamingAnotherSessionIsRefused) {
  struct Case {
    const char* name;
    // The session ID the forged header carries, from the sender's and the victim's IDs.
    AnsiString (*forge)(const AnsiString& sender, const AnsiString& victim);
  } cases[] = {
      {"another session", [](const AnsiString&, const AnsiString& victim) { return victim; }},
      {"its own ID in other case",
       [](const AnsiString& sender, const AnsiString&) { return zb::LowerCase(sender); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedDispatchers<TOwnershipServer> pair;
    Ref<IqxSession> sender = OpenClientSession(*pair.client, pair.link);
    Ref<IqxSession> victim = OpenClientSession(*pair.client, pair.link);
    const AnsiString senderID = sender->GetSessionID();
    const AnsiString victimID = victim->GetSessionID();
    const AnsiString forged = c.forge(senderID, victimID);
    ASSERT_NE(forged, senderID);  // the IDs hold letters
    Ref<IqxSession> serverVictim = pair.server->FindSession(victimID);
    ASSERT_TRUE(serverVictim);

    // Sent on the sender's connection, past the sending side's own check.
    Ref<TqxDatagram> request = TqxDatagram::Create("Test.Mark");
    request->GetHeader()->SetSessionID(forged);
    sender->SendStream(DatagramToStream(request), nullptr);
    ASSERT_TRUE(pair.server->WaitFailedPasses(1));
    pair.link.Flush();

    {
      std::lock_guard<std::mutex> guard(pair.server->lock);
      EXPECT_TRUE(pair.server->marked.empty());  // the handler never ran
      ASSERT_EQ(pair.server->failures.size(), 1u);
      EXPECT_EQ(pair.server->failures[0].sessionID, senderID);
      EXPECT_EQ(pair.server->failures[0].message, "Datagram does not belong to specified session");
    }
    // The sender's session ends; the other one goes on.
    EXPECT_FALSE(pair.server->FindSession(senderID));
    EXPECT_EQ(pair.server->FindSession(victimID), serverVictim);
    EXPECT_EQ(serverVictim->GetState(), TqxSessionState::Active);
    EXPECT_EQ(serverVictim->GetConnectionCount(), 1);
    Ref<TqxDatagram> mark = TqxDatagram::Create("Test.Mark");
    mark->GetHeader()->SetSessionID(victimID);
    EXPECT_TRUE(victim->SendRequest(mark, true));
    std::lock_guard<std::mutex> guard(pair.server->lock);
    EXPECT_EQ(pair.server->marked, std::vector<AnsiString>{victimID});
  }
}

}  // namespace
}  // namespace qx
