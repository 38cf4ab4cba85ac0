#include "platform/processor_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <new>
#include <string>

namespace zb::platform {
namespace {

// The processor lines of /proc/stat: the file up to "intr", whose line and those after it
// are far longer on a large machine (the whole file where there is no such line).
std::string ReadProcessorLines() {
  std::string text;
  int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t from = text.size() < 4 ? 0 : text.size() - 4;
    text.append(chunk, size_t(n));
    if (text.find("\nintr", from) != std::string::npos) break;
  }
  ::close(fd);
  return text;
}

// The next unsigned number of the text from `at` on, skipping blanks; false at none.
bool NextNumber(std::string_view text, size_t& at, uint64_t& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc()) return false;
  at = size_t(end - text.data());
  return true;
}

}  // namespace

double IdleSecondsIn(std::string_view procStat, const cpu_set_t& allowed, long ticksPerSecond) {
  if (ticksPerSecond <= 0) return -1;
  uint64_t ticks = 0;
  bool found = false;
  size_t line = 0;
  while (line < procStat.size()) {
    size_t end = procStat.find('\n', line);
    if (end == std::string_view::npos) end = procStat.size();
    std::string_view text = procStat.substr(line, end - line);
    line = end + 1;
    // "cpuN user nice system idle iowait ..." (the line "cpu " sums all processors).
    if (text.size() < 4 || text.substr(0, 3) != "cpu" || text[3] < '0' || text[3] > '9') continue;
    size_t at = 3;
    uint64_t cpu = 0, figure = 0, idle = 0;
    if (!NextNumber(text, at, cpu) || cpu >= CPU_SETSIZE || !CPU_ISSET(int(cpu), &allowed))
      continue;
    bool whole = true;
    for (int i = 0; i < 5 && whole; ++i) {
      whole = NextNumber(text, at, figure);
      if (i >= 3) idle += figure;  // idle, then I/O wait
    }
    if (!whole) continue;
    ticks += idle;
    found = true;
  }
  return found ? double(ticks) / double(ticksPerSecond) : -1;
}

double AllowedProcessorsIdleSeconds() noexcept {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  try {
    return IdleSecondsIn(ReadProcessorLines(), allowed, ticksPerSecond);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace zb::platform
