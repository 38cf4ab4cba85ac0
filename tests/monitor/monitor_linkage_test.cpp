// The built monitor loads only what it needs: the libraries its dynamic section names
// (DT_NEEDED) are the C and C++ run-times, OpenSSL and zlib, and in a sanitizer build the
// sanitizer's run-times. Where the build orders its functions, the functions its commands
// run lie side by side. Read from the program file with a reader of the ELF format.

#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/program_run.h"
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

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entries (of type Entry) of every section of the given type in a 64-bit little-endian
// ELF file, each handed to visit with the file and the string table the section's sh_link
// names; visit returns false to stop at that entry. Fails the test on a file that is no such
// program or whose string table is cut.
template <class Entry, class Visit>
void ForEachEntry(const std::string& path, uint32_t type, Visit visit) {
  const std::string file = ReadWholeFile(path);
  Elf64_Ehdr eh;
  if (!ReadAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_shentsize != sizeof(Elf64_Shdr)) {
    ADD_FAILURE() << path << " is no 64-bit little-endian ELF file";
    return;
  }
  for (uint16_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr section, strings;
    if (!ReadAt(file, eh.e_shoff + uint64_t(i) * sizeof section, section)) break;
    if (section.sh_type != type) continue;
    if (!ReadAt(file, eh.e_shoff + uint64_t(section.sh_link) * sizeof strings, strings) ||
        strings.sh_offset > file.size() || file.size() - strings.sh_offset < strings.sh_size) {
      ADD_FAILURE() << path << ": the string table of section " << i << " is cut";
      return;
    }
    for (uint64_t at = section.sh_offset; at + sizeof(Entry) <= section.sh_offset + section.sh_size;
         at += sizeof(Entry)) {
      Entry entry;
      if (!ReadAt(file, at, entry) || !visit(file, strings, entry)) break;
    }
  }
}

// The string at offset of a string table; empty (and a test failure) outside it.
std::string StringAt(const std::string& file, const Elf64_Shdr& strings, uint64_t offset) {
  if (offset >= strings.sh_size) {
    ADD_FAILURE() << "a name lies outside its string table";
    return {};
  }
  const char* name = file.data() + strings.sh_offset + offset;
  return std::string(name, strnlen(name, strings.sh_size - offset));
}

// The names of the libraries a program needs, in the order of its dynamic section
// (SHT_DYNAMIC).
std::vector<std::string> NeededLibraries(const std::string& path) {
  std::vector<std::string> needed;
  ForEachEntry<Elf64_Dyn>(
      path, SHT_DYNAMIC,
      [&](const std::string& file, const Elf64_Shdr& strings, const Elf64_Dyn& entry) {
        if (entry.d_tag == DT_NULL) return false;
        if (entry.d_tag == DT_NEEDED) needed.push_back(StringAt(file, strings, entry.d_un.d_val));
        return true;
      });
  return needed;
}

// The libraries of the list that the monitor may not need: all but the C run-time (libc,
// libm, libdl, libpthread, librt and the loader), the C++ run-time (libstdc++, libgcc_s),
// OpenSSL (libssl, libcrypto) and zlib (libz), and under a sanitizer its run-times.
std::vector<std::string> OutsideTheMonitorsList(const std::vector<std::string>& needed,
                                                bool sanitizer) {
  static const char* const kAllowed[] = {
      "libc",      "libm",     "libdl",  "libpthread", "librt", "ld-linux-x86-64",
      "libstdc++", "libgcc_s", "libssl", "libcrypto",  "libz"};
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

// Address and size of every function in the program's symbol table (SHT_SYMTAB), by name.
std::map<std::string, std::pair<uint64_t, uint64_t>> FunctionSymbols(const std::string& path) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> functions;
  ForEachEntry<Elf64_Sym>(
      path, SHT_SYMTAB,
      [&](const std::string& file, const Elf64_Shdr& strings, const Elf64_Sym& sym) {
        if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size > 0)
          functions.emplace(StringAt(file, strings, sym.st_name),
                            std::make_pair(uint64_t(sym.st_value), uint64_t(sym.st_size)));
        return true;
      });
  return functions;
}

// A command that encrypts nothing never loads OpenSSL: the loader's record of the libraries
// it opens (LD_DEBUG=libs) names the C library and neither OpenSSL library. (A command that
// encrypts loads it and logs in: MonitorProgramE2E's -login through "rr".)
TEST(MonitorLinkage, OpenSslIsLoadedOnlyByACommandThatEncrypts) {
  std::string folder = (std::filesystem::temp_directory_path() / "qx-ld-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  test::ProgramRun run =
      test::RunCommandLine("LD_DEBUG=libs LD_DEBUG_OUTPUT='" + folder + "/ld' '" +
                           qx::test::TestBinDir() + "/QuintaraMonitor' -tasks-waiting");
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    log += ReadWholeFile(entry.path());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(run.output, "Error: RB does not provide this information...\n");
  EXPECT_NE(log.find("libc.so.6"), std::string::npos) << log;
  EXPECT_EQ(log.find("libssl"), std::string::npos) << log;
  EXPECT_EQ(log.find("libcrypto"), std::string::npos) << log;
  // Nor does the program carry OpenSSL linked in: its OpenSSL functions are the small entry
  // points that open the shared libraries, and OpenSSL's own start-up is not there.
  const auto functions = FunctionSymbols(qx::test::TestBinDir() + "/QuintaraMonitor");
  auto entry = functions.find("SSL_CTX_new");
  ASSERT_NE(entry, functions.end());
  EXPECT_LE(entry->second.second, 32u);
  EXPECT_EQ(functions.count("OPENSSL_init_crypto"), 0u);
}

#ifdef QX_MONITOR_FUNCTION_ORDER
// The link places the functions of the monitor's order list first and side by side, so that a
// command touches few pages of code; the list still names what the program holds (else it is
// to be written again with tools/monitor_function_order.sh).
TEST(MonitorLinkage, FunctionsTheCommandsRunLieSideBySide) {
  // The sanitizer builds (whose stage links these same test objects) keep the linker's
  // usual order; the normal stage checks the order.
  if (qx::test::UnderSanitizer()) return;
  const auto functions = FunctionSymbols(qx::test::TestBinDir() + "/QuintaraMonitor");
  std::ifstream list(QX_MONITOR_FUNCTION_ORDER);
  ASSERT_TRUE(list) << QX_MONITOR_FUNCTION_ORDER;
  size_t listed = 0, found = 0;
  uint64_t bytes = 0, low = UINT64_MAX, high = 0;
  for (std::string name; std::getline(list, name);) {
    ++listed;
    auto it = functions.find(name);
    if (it == functions.end()) continue;
    ++found;
    bytes += it->second.second;
    low = std::min(low, it->second.first);
    high = std::max(high, it->second.first + it->second.second);
  }
  ASSERT_GT(listed, 100u);
  EXPECT_GE(found * 4, listed * 3) << found << " of the " << listed
                                   << " listed functions are in the program: write the list again";
  // Side by side: the range they span is not much more than their own size (a function of a
  // library compiled without a section per function brings the rest of its file's code).
  EXPECT_LE(high - low, bytes + bytes / 2 + 65536)
      << found << " functions of " << bytes << " bytes spread over " << (high - low) << " bytes";
}
#endif

}  // namespace
}  // namespace qx::monitor
