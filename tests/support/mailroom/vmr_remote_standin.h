#pragma once
// The server's mail-room file store as a stand-in peer of the test broker: it answers
// "VMRRemote.StoreFile", "VMRRemote.RetrieveFile", "VMRRemote.FileDoesExist" and
// "VMRRemote.DeleteFile" (the parameter names the client's proxy sends) from a fake store
// in a folder. ServeMailroomOnBroker routes those to it and every method the fake database
// server serves to that server. Requests arrive on the broker's serving threads; a mutex
// keeps the store to one request at a time.

#include <mutex>

#include "support/data/fake_db_server.h"
#include "support/mailroom/fake_mailroom_services.h"
#include "support/transport/test_broker.h"

namespace qx::test {

class TVmrRemoteStandIn {
 public:
  explicit TVmrRemoteStandIn(Ref<TFakeVmrRemote> store) : store_(std::move(store)) {}
  static bool Serves(const AnsiString& method);
  Ref<IqxDatagram> Handle(const Ref<IqxDatagram>& request);

 private:
  std::mutex mutex_;
  Ref<TFakeVmrRemote> store_;
};

void ServeMailroomOnBroker(TestBroker& broker, TFakeDBServer& server, TVmrRemoteStandIn& store);

}  // namespace qx::test
