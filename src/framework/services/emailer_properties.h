#pragma once
// The message and server properties of an e-mail service (IqxEMailer) kept as plain fields
// with their defaults: port 25, priority "Normal", content type "text/plain", no read
// receipt. The e-mail module and the e-mailers of tests derive from it and add the sending.

#include "framework/services/common_interfaces.h"

namespace qx {

class TqxEMailerProperties : public virtual IqxEMailer {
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

 protected:
  AnsiString smtpHost_, userName_, password_, sendTo_, cc_, bcc_, from_, subject_, body_;
  AnsiString priority_ = "Normal";
  AnsiString contentType_ = "text/plain";
  int32_t smtpPort_ = 25;
  bool readReceipt_ = false;
};

}  // namespace qx
