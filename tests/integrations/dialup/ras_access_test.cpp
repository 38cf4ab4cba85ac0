/*
 * Drives the dial-up module through dialling, hanging up, status checks and listing, with the
 * service, the user interface and the waits replaced by recorders. The backend supplies stored
 * parameters, notifications and errors and logs calls; the GUI turns what it is told into strings
 * such as "status: Connected". A test sets up the backend, calls the module and compares the
 * recorded sequences, so the order of the module's GUI and backend calls is part of what is
 * checked.
 */
#include "integrations/dialup/ras_access.h"

#include <gtest/gtest.h>

#include "classlib/base/exception.h"
#include "classlib/runtime/qx_exceptions.h"
#include "support/integrations/dialup_scripted_backend.h"

namespace qx::test {
namespace {

using zb::platform::kDialStateConnected;

using DialUpShown = std::vector<std::string>;

class RASAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module->SetBackend(backend);
    module->SetWait([this](uint32_t ms) {
      waits.push_back(ms);
      // With deferred set, the notifications are delivered here, inside the module's own wait;
      // without this call such a dial would never hear that it is connected.
      backend->Fire();
    });
    // What a parameter lookup yields: the number is expected again in the dialled parameters, and
    // "stored" with "storedpw" when the caller gives no full pair of credentials.
    backend->stored = {"", "555-0100", "", "stored", "storedpw", ""};
    // Pairs of state and error code: by default the port opens and the line connects, both with
    // error 0.
    backend->notifications = {{0, 0}, {kDialStateConnected, 0}};
    backend->addresses[7] = "10.0.0.9";
  }
  // Expects the dial to raise ERASConnectionError with the text and help context 1000023.
  void ExpectDialError(const std::string& text) {
    try {
      module->Dial("Office", "", "");
      ADD_FAILURE() << "no error";
    } catch (const ERASConnectionError& e) {
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_EQ(e.HelpContext(), 1000023);
    }
    EXPECT_FALSE(module->IsConnected());
  }

  std::shared_ptr<DialUpScriptedBackend> backend = std::make_shared<DialUpScriptedBackend>();
  Ref<TqxRASAccess> module = zb::Construct<TqxRASAccess>();
  Ref<DialUpRecordingGUI> gui = zb::Construct<DialUpRecordingGUI>();
  std::vector<uint32_t> waits;
};

TEST(RasStateText, TextsByState) {
  // 22 and 4100 come right after the named states 21 and 4099 and must give an empty text, so an
  // unknown state is no error.
  const std::pair<uint32_t, const char*> cases[] = {{0, "Opening port"},
                                                    {9, "Authentication: change password"},
                                                    {21, "Logging on network"},
                                                    {22, ""},
                                                    {4096, "Interactive"},
                                                    {4099, "Password expired"},
                                                    {8192, "Connected"},
                                                    {8193, "Disconnected"},
                                                    {4100, ""}};
  for (auto [state, text] : cases) EXPECT_EQ(RasStateText(state), text) << state;
}

TEST_F(RASAccessTest, DialShowsProgressAndTheConnectedAddress) {
  module->SetGUI(gui);
  backend->deferred = true;  // the service reports after the first wait
  module->Dial("Office", "joe", "secret");
  EXPECT_TRUE(module->IsConnected());
  // Both notifications arrive during the single 100 ms wait, so "Connecting", shown after them,
  // stands last.
  EXPECT_EQ(gui->shown, (DialUpShown{"status: Opening port", "connected: 10.0.0.9",
                                     "status: Connected", "status: Connecting"}));
  EXPECT_EQ(waits, (std::vector<uint32_t>{100}));
  ASSERT_EQ(backend->dialled.size(), 1u);
  EXPECT_EQ(backend->dialled[0].userName, "joe");
  EXPECT_EQ(backend->dialled[0].password, "secret");
  EXPECT_EQ(backend->dialled[0].phoneNumber, "555-0100");

  // A second dial takes the remembered entry and credentials, whatever it is given.
  module->Dial("Home", "ann", "other");
  ASSERT_EQ(backend->dialled.size(), 2u);
  EXPECT_EQ(backend->dialled[1].entryName, "Office");
  EXPECT_EQ(backend->dialled[1].userName, "joe");
  EXPECT_EQ(backend->dialled[1].password, "secret");
}

TEST_F(RASAccessTest, AUserNameWithoutPasswordKeepsTheStoredCredentials) {
  // A given name counts only together with a password: "joe" is dropped here, and the stored name
  // and password are used as a pair.
  module->Dial("Office", "joe", "");
  ASSERT_EQ(backend->dialled.size(), 1u);
  EXPECT_EQ(backend->dialled[0].userName, "stored");
  EXPECT_EQ(backend->dialled[0].password, "storedpw");
}

TEST_F(RASAccessTest, DialFailures) {
  module->SetGUI(gui);
  // The failure comes as a notification: state 2 passes with error 0, then state 3 carries 678,
  // which ends the dial with a general text that doesn't show the code.
  backend->notifications = {{2, 0}, {3, 678}};
  ExpectDialError("An error occured while dialing-up.");
  EXPECT_EQ(gui->shown.back(), "status: Idle...");

  // Now the dial call itself fails. The 100 characters are the 7 of "error 3" plus 93 dots; the
  // prefix "Dial-Up failed: " isn't counted.
  backend->dialError = 3;
  ExpectDialError("Dial-Up failed: error 3" + std::string(93, '.'));  // the text cut to 100
  EXPECT_EQ(waits.back(), 1000u);

  TqxRASAccess plain;  // this system's own backend
  plain.SetWait([](uint32_t) {});
  try {
    plain.Dial("Office", "", "");
    ADD_FAILURE() << "no error";
  } catch (const ERASConnectionError& e) {
    EXPECT_STREQ(e.what(), "Dial-Up failed: no dial-up service on this system");
  }
  EXPECT_EQ(plain.GetEntryNames(), "");

  EXPECT_THROW(module->Dial(std::string(257, 'e'), "", ""), zb::ERangeError);
  EXPECT_THROW(module->Dial("Office", std::string(257, 'u'), "p"), zb::ERangeError);
}

TEST_F(RASAccessTest, AFailedParameterLookupIsOnlyShown) {
  module->SetGUI(gui);
  // Unlike a failed dial, a failed lookup doesn't throw: Dial returns without dialling, and the
  // GUI gets the error, cut to 100 in the same way.
  backend->paramsError = 2;
  module->Dial("Office", "", "");
  EXPECT_TRUE(backend->dialled.empty());
  EXPECT_EQ(gui->shown,
            (DialUpShown{"error: RasGetEntryDialParams failed: error 2" + std::string(93, '.')}));
}

TEST_F(RASAccessTest, AnActiveConnectionIsDroppedOnlyWhenTheGUIAgrees) {
  backend->connections = {{3, "Home"}};
  module->Dial("Office", "", "");  // no GUI: no question, no hang-up
  EXPECT_EQ(backend->calls, (DialUpShown{"params Office", "dial Office"}));

  // A fresh module is needed because the first one has dialled and remembers its entry. Its wait
  // needn't fire the backend, as nothing is deferred here.
  Ref<TqxRASAccess> asked = zb::Construct<TqxRASAccess>();
  asked->SetBackend(backend);
  asked->SetWait([this](uint32_t ms) { waits.push_back(ms); });
  asked->SetGUI(gui);
  EXPECT_THROW(asked->Dial("Office", "", ""), zb::EAbort);
  EXPECT_EQ(gui->shown, (DialUpShown{"ask: Home"}));
  gui->drop = true;
  backend->calls.clear();
  waits.clear();
  asked->Dial("Office", "", "");
  EXPECT_EQ(backend->calls, (DialUpShown{"hangup 3", "params Office", "dial Office"}));
  // 2000 is the hang-up's wait, the same as in the next test; 3000 is a further wait made on the
  // way to the new dial.
  EXPECT_EQ(waits, (std::vector<uint32_t>{2000, 3000}));
}

TEST_F(RASAccessTest, HangUpAndConnectionState) {
  module->SetGUI(gui);
  EXPECT_FALSE(module->CheckConnected());  // no connection selected
  EXPECT_EQ(gui->shown, (DialUpShown{"status: ", "status: Disconnected"}));

  gui->shown.clear();
  // This failure makes no wait: the list compared near the end holds just the 2000 of the later,
  // successful hang-up.
  EXPECT_THROW(module->HangUp("Office"), zb::EAbort);  // not connected
  EXPECT_EQ(gui->shown, (DialUpShown{"error: Hangup failed."}));

  backend->connections = {{7, "Office"}};
  backend->status[7] = {kDialStateConnected, 0};
  module->SelectConnection("Office");
  gui->shown.clear();
  EXPECT_TRUE(module->CheckConnected());
  EXPECT_EQ(gui->shown, (DialUpShown{"status: ", "status: Connected", "connected: 10.0.0.9"}));
  EXPECT_EQ(module->GetActiveConnectionName(), "Office");

  // 8193 is "Disconnected" in the text table. It must be set before HangUp, which ends with the
  // same two status lines CheckConnected shows for a closed line.
  backend->status[7] = {8193, 0};
  gui->shown.clear();
  module->HangUp("Office");
  EXPECT_EQ(gui->shown, (DialUpShown{"status: Disconnecting", "connected: ", "status: Idle...",
                                     "status: ", "status: Disconnected"}));
  EXPECT_EQ(waits, (std::vector<uint32_t>{2000}));
  EXPECT_FALSE(module->IsConnected());
  EXPECT_EQ(module->GetActiveConnectionName(), "");

  backend->hangUpError = 9;
  EXPECT_THROW(module->HangUp("Office"), zb::EAbort);
}

TEST_F(RASAccessTest, EntriesAndConnectionListing) {
  backend->entries = {"Office", "Home"};
  EXPECT_EQ(module->GetEntryNames(), "Office\r\nHome\r\n");
  backend->entriesFail = true;
  EXPECT_EQ(module->GetEntryNames(), "");
  module->SetGUI(gui);
  backend->connectionsFail = true;
  // A connected entry is in place, so the empty name below is due to the failed listing and not to
  // an empty list.
  backend->connections = {{7, "Office"}};
  backend->status[7] = {kDialStateConnected, 0};
  EXPECT_EQ(module->GetActiveConnectionName(), "");
  EXPECT_EQ(gui->shown, (DialUpShown{"error: Getting Dial-Up Connections failed!"}));
  module->SetIdle();
  ASSERT_FALSE(gui->shown.empty());
  EXPECT_EQ(gui->shown.back(), "status: Idle...");
}

}  // namespace
}  // namespace qx::test
