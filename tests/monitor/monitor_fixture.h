#pragma once
// What the monitor's command tests share: a loopback test broker, the monitor's commands
// pointed at it, recorded request files written from hand-made bytes, and a fake
// millisecond timer.

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/object/params_collection.h"
#include "classlib/runtime/error_text.h"
#include "classlib/util/app_params.h"
#include "monitor/command_dispatch.h"
#include "monitor/monitor_options.h"
#include "support/golden_bytes.h"
#include "support/transport/test_broker.h"

namespace qx::monitor::test {

using qx::test::BrokerReply;
using qx::test::BrokerRequest;
using qx::test::TestBroker;
using qx::test::TestCertificate;

// A file in a fresh private folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content);
  ~TempFile();
  const std::string& Path() const { return path_; }

 private:
  std::string folder_, path_;
};

// A broker (plain and TLS) and a command table whose ports all lead to it. The fake
// timer reads start at 1000 and advance by 42 per reading.
class MonitorFixture {
 public:
  MonitorFixture();

  // Runs one command line with the fixture's options; gives what it printed.
  std::string Run(const std::vector<zb::AnsiString>& args);
  std::vector<std::string> Methods() { return broker.Methods(); }
  // The requests of the method, in order.
  std::vector<BrokerRequest> RequestsOf(const std::string& method);

  TestCertificate certificate;
  TestBroker broker{&certificate};
  MonitorOptions options;
  std::string port;
  std::atomic<uint32_t> clock{1000};
};

using qx::test::Bytes;

// Two records written out by hand: a request "TaskQueue.AddTask" (DatagramID 42, session
// "OLD", context "OLDCTX", user "alice", password "pw1", parameter "Client" = Integer 7),
// then "TaskQueue.GetTasks" with the same DatagramID, no parameters, user "bob",
// password "x".
inline const std::string kRecord1 = Bytes(
    "51 00 00 00 "
    "00 \"ZB02\" 21 00 00 00 "
    "00 01 00 00 00 01 \"V\" 00 06 \"Client\" FF 03 00 00 00 07 00 00 00 "
    "00 2A 00 00 00 00 00 00 00 03 \"OLD\" 06 \"OLDCTX\" 11 \"TaskQueue.AddTask\" "
    "05 \"alice\" 03 \"pw1\"");
inline const std::string kRecord2 = Bytes(
    "3B 00 00 00 "
    "00 \"ZB02\" 0E 00 00 00 "
    "00 00 00 00 00 "
    "00 2A 00 00 00 00 00 00 00 03 \"OLD\" 06 \"OLDCTX\" 12 \"TaskQueue.GetTasks\" "
    "03 \"bob\" 01 \"x\"");

inline TempFile::TempFile(const std::string& content) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qxmonitor-XXXXXX").string();
  folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  path_ = folder_ + "/requests.dat";
  std::ofstream(path_, std::ios::binary) << content;
}

inline TempFile::~TempFile() {
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

// The message of a command's output: the text before its details (an error that came
// from the broker carries them in the extended-message form), without the line end.
// Empty when the output does not end with a line end.
inline std::string MessageOf(const std::string& output) {
  if (output.empty() || output.back() != '\n') return {};
  std::string message = zb::ParseExtendedErrorMessage(output.substr(0, output.size() - 1)).Message;
  if (!message.empty() && message.back() == '\r') message.pop_back();
  return message;
}

// Runs one command line through the dispatcher with the commands set up by these
// options; gives what it printed.
inline std::string RunCommand(const MonitorOptions& options,
                              const std::vector<zb::AnsiString>& args) {
  MonitorCommandTable table;
  RegisterMonitorCommandHandlers(table, options);
  std::ostringstream out;
  DispatchMonitorCommand(MonitorCommandContext{zb::CommandLineToValues(args), out}, table);
  return out.str();
}

// Status answers.
inline Ref<zb::IzbParamsCollection> UsersPool(
    std::initializer_list<zb::Variant> executingRequests) {
  Ref<zb::TzbParamsCollection> pool = zb::Construct<zb::TzbParamsCollection>();
  int n = 0;
  for (const zb::Variant& v : executingRequests)
    pool->AddItem("user" + std::to_string(++n) + "@default")->AddValue("ExecutingRequests", v);
  return pool;
}

inline Ref<zb::IzbParamsCollection> RPPool(std::initializer_list<const char*> connected) {
  Ref<zb::TzbParamsCollection> pool = zb::Construct<zb::TzbParamsCollection>();
  int n = 0;
  for (const char* c : connected) {
    Ref<zb::IzbListOfValues> rp = pool->AddItem("RP" + std::to_string(++n));
    rp->AddValue("Host", zb::Variant(zb::AnsiString("rp-host")));
    rp->AddValue("Connected", zb::Variant(zb::AnsiString(c)));
  }
  return pool;
}

inline Ref<zb::IzbParamsCollection> SystemStatus(std::initializer_list<int32_t> taskRequests) {
  Ref<zb::TzbParamsCollection> status = zb::Construct<zb::TzbParamsCollection>();
  status->AddItem("UsersPool")->AddValue("Count", zb::Variant(int32_t{0}));
  Ref<zb::IzbListOfValues> pool = status->AddItem("RPPool");
  int n = 0;
  for (int32_t t : taskRequests)
    pool->AddValue("RP" + std::to_string(++n),
                   zb::Variant(qx::test::MakeValues({{"TaskRequests", zb::Variant(t)}})));
  return status;
}

inline MonitorFixture::MonitorFixture() {
  port = std::to_string(broker.Port());
  options.brokerPort = port;
  options.consolePort = port;
  options.relayPort = port;
  options.certificateFile = certificate.CertificateFile();
  options.milliseconds = [this] { return clock.fetch_add(42); };
}

inline std::string MonitorFixture::Run(const std::vector<zb::AnsiString>& args) {
  return RunCommand(options, args);
}

inline std::vector<BrokerRequest> MonitorFixture::RequestsOf(const std::string& method) {
  std::vector<BrokerRequest> result;
  for (BrokerRequest& r : broker.Requests())
    if (r.method == method) result.push_back(r);
  return result;
}

}  // namespace qx::monitor::test
