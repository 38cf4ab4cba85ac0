#pragma once
// Process-wide identity (application ID, program file and folder, temporary folder, file
// version), fresh unique IDs, memory figures and small conversions.
//
// The identity values are set by the class library's start-up (InitBasicUtils) and may be
// read from any thread; the setters are meant for start-up code.
// The consistency checks CheckCondition / CheckNotCondition live in classlib/exception.h.

#include <cstdint>

#include "classlib/ansi_text.h"

namespace zb {

// The process's application ID, presented in every handshake; "UNKNOWN" until set.
AnsiString GetAppID();
void SetAppID(const AnsiString& appID);

// A new random ID (version-4 GUID layout) as 32 upper-case hexadecimal digits.
AnsiString GetUniqueID();

// The computer's name, at most 15 characters.
AnsiString GetLocalComputerName();

// Full path of the program file, and its folder ending in "/".
AnsiString AppFileName();
AnsiString AppDir();

// The program's private temporary folder, ending in "/". By default
// "$TMPDIR (else /tmp)/Brantex-<uid>/<program>/", mode 0700 and owned by the current user.
AnsiString AppTempFolder();
// Makes `folder` (with NormalizePath applied) the temporary folder and creates it with any
// missing parents; raises EOSError when it cannot be created or is not the user's own.
void SetAppTempFolder(const AnsiString& folder);

// "a.b.c.d" of the program file, and of any file that carries our version note; "" for a
// file without one.
AnsiString AppVersion();
AnsiString GetFileVersion(const AnsiString& fileName);

// "" stays ""; a path ending in "/", "\" or ":" is unchanged; a single letter becomes a drive
// ("C" -> "C:\"); otherwise "/" is appended when the path contains one, else "\".
AnsiString NormalizePath(const AnsiString& path);

// The system's memory status (byte counts; load in percent).
struct TMemoryStatus {
  uint32_t MemoryLoad = 0;
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
  uint64_t TotalPageFile = 0;
  uint64_t AvailPageFile = 0;
  uint64_t TotalVirtual = 0;
  uint64_t AvailVirtual = 0;
};
TMemoryStatus GetMemoryStatus();

// The current process's memory counters (bytes); raises EOSError when they cannot be read.
struct TProcessMemoryCounters {
  uint64_t PageFaultCount = 0;
  uint64_t PeakWorkingSetSize = 0;
  uint64_t WorkingSetSize = 0;
  uint64_t QuotaPeakPagedPoolUsage = 0;
  uint64_t QuotaPagedPoolUsage = 0;
  uint64_t QuotaPeakNonPagedPoolUsage = 0;
  uint64_t QuotaNonPagedPoolUsage = 0;
  uint64_t PagefileUsage = 0;
  uint64_t PeakPagefileUsage = 0;
};
TProcessMemoryCounters GetProcessMemoryCounters();

// "1023 Bytes", "1.5 Kb", "1 Mb", "2,048 Gb": below 1024 (and for every negative value) the
// number and " Bytes", else the value in the largest unit formatted as "#,##0.##".
AnsiString SizeToText(int64_t bytes);

// from + a random integer in [0, to - from); `from` when to <= from.
int32_t RandomInRange(int32_t from, int32_t to);
// `count` random decimal digits ("" for count <= 0).
AnsiString RandomDigitString(int32_t count);

// Start-up: application ID "UNKNOWN", then the default temporary folder (created).
// Shut-down clears both. Called from the class library's start-up sequence.
void InitBasicUtils();
void FiniBasicUtils();

}  // namespace zb
