#pragma once
// Fakes of services that other subsystems provide: an e-mailer that records what it is
// asked to send (or fails on request) and an HR link that records its switching.

#include <mutex>
#include <thread>
#include <vector>

#include "framework/services/common_interfaces.h"

namespace qx::test {

// Records every message; raises an error with the text given to FailWith once it is set.
// Any thread may use it.
class TFakeEMailer : public zb::TInterfacedObject, public virtual IqxEMailer {
  ZB_INTERFACES(zb::TInterfacedObject, IqxEMailer)

 public:
  struct Sent {
    AnsiString To, From, Subject, Body;
    std::thread::id Thread;
  };

  void SendMessage(const AnsiString& to, const AnsiString& from, const AnsiString& subject,
                   const AnsiString& body) override;

  void FailWith(const AnsiString& message);
  std::vector<Sent> Messages();

 private:
  std::mutex mutex_;
  AnsiString failure_;
  std::vector<Sent> sent_;
};

// Records the Activate calls.
class TFakeHRVexa : public zb::TInterfacedObject, public virtual IqxHRVexa {
  ZB_INTERFACES(zb::TInterfacedObject, IqxHRVexa)

 public:
  bool GetActive() override;
  void Activate(bool active) override;
  std::vector<bool> Calls();

 private:
  std::mutex mutex_;
  std::vector<bool> calls_;
};

}  // namespace qx::test
