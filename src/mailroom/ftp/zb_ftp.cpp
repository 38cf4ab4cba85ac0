#include "mailroom/ftp/zb_ftp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/text_utils.h"
#include "transport/line_connection.h"
#include "transport/ssl_connection.h"

namespace qx {

namespace {

constexpr int32_t kFtpPieceSize = 64 * 1024;
constexpr int32_t kFtpConnectLimitMs = 21000;
constexpr char kFtpNoConnectionText[] = "No connection to the FTP server";
// Bounds of one reply line and of one whole reply (bytes as received, line ends included);
// beyond them the connection is dropped.
constexpr size_t kFtpMaxReplyLine = 65536;
constexpr size_t kFtpMaxReply = 65536;

// A failure of the connection itself; the caller turns it into its own message.
struct FtpLinkFailure {};

constexpr size_t kFtpReadChunk = 4096;

// A name sent in a command: CR, LF and NUL would end or split the command.
bool FtpSafeArgument(const AnsiString& name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == AnsiString::npos;
}

// The six numbers of a PASV reply "227 ... (h1,h2,h3,h4,p1,p2)": the port only is used.
bool FtpPassivePort(const AnsiString& reply, uint16_t& port) {
  size_t open = reply.find('(');
  size_t close = reply.find(')', open == AnsiString::npos ? 0 : open);
  if (open == AnsiString::npos || close == AnsiString::npos) return false;
  int values[6];
  int n = 0;
  int value = -1;
  for (size_t i = open + 1; i <= close; ++i) {
    char c = reply[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255) return false;
    } else if ((c == ',' || c == ')') && value >= 0 && n < 6) {
      values[n++] = value;
      value = -1;
    } else if (c != ' ') {
      return false;
    }
  }
  if (n != 6) return false;
  port = uint16_t(values[4] * 256 + values[5]);
  return port != 0;
}

}  // namespace

TZbFtpTls FtpTlsModeOf(const AnsiString& text) {
  const AnsiString mode = zb::LowerCase(zb::Trim(text));
  if (mode == "off") return TZbFtpTls::Off;
  if (mode == "required") return TZbFtpTls::Required;
  return TZbFtpTls::IfOffered;
}

TZbFTP::TZbFTP() : reader_(kFtpMaxReplyLine, kFtpMaxReply, kFtpReadChunk) {}

TZbFTP::~TZbFTP() { Disconnect(); }

void TZbFTP::Command(const AnsiString& line) {
  const AnsiString bytes = line + "\r\n";
  if (!control_.SendAll(bytes.data(), bytes.size())) throw FtpLinkFailure{};
}

int TZbFTP::ReadReply(AnsiString* text) {
  AnsiString code;
  AnsiString all;
  reader_.BeginReply();
  for (;;) {
    AnsiString line;
    const TzbLineReader::Result result = control_.ReadLine(reader_, line);
    if (result == TzbLineReader::Result::kClosed) throw FtpLinkFailure{};
    if (result != TzbLineReader::Result::kLine) DropOverlongReply(result);
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all += line + "\n";
    const bool numbered =
        line.size() >= 3 &&
        std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (code.empty()) {
      if (!numbered) throw FtpLinkFailure{};
      code = line.substr(0, 3);
      if (line.size() < 4 || line[3] != '-') break;
    } else if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
      break;
    } else if (line.size() == 3 && line == code) {
      break;
    }
  }
  if (text) *text = all;
  return std::atoi(code.c_str());
}

void TZbFTP::DropOverlongReply(TzbLineReader::Result result) {
  control_.Close(TzbLineConnection::CloseMode::kAbort);
  protectData_ = false;
  const AnsiString text = reader_.OverlongText("FTP server " + Server, result);
  reader_.Clear();
  throw zb::Exception(text);
}

int TZbFTP::Exchange(const AnsiString& line, AnsiString* text) {
  Command(line);
  return ReadReply(text);
}

void TZbFTP::StartTls(TzbLineConnection& channel, bool dataChannel) {
  TzbLineConnection::IoStatus status;
  // The data connection resumes the control connection's session, as servers may demand.
  if (channel.StartTls(SSLLibrary()->ClientContext(CertificateFile), Server, status,
                       dataChannel ? control_.Ssl() : nullptr))
    return;
  if (dataChannel) throw FtpLinkFailure{};
  // The control connection: why the server was refused (its certificate, its name).
  AnsiString reason = NextSSLErrorText();
  if (channel.Ssl()) reason += SSLVerifyNote(channel.Ssl());
  if (reason.empty()) reason = "the server closed the connection";
  channel.Close(TzbLineConnection::CloseMode::kAbort);
  protectData_ = false;
  reader_.Clear();
  throw zb::Exception("Host \"" + Server + "\" is not available: TLS handshake failed: " + reason);
}

AnsiString TZbFTP::DataRefusal(TzbLineConnection& data) {
  data.Close(TzbLineConnection::CloseMode::kAbort);
  AnsiString reply;
  try {
    if (ReadReply(&reply) >= 400) return ": " + AnsiString(zb::Trim(reply));
  } catch (const FtpLinkFailure&) {
    // the control connection has ended too
  }
  return AnsiString();
}

void TZbFTP::Login() {
  sockaddr_in address{};
  if (ResolveIPv4(Server, Port, address) != 0) throw FtpLinkFailure{};
  if (control_.Connect(address, std::min(Timeout, kFtpConnectLimitMs)) != 0) throw FtpLinkFailure{};
  control_.SetNoDelay();
  control_.SetTimeouts(Timeout);
  if (ReadReply() != 220) throw FtpLinkFailure{};
  if (Tls != TZbFtpTls::Off) {
    const int code = Exchange("AUTH TLS");
    if (code == 234) {
      // Whatever came with the 234 was sent in the clear: no reply of it may pass for one
      // that came over TLS.
      if (reader_.Buffered()) {
        control_.Close(TzbLineConnection::CloseMode::kAbort);
        reader_.Clear();
        throw zb::Exception("The FTP server " + Server + " sent data before the TLS handshake");
      }
      StartTls(control_, false);
      if (Exchange("PBSZ 0") != 200 || Exchange("PROT P") != 200) throw FtpLinkFailure{};
      protectData_ = true;
    } else if (Tls == TZbFtpTls::Required) {
      throw FtpLinkFailure{};
    }
  }
  if (!FtpSafeArgument(UserName) || !FtpSafeArgument(Password)) throw FtpLinkFailure{};
  int code = Exchange("USER " + UserName);
  if (code == 331 || code == 332) code = Exchange("PASS " + Password);
  if (code != 230 && code != 202) throw FtpLinkFailure{};
  if (Exchange("TYPE I") != 200) throw FtpLinkFailure{};
}

void TZbFTP::Connect() {
  Disconnect();
  zb::Defer drop([this] { Disconnect(); });
  try {
    Login();
  } catch (const FtpLinkFailure&) {
    throw zb::Exception("Host \"" + Server + "\" is not available");
  }
  drop.Cancel();
}

void TZbFTP::Disconnect() {
  if (control_.IsOpen()) {
    // A polite end when the server still listens; a short wait only.
    control_.SetTimeouts(std::min(Timeout, 2000));
    const AnsiString quit = "QUIT\r\n";
    if (control_.SendAll(quit.data(), quit.size())) {
      try {
        ReadReply();
      } catch (...) {
        // the connection ends either way
      }
    }
    control_.Close(TzbLineConnection::CloseMode::kPolite);
  }
  protectData_ = false;
  reader_.Clear();
  Files.clear();
}

void TZbFTP::CreateDirectory(const AnsiString& name) {
  if (!Connected()) throw zb::Exception(kFtpNoConnectionText);
  int code = 0;
  try {
    if (FtpSafeArgument(name)) code = Exchange("MKD " + name);
  } catch (const FtpLinkFailure&) {
    code = 0;
  }
  if (code != 257) throw zb::Exception("Cannot create directory " + name);
}

void TZbFTP::SetCurrentDirectory(const AnsiString& name) {
  if (!Connected()) throw zb::Exception(kFtpNoConnectionText);
  int code = 0;
  try {
    if (FtpSafeArgument(name)) code = Exchange("CWD " + name);
  } catch (const FtpLinkFailure&) {
    code = 0;
  }
  if (code != 250 && code != 200) throw zb::Exception("Cannot set current directory " + name);
}

// Passive: data connected. Active: the listening socket (listener), data not yet open.
void TZbFTP::OpenDataChannel(TzbLineConnection& data, int& listener) {
  listener = -1;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(control_.Socket(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    throw FtpLinkFailure{};
  if (Passive) {
    AnsiString reply;
    uint16_t port = 0;
    if (Exchange("PASV", &reply) != 227 || !FtpPassivePort(reply, port)) throw FtpLinkFailure{};
    // The server's own address, not the one in the reply: no connection to a third host.
    peer.sin_port = htons(port);
    if (data.Connect(peer, std::min(Timeout, kFtpConnectLimitMs)) != 0) throw FtpLinkFailure{};
    return;
  }
  sockaddr_in local{};
  length = sizeof local;
  if (::getsockname(control_.Socket(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw FtpLinkFailure{};
  local.sin_port = 0;
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener, 1) != 0)
    throw FtpLinkFailure{};
  length = sizeof local;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    throw FtpLinkFailure{};
  const uint32_t ip = ntohl(local.sin_addr.s_addr);
  const uint16_t port = ntohs(local.sin_port);
  const AnsiString command = "PORT " + std::to_string(ip >> 24) + "," +
                             std::to_string((ip >> 16) & 255) + "," +
                             std::to_string((ip >> 8) & 255) + "," + std::to_string(ip & 255) +
                             "," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
  if (Exchange(command) != 200) throw FtpLinkFailure{};
}

bool TZbFTP::RemoteSize(const AnsiString& fileName, int64_t& size) {
  AnsiString reply;
  int code = Exchange("SIZE " + fileName, &reply);
  if (code == 213) {
    const AnsiString value(zb::Trim(std::string_view(reply).substr(4)));
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    size = std::strtoll(value.c_str(), nullptr, 10);
    return true;
  }
  if (code != 500 && code != 502 && code != 504) return false;
  // No SIZE: the file's facts from a listing of it (MLST).
  code = Exchange("MLST " + fileName, &reply);
  if (code != 250) return false;
  const AnsiString facts = zb::LowerCase(reply);
  size_t at = facts.find("size=");
  if (at == AnsiString::npos) return false;
  at += 5;
  size_t end = at;
  while (end < facts.size() && facts[end] >= '0' && facts[end] <= '9') ++end;
  if (end == at) return false;
  size = std::strtoll(facts.substr(at, end - at).c_str(), nullptr, 10);
  return true;
}

int64_t TZbFTP::PutStream(zb::IQxDualStream& stream, const AnsiString& fileName) {
  const AnsiString cannotCreate = "Cannot create file " + fileName;
  if (!Connected() || !FtpSafeArgument(fileName)) throw zb::Exception(cannotCreate);
  stream.SetPosition(0);
  const int64_t total = stream.Size();

  TzbLineConnection data;  // a failed upload closes it at once
  int listener = -1;
  auto closeListener = [&listener] {
    if (listener >= 0) ::close(listener);
    listener = -1;
  };
  zb::Defer listenerClosed(closeListener);
  bool handshaking = false;  // the data connection's TLS handshake is running
  // Opening the remote file: the data connection and STOR.
  try {
    OpenDataChannel(data, listener);
    const int code = Exchange("STOR " + fileName);
    if (code != 125 && code != 150) throw FtpLinkFailure{};
    if (listener >= 0) {
      pollfd wait{listener, POLLIN, 0};
      int ready;
      do {
        ready = ::poll(&wait, 1, Timeout);
      } while (ready < 0 && errno == EINTR);
      if (ready != 1) throw FtpLinkFailure{};
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const int accepted =
          ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
      if (accepted >= 0) data.Attach(accepted);
      sockaddr_in server{};
      length = sizeof server;
      ::getpeername(control_.Socket(), reinterpret_cast<sockaddr*>(&server), &length);
      closeListener();
      // Only the server may connect to our port.
      if (!data.IsOpen() || from.sin_addr.s_addr != server.sin_addr.s_addr) throw FtpLinkFailure{};
    }
    data.SetTimeouts(Timeout);
    if (protectData_) {
      handshaking = true;
      StartTls(data, true);
      handshaking = false;
    }
  } catch (const FtpLinkFailure&) {
    if (handshaking) throw zb::Exception(cannotCreate + DataRefusal(data));
    throw zb::Exception(cannotCreate);
  }

  // The content in pieces; then the end of the file and the server's answer.
  bool written = true;
  std::vector<char> buffer(size_t(std::min<int64_t>(std::max<int64_t>(total, 1), kFtpPieceSize)));
  while (written && stream.Position() < stream.Size()) {
    const int32_t n = stream.Read(buffer.data(), int32_t(buffer.size()));
    if (n <= 0) break;
    written = data.SendAll(buffer.data(), size_t(n));
  }
  data.Close(written ? TzbLineConnection::CloseMode::kPolite
                     : TzbLineConnection::CloseMode::kAbort);
  AnsiString refusal;  // the server's reply when it refused the transfer at its end
  try {
    AnsiString reply;
    const int code = ReadReply(&reply);
    if (code != 226 && code != 250) {
      refusal = AnsiString(zb::Trim(reply));
      written = false;
    }
  } catch (const FtpLinkFailure&) {
    written = false;
  }
  // A refusal fails the upload even when the server then lists the file at full size; a
  // server that ended the data connection early says why there too.
  if (!refusal.empty()) throw zb::Exception("Cannot write file " + fileName + ": " + refusal);
  if (!written) throw zb::Exception("Cannot write file " + fileName);

  int64_t remote = -1;
  bool found = false;
  try {
    found = RemoteSize(fileName, remote);
  } catch (const FtpLinkFailure&) {
    found = false;
  }
  // The whole size: a 4 GiB shortfall must not pass.
  if (!found || remote != total) throw zb::Exception("Cannot find file " + fileName);
  return total;
}

}  // namespace qx
