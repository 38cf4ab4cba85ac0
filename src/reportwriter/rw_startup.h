#pragma once
// The report-writer client's start-up and end, in the program's start-up sequence after
// the framework and the dictionary: the dump folder made and cleared of dumps 8 days old
// or more, and the data dictionary's dds classes in the class registry; at the end the
// classes leave the registry, the report cache is freed and the connection pool and the
// owner mutex of the report-writer programs are released. Both run while no other thread
// uses the report writer.

#include <chrono>

#include "framework/core/program_startup.h"

namespace qx {

void InitReportWriter(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
void FiniReportWriter();

// The report-writer layer's step of the program's start-up: InitReportWriter and
// FiniReportWriter as its layer, the local report-writer module in its place ("RW Local
// Module").
void AddReportWriterStartup(TqxProgramStartup& startup);

}  // namespace qx
