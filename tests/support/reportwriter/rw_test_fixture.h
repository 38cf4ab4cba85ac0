#pragma once
// A test fixture for the report-writer client against the stand-in programs: a private
// folder for the stand-ins' log, tickets and markers, the script they read, pools with
// short start timings, and the check that every stand-in a test started has ended and
// been reaped when the test is over.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/test_files.h"
#include "reportwriter/rw_connection_pool.h"
#include "support/reportwriter/rw_standin_support.h"

namespace qx::test {

// Starts the transport for the test program and names the stand-ins' script file in the
// environment they inherit; call from a namespace-scope initialiser in each test file.
bool InstallRWStandinEnvironment();

// A pool whose Sweep the test runs by hand.
class TTestRWPool : public TqxRWConnectionPool {
 public:
  static Ref<TTestRWPool> Create(const TrwPoolSettings& settings);
  uint32_t SweepNow() { return Sweep(); }
};

class RWStandinFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the script with the fixture's own lines (log, spool, accept time-out) plus
  // these.
  void Script(const std::vector<std::string>& lines);
  // The settings of a pool of this test: the stand-ins in the program folder, file
  // checks every 10 ms, open attempts 20 ms apart.
  TrwPoolSettings Settings() const;
  Ref<TTestRWPool> MakePool(TrwPoolSettings settings);
  Ref<TTestRWPool> MakePool() { return MakePool(Settings()); }

  std::vector<RWLoggedCall> Log() const { return ReadRWLog(LogFile()); }
  std::vector<RWLoggedCall> CallsOf(const std::string& method) const;
  // The logged calls whose method starts with the prefix, by name, joined by ",".
  std::string CallNames(const std::string& prefix = "rw") const;
  // A parameter of a method's call number nth (from 0; default the last) as the log
  // shows it.
  std::string CallValue(const std::string& call, const std::string& param,
                        size_t nth = SIZE_MAX) const;
  std::string LogFile() const { return folder_->Path("calls.log"); }
  std::string SpoolFolder() const { return folder_->Path("spool"); }
  std::string Marker(const std::string& name) const { return folder_->Path(name); }

  // Waits (bounded) until no stand-in of this process runs and none is left unreaped.
  bool AllStandinsGone();

  std::vector<Ref<TTestRWPool>> pools_;  // released in TearDown before the check

 private:
  std::unique_ptr<zb::testfiles::TempFolder> folder_;
};

}  // namespace qx::test
