#pragma once
// TZbFTP: a small FTP client on POSIX sockets for uploading mail-box results. It logs in to
// one server, makes and changes remote directories and stores streams as binary files,
// checking each upload by the size the server reports for it (SIZE, else an MLST listing).
//
// Transfers are active by default (PORT with the control connection's local address; the
// data connection is accepted only from the server's address); Passive uses PASV and
// connects to the control connection's peer, not to the address in the reply. Every wait
// is bounded by Timeout. With Tls other than off the control connection asks for AUTH TLS
// after the greeting and then protects the data connections (PBSZ 0, PROT P), each
// resuming the control connection's TLS session (servers may refuse one that does not; a
// refused data connection fails the upload with the server's reply); the server is
// verified against the system's trusted certificates plus CertificateFile, with its host
// name or address checked; a refused handshake names the host and the reason. Bytes
// the server sent with its 234 came in the clear: they drop the connection before any
// handshake ("The FTP server <host> sent data before the TLS handshake"). The password
// goes only to the server: never into a log or an error text. A reply line or a whole
// reply of more than 64 KiB drops the connection with an error naming the server. One
// thread; one connection and one transfer at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "transport/line_connection.h"

namespace zb {
class IQxDualStream;
}

namespace qx {

using zb::AnsiString;

enum class TZbFtpTls : uint8_t { Off, IfOffered, Required };

// The TLS mode of a setting's text: "off", "required", anything else "if offered".
TZbFtpTls FtpTlsModeOf(const AnsiString& text);

class TZbFTP {
 public:
  TZbFTP();
  ~TZbFTP();
  TZbFTP(const TZbFTP&) = delete;
  TZbFTP& operator=(const TZbFTP&) = delete;

  AnsiString Server;
  AnsiString UserName;
  uint16_t Port = 21;
  AnsiString Password;
  std::vector<AnsiString> Files;
  bool Passive = false;
  // Milliseconds for the connect and for each wait on the server.
  int32_t Timeout = 60000;
  TZbFtpTls Tls = TZbFtpTls::IfOffered;
  AnsiString CertificateFile;

  // Connects and logs in; "Host \"<Server>\" is not available" on any failure.
  void Connect();
  // Closes the connection (politely when it can) and empties Files; safe to repeat.
  void Disconnect();
  bool Connected() const noexcept { return control_.IsOpen(); }
  void CreateDirectory(const AnsiString& name);
  void SetCurrentDirectory(const AnsiString& name);
  // Stores the stream's whole content (from position 0) as fileName in the current
  // directory and returns its size once the server reports the same size.
  int64_t PutStream(zb::IQxDualStream& stream, const AnsiString& fileName);

 private:
  void Command(const AnsiString& line);
  int ReadReply(AnsiString* text = nullptr);
  // Closes the connection and raises the error naming the server and the bound passed.
  [[noreturn]] void DropOverlongReply(TzbLineReader::Result result);
  int Exchange(const AnsiString& line, AnsiString* text = nullptr);
  void StartTls(TzbLineConnection& channel, bool dataChannel);
  void OpenDataChannel(TzbLineConnection& data, int& listener);
  // After a refused TLS handshake on the data connection: closes it and reads the server's
  // reply to the transfer, so that it is not taken for the next command's; ": <reply>"
  // when the server refused, else empty.
  AnsiString DataRefusal(TzbLineConnection& data);
  bool RemoteSize(const AnsiString& fileName, int64_t& size);
  void Login();

  TzbLineConnection control_;
  TzbLineReader reader_;  // the control connection's replies; keeps bytes read past a reply
  bool protectData_ = false;
};

}  // namespace qx
