// The raw baseline of the monitor's whole-process benchmark: a minimal client that plays
// recorded frames to a loopback port, one at a time, reading one answer frame after each.
// It uses only the C library.
//
//   raw_frames_client <port> <frames file>
//
// The file starts with the recorded session ID on a line of its own, followed by the
// frames. Every occurrence of that ID is replaced by a fresh one of the same length, so
// that each run opens a session of its own. The answer frames are written to standard
// output as they came. Exit code 0 when every answer arrived.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// A blocking socket: the call returns short only at the end of the stream or on an error.
bool ReadExactly(int fd, char* data, size_t size) {
  return size == 0 || ::recv(fd, data, size, MSG_WAITALL) == ssize_t(size);
}

uint32_t Little(const char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <frames file>\n", argv[0]);
    return 2;
  }
  FILE* f = std::fopen(argv[2], "rb");
  if (!f) return 2;
  std::string content;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
  std::fclose(f);
  size_t eol = content.find('\n');
  if (eol == std::string::npos) return 2;
  std::string oldID = content.substr(0, eol);
  std::string frames = content.substr(eol + 1);

  std::string newID = oldID;
  unsigned long long stamp =
      (unsigned long long)::getpid() << 32 ^ (unsigned long long)std::time(nullptr);
  for (size_t i = newID.size(); i-- > 0 && stamp;) {
    if (std::strchr("0123456789ABCDEFabcdef", newID[i])) {
      newID[i] = "0123456789ABCDEF"[stamp & 15];
      stamp >>= 4;
    }
  }
  for (size_t at = 0; !oldID.empty() && (at = frames.find(oldID, at)) != std::string::npos;
       at += newID.size())
    frames.replace(at, oldID.size(), newID);

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(std::atoi(argv[1])));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 1;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  std::string answer;
  for (size_t at = 0; at + 6 <= frames.size();) {
    size_t size = Little(&frames[at], 2) + Little(&frames[at + 2], 4);
    if (::send(fd, frames.data() + at, size, MSG_NOSIGNAL) != ssize_t(size)) return 1;
    at += size;
    char prefix[6];
    if (!ReadExactly(fd, prefix, 6)) return 1;
    answer.resize(Little(prefix, 2) - 6 + Little(prefix + 2, 4));
    if (!ReadExactly(fd, answer.data(), answer.size())) return 1;
    std::fwrite(prefix, 1, sizeof prefix, stdout);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
  }
  ::close(fd);
  return 0;
}
