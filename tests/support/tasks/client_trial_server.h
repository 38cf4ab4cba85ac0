#pragma once
// A stand-in server to try the client against by hand (and for the test that checks it):
// the loopback test broker with two accounts, the fake task queue holding tasks of every
// type in every state, and the fake database server with the generated dictionary's tables
// and a few rows for the main window and the frames (a bureau, a client, companies and
// payrolls).
//
// Accounts (of the domain "default", which a log-in without a domain names): "clerk" with
// password "clerk" (rights "Clerk"), and "admin" with password "admin", a queue
// administrator (Functions right ALLOW_ADMIN_QUEUE "Y"); any other log-in is answered
// "Invalid login". Each account's queue holds, for each of the product's
// task types, one task per state: queued, waiting for resources, executing (each with one
// request under way), finished successfully, finished with warnings and finished with
// exceptions; the caption names the type and the state.
//
// The dictionary must have started (InitDictionary) and the product's task types must be
// registered (RegisterTaskTypes, RegisterEngineTaskTypes) before the server is made.

#include <cstdint>

#include "support/data/fake_db_server.h"
#include "support/tasks/fake_task_queue.h"
#include "support/transport/test_broker.h"

namespace qx::test {

inline constexpr char kClientTrialDomain[] = "default";
struct ClientTrialAccount {
  const char* user;
  const char* password;
  const char* rightsName;
  bool queueAdministrator;
};
inline constexpr ClientTrialAccount kClientTrialAccounts[] = {
    {"clerk", "clerk", "Clerk", false},
    {"admin", "admin", "Queue administrator", true},
};

// One state a trial task is stored in.
struct ClientTrialState {
  uint8_t state;
  const char* status;     // the status text ("" while unfinished)
  const char* warning;    // a warning of the task (nullptr: none)
  const char* exception;  // an exception of the task (nullptr: none)
};
inline constexpr ClientTrialState kClientTrialStates[] = {
    {0, "", nullptr, nullptr},
    {1, "", nullptr, nullptr},
    {2, "", nullptr, nullptr},
    {3, "Finished successfully", nullptr, nullptr},
    {3, "Finished with warnings", "W-2 missing for Ann Smith", nullptr},
    {3, "Finished with exceptions", nullptr, "No bank account for company 100"},
};

// The bureau's name in its one SB row, which the main window's logo shows.
inline constexpr char kClientTrialBureau[] = "Trial Payroll Bureau";

class TClientTrialServer {
 public:
  // certificate: for TLS connections (not owned; may be null).
  explicit TClientTrialServer(const TestCertificate* certificate = nullptr);
  TClientTrialServer(const TClientTrialServer&) = delete;
  TClientTrialServer& operator=(const TClientTrialServer&) = delete;

  TestBroker& Broker() { return broker_; }
  TFakeTaskQueue& Queue() { return queue_; }
  TFakeDBServer& Database() { return database_; }
  void Stop() { broker_.Stop(); }

 private:
  BrokerReply Answer(const BrokerRequest& request);
  void StoreTasks(const ClientTrialAccount& account);
  void StoreRows();

  TFakeDBServer database_;
  TFakeTaskQueue queue_;
  TestBroker broker_;
};

}  // namespace qx::test
