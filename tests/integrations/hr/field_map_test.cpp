/*
 * Checks the mapping rules that need no database: splitting comma text, translating values in both
 * directions, quoting key conditions, the contents of the HR map table, and how MapField picks and
 * applies a record. The text helpers are called directly with tables of cases. MapField runs
 * inside an open TMapSession, which supplies the map and, when given, the definition whose methods
 * it may call. Import finds a record by its label, export by its target table and field.
 */
#include "integrations/hr/field_map.h"

#include <gtest/gtest.h>

#include "classlib/dataset/mem_table.h"
#include "integrations/hr/hr_map_table.h"

namespace qx {
namespace {

// A comma or an unquoted space ends an item, and a leading blank is skipped. Inside double quotes
// both are kept, and a doubled quote stands for one. A comma at the end adds an empty item, while
// an empty text has no items.
TEST(FieldMapTextTest, CommaTextItems) {
  const struct {
    const char* text;
    std::vector<AnsiString> items;
  } cases[] = {
      {" =N,I=Y,D=Y", {"=N", "I=Y", "D=Y"}},
      {"52=W,26=B", {"52=W", "26=B"}},
      {"a b,c", {"a", "b", "c"}},
      {"\"0=1.1 Exec, Sr\",\"2=2 Pro\"", {"0=1.1 Exec, Sr", "2=2 Pro"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,", {"a", ""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text;
}

TEST(FieldMapTextTest, Translations) {
  // In this second form each entry is a label, a tab, the code and a carriage return.
  const char* choices = "Fixed\tF\rNone\tZ\r";
  // Import looks up the text left of the equals sign and returns the right one; export goes the
  // other way. Without a match the default is taken and counts as mapped. With no default an
  // import fails, leaving Null for a pair list but the value itself for choices, whereas exporting
  // the unlisted Q through choices keeps it and succeeds.
  const struct {
    bool import;
    const char* translation;
    const char* defaultValue;
    zb::Variant in;
    bool mapped;
    zb::Variant out;
  } cases[] = {
      {true, " =N,I=Y,D=Y", "", zb::Variant(""), true, zb::Variant("N")},
      {true, " =N,I=Y,D=Y", "", zb::Variant::Null(), true, zb::Variant("N")},
      {true, " =N,I=Y,D=Y", "", zb::Variant("I"), true, zb::Variant("Y")},
      {true, " =N,I=Y,D=Y", "", zb::Variant("X"), false, zb::Variant::Null()},
      {false, " =N,I=Y,D=Y", "", zb::Variant("Y"), true, zb::Variant("I")},  // first match
      {true, "52=W,26=B", "", zb::Variant(26), true, zb::Variant("B")},
      {false, "52=W,26=B", "", zb::Variant("B"), true, zb::Variant("26")},
      {true, "A=F,I=Z", "Q", zb::Variant("X"), true, zb::Variant("Q")},
      {false, "A=F,I=Z", "Q", zb::Variant("X"), true, zb::Variant("Q")},
      {true, choices, "Z", zb::Variant("F"), true, zb::Variant("F")},
      {true, choices, "Z", zb::Variant("Q"), true, zb::Variant("Z")},
      {true, choices, "", zb::Variant("Q"), false, zb::Variant("Q")},
      {false, choices, "", zb::Variant("Q"), true, zb::Variant("Q")},
  };
  for (const auto& c : cases) {
    // TranslateMapValue changes its argument in place, so each case works on a copy and the
    // messages can still show the input.
    zb::Variant value = c.in;
    EXPECT_EQ(TranslateMapValue(c.import, c.translation, c.defaultValue, value), c.mapped)
        << c.translation << " " << MapValueText(c.in);
    EXPECT_TRUE(value == c.out) << c.translation << " " << MapValueText(c.in) << " -> "
                                << MapValueText(value);
  }
}

TEST(FieldMapTextTest, KeyConditionQuotesValuesAndRefusesOddFieldNames) {
  EXPECT_EQ(KeyCondition("STATE", zb::Variant("NY")), " (STATE='NY') ");
  EXPECT_EQ(KeyCondition("NAME", zb::Variant("O'Brien') or (1=1")),
            " (NAME='O''Brien'') or (1=1') ");
  // An empty text and a Variant without a value give a condition that holds for every row, so such
  // a key does not narrow the search.
  EXPECT_EQ(KeyCondition("STATE", zb::Variant("")), " (1=1) ");
  EXPECT_EQ(KeyCondition("STATE", zb::Variant()), " (1=1) ");
  EXPECT_EQ(KeyCondition("RATE_NUMBER", zb::Variant(2)), " (RATE_NUMBER='2') ");
  // The field name goes into the condition without quotes, so a text that is not a plain name has
  // to throw.
  EXPECT_THROW(KeyCondition("1=1) or (X", zb::Variant("a")), zb::EDatabaseError);
  EXPECT_EQ(KeyEquals("EE_NBR", zb::Variant("7'")), "EE_NBR = '7'''");
}

TEST(HrMapTableTest, RecordAndGroupCounts) {
  const std::span<const TMapRecord> map = HRVexaMapTable();
  // The spot checks below use fixed indexes, so adding or removing a record shifts them. ASSERT
  // stops the test before an index could run past the end.
  ASSERT_EQ(map.size(), 191u);
  std::vector<std::pair<AnsiString, int>> groups;
  for (const TMapRecord& r : map) {
    // A group starts whenever ExtTable differs from the record before, so a table whose records
    // were split into two runs would appear twice and fail.
    if (groups.empty() || groups.back().first != r.ExtTable) groups.emplace_back(r.ExtTable, 0);
    ++groups.back().second;
  }
  const std::vector<std::pair<AnsiString, int>> expected = {{"", 108},
                                                            {"EE_EMERGENCY_CONTACTS", 8},
                                                            {"CL_HR_PERSON_SKILLS", 3},
                                                            {"CL_HR_PERSON_HANDICAPS", 1},
                                                            {"CL_HR_PERSON_EDUCATION", 8},
                                                            {"EE_HR_INJURY_OCCURRENCE", 27},
                                                            {"EE_HR_CO_PROVIDED_EDUCATN", 13},
                                                            {"EE_HR_PROPERTY_TRACKING", 5},
                                                            {"EE_HR_PERFORMANCE_RATINGS", 10},
                                                            {"EE_HR_CAR", 1},
                                                            {"EE_HR_ATTENDANCE", 7}};
  EXPECT_EQ(groups, expected);
  // Spot checks of the texts that went through the data file's escapes.
  EXPECT_EQ(map[37].ExtField, "EEO CODE");
  EXPECT_EQ(map[37].Kind, TMapKind::LookupTranslation);
  EXPECT_EQ(SplitCommaText(map[37].Translation)[2], "2=2 Professional");
  EXPECT_EQ(map[40].LookupField, "CO_NBR;CL_UNION_NBR");
  EXPECT_EQ(map[40].LookupTable2, "CL_UNION");
  EXPECT_EQ(map[66].Translation, " =N,I=Y,D=Y");
  EXPECT_EQ(map[78].Table, "");
  EXPECT_EQ(map[88].DefaultValue, "Z");
  EXPECT_EQ(map[88].Translation.substr(0, 18), "Fixed\tF\r% of Gross");
  EXPECT_EQ(map[88].Translation.back(), '\r');
  EXPECT_EQ(map[77].KeyLookupTable, "CO_STATES");
  EXPECT_EQ(map[57].KeyValue, "1");
  EXPECT_EQ(map[190].ExtField, "NOTES");
  EXPECT_EQ(map[184].LookupTable, "CO_HR_ATTENDANCE_TYPES");
}

// Mapping without keys needs no database: copies, translations and methods.
class StubDefinition : public TIEDefinitionBase {
 public:
  void DoOnConstruction() override {
    // Method records refer to this function by its published name. Its three output arrays belong
    // together by position, and here one outside value fills two target fields.
    PublishMapMethod("Split", [](TIEDefinitionBase&, TMapMethodCall& call) {
      call.OutTables = {"T", "T"};
      call.OutFields = {"A", "B"};
      // Shows what the call received: the import below gives "BOTH/", because Table is empty there
      // and not the record's T.
      call.OutValues = {call.Value, zb::Variant(call.Label + "/" + call.Table)};
      return true;
    });
  }
};

TEST(FieldMapTest, MapFieldWithoutKeys) {
  auto record = [](const char* label, const char* table, const char* field, TMapKind kind,
                   const char* detail = "") {
    TMapRecord r;
    r.ExtField = label;
    r.Table = table;
    r.Field = field;
    r.Kind = kind;
    (kind == TMapKind::Method ? r.MethodName : r.Translation) = detail;
    return r;
  };
  // Two records share the label FREQ, so their order decides which one an import uses.
  const std::vector<TMapRecord> map = {
      record("NAME", "EE", "NAME", TMapKind::Copy),
      record("FREQ", "EE", "PAY_FREQUENCY", TMapKind::Translation, "52=W,26=B"),
      record("FREQ", "EE", "OTHER", TMapKind::Copy),
      record("BOTH", "T", "A", TMapKind::Method, "Split"),
      record("LOST", "T", "A", TMapKind::Method, "Nope"),
  };
  TMapSession session(map, zb::Construct<StubDefinition>(), false);
  // Three records target EE and two target T, yet each table is listed once, in the order first
  // met.
  EXPECT_EQ(MapTableList(), "'EE','T'");
  TMapValues values, keyValues;
  TMapNames fields, tables, keyFields, keyTables;
  ASSERT_TRUE(MapField(true, "", "name", values, fields, tables, keyValues, keyFields, keyTables,
                       zb::Variant("Smith")));
  EXPECT_EQ(tables, TMapNames{"EE"});
  EXPECT_EQ(fields, TMapNames{"NAME"});
  EXPECT_EQ(values[0].AsString(), "Smith");
  // Import takes the first record of a label; export finds records by target field.
  ASSERT_TRUE(MapField(true, "", "FREQ", values, fields, tables, keyValues, keyFields, keyTables,
                       zb::Variant("26")));
  EXPECT_EQ(fields[0], "PAY_FREQUENCY");
  EXPECT_EQ(values[0].AsString(), "B");
  ASSERT_TRUE(MapField(false, "EE", "PAY_FREQUENCY", values, fields, tables, keyValues, keyFields,
                       keyTables, zb::Variant("W")));
  EXPECT_EQ(fields[0], "FREQ");
  EXPECT_EQ(tables[0], "");
  EXPECT_EQ(values[0].AsString(), "52");
  // 7 is neither 52 nor 26 and there is no default, so the call fails. It does not go on to the
  // second FREQ record, whose Copy would have taken the value as it is.
  EXPECT_FALSE(MapField(true, "", "FREQ", values, fields, tables, keyValues, keyFields, keyTables,
                        zb::Variant("7")));
  ASSERT_TRUE(MapField(true, "", "BOTH", values, fields, tables, keyValues, keyFields, keyTables,
                       zb::Variant("v")));
  EXPECT_EQ(fields, (TMapNames{"A", "B"}));
  EXPECT_EQ(values[1].AsString(), "BOTH/");
  EXPECT_FALSE(MapField(true, "", "LOST", values, fields, tables, keyValues, keyFields, keyTables,
                        zb::Variant("v")));
  EXPECT_FALSE(MapField(true, "", "UNKNOWN", values, fields, tables, keyValues, keyFields,
                        keyTables, zb::Variant("v")));
  // A failed call leaves the values empty, so the two from BOTH cannot be mistaken for its result.
  EXPECT_TRUE(values.empty());
}

TEST(FieldMapTest, StateBelongsToTheThread) {
  // The session is not passed to these functions: its constructor sets the state they read, and
  // its destructor clears it at the end of the block.
  EXPECT_FALSE(MapActive());
  {
    TMapSession session(HRVexaMapTable(), nullptr, true);
    EXPECT_TRUE(MapActive());
    EXPECT_TRUE(MapAllowMany());
    // Sessions do not nest: a second MapInit throws while one is active, and the map in use stays
    // in place for the checks that follow.
    EXPECT_THROW(MapInit(HRVexaMapTable(), nullptr, false), zb::EAssertionFailed);
    // Row 79 has no target table: it adds an empty quoted name.
    EXPECT_NE(MapTableList().find(",''"), AnsiString::npos);
    EXPECT_EQ(MapTableList().substr(0, 17), "'CL_PERSON','EE',");
    // Without a definition a method record is not mapped.
    TMapValues values, keyValues;
    TMapNames fields, tables, keyFields, keyTables;
    EXPECT_FALSE(MapField(true, "", "FIRST NAME", values, fields, tables, keyValues, keyFields,
                          keyTables, zb::Variant("Ann Lee")));
  }
  EXPECT_FALSE(MapActive());
  EXPECT_THROW(MapTableList(), zb::EAssertionFailed);
}

}  // namespace
}  // namespace qx
