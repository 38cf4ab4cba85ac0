/*
 * Runs a throwaway print scheduler for a test and collects what was printed on it. Start makes an
 * object and leaves the work to Launch, which lays out a folder, picks a port, writes the
 * configuration, starts the child, waits until it answers and then points the CUPS server setting
 * at it. Jobs sent afterwards pass through the shell backend, and CompletedJobs pairs its output
 * files with the scheduler's job list by queue and job number. The server setting belongs to the
 * process and not to the object, so one scheduler at a time is the rule.
 */
#include "support/reportwriter/private_cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qx::test {

namespace {

namespace fs = std::filesystem;

// The backend: "qxfile:<folder>/<queue>" makes "<folder>/<queue>-<job>.out" holding the
// data as often as the job's copies say.
constexpr const char* kPrivateCupsBackend =
    "#!/bin/sh\n"
    "[ $# -eq 0 ] && { echo 'direct qxfile \"Unknown\" \"File output\"'; exit 0; }\n"
    "out=\"${DEVICE_URI#qxfile:}-$1.out\"\n"
    "tmp=\"$out.part\"\n"
    "if [ -n \"$6\" ]; then src=\"$6\"; else src=\"$tmp.in\"; cat > \"$src\"; fi\n"
    ": > \"$tmp\"\n"
    "n=\"$4\"; [ -n \"$n\" ] || n=1\n"
    "while [ \"$n\" -gt 0 ]; do cat \"$src\" >> \"$tmp\"; n=$((n-1)); done\n"
    "[ -z \"$6\" ] && rm -f \"$src\"\n"
    "mv \"$tmp\" \"$out\"\n";

// Closes before testing the stream, so that a write that fails only while flushing counts as a
// failure too. The mode is set afterwards because the stream creates the file with the default
// permissions.
bool WritePrivateCupsFile(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out && ::chmod(path.c_str(), mode) == 0;
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. The
// socket is closed again, so the number is a good guess and not a reservation. Returns -1 when a
// step fails.
int FreeLoopbackPortForCupsd() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The probe leaves from 127.0.0.2: from 127.0.0.1 it could be given the scheduler's own port
// as its source port and connect to itself (TCP's simultaneous open), which takes the port
// before the scheduler listens on it.
bool CupsdAccepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  // The source port stays 0 here, so the kernel picks one on 127.0.0.2.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A missing file yields an empty string. CompletedJobs uses that for a job without output, and
// Launch for an error log that was not written.
std::string ReadPrivateCupsFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the job's "sides" and "copies" attributes from the scheduler.
void ReadPrivateCupsJobAttributes(PrivateCupsd::Job& job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  // The host in this URI does not choose the server: the request goes over the default connection,
  // and the scheduler goes by the job number.
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job.id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // cupsDoRequest frees the request, so only the response is left to delete. Without a response
  // the job keeps its defaults, empty sides and 0 copies.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (!response) return;
  if (ipp_attribute_t* a = ippFindAttribute(response, "sides", IPP_TAG_KEYWORD))
    job.sides = ippGetString(a, 0, nullptr);
  if (ipp_attribute_t* a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER))
    job.copies = ippGetInteger(a, 0);
  ippDelete(response);
}

}  // namespace

std::unique_ptr<PrivateCupsd> PrivateCupsd::Start(const std::vector<std::string>& queues,
                                                  std::string& error) {
  // The free port is let go before the scheduler binds it, so another program may take it
  // first: the scheduler then ends at start (or another server answers there). Such a start
  // is retried on a fresh port and folder.
  for (int attempt = 1;; ++attempt) {
    // Each attempt has its own object, so a failed one stops its child and removes its folder
    // before the next begins. The constructor is private, which rules out make_unique.
    std::unique_ptr<PrivateCupsd> d(new PrivateCupsd);
    if (d->Launch(queues, error)) return d;
    // Failures before the child was started, such as a missing cupsd, would only repeat and end
    // the loop at once. Later ones get five attempts in all, and the error text is that of the
    // last.
    if (!d->started_ || attempt == 5) return nullptr;
  }
}

bool PrivateCupsd::Launch(const std::vector<std::string>& queues, std::string& error) {
  queues_ = queues;
  const char* cupsd = "/usr/sbin/cupsd";
  if (::access(cupsd, X_OK) != 0) {
    error = "cupsd is not installed (package cups-daemon)";
    return false;
  }
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/qx-cupsd-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error = "cannot make a temporary folder";
    return false;
  }
  // Stored as soon as the folder exists, so that the destructor removes it whichever later step
  // fails.
  folder_ = pattern;
  ::chmod(folder_.c_str(), 0755);  // the scheduler's helpers run as its own user
  const fs::path root(folder_);
  for (const char* sub : {"conf", "spool", "cache", "state", "temp", "log", "out", "bin/backend"})
    fs::create_directories(root / sub);
  ::chmod((root / "temp").c_str(), 01777);
  std::error_code ec;
  // ServerBin is set to this bin folder below, so cupsd looks here for its helpers as well as its
  // backends; the link brings in the installed ones.
  fs::create_directory_symlink("/usr/lib/cups/daemon", root / "bin/daemon", ec);
  const int port = FreeLoopbackPortForCupsd();
  if (port <= 0) {
    error = "no free loopback port";
    return false;
  }
  server_ = "127.0.0.1:" + std::to_string(port);
  std::string printers;
  // The backend strips "qxfile:" from the device URI and appends the job number: job 7 on queue A
  // ends up in out/A-7.out, the name CompletedJobs looks for.
  for (const std::string& q : queues)
    printers += "<Printer " + q +
                ">\nState Idle\nAccepting Yes\nDeviceURI qxfile:" + (root / "out" / q).string() +
                "\n</Printer>\n";
  // The kept job history without a job limit is what lets CompletedJobs list finished jobs. The
  // backend's mode 0700 matters too: a cupsd running as root runs a backend closed to group and
  // others as root, so it can write to the out folder.
  const bool written =
      WritePrivateCupsFile(root / "conf/cupsd.conf",
                           "Listen " + server_ +
                               "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\n"
                               "Browsing No\nMaxJobs 0\nPreserveJobHistory Yes\n"
                               "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                               "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n"
                               "</Limit>\n</Policy>\n",
                           0644) &&
      WritePrivateCupsFile(root / "conf/cups-files.conf",
                           "FileDevice Yes\nServerRoot " + (root / "conf").string() +
                               "\nServerBin " + (root / "bin").string() + "\nRequestRoot " +
                               (root / "spool").string() + "\nCacheDir " +
                               (root / "cache").string() + "\nStateDir " +
                               (root / "state").string() + "\nTempDir " + (root / "temp").string() +
                               "\nErrorLog " + (root / "log/error_log").string() + "\nAccessLog " +
                               (root / "log/access_log").string() + "\nPageLog " +
                               (root / "log/page_log").string() + "\n",
                           0644) &&
      WritePrivateCupsFile(root / "conf/printers.conf", printers, 0600) &&
      WritePrivateCupsFile(root / "bin/backend/qxfile", kPrivateCupsBackend, 0700);
  if (!written) {
    error = "cannot write the scheduler's configuration";
    return false;
  }
  const std::string conf = (root / "conf/cupsd.conf").string();
  const std::string files = (root / "conf/cups-files.conf").string();
  ChildSpec spec;
  spec.program = cupsd;
  // With -f cupsd stays in the foreground, so the child watched below is the scheduler itself and
  // not a parent that has already exited.
  spec.args = {"-f", "-c", conf, "-s", files};
  spec.ownProcessGroup = true;
  if (cupsd_.Start(spec) != 0) {
    error = "cannot start cupsd";
    return false;
  }
  started_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool up = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Looks for a dead child before probing, because a program that took the port first would
    // answer the probe in its place.
    if (cupsd_.Ended(status)) {
      error = "cupsd ended at start: " + ReadPrivateCupsFile(root / "log/error_log");
      return false;
    }
    if (CupsdAccepts(port)) {
      up = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!up) {
    error = "cupsd did not listen on " + server_;
    return false;
  }
  if (const char* previous = ::getenv("CUPS_SERVER")) {
    hadPreviousServer_ = true;
    previousServer_ = previous;
  }
  ::setenv("CUPS_SERVER", server_.c_str(), 1);
  // The variable serves programs started later; this call serves libcups here, which may have read
  // its server setting already.
  cupsSetServer(server_.c_str());
  // Finding the queues shows that the server on the port is the one configured above. A missing
  // queue fails the launch after started_ was set, so Start tries again.
  for (const std::string& q : queues) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, q.c_str(), nullptr);
    if (!dest) {
      error = "the private scheduler lacks the queue " + q + ": " + cupsLastErrorString();
      return false;
    }
    cupsFreeDests(1, dest);
  }
  return true;
}

PrivateCupsd::~PrivateCupsd() {
  if (!server_.empty()) {
    if (hadPreviousServer_)
      ::setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    else
      ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
  }
  // The scheduler stops before its folder goes, as it would otherwise go on writing there. The
  // error code overload keeps a failed removal from throwing out of the destructor.
  cupsd_.Stop();
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

std::vector<PrivateCupsd::Job> PrivateCupsd::CompletedJobs(size_t count) {
  std::vector<Job> jobs;
  // When the time is up the jobs found so far are returned, so a caller has to check the number it
  // gets.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    jobs.clear();
    bool allWritten = true;
    cups_job_t* list = nullptr;
    // The 0 asks for the jobs of all users. A failed request returns -1, which gives a round
    // without jobs and then another try.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_COMPLETED);
    for (int i = 0; i < n; ++i) {
      Job job;
      job.id = list[i].id;
      job.queue = list[i].dest;
      job.name = list[i].title;
      const fs::path out =
          fs::path(folder_) / "out" / (job.queue + "-" + std::to_string(job.id) + ".out");
      // The backend renames its output into place once it is whole, so a file that exists is
      // complete. A finished job without a file keeps the wait going until the deadline.
      if (!fs::exists(out)) allWritten = false;
      job.data = ReadPrivateCupsFile(out);
      ReadPrivateCupsJobAttributes(job);
      jobs.push_back(std::move(job));
    }
    cupsFreeJobs(n, list);
    if ((jobs.size() >= count && allWritten) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Job numbers rise as jobs are created, so this order is oldest first.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

}  // namespace qx::test
