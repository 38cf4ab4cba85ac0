// The data grid's layout kept in the registry stand-in: names of the key, the stored form,
// the rules that drop a stored layout, and removed columns staying removed across a
// restart and a program update.

#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/test_files.h"
#include "classlib/ui/grid_layout_store.h"
#include "platform/registry_store.h"

namespace zb {
namespace {

// Each test gets its own temporary folder with one registry file, and a key built from a program
// path, a form class and a grid name. Layouts go in through SaveGridLayout, or as raw texts
// through Put, and are mostly read back with LoadGridLayout on a store made by Restart, so what is
// compared has passed through the file and not just through one object's memory. design_ is the
// reference: a stored layout that does not fit it gives way to it as a whole.
class UiGridLayoutTest : public ::testing::Test {
 protected:
  UiGridLayoutTest() {
    attributes_.FileName = GridLayoutFileName("/opt/quintara/bin/Quintara");
    attributes_.SectionName = GridLayoutSectionName("TFormX", "Grid1");
  }
  // A new store object on the same file: what the next start of the program sees.
  TGridLayoutStore Restart() {
    return TGridLayoutStore(std::make_shared<platform::RegistryStore>(path_));
  }
  // Writes through a store object that lives only for this statement and bypasses SaveGridLayout,
  // so a test can plant texts that the formatter would not produce, such as "0;;3;;Name" without a
  // flag.
  void Put(const char* name, const char* text) {
    platform::RegistryStore(path_).WriteValue(TGridLayoutStore::KeyOf(attributes_), name,
                                              {platform::RegValueKind::String, text, 0});
  }

  // Must stay declared before path_: members are initialised in declaration order, and path_ calls
  // temp_.Path().
  testfiles::TempFolder temp_{"qx-grid-layout"};
  const std::string path_ = temp_.Path("registry.reg");
  TGridIniAttributes attributes_;
  const TGridColumns design_ = {
      {"NAME", 20, "Name", false}, {"AGE", 5, "Age", false}, {"CITY", 15, "City", true}};
};

TEST_F(UiGridLayoutTest, NamesAndStoredBytes) {
  // The folder is dropped for both kinds of slash, and only the last extension goes: "a.b.c" gives
  // "a.b".
  const std::pair<const char*, const char*> files[] = {
      {"/opt/quintara/bin/Quintara", "SOFTWARE\\Quintara\\Grids\\"},
      {"Payroll.exe", "SOFTWARE\\Payroll\\Grids\\"},
      {"C:\\Apps\\Monitor.exe", "SOFTWARE\\Monitor\\Grids\\"},
      {"/x/a.b.c", "SOFTWARE\\a.b\\Grids\\"},
  };
  for (const auto& [program, file] : files) EXPECT_EQ(GridLayoutFileName(program), file);
  EXPECT_EQ(attributes_.SectionName, "TFormX\\Grid1");
  EXPECT_EQ(attributes_.Delimiter, ";;");
  EXPECT_EQ(TGridLayoutStore::KeyOf(attributes_),
            "HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Grids\\TFormX\\Grid1");

  TGridLayoutStore store = Restart();
  // Positions come from the order of this list, not from the design: CITY is third in design_ but
  // is saved as 0, NAME as 1. AGE counts as removed because it is in design_ and not in the list.
  SaveGridLayout(store, attributes_, {{"CITY", 30, "City", true}, {"NAME", 20, "Name", false}},
                 design_);
  const std::string file = testfiles::ReadFile(path_);
  const std::string section =
      "[HKEY_CURRENT_USER\\SOFTWARE\\Quintara\\Grids\\TFormX\\Grid1]\n"
      "\"CITY\"=\"0;;30;;City;;T\"\n"  // position, width, title, read-only
      "\"NAME\"=\"1;;20;;Name;;F\"\n"
      "\"-AGE\"=\"--\"\n";  // a design column the user removed
  EXPECT_NE(file.find(section), std::string::npos) << file;
  // The mask keeps the permission bits of owner, group and others, so equality means the owner may
  // read and write and nobody has any further right.
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UiGridLayoutTest, StoredForms) {
  struct Case {
    const char* text;
    bool ok;
    TGridColumn column;
    int position;
  };
  // The position and width are taken from the front and the flag from the end, so the title may
  // hold the delimiter. In "0;;7;;A;;B;;T" the last piece is the flag; in "0;;7;;A;;B" the B is no
  // flag and stays in the title.
  const Case cases[] = {
      {"2;;30;;City;;T", true, {"F", 30, "City", true}, 2},
      {"0;;7;;Name;;F", true, {"F", 7, "Name", false}, 0},
      {"0;;7;;Name;;", true, {"F", 7, "Name", false}, 0},  // empty flag: "F"
      {"0;;7;;Name", true, {"F", 7, "Name", false}, 0},    // no flag: "F"
      {"0;;7;;A;;B;;T", true, {"F", 7, "A;;B", true}, 0},  // a title holding the delimiter
      {"0;;7;;A;;B", true, {"F", 7, "A;;B", false}, 0},
      {"0;;7;;", true, {"F", 7, "", false}, 0},
      {"x;;7;;Name;;F", false, {}, 0},
      {"0;;wide;;Name;;F", false, {}, 0},
      {"0;;7", false, {}, 0},
      {"--", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TGridColumn column;
    int position = -1;
    ASSERT_EQ(ParseStoredGridColumn("F", c.text, ";;", column, position), c.ok);
    // For a refused text only the return value is checked; what it leaves in column and position
    // is not pinned down.
    if (!c.ok) continue;
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(position, c.position);
  }
  // The delimiter in the title is written as it is, without escaping. The field name is not part
  // of the text, because it serves as the value's name in the registry.
  EXPECT_EQ(FormatStoredGridColumn({"F", 7, "A;;B", true}, 3, ";;"), "3;;7;;A;;B;;T");
}

TEST_F(UiGridLayoutTest, WidthsAndOrderKeptAcrossARestart) {
  const TGridColumns mine = {
      {"CITY", 40, "City", true}, {"NAME", 12, "Name", false}, {"AGE", 9, "Age", false}};
  {
    TGridLayoutStore store = Restart();
    bool loaded = false;
    // Nothing is stored yet, and loaded still becomes true: it tells that storage was in use, not
    // that a layout was found.
    EXPECT_EQ(LoadGridLayout(store, attributes_, design_, false, &loaded), design_);
    EXPECT_TRUE(loaded);
    SaveGridLayout(store, attributes_, mine, design_);
  }
  TGridLayoutStore store = Restart();
  EXPECT_EQ(LoadGridLayout(store, attributes_, design_, false), mine);
}

TEST_F(UiGridLayoutTest, LayoutsThatNoLongerFitAreDropped) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    bool kept;
  };
  const Case cases[] = {
      {"widths and order differ",
       {{"AGE", "0;;1;;Age;;F"}, {"CITY", "1;;2;;City;;T"}, {"NAME", "2;;3;;Name;;F"}},
       true},
      {"an absent flag is F",
       {{"NAME", "0;;3;;Name"}, {"AGE", "1;;4;;Age;;"}, {"CITY", "2;;2;;City;;T"}},
       true},
      {"one column too many",
       {{"NAME", "0;;3;;Name;;F"},
        {"AGE", "1;;4;;Age;;F"},
        {"CITY", "2;;2;;City;;T"},
        {"ZIP", "3;;5;;Zip;;F"}},
       false},
      {"a field the design lacks", {{"NAME", "0;;3;;Name;;F"}, {"ZIP", "1;;5;;Zip;;F"}}, false},
      {"another title", {{"NAME", "0;;3;;Full Name;;F"}}, false},
      {"another read-only flag", {{"CITY", "0;;2;;City;;F"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one file and one key. Without this, ZIP from one case would stay behind and
    // make a later case fail to fit for the wrong reason.
    platform::RegistryStore(path_).DeleteKey(TGridLayoutStore::KeyOf(attributes_));
    for (const auto& [name, text] : c.values) Put(name, text);
    TGridLayoutStore store = Restart();
    const TGridColumns columns = LoadGridLayout(store, attributes_, design_, false);
    if (c.kept) {
      // The kept cases use widths other than the design's 20, 5 and 15, so a load that fell back
      // to the design cannot pass for a kept layout.
      EXPECT_NE(columns, design_);
      EXPECT_TRUE(StoredGridLayoutFits(design_, columns));
      EXPECT_EQ(columns.size(), 3u);
    } else {
      // One column that does not fit drops everything: with "Full Name" as the stored title, the
      // stored width 3 is not used either.
      EXPECT_EQ(columns, design_);
    }
  }
}

TEST_F(UiGridLayoutTest, RemovedColumnStaysRemovedAcrossRestartAndUpdate) {
  {
    TGridLayoutStore store = Restart();
    TGridColumns shown = LoadGridLayout(store, attributes_, design_, false);
    std::erase_if(shown, [](const TGridColumn& c) { return c.FieldName == "AGE"; });
    SaveGridLayout(store, attributes_, shown, design_);
  }
  const TGridColumns withoutAge = {design_[0], design_[2]};
  {
    TGridLayoutStore store = Restart();
    // AGE has no stored position, just like a column new to the design. The "-AGE" entry is what
    // tells the two apart and keeps AGE from being added again.
    EXPECT_EQ(LoadGridLayout(store, attributes_, design_, false), withoutAge);
    // The "-" entry is back after loading.
    const auto section = store.ReadSection(attributes_);
    EXPECT_NE(
        std::find(section.begin(), section.end(), std::pair<AnsiString, AnsiString>{"-AGE", "--"}),
        section.end());
  }
  // A program update adds ZIP: it is shown, AGE is not.
  TGridColumns update = design_;
  update.push_back({"ZIP", 6, "Zip", false});
  {
    TGridLayoutStore store = Restart();
    const TGridColumns shown = LoadGridLayout(store, attributes_, update, false);
    EXPECT_EQ(shown, (TGridColumns{design_[0], design_[2], update[3]}));
    SaveGridLayout(store, attributes_, shown, update);
  }
  TGridLayoutStore store = Restart();
  // The save above was given the updated design, so ZIP now has its own entry and AGE is marked as
  // removed once more.
  EXPECT_EQ(LoadGridLayout(store, attributes_, update, false),
            (TGridColumns{design_[0], design_[2], update[3]}));
}

TEST_F(UiGridLayoutTest, StorageOffLoadsAndWritesNothing) {
  TGridLayoutStore store = Restart();
  // This text fits the design except for its width, 99 against 20, so a load that used it would
  // not equal design_.
  Put("NAME", "0;;99;;Name;;F");
  const auto before = testfiles::ReadFile(path_);
  // Starts as true so that the check below shows the load itself setting it to false.
  bool loaded = true;
  EXPECT_EQ(LoadGridLayout(store, attributes_, design_, true, &loaded), design_);
  EXPECT_FALSE(loaded);
  TGridIniAttributes off = attributes_;
  off.Enabled = false;
  EXPECT_EQ(LoadGridLayout(store, off, design_, false, &loaded), design_);
  EXPECT_FALSE(loaded);
  off = attributes_;
  off.SaveToRegistry = false;
  EXPECT_EQ(LoadGridLayout(store, off, design_, false), design_);
  // With storage on, this save would write NAME anew and mark AGE and CITY as removed, so the
  // comparison of the file's bytes below would notice it.
  SaveGridLayout(store, off, {design_[0]}, design_);
  EXPECT_EQ(testfiles::ReadFile(path_), before);
}

}  // namespace
}  // namespace zb
