#pragma once
// Process-wide identity (application ID, program file and folder, temporary folder, file
// version), fresh unique IDs, memory figures and small conversions.
//
// The identity values are set by the class library's start-up (InitBasicUtils) and may be
// read from any thread; the setters are meant for start-up code.
// The consistency checks CheckCondition / CheckNotCondition live in classlib/exception.h.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "classlib/stream/variant.h"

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
// The same as RandomInRange.
inline int32_t RandomInt(int32_t from, int32_t to) { return RandomInRange(from, to); }
// `count` random decimal digits ("" for count <= 0).
AnsiString RandomDigitString(int32_t count);

// One item of an open array of values, as ArrayOfConstToVariants packs them. The C++ type
// picks the kind: int32_t -> Integer, int64_t -> Int64, bool -> Boolean, char -> a
// one-character string, char16_t -> a one-character wide string, double and long double ->
// Double, C strings and AnsiString -> String, wide strings -> OleStr, any raw pointer
// (objects, classes, addresses) -> the in-process Pointer kind (never a truncated integer),
// Ref<> -> an interface value, Variant -> a copy; Currency(scaled) for currency.
class TVarRec {
 public:
  TVarRec(int32_t v) : value_(v) {}
  TVarRec(int64_t v) : value_(v) {}
  TVarRec(long long v) : value_(int64_t(v)) {}
  TVarRec(bool v) : value_(v) {}
  TVarRec(char v) : value_(AnsiString(1, v)) {}
  TVarRec(char16_t v) : value_(WideString(1, v)) {}
  TVarRec(double v) : value_(v) {}
  TVarRec(long double v) : value_(double(v)) {}
  TVarRec(const char* v) : value_(AnsiString(v ? v : "")) {}
  TVarRec(const AnsiString& v) : value_(v) {}
  TVarRec(const char16_t* v) : value_(WideString(v ? v : u"")) {}
  TVarRec(const WideString& v) : value_(v) {}
  TVarRec(const void* p) : value_(Variant::Pointer(const_cast<void*>(p))) {}
  TVarRec(const Variant& v) : value_(v) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<IInterface, T>>>
  TVarRec(const Ref<T>& v) : value_(Ref<IInterface>(Identity(v))) {}
  static TVarRec Currency(int64_t scaled) { return TVarRec(Variant::Currency(scaled)); }

  const Variant& AsVariant() const { return value_; }

 private:
  Variant value_;
};

// One Variant per item, in order (task parameters of the thread pool).
std::vector<Variant> ArrayOfConstToVariants(std::initializer_list<TVarRec> items);

// Start-up: application ID "UNKNOWN", then the default temporary folder (created).
// Shut-down clears both. Called from the class library's start-up sequence.
void InitBasicUtils();
void FiniBasicUtils();

}  // namespace zb
