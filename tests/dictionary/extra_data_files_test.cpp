// The readers and checks of the added-tables file and the code-values file: what they take
// apart and the mistakes they refuse.
#include <gtest/gtest.h>

#include <algorithm>

#include "dictgen/additional_data.h"
#include "dictgen/code_value_data.h"
#include "dictgen/emit_code_values.h"

namespace qx::dictgen {
namespace {

// A database with two tables: P (P_NBR, NAME S10) and C (C_NBR, P_NBR).
std::vector<Database> Databases() {
  return {
      ParseDatabase("database D S TDM_D_ TddDatabase\n"
                    "table P 1 TddSYTable\n  column P_NBR I\n  column NAME S10\n"
                    "table C 2 TddSYTable\n  column C_NBR I\n  column P_NBR I\n",
                    "d.txt")};
}

// Passes only if the parser throws a DataFileError whose text begins with the given message.
// rfind(message, 0) tries position 0 alone, so the cases pin the file name, the line number and
// the first words, while the rest of the wording may change.
template <class Parse>
void ExpectRefused(Parse parse, const char* text, const char* message) {
  SCOPED_TRACE(text);
  try {
    parse(text, "f.txt");
    ADD_FAILURE() << "accepted";
  } catch (const DataFileError& err) {
    EXPECT_EQ(std::string(err.what()).rfind(message, 0), 0u) << err.what();
  }
}

// Looks for one exact breach anywhere in the list, so a text may cause further breaches unnoticed.
// On a miss only the first breach found is printed.
void ExpectBreach(const std::vector<std::string>& breaches, const std::string& breach) {
  EXPECT_NE(std::find(breaches.begin(), breaches.end(), breach), breaches.end())
      << (breaches.empty() ? std::string("no breach") : breaches.front());
}

TEST(AdditionalData, ReadsTheAddedTablesAndTheLists) {
  const AdditionalData d = ParseAdditional(
      "added X 1001 TddSYTable D\n  column X_NBR I\n  column NOTE S25\n  column P_NBR I\n"
      "  parent P X_NBR->P_NBR\n"
      "  param WHEN DT\n"
      "reference C.P_NBR P.P_NBR\nfiller P 60\nversioned X N\nlarge_blob P.NAME\n"
      "copied P_NBR C X\nstorage P Y\nhigh_volume C Y\n",
      "f.txt");
  ASSERT_EQ(d.added.size(), 1u);
  EXPECT_EQ(d.added[0].table.number, 1001);
  // Index 1 is NOTE, whose S25 is split into the string kind and the size 25.
  EXPECT_EQ(d.added[0].table.columns[1].size, 25);
  EXPECT_EQ(d.added[0].params[0].kind, ColumnKind::DateTime);
  EXPECT_EQ(d.references[0].detail.column, "P_NBR");
  EXPECT_EQ(d.references[0].master.table, "P");
  EXPECT_EQ(d.fillers[0].value, 60);
  // N and Y are read as numbers: "versioned X N" gives 0 here and "high_volume C Y" gives 1 below.
  EXPECT_EQ(d.versioned[0].value, 0);
  // One copied line yields an entry for each table it names: "P_NBR C X" becomes C.P_NBR and then
  // X.P_NBR.
  ASSERT_EQ(d.copied.size(), 2u);
  EXPECT_EQ(d.copied[1].table, "X");
  EXPECT_EQ(d.copied[1].column, "P_NBR");
  EXPECT_EQ(d.high_volume[0].value, 1);
  EXPECT_TRUE(CheckAdditional(d, Databases()).empty());

  // A known statement with wrong arguments is answered with its expected form. A size of 0 and a
  // flag spelled "false" count as wrong arguments too.
  ExpectRefused(ParseAdditional, "reference C.P_NBR P\n", "f.txt:1: expected: reference");
  ExpectRefused(ParseAdditional, "filler P 0\n", "f.txt:1: expected: filler <TABLE> <size>");
  ExpectRefused(ParseAdditional, "versioned P false\n", "f.txt:1: expected: versioned");
  ExpectRefused(ParseAdditional, "copied P_NBR\n", "f.txt:1: expected: copied");
  ExpectRefused(ParseAdditional, "column A I\n", "f.txt:1: unknown statement");
  // A filler line opens no table, so the indented column after it belongs to nothing and is
  // refused under its own line number, 2.
  ExpectRefused(ParseAdditional, "filler P 1\n  column A I\n", "f.txt:2: unknown statement");
  ExpectRefused(ParseAdditional, "added X 1001 B D\n  param A\n", "f.txt:2: expected: param");
}

TEST(AdditionalData, ChecksFindUnknownTablesAndColumns) {
  const std::vector<Database> dbs = Databases();
  // These texts are well formed, so the parser takes them and the faults show only against the
  // databases. For example, X with number 2 collides with table C, which already has that number,
  // and "column A S" is a string without a size.
  struct Case {
    const char* text;
    const char* breach;
  } cases[] = {
      {"reference C.P_NBR Q.Q_NBR\n", "f.txt:1: table Q does not exist"},
      {"reference C.P_NBRX P.P_NBR\n", "f.txt:1: column C.P_NBRX does not exist"},
      {"copied NAME C\n", "f.txt:1: column C.NAME does not exist"},
      {"high_volume Q Y\n", "f.txt:1: table Q does not exist"},
      {"added P 1001 B D\n  column A I\n", "f.txt:1: P: table of the D database"},
      {"added X 2 B D\n  column A I\n", "f.txt:1: X: number 2 used twice"},
      {"added X 1001 B E\n  column A I\n", "f.txt:1: X: no database E"},
      {"added X 1001 B D\n  column A S\n", "f.txt:1: X: column A is sized unlike its kind"},
      {"added X 1001 B D\n  column A I\n  parent Q A\n", "f.txt:1: X: parent Q is no table of D"},
      {"added X 1001 B D\n  column A I\n  parent P A->B\n",
       "f.txt:1: X: column P.B does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectBreach(CheckAdditional(ParseAdditional(c.text, "f.txt"), dbs), c.breach);
  }
}

TEST(CodeValueData, ReadsQuotedTextsWithEveryMark) {
  // The codes include the grammar's own marks (=, comma and semicolon), which must not end a
  // quoted text. A double quote cannot stand inside one, so it is written as (double quote).
  const CodeValueData d = ParseCodeValues(
      "choices C1 \"Yes\"=\"Y\", \"E/D Group\"=\"=\", \"A, B; C\"=\",\", \"Quote\"=(double quote)\n"
      "groups G1 \"First: one\": \"Y\" \";\"; \"N\"\n"
      "table P\n  column NAME C1 \"Y\" G1\n  column P_NBR - \"0\" P\n  column NAME C1\n",
      "f.txt");
  ASSERT_EQ(d.choices.size(), 1u);
  // A tab parts a choice's text from its code and a CR parts one choice from the next.
  EXPECT_EQ(ChoicesText(d.choices[0]), "Yes\tY\rE/D Group\t=\rA, B; C\t,\rQuote\t\"");
  EXPECT_EQ(GroupsText(d.groups[0]), "First: one\tY\t;\rN");
  // NAME is listed twice under P; both entries are kept, and the check below reports no breach.
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_EQ(d.columns[0].groups, "G1");
  EXPECT_EQ(d.columns[0].default_code, "Y");
  // The "-" in the list's place means the column has no choice list, and the P at the end of that
  // line marks it protected.
  EXPECT_TRUE(d.columns[1].choices.empty());
  EXPECT_TRUE(d.columns[1].is_protected);
  EXPECT_EQ(d.columns[2].default_code, "");
  EXPECT_TRUE(CheckCodeValues(d, Databases()).empty());

  ExpectRefused(ParseCodeValues, "choices C1 \"Yes\"=\"Y\" \"No\"=\"N\"\n",
                "f.txt:1: expected: choices");
  ExpectRefused(ParseCodeValues, "choices C1 \"Yes\"=Y\n", "f.txt:1: expected: choices");
  ExpectRefused(ParseCodeValues, "choices C1 \"Yes\"=\"Y\n", "f.txt:1: a text without");
  ExpectRefused(ParseCodeValues, "choices X1 \"Yes\"=\"Y\"\n", "f.txt:1: a choice list's label");
  ExpectRefused(ParseCodeValues, "column NAME C1\n", "f.txt:1: unknown statement");
  ExpectRefused(ParseCodeValues, "table P\n  column NAME C1 Q\n", "f.txt:2: expected: column");
  // The order after the list label is fixed: the default, the group list, then P. Here P comes
  // before G1.
  ExpectRefused(ParseCodeValues, "table P\n  column NAME C1 \"Y\" P G1\n",
                "f.txt:2: expected: column");
}

TEST(CodeValueData, ChecksFindMissingListsTablesAndColumns) {
  const std::vector<Database> dbs = Databases();
  struct Case {
    const char* text;
    const char* breach;
  } cases[] = {
      {"table P\n  column NAME C9\n", "f.txt:2: P.NAME: no choice list C9"},
      {"table P\n  column NAME - G9\n", "f.txt:2: P.NAME: no group list G9"},
      {"table Q\n  column NAME -\n", "f.txt:2: table Q does not exist"},
      {"table P\n  column NAMEX -\n", "f.txt:2: column P.NAMEX does not exist"},
      {"choices C1 \"A\"=\"A\"\nchoices C1 \"B\"=\"B\"\n", "f.txt:2: C1 defined twice"},
      {"choices C1 \"A\"=\"\"\n", "f.txt:1: C1: \"A\" has an empty code or a tab or CR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectBreach(CheckCodeValues(ParseCodeValues(c.text, "f.txt"), dbs), c.breach);
  }
}

TEST(CodeValueData, LiteralsEscapeEveryByteButLettersDigitsAndBlanks) {
  // Neither Y nor N is a hex digit, so the text after \x09 and \x0D can go on in the same literal.
  EXPECT_EQ(EscapedLiteral("Yes\tY\rNo 1"), "\"Yes\\x09Y\\x0DNo 1\"");
  // An escape followed by a hex digit closes the literal so the digit stays a character.
  EXPECT_EQ(EscapedLiteral("\t10\"A"), "\"\\x09\" \"10\\x22\" \"A\"");
  // Where char is signed this byte is negative; it still has to come out as exactly two hex
  // digits.
  EXPECT_EQ(EscapedLiteral("\xFF"), "\"\\xFF\"");
  EXPECT_EQ(EscapedLiteral(""), "\"\"");
}

}  // namespace
}  // namespace qx::dictgen
