#pragma once
// A private CUPS scheduler for tests: cupsd started in the foreground with its own
// configuration in a temporary folder, listening on a free loopback port, with raw queues
// whose device is a small backend of the folder that writes each job's data to a file of
// its own ("<queue>-<job ID>.out"). This process and the programs it starts reach it
// through the CUPS server setting (CUPS_SERVER and cupsSetServer), never the system's
// scheduler. Stopping ends the scheduler, puts the server setting back and removes the
// folder.

#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace qx::test {

class PrivateCupsd {
 public:
  // Starts the scheduler with the queues; on failure returns null and says why in `error`.
  static std::unique_ptr<PrivateCupsd> Start(const std::vector<std::string>& queues,
                                             std::string& error);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // "127.0.0.1:<port>".
  const std::string& Server() const { return server_; }

  struct Job {
    int id = 0;
    std::string queue, name, data;
    std::string sides;  // the job's "sides" attribute
    int copies = 0;     // the job's "copies" attribute (0: not set)
  };
  // The scheduler's completed jobs, oldest first, with their names as the scheduler knows
  // them and the data their backend wrote. Waits (bounded) until `count` jobs completed.
  std::vector<Job> CompletedJobs(size_t count);

 private:
  PrivateCupsd() = default;
  bool Launch(const std::vector<std::string>& queues, std::string& error);

  std::string folder_, server_, previousServer_;
  bool hadPreviousServer_ = false;
  TestChild cupsd_;
  bool started_ = false;  // cupsd was started (a failure after it is worth a retry)
  std::vector<std::string> queues_;
};

}  // namespace qx::test
