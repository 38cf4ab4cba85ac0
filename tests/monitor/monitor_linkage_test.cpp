// The built monitor loads only what it needs: the libraries its dynamic section names
// (DT_NEEDED) are the C and C++ run-times, OpenSSL and zlib, and in a sanitizer build the
// sanitizer's run-times. Read from the program file with a reader of the ELF format.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_build.h"

namespace qx::monitor {
namespace {

// A fixed-size ELF structure at a file offset; false when the file is too short.
template <class T>
bool ReadAt(const std::string& file, uint64_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof out) return false;
  std::memcpy(&out, file.data() + offset, sizeof out);
  return true;
}

// The names of the libraries a 64-bit little-endian ELF program needs, in the order of its
// dynamic section (the section of type SHT_DYNAMIC, whose strings are in the section its
// sh_link names). Fails the test on a file that is no such program.
std::vector<std::string> NeededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> needed;
  Elf64_Ehdr eh;
  if (!ReadAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_shentsize != sizeof(Elf64_Shdr)) {
    ADD_FAILURE() << path << " is no 64-bit little-endian ELF file";
    return needed;
  }
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dynamic, strings;
    if (!ReadAt(file, eh.e_shoff + uint64_t(i) * sizeof dynamic, dynamic)) break;
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    if (!ReadAt(file, eh.e_shoff + uint64_t(dynamic.sh_link) * sizeof strings, strings) ||
        strings.sh_offset > file.size() || file.size() - strings.sh_offset < strings.sh_size) {
      ADD_FAILURE() << path << ": the dynamic section's string table is cut";
      return needed;
    }
    for (uint64_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      if (!ReadAt(file, at, entry) || entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      if (entry.d_un.d_val >= strings.sh_size) {
        ADD_FAILURE() << path << ": a needed library's name lies outside the string table";
        continue;
      }
      const char* name = file.data() + strings.sh_offset + entry.d_un.d_val;
      needed.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
    }
  }
  return needed;
}

// The libraries of the list that the monitor may not need: all but the C run-time (libc,
// libm, libdl, libpthread, librt and the loader), the C++ run-time (libstdc++, libgcc_s),
// OpenSSL (libssl, libcrypto) and zlib (libz), and under a sanitizer its run-times.
std::vector<std::string> OutsideTheMonitorsList(const std::vector<std::string>& needed,
                                                bool sanitizer) {
  static const char* const kAllowed[] = {"libc",     "libm",      "libdl",   "libpthread",
                                         "librt",    "ld-linux-x86-64",    "libstdc++",
                                         "libgcc_s", "libssl",    "libcrypto", "libz"};
  static const char* const kSanitizers[] = {"libasan", "libubsan", "libtsan"};
  std::vector<std::string> outside;
  for (const std::string& name : needed) {
    std::string stem = name.substr(0, name.find(".so"));
    bool allowed = false;
    for (const char* a : kAllowed) allowed = allowed || stem == a;
    if (sanitizer) {
      for (const char* a : kSanitizers) allowed = allowed || stem == a;
      allowed = allowed || stem.rfind("libclang_rt.", 0) == 0;
    }
    if (!allowed) outside.push_back(name);
  }
  return outside;
}

TEST(MonitorLinkage, ListRefusesEveryOtherLibrary) {
  struct Case {
    std::vector<std::string> needed;
    bool sanitizer;
    std::vector<std::string> outside;
  } cases[] = {
      {{"libz.so.1", "libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"}, false, {}},
      {{"libssl.so.3", "libcrypto.so.3", "libstdc++.so.6", "libgcc_s.so.1", "libpthread.so.0",
        "libdl.so.2", "librt.so.1"},
       false,
       {}},
      {{"libburn.so.4", "libz.so.1", "libisofs.so.6"}, false, {"libburn.so.4", "libisofs.so.6"}},
      {{"libzip.so.4"}, false, {"libzip.so.4"}},
      {{"libzstd.so.1", "libcurl.so.4", "libsqlite3.so.0"},
       false,
       {"libzstd.so.1", "libcurl.so.4", "libsqlite3.so.0"}},
      {{"libasan.so.8", "libubsan.so.1"}, false, {"libasan.so.8", "libubsan.so.1"}},
      {{"libasan.so.8", "libubsan.so.1", "libtsan.so.2", "libclang_rt.asan-x86_64.so"}, true, {}},
      {{"libxml2.so.2", "libtsan.so.2"}, true, {"libxml2.so.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed.front());
    EXPECT_EQ(OutsideTheMonitorsList(c.needed, c.sanitizer), c.outside);
  }
}

TEST(MonitorLinkage, BuiltProgramNeedsOnlyTheListedLibraries) {
  std::vector<std::string> needed = NeededLibraries(qx::test::TestBinDir() + "/QuintaraMonitor");
  // The reader found the dynamic section: every program of this system needs the C library.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end())
      << ::testing::PrintToString(needed);
  EXPECT_EQ(OutsideTheMonitorsList(needed, qx::test::UnderSanitizer()), std::vector<std::string>())
      << "the monitor needs " << ::testing::PrintToString(needed);
}

}  // namespace
}  // namespace qx::monitor
