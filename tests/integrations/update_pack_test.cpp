/*
 * Pins down the update pack format and the checks on the names in it. One group compares
 * collections with exact bytes and with their own copy read back from disk, so a change in the
 * stream form shows at once. The other feeds in hostile or malformed names, links and sections and
 * expects an exception before any file is touched. Helpers turn a collection or a list of numbers
 * into a byte string, which lets both sides be compared as plain strings.
 */
#include "integrations/update/update_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "classlib/base/exception.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/test_files.h"
#include "support/integrations/update_fixture.h"

namespace qx::test {
namespace {

// Writes into memory just the form that the file functions put on disk; the round trip test relies
// on the two being equal.
std::string UpdatePackPlainBytes(zb::IzbParamsCollection& collection) {
  zb::Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  collection.WriteToStream(*stream);
  return stream->GetAsString();
}

// Takes int values, so bytes such as 0xFF can be listed next to characters; each is narrowed to
// one char. Zero bytes are kept, since they are appended one at a time.
std::string UpdatePackBytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// The application file information of a folder holding the program "app" (version
// 1.2.3.4) and a text file, in the class library's stream form.
TEST(UpdatePackFormat, AppFileInfoGoldenBytes) {
  zb::testfiles::TempFolder folder("qx-update");
  WriteVersionedProgram(folder.Path("app"), 1, 2, 3, 4);
  zb::testfiles::WriteFile(folder.Path("notes.txt"), "text");
  ::mkdir(folder.Path("sub").c_str(), 0700);  // folders are not listed
  zb::Ref<zb::IzbParamsCollection> info = BuildAppFileInfo(folder.Path("app"), "QX");
  const std::string expected = UpdatePackBytes({
      0x00, 0x02, 0,    0,    0,  // revision, 2 sections
      0x02, 'P',  'I',  0x00,     // section object, revision
      0x0B, 'D',  'e',  's',  'c',  'r',  'i',  'p', 't',  'i',  'o', 'n',  // its name
      0x02, 0,    0,    0,                                                  // 2 values
      0x01, 'V',  0x00, 0x05, 'A',  'p',  'p',  'I', 'D',                   // value "AppID"
      0xFF, 0x00, 0x01, 0,    0,    0x02, 0,    0,   0,    'Q',  'X',  // String (256), length 2
      0x01, 'V',  0x00, 0x07, 'V',  'e',  'r',  's', 'i',  'o',  'n', 0xFF, 0x00, 0x01,
      0,    0,    0x07, 0,    0,    0,    '1',  '.', '2',  '.',  '3', '.',  '4',  0x02,
      'P',  'I',  0x00, 0x05, 'F',  'i',  'l',  'e', 's',  // section "Files"
      0x02, 0,    0,    0,                                 // 2 files, by name
      0x01, 'V',  0x00, 0x04, 0x01, 'a',  'p',  'p',       // object value: 0x01 + name
      0x01, 'L',  0x00, 0x01, 0,    0,    0,               // a list of 1 value
      0x01, 'V',  0x00, 0x07, 'V',  'e',  'r',  's', 'i',  'o',  'n', 0xFF, 0x00, 0x01,
      0,    0,    0x07, 0,    0,    0,    '1',  '.', '2',  '.',  '3', '.',  '4',  0x01,
      'V',  0x00, 0x0A, 0x01, 'n',  'o',  't',  'e', 's',  '.',  't', 'x',  't',  0x01,
      'L',  0x00, 0x01, 0,    0,    0,    0x01, 'V', 0x00, 0x07, 'V', 'e',  'r',  's',
      'i',  'o',  'n',  0xFF, 0x00, 0x01, 0,    0,   0x00, 0,    0,   0,  // empty String
  });
  EXPECT_EQ(UpdatePackPlainBytes(*info), expected);
}

TEST(UpdatePackFormat, VersionsOnlyForOurBinaries) {
  zb::testfiles::TempFolder folder("qx-update");
  WriteVersionedProgram(folder.Path("app"), 3, 0, 0, 1);
  WriteVersionedProgram(folder.Path("libqxtest.so"), 2, 7, 1, 300);
  // Holds the same kind of version mark as the two programs, so the empty version expected below
  // shows that the file name decides.
  WriteVersionedProgram(folder.Path("marked.dat"), 9, 9, 9, 9);  // not a binary's name
  zb::testfiles::WriteFile(folder.Path("readme.txt"), "x");
  zb::Ref<zb::IzbParamsCollection> info = BuildAppFileInfo(folder.Path("app"), "QX");
  EXPECT_EQ(PackString(*info, kPackDescription, kPackVersion), "3.0.0.1");
  zb::Ref<zb::IzbListOfValues> files = info->FindItem(kPackFiles);
  // All four files are listed, the ones without a version too.
  ASSERT_EQ(files->GetCount(), 4);
  // Reads the version text that the information gives for one file; an empty text means that the
  // file is listed without a version.
  auto versionOf = [&](const char* name) {
    return PackList(files->GetValue(name))->GetValue(kPackVersion).AsString();
  };
  // 300 does not fit in one byte, so this also shows that a version part may exceed 255.
  EXPECT_EQ(versionOf("libqxtest.so"), "2.7.1.300");
  EXPECT_EQ(versionOf("marked.dat"), "");
  EXPECT_EQ(versionOf("readme.txt"), "");
}

TEST(UpdatePackFormat, PackFileRoundTripAndNames) {
  zb::testfiles::TempFolder folder("qx-update");
  EXPECT_EQ(UpdateFolderOf("/tmp/x/"), "/tmp/x/Update/");
  EXPECT_EQ(UpdatePackFileName("/u/", "2.0.0.1", "QX"), "/u/2.0.0.1_QX.eup");

  zb::Ref<zb::IzbParamsCollection> pack = zb::Construct<zb::TzbParamsCollection>();
  pack->AddItem(kPackDescription)->AddValue(kPackVersion, "2.0.0.1");
  zb::Ref<zb::IzbListOfValues> entry = zb::Construct<zb::TzbListOfValues>();
  entry->AddValue(kPackOperation, "Copy");
  zb::Ref<zb::IQxDualStream> data = zb::TMemStream::Create();
  data->SetAsString("content");
  entry->AddValue(kPackData, data);
  zb::Ref<zb::IzbListOfValues> diffs = zb::Construct<zb::TzbListOfValues>();
  // The same stream object is stored twice, as the entry's data and as a delta. Both must come
  // back as the full "content", so writing the first must not leave the second with a stream
  // already read to its end.
  diffs->AddValue("d1", data);
  entry->AddValue(kPackDiffs, diffs);
  pack->AddItem(kPackFiles)->AddValue("bin/app", entry);
  WriteParamsCollectionFile(*pack, folder.Path("p.eup"));
  zb::Ref<zb::IzbParamsCollection> read = ReadParamsCollectionFile(folder.Path("p.eup"));
  EXPECT_EQ(UpdatePackPlainBytes(*read), UpdatePackPlainBytes(*pack));
  // The file holds the bare collection, with no header or trailer around it.
  EXPECT_EQ(zb::testfiles::ReadFile(folder.Path("p.eup")), UpdatePackPlainBytes(*pack));
  // The entry was stored as "bin/app"; finding it as "BIN/APP" shows that value names are looked
  // up without regard to case.
  zb::Ref<zb::IzbListOfValues> readEntry =
      PackList(read->FindItem(kPackFiles)->GetValue("BIN/APP"));
  ASSERT_TRUE(readEntry);
  EXPECT_EQ(PackStream(readEntry->GetValue(kPackData))->GetAsString(), "content");
  EXPECT_EQ(PackStream(PackList(readEntry->GetValue(kPackDiffs))->GetValue("d1"))->GetAsString(),
            "content");
  EXPECT_THROW(ReadParamsCollectionFile(folder.Path("missing.eup")), zb::Exception);
}

// "Files" holding a parameter item "a" in place of a named value: its entry would reach the
// name check as a null item. The reader refuses it.
TEST(UpdatePackFormat, AFilesSectionHoldingAnotherKindIsRefusedWhenRead) {
  zb::testfiles::TempFolder folder("qx-update");
  zb::testfiles::WriteFile(folder.Path("p.eup"),
                           UpdatePackBytes({0x00, 0x01, 0,   0,    0,  // 1 section
                                            0x02, 'P',  'I', 0x00, 0x05, 'F', 'i', 'l', 'e', 's',
                                            0x01, 0,    0,   0,  // 1 entry
                                            0x02, 'P',  'I', 0x00, 0x01, 'a', 0,   0,   0,   0}));
  try {
    // The reader throws before the name check gets the collection, and the message below confirms
    // that the error comes from reading.
    CheckUpdatePackNames(*ReadParamsCollectionFile(folder.Path("p.eup")), folder.Path("app/"));
    FAIL() << "the pack was read";
  } catch (const zb::EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST(UpdatePackFormat, EntryNamesAreCheckedBeforeUse) {
  // A pack name and the relative path it must turn into. Backslashes become slashes, and empty or
  // "." steps vanish, so "./a//b" gives "a/b". Absolute paths, drive letters, ".." that climbs
  // out, line breaks and names that leave nothing are refused.
  struct Case {
    const char* name;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"app.bin", "app.bin"},
      {"sub\\lib.so", "sub/lib.so"},
      {"./a//b", "a/b"},
      {"../x", nullptr},
      {"sub/../../x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share", nullptr},
      {"C:\\x", nullptr},
      {"c:x", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"a\nb", nullptr},
  };
  for (const Case& c : cases) {
    if (c.path) {
      EXPECT_EQ(PackRelativePath(c.name), c.path) << c.name;
    } else {
      EXPECT_THROW(PackRelativePath(c.name), zb::Exception) << c.name;
    }
  }
  // The patch utility's name must be a bare file name, so a folder that would be fine in an entry
  // name is refused here.
  EXPECT_EQ(PackPlainFileName("bspatch"), "bspatch");
  EXPECT_THROW(PackPlainFileName("tools/bspatch"), zb::Exception);
}

TEST(UpdatePackFormat, NamesThroughLinksOutOfTheFolderAreRefused) {
  zb::testfiles::TempFolder folder("qx-update");
  std::string app = folder.Path("app") + "/";
  ::mkdir(app.c_str(), 0700);
  ::mkdir(folder.Path("outside").c_str(), 0700);
  // One link leads to a folder and one to a file that does not exist, both outside the application
  // folder. A check that just looks at the text of the name would accept either.
  ASSERT_EQ(::symlink(folder.Path("outside").c_str(), (app + "link").c_str()), 0);
  ASSERT_EQ(::symlink(folder.Path("outside/f").c_str(), (app + "flink").c_str()), 0);
  // Builds a pack with one delete entry. Even an entry that carries no data must have its name
  // checked, as it decides which file is removed.
  auto packWith = [](const char* name) {
    zb::Ref<zb::IzbParamsCollection> pack = zb::Construct<zb::TzbParamsCollection>();
    zb::Ref<zb::IzbListOfValues> entry = zb::Construct<zb::TzbListOfValues>();
    entry->AddValue(kPackOperation, "delete");
    pack->AddItem(kPackFiles)->AddValue(name, entry);
    return pack;
  };
  // Folders that do not exist yet are fine, since a pack may bring new ones.
  EXPECT_NO_THROW(CheckUpdatePackNames(*packWith("new/dir/file"), app));
  EXPECT_THROW(CheckUpdatePackNames(*packWith("link/file"), app), zb::Exception);
  EXPECT_THROW(CheckUpdatePackNames(*packWith("flink"), app), zb::Exception);
  // The entry name "ok" passes, so the exception can come just from the utility's name, which
  // climbs out of the folder.
  zb::Ref<zb::IzbParamsCollection> badUtil = packWith("ok");
  badUtil->AddItem(kPackPatchUtil)->AddValue(kPackName, "../patcher");
  EXPECT_THROW(CheckUpdatePackNames(*badUtil, app), zb::Exception);
  // A file entry has to be a list of values; here it is plain text, which must end in an exception
  // and not in the use of a null list.
  zb::Ref<zb::IzbParamsCollection> notAList = zb::Construct<zb::TzbParamsCollection>();
  notAList->AddItem(kPackFiles)->AddValue("x", "text");
  EXPECT_THROW(CheckUpdatePackNames(*notAList, app), zb::Exception);
}

}  // namespace
}  // namespace qx::test
