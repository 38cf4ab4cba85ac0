#include "support/reportwriter/rw_test_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "classlib/util/basic_utils.h"
#include "platform/program_info.h"
#include "support/transport/in_memory_link.h"

namespace qx::test {

namespace {

// The stand-ins' script: one file per test process in the user's private folder. Named in
// the environment before any thread starts.
const std::string& RWScriptFile() {
  // The pid in the name keeps test processes that run at the same time from overwriting each
  // other's script.
  static const std::string file =
      zb::platform::UserPrivateRoot() + "rw-standin-" + std::to_string(::getpid()) + ".script";
  return file;
}

}  // namespace

bool InstallRWStandinEnvironment() {
  // Called from the test files' namespace-scope initialisers: before any thread runs.
  static const bool named = ::setenv(kRWStandinScriptVariable, RWScriptFile().c_str(), 1) == 0;
  return named && InstallTransportEnvironment();
}

Ref<TTestRWPool> TTestRWPool::Create(const TrwPoolSettings& settings) {
  Ref<TTestRWPool> pool = zb::Construct<TTestRWPool>();
  pool->SetupRW(settings);
  return pool;
}

void RWStandinFixture::SetUp() {
  folder_ = std::make_unique<zb::testfiles::TempFolder>("qx-rw");
  ::mkdir(SpoolFolder().c_str(), 0700);
  // Writes the base directives, so logging and spooling work in a test that never calls Script.
  Script({});
}

void RWStandinFixture::TearDown() {
  pools_.clear();
  SetRWConnectionPool(nullptr);
  EXPECT_TRUE(AllStandinsGone()) << "a stand-in of this test still runs or was not reaped";
  ::unlink(RWScriptFile().c_str());
}

// Replaces the whole script instead of adding to it; directives from an earlier call are gone
// unless passed again.
void RWStandinFixture::Script(const std::vector<std::string>& lines) {
  std::string text = "log " + LogFile() + "\nspool " + SpoolFolder() + "\naccept-timeout 3000\n";
  for (const std::string& line : lines) text += line + "\n";
  const std::string part = RWScriptFile() + ".part";
  std::ofstream(part, std::ios::binary) << text;
  ::rename(part.c_str(), RWScriptFile().c_str());
}

TrwPoolSettings RWStandinFixture::Settings() const {
  TrwPoolSettings settings;
  settings.exeFolder = zb::AppDir();  // the stand-ins are installed beside the test programs
  // 500 checks at 10 ms come to 5000 ms, more than the 3000 ms accept-timeout that Script writes.
  settings.timings.fileChecks = 500;
  settings.timings.fileCheckIntervalMs = 10;
  settings.timings.openAttempts = 10;
  settings.timings.openRetryMs = 20;
  return settings;
}

// The fixture keeps its own reference, so the pool lives at least until TearDown.
Ref<TTestRWPool> RWStandinFixture::MakePool(TrwPoolSettings settings) {
  pools_.push_back(TTestRWPool::Create(settings));
  return pools_.back();
}

std::vector<RWLoggedCall> RWStandinFixture::CallsOf(const std::string& method) const {
  std::vector<RWLoggedCall> out;
  for (RWLoggedCall& c : Log())
    if (c.method == method) out.push_back(std::move(c));
  return out;
}

// Joins matching names in log order: for OpenA, Close, OpenB the prefix "Open" gives
// "OpenA,OpenB".
std::string RWStandinFixture::CallNames(const std::string& prefix) const {
  std::string out;
  for (const RWLoggedCall& c : Log())
    if (c.method.rfind(prefix, 0) == 0) out += (out.empty() ? "" : ",") + c.method;
  return out;
}

// `nth` counts from 0, and SIZE_MAX picks the last call. A missing call or parameter comes back as
// a text in angle brackets, so a failed comparison shows what was absent.
std::string RWStandinFixture::CallValue(const std::string& call, const std::string& param,
                                        size_t nth) const {
  std::vector<RWLoggedCall> calls = CallsOf(call);
  if (calls.empty()) return "<no call>";
  if (nth != SIZE_MAX && nth >= calls.size()) return "<no call " + std::to_string(nth) + ">";
  const RWLoggedCall& c = nth == SIZE_MAX ? calls.back() : calls[nth];
  for (const RWLoggedParam& p : c.params)
    if (p.name == param) return p.value;
  return "<no parameter>";
}

bool RWStandinFixture::AllStandinsGone() {
  // A guard against hangs, not a time that is measured: stand-ins end within a second of
  // their session's end, and failed starts within their accept time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string owner = RWOwnerID();
  while (std::chrono::steady_clock::now() < deadline) {
    // Both look-ups are needed, as an ended but unreaped child no longer shows its owner argument.
    if (RWStandinsOfOwner(owner).empty() && RWStandinZombies().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace qx::test
