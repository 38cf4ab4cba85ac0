/*
 * Gathers one e-mail from stored properties and hands it to the SMTP client. Construction reads
 * the server, login and TLS mode from the settings and the sender from the context's account. Both
 * sends split address texts into a recipient list, refill the shared header and pass it on with
 * the body, and Send switches to a multipart message once attachments exist. A wait level stays
 * open for as long as a send runs.
 */
#include "integrations/email/emailer_module.h"

#include "classlib/base/exception.h"
#include "classlib/runtime/settings.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"

namespace qx {

namespace {

// Closes the wait level opened by a send, also when the send raises.
class EMailWaitLevel {
 public:
  EMailWaitLevel() { StartWait(kEMailSendingWaitText, 0); }
  ~EMailWaitLevel() {
    // An exception leaving a destructor ends the program, so a failing EndWait is swallowed; the
    // error of the send itself still reaches the caller.
    try {
      EndWait();
    } catch (...) {
    }
  }
  // A copy would call EndWait a second time for a single StartWait.
  EMailWaitLevel(const EMailWaitLevel&) = delete;
  EMailWaitLevel& operator=(const EMailWaitLevel&) = delete;
};

// Text that StrToInt refuses gives 25, the standard SMTP port, so an unreadable setting does not
// make construction fail.
int32_t EMailPortOf(const AnsiString& text) {
  try {
    return zb::StrToInt(text);
  } catch (const zb::Exception&) {
    return 25;
  }
}

// The extension keeps its dot and starts at the last one: "report.tar.gz" gives ".gz", "README"
// gives an empty text.
AnsiString EMailExtensionOf(const AnsiString& name) {
  AnsiString file = MailFileNameOnly(name);
  size_t dot = file.find_last_of('.');
  return dot == AnsiString::npos ? AnsiString() : file.substr(dot);
}

}  // namespace

std::vector<AnsiString> SplitEMailRecipients(const AnsiString& addressTexts) {
  AnsiString text = addressTexts;
  // With the separators turned into line breaks, one split handles them all: "a; b,,c" becomes
  // four lines, and the empty one is dropped below, leaving a, b and c.
  for (char& c : text)
    if (c == ',' || c == ';') c = '\n';
  std::vector<AnsiString> recipients;
  for (const AnsiString& line : SplitMailLines(zb::Trim(text))) {
    AnsiString address(zb::Trim(line));
    if (!address.empty()) recipients.push_back(address);
  }
  return recipients;
}

// Case and surrounding blanks do not count, so " Required " selects kSmtpTlsRequired.
TZbSMTPTls EMailTlsModeOf(const AnsiString& text) {
  AnsiString mode = zb::LowerCase(zb::Trim(text));
  if (mode == "off") return kSmtpTlsOff;
  if (mode == "required") return kSmtpTlsRequired;
  return kSmtpTlsIfOffered;
}

void TqxEMailerObject::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  if (MainboardExists()) {
    Ref<IqxSettings> settings = MainboardGlobalSettings();
    // Each source may be absent; the fields it would fill then keep their initial values and
    // construction still succeeds.
    Ref<IqxEMailInfo> info = settings ? settings->GetEMailInfo() : nullptr;
    if (info) {
      smtpHost_ = info->GetSMTPServer();
      smtpPort_ = EMailPortOf(info->GetSMTPPort());
      userName_ = info->GetUserName();
      password_ = info->GetPassword();
    }
    Ref<zb::IzbSettings> config = MainboardAppConfig();
    if (config) client_.Tls = EMailTlsModeOf(config->GetString("eMail\\TLS"));
  }
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  if (account) from_ = account->GetEMail();
}

void TqxEMailerObject::AddAttachment(const AnsiString& fileName) {
  attachments_.AddNew();
  try {
    // The file is loaded into the entry just added. The handler deletes that entry again because
    // Send chooses the message form by the count, and a leftover entry would be mailed.
    attachments_.Item(attachments_.Count() - 1).LoadFromFile(fileName);
  } catch (...) {
    attachments_.Delete(attachments_.Count() - 1);
    throw;
  }
}

void TqxEMailerObject::AddAttachmentFromStream(const AnsiString& name,
                                               const Ref<zb::IQxDualStream>& stream) {
  // Checked before AddNew, so there is no entry to take back.
  if (!stream) throw zb::Exception("No stream for attachment \"" + name + "\"");
  TZbMultiPartMixedAttachment& attachment = attachments_.AddNew();
  try {
    attachment.Data.CopyFrom(stream->RealStream(), 0);
    // Copying moves the position; the rewind lets the next reader start at the first byte.
    attachment.Data.SetPosition(0);
  } catch (...) {
    attachments_.Delete(attachments_.Count() - 1);
    throw;
  }
  attachment.FileName = name;
  attachment.ContentType = ContentTypeOfExtension(EMailExtensionOf(name));
}

void TqxEMailerObject::FillHeader(const AnsiString& from, const AnsiString& to,
                                  const AnsiString& cc, const AnsiString& subject) {
  header_.From = from;
  header_.SendTo = to;
  header_.cc = cc;
  header_.Subject = subject;
  // The receipt is requested for the sender given to this send, which in SendMessage may differ
  // from from_.
  if (readReceipt_) header_.DispositionNotificationTo = from;
  header_.CustomHeaders.push_back("X-MSMail-Priority: " + priority_);
}

void TqxEMailerObject::Send() {
  EMailWaitLevel wait;
  // Blind-copy recipients appear only in this list, not in the header. The line breaks keep the
  // last address of one field from running into the first of the next.
  std::vector<AnsiString> recipients =
      SplitEMailRecipients(sendTo_ + kMailCRLF + cc_ + kMailCRLF + bcc_);
  FillHeader(from_, sendTo_, cc_, subject_);
  if (attachments_.Count() == 0) {
    client_.SendMailText(smtpHost_, uint16_t(smtpPort_), from_, recipients, userName_, password_,
                         satAuto, header_.RawHeaderText(), body_);
  } else {
    // The header goes over as an object, not as text, because its multipart content type is set
    // only during delivery; contentType_ describes the body part.
    client_.SendMailMultipart(smtpHost_, uint16_t(smtpPort_), from_, recipients, userName_,
                              password_, satAuto, header_, body_, contentType_, &attachments_);
  }
}

// Addresses, subject and body come from the arguments and the stored ones stay untouched, but
// header_ is overwritten. Attachments are not sent, while the stored priority and receipt wish
// still apply.
void TqxEMailerObject::SendMessage(const AnsiString& to, const AnsiString& from,
                                   const AnsiString& subject, const AnsiString& body) {
  EMailWaitLevel wait;
  std::vector<AnsiString> recipients = SplitEMailRecipients(to);
  FillHeader(from, to, AnsiString(), subject);
  client_.SendMailText(smtpHost_, uint16_t(smtpPort_), from, recipients, userName_, password_,
                       satAuto, header_.RawHeaderText(), body);
}

// Resets what belongs to one message; sender, server and login stay, so the object can send again
// at once.
void TqxEMailerObject::Clear() {
  sendTo_.clear();
  cc_.clear();
  bcc_.clear();
  subject_.clear();
  body_.clear();
  priority_ = "Normal";
  readReceipt_ = false;
  contentType_ = "text/plain";
  header_.Clear();
  // Every message needs a date and an ID of its own.
  header_.Date = "NOW";
  header_.MessageID = "AUTO";
  attachments_.Clear();
}

void RegisterEMailModule(IqxModuleRegister& reg) {
  // The factory constructs a new object at each call, so its callers do not share a header,
  // attachments or a connection.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = Ref<IqxEMailer>(zb::Construct<TqxEMailerObject>()); },
      IqxEMailer::IID, "EMail Module");
}

void AddEMailStartup(TqxProgramStartup& startup) {
  startup.AddLayer([] { LoadContentTypes(kSystemMimeTypesFile); }, nullptr);
  startup.PlaceModule(TqxModulePlace::EMailModule, &RegisterEMailModule);
}

}  // namespace qx
