// Helper process: adds <count> events "<tag>-<n>" to the log <file>, then waits for them
// to be written.   log_writer_peer <file> <tag> <count>

#include <string>

#include "classlib/runtime/log_file.h"
#include "classlib/runtime/startup.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  zb::InitClassLibrary();
  zb::Ref<zb::ILogFile> log = zb::CreateLogFile(argv[1]);
  int count = std::stoi(argv[3]);
  for (int i = 0; i < count; ++i)
    log->AddEvent(1, "Peer", std::string(argv[2]) + "-" + std::to_string(i), "details");
  log = nullptr;  // waits for the writer
  zb::FiniClassLibrary();
  return 0;
}
