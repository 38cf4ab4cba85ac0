#pragma once
// What the SMTP client sends after DATA: the message header (compose and parse), the
// multipart/mixed body with base64 attachments, content types of file extensions, message
// IDs and the mail date.
//
// The multipart parts are written either into the stream's own memory or, for sending,
// straight into a sink (the client's DATA writer) so that a large attachment is never held
// twice; the bytes are the same either way.
//
// Threads: the content-type table is loaded once (under a lock) and read by any thread;
// every object here is used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/file_streams.h"

namespace qx {

using zb::AnsiString;

using TZbMailClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr char kMailCRLF[] = "\r\n";

// The local host name (gethostname); raises "Winsock GetHostName failed".
AnsiString SmtpLocalHostName();
// A new GUID in 32 upper-case hexadecimal digits, "@" and the local host name.
AnsiString NewMessageID();
// "Tue, 05 Mar 2024 14:07:09 GMT": the time in GMT with English day and month names.
AnsiString FormatMailDate(std::chrono::system_clock::time_point time);
// Standard base64 without line breaks.
AnsiString EncodeBase64(std::string_view data);
// Standard base64 in lines of 76 characters joined by CR LF, none after the last line.
AnsiString EncodeBase64Lines(std::string_view data);

// The content-type table: lower-case extension (with its ".") -> lower-case content type,
// read from a mime.types file (lines "type ext ext ...", "#" comments; the first type named
// for an extension wins). LoadContentTypes replaces the table (a missing file leaves it
// empty); the layer's start-up loads /etc/mime.types, and a lookup before that loads it.
inline constexpr char kSystemMimeTypesFile[] = "/etc/mime.types";
void LoadContentTypes(const AnsiString& fileName);
// The extension trimmed, lower-cased and given a leading "." when it has none; unknown
// extensions give "application/octet-stream".
AnsiString ContentTypeOfExtension(std::string_view extension);
// Lines separated by CR LF, CR or LF; a final line break makes no empty last line.
std::vector<AnsiString> SplitMailLines(std::string_view text);
// The file name without its folder ("/" or "\" separated).
AnsiString MailFileNameOnly(std::string_view fileName);

class TZbSMTPClientHeader {
 public:
  TZbSMTPClientHeader();

  // Every field empty and no custom headers, MIMEVersion "1.0"; the placeholders "AUTO"
  // and "NOW" are not restored.
  void Clear();
  // Copies the sixteen fields and the custom header lines (not the clock).
  void Assign(const TZbSMTPClientHeader& source);

  // The header lines in their fixed order, then the custom headers; "AUTO" and "NOW" are
  // filled anew at each call. A CR or LF inside a value becomes a blank.
  AnsiString RawHeaderText() const;
  // Parses a header text into the fields and the custom headers.
  void SetRawHeaderText(const AnsiString& text);

  AnsiString From, Sender, SendTo, cc, bcc, ReplyTo, Subject, MessageID, References, Comments, Date,
      ContentType, ContentTransferEncoding, MIMEVersion, Priority, DispositionNotificationTo;
  // One extra header line per entry, name and value separated by ":".
  std::vector<AnsiString> CustomHeaders;
  // The time "NOW" stands for.
  TZbMailClock Clock;
};

class TZbMultiPartMixedAttachment {
 public:
  // Loads the whole file into Data (EFOpenError when it cannot be opened), keeps the file
  // name and takes the content type from its extension.
  void LoadFromFile(const AnsiString& fileName);

  AnsiString ContentType;
  AnsiString FileName;
  zb::TQxHeapMemoryStream Data;
};

// Owns its attachments.
class TZbMultiPartMixedAttachments {
 public:
  TZbMultiPartMixedAttachment& AddNew();
  int32_t Count() const { return int32_t(items_.size()); }
  TZbMultiPartMixedAttachment& Item(int32_t index) { return *items_.at(size_t(index)); }
  void Clear() { items_.clear(); }
  void Delete(int32_t index) { items_.erase(items_.begin() + index); }

 private:
  std::vector<std::unique_ptr<TZbMultiPartMixedAttachment>> items_;
};

// Where multipart bytes go when they are not kept in memory.
class TZbMimeSink {
 public:
  virtual ~TZbMimeSink() = default;
  virtual void Put(std::string_view bytes) = 0;
  // Bytes already in wire form: CR LF line ends only and no line that starts with ".".
  virtual void PutClean(std::string_view bytes) { Put(bytes); }
};

class TZbMultiPartMixedStream {
 public:
  // The boundary is 27 hyphens and the local creation time as "mmddyyhhnnsszzz".
  explicit TZbMultiPartMixedStream(std::chrono::system_clock::time_point created);

  const AnsiString& Boundary() const { return boundary_; }
  // "multipart/mixed; boundary=" and the boundary in double quotes.
  const AnsiString& ContentType() const { return contentType_; }

  void WriteBodyPart(const AnsiString& contentType, std::string_view text);
  // Data is read from its start.
  void WriteAttachment(const AnsiString& fileName, const AnsiString& contentType,
                       zb::TStream& data);
  void WriteEnd();

  // Empties the content (the sink stays).
  void Clear();
  // Bytes written since creation or Clear.
  int64_t Position() const { return position_; }
  // The content kept in memory.
  const AnsiString& Text() const { return memory_; }
  // Later parts go to `sink` (nil: to memory again).
  void RedirectTo(TZbMimeSink* sink) { sink_ = sink; }

 private:
  void Put(std::string_view bytes);
  void PutClean(std::string_view bytes);
  void WritePartPrefix();

  AnsiString boundary_;
  AnsiString contentType_;
  AnsiString memory_;
  TZbMimeSink* sink_ = nullptr;
  int64_t position_ = 0;
};

class TZbMultipartMixedEncoder {
 public:
  explicit TZbMultipartMixedEncoder(std::chrono::system_clock::time_point created)
      : stream_(created) {}
  TZbMultiPartMixedStream& Stream() { return stream_; }
  // Empties the stream, writes the body part, then one part per attachment in list order.
  void Encode(std::string_view body, const AnsiString& bodyContentType,
              TZbMultiPartMixedAttachments* attachments);

 private:
  TZbMultiPartMixedStream stream_;
};

}  // namespace qx
