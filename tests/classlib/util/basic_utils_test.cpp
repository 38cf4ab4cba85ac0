/*
 * Exercises the process's identity and temporary folder, the path, size and random helpers, the
 * memory figures and the conversion of mixed arguments to variants. The application ID and
 * temporary folder are shared by the whole process, so tests that change them call FiniBasicUtils
 * and InitBasicUtils to return to the defaults. Other tests replace TMPDIR or the memory source
 * and put them back before they end.
 */
#include "classlib/util/basic_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "classlib/base/exception.h"
#include "platform/memory_info.h"
#include "platform/program_info.h"
#include "support/run_program.h"
#include "support/test_build.h"

namespace zb {
namespace {

TEST(AppIdentity, AppIDStartsUnknownAndCanBeSet) {
  FiniBasicUtils();
  EXPECT_EQ(GetAppID(), "UNKNOWN");
  SetAppID("QxMonitor");
  EXPECT_EQ(GetAppID(), "QxMonitor");
  InitBasicUtils();
  EXPECT_EQ(GetAppID(), "UNKNOWN");
}

TEST(AppIdentity, UniqueIDsAreRandomVersion4HexDigits) {
  // The parts add up to 12 + 1 + 3 + 1 + 15 = 32 digits without hyphens. The fixed 4 is the UUID
  // version, and the digit from 8 to B carries the variant bits.
  const std::regex format("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}");
  std::set<AnsiString> seen;
  for (int i = 0; i < 2000; ++i) {
    AnsiString id = GetUniqueID();
    ASSERT_TRUE(std::regex_match(id, format)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(AppIdentity, ProgramFileAndFolder) {
  AnsiString file = AppFileName();
  EXPECT_EQ(file, AnsiString(qx::test::TestBinDir()) + "/test_classlib");
  EXPECT_EQ(AppDir(), AnsiString(qx::test::TestBinDir()) + "/");
  AnsiString name = GetLocalComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
}

TEST(AppIdentity, DefaultTemporaryFolderIsPrivate) {
  // Forgets a folder set by an earlier test, so that the default one is worked out afresh.
  FiniBasicUtils();
  InitBasicUtils();
  AnsiString folder = AppTempFolder();
  EXPECT_EQ(folder, platform::UserPrivateRoot() + "test_classlib/");
  for (const AnsiString& f : {platform::UserPrivateRoot(), folder}) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link to a folder would fail the directory
    // check.
    ASSERT_EQ(::lstat(f.c_str(), &st), 0) << f;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << f;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    EXPECT_EQ(st.st_uid, ::geteuid()) << f;
  }
}

// A private root that was opened to others is closed again; one that is a symbolic link
// (someone else's trap in a shared /tmp) is refused.
TEST(AppIdentity, TemporaryRootIsCheckedBeforeUse) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char base[] = "/tmp/qx-temp-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const char* oldTmp = std::getenv("TMPDIR");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards oldTmp
  // serves only to tell whether the variable was set.
  std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", base, 1);
  std::string root = platform::UserPrivateRoot();
  // Stops the test unless the root has moved into the new folder. The steps below open, replace
  // and delete the root and must not touch the user's real one.
  ASSERT_EQ(root.compare(0, std::strlen(base), base), 0);
  // The umask can take bits away from the mode given to mkdir, so the chmod that follows makes
  // sure the root really is open to others.
  ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
  ::chmod(root.c_str(), 0777);
  // Forgets the folder already worked out, so that the next call has to look at the root again.
  FiniBasicUtils();
  AnsiString folder = AppTempFolder();
  struct stat st;
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::rmdir(folder.c_str());
  ::rmdir(root.c_str());

  std::string elsewhere = std::string(base) + "/elsewhere";
  // The link's destination is a private folder of the same user, so the refusal below can only
  // come from the link itself.
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  // The root's name ends in a slash, which is cut off because the link has to be created under the
  // bare name.
  ASSERT_EQ(::symlink(elsewhere.c_str(), root.substr(0, root.size() - 1).c_str()), 0);
  FiniBasicUtils();
  EXPECT_THROW(AppTempFolder(), EOSError);
  ::unlink(root.substr(0, root.size() - 1).c_str());
  ::rmdir(elsewhere.c_str());
  ::rmdir(base);
  // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
  if (oldTmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  FiniBasicUtils();
  InitBasicUtils();
}

TEST(AppIdentity, SetTemporaryFolderNormalisesAndCreatesParents) {
  char base[] = "/tmp/qx-set-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  // Neither "a" nor "b" exists yet, so both have to be created. The folder is passed without a
  // final slash and comes back with one.
  std::string target = std::string(base) + "/a/b";
  SetAppTempFolder(target);
  EXPECT_EQ(AppTempFolder(), target + "/");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::string file = std::string(base) + "/file";
  // The unnamed stream closes at the end of the statement, so the file is complete before the next
  // call. A plain file cannot serve as the folder.
  std::ofstream(file) << "x";
  EXPECT_THROW(SetAppTempFolder(file), EOSError);
  EXPECT_EQ(AppTempFolder(), target + "/");  // unchanged after a failure
  ::rmdir(target.c_str());
  ::rmdir((std::string(base) + "/a").c_str());
  ::unlink(file.c_str());
  ::rmdir(base);
  // The folder set above has just been deleted, so the setting is dropped before later tests can
  // pick it up.
  FiniBasicUtils();
  InitBasicUtils();
}

TEST(AppIdentity, FileVersionComesFromTheVersionNote) {
  EXPECT_TRUE(std::regex_match(AppVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
      << AppVersion();
  EXPECT_EQ(GetFileVersion("/bin/sh"), "");  // an ELF file without our note
  EXPECT_EQ(GetFileVersion("/etc/hostname"), "");
  EXPECT_EQ(GetFileVersion("/nonexistent/file"), "");
}

// A fixture made with binutils: a copy of /bin/true with our note for version 2.7.1.300.
TEST(AppIdentity, FileVersionOfAFileMarkedByObjcopy) {
  char dir[] = "/tmp/qx-ver-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string note = std::string(dir) + "/note.bin", out = std::string(dir) + "/marked";
  // namesz 9, descsz 8, type 1, "Quintara\0" padded to 12, then 0x00020007, 0x0001012C.
  const unsigned char bytes[] = {9,   0,   0,   0,   8, 0, 0, 0, 1, 0, 0, 0, 'Q',  'u', 'i', 'n',
                                 't', 'a', 'r', 'a', 0, 0, 0, 0, 7, 0, 2, 0, 0x2C, 1,   1,   0};
  // The stream is closed at the end of this statement, so objcopy finds the whole note on disk.
  std::ofstream(note, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  qx::test::ChildSpec objcopy;
  objcopy.program = "objcopy";
  objcopy.searchPath = true;
  objcopy.args = {"--add-section",       ".note.quintara.version=" + note,
                  "--set-section-flags", ".note.quintara.version=noload,readonly",
                  "/bin/true",           out};
  if (qx::test::RunToEnd(objcopy) != 0) FAIL() << "objcopy failed";
  EXPECT_EQ(GetFileVersion(out), "2.7.1.300");
  ::unlink(note.c_str());
  ::unlink(out.c_str());
  ::rmdir(dir);
}

TEST(Conversions, NormalizePath) {
  // A single letter is taken as a drive, so "C" becomes "C:\", but "1" just gets a backslash. Any
  // '/' in the path selects '/' as the ending, even in "a\b/c". An ending already there is not
  // doubled, and "C:" stays as it is.
  struct Case {
    AnsiString path, expected;
  } cases[] = {
      {"", ""},          {"C", "C:\\"},        {"z", "z:\\"},         {"C:", "C:"}, {"a/b", "a/b/"},
      {"a/b/", "a/b/"},  {"dir", "dir\\"},     {"dir\\", "dir\\"},    {"1", "1\\"}, {"/", "/"},
      {"/tmp", "/tmp/"}, {"C:\\x", "C:\\x\\"}, {"a\\b/c", "a\\b/c/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.path), c.expected) << c.path;
}

TEST(Conversions, SizeToText) {
  // The unit is chosen before rounding: 1048575 is below 1 Mb, and 1048575 / 1024 = 1023.999 then
  // rounds to "1,024 Kb". Negative sizes stay in bytes however large they are, and Gb is the
  // largest unit, so 2^40 gives "1,024 Gb".
  struct Case {
    int64_t bytes;
    AnsiString expected;
  } cases[] = {
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {-5, "-5 Bytes"},
      {-5000000, "-5000000 Bytes"},
      {1024, "1 Kb"},
      {1536, "1.5 Kb"},
      {1152, "1.13 Kb"},  // 1.125: a tie rounds away from zero
      {1034, "1.01 Kb"},
      {1048575, "1,024 Kb"},
      {1000 * 1024, "1,000 Kb"},
      {1048576, "1 Mb"},
      {1073741823, "1,024 Mb"},
      {1073741824, "1 Gb"},
      {int64_t(5) * 1073741824 / 2, "2.5 Gb"},
      {int64_t(1) << 40, "1,024 Gb"},
      {INT64_MAX, "8,589,934,592 Gb"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeToText(c.bytes), c.expected) << c.bytes;
}

TEST(Conversions, RandomInRangeStaysInItsHalfOpenRange) {
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    int32_t v = RandomInRange(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  // The range holds -3 to 2, six values. With 2000 draws from an even spread, missing one of them
  // is practically impossible.
  EXPECT_EQ(seen.size(), 6u);
  // An empty or reversed range returns its lower bound instead of failing.
  EXPECT_EQ(RandomInRange(5, 5), 5);
  EXPECT_EQ(RandomInRange(5, 1), 5);
  // The width of this range, 2^32 - 1, does not fit in int32_t, so it would expose an overflow in
  // the calculation.
  int32_t wide = RandomInRange(INT32_MIN, INT32_MAX);
  EXPECT_LT(wide, INT32_MAX);
  EXPECT_EQ(RandomInt(5, 1), 5);
  for (int i = 0; i < 100; ++i) {
    int32_t v = RandomInt(10, 12);
    ASSERT_TRUE(v == 10 || v == 11) << v;
  }
}

TEST(Conversions, RandomDigitString) {
  EXPECT_EQ(RandomDigitString(0), "");
  EXPECT_EQ(RandomDigitString(-4), "");
  for (int32_t n : {1, 25, 100}) {
    AnsiString s = RandomDigitString(n);
    EXPECT_EQ(s.size(), size_t(n));
    EXPECT_TRUE(std::regex_match(s, std::regex("[0-9]*"))) << s;
  }
  EXPECT_NE(RandomDigitString(40), RandomDigitString(40));
}

TEST(MemoryFigures, AreReadFromTheSystem) {
  TMemoryStatus status = GetMemoryStatus();
  EXPECT_GT(status.TotalPhys, 0u);
  EXPECT_LE(status.AvailPhys, status.TotalPhys);
  EXPECT_LE(status.MemoryLoad, 100u);
  EXPECT_GE(status.TotalPageFile, status.TotalPhys);
  TProcessMemoryCounters counters = GetProcessMemoryCounters();
  EXPECT_GT(counters.WorkingSetSize, 0u);
  EXPECT_GE(counters.PeakWorkingSetSize, counters.WorkingSetSize);
  EXPECT_GT(counters.PageFaultCount, 0u);
}

}  // namespace
}  // namespace zb

namespace zb {
namespace {

class Probe : public TInterfacedObject {};

TEST(ArrayOfConst, EachKindBecomesItsVariant) {
  Ref<Probe> object = Construct<Probe>();
  int local = 0;
  // The probe goes in twice: as a bare address it becomes varPointer, as a Ref<IInterface>
  // varUnknown. Narrow text and the plain char become varString, wide text and the char16_t
  // varOleStr. The types table below follows the order of this list.
  std::vector<Variant> v = ArrayOfConstToVariants(
      {int32_t(-7), int64_t(1) << 40, true, 'x', u'\u00e9', 2.5, "pchar", AnsiString("str"),
       u"wide", WideString(u"ws"), static_cast<const void*>(&local),
       static_cast<const void*>(object.get()), TVarRec::Currency(15000), Variant(uint16_t(9502)),
       Ref<IInterface>(object)});
  ASSERT_EQ(v.size(), 15u);
  struct Expect {
    TVarType type;
  } types[] = {{varInteger}, {varInt64},   {varBoolean},  {varString}, {varOleStr},
               {varDouble},  {varString},  {varString},   {varOleStr}, {varOleStr},
               {varPointer}, {varPointer}, {varCurrency}, {varWord},   {varUnknown}};
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].VarType(), types[i].type) << i;
  EXPECT_EQ(v[0].AsInteger(), -7);
  EXPECT_EQ(v[1].AsInt64(), int64_t(1) << 40);
  EXPECT_EQ(v[3].AsString(), "x");
  EXPECT_EQ(v[6].AsString(), "pchar");
  // Addresses keep all 64 bits.
  EXPECT_EQ(v[10].AsPointer(), &local);
  EXPECT_EQ(v[11].AsPointer(), static_cast<void*>(object.get()));
  // The number handed to TVarRec::Currency comes back unscaled.
  EXPECT_EQ(v[12].AsCurrency(), 15000);
  EXPECT_EQ(v[13].AsInteger(), 9502);
  EXPECT_TRUE(ArrayOfConstToVariants({}).empty());
}

}  // namespace
}  // namespace zb

namespace zb {
namespace {

TEST(MemoryFigures, FollowTheInjectedMemorySource) {
  platform::SetMemorySampler([] {
    platform::MemorySample s;
    s.totalPhys = 8ull << 30;
    s.availPhys = 2ull << 30;
    s.memoryLoad = 75;
    s.workingSet = 123 << 20;
    return s;
  });
  TMemoryStatus status = GetMemoryStatus();
  TProcessMemoryCounters counters = GetProcessMemoryCounters();
  // The sampler serves the whole process, so it is removed as soon as both figures are read. The
  // checks then use the saved copies.
  platform::SetMemorySampler({});
  EXPECT_EQ(status.TotalPhys, 8ull << 30);
  EXPECT_EQ(status.AvailPhys, 2ull << 30);
  EXPECT_EQ(status.MemoryLoad, 75u);
  EXPECT_EQ(counters.WorkingSetSize, 123u << 20);
}

}  // namespace
}  // namespace zb
