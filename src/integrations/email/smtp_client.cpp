/*
 * Carries on the SMTP dialogue over one connection and streams the message onto it. The three
 * SendMail methods run through Deliver, which opens the delivery, performs the data step it was
 * given, quits, and disconnects on every way out. Commands leave through SendAll and replies are
 * checked in ReadReplyMatching, where an unexpected code raises. Results of both directions pass
 * through IoResult, which maps socket and TLS failures to exceptions. The connection, the reply
 * reader and AuthSchemes are shared by the steps, so these must follow dialogue order: Connect,
 * HELO or EHLO, login, sender, recipients, data.
 */
#include "integrations/email/smtp_client.h"

#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/log_file.h"
#include "classlib/util/text_utils.h"
#include "integrations/email/smtp_errors.h"
#include "transport/line_connection.h"

namespace qx {

namespace {

constexpr char kSmtpClosedText[] = "Connection close gracefully!";
constexpr char kSmtpLogClass[] = "SMTP Client";
constexpr char kSmtpNoStartTlsText[] = "The SMTP server does not offer STARTTLS";
// The fill level at which DataWriter sends its buffer; clean blocks of at least this size bypass
// the buffer.
constexpr size_t kSmtpDataChunk = 65536;
constexpr size_t kSmtpMaxAddress = 1000;
// Bounds of what a server may send as one reply line and as one whole reply (bytes as
// received, line ends included); beyond them the connection is dropped.
constexpr size_t kSmtpMaxReplyLine = 65536;
constexpr size_t kSmtpMaxReply = 65536;
constexpr size_t kSmtpReadChunk = 512;

// The last throw keeps the [[noreturn]] promise if RaiseSmtpSocketError comes back; returning from
// such a function would be undefined behaviour.
[[noreturn]] void RaiseSmtpErrno(int errnoValue) {
  RaiseSmtpSocketError(SmtpSocketErrorOfErrno(errnoValue));
  throw zb::Exception("Unknown socket error");  // errno 0: not reached by callers
}

// A line break inside an address would end the command early and make the rest a command of its
// own, so MailFrom and RcptTo refuse it.
bool HasSmtpLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The address in angle brackets: a display name in front of a bracketed address is
// dropped, a bare address is bracketed.
AnsiString SmtpAngleAddress(const AnsiString& trimmed) {
  // "Ann <box>", "box", "<box" and "<box> x" all give "<box>". Empty text would give "<>", but
  // both callers reject it beforehand.
  AnsiString text = trimmed;
  size_t open = text.find('<');
  if (!text.empty() && text[0] != '<' && open != AnsiString::npos)
    text = text.substr(open, kSmtpMaxAddress);
  if (text.empty() || text[0] != '<') return "<" + text + ">";
  size_t close = text.find('>');
  return close == AnsiString::npos ? text + ">" : text.substr(0, close + 1);
}

// The reply code of a line: blanks, tabs, CR and LF skipped, an optional sign, digits.
uint16_t SmtpReplyCode(const AnsiString& line, bool& continuation) {
  size_t i = 0;
  while (i < line.size() &&
         (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
    ++i;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  uint32_t code = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    // The cap at every step prevents a wrap into a valid code: "65786" would become 250 in 16
    // bits, but is held at 65535.
    code = std::min<uint32_t>(code * 10 + uint32_t(line[i] - '0'), 0xFFFF);
    ++i;
  }
  // Only the character right after the digits counts: "250-SIZE" continues, "250 OK" does not. A
  // line without digits yields code 0.
  continuation = i < line.size() && line[i] == '-';
  return uint16_t(code);
}

// The lines of an EHLO reply after their code and separator, upper case.
std::vector<AnsiString> SmtpEhloKeywordLines(const AnsiString& ehloReply) {
  std::vector<AnsiString> out;
  for (const AnsiString& line : SplitMailLines(zb::UpperCase(zb::Trim(ehloReply)))) {
    AnsiString trimmed(zb::Trim(line));
    // Four characters are the code and its separator, so "250-STARTTLS" gives "STARTTLS"; a line
    // with nothing behind them leaves an empty entry that matches no keyword.
    out.push_back(trimmed.size() > 4 ? trimmed.substr(4) : AnsiString());
  }
  return out;
}

}  // namespace

// The keyword must match as a whole after trimming; a longer word that merely begins with STARTTLS
// does not count.
bool SmtpOffersStartTls(const AnsiString& ehloReply) {
  for (const AnsiString& keyword : SmtpEhloKeywordLines(ehloReply))
    if (zb::Trim(keyword) == "STARTTLS") return true;
  return false;
}

// Brings the DATA text to CR LF line ends, doubles a "." at the start of a line and sends
// it in chunks; Finish adds the end-of-data line.
class TZbSMTPClient::DataWriter : public TZbMimeSink {
 public:
  explicit DataWriter(TZbSMTPClient& client) : client_(client) { out_.reserve(kSmtpDataChunk + 8); }

  // pendingCR_ and lineStart_ outlive the call, so the text may be cut anywhere. "a" and CR in one
  // call, then LF and ".b" in the next, go out as "a", one CR LF and "..b".
  void Put(std::string_view bytes) override {
    size_t i = 0;
    while (i < bytes.size()) {
      char c = bytes[i];
      // The break of a CR is written only once the next character is known: an LF belongs to it
      // and is skipped, anything else starts the new line. A lone CR thus becomes a full CR LF.
      if (pendingCR_) {
        pendingCR_ = false;
        EndLine();
        if (c == '\n') {
          ++i;
          continue;
        }
      }
      if (c == '\r') {
        pendingCR_ = true;
        ++i;
        continue;
      }
      if (c == '\n') {
        EndLine();
        ++i;
        continue;
      }
      // A line holding just "." ends the data in SMTP. The receiver removes the added dot again,
      // so the text arrives unchanged.
      if (lineStart_ && c == '.') out_ += '.';
      lineStart_ = false;
      // The character at i is known not to be a break, so the search starts behind it and the rest
      // of the line is copied in one go.
      size_t end = i + 1;
      while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
      out_.append(bytes.data() + i, end - i);
      i = end;
      if (out_.size() >= kSmtpDataChunk) Flush();
    }
  }

  // For text that already has CR LF line ends and doubled dots: only the seam to the preceding
  // text is checked. If a CR is pending, or a dot would open a line, the block takes the slow way
  // through Put.
  void PutClean(std::string_view bytes) override {
    if (bytes.empty()) return;
    if (pendingCR_ || (lineStart_ && bytes[0] == '.')) {
      Put(bytes);
      return;
    }
    // Flushing first keeps the order, since a large block goes straight to the connection and
    // would otherwise overtake buffered text.
    if (out_.size() + bytes.size() > kSmtpDataChunk) Flush();
    if (bytes.size() >= kSmtpDataChunk)
      client_.SendAll(bytes);
    else
      out_.append(bytes);
    lineStart_ = bytes.back() == '\n';
  }

  // Must come after the last Put and before the final reply is read, as the server answers only
  // after the end-of-data line. A pending CR is completed first. The leading CR LF is added even
  // if the text already ends with a break, which then leaves an empty last line.
  void Finish() {
    if (pendingCR_) EndLine();
    pendingCR_ = false;
    out_ += "\r\n.\r\n";
    Flush();
  }

 private:
  void EndLine() {
    out_ += kMailCRLF;
    lineStart_ = true;
  }
  void Flush() {
    client_.SendAll(out_);
    out_.clear();
  }

  TZbSMTPClient& client_;
  AnsiString out_;
  // The data begins at a line start, so a dot as its very first character is doubled too.
  bool lineStart_ = true;
  bool pendingCR_ = false;
};

TZbSMTPClient::TZbSMTPClient()
    : Clock([] { return std::chrono::system_clock::now(); }),
      reader_(kSmtpMaxReplyLine, kSmtpMaxReply, kSmtpReadChunk) {}

// During destruction the virtual call reaches this class's Disconnect, not an override in a
// derived class.
TZbSMTPClient::~TZbSMTPClient() { Disconnect(); }

void TZbSMTPClient::CloseSocket() { connection_.Close(TzbLineConnection::CloseMode::kShutdown); }

// The socket error of a send or receive that returned 0 or less; 0 when the peer closed. A
// TLS read that would block has timed out; a TLS write reports the system's code.
int32_t TZbSMTPClient::IoResult(int32_t n, const TzbLineConnection::IoStatus& status,
                                bool receiving) {
  if (n > 0) return n;
  if (!connection_.Ssl()) {
    if (n == 0) return 0;
    // With time limits set on a blocking socket, an expired wait shows up as one of these two
    // codes.
    if (status.systemError == EAGAIN || status.systemError == EWOULDBLOCK)
      RaiseSmtpSocketError(kSmtpErrTimedOut);
    RaiseSmtpErrno(status.systemError);
  }
  switch (status.sslError) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      RaiseSmtpSocketError(kSmtpErrTimedOut);
      break;
    case SSL_ERROR_SYSCALL:
      if (receiving && (status.systemError == EAGAIN || status.systemError == EWOULDBLOCK))
        RaiseSmtpSocketError(kSmtpErrTimedOut);
      // Without a system error the peer ended the connection with no TLS close message; that
      // counts as closed, like a plain 0.
      if (status.systemError != 0) RaiseSmtpErrno(status.systemError);
      return 0;
    default:
      break;
  }
  throw zb::Exception("TLS error: " + NextSSLErrorText());
}

int32_t TZbSMTPClient::SendBuffer(const void* buffer, int32_t length) {
  TzbLineConnection::IoStatus status;
  // IoResult takes status by reference, so it sees what Send stored there.
  return IoResult(connection_.Send(buffer, length, status), status, false);
}

int32_t TZbSMTPClient::ReceiveBuffer(void* buffer, int32_t size) {
  TzbLineConnection::IoStatus status;
  return IoResult(connection_.Receive(buffer, size, status), status, true);
}

// A send may take only part of the bytes, so the loop goes on with the rest. The cap of 1 GiB per
// call keeps the length within int32_t.
void TZbSMTPClient::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    int32_t chunk = int32_t(std::min<size_t>(bytes.size(), 1u << 30));
    int32_t n = SendBuffer(bytes.data(), chunk);
    if (n <= 0) throw zb::Exception(kSmtpClosedText);
    bytes.remove_prefix(size_t(n));
  }
}

void TZbSMTPClient::ReadReply(std::initializer_list<uint16_t> expectedCodes, AnsiString& reply) {
  ReadReplyMatching(
      [&](uint16_t code) {
        return std::find(expectedCodes.begin(), expectedCodes.end(), code) != expectedCodes.end();
      },
      reply);
}

void TZbSMTPClient::ReadReplyMatching(const std::function<bool(uint16_t)>& expected,
                                      AnsiString& reply) {
  reply.clear();
  // Input left from an earlier, failed reply must not be taken as the answer to the current
  // command.
  reader_.Clear();
  const TzbLineReader::ReadFunction receive = [this](char* buffer, int32_t size) {
    return ReceiveBuffer(buffer, size);
  };
  for (;;) {
    // The lines received up to a read that ended with a line's CR LF.
    AnsiString piece;
    // Reading goes on while the reader holds buffered input, so lines that arrived together are
    // judged together below.
    do {
      AnsiString line;
      const TzbLineReader::Result result = reader_.ReadLine(receive, line);
      if (result == TzbLineReader::Result::kClosed) throw zb::Exception(kSmtpClosedText);
      if (result != TzbLineReader::Result::kLine) DropOverlongReply(result);
      piece += line;
    } while (reader_.Buffered() || piece.size() < 2 ||
             piece.compare(piece.size() - 2, 2, kMailCRLF) != 0);
    reply += piece;
    std::vector<AnsiString> lines = SplitMailLines(piece);
    if (lines.empty()) throw zb::Exception("Emtpy response");
    // Every line's code is checked, and an unexpected one becomes the error text. For "250-SIZE"
    // followed by "250 OK" the first line continues and the second ends the reply.
    for (size_t i = 0; i < lines.size(); ++i) {
      bool continuation = false;
      uint16_t code = SmtpReplyCode(lines[i], continuation);
      if (!expected(code)) throw zb::Exception(lines[i]);
      if (continuation) continue;
      if (i + 1 == lines.size()) return;
      // Lines behind the final one mean the dialogue is out of step; raising here keeps them from
      // answering the next command.
      throw zb::Exception(lines[i]);
    }
  }
}

// The rest of the reply is still unread, so the connection cannot be used further. Clearing
// connected_ makes a later Disconnect do nothing.
void TZbSMTPClient::DropOverlongReply(TzbLineReader::Result result) {
  CloseSocket();
  connected_ = false;
  reader_.Clear();
  throw zb::Exception(reader_.OverlongText("SMTP server " + host_, result));
}

void TZbSMTPClient::SendCommand(const AnsiString& command,
                                std::initializer_list<uint16_t> expectedCodes, AnsiString& reply) {
  AnsiString line = command;
  // A command that already ends with CR LF is sent as it is; a second line end would reach the
  // server as an empty command.
  if (line.size() < 2 || line.compare(line.size() - 2, 2, kMailCRLF) != 0) line += kMailCRLF;
  SendAll(line);
  ReadReply(expectedCodes, reply);
}

void TZbSMTPClient::Connect(const AnsiString& host, uint16_t port, AnsiString& reply) {
  if (connected_) throw zb::Exception("SMTP component already connected");
  // Until the greeting is accepted connected_ is false and Disconnect would skip the socket, so
  // this guard closes it when any step below raises.
  zb::Defer close([this] { CloseSocket(); });
  sockaddr_in address{};
  if (int result = ResolveIPv4(host, port, address); result != 0)
    RaiseSmtpSocketError(SmtpSocketErrorOfResolver(result, errno));
  // The connect, bounded by Timeout.
  if (int error = connection_.Connect(address, Timeout); error != 0) RaiseSmtpErrno(error);
  // Commands and the data's last piece go out at once instead of waiting for an ACK.
  connection_.SetNoDelay();
  // Set before the greeting is read, so a server that accepts the connection but stays silent ends
  // in a timeout.
  if (!connection_.SetTimeouts(Timeout)) RaiseSmtpErrno(errno);
  // Needed before the first read, because the error for an overlong reply names the host.
  host_ = host;
  ReadReply({220}, reply);
  close.Cancel();
  // Schemes announced by a previous server must not decide the login at this one.
  AuthSchemes = 0;
  connected_ = true;
}

void TZbSMTPClient::Helo(AnsiString& reply) {
  SendCommand("HELO " + SmtpLocalHostName(), {250}, reply);
}

// AuthSchemes is replaced with each EHLO, whereas Helo leaves it as it was.
void TZbSMTPClient::Ehlo(AnsiString& reply) {
  SendCommand("EHLO " + SmtpLocalHostName(), {250}, reply);
  AuthSchemes = ParseAuthSchemes(reply);
}

void TZbSMTPClient::Authenticate(const AnsiString& userName, const AnsiString& password,
                                 AnsiString& reply, TZbSMTPAuthType authType) {
  if (userName.empty()) authType = satNone;
  // PLAIN and LOGIN come first because they are the schemes carried out below. Schemes 6 (LOGIN 2
  // and CRAM-MD5 4) select LOGIN; 4 alone selects CRAM-MD5 and raises.
  if (authType == satAuto) {
    if (AuthSchemes & sasPlain)
      authType = satPlain;
    else if (AuthSchemes & sasLogin)
      authType = satLogin;
    else if (AuthSchemes & sasCramMD5)
      authType = satCramMD5;
    else if (AuthSchemes & sasCramSHA1)
      authType = satCramSHA1;
    else
      authType = satNone;
  }
  switch (authType) {
    case satPlain:
    case satLogin:
      if (userName.empty()) throw zb::Exception("UserName is empty");
      if (password.empty()) throw zb::Exception("Password is empty");
      break;
    case satCramMD5:
      throw zb::Exception("CRAM-MD5 Authentication is not supported yet!");
    case satCramSHA1:
      throw zb::Exception("CRAM-SHA1 Authentication is not supported yet!");
    default:
      // satNone ends here as well: when a login was asked for but no known scheme was announced,
      // the delivery fails instead of going on without one.
      throw zb::Exception("No Authentication scheme found");
  }
  if (authType == satPlain) {
    // PLAIN wants the identity to act as, the login name and the password, parted by NUL. The
    // separator is a char because an appended "\0" literal would count as empty text.
    AnsiString identity = userName + '\0' + userName + '\0' + password;
    SendCommand("AUTH PLAIN " + EncodeBase64(identity), {235}, reply);
    return;
  }
  // The server asks for name and password with 334 each and confirms the login with 235.
  SendCommand("AUTH LOGIN", {334}, reply);
  SendCommand(EncodeBase64(userName), {334}, reply);
  SendCommand(EncodeBase64(password), {235}, reply);
}

void TZbSMTPClient::Verify(const AnsiString& address, AnsiString& reply) {
  SendCommand("VRFY " + address, {250}, reply);
}

void TZbSMTPClient::MailFrom(const AnsiString& from, AnsiString& reply) {
  // Trimming comes first, so a line break at either end is harmless and only one inside the text
  // is refused.
  AnsiString text(zb::Trim(from));
  if (text.empty()) throw zb::Exception("From name is empty");
  if (HasSmtpLineBreak(text)) throw zb::Exception("Bad entry in From name");
  SendCommand("MAIL From:" + SmtpAngleAddress(text), {250}, reply);
}

// One refused recipient raises and ends the delivery before DATA, so none of the others gets the
// message either. 251 is accepted because the server then forwards the mail itself.
void TZbSMTPClient::RcptTo(const std::vector<AnsiString>& recipients, AnsiString& replies) {
  if (recipients.empty()) throw zb::Exception("RcptName list is empty");
  replies.clear();
  for (const AnsiString& entry : recipients) {
    AnsiString text(zb::Trim(entry));
    if (text.empty() || HasSmtpLineBreak(text)) throw zb::Exception("Bad entry in RcptName list");
    AnsiString reply;
    SendCommand("RCPT To:" + SmtpAngleAddress(text), {250, 251}, reply);
    zb::AddWithSeparator(replies, reply, kMailCRLF);
  }
}

void TZbSMTPClient::Data(std::string_view text, AnsiString& reply) {
  // The text may follow only after 354; on any other reply nothing of the message is sent.
  SendCommand("DATA", {354}, reply);
  DataWriter writer(*this);
  writer.Put(text);
  writer.Finish();
  ReadReply({250}, reply);
}

void TZbSMTPClient::DataWithHeaderText(const AnsiString& headerText, std::string_view body,
                                       AnsiString& reply) {
  SendCommand("DATA", {354}, reply);
  DataWriter writer(*this);
  // Trimming removes line breaks at the header's end, so the next line yields exactly one empty
  // line, the mark where the header stops and the body starts.
  writer.Put(zb::Trim(headerText));
  writer.Put("\r\n\r\n");
  writer.Put(body);
  writer.Finish();
  ReadReply({250}, reply);
}

void TZbSMTPClient::DataWithHeader(const TZbSMTPClientHeader& header, std::string_view body,
                                   AnsiString& reply) {
  DataWithHeaderText(header.RawHeaderText(), body, reply);
}

void TZbSMTPClient::DataMultipart(TZbSMTPClientHeader& header, std::string_view body,
                                  AnsiString& reply, TZbMultiPartMixedAttachments* attachments,
                                  const AnsiString& bodyContentType) {
  TZbMultipartMixedEncoder encoder(Clock ? Clock() : std::chrono::system_clock::now());
  // The content type names the encoder's boundary, so it must be set before the header text is
  // built; otherwise the reader could not find the parts.
  header.ContentType = encoder.Stream().ContentType();
  AnsiString headerText = header.RawHeaderText();
  SendCommand("DATA", {354}, reply);
  DataWriter writer(*this);
  writer.Put(zb::Trim(headerText));
  writer.Put("\r\n\r\n");
  // From here the encoder writes through the writer to the connection. Redirecting after the
  // header is written keeps the order, and WriteEnd must precede Finish, behind which nothing
  // belongs to the message.
  encoder.Stream().RedirectTo(&writer);
  encoder.Encode(body, bodyContentType, attachments);
  encoder.Stream().WriteEnd();
  writer.Finish();
  ReadReply({250}, reply);
}

// A reply other than 221 raises before Disconnect, leaving the connection open; in a delivery,
// Deliver's guard then closes it.
void TZbSMTPClient::Quit(AnsiString& reply) {
  SendCommand("QUIT", {221}, reply);
  Disconnect();
}

void TZbSMTPClient::Reset(AnsiString& reply) { SendCommand("RSET", {250}, reply); }

void TZbSMTPClient::Disconnect() {
  if (!connected_) return;
  CloseSocket();
  connected_ = false;
}

TZbSMTPAuthSchemes TZbSMTPClient::ParseAuthSchemes(const AnsiString& ehloReply) {
  TZbSMTPAuthSchemes schemes = 0;
  for (const AnsiString& keyword : SmtpEhloKeywordLines(ehloReply)) {
    // Both spellings are read: "AUTH PLAIN LOGIN" and "AUTH=PLAIN LOGIN" each give 1 + 2 = 3.
    // Several such lines add up, and unknown words are ignored.
    if (keyword.compare(0, 5, "AUTH ") != 0 && keyword.compare(0, 5, "AUTH=") != 0) continue;
    AnsiString words = keyword.substr(5);
    std::replace(words.begin(), words.end(), '=', ' ');
    while (!words.empty()) {
      AnsiString word(zb::Trim(zb::CutStringAtChar(words, ' ')));
      if (word == "PLAIN")
        schemes |= sasPlain;
      else if (word == "LOGIN")
        schemes |= sasLogin;
      else if (word == "CRAM-MD5")
        schemes |= sasCramMD5;
      else if (word == "CRAM-SHA1")
        schemes |= sasCramSHA1;
    }
  }
  return schemes;
}

void TZbSMTPClient::StartTls(const AnsiString& host) {
  TzbLineConnection::IoStatus status;
  if (connection_.StartTls(SSLLibrary()->ClientContext(CertificateFile), host, status)) return;
  // Without a TLS object the handshake never began, so there is no certificate result to add.
  if (!connection_.Ssl()) throw zb::Exception("TLS error: " + NextSSLErrorText());
  AnsiString reason = NextSSLErrorText() + SSLVerifyNote(connection_.Ssl());
  const int savedErrno = status.systemError;
  // A timeout is reported only if TLS itself gave no reason, so a certificate problem is not
  // hidden behind a leftover system code.
  if (reason.empty() &&
      (status.sslError == SSL_ERROR_WANT_READ || status.sslError == SSL_ERROR_WANT_WRITE ||
       savedErrno == EAGAIN || savedErrno == EWOULDBLOCK))
    RaiseSmtpSocketError(kSmtpErrTimedOut);
  if (reason.empty())
    reason = savedErrno != 0 ? SmtpSocketErrorText(SmtpSocketErrorOfErrno(savedErrno))
                             : AnsiString("the server closed the connection");
  throw zb::Exception("TLS handshake with " + host + " failed: " + reason);
}

void TZbSMTPClient::OpenDelivery(const AnsiString& host, uint16_t port, const AnsiString& from,
                                 const std::vector<AnsiString>& recipients,
                                 const AnsiString& userName, const AnsiString& password,
                                 TZbSMTPAuthType authType) {
  AnsiString reply;
  Connect(host, port, reply);
  if (Tls == kSmtpTlsOff) {
    // AUTH is an extension of EHLO: every scheme that will authenticate says EHLO.
    if (authType != satNone)
      Ehlo(reply);
    else
      Helo(reply);
  } else {
    // EHLO, or HELO when the server does not know it; STARTTLS when offered.
    SendAll("EHLO " + SmtpLocalHostName() + kMailCRLF);
    // A 5xx reply is let through here because it means that EHLO is unknown, which the fallback to
    // HELO below handles.
    ReadReplyMatching([](uint16_t code) { return code == 250 || (code >= 500 && code < 600); },
                      reply);
    bool continuation = false;
    std::vector<AnsiString> lines = SplitMailLines(reply);
    if (SmtpReplyCode(lines.back(), continuation) != 250) {
      Helo(reply);
      // HELO announces no schemes, so a login with satAuto fails afterwards in Authenticate.
      AuthSchemes = 0;
      if (Tls == kSmtpTlsRequired) throw zb::Exception(kSmtpNoStartTlsText);
    } else if (SmtpOffersStartTls(reply)) {
      SendCommand("STARTTLS", {220}, reply);
      StartTls(host);
      // What the server announced before encryption no longer holds; it may offer other login
      // schemes now, so AuthSchemes is read afresh.
      Ehlo(reply);
    } else if (Tls == kSmtpTlsRequired) {
      throw zb::Exception(kSmtpNoStartTlsText);
    } else {
      AuthSchemes = ParseAuthSchemes(reply);
    }
  }
  // Placed after the TLS branch, so on an upgraded connection name and password travel encrypted.
  if (authType != satNone) Authenticate(userName, password, reply, authType);
  MailFrom(from, reply);
  RcptTo(recipients, reply);
}

template <class Step>
void TZbSMTPClient::Deliver(const AnsiString& host, uint16_t port, const AnsiString& from,
                            const std::vector<AnsiString>& recipients, const AnsiString& userName,
                            const AnsiString& password, TZbSMTPAuthType authType, Step message) {
  // Without a user name there is no login, whatever type was asked for; with TLS off this also
  // selects HELO.
  if (userName.empty()) authType = satNone;
  // Connect raises on an open connection, so one left over from single steps is dropped first.
  if (connected_) Disconnect();
  // Runs on every exit; after a successful Quit connected_ is already false and it does nothing.
  zb::Defer disconnect([this] { Disconnect(); });
  OpenDelivery(host, port, from, recipients, userName, password, authType);
  AnsiString reply;
  message(reply);
  // The server took the message with its 250: a failure from here on cannot undo the
  // delivery, so it is logged and the delivery counts as made (a retry would mail twice).
  try {
    Quit(reply);
  } catch (const std::exception& e) {
    if (zb::Ref<zb::ILogFile> log = zb::GlobalLogFile())
      log->AddEvent(3, kSmtpLogClass,
                    "The SMTP server " + host + " took the message but failed at QUIT: " + e.what(),
                    "");
  }
}

void TZbSMTPClient::SendMail(const AnsiString& host, uint16_t port, const AnsiString& from,
                             const std::vector<AnsiString>& recipients, const AnsiString& userName,
                             const AnsiString& password, TZbSMTPAuthType authType,
                             std::string_view messageText) {
  // The server delivers by the from and recipients arguments; address fields inside messageText
  // are not read, so a recipient need not appear there.
  Deliver(host, port, from, recipients, userName, password, authType,
          [&](AnsiString& reply) { Data(messageText, reply); });
}

void TZbSMTPClient::SendMailText(const AnsiString& host, uint16_t port, const AnsiString& from,
                                 const std::vector<AnsiString>& recipients,
                                 const AnsiString& userName, const AnsiString& password,
                                 TZbSMTPAuthType authType, const AnsiString& headerText,
                                 std::string_view body) {
  Deliver(host, port, from, recipients, userName, password, authType,
          [&](AnsiString& reply) { DataWithHeaderText(headerText, body, reply); });
}

void TZbSMTPClient::SendMailMultipart(const AnsiString& host, uint16_t port, const AnsiString& from,
                                      const std::vector<AnsiString>& recipients,
                                      const AnsiString& userName, const AnsiString& password,
                                      TZbSMTPAuthType authType, TZbSMTPClientHeader& header,
                                      std::string_view body, const AnsiString& bodyContentType,
                                      TZbMultiPartMixedAttachments* attachments) {
  // The captures by reference hold because Deliver runs the step before it returns.
  Deliver(host, port, from, recipients, userName, password, authType, [&](AnsiString& reply) {
    DataMultipart(header, body, reply, attachments, bodyContentType);
  });
}

}  // namespace qx
