// A child process for the process tests.
//   process_child_peer stderr <bytes> <exit code>  writes that many bytes to its error output
//   process_child_peer record <file> [args...]       writes its working folder, its arguments
//                                                    and its open descriptors to the file
//   process_child_peer block                         waits until it is killed
//   process_child_peer stubborn <fifo>               ignores SIGTERM, says "ready" on the fifo,
//                                                    then waits until it is killed
// The record file may be a fifo: the test then reads it to wait for the child.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "stderr") == 0) {
    long n = std::atol(argv[2]);
    std::string chunk;
    for (long i = 0; i < n; ++i) chunk += char('a' + i % 26);
    size_t done = 0;
    while (done < chunk.size()) {
      ssize_t w = write(2, chunk.data() + done, chunk.size() - done);
      if (w <= 0) return 99;
      done += size_t(w);
    }
    return std::atoi(argv[3]);
  }
  if (argc >= 3 && std::strcmp(argv[1], "record") == 0) {
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 98;
    char cwd[4096];
    std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (int i = 3; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
      int self = dirfd(d);
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == self) continue;
        // The recording file itself is not inherited.
        char link[4096] = {};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 && std::strstr(link, argv[2]))
          continue;
        fds += std::string(e->d_name) + " ";
      }
      closedir(d);
    }
    std::fprintf(f, "fds=%s\n", fds.c_str());
    return std::fclose(f) == 0 ? 0 : 97;
  }
  if (argc >= 3 && std::strcmp(argv[1], "stubborn") == 0) {
    signal(SIGTERM, SIG_IGN);
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 96;
    std::fputs("ready\n", f);
    std::fclose(f);
    for (;;) pause();
  }
  if (argc >= 2 && std::strcmp(argv[1], "block") == 0) {
    for (;;) pause();
  }
  return 2;
}
