/*
 * Supplies the process-wide values behind the class library: identity, temporary folder, version,
 * random data, memory figures and size texts. The application ID and temporary folder sit in one
 * locked object that lives as long as the process, and the folder is created when it is first
 * asked for. The version is read back from an ELF note that this same code places in the program,
 * so the writer's and the reader's layouts must stay in step. Unique IDs take their bytes straight
 * from the kernel, while the random numbers and digit strings come from a per-thread engine that
 * the kernel seeds once.
 */
#include "classlib/util/basic_utils.h"

#include <elf.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include "classlib/base/exception.h"
#include "platform/memory_info.h"
#include "platform/program_info.h"
#include "platform/registry_store.h"

// The program's file version, fixed at build time (overridable with -D).
#ifndef QX_VERSION_MAJOR
#define QX_VERSION_MAJOR 1
#endif
#ifndef QX_VERSION_MINOR
#define QX_VERSION_MINOR 0
#endif
#ifndef QX_VERSION_RELEASE
#define QX_VERSION_RELEASE 0
#endif
#ifndef QX_VERSION_BUILD
#define QX_VERSION_BUILD 0
#endif

namespace zb {
namespace {

// The version information of our programs: an ELF note (owner "Quintara", type 1) whose
// description holds two 32-bit words, major/minor in the high/low halves of the first and
// release/build in the second.
constexpr char kVersionNoteOwner[] = "Quintara";
constexpr uint32_t kVersionNoteType = 1;

// The field order and sizes are the on-disk layout that ReadVersionNote walks. The owner name
// takes 9 bytes with its zero and is padded to 12, so the two version words start at offset 24.
struct VersionNote {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[12];
  uint32_t versionMS;
  uint32_t versionLS;
};

// Nothing refers to this object by name, so the used attribute is what keeps the compiler from
// dropping it.
[[gnu::section(".note.quintara.version"), gnu::used,
  gnu::aligned(4)]] const VersionNote kVersionNote = {
    sizeof kVersionNoteOwner,
    8,
    kVersionNoteType,
    "Quintara",
    (uint32_t(QX_VERSION_MAJOR) << 16) | uint32_t(QX_VERSION_MINOR),
    (uint32_t(QX_VERSION_RELEASE) << 16) | uint32_t(QX_VERSION_BUILD)};

// The lock guards both texts; take it for each read or write of them.
struct ProcessIdentity {
  std::mutex lock;
  AnsiString appID = "UNKNOWN";
  AnsiString tempFolder;  // "" until the default folder is made
};

ProcessIdentity& Identity() {
  // Never deleted, so code that runs during static destruction can still use it.
  static ProcessIdentity* identity = new ProcessIdentity;  // lives until exit
  return *identity;
}

// getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop goes
// on until the whole buffer is filled. Any other error raises EOSError.
void FillRandom(void* data, size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(platform::SystemErrorText(errno));
    }
    p += n;
    size -= size_t(n);
  }
}

std::mt19937_64& RandomEngine() {
  // One engine per thread needs no lock. If seeding throws, the engine stays uninitialized and the
  // thread's next call tries again.
  thread_local std::mt19937_64 engine = [] {
    uint64_t seed;
    FillRandom(&seed, sizeof seed);
    return std::mt19937_64(seed);
  }();
  return engine;
}

// Takes no lock itself; AppTempFolder calls it while holding the identity lock.
AnsiString DefaultTempFolder() {
  AnsiString program = platform::ProgramBaseName(platform::ExecutablePath());
  if (program.empty()) program = "program";
  return platform::UserPrivateRoot() + program + "/";
}

void CreateFolderOrRaise(const AnsiString& folder, const AnsiString& root, bool strict) {
  std::string why = platform::EnsurePrivateFolder(folder, root, strict);
  if (!why.empty()) throw EOSError("Cannot create temporary folder: " + why);
}

// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, void* data, size_t size) {
  // An earlier read past the end leaves the stream in a failed state, in which the seek would fail
  // too.
  in.clear();
  in.seekg(std::streamoff(offset));
  in.read(static_cast<char*>(data), std::streamsize(size));
  return in.good() || (in.eof() && size_t(in.gcount()) == size);
}

// Finds our version note in the note sections of a 64-bit little-endian ELF file.
bool ReadVersionNote(const AnsiString& fileName, uint32_t& ms, uint32_t& ls) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  Elf64_Ehdr eh;
  if (!ReadAt(in, 0, &eh, sizeof eh)) return false;
  // The entry size must match because the loop below steps through the section table in units of
  // Elf64_Shdr.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr))
    return false;
  constexpr uint64_t kMaxNoteSection = 1 << 16;
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (!ReadAt(in, eh.e_shoff + uint64_t(i) * sizeof sh, &sh, sizeof sh)) return false;
    // The cap bounds the buffer allocated next, whatever size the section header claims.
    if (sh.sh_type != SHT_NOTE || sh.sh_size > kMaxNoteSection) continue;
    std::vector<unsigned char> notes(sh.sh_size);
    if (!ReadAt(in, sh.sh_offset, notes.data(), notes.size())) continue;
    size_t pos = 0;
    // pos grows only by amounts already checked to fit, so this subtraction cannot wrap. 12 is the
    // size of the three header words.
    while (notes.size() - pos >= 12) {
      uint32_t nameSize, descSize, type;
      std::memcpy(&nameSize, &notes[pos], 4);
      std::memcpy(&descSize, &notes[pos + 4], 4);
      std::memcpy(&type, &notes[pos + 8], 4);
      pos += 12;
      // Name and description are each padded to 4 bytes: 9 becomes 12, 8 stays 8. In 64 bits the
      // rounding cannot wrap for sizes near 2^32.
      uint64_t nameSpace = (uint64_t(nameSize) + 3) & ~uint64_t(3);
      uint64_t descSpace = (uint64_t(descSize) + 3) & ~uint64_t(3);
      // An entry that overruns its section ends the walk of that section only; later sections are
      // still searched.
      if (nameSpace + descSpace > notes.size() - pos) break;
      const unsigned char* name = &notes[pos];
      const unsigned char* desc = name + nameSpace;
      pos += size_t(nameSpace + descSpace);
      if (type == kVersionNoteType && nameSize == sizeof kVersionNoteOwner && descSize >= 8 &&
          std::memcmp(name, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0) {
        std::memcpy(&ms, desc, 4);
        std::memcpy(&ls, desc + 4, 4);
        return true;
      }
    }
  }
  return false;
}

// Values of "Name:   123 kB" lines of a /proc status file, in bytes.
uint64_t ProcField(const std::string& text, const char* name) {
  size_t pos = 0;
  size_t len = std::strlen(name);
  while ((pos = text.find(name, pos)) != std::string::npos) {
    // The name must start a line and be followed by a colon, so a longer field name that merely
    // contains it does not match. "SwapFree:  2 kB" gives 2048; a missing field gives 0.
    if ((pos == 0 || text[pos - 1] == '\n') && text.compare(pos + len, 1, ":") == 0) {
      unsigned long long value = 0;
      std::sscanf(text.c_str() + pos + len + 1, "%llu", &value);
      return uint64_t(value) * 1024;
    }
    pos += len;
  }
  return 0;
}

constexpr uint64_t kAddressSpace = uint64_t(1) << 47;  // user address space of x86_64

// Groups of three digits separated by ",".
AnsiString WithThousands(uint64_t value) {
  AnsiString digits = std::to_string(value);
  AnsiString result;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: for 1234567 before the 2 (6
    // left) and before the 5 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  return result;
}

}  // namespace

AnsiString GetAppID() {
  std::lock_guard<std::mutex> guard(Identity().lock);
  // The copy for the caller is made before the guard releases the lock.
  return Identity().appID;
}

void SetAppID(const AnsiString& appID) {
  std::lock_guard<std::mutex> guard(Identity().lock);
  Identity().appID = appID;
}

AnsiString GetUniqueID() {
  unsigned char bytes[16];
  FillRandom(bytes, sizeof bytes);
  // These two lines overwrite 6 of the 128 random bits, leaving 122.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

AnsiString GetLocalComputerName() {
  char name[256] = {};
  // The size passed is one less than the array, so the last byte stays zero and the name is
  // terminated even when cut. A failure gives "".
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  AnsiString result = name;
  if (result.size() > 15) result.resize(15);
  return result;
}

AnsiString AppFileName() { return platform::ExecutablePath(); }

AnsiString AppDir() {
  AnsiString file = AppFileName();
  size_t slash = file.find_last_of('/');
  return slash == AnsiString::npos ? AnsiString() : file.substr(0, slash + 1);
}

AnsiString AppTempFolder() {
  ProcessIdentity& id = Identity();
  // Held while the folder is created, so that simultaneous first callers do not both do it.
  std::lock_guard<std::mutex> guard(id.lock);
  if (id.tempFolder.empty()) {
    AnsiString folder = DefaultTempFolder();
    CreateFolderOrRaise(folder, platform::UserPrivateRoot(), true);
    // Stored only after creation succeeded; after an exception the next call tries again.
    id.tempFolder = folder;
  }
  return id.tempFolder;
}

void SetAppTempFolder(const AnsiString& folder) {
  AnsiString normalized = NormalizePath(folder);
  // Done before the lock is taken and before the value is stored, so a failure leaves the former
  // folder in force.
  CreateFolderOrRaise(normalized, {}, false);
  std::lock_guard<std::mutex> guard(Identity().lock);
  Identity().tempFolder = normalized;
}

AnsiString GetFileVersion(const AnsiString& fileName) {
  uint32_t ms = 0, ls = 0;
  if (!ReadVersionNote(fileName, ms, ls)) return {};
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

AnsiString AppVersion() { return GetFileVersion(AppFileName()); }

AnsiString NormalizePath(const AnsiString& path) {
  if (path.empty()) return path;
  char last = path.back();
  if (last == '/' || last == '\\' || last == ':') return path;
  if (path.size() == 1 && ((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z')))
    return path + ":\\";
  return path + (path.find('/') != AnsiString::npos ? "/" : "\\");
}

// Physical memory and the working set come from the process-wide (cached, injectable)
// memory source the dual stream uses; swap and address-space figures are read here.
TMemoryStatus GetMemoryStatus() {
  // One sample serves all three physical figures, so they belong to the same moment.
  platform::MemorySample sample = platform::CurrentMemorySample();
  TMemoryStatus status;
  status.MemoryLoad = sample.memoryLoad;
  status.TotalPhys = sample.totalPhys;
  status.AvailPhys = sample.availPhys;
  std::string meminfo, self;
  platform::ReadWholeFile("/proc/meminfo", meminfo);
  // A missing swap field counts as 0, which leaves the physical figure alone.
  status.TotalPageFile = status.TotalPhys + ProcField(meminfo, "SwapTotal");
  status.AvailPageFile = status.AvailPhys + ProcField(meminfo, "SwapFree");
  status.TotalVirtual = kAddressSpace;
  // The min keeps the unsigned subtraction from wrapping. If the file cannot be read, AvailVirtual
  // stays 0.
  if (platform::ReadWholeFile("/proc/self/status", self) == 0)
    status.AvailVirtual = kAddressSpace - std::min(kAddressSpace, ProcField(self, "VmSize"));
  return status;
}

TProcessMemoryCounters GetProcessMemoryCounters() {
  std::string self, stat;
  int rc = platform::ReadWholeFile("/proc/self/status", self);
  if (rc == 0) rc = platform::ReadWholeFile("/proc/self/stat", stat);
  if (rc != 0) throw EOSError(platform::SystemErrorText(rc));
  TProcessMemoryCounters counters;
  counters.WorkingSetSize = platform::CurrentMemorySample().workingSet;
  // The two figures come from different sources, so the max keeps the peak from falling below the
  // current value.
  counters.PeakWorkingSetSize = std::max(ProcField(self, "VmHWM"), counters.WorkingSetSize);
  counters.PagefileUsage = ProcField(self, "VmSize");
  counters.PeakPagefileUsage = ProcField(self, "VmPeak");
  // Fields after the command name in parentheses: state ppid pgrp session tty tpgid flags
  // minflt cminflt majflt.
  size_t close = stat.rfind(')');
  // The command name may itself contain ")", hence the search from the end. Without a match both
  // counts stay 0.
  unsigned long long minflt = 0, majflt = 0;
  if (close != std::string::npos)
    std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minflt,
                &majflt);
  counters.PageFaultCount = minflt + majflt;
  return counters;
}

AnsiString SizeToText(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " Bytes";
  static const struct {
    int shift;
    const char* unit;
  } kUnits[] = {{30, " Gb"}, {20, " Mb"}, {10, " Kb"}};
  for (const auto& u : kUnits) {
    // Units run from largest to smallest, so the first one that fits is used. The choice precedes
    // rounding: 1048575 bytes gives "1,024 Kb", not "1 Mb".
    if (bytes < (int64_t(1) << u.shift)) continue;
    // Hundredths of the unit, rounded half away from zero; exact for every 64-bit size.
    using Wide = unsigned __int128;
    Wide divisor = Wide(1) << u.shift;
    // For 1536 bytes: (307200 + 1024) / 2048 = 150 hundredths, which becomes "1.5 Kb".
    Wide hundredths = (Wide(bytes) * 200 + divisor) / (2 * divisor);
    uint64_t whole = uint64_t(hundredths / 100);
    unsigned fraction = unsigned(hundredths % 100);
    AnsiString text = WithThousands(whole);
    // Trailing zeros are dropped: 50 hundredths print as ".5", 5 as ".05" and 0 as nothing.
    if (fraction != 0) {
      char digits[4];
      std::snprintf(digits, sizeof digits, fraction % 10 == 0 ? ".%u" : ".%02u",
                    fraction % 10 == 0 ? fraction / 10 : fraction);
      text += digits;
    }
    return text + u.unit;
  }
  return {};  // unreachable: bytes >= 1024 matches the last unit
}

int32_t RandomInRange(int32_t from, int32_t to) {
  if (to <= from) return from;
  // Computed in 64 bits because the distance between two int32 values can exceed int32. For -2 and
  // 3 the span is 5, the draw 0 to 4 and the result -2 to 2.
  uint64_t span = uint64_t(int64_t(to) - int64_t(from));
  std::uniform_int_distribution<uint64_t> dist(0, span - 1);
  return int32_t(int64_t(from) + int64_t(dist(RandomEngine())));
}

AnsiString RandomDigitString(int32_t count) {
  AnsiString digits;
  if (count <= 0) return digits;
  std::uniform_int_distribution<int32_t> dist(0, 2147483646);
  while (digits.size() < size_t(count)) digits += std::to_string(dist(RandomEngine()));
  // The last number drawn may overshoot the wanted length; the surplus is cut off.
  digits.resize(size_t(count));
  return digits;
}

std::vector<Variant> ArrayOfConstToVariants(std::initializer_list<TVarRec> items) {
  std::vector<Variant> result;
  result.reserve(items.size());
  for (const TVarRec& item : items) result.push_back(item.AsVariant());
  return result;
}

void InitBasicUtils() {
  // SetAppID has released the identity lock by the time AppTempFolder takes it; the mutex is not
  // recursive.
  SetAppID("UNKNOWN");
  AnsiString folder = AppTempFolder();  // creates the default folder
  (void)folder;
}

void FiniBasicUtils() {
  std::lock_guard<std::mutex> guard(Identity().lock);
  Identity().appID = "UNKNOWN";
  // Only the remembered path is cleared, the folder on disk stays. A later AppTempFolder call
  // would set up the default folder again.
  Identity().tempFolder.clear();
}

}  // namespace zb
