// QuintaraMonitor: measures a running Quintara environment; one command per run.
#include <iostream>

#include "monitor/monitor_program.h"

int main(int argc, char** argv) { return qx::monitor::RunMonitorProgram(argc, argv, std::cout); }
