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
#include "framework/services/emailer_properties.h"
#include "integrations/email/smtp_client.h"

namespace qx {

inline constexpr char kEMailSendingWaitText[] = "Sending email...";

// The addresses of address texts: "," and ";" are line breaks; lines trimmed, empty ones
// dropped; in the order written.
std::vector<AnsiString> SplitEMailRecipients(const AnsiString& addressTexts);
// The TLS mode a configuration text names; anything but "off" and "required" is
// "if offered".
TZbSMTPTls EMailTlsModeOf(const AnsiString& text);

class TqxEMailerObject : public zb::TzbInterfacedObject, public TqxEMailerProperties {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxEMailer)

 public:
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
