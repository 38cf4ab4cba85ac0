#pragma once
// TZbSMTPClient: sends one e-mail message per TCP connection to an SMTP server in blocking
// mode: greeting, HELO or EHLO, AUTH PLAIN or LOGIN, MAIL, RCPT, DATA, QUIT. Every step
// checks the server's reply against the codes it accepts and raises Exception on anything
// else (the message is the offending reply line); socket failures raise
// "<text> (Error code:<code>)" with the socket error codes of smtp_errors.h.
//
// TLS: unless `Tls` is kSmtpTlsOff, a delivery says EHLO first (HELO when the server
// answers 5xx), upgrades with STARTTLS when the server offers it (the server verified
// against the system's certificates and `CertificateFile`, or the program folder's
// "cert.pem", with its host name checked), says EHLO again and then authenticates. With
// kSmtpTlsRequired a server without STARTTLS is refused. kSmtpTlsOff sends the plain
// dialogue byte for byte: EHLO when the delivery will authenticate (AUTH is an extension
// of EHLO), HELO without authentication.
//
// A reply line or a whole reply of more than 64 KiB (as received) drops the connection
// with an error naming the server.
//
// The DATA text is sent with every line break made CR LF and lines that begin with "."
// given one more ".", and a multipart message is encoded straight onto the connection.
// Once the server took the message (250 after the data), a failure at QUIT does not fail
// the delivery: it is logged to the global log (type 3, class "SMTP Client") and the send
// returns. Nothing else is logged; passwords never appear in an error text.
//
// Threads: one thread uses a client at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "integrations/email/smtp_message.h"
#include "transport/line_connection.h"

namespace qx {

using zb::AnsiString;

enum TZbSMTPAuthType : uint8_t {
  satNone = 0,
  satPlain = 1,
  satLogin = 2,
  satCramMD5 = 3,
  satCramSHA1 = 4,
  satAuto = 5,
};

// The schemes a server announced, one bit each.
enum TZbSMTPAuthScheme : uint8_t {
  sasPlain = 1,
  sasLogin = 2,
  sasCramMD5 = 4,
  sasCramSHA1 = 8,
};
using TZbSMTPAuthSchemes = uint8_t;

enum TZbSMTPTls : uint8_t { kSmtpTlsOff = 0, kSmtpTlsIfOffered = 1, kSmtpTlsRequired = 2 };

class TZbSMTPClient {
 public:
  ZB_DISALLOW_COPY(TZbSMTPClient);
  TZbSMTPClient();
  // Disconnects when connected.
  virtual ~TZbSMTPClient();

  // The transport steps.
  virtual void SendCommand(const AnsiString& command, std::initializer_list<uint16_t> expectedCodes,
                           AnsiString& reply);
  // One send (or TLS write) call; raises the socket error.
  virtual int32_t SendBuffer(const void* buffer, int32_t length);
  // One receive (or TLS read) call; 0 when the peer closed; an expired time limit raises
  // "Connection timed out (Error code:10060)".
  virtual int32_t ReceiveBuffer(void* buffer, int32_t size);

  virtual void Connect(const AnsiString& host, uint16_t port, AnsiString& reply);
  virtual void Helo(AnsiString& reply);
  virtual void Ehlo(AnsiString& reply);
  virtual void Authenticate(const AnsiString& userName, const AnsiString& password,
                            AnsiString& reply, TZbSMTPAuthType authType);
  virtual void Verify(const AnsiString& address, AnsiString& reply);
  virtual void MailFrom(const AnsiString& from, AnsiString& reply);
  virtual void RcptTo(const std::vector<AnsiString>& recipients, AnsiString& replies);
  virtual void Data(std::string_view text, AnsiString& reply);
  virtual void DataWithHeaderText(const AnsiString& headerText, std::string_view body,
                                  AnsiString& reply);
  virtual void DataWithHeader(const TZbSMTPClientHeader& header, std::string_view body,
                              AnsiString& reply);
  // Encodes the body and the attachments onto the connection; the header keeps the
  // multipart content type afterwards.
  virtual void DataMultipart(TZbSMTPClientHeader& header, std::string_view body, AnsiString& reply,
                             TZbMultiPartMixedAttachments* attachments,
                             const AnsiString& bodyContentType);
  virtual void Quit(AnsiString& reply);
  virtual void Reset(AnsiString& reply);
  // One complete delivery each; on any failure before the server took the message the
  // client disconnects and the exception propagates (a failed QUIT is only logged).
  virtual void SendMail(const AnsiString& host, uint16_t port, const AnsiString& from,
                        const std::vector<AnsiString>& recipients, const AnsiString& userName,
                        const AnsiString& password, TZbSMTPAuthType authType,
                        std::string_view messageText);
  virtual void SendMailText(const AnsiString& host, uint16_t port, const AnsiString& from,
                            const std::vector<AnsiString>& recipients, const AnsiString& userName,
                            const AnsiString& password, TZbSMTPAuthType authType,
                            const AnsiString& headerText, std::string_view body);
  virtual void SendMailMultipart(const AnsiString& host, uint16_t port, const AnsiString& from,
                                 const std::vector<AnsiString>& recipients,
                                 const AnsiString& userName, const AnsiString& password,
                                 TZbSMTPAuthType authType, TZbSMTPClientHeader& header,
                                 std::string_view body, const AnsiString& bodyContentType,
                                 TZbMultiPartMixedAttachments* attachments);
  virtual void Disconnect();
  virtual TZbSMTPAuthSchemes ParseAuthSchemes(const AnsiString& ehloReply);

  bool Connected() const { return connected_; }
  int Socket() const { return connection_.Socket(); }
  bool TlsActive() const { return connection_.Ssl() != nullptr; }
  TZbSMTPAuthSchemes AuthSchemes = 0;
  // Milliseconds; the connect, every send and every receive.
  int32_t Timeout = 60000;
  TZbSMTPTls Tls = kSmtpTlsIfOffered;
  // Trusted in addition to the system's certificates; empty: the program folder's
  // "cert.pem" when it exists.
  AnsiString CertificateFile;
  // The time multipart boundaries are made from.
  TZbMailClock Clock;

 private:
  class DataWriter;
  void SendAll(std::string_view bytes);
  void ReadReply(std::initializer_list<uint16_t> expectedCodes, AnsiString& reply);
  void ReadReplyMatching(const std::function<bool(uint16_t)>& expected, AnsiString& reply);
  // Steps 1 to 5 of a delivery (connect, greeting, TLS, authentication, MAIL, RCPT).
  void OpenDelivery(const AnsiString& host, uint16_t port, const AnsiString& from,
                    const std::vector<AnsiString>& recipients, const AnsiString& userName,
                    const AnsiString& password, TZbSMTPAuthType authType);
  void StartTls(const AnsiString& host);
  template <class Step>
  void Deliver(const AnsiString& host, uint16_t port, const AnsiString& from,
               const std::vector<AnsiString>& recipients, const AnsiString& userName,
               const AnsiString& password, TZbSMTPAuthType authType, Step message);
  void CloseSocket();
  int32_t IoResult(int32_t n, const TzbLineConnection::IoStatus& status, bool receiving);
  // Closes the connection and raises the error naming the server and the bound passed.
  [[noreturn]] void DropOverlongReply(TzbLineReader::Result result);

  bool connected_ = false;
  TzbLineConnection connection_;
  TzbLineReader reader_;
  AnsiString host_;
};

// True when an EHLO reply announces STARTTLS.
bool SmtpOffersStartTls(const AnsiString& ehloReply);

}  // namespace qx
