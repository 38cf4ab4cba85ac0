#include "support/reportwriter/rw_standin_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qx::test {

namespace {

// The file's bytes; what could be read when reading fails (a /proc file of a process that
// ends meanwhile fails with ESRCH).
std::string ReadWholeRWFile(const std::string& file) {
  std::string out;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // Reads until end of file instead of asking for the size first, because /proc files report a
  // size of 0.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

// Directives whose last word is the rest of the line, and how many words come before it.
int RWTextDirectiveWords(const std::string& first) {
  if (first == "connfile-text") return 0;
  if (first == "result") return 3;
  if (first == "error") return 2;
  return -1;
}

// Keeps empty fields: n separators give n + 1 fields, so "a,,b" split at ',' gives "a", "" and
// "b", and an empty line gives one empty field.
std::vector<std::string> SplitRWLine(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == separator) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Lowest byte first whatever the host's byte order: 258 (0x102) becomes 02 01 00 00.
void PutRWInt32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The caller must have checked that four bytes exist from `at` on. The cast through uint8_t keeps
// bytes from 0x80 up from being sign-extended into the higher ones.
uint32_t GetRWInt32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string RWEscape(const std::string& raw) {
  std::string out;
  for (unsigned char c : raw) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Bytes outside printable ASCII, each byte of a UTF-8 sequence included, become \xNN, so
        // the result is plain ASCII on one line.
        if (c < 0x20 || c >= 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

// Reverses RWEscape. Malformed input is tolerated: a lone backslash at the end stays, an unknown
// escape yields its second character, and \x with fewer than two characters after it yields "x".
std::string RWUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<RWDirective> ParseRWScript(const std::string& text) {
  std::vector<RWDirective> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(' ');
    // Only a '#' that is the first non-blank character makes a comment line; later ones belong to
    // the directive.
    if (start == std::string::npos || line[start] == '#') continue;
    RWDirective d;
    size_t pos = start;
    // "once <marker>" is a prefix: the words after it form the directive itself.
    size_t prefix = 0;
    // Takes one word per round until the directive's text is due. "once m result Open R text a  b"
    // sets prefix to 2, so "result" is the lead; once its four words are in, the rest "a  b" is
    // added as one word with its inner blanks kept.
    for (;;) {
      const std::string& lead = d.words.size() > prefix ? d.words[prefix] : std::string();
      int textAfter = lead.empty() ? -1 : RWTextDirectiveWords(lead);
      // Tested before the end-of-line check below, so a directive whose text is missing still gets
      // an empty last word: "connfile-text" alone gives two words.
      if (textAfter >= 0 && int(d.words.size() - prefix) == textAfter + 1) {
        d.words.push_back(RWUnescape(pos < line.size() ? line.substr(pos) : std::string()));
        break;
      }
      if (pos >= line.size()) break;
      size_t end = line.find(' ', pos);
      d.words.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      if (d.words.size() == 1 && d.words[0] == "once") prefix = 2;
      pos = end == std::string::npos ? line.size() : line.find_first_not_of(' ', end);
      if (pos == std::string::npos) pos = line.size();
    }
    out.push_back(std::move(d));
  }
  return out;
}

bool IsRWSecretName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos;
}

std::vector<RWLoggedCall> ReadRWLog(const std::string& file) {
  std::vector<RWLoggedCall> out;
  std::istringstream lines(ReadWholeRWFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields = SplitRWLine(line, '\t');
    if (fields.size() < 2) continue;
    RWLoggedCall call;
    call.pid = pid_t(std::atoi(fields[0].c_str()));
    call.method = fields[1];
    for (size_t i = 2; i < fields.size(); ++i) {
      // Splits at the first two colons only, so a value may hold colons itself: "Path:8:a:b" gives
      // name "Path", type 8 and value "a:b". Fields with fewer than two colons are dropped.
      size_t a = fields[i].find(':');
      size_t b = a == std::string::npos ? a : fields[i].find(':', a + 1);
      if (b == std::string::npos) continue;
      call.params.push_back({fields[i].substr(0, a),
                             std::atoi(fields[i].substr(a + 1, b - a - 1).c_str()),
                             fields[i].substr(b + 1)});
    }
    out.push_back(std::move(call));
  }
  return out;
}

// The parts "ab" and "" give 18 bytes: 8 of header, 4 + 2 for the first and 4 + 0 for the second.
std::string MakeRWMergeContainer(const std::vector<std::string>& parts) {
  std::string out = "RWMG";
  PutRWInt32(out, uint32_t(parts.size()));
  for (const std::string& p : parts) {
    PutRWInt32(out, uint32_t(p.size()));
    out += p;
  }
  return out;
}

// Clears `parts` first; after a false return it may still hold the parts read before the bad spot.
bool ParseRWMergeContainer(const std::string& bytes, std::vector<std::string>& parts) {
  parts.clear();
  if (bytes.size() < 8 || bytes.compare(0, 4, "RWMG") != 0) return false;
  uint32_t count = GetRWInt32(bytes, 4);
  size_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes the end of the bytes, so this subtraction cannot wrap. Comparing what is
    // left, instead of adding `size` to `at`, keeps a huge size from overflowing.
    if (bytes.size() - at < 4) return false;
    uint32_t size = GetRWInt32(bytes, at);
    at += 4;
    if (bytes.size() - at < size) return false;
    parts.push_back(bytes.substr(at, size));
    at += size;
  }
  // Bytes left over after the last part make the container invalid.
  return at == bytes.size();
}

std::vector<std::pair<std::string, std::string>> ReadRWTicket(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(ReadWholeRWFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    // The first '=' ends the field name, so a value may contain more of them. Lines without one
    // are skipped.
    size_t eq = line.find('=');
    if (eq != std::string::npos)
      out.emplace_back(line.substr(0, eq), RWUnescape(line.substr(eq + 1)));
  }
  return out;
}

// Compares neighbouring command-line arguments, which /proc separates with NUL bytes. A zombie's
// cmdline reads as empty, so ended but unreaped processes are found only by RWStandinZombies.
std::vector<pid_t> RWStandinsOfOwner(const std::string& ownerID) {
  std::vector<pid_t> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Process folders have purely numeric names; this skips entries such as "self" and "meminfo".
    if (*end != '\0' || pid <= 0) continue;
    std::vector<std::string> args =
        SplitRWLine(ReadWholeRWFile("/proc/" + std::string(e->d_name) + "/cmdline"), '\0');
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "/owner" && args[i + 1] == ownerID) {
        out.push_back(pid_t(pid));
        break;
      }
  }
  closedir(dir);
  return out;
}

std::vector<pid_t> RWStandinZombies() {
  std::vector<pid_t> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  const pid_t self = getpid();
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    // "pid (comm) state ppid ...": comm may hold blanks, so read from the last ')'.
    std::string stat = ReadWholeRWFile("/proc/" + std::string(e->d_name) + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    // The state is two characters after the ')' and the parent's pid starts four after it, as in
    // "12 (zbRWEngine.exe) Z 7". Shorter content, such as the empty text of a process that just
    // vanished, is skipped.
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    std::string comm = stat.substr(open + 1, close - open - 1);
    char state = stat[close + 2];
    long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    // Matching the prefix matters because Linux cuts comm to 15 characters, which shortens
    // "zbRWDesigner.exe".
    if (state == 'Z' && ppid == self && comm.rfind("zbRW", 0) == 0) out.push_back(pid_t(pid));
  }
  closedir(dir);
  return out;
}

std::string RWHex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift gives an index from 0 to 15 for high bytes too: 0xAF becomes "AF".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace qx::test
