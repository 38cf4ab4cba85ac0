/*
 * Composes and parses mail headers and writes multipart/mixed bodies with base64 attachments. One
 * table of header fields drives clearing, copying, composing and parsing, so these four agree on
 * names and order. For a body, the encoder empties its stream, writes the text part and then one
 * part per attachment; the stream passes the bytes to its sink if one is set and otherwise gathers
 * them in memory. The caller finishes the body with WriteEnd. Content types come from a
 * process-wide table guarded by a mutex.
 */
#include "integrations/email/smtp_message.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"

namespace qx {

namespace {

// A multiple of 3, so a full line needs no padding: 57 / 3 * 4 = 76. Padding can then appear only
// on the last line, which the size formula below relies on.
constexpr size_t kMailBase64LineBytes = 57;  // input bytes of one 76-character line

constexpr const char* kMailDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMailMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes the base64 of n bytes (the last group padded with "=") to out and returns the
// characters written; OpenSSL adds a NUL after them, so out holds one more byte (the next
// line's CR, or a string's own terminator).
size_t WriteBase64Raw(const unsigned char* p, size_t n, char* out) {
  constexpr size_t kPieceBytes = size_t(3) << 20;  // whole groups, well inside an int
  char* start = out;
  for (size_t i = 0; i < n; i += kPieceBytes) {
    // Each piece but the last is a multiple of 3, so no "=" lands in the middle; a piece's
    // trailing NUL is overwritten by the next piece.
    const size_t piece = std::min(kPieceBytes, n - i);
    out += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), p + i, int(piece));
  }
  return size_t(out - start);
}

// The characters EncodeBase64LinesInto writes for n bytes.
size_t Base64LinesSize(size_t n) {
  // Without this, lines would be 0 and lines - 1 would wrap around. For n = 100 there are 2 lines:
  // 102 / 3 * 4 = 136 characters plus 2 for the one CR LF, 138 in all.
  if (n == 0) return 0;
  size_t lines = (n + kMailBase64LineBytes - 1) / kMailBase64LineBytes;
  return (n + 2) / 3 * 4 + (lines - 1) * 2;
}

// Base64 lines of 76 characters joined by CR LF (none after the last); returns the
// characters written (Base64LinesSize).
size_t EncodeBase64LinesInto(const unsigned char* p, size_t n, char* out) {
  char* start = out;
  for (size_t i = 0; i < n; i += kMailBase64LineBytes) {
    // The break goes before each later line. Its CR replaces the NUL that OpenSSL left behind the
    // previous line.
    if (i > 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    out += WriteBase64Raw(p + i, std::min(kMailBase64LineBytes, n - i), out);
  }
  return size_t(out - start);
}

// The header fields in their fixed order with their line names.
struct MailHeaderFieldEntry {
  const char* name;
  AnsiString TZbSMTPClientHeader::*field;
};

// The order here is the order of the composed lines. A field added to the class but not here would
// be left out by Clear, Assign and RawHeaderText, and SetRawHeaderText would not fill it.
constexpr MailHeaderFieldEntry kMailHeaderFields[] = {
    {"From", &TZbSMTPClientHeader::From},
    {"Sender", &TZbSMTPClientHeader::Sender},
    {"To", &TZbSMTPClientHeader::SendTo},
    {"cc", &TZbSMTPClientHeader::cc},
    {"bcc", &TZbSMTPClientHeader::bcc},
    {"Reply-To", &TZbSMTPClientHeader::ReplyTo},
    {"Subject", &TZbSMTPClientHeader::Subject},
    {"Message-ID", &TZbSMTPClientHeader::MessageID},
    {"References", &TZbSMTPClientHeader::References},
    {"Comments", &TZbSMTPClientHeader::Comments},
    {"Date", &TZbSMTPClientHeader::Date},
    {"Content-Type", &TZbSMTPClientHeader::ContentType},
    {"Content-Transfer-Encoding", &TZbSMTPClientHeader::ContentTransferEncoding},
    {"MIME-Version", &TZbSMTPClientHeader::MIMEVersion},
    {"Priority", &TZbSMTPClientHeader::Priority},
    {"Disposition-Notification-To", &TZbSMTPClientHeader::DispositionNotificationTo},
};

// A header value on one line: CR and LF become blanks.
AnsiString MailHeaderValueLine(std::string_view value) {
  AnsiString out(zb::Trim(value));
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

std::vector<AnsiString> SplitMailLines(std::string_view text) {
  std::vector<AnsiString> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair so that it counts as one break: "a\r\n\r\nb" gives "a", ""
    // and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

bool IsMailContinuationLine(const AnsiString& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

AnsiString MailLineName(const AnsiString& line) {
  size_t colon = line.find(':');
  return colon == AnsiString::npos ? AnsiString() : line.substr(0, colon);
}

AnsiString MailLineValue(const AnsiString& line) {
  size_t colon = line.find(':');
  return colon == AnsiString::npos ? AnsiString() : line.substr(colon + 1);
}

// The value of lines[index] with the continuation lines after it; they are removed with it
// when `remove` is set, else index moves past them.
AnsiString TakeMailHeaderValue(std::vector<AnsiString>& lines, size_t& index, bool remove) {
  AnsiString value(zb::Trim(MailLineValue(lines[index])));
  size_t end = index + 1;
  while (end < lines.size() && IsMailContinuationLine(lines[end])) {
    // Trimmed again after joining, so that a field whose first line is empty gets no leading
    // blank: "Subject:" followed by " hello" gives "hello".
    value = AnsiString(zb::Trim(value + " " + AnsiString(zb::Trim(lines[end]))));
    ++end;
  }
  if (remove) {
    lines.erase(lines.begin() + std::ptrdiff_t(index), lines.begin() + std::ptrdiff_t(end));
  } else {
    index = end;
  }
  return value;
}

struct MailContentTypeTable {
  std::mutex lock;
  // Kept apart from types.empty(), so that a missing or empty file is not read again at each
  // lookup.
  bool loaded = false;
  std::map<AnsiString, AnsiString> types;
};

MailContentTypeTable& ContentTypeTable() {
  static MailContentTypeTable table;
  return table;
}

void ReadContentTypesInto(const AnsiString& fileName, std::map<AnsiString, AnsiString>& types) {
  std::ifstream in(fileName);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type, extension;
    if (!(words >> type)) continue;
    type = zb::LowerCase(type);
    while (words >> extension) types.emplace('.' + zb::LowerCase(extension), type);
  }
}

}  // namespace

AnsiString SmtpLocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) throw zb::Exception("Winsock GetHostName failed");
  return name;
}

// Returned without angle brackets; RawHeaderText adds them.
AnsiString NewMessageID() { return zb::GetUniqueID() + "@" + SmtpLocalHostName(); }

AnsiString FormatMailDate(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // The local wall time moved back by the zone's offset (daylight time included); the
  // offset is 0 when the zone cannot be read.
  std::tm local{};
  std::time_t gmtSeconds = seconds;
  if (::localtime_r(&seconds, &local)) {
    long offset = local.tm_gmtoff;  // read first: timegm resets it
    // timegm reads the local wall time as if it were UTC, so the offset must come off again. For
    // 14:07 UTC in a zone one hour ahead, local is 15:07, and 15:07 less 3600 seconds is 14:07.
    gmtSeconds = ::timegm(&local) - offset;
  }
  std::tm gmt{};
  ::gmtime_r(&gmtSeconds, &gmt);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
                kMailDayNames[gmt.tm_wday], gmt.tm_mday, kMailMonthNames[gmt.tm_mon],
                gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  return text;
}

AnsiString EncodeBase64(std::string_view data) {
  AnsiString out((data.size() + 2) / 3 * 4, '\0');
  WriteBase64Raw(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
  return out;
}

AnsiString EncodeBase64Lines(std::string_view data) {
  AnsiString out(Base64LinesSize(data.size()), '\0');
  EncodeBase64LinesInto(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                        out.data());
  return out;
}

void LoadContentTypes(const AnsiString& fileName) {
  // The file is read into a local map before the lock is taken, so lookups in other threads
  // neither wait for the disk nor see a half-filled table.
  std::map<AnsiString, AnsiString> types;
  ReadContentTypesInto(fileName, types);
  MailContentTypeTable& table = ContentTypeTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.types = std::move(types);
  // Set even when the file gave nothing, so a later lookup does not fall back to the system file.
  table.loaded = true;
}

AnsiString ContentTypeOfExtension(std::string_view extension) {
  AnsiString key = zb::LowerCase(zb::Trim(extension));
  if (key.empty() || key[0] != '.') key = "." + key;
  MailContentTypeTable& table = ContentTypeTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!table.loaded) {
    ReadContentTypesInto(kSystemMimeTypesFile, table.types);
    table.loaded = true;
  }
  auto found = table.types.find(key);
  return found == table.types.end() ? AnsiString("application/octet-stream") : found->second;
}

AnsiString MailFileNameOnly(std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  return AnsiString(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

// ---- TZbSMTPClientHeader

TZbSMTPClientHeader::TZbSMTPClientHeader()
    : MessageID("AUTO"), Date("NOW"), ContentType("text/plain"), MIMEVersion("1.0"), Clock([] {
        return std::chrono::system_clock::now();
      }) {}

void TZbSMTPClientHeader::Clear() {
  for (const MailHeaderFieldEntry& f : kMailHeaderFields) (this->*f.field).clear();
  CustomHeaders.clear();
  MIMEVersion = "1.0";
}

void TZbSMTPClientHeader::Assign(const TZbSMTPClientHeader& source) {
  for (const MailHeaderFieldEntry& f : kMailHeaderFields) this->*f.field = source.*f.field;
  CustomHeaders = source.CustomHeaders;
}

AnsiString TZbSMTPClientHeader::RawHeaderText() const {
  AnsiString text;
  for (const MailHeaderFieldEntry& f : kMailHeaderFields) {
    AnsiString value = MailHeaderValueLine(this->*f.field);
    if (value.empty()) continue;
    // The placeholder is replaced only in the local value; the field keeps "AUTO", which is why
    // the next call makes a new ID. An ID set by the caller gets no added brackets.
    if (f.field == &TZbSMTPClientHeader::MessageID && zb::SameText(value, "AUTO"))
      value = '<' + NewMessageID() + '>';
    else if (f.field == &TZbSMTPClientHeader::Date && zb::SameText(value, "NOW"))
      value = FormatMailDate(Clock ? Clock() : std::chrono::system_clock::now());
    text += AnsiString(f.name) + ": " + value + kMailCRLF;
  }
  for (const AnsiString& line : CustomHeaders) {
    size_t colon = line.find(':');
    if (colon == AnsiString::npos) continue;
    AnsiString name = MailHeaderValueLine(line.substr(0, colon));
    AnsiString value = MailHeaderValueLine(line.substr(colon + 1));
    if (name.empty() || value.empty()) continue;
    // The name as stored, with CR and LF made blanks.
    AnsiString storedName = line.substr(0, colon);
    for (char& c : storedName)
      if (c == '\r' || c == '\n') c = ' ';
    text += storedName + ": " + value + kMailCRLF;
  }
  return text;
}

void TZbSMTPClientHeader::SetRawHeaderText(const AnsiString& text) {
  std::vector<AnsiString> lines = SplitMailLines(text);
  for (const MailHeaderFieldEntry& f : kMailHeaderFields) {
    AnsiString& field = this->*f.field;
    field.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
      // Continuation text may look like a header, such as " To: x", and must not be matched as
      // one.
      if (IsMailContinuationLine(lines[i])) continue;
      if (!zb::SameText(zb::Trim(MailLineName(lines[i])), f.name)) continue;
      // Taking the lines out keeps the field from turning up again among the custom headers. Only
      // the first line of a name is taken; a second "To" stays and becomes a custom header.
      field = TakeMailHeaderValue(lines, i, true);
      break;
    }
  }
  CustomHeaders.clear();
  for (size_t i = 0; i < lines.size();) {
    AnsiString name(zb::Trim(MailLineName(lines[i])));
    // Blank lines and lines without a colon are dropped. The step is needed here because the loop
    // header has none; for other lines TakeMailHeaderValue moves i on.
    if (name.empty()) {
      ++i;
      continue;
    }
    CustomHeaders.push_back(name + ": " + TakeMailHeaderValue(lines, i, false));
  }
}

// ---- attachments

void TZbMultiPartMixedAttachment::LoadFromFile(const AnsiString& fileName) {
  // Opened before Data is touched, so a failed open leaves the old content in place.
  zb::TQxFileStream file(fileName, zb::TFileMode::Open(zb::TFileMode::Access::ReadOnly, true));
  Data.SetSize(0);
  Data.CopyFrom(file, 0);
  Data.SetPosition(0);
  FileName = fileName;
  size_t dot = fileName.find_last_of('.');
  size_t slash = fileName.find_last_of("/\\");
  // A dot in a folder name does not count: in "/tmp/v1.2/readme" the last dot is at 7 and the last
  // slash at 9, so there is no extension and the default type applies.
  bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
  ContentType = ContentTypeOfExtension(hasExtension ? fileName.substr(dot) : AnsiString());
}

TZbMultiPartMixedAttachment& TZbMultiPartMixedAttachments::AddNew() {
  items_.push_back(std::make_unique<TZbMultiPartMixedAttachment>());
  return *items_.back();
}

// ---- multipart stream

TZbMultiPartMixedStream::TZbMultiPartMixedStream(std::chrono::system_clock::time_point created) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(created);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(created.time_since_epoch()) % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.2d%.2d%.2d%.2d%.2d%.2d%.3d", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec,
                int(ms.count()));
  // Set once here and untouched by Clear, so the content type may be sent ahead of the parts.
  boundary_ = AnsiString(27, '-') + stamp;
  contentType_ = "multipart/mixed; boundary=\"" + boundary_ + "\"";
}

void TZbMultiPartMixedStream::Put(std::string_view bytes) {
  if (sink_)
    sink_->Put(bytes);
  else
    memory_.append(bytes);
  // Counted for the sink as well as for memory, because WritePartPrefix tells the first part by
  // position_.
  position_ += int64_t(bytes.size());
}

void TZbMultiPartMixedStream::PutClean(std::string_view bytes) {
  if (sink_)
    sink_->PutClean(bytes);
  else
    memory_.append(bytes);
  position_ += int64_t(bytes.size());
}

void TZbMultiPartMixedStream::Clear() {
  memory_.clear();
  position_ = 0;
}

void TZbMultiPartMixedStream::WritePartPrefix() {
  // Position 0 marks the first part, which gets the preamble. Later parts need the CR LF because
  // it belongs to the MIME delimiter and not to the preceding part's content.
  if (position_ == 0)
    Put("\r\nThis is a multi-part message in MIME format.\r\n\r\n");
  else
    Put(kMailCRLF);
  Put("--" + boundary_ + kMailCRLF);
}

void TZbMultiPartMixedStream::WriteBodyPart(const AnsiString& contentType, std::string_view text) {
  WritePartPrefix();
  Put("Content-Type: " + contentType + kMailCRLF + kMailCRLF);
  Put(text);
}

void TZbMultiPartMixedStream::WriteAttachment(const AnsiString& fileName,
                                              const AnsiString& contentType, zb::TStream& data) {
  AnsiString name = MailFileNameOnly(fileName);
  WritePartPrefix();
  Put("Content-Type: " + contentType + "; name=\"" + name + "\"\r\n" +
      "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; filename=\"" +
      name + "\"\r\n\r\n");
  // Whole lines per chunk, so chunks join with a plain line break. The lines are in wire
  // form already (CR LF ends, no line starts with ".").
  constexpr size_t kChunkBytes = kMailBase64LineBytes * 1024;
  // One full chunk is 57 * 1024 = 58368 bytes and encodes to 1024 * 76 + 1023 * 2 = 79870
  // characters; the 2 more are for the CR LF in front of later chunks.
  std::string encoded(Base64LinesSize(kChunkBytes) + 2, '\0');
  // A memory stream is encoded where it lies; any other is read chunk by chunk.
  auto* memory = dynamic_cast<zb::TQxBasicHeapMemoryStream*>(&data);
  std::string chunk(memory ? 0 : kChunkBytes, '\0');
  const int64_t size = data.Size();
  data.SetPosition(0);
  bool first = true;
  for (int64_t offset = 0;;) {
    size_t got = 0;
    const char* bytes = chunk.data();
    if (memory) {
      got = size_t(std::min<int64_t>(int64_t(kChunkBytes), size - offset));
      bytes = reinterpret_cast<const char*>(memory->Memory()) + offset;
      offset += int64_t(got);
    } else {
      // Read may return less than asked for. The chunk must be filled anyway, as a short one would
      // put a short, possibly padded line in the middle and end the loop below.
      while (got < kChunkBytes) {
        size_t n = data.Read(chunk.data() + got, kChunkBytes - got);
        if (n == 0) break;
        got += n;
      }
    }
    // Reached with no data at all, or when the size is an exact multiple of the chunk and the last
    // round was full.
    if (got == 0) break;
    size_t length = 0;
    if (!first) {
      encoded[0] = '\r';
      encoded[1] = '\n';
      length = 2;
    }
    first = false;
    length += EncodeBase64LinesInto(reinterpret_cast<const unsigned char*>(bytes), got,
                                    encoded.data() + length);
    PutClean(std::string_view(encoded.data(), length));
    // A short chunk is the last. With 100000 bytes the rounds take 58368 and 41632, and the second
    // ends here.
    if (got < kChunkBytes) break;
  }
  Put(kMailCRLF);
}

// The trailing "--" marks the final boundary, so no part may follow until Clear.
void TZbMultiPartMixedStream::WriteEnd() { Put("\r\n--" + boundary_ + "--\r\n"); }

void TZbMultipartMixedEncoder::Encode(std::string_view body, const AnsiString& bodyContentType,
                                      TZbMultiPartMixedAttachments* attachments) {
  // Resets the position so that the body part starts with the preamble again, even when the
  // encoder is reused.
  stream_.Clear();
  stream_.WriteBodyPart(bodyContentType, body);
  if (!attachments) return;
  for (int32_t i = 0; i < attachments->Count(); ++i) {
    TZbMultiPartMixedAttachment& a = attachments->Item(i);
    stream_.WriteAttachment(a.FileName, a.ContentType, a.Data);
  }
}

}  // namespace qx
