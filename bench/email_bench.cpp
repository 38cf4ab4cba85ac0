// Sending a message with a 20 MB attachment through the e-mail module (Send: composition,
// base64, CR LF and dot handling, the SMTP dialogue) to an SMTP sink on loopback, against
// a raw client that writes the same pre-built DATA bytes to the same sink in the same
// dialogue. "peak_x": the process's peak resident memory during one send, above what it
// held before the attachment was made, per attachment byte (the module's figure includes
// the attachment itself, the raw client's the pre-built bytes).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/text_utils.h"
#include "integrations/email/emailer_module.h"
#include "support/integrations/smtp_sink_server.h"

namespace email_bench {

using qx::TqxEMailerObject;
using qx::test::TSmtpSinkServer;

constexpr size_t kEMailAttachmentSize = size_t(20) << 20;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t EMailStatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(field), field) == 0 && line[std::strlen(field)] == ':')
      return size_t(std::strtoull(line.c_str() + std::strlen(field) + 1, nullptr, 10)) * 1024;
  return 0;
}

// Makes the peak resident size start again from the current size.
void ResetEMailPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct EMailBenchWorld {
  TSmtpSinkServer sink;
  size_t rssBefore = 0;
  zb::Ref<TqxEMailerObject> module;
  std::string rawData;  // what the raw client writes after DATA, made on first use

  EMailBenchWorld() {
    rssBefore = EMailStatusBytes("VmRSS");
    module = zb::Construct<TqxEMailerObject>();
    module->SetSmtpHost("127.0.0.1");
    module->SetSmtpPort(sink.Port());
    module->SetFrom("ann@example.com");
    module->SetSendTo("bob@example.com");
    module->SetSubject("Quarter");
    module->SetBody("The quarter's files.\r\n");
    module->Header().MessageID = "<bench@example.com>";
    {
      zb::Ref<zb::TQxDualStreamHolder> source = zb::TQxDualStreamHolder::CreateInMemory();
      std::string block(65536, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 7) % 251);
      for (size_t done = 0; done < kEMailAttachmentSize; done += block.size())
        source->WriteBuffer(block.data(), int32_t(block.size()));
      module->AddAttachmentFromStream("quarter.pdf", source);
    }
  }

  const std::string& RawData() {
    if (rawData.empty()) {
      qx::TZbMultipartMixedEncoder encoder(std::chrono::system_clock::now());
      module->Header().ContentType = encoder.Stream().ContentType();
      encoder.Encode(module->GetBody(), "text/plain", &module->Attachments());
      encoder.Stream().WriteEnd();
      rawData = std::string(zb::Trim(module->Header().RawHeaderText())) + "\r\n\r\n" +
                encoder.Stream().Text() + "\r\n.\r\n";
    }
    return rawData;
  }
};

std::unique_ptr<EMailBenchWorld> g_emailWorld;

EMailBenchWorld& EMailWorld() { return qx::bench::SharedWorld(g_emailWorld); }

void RawSmtpRead(int fd) {
  std::string reply;
  char buffer[512];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("sink closed");
    reply.append(buffer, size_t(n));
    size_t last = reply.rfind("\r\n", reply.size() - 3);
    last = last == std::string::npos ? 0 : last + 2;
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0 &&
        reply.size() - last > 3 && reply[last + 3] == ' ')
      return;
  }
}

void RawSmtpSend(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += size_t(n);
  }
}

// The same dialogue as the module's (EHLO, MAIL, RCPT, DATA, QUIT) with pre-built data.
void RawSmtpDelivery(uint16_t port, const std::string& data) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("connect failed");
  RawSmtpRead(fd);
  for (const char* command : {"EHLO raw\r\n", "MAIL From:<ann@example.com>\r\n",
                              "RCPT To:<bob@example.com>\r\n", "DATA\r\n"}) {
    RawSmtpSend(fd, command);
    RawSmtpRead(fd);
  }
  RawSmtpSend(fd, data);
  RawSmtpRead(fd);
  RawSmtpSend(fd, "QUIT\r\n");
  RawSmtpRead(fd);
  ::close(fd);
}

void ReportEMailPeak(benchmark::State& state, size_t peak, uint64_t dataBytes) {
  EMailBenchWorld& world = EMailWorld();
  state.counters["peak_x"] =
      double(peak > world.rssBefore ? peak - world.rssBefore : 0) / double(kEMailAttachmentSize);
  state.SetBytesProcessed(int64_t(dataBytes));
}

void BM_EMailModuleSend(benchmark::State& state) {
  EMailBenchWorld& world = EMailWorld();
  size_t peak = 0;
  uint64_t before = world.sink.DataBytes();
  for (auto _ : state) {
    world.module->Header().CustomHeaders.clear();  // one priority line per message
    ResetEMailPeak();
    world.module->Send();
    peak = std::max(peak, EMailStatusBytes("VmHWM"));
  }
  ReportEMailPeak(state, peak, world.sink.DataBytes() - before);
}
BENCHMARK(BM_EMailModuleSend)->Unit(benchmark::kMillisecond);

void BM_EMailRawClient(benchmark::State& state) {
  EMailBenchWorld& world = EMailWorld();
  const std::string& data = world.RawData();
  size_t peak = 0;
  uint64_t before = world.sink.DataBytes();
  for (auto _ : state) {
    ResetEMailPeak();
    RawSmtpDelivery(world.sink.Port(), data);
    peak = std::max(peak, EMailStatusBytes("VmHWM"));
  }
  if (world.sink.DataBytes() - before != uint64_t(state.iterations()) * data.size())
    state.SkipWithError("the sink counted other data than was sent");
  ReportEMailPeak(state, peak, world.sink.DataBytes() - before);
}
BENCHMARK(BM_EMailRawClient)->Unit(benchmark::kMillisecond);

}  // namespace email_bench
