#pragma once
// Fakes of services that other subsystems provide: an e-mailer that records what it is
// asked to send (or fails on request) and an HR link that records its switching.

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/services/common_interfaces.h"
#include "framework/services/emailer_properties.h"

namespace qx::test {

// An e-mailer whose properties are plain fields and whose operations other than
// SendMessage do nothing: the base of the e-mail fakes of tests.
class TEMailerStub : public zb::TInterfacedObject, public TqxEMailerProperties {
  ZB_INTERFACES(zb::TInterfacedObject, IqxEMailer)

 public:
  void AddAttachment(const AnsiString&) override {}
  void AddAttachmentFromStream(const AnsiString&, const Ref<zb::IQxDualStream>&) override {}
  void Send() override {}
  void Clear() override {}
};

// Records every message; raises an error with the text given to FailWith once it is set.
// Any thread may use it.
class TFakeEMailer : public TEMailerStub {
 public:
  struct Sent {
    AnsiString To, From, Subject, Body;
    std::thread::id Thread;
    // Prepared messages (Send) only: the settings and each attachment's file name and the
    // bytes the file held when the message was sent.
    AnsiString Host, User, Password;
    std::vector<std::pair<AnsiString, std::string>> Attachments;
  };

  void SendMessage(const AnsiString& to, const AnsiString& from, const AnsiString& subject,
                   const AnsiString& body) override;
  void AddAttachment(const AnsiString& fileName) override;
  void Send() override;
  void Clear() override;

  void FailWith(const AnsiString& message);
  std::vector<Sent> Messages();

 private:
  std::mutex mutex_;
  AnsiString failure_;
  std::vector<Sent> sent_;
  std::vector<AnsiString> attachments_;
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
