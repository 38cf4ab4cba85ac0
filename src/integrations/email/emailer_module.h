#pragma once
// The context's e-mail service (IqxEMailer, "EMail Module"): the message is filled in
// through the properties, attachments are added, and Send delivers it over SMTP with the
// environment's server settings; SendMessage sends a short plain message in one call.
//
// The server, port, user name and password come from the global settings' e-mail
// information, the TLS mode from the configuration value "eMail\TLS" ("off", "if offered"
// (the default), "required"), the sender from the current context's account. The header
// and the attachments carry over from one message to the next until Clear; every send
// adds one "X-MSMail-Priority" line. Clear also restores the generated Date and Message-ID.
//
// Threads: one instance per context, used by the context's thread only; no lock. Sending
// blocks the caller for the whole delivery.

#include <vector>

#include "classlib/object/interfaced_object.h"
#include "framework/core/module_register.h"
#include "framework/core/program_startup.h"
#include "framework/services/common_interfaces.h"
#include "integrations/email/smtp_client.h"

namespace qx {

inline constexpr char kEMailSendingWaitText[] = "Sending email...";

// The addresses of address texts: "," and ";" are line breaks; lines trimmed, empty ones
// dropped; in the order written.
std::vector<AnsiString> SplitEMailRecipients(const AnsiString& addressTexts);
// The TLS mode a configuration text names; anything but "off" and "required" is
// "if offered".
TZbSMTPTls EMailTlsModeOf(const AnsiString& text);

class TqxEMailerObject : public zb::TzbInterfacedObject, public virtual IqxEMailer {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxEMailer)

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
  // A file that cannot be read raises and adds nothing.
  void AddAttachment(const AnsiString& fileName) override;
  void AddAttachmentFromStream(const AnsiString& name,
                               const Ref<zb::IQxDualStream>& stream) override;
  void Send() override;
  void SendMessage(const AnsiString& to, const AnsiString& from, const AnsiString& subject,
                   const AnsiString& body) override;
  void Clear() override;

  // The owned objects (time limits, trusted certificates and clocks in tests and tools).
  TZbSMTPClient& SMTPClient() { return client_; }
  TZbSMTPClientHeader& Header() { return header_; }
  TZbMultiPartMixedAttachments& Attachments() { return attachments_; }

 protected:
  void DoOnConstruction() override;
  template <class T>
  friend Ref<T> zb::Construct();

 private:
  // The header fields both sends set, and one more priority line.
  void FillHeader(const AnsiString& from, const AnsiString& to, const AnsiString& cc,
                  const AnsiString& subject);

  AnsiString smtpHost_, userName_, password_, sendTo_, cc_, bcc_, from_, subject_, body_;
  AnsiString priority_ = "Normal";
  AnsiString contentType_ = "text/plain";
  int32_t smtpPort_ = 25;
  bool readReceipt_ = false;
  TZbSMTPClient client_;
  TZbSMTPClientHeader header_;
  TZbMultiPartMixedAttachments attachments_;
};

// Registers the module's factory under IqxEMailer as "EMail Module".
void RegisterEMailModule(IqxModuleRegister& reg);
// The e-mail share of the program's start-up: the content-type table is read, and the
// module registers in its place.
void AddEMailStartup(TqxProgramStartup& startup);

}  // namespace qx
