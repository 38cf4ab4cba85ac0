// The field code values: the generated table against its data file (counts, byte-exact
// texts, columns of the dictionary), the per-table lists the build makes, the start-up
// column check, the check-format report tables and the exception codes.
#include "dictionary/codes/field_code_values.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dictgen/code_value_data.h"
#include "dictionary/codes/check_reports.h"
#include "dictionary/codes/exception_codes.h"
#include "dictionary/databases.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {
namespace {

// Tests the generated code table at three stages: the data files parsed again at run time, the raw
// entries that Entry finds, and the per-table lists that Rec reads after the build. Which of them
// disagrees shows whether the data, the generator or the build has changed. Counts and sample
// texts are written out by hand, because table and file could otherwise drift together. The
// fixture runs InitDictionary before its tests use the shared lists, and those lists are only read
// here; changes are made to local objects.
const bool kFieldCodeValuesEnv = InstallFrameworkEnvironment();

const std::string kDataDir = std::string(QX_SOURCE_DIR) + "/data/dictionary/";

// Each call parses the file again and returns by value, so a caller must keep the result in a
// local while it uses what FindChoices points to.
dictgen::CodeValueData CodeValuesData() {
  return dictgen::ReadCodeValuesFile(kDataDir + "code_values.txt");
}

std::vector<dictgen::Database> CodeValuesDatabases() {
  std::vector<dictgen::Database> dbs;
  for (const char* f : {"system", "temporary", "bureau", "client"})
    dbs.push_back(dictgen::ReadDatabaseFile(kDataDir + f + ".txt"));
  return dbs;
}

// The result points into dbs, so dbs must outlive it. The first database that has the table
// decides; nullptr means that either the table or the column is unknown.
const dictgen::Column* FindColumn(const std::vector<dictgen::Database>& dbs,
                                  const std::string& table, const std::string& column) {
  for (const dictgen::Database& db : dbs)
    if (const dictgen::Table* t = db.FindTable(table)) return t->FindColumn(column);
  return nullptr;
}

// The entry of a table class and column (the first when listed twice).
const TableField& Entry(const TddTableClass& cls, std::string_view column) {
  // Classes are compared by address, which works because TableClass() returns a reference to the
  // class object itself. The column name must match in letter case, unlike in IndexOfField.
  for (const TableField& e : FieldCodeValueTable())
    if (&e.TableClass() == &cls && column == e.FieldName) return e;
  throw std::runtime_error("no entry " + std::string(column));
}

// Reads a column through the built lists, where Entry reads the raw table. Both lookups that can
// miss the table throw, so a wrong class in a test case fails with its name instead of through a
// null pointer.
TqxFieldValuesRec Rec(const TqxFieldCodeValues& values, const TddTableClass& cls,
                      std::string_view column) {
  const TqxFieldValues* table = values.GetTableValues(cls);
  if (!table) throw std::runtime_error("no table " + cls.ClassName());
  TqxFieldValuesRec rec;
  table->GetValuesRec(table->IndexOfField(column), rec);
  return rec;
}

class FieldCodeValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitDictionary(); }
};

TEST_F(FieldCodeValuesTest, TheTableHoldsItsDataFileByteForByte) {
  const dictgen::CodeValueData data = CodeValuesData();
  const std::vector<dictgen::Database> dbs = CodeValuesDatabases();
  EXPECT_TRUE(dictgen::CheckCodeValues(data, dbs).empty());
  // The fixed totals catch a pair or list dropped from the data file, which the comparison of
  // table and file below would miss since one is generated from the other.
  size_t pairs = 0;
  for (const dictgen::ChoiceList& c : data.choices) pairs += c.pairs.size();
  EXPECT_EQ(data.choices.size(), 199u);
  EXPECT_EQ(pairs, 1389u);

  const std::span<const TableField> table = FieldCodeValueTable();
  // The loop indexes both sequences with the same i, so a difference in length has to end the test
  // here. It also means that the order of the entries must match the file.
  ASSERT_EQ(table.size(), data.columns.size());
  EXPECT_EQ(table.size(), 709u);
  std::set<const TddTableClass*> classes;
  std::set<std::string> choices;
  std::set<std::string> non_strings;
  int groups = 0, protected_values = 0, defaults_outside_codes = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const TableField& e = table[i];
    const dictgen::CodedColumn& d = data.columns[i];
    SCOPED_TRACE(d.table + "." + d.column);
    EXPECT_EQ(e.TableClass().ClassName(), "T" + d.table);
    EXPECT_EQ(e.FieldName, d.column);
    // d.choices is the name of a list, not its text: FindChoices looks it up and ChoicesText puts
    // it in the form the table stores. A column without a list must hold an empty text, not a null
    // pointer.
    EXPECT_EQ(e.Choices, d.choices.empty() ? "" : ChoicesText(*data.FindChoices(d.choices)));
    EXPECT_EQ(e.Groups, d.groups.empty() ? "" : GroupsText(*data.FindGroups(d.groups)));
    EXPECT_EQ(e.DefaultCode, d.default_code);
    EXPECT_EQ(e.ProtectedValue, d.is_protected ? 1 : 0);
    classes.insert(&e.TableClass());
    // Only non-empty texts are collected. The 199 distinct texts found equal the 199 lists in the
    // file, so each list is used by some column and no two lists have the same text.
    if (*e.Choices) choices.insert(e.Choices);
    groups += *e.Groups != 0;
    protected_values += e.ProtectedValue;
    // Builds a list of just this entry, so that the default is tested against its codes by the
    // same HasCode that users of the lists call. Empty defaults do not count as outside.
    TqxFieldValues one;
    AddFieldCodeValuesRec(one, e);
    TqxFieldValuesRec rec;
    one.GetValuesRec(0, rec);
    defaults_outside_codes += *e.DefaultCode && !rec.HasCode(e.DefaultCode);

    // Coded columns are strings wide enough for their codes, but for a few known ones.
    const dictgen::Column* col = FindColumn(dbs, d.table, d.column);
    ASSERT_NE(col, nullptr);
    // An entry without choices may sit on a number column, since it gives no codes to store. Such
    // columns are gathered by name and compared as a whole set at the end, so a new one fails the
    // test.
    if (d.choices.empty() && col->kind != dictgen::ColumnKind::String) {
      non_strings.insert(d.table + "." + d.column);
      continue;
    }
    EXPECT_EQ(col->kind, dictgen::ColumnKind::String);
    if (d.choices.empty()) continue;
    // A code longer than its column could not be stored in it. The size is cast to int to compare
    // it with the signed column size.
    for (const dictgen::ChoicePair& p : data.FindChoices(d.choices)->pairs)
      if (int(p.code.size()) > col->size) {
        EXPECT_TRUE(d.table == "SB_SERVICES" && (p.code == "10" || p.code == "11")) << p.code;
      }
  }
  EXPECT_EQ(classes.size(), 123u);
  EXPECT_EQ(choices.size(), 199u);
  EXPECT_EQ(groups, 7);
  EXPECT_EQ(protected_values, 2);
  EXPECT_EQ(defaults_outside_codes, 17);
  // Only default-only entries are not string columns.
  EXPECT_EQ(non_strings,
            (std::set<std::string>{"SB_BANKS.CHECK_TEMPLATE", "EE.NUMBER_OF_DEPENDENTS",
                                   "SY_QUEUE_PRIORITY.PACKAGE_ID", "SB_QUEUE_PRIORITY.PACKAGE_ID",
                                   "EE_RATES.RATE_AMOUNT"}));
}

TEST_F(FieldCodeValuesTest, TextsKeepEveryAwkwardByte) {
  // Written out here from the lists, not from the generator.
  const std::string prenote = Entry(TSB_SERVICES::ClassType(), "BASED_ON_TYPE").Choices;
  // Pairs are stored as text, tab, code, with a CR between pairs. The CR on both sides of the
  // searched text pins a whole pair, so codes such as a quote or "10" cannot match as part of a
  // longer one.
  EXPECT_NE(prenote.find("\rPer Web User\t'\rPer New Prenote\t\"\rPer Day Early\t10\r"),
            std::string::npos);
  EXPECT_NE(prenote.find("\rE/D Group\t=\r"), std::string::npos);
  EXPECT_NE(prenote.find("\rWorkers Comp Impound\t:\r"), std::string::npos);
  // The last pair has no CR after it.
  EXPECT_TRUE(prenote.ends_with("\rFlat Amount\t9"));
  const std::string media = Entry(TSB_PAPER_INFO::ClassType(), "MEDIA_TYPE").Choices;
  EXPECT_NE(media.find("\r1099 M Pressure Sealed && Fullfillment\t]\r"), std::string::npos);
  EXPECT_TRUE(std::string(Entry(TCO_GENERAL_LEDGER::ClassType(), "DATA_TYPE").Choices)
                  .starts_with("Default\t%\rE/D\tE\rFederal\tF\rEE OASDI\tO\r"));
  EXPECT_STREQ(Entry(TCO::ClassType(), "TAX_DEPOSIT_LEVEL").Choices, "");
  EXPECT_STREQ(Entry(TCO::ClassType(), "TAX_DEPOSIT_LEVEL").DefaultCode, "X");
  EXPECT_STREQ(Entry(TSB_USER::ClassType(), "SECURITY_LEVEL").Groups, "N");
  // A group is its name followed by its codes, each after a tab, with a CR before the next group.
  // The two spaces in "Makeup type  E. Codes" belong to the data and must stay.
  const std::string groups = Entry(TCL_E_DS::ClassType(), "E_D_CODE_TYPE").Groups;
  EXPECT_TRUE(groups.starts_with("All Other Earnings\tEF\tEG\t"));
  EXPECT_NE(groups.find("\rMakeup type  E. Codes\tER\tES\rMemo\t"), std::string::npos);
  EXPECT_TRUE(groups.ends_with("\tD^\tDY\tD&"));
  EXPECT_EQ(Entry(TEE::ClassType(), "VANTIR_PASSWORD").ProtectedValue, 1);
  EXPECT_EQ(Entry(TCL_PERSON::ClassType(), "WEB_PASSWORD").ProtectedValue, 1);
}

TEST_F(FieldCodeValuesTest, BuildMakesSortedListsPerTable) {
  const TqxFieldCodeValues* values = FieldCodeValues();
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->Count(), 123);
  // Strictly less, so the check rules out a table listed twice as well as a wrong order.
  for (int32_t i = 1; i < values->Count(); ++i)
    EXPECT_LT(zb::AnsiCompareText(values->Names(i - 1), values->Names(i)), 0);
  // The lists are named after the classes, so substr(1) drops the leading "T" to get the table
  // name that GetTableClassByName takes.
  EXPECT_EQ(values->GetTableValuesByIndex(0),
            values->GetTableValues(GetTableClassByName(values->Names(0).substr(1))));
  // With 123 lists the last index is 122, so 123 is the first one out of range.
  EXPECT_THROW(values->GetTableValuesByIndex(123), zb::EStringListError);
  // A table without coded columns gives a null pointer, not an empty list, so callers must test
  // the result.
  EXPECT_EQ(values->GetTableValues(TSY_COUNTY::ClassType()), nullptr);
  EXPECT_EQ(values->GetTableValues(TPR_CHECK_LINES_DISTRIBUTED::ClassType()), nullptr);

  const TqxFieldValues* co = values->GetTableValues(TCO::ClassType());
  ASSERT_NE(co, nullptr);
  EXPECT_TRUE(co->Sorted());
  EXPECT_GE(co->IndexOfField("CHECK_FORM"), 0);
  EXPECT_EQ(co->IndexOfField("check_form"), co->IndexOfField("CHECK_FORM"));
  EXPECT_EQ(co->IndexOfField("NO_SUCH_COLUMN"), -1);
  EXPECT_THROW(co->Names(co->Count()), zb::EStringListError);

  struct Case {
    const TddTableClass& cls;
    const char* column;
    const char* codes;
    const char* default_code;
  } cases[] = {
      {TCO::ClassType(), "BILLING_CHECK_CPA", "Y\rN\r", "N"},
      {TEE::ClassType(), "NUMBER_OF_DEPENDENTS", "", "0"},  // a default only
      {TCO::ClassType(), "TAX_DEPOSIT_LEVEL", "", "X"},
      // Listed twice: the first entry answers, the one that has codes.
      {TCO::ClassType(), "AUTO_REDUCTION_DEFAULT_EES", "H\rS\rB\r", "B"},
      {TCO_BRCH_PR_BATCH_DEFLT_ED::ClassType(), "SALARY_HOURLY_OR_BOTH", "S\rH\rB\r", ""},
      {TTMP_CO_BANK_ACCOUNT_REGISTER::ClassType(), "MANUAL_TYPE", "I\rF\rM\rO\rC\rS\rA\rZ\rN\r",
       ""},
      {TCL_PERSON::ClassType(), "web_password", "", ""},
  };
  // Codes holds each code followed by a CR, the last one too: "Y\rN\r" for Y and N. A column
  // without choices gives an empty text. The lower-case web_password shows that the lookup ignores
  // letter case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const TqxFieldValuesRec rec = Rec(*values, c.cls, c.column);
    EXPECT_EQ(rec.Codes, c.codes);
    EXPECT_EQ(rec.DefaultCode, c.default_code);
  }
  // Both entries of a column listed twice stay, side by side.
  const TqxFieldValues* branch = values->GetTableValues(TCO_BRCH_PR_BATCH_DEFLT_ED::ClassType());
  ASSERT_EQ(branch->Count(), 2);
  EXPECT_EQ(branch->Names(1), "SALARY_HOURLY_OR_BOTH");

  // A fresh build gives the same lists; clearing empties them.
  TqxFieldCodeValues again;
  again.Build();
  ASSERT_EQ(again.Count(), values->Count());
  for (int32_t i = 0; i < again.Count(); ++i) {
    EXPECT_EQ(again.Names(i), values->Names(i));
    EXPECT_EQ(again.GetTableValuesByIndex(i)->Count(), values->GetTableValuesByIndex(i)->Count());
  }
  // Clears the local object; the shared lists must stay filled for the other tests.
  again.Clear();
  EXPECT_EQ(again.Count(), 0);
}

TEST_F(FieldCodeValuesTest, CodesAreTheTextsAfterTheTabsWithOrWithoutAFinalCR) {
  // TableField holds a function that returns the class rather than the class itself, so a lambda
  // without captures can fill that place.
  const auto cls = []() -> const TddTableClass& { return TCO::ClassType(); };
  struct Case {
    const char* choices;
    const char* codes;
  } cases[] = {
      {"Yes\tY\rNo\tN", "Y\rN\r"},
      {"Yes\tY\rNo\tN\r", "Y\rN\r"},  // a final CR adds no empty code
      {"", ""},
      {"Per Day Early\t10\rQuote\t\"", "10\r\"\r"},
  };
  for (const Case& c : cases) {
    TqxFieldValues list;
    // The name goes in as lower case and must come out in upper case. For the last case, the parts
    // "Per Day Early\t10" and "Quote\t\"" give 10 and the quote, each closed by a CR.
    AddFieldCodeValuesRec(list, {cls, "lower_case", c.choices, "", "D", 0});
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Names(0), "LOWER_CASE");
    TqxFieldValuesRec rec;
    list.GetValuesRec(0, rec);
    EXPECT_EQ(rec.Codes, c.codes) << c.choices;
    EXPECT_EQ(rec.DefaultCode, "D");
  }
}

TEST_F(FieldCodeValuesTest, OnlyWholeCodesAreCodes) {
  const TqxFieldValuesRec rec = Rec(*FieldCodeValues(), TCL_E_DS::ClassType(), "E_D_CODE_TYPE");
  EXPECT_TRUE(rec.HasCode("DA"));
  EXPECT_TRUE(rec.HasCode("E$"));
  EXPECT_TRUE(rec.HasCode("D("));
  // Codes contains "DA\r", in which a plain search for "A\r" would succeed; a match must also
  // begin where a code begins.
  EXPECT_FALSE(rec.HasCode("A"));  // the tail of "DA"
  EXPECT_FALSE(rec.HasCode("da"));
  EXPECT_FALSE(rec.HasCode(""));
  // This text does lie across neighbouring codes, so a code with a CR in it has to be refused.
  EXPECT_FALSE(rec.HasCode("DA\rDB"));
  EXPECT_FALSE(TqxFieldValuesRec{}.HasCode("N"));
}

TEST_F(FieldCodeValuesTest, StartUpCheckNamesTheFirstMissingColumn) {
  EXPECT_NO_THROW(CheckFieldCodeColumns());
  const auto co = []() -> const TddTableClass& { return TCO::ClassType(); };
  // The second and third entries are both missing, and the expected message names just the second,
  // so the check must stop at the first failure in table order.
  const TableField entries[] = {{co, "check_form", "", "", "", 0},  // letter case ignored
                                {co, "CO_NBRX", "", "", "", 0},
                                {co, "ALSO_MISSING", "", "", "", 0}};
  try {
    CheckFieldCodeColumns(entries);
    ADD_FAILURE() << "no failure";
  } catch (const zb::EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "TCO.CO_NBRX does not exist");
  }
}

TEST(CheckReports, EveryCheckFormatHasItsReports) {
  const std::map<char, std::pair<int32_t, int32_t>> some = {
      {'R', {220, 221}},   {'7', {1779, 580}}, {'&', {1103, 1104}}, {'P', {240, 239}},
      {'@', {1459, 1460}}, {'6', {1602, 233}}, {'5', {1752, 1765}}, {'Z', {1602, 1768}}};
  for (const auto& [code, reports] : some) {
    // The arrays are indexed by the character's byte value. The cast keeps the index from going
    // negative where char is signed.
    EXPECT_EQ(PayrollCheckReports[uint8_t(code)], reports.first) << code;
    EXPECT_EQ(MiscCheckReports[uint8_t(code)], reports.second) << code;
  }
  // Places without a format hold 220 and 221, the same reports as "R". The lower-case letters show
  // that the index does not fold letter case.
  for (int c : {0, int('a'), int('r'), int('['), 255}) {
    EXPECT_EQ(PayrollCheckReports[c], 220);
    EXPECT_EQ(MiscCheckReports[c], 221);
  }
  // The formats set are exactly the check-format codes.
  const dictgen::CodeValueData data = CodeValuesData();
  std::set<char> formats;
  for (const dictgen::ChoicePair& p : data.FindChoices("C51")->pairs) formats.insert(p.code[0]);
  EXPECT_EQ(formats.size(), 36u);
  int set = 0;
  for (int c = 0; c < 256; ++c) set += PayrollCheckReports[c] != 220 || MiscCheckReports[c] != 221;
  EXPECT_EQ(set, 35);  // "R" keeps 220 / 221
  // All 35 formats other than "R" differ from the default here, and 35 places differ in total, so
  // no character outside the list has reports of its own.
  for (char f : formats) EXPECT_TRUE(f == 'R' || PayrollCheckReports[uint8_t(f)] != 220) << f;
}

// An object that tells when it is freed.
struct Held : zb::TInterfacedObject {
  // Static, because the flag is read after the object is gone. It keeps its value between uses, so
  // a test must reset it first.
  static inline bool freed = false;
  ~Held() override { freed = true; }
};

TEST(ExceptionCodes, FifteenCodesAndTheLogHolder) {
  ASSERT_EQ(ExceptionCodes.size(), 15u);
  EXPECT_STREQ(ExceptionCodes[0].Code, "ST");
  EXPECT_STREQ(ExceptionCodes[1].Text, "$100,000 Federal threshold has been met");
  EXPECT_STREQ(ExceptionCodes[14].Code, "FR");
  EXPECT_STREQ(ExceptionCodes[14].Text, "$100,000 Federal threshold should be rolled back");
  std::set<std::string> codes;
  for (const TableException& e : ExceptionCodes) codes.insert(e.Code);
  EXPECT_EQ(codes.size(), 15u);

  Held::freed = false;
  TLogException holder;
  EXPECT_EQ(holder.Object(), nullptr);
  // The new object goes straight to the holder and no other reference is kept, so Clear has to
  // release the last one and free it.
  holder.SetObject(zb::Construct<Held>());
  EXPECT_FALSE(Held::freed);
  holder.Clear();
  EXPECT_TRUE(Held::freed);
  EXPECT_EQ(holder.Object(), nullptr);

  // This test does not use the fixture, so it must set up the dictionary itself before it asks for
  // the shared log holder.
  InitDictionary();
  EXPECT_NE(LogException(), nullptr);
}

}  // namespace
}  // namespace qx::test
