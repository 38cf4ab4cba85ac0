// The monitor's figures on loopback against the test broker: the -login command (a new
// client, connect, handshake, login, logout) for encryption types 0 and 2, -runfile
// replaying 100,000 recorded requests (requests per second), and the built program running
// -users as a whole process. Baselines in the same run: a raw TCP connect and close, a raw
// TLS handshake against the same broker, 100,000 raw frame round trips of the recorded
// request's size, and a minimal process (raw_frames_client) playing the frames of -users.
// -tasks-waiting, which touches no network, runs as a whole process too, against a minimal
// C++ program (one_line_program) that links OpenSSL and zlib as the monitor does and prints
// the same line: the difference is the monitor's own start and end; and against the same
// program linked the usual way (one_line_program_shared: both shared libraries loaded at
// start). The process benchmarks
// also count the CPU time of the processes they start (child_cpu_ms, per run).
// The two -users process benchmarks need the program's fixed console port 9504 free on the
// machine; they stop with an error when it is taken.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

// The benchmarks link the product libraries only; the broker's source comes along here.
#include "monitor/monitor_fixture.h"
#include "support/run_program.h"
#include "support/transport/port_forwarder.h"
#include "support/transport/test_broker.h"
#include "transport/frame_codec.h"
#include "transport/session.h"
#include "transport/transport_startup.h"

namespace qx::monitor::test::monitor_bench {

using qx::test::ProgramOutput;
using qx::test::RunForOutput;

constexpr int kRecords = 100000;

void StartTransport() {
  static const bool started = [] {
    ::signal(SIGPIPE, SIG_IGN);  // the raw TLS baseline writes with plain send()
    qx::InitTransport();
    return true;
  }();
  (void)started;
}

struct Bench {
  Bench() {
    StartTransport();
    options.brokerPort = options.relayPort = std::to_string(broker.Port());
    options.certificateFile = certificate.CertificateFile();
    RegisterMonitorCommandHandlers(table, options);
  }
  std::string Run(const std::vector<zb::AnsiString>& args) {
    std::ostringstream out;
    DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues(args), out}, table);
    return out.str();
  }
  TestCertificate certificate;
  TestBroker broker{&certificate};
  MonitorOptions options;
  MonitorCommandTable table;
};

bool IsNumberLine(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == s.size() - 1;
}

void BM_LoginCommand(benchmark::State& state) {
  Bench b;
  const char* hostSwitch = state.range(0) == 2 ? "-rr" : "-rb";
  for (auto _ : state) {
    std::string out =
        b.Run({"-login", hostSwitch, "127.0.0.1", "-username", "u", "-password", "p"});
    if (!IsNumberLine(out)) state.SkipWithError(out.c_str());
  }
}
BENCHMARK(BM_LoginCommand)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

sockaddr_in Loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(uint16_t(port));
  return sa;
}

// A listening socket on a loopback port the system chose; sa gets its address.
int LoopbackListener(sockaddr_in& sa) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sa = Loopback(0);
  ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener, SOMAXCONN);
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  return listener;
}

// Baseline of type 0: a TCP connection opened and closed on loopback.
void BM_RawConnectClose(benchmark::State& state) {
  sockaddr_in sa;
  int listener = LoopbackListener(sa);
  std::thread acceptor([listener] {
    for (;;) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      ::close(fd);
    }
  });
  for (auto _ : state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::close(fd);
  }
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  acceptor.join();
}
BENCHMARK(BM_RawConnectClose)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline of type 2: two TLS handshakes (the relay's two connections) against the broker.
void BM_RawTlsHandshakes(benchmark::State& state) {
  Bench b;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, b.certificate.CertificateFile().c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  sockaddr_in sa = Loopback(b.broker.Port());
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_connect(ssl) != 1) state.SkipWithError("TLS handshake failed");
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }
  SSL_CTX_free(ctx);
}
BENCHMARK(BM_RawTlsHandshakes)->Unit(benchmark::kMillisecond)->UseRealTime();

// kRecords requests of the first hand-made record, one after another.
std::string RecordFile() {
  std::string content;
  for (int i = 0; i < kRecords; ++i) content += kRecord1;
  return content;
}

void BM_ReplayRecordedRequests(benchmark::State& state) {
  Bench b;
  TempFile file(RecordFile());
  for (auto _ : state) {
    std::string out = b.Run({"-runfile", file.Path(), "-rb", "127.0.0.1"});
    if (!IsNumberLine(out)) state.SkipWithError(out.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReplayRecordedRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

bool ReadExactly(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Baseline of the replay: kRecords round trips of a frame of the record's size to an
// echoing thread over loopback TCP.
void BM_RawFrameRoundTrips(benchmark::State& state) {
  std::string body = kRecord1.substr(4);
  std::string frame = qx::EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  sockaddr_in sa;
  int listener = LoopbackListener(sa);
  std::thread echo([listener, size = frame.size()] {
    int fd = ::accept(listener, nullptr, nullptr);
    std::string buf(size, '\0');
    while (ReadExactly(fd, buf.data(), size)) ::send(fd, buf.data(), size, MSG_NOSIGNAL);
    ::close(fd);
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string back(frame.size(), '\0');
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      ReadExactly(fd, back.data(), back.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  echo.join();
  ::close(listener);
}
BENCHMARK(BM_RawFrameRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU time (user and system) of the ended child processes so far, in milliseconds.
double ChildCpuMilliseconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Counts the CPU time of the processes a benchmark's loop started, per run: unlike the real
// time, it hardly grows when other work keeps the machine's cores busy.
struct ChildCpu {
  explicit ChildCpu(benchmark::State& s) : state(s), start(ChildCpuMilliseconds()) {}
  ~ChildCpu() {
    if (state.iterations() > 0)
      state.counters["child_cpu_ms"] =
          (ChildCpuMilliseconds() - start) / double(state.iterations());
  }
  benchmark::State& state;
  double start;
};

// The broker with the status answer of -users, reached on the program's fixed console port.
struct UsersBench {
  UsersBench() {
    StartTransport();
    broker.SetReply(
        "RBController.GetUsersPoolStatus",
        BrokerReply::Value(
            "Result", zb::Variant(UsersPool({zb::Variant(1), zb::Variant(0), zb::Variant(4)}))));
    forwarding = console.Start(9504, broker.Port());
  }
  bool Ready(benchmark::State& state) {
    if (!forwarding) state.SkipWithError("port 9504 is taken by another program");
    return forwarding;
  }
  TestBroker broker;
  qx::test::PortForwarder console;
  bool forwarding = false;
};

const std::vector<std::string> kUsersArgs = {"-users", "-rb",       "127.0.0.1", "-username",
                                             "admin",  "-password", "pw"};

void BM_UsersCommandProcess(benchmark::State& state) {
  UsersBench b;
  if (!b.Ready(state)) return;
  ChildCpu cpu(state);
  for (auto _ : state) {
    ProgramOutput run = RunForOutput(QX_BENCH_BIN_DIR "/QuintaraMonitor", kUsersArgs);
    if (run.exitCode != 0 || run.output != "3\n")
      state.SkipWithError(("-users printed " + run.output).c_str());
  }
}
BENCHMARK(BM_UsersCommandProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames -users sends, rebuilt from what the broker received: the recorded session ID
// on a line, then the frames.
std::string UsersFrames(TestBroker& broker) {
  std::string out;
  std::string frames;
  for (const BrokerRequest& r : broker.Requests()) {
    if (out.empty()) out = r.sessionID + "\n";
    zb::Ref<qx::TqxDatagram> d = qx::TqxDatagram::Create(r.method);
    zb::Ref<qx::IqxDatagramHeader> h = d->GetHeader();
    h->SetDatagramID(r.datagramID);
    h->SetSessionID(r.sessionID);
    h->SetContextID(r.contextID);
    h->SetUser(r.user);
    h->SetPassword(r.password);
    zb::Ref<zb::TMemStream> params = zb::TMemStream::Create();
    zb::As<zb::IzbInterfacedObject>(r.params)->WriteToStream(*params);
    params->SetPosition(0);
    zb::As<zb::IzbInterfacedObject>(d->GetParams())->ReadFromStream(*params);
    std::string body = qx::DatagramToStream(d)->GetAsString();
    frames += qx::EncodeFramePrefix("ZBM", uint32_t(body.size())) + body;
  }
  return out + frames;
}

// The bodies of the complete frames in bytes, in order.
std::vector<std::string> FrameBodies(const std::string& bytes) {
  std::vector<std::string> bodies;
  qx::FrameDecoder decoder;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string body;
  for (size_t at = 0; at < bytes.size();) {
    if (decoder.Next(data + at, bytes.size() - at) == qx::FrameDecoder::Step::kBody)
      body.append(reinterpret_cast<const char*>(decoder.Body()), decoder.BodySize());
    at += decoder.Consumed();
    if (decoder.Complete()) {
      bodies.push_back(std::move(body));
      body.clear();
      decoder.Reset();
    }
  }
  return bodies;
}

void BM_RawUsersFramesProcess(benchmark::State& state) {
  UsersBench b;
  if (!b.Ready(state)) return;
  ProgramOutput run = RunForOutput(QX_BENCH_BIN_DIR "/QuintaraMonitor", kUsersArgs);
  if (run.exitCode != 0 || run.output != "3\n") {
    state.SkipWithError(("-users printed " + run.output).c_str());
    return;
  }
  TempFile file(UsersFrames(b.broker));
  ChildCpu cpu(state);
  for (auto _ : state) {
    run = RunForOutput(QX_BENCH_BIN_DIR "/raw_frames_client", {"9504", file.Path()});
    if (run.exitCode != 0) state.SkipWithError("the raw client failed");
  }
  // The frames did what the program's did: every answer of the last run is a plain
  // answer without an error, the status answer among them.
  const std::vector<std::string> bodies = FrameBodies(run.output);
  for (const std::string& bytes : bodies) {
    zb::Ref<zb::TMemStream> body = zb::TMemStream::Create();
    body->SetAsString(bytes);
    if (qx::TqxDatagram::CreateFromStream(*body)->HasError()) {
      state.SkipWithError("the broker answered a raw frame with an error");
      return;
    }
  }
  if (bodies.size() != 5) state.SkipWithError("the raw client got no five answers");
}
BENCHMARK(BM_RawUsersFramesProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// -tasks-waiting as a whole process: loading, start-up, one line, shut-down.
const std::string kTasksWaitingLine = "Error: RB does not provide this information...\n";

// A program of the build's bin folder as a whole process, run after run; each run prints the
// line of -tasks-waiting.
void RunOneLineProcess(benchmark::State& state, const std::string& program,
                       const std::vector<std::string>& args) {
  ChildCpu cpu(state);
  for (auto _ : state) {
    ProgramOutput run = RunForOutput(QX_BENCH_BIN_DIR "/" + program, args);
    if (run.exitCode != 0 || run.output != kTasksWaitingLine)
      state.SkipWithError((program + " printed " + run.output).c_str());
  }
}

void BM_TasksWaitingProcess(benchmark::State& state) {
  RunOneLineProcess(state, "QuintaraMonitor", {"-tasks-waiting"});
}
BENCHMARK(BM_TasksWaitingProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneLineProgramProcess(benchmark::State& state) {
  RunOneLineProcess(state, "one_line_program", {});
}
BENCHMARK(BM_OneLineProgramProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same program linked the usual way: OpenSSL and zlib as shared libraries that the
// loader opens, relocates and binds at every start.
void BM_OneLineSharedProgramProcess(benchmark::State& state) {
  RunOneLineProcess(state, "one_line_program_shared", {});
}
BENCHMARK(BM_OneLineSharedProgramProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace qx::monitor::test::monitor_bench
