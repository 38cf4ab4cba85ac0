#pragma once
// Fakes of services that other subsystems provide: an e-mailer that records what it is
// asked to send (or fails on request) and an HR link that records its switching.

#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "framework/services/common_interfaces.h"

namespace qx::test {

// An e-mailer whose properties are plain fields and whose operations other than
// SendMessage do nothing: the base of the e-mail fakes of tests.
class TEMailerStub : public zb::TInterfacedObject, public virtual IqxEMailer {
  ZB_INTERFACES(zb::TInterfacedObject, IqxEMailer)

 public:
  AnsiString GetSmtpHost() override { return smtpHost_; }
  void SetSmtpHost(const AnsiString& value) override { smtpHost_ = value; }
  int32_t GetSmtpPort() override { return smtpPort_; }
  void SetSmtpPort(int32_t value) override { smtpPort_ = value; }
  AnsiString GetUserName() override { return userName_; }
  void SetUserName(const AnsiString& value) override { userName_ = value; }
  AnsiString GetPassword() override { return password_; }
  void SetPassword(const AnsiString& value) override { password_ = value; }
  AnsiString GetSendTo() override { return sendTo_; }
  void SetSendTo(const AnsiString& value) override { sendTo_ = value; }
  AnsiString GetCc() override { return cc_; }
  void SetCc(const AnsiString& value) override { cc_ = value; }
  AnsiString GetBcc() override { return bcc_; }
  void SetBcc(const AnsiString& value) override { bcc_ = value; }
  AnsiString GetFrom() override { return from_; }
  void SetFrom(const AnsiString& value) override { from_ = value; }
  AnsiString GetSubject() override { return subject_; }
  void SetSubject(const AnsiString& value) override { subject_ = value; }
  AnsiString GetPriority() override { return priority_; }
  void SetPriority(const AnsiString& value) override { priority_ = value; }
  bool GetReadReceipt() override { return readReceipt_; }
  void SetReadReceipt(bool value) override { readReceipt_ = value; }
  AnsiString GetBody() override { return body_; }
  void SetBody(const AnsiString& value) override { body_ = value; }
  AnsiString GetContentType() override { return contentType_; }
  void SetContentType(const AnsiString& value) override { contentType_ = value; }
  void AddAttachment(const AnsiString&) override {}
  void AddAttachmentFromStream(const AnsiString&, const Ref<zb::IQxDualStream>&) override {}
  void Send() override {}
  void Clear() override {}

 private:
  AnsiString smtpHost_, userName_, password_, sendTo_, cc_, bcc_, from_, subject_, body_;
  AnsiString priority_ = "Normal", contentType_ = "text/plain";
  int32_t smtpPort_ = 25;
  bool readReceipt_ = false;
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
