/*
 * Reads an xBase table into memory and writes single records back to the file. Open and Create
 * both end in ReadLocked, which checks the header against the file and fills the members; Text,
 * Deleted and View then work from that copy without touching the file. Update and Append encode
 * the new bytes first, take an exclusive lock, compare the header on disk with the copy, write,
 * and change the copy last. Record numbers are zero-based positions in records_, and a record
 * starts with its deletion flag byte.
 */
#include "platform/xbase/xbase_table.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace zb::platform {
namespace {

constexpr uint8_t kXBaseFieldEnd = 0x0D;
constexpr uint8_t kXBaseFileEnd = 0x1A;
// Zero bytes that Create puts after the field list's end mark in a version 0x30 table; they count
// as part of the header length.
constexpr size_t kXBaseVfpBacklink = 263;

struct XBaseCodePageName {
  uint8_t mark;
  const char* name;
};
// Code-page marks of header byte 29; 0x03 is the process code page itself.
constexpr XBaseCodePageName kXBaseCodePages[] = {
    {0x01, "CP437"},        {0x02, "CP850"},        {0x03, "WINDOWS-1252"}, {0x64, "CP852"},
    {0x65, "CP866"},        {0x66, "CP865"},        {0x67, "CP861"},        {0x7D, "WINDOWS-1255"},
    {0x7E, "WINDOWS-1256"}, {0xC8, "WINDOWS-1250"}, {0xC9, "WINDOWS-1251"}, {0xCB, "WINDOWS-1253"},
};

// The iconv name of a code-page mark; null when texts pass unchanged (Windows-1252, no mark
// or one we do not know).
const char* XBaseCharsetOf(uint8_t mark) {
  for (const XBaseCodePageName& c : kXBaseCodePages)
    if (c.mark == mark) return mark == 0x03 ? nullptr : c.name;
  return nullptr;
}

// Converts through iconv; bytes that have no counterpart become '?'.
std::string XBaseConvert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  // Without a converter the text is passed on unchanged instead of failing the read or write.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  // Four output bytes per input byte plus four leave ample room for a conversion between the
  // single-byte code pages of the table above.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // On an error iconv leaves the pointers at the byte it could not convert, so the loop writes
    // '?' for that byte, steps over it and goes on with the rest.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    if (outLeft == 0) break;
    *outPtr++ = '?';  // EILSEQ or EINVAL: one unconvertible byte
    --outLeft;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Numbers in the header are little-endian whatever the machine's own order: the bytes 0x61 0x01
// give 0x0161, which is 353.
uint16_t XBaseGet16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t XBaseGet32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void XBasePut16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void XBasePut32(char* p, uint32_t v) {
  XBasePut16(p, v & 0xFFFF);
  XBasePut16(p + 2, v >> 16);
}

// Whether a header read from the file has the layout the table was read with.
bool XBaseSameLayout(const char* head, uint16_t headerLength, uint16_t recordLength) {
  const auto* h = reinterpret_cast<const unsigned char*>(head);
  return XBaseGet16(h + 8) == headerLength && XBaseGet16(h + 10) == recordLength;
}
uint32_t XBaseCountOf(const char* head) {
  return XBaseGet32(reinterpret_cast<const unsigned char*>(head) + 4);
}

// Header bytes 1-3: the date of the last change (years since 1900, month, day).
void XBaseStampDate(char* header) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_year already counts from 1900, so 2024 is stored as 124; tm_mon counts from 0 and needs the
  // 1 added.
  header[1] = static_cast<char>(local.tm_year);
  header[2] = static_cast<char>(local.tm_mon + 1);
  header[3] = static_cast<char>(local.tm_mday);
}

// A whole-file lock of the open file description: conflicts with every other process's
// POSIX locks on the file and is not dropped when another descriptor of ours closes.
class XBaseFileLock {
 public:
  XBaseFileLock(int fd, bool exclusive, const std::string& path) : fd_(fd) {
    // The zeroed start and length make the lock cover the file from its first byte to whatever its
    // end becomes, so records appended later are covered too. Locks of an open file description
    // also require l_pid to be 0.
    struct flock fl {};
    fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    // Waits until the lock is granted; a signal only restarts the wait. An exclusive lock needs a
    // descriptor open for writing, so on a table opened read-only this throws, and Update and
    // Append fail before they write.
    while (fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) throw XBaseError(path + ": cannot lock the file: " + strerror(errno));
    }
  }
  ~XBaseFileLock() {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd_, F_OFD_SETLK, &fl);
  }
  XBaseFileLock(const XBaseFileLock&) = delete;
  XBaseFileLock& operator=(const XBaseFileLock&) = delete;

 private:
  int fd_;
};

// Fills the whole buffer or throws. A short read is continued where it stopped, and reaching the
// end of the file early counts as an error. pread leaves the descriptor's file position alone.
void XBaseReadAt(int fd, char* buffer, size_t size, off_t at, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw XBaseError(path + ": cannot read the file");
    done += static_cast<size_t>(n);
  }
}

void XBaseWriteAt(int fd, const char* buffer, size_t size, off_t at, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    // A short write is continued with the remaining bytes; an error partway leaves the bytes
    // already written in the file.
    const ssize_t n = pwrite(fd, buffer + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw XBaseError(path + ": cannot write the file: " + strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// NUL bytes count as padding at the right end, as blanks do; XBaseTrim removes only blanks at the
// left.
std::string_view XBaseTrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}
std::string_view XBaseTrim(std::string_view s) {
  s = XBaseTrimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

bool XBaseIsMemoType(char type) { return type == 'M' || type == 'G' || type == 'P' || type == 'B'; }

}  // namespace

XBaseFieldDef ParseXBaseFieldDef(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t semi = text.find(';', start);
    // The last part has no semicolon after it and runs to the end of the text. A trailing
    // semicolon therefore yields a fifth, empty part, and the definition is refused.
    parts.emplace_back(text.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  // Gives -1 for anything but one to three digits within max. The digit limit is tested before
  // stoi, which therefore cannot overflow.
  const auto number = [&](const std::string& s, int max) {
    if (s.empty() || s.size() > 3 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return -1;
    const int v = std::stoi(s);
    return v > max ? -1 : v;
  };
  // The length must be 1 to 254 and the decimals 0 to 15; "NAME;C;0;0" fails because its length is
  // below 1.
  if (parts.size() != 4 || parts[0].empty() || parts[0].size() > 10 || parts[1].size() != 1 ||
      number(parts[2], 254) < 1 || number(parts[3], 15) < 0)
    throw XBaseError("Invalid field definition \"" + std::string(text) + "\"");
  for (char c : parts[0])
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw XBaseError("Invalid field definition \"" + std::string(text) + "\"");
  return {parts[0], parts[1][0], static_cast<uint8_t>(number(parts[2], 254)),
          static_cast<uint8_t>(number(parts[3], 15))};
}

XBaseTable::~XBaseTable() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<XBaseTable> XBaseTable::Open(const std::string& path) {
  std::unique_ptr<XBaseTable> t(new XBaseTable);
  t->path_ = path;
  t->fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  // A file that may not be written is still opened for reading. O_NOFOLLOW refuses a path whose
  // last component is a symbolic link.
  if (t->fd_ < 0 && (errno == EACCES || errno == EROFS))
    t->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (t->fd_ < 0) throw XBaseError(path + ": cannot open the file: " + strerror(errno));
  // When the checks throw, t is destroyed and its destructor closes the descriptor.
  t->Refresh();
  return t;
}

std::unique_ptr<XBaseTable> XBaseTable::Create(const std::string& path,
                                               const std::vector<XBaseFieldDef>& fields,
                                               uint8_t version, uint8_t codePage) {
  if (fields.empty()) throw XBaseError(path + ": a table needs fields");
  std::string header(32, '\0');
  // Starts at 1 because the deletion flag takes the record's first byte. Fields of 10 and 8 bytes
  // get the offsets 1 and 11, and the final value, 19, is the record length.
  uint32_t offset = 1;
  for (const XBaseFieldDef& f : fields) {
    if (f.name.empty() || f.name.size() > 10 || f.length == 0 || (f.type == 'D' && f.length != 8) ||
        (f.type == 'L' && f.length != 1))
      throw XBaseError(path + ": invalid field " + f.name);
    std::string d(32, '\0');
    // The name has at most 10 bytes, so at least one zero byte follows it in the 11-byte name
    // area.
    std::memcpy(d.data(), f.name.data(), f.name.size());
    d[11] = f.type;
    XBasePut32(d.data() + 12, offset);
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    header += d;
    offset += f.length;
  }
  header += static_cast<char>(kXBaseFieldEnd);
  if (version == 0x30) header.append(kXBaseVfpBacklink, '\0');
  // The record length, flag byte included, must fit the header's 16-bit number.
  if (offset > 0xFFFF) throw XBaseError(path + ": the record is too long");
  header[0] = static_cast<char>(version);
  XBaseStampDate(header.data());
  // Taken before the end-of-file mark is added, since records start right at this length. Two
  // fields in version 0x03 give 32 + 2 * 32 + 1 = 97; version 0x30 adds 263 and gives 360.
  XBasePut16(header.data() + 8, static_cast<uint32_t>(header.size()));
  XBasePut16(header.data() + 10, offset);
  header[29] = static_cast<char>(codePage);
  header += static_cast<char>(kXBaseFileEnd);

  // O_EXCL makes the call fail when the path exists, so an existing table is never overwritten.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw XBaseError(path + ": cannot create the file: " + strerror(errno));
  std::unique_ptr<XBaseTable> t(new XBaseTable);
  t->path_ = path;
  t->fd_ = fd;
  {
    XBaseFileLock lock(fd, true, path);
    XBaseWriteAt(fd, header.data(), header.size(), 0, path);
    // The members are filled by reading the new file back, so a created table passes the same
    // checks as an opened one.
    t->ReadLocked();
  }
  return t;
}

void XBaseTable::Refresh() {
  XBaseFileLock lock(fd_, false, path_);
  ReadLocked();
}

// The caller must hold a lock on the file, or the header and the records could come from different
// moments. Everything is read into locals and the members are assigned only after the last check,
// so a failure leaves the earlier content in place.
void XBaseTable::ReadLocked() {
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw XBaseError(path_ + ": cannot read the file");
  const size_t size = static_cast<size_t>(st.st_size);
  if (size < 32) throw XBaseError(path_ + ": not an xBase table (the file is too short)");
  unsigned char head[32];
  XBaseReadAt(fd_, reinterpret_cast<char*>(head), 32, 0, path_);
  const uint16_t headerLength = XBaseGet16(head + 8);
  const uint16_t recordLength = XBaseGet16(head + 10);
  const size_t count = XBaseGet32(head + 4);
  // 33 is the 32-byte fixed part plus the end mark of the field list.
  if (headerLength < 33 || headerLength > size)
    throw XBaseError(path_ + ": invalid header length " + std::to_string(headerLength));
  std::string header(headerLength, '\0');
  XBaseReadAt(fd_, header.data(), headerLength, 0, path_);
  std::vector<XBaseField> fields;
  size_t pos = 32;
  uint32_t offset = 0;
  bool ended = false;
  for (; pos < headerLength; pos += 32) {
    // The end mark stands where the next 32-byte field entry would begin. What follows it inside
    // the header is skipped, because records are located by the header length.
    if (static_cast<uint8_t>(header[pos]) == kXBaseFieldEnd) {
      ended = true;
      break;
    }
    if (pos + 32 > headerLength) break;
    const char* d = header.data() + pos;
    XBaseField f;
    f.def.name.assign(d, strnlen(d, 11));
    f.def.type = d[11];
    f.def.length = static_cast<uint8_t>(d[16]);
    f.def.decimals = static_cast<uint8_t>(d[17]);
    // Offsets are summed from the field lengths, not taken from the entry's own offset bytes, and
    // leave out the flag byte: fields of 10 and 8 bytes get 0 and 10.
    f.offset = offset;
    offset += f.def.length;
    fields.push_back(std::move(f));
  }
  if (!ended || fields.empty()) throw XBaseError(path_ + ": invalid field list in the header");
  // The 1 is the deletion flag byte. This check also rules out a record length of 0 before the
  // division below.
  if (offset + 1 != recordLength)
    throw XBaseError(path_ + ": the record length " + std::to_string(recordLength) +
                     " does not match the fields");
  // Dividing avoids an overflow in count * recordLength. With a 97-byte header and 19-byte
  // records, a file of 155 bytes holds (155 - 97) / 19 = 3 records; the byte left over, such as an
  // end mark, does no harm.
  if (count > (size - headerLength) / recordLength)
    throw XBaseError(path_ + ": the record count " + std::to_string(count) +
                     " runs past the end of the file");
  std::string records(count * recordLength, '\0');
  if (!records.empty()) XBaseReadAt(fd_, records.data(), records.size(), headerLength, path_);
  version_ = head[0];
  codePage_ = head[29];
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  count_ = count;
  fields_ = std::move(fields);
  records_ = std::move(records);
}

// The first match wins when two fields have the same name.
int XBaseTable::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& n = fields_[i].def.name;
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return static_cast<int>(i);
  }
  return -1;
}

// A record number past the end gives false, not an error.
bool XBaseTable::Deleted(size_t record) const {
  return record < count_ && records_[record * recordLength_] == '*';
}

std::string XBaseTable::Text(size_t record, int field) const {
  if (record >= count_ || field < 0 || static_cast<size_t>(field) >= fields_.size())
    throw XBaseError(path_ + ": no such record or field");
  const XBaseField& f = fields_[static_cast<size_t>(field)];
  // The 1 steps over the flag byte. With 19-byte records, the field at offset 10 of record 2
  // starts at 2 * 19 + 1 + 10 = 49.
  const std::string_view raw(records_.data() + record * recordLength_ + 1 + f.offset, f.def.length);
  switch (f.def.type) {
    case 'C': {
      // Padding is removed before the conversion, while the text is still in the file's code page.
      const std::string_view t = XBaseTrimRight(raw);
      if (const char* cs = XBaseCharsetOf(codePage_)) return XBaseConvert("WINDOWS-1252", cs, t);
      return std::string(t);
    }
    case 'N':
    case 'F':
    case 'L':
    case 'D':
      return std::string(XBaseTrim(raw));
    default:
      return std::string(raw);
  }
}

// Writes one field into a record buffer, which must hold recordLength_ bytes; the file and the
// members are not touched.
void XBaseTable::EncodeField(std::string& record, const XBaseField& field,
                             std::string_view text) const {
  char* out = record.data() + 1 + field.offset;
  const size_t width = field.def.length;
  std::string value;
  switch (field.def.type) {
    case 'C':
      value = XBaseCharsetOf(codePage_)
                  ? XBaseConvert(XBaseCharsetOf(codePage_), "WINDOWS-1252", text)
                  : std::string(text);
      // Cut after the conversion, so the width is measured in bytes of the file's code page.
      value.resize(std::min(value.size(), width));
      value.append(width - value.size(), ' ');
      break;
    case 'N':
    case 'F':
      value = std::string(XBaseTrim(text));
      // A number that is too wide is refused, not cut, because losing digits would change its
      // value. In a field of width 8, "12.50" gets three blanks in front.
      if (value.size() > width)
        throw XBaseError(path_ + ": the number " + value + " is wider than field " +
                         field.def.name);
      value.insert(0, width - value.size(), ' ');
      break;
    case 'D':
      value = std::string(XBaseTrim(text));
      // An empty text is stored as eight blanks, which Text gives back as an empty string.
      if (value.empty()) value.assign(8, ' ');
      if (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](char c) {
            return c == ' ' || (c >= '0' && c <= '9');
          }))
        throw XBaseError(path_ + ": invalid date \"" + std::string(text) + "\" for field " +
                         field.def.name);
      break;
    case 'L':
      value.assign(1, text.empty() ? ' ' : text.front());
      break;
    default:
      // A memo field's bytes belong to contents kept outside this table's records, so no text is
      // accepted for it.
      if (XBaseIsMemoType(field.def.type))
        throw XBaseError(path_ + ": memo field " + field.def.name + " cannot be written");
      value = std::string(text.substr(0, width));
      value.append(width - value.size(), ' ');
      break;
  }
  std::memcpy(out, value.data(), width);
}

// Values are applied in the order given, so a field named twice keeps the last one. Callers pass a
// private buffer, so a value refused halfway leaves the table unchanged.
void XBaseTable::EncodeFields(std::string& record,
                              const std::vector<std::pair<int, std::string>>& values) const {
  for (const auto& [field, text] : values) {
    if (field < 0 || static_cast<size_t>(field) >= fields_.size())
      throw XBaseError(path_ + ": no such field");
    EncodeField(record, fields_[static_cast<size_t>(field)], text);
  }
}

void XBaseTable::Update(size_t record, const std::vector<std::pair<int, std::string>>& values) {
  if (record >= count_) throw XBaseError(path_ + ": no record " + std::to_string(record));
  std::string bytes = records_.substr(record * recordLength_, recordLength_);
  // Encoded before the lock is taken, so an invalid value fails before the file is touched and
  // other processes do not wait for the conversion.
  EncodeFields(bytes, values);
  XBaseFileLock lock(fd_, true, path_);
  char head[32];
  XBaseReadAt(fd_, head, 32, 0, path_);
  // Another process may have rewritten the file since it was read. With another header or record
  // length the position computed below would hit the wrong bytes, and a smaller count may mean
  // that the record is gone.
  if (!XBaseSameLayout(head, headerLength_, recordLength_) || XBaseCountOf(head) <= record)
    throw XBaseError(path_ + ": the table changed its layout; record " + std::to_string(record) +
                     " not written");
  // With a 97-byte header and 19-byte records, record 2 is written at 97 + 2 * 19 = 135.
  XBaseWriteAt(fd_, bytes.data(), bytes.size(),
               static_cast<off_t>(headerLength_ + record * recordLength_), path_);
  XBaseStampDate(head);
  // Only the three date bytes are written; the record count stays as it is.
  XBaseWriteAt(fd_, head + 1, 3, 1, path_);
  // The copy in memory changes only after both writes have succeeded.
  records_.replace(record * recordLength_, recordLength_, bytes);
}

size_t XBaseTable::Append(const std::vector<std::pair<int, std::string>>& values) {
  // The blank in the first byte marks the record as not deleted.
  std::string bytes(recordLength_, ' ');
  // Memo fields cannot be set through values, so they start as zero bytes instead of blanks.
  for (const XBaseField& f : fields_)
    if (XBaseIsMemoType(f.def.type)) std::memset(bytes.data() + 1 + f.offset, 0, f.def.length);
  EncodeFields(bytes, values);
  XBaseFileLock lock(fd_, true, path_);
  char head[32];
  XBaseReadAt(fd_, head, 32, 0, path_);
  // A count that differs from ours means the file has changed since it was read. If we hold 3
  // records and the file has 5, the re-read sets count_ to 5 and the new record becomes number 5.
  if (!XBaseSameLayout(head, headerLength_, recordLength_) || XBaseCountOf(head) != count_) {
    ReadLocked();  // takes in what others appended and checks the file again
    XBaseReadAt(fd_, head, 32, 0, path_);
  }
  const size_t record = count_;
  if (record >= 0xFFFFFFFFu) throw XBaseError(path_ + ": the table is full");
  // The old end mark lies where the new record starts and is overwritten, so a new mark goes out
  // together with the record.
  bytes.push_back(static_cast<char>(kXBaseFileEnd));
  XBaseWriteAt(fd_, bytes.data(), bytes.size(),
               static_cast<off_t>(headerLength_ + record * recordLength_), path_);
  bytes.pop_back();
  XBaseStampDate(head);
  XBasePut32(head + 4, static_cast<uint32_t>(record + 1));
  // Writes header bytes 1 to 7, the date and the count, after the record itself. If the record's
  // write fails, the count on disk still leaves the new record out.
  XBaseWriteAt(fd_, head + 1, 7, 1, path_);
  // The end mark was taken off again above, so records_ keeps its size of count_ * recordLength_.
  records_ += bytes;
  count_ = record + 1;
  return record;
}

// Works on the copy in memory without a lock, so changes by other processes show only after a
// re-read. Both callbacks receive record numbers, not positions in the result.
std::vector<size_t> XBaseTable::View(const std::function<bool(size_t)>& filter,
                                     const std::function<bool(size_t, size_t)>& less) const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < count_; ++i)
    if (!Deleted(i) && (!filter || filter(i))) rows.push_back(i);
  // `less` must be a strict ordering that gives false for equal records; equal ones then stay in
  // file order.
  if (less) std::stable_sort(rows.begin(), rows.end(), less);
  return rows;
}

}  // namespace zb::platform
