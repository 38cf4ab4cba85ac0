#pragma once
// What the report-writer client needs around its programs: stored reports loaded from the
// report tables of the system, bureau or client database through a process-wide cache that
// is refreshed when the stored report changes; the check that a dialog may be shown; and
// dump files of report parameters for diagnosis, with their clean-up at start-up.
//
// The report cache and its loading run under the exclusive side of the process-wide
// name-space lock (classlib/runtime/namespace_lock.h), which is reentrant: a load runs
// server queries while it holds the lock. Every caller of LoadReportData is serialised by
// it. The dumps may be written from any thread.

#include <chrono>
#include <cstdint>

#include "classlib/stream/dual_stream.h"
#include "classlib/util/date_utils.h"
#include "framework/values/report_params.h"
#include "framework/values/report_results.h"

namespace qx {

using zb::AnsiString;
using zb::Ref;

// A report level text read: "S" system, "B" bureau, "C<client number>" client.
struct TrwReportLevel {
  char letter = 'S';
  AnsiString prefix;  // "SY", "SB", "CL"
  int32_t clientNumber = 0;
  AnsiString cacheKey;      // "S", "B_<domain>", "C_<domain>_<client>"
  AnsiString captionLevel;  // "S", "B", "C<client> "
};
// Raises "Report level is incorrect" for a level whose first character is not S, B or C,
// and for a client level whose rest is not a client number.
TrwReportLevel ParseReportLevel(const AnsiString& level, const AnsiString& domain);

// The report type of a stored report_type letter: A and X ASCII file, C check, H HR, L, R
// and T tax return, M multi-client, any other rtReport.
TReportType ReportTypeOfLetter(const AnsiString& letter);

// What LoadReportData gives besides the report file.
struct TrwStoredReport {
  TReportType reportType = TReportType::rtReport;
  AnsiString caption;  // Name + " (" + caption level + number + ")"
  char mediaType = 0;  // 0 when the stored media type is empty
  AnsiString className;
  AnsiString ancestorClassName;
};

// Loads a stored report into stream (emptied first, inflated from the stored deflate form
// and left at its start), through the cache. With checkNewerVersion a cached report is
// compared by its creation date with the stored one and loaded again when that changed.
// Raises "Report level is incorrect", "Report not found" (leaving no cache row), and a
// read error when the stored file does not inflate. The domain of the cache key is the
// calling context's user's.
TrwStoredReport LoadReportData(int32_t reportNbr, const AnsiString& level, bool checkNewerVersion,
                               zb::IQxDualStream& stream);
// True when the cache holds a row of that key and number.
bool ReportCacheHasRow(const AnsiString& cacheKey, int32_t reportNbr);
// Frees the cache (the end of the program; tests start afresh).
void FiniReportCache();

// Raises "Dialog form cannot be shown in this context" off the main thread.
void CheckDialogAllowed();

// The dump folder: the program's temporary folder + "rwParams/".
AnsiString RWParamsFolder();
// A dump file's name without folder: when name is not empty, name with every character
// replaced by "_" but letters, digits and " .,;~_[]{}!@#$%^()-+=`", and a blank; then the
// thread ID in decimal, a blank, the time as "mmddyy_hhmmsszzz" and ".rwp".
AnsiString RWParamsDumpName(const AnsiString& name, uint32_t threadId, zb::TDateTime time);
// Writes the parameters into a new dump file in the dump folder (created when missing)
// and gives its full name. The file is created exclusively with mode 0600; a taken name is
// made again a millisecond later.
AnsiString DumpReportParams(TrwReportParams& params, const AnsiString& name);
// The start-up clean-up: creates the folder when missing and deletes every "*.rwp" file in
// it whose modification time is at or before now minus 8 days. Links are not followed.
void CleanRWParamsFolder(const AnsiString& folder, std::chrono::system_clock::time_point now);

}  // namespace qx
