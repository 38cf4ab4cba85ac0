// The dictionary's data files: their totals, their rules, and the reader's errors.
#include "dictgen/dictionary_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx::dictgen {
namespace {

// Reads the four database files once, on first use, and hands the same parsed data to the tests of
// the real dictionary. Those tests compare it with totals and samples written out by hand, by
// database, by range of table numbers and by single column. The tests of the reader and of the
// rules parse short texts of their own instead, where the exact message and line are known.
// CheckDatabases links the two halves: it must find nothing in the real files and must find each
// breach planted in the short ones.
const std::vector<Database>& AllDatabases() {
  // A static local is set up once and lives to the end of the program, so the references and
  // pointers that the tests take into it stay valid.
  static const std::vector<Database> dbs = [] {
    std::vector<Database> out;
    for (const char* name : {"system", "temporary", "bureau", "client"})
      out.push_back(
          ReadDatabaseFile(std::string(QX_SOURCE_DIR) + "/data/dictionary/" + name + ".txt"));
    return out;
  }();
  return dbs;
}

// Throws for an unknown name, so a mistyped one fails its test with a clear message instead of
// returning a reference to nothing.
const Database& Db(const std::string& name) {
  for (const Database& db : AllDatabases())
    if (db.name == name) return db;
  throw std::runtime_error("no database " + name);
}

// Counts over the tables whose numbers lie in [first, last].
struct Counts {
  // keyed_tables counts tables with at least one key, keys counts the keys themselves. They differ
  // in SYSTEM, 11 against 12, because SY_STATES has two.
  int tables = 0, columns = 0, required = 0, parents = 0, children = 0, keyed_tables = 0, keys = 0;
};

// Picks tables by number across all databases, with both ends included. A range stands for one
// database or group because no table number is used twice.
Counts CountRange(int first, int last) {
  Counts c;
  for (const Database& db : AllDatabases())
    for (const Table& t : db.tables) {
      if (t.number < first || t.number > last) continue;
      ++c.tables;
      c.columns += int(t.columns.size());
      c.required += int(std::count_if(t.columns.begin(), t.columns.end(),
                                      [](const Column& col) { return col.required; }));
      c.parents += int(t.parents.size());
      c.children += int(t.children.size());
      c.keyed_tables += t.keys.empty() ? 0 : 1;
      c.keys += int(t.keys.size());
    }
  return c;
}

TEST(DictionaryData, TotalsPerDatabase) {
  struct Case {
    const char* db;
    char letter;
    const char* db_class;
    int tables, first, last, columns, required, parents, children, keyed_tables, keys;
  } cases[] = {
      {"SYSTEM", 'S', "TDM_SYSTEM_", 40, 1, 40, 528, 214, 54, 54, 11, 12},
      {"TEMPORARY", 'T', "TDM_TEMPORARY_", 21, 301, 321, 270, 161, 64, 64, 0, 0},
      {"BUREAU", 'B', "TDM_BUREAU_", 50, 151, 200, 425, 218, 43, 43, 19, 19},
      {"CLIENT", 'C', "TDM_CLIENT_", 159, 451, 609, 2425, 1121, 500, 500, 54, 54},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.db);
    const Database& db = Db(e.db);
    EXPECT_EQ(db.letter, e.letter);
    EXPECT_EQ(db.class_name, e.db_class);
    ASSERT_EQ(int(db.tables.size()), e.tables);
    // First and last number together with the table count show that the numbers have no gaps: 451
    // to 609 is 159 tables.
    EXPECT_EQ(db.tables.front().number, e.first);
    EXPECT_EQ(db.tables.back().number, e.last);
    Counts c = CountRange(e.first, e.last);
    EXPECT_EQ(c.tables, e.tables);
    EXPECT_EQ(c.columns, e.columns);
    EXPECT_EQ(c.required, e.required);
    // Within one database parents and children are equal, since each reference is written down on
    // both of its sides.
    EXPECT_EQ(c.parents, e.parents);
    EXPECT_EQ(c.children, e.children);
    EXPECT_EQ(c.keyed_tables, e.keyed_tables);
    EXPECT_EQ(c.keys, e.keys);
  }
}

// The groups in which the tables are listed, with the counts stated for each group
// (-1: no count stated).
TEST(DictionaryData, TotalsPerGroup) {
  // The ranges may overlap: EE is counted alone and again within its group. Parents and children
  // need not balance in a group, as CO_JOBS..CO_SHIFTS has 60 and 43, because a reference can lead
  // to a table of another group. They balance over all tables, 661 each.
  struct Case {
    const char* group;
    int first, last, tables, columns, required, parents, children;
  } cases[] = {
      {"SB..SB_HOLIDAYS", 151, 167, 17, 214, -1, -1, -1},
      {"SB_MAIL_BOX..SB_USER", 168, 200, 33, 211, -1, -1, -1},
      {"CL..CL_UNION_DUES", 451, 487, 37, 492, 220, -1, -1},
      {"CO", 488, 488, 1, 270, 112, 26, 59},
      {"CO_ADDITIONAL_INFO_NAMES..CO_HR_SUPERVISORS", 489, 521, 33, 399, 157, -1, -1},
      {"CO_JOBS..CO_SHIFTS", 522, 543, 22, 242, 129, 60, 43},
      {"CO_STATES..CO_WORKERS_COMP", 544, 560, 17, 276, 131, 60, 52},
      {"EE..EE_WORK_SHIFTS", 561, 587, 27, 473, 214, 116, 47},
      {"EE", 561, 561, 1, 117, -1, 26, 30},
      {"PR..CO_ADDITIONAL_INFO_VALUES", 588, 609, 22, 273, 158, -1, -1},
      {"all", 1, 10000, 270, 3648, 1714, 661, 661},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.group);
    Counts c = CountRange(e.first, e.last);
    EXPECT_EQ(c.tables, e.tables);
    EXPECT_EQ(c.columns, e.columns);
    if (e.required >= 0) {
      EXPECT_EQ(c.required, e.required);
    }
    if (e.parents >= 0) {
      EXPECT_EQ(c.parents, e.parents);
    }
    if (e.children >= 0) {
      EXPECT_EQ(c.children, e.children);
    }
  }
}

TEST(DictionaryData, KeepsEveryRule) {
  // Mirrors, referenced columns, sizes, numbering: the generator's checks find nothing.
  std::vector<std::string> breaches = CheckDatabases(AllDatabases());
  // The text after << is evaluated just when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(breaches.empty()) << breaches.front();
  int strings = 0, sized_strings = 0, sized_others = 0, fillers = 0;
  for (const Database& db : AllDatabases())
    for (const Table& t : db.tables)
      for (const Column& c : t.columns) {
        // A size belongs to String columns alone: each of them needs one above zero, and a column
        // of another kind must have zero.
        bool string = c.kind == ColumnKind::String;
        strings += string;
        sized_strings += string && c.size > 0;
        sized_others += !string && c.size != 0;
        if (c.name == "FILLER") {
          ++fillers;
          EXPECT_EQ(c.size, 512) << t.name;
        }
      }
  EXPECT_EQ(strings, 1562);
  EXPECT_EQ(sized_strings, strings);
  EXPECT_EQ(sized_others, 0);
  // Without this the size check on FILLER would pass unnoticed if no column had that name.
  EXPECT_GT(fillers, 0);
}

TEST(DictionaryData, DeclarationOrderIsNameOrderButForTheLastTable) {
  struct Case {
    const char* db;
    const char* last;
  } cases[] = {{"SYSTEM", "SY_COUNTY"},
               {"TEMPORARY", "TMP_EE"},
               {"BUREAU", "SB_USER"},
               {"CLIENT", "CO_ADDITIONAL_INFO_VALUES"}};
  for (const Case& e : cases) {
    SCOPED_TRACE(e.db);
    const std::vector<Table>& tables = Db(e.db).tables;
    EXPECT_EQ(tables.back().name, e.last);
    // The bound i + 1 leaves out the last table, which stands outside the name order. With 40
    // tables the last pair compared is 37 and 38, counted from zero.
    for (size_t i = 1; i + 1 < tables.size(); ++i)
      EXPECT_LT(tables[i - 1].name, tables[i].name);  // byte order: "_" after the letters
  }
  const Database& sy = Db("SYSTEM");
  // The two names first differ after "SY_GL", where "O" comes before "_" in byte order, so
  // SY_GLOBAL_AGENCY is 9 and the other 10. A sort that puts "_" first would swap them and change
  // their numbers.
  EXPECT_EQ(sy.FindTable("SY_GLOBAL_AGENCY")->number, 9);
  EXPECT_EQ(sy.FindTable("SY_GL_AGENCY_FIELD_OFFICE")->number, 10);
  EXPECT_EQ(sy.FindTable("SY_STATES")->number, 33);
  EXPECT_EQ(Db("TEMPORARY").FindTable("TMP_CO_STATES")->number, 313);
  EXPECT_EQ(Db("TEMPORARY").FindTable("TMP_CO_STATE_TAX_LIABILITIES")->number, 314);
  EXPECT_EQ(Db("CLIENT").tables.front().name, "CL");
}

TEST(DictionaryData, BasesAndFirstColumns) {
  // The limits are tested in rising order, so each line covers just the numbers above the one
  // before. Table 609 is the exception: it comes last in the client database but has the CO base,
  // and without its own test it would fall through to TddTable.
  auto base_of = [](const Table& t) -> std::string {
    if (t.number <= 40) return "TddSYTable";
    if (t.number <= 200) return "TddSBTable";
    if (t.number <= 321) return "TddTMPTable";
    if (t.number <= 487) return "TddCLTable";
    if (t.number <= 560 || t.number == 609) return "TddCOTable";
    if (t.number <= 587) return "TddEETable";
    if (t.number <= 603) return "TddPRTable";
    return "TddTable";  // the user blocks
  };
  for (const Database& db : AllDatabases())
    for (const Table& t : db.tables) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(t.base, base_of(t));
      const Column& first = t.columns.front();
      EXPECT_EQ(first.kind, ColumnKind::Integer);
      EXPECT_TRUE(first.required);
      if (db.letter == 'T') {
        // Named after the client table it copies; CL_NBR second, except in TMP_CL itself.
        EXPECT_EQ(first.name, t.name.substr(4) + "_NBR");
        if (t.name != "TMP_CL") {
          EXPECT_EQ(t.columns[1].name, "CL_NBR");
        }
        EXPECT_TRUE(t.keys.empty());
      } else if (db.letter != 'C') {
        // Reached for SYSTEM and BUREAU. In the client database the name of the first column is
        // left unchecked, though its kind and the required flag are tested above.
        EXPECT_EQ(first.name, t.name + "_NBR");
      }
    }
}

TEST(DictionaryData, SampledColumnsAndReferences) {
  const Table& exc = *Db("SYSTEM").FindTable("SY_EXCEPTIONS");
  EXPECT_EQ(exc.FindColumn("DESCRIPTION")->size, 8000);
  EXPECT_EQ(exc.FindColumn("description"), nullptr);  // names compare with regard to case
  EXPECT_EQ(Db("CLIENT").FindTable("PR_SERVICES")->FindColumn("EXCLUDE_")->size, 1);

  const Table& states = *Db("SYSTEM").FindTable("SY_STATES");
  // Two separate keys of one column each. The SY_LOCALS key below is a single key over three
  // columns, kept as one string with semicolons.
  EXPECT_EQ(states.keys, (std::vector<std::string>{"STATE", "NAME"}));
  EXPECT_EQ(Db("SYSTEM").FindTable("SY_LOCALS")->keys,
            std::vector<std::string>{"NAME;LOCAL_TYPE;SY_STATES_NBR"});

  // Temporary references pair the number column with CL_NBR.
  const Table& cons = *Db("TEMPORARY").FindTable("TMP_CL_CO_CONSOLIDATION");
  ASSERT_EQ(cons.parents.size(), 2u);
  EXPECT_EQ(cons.parents[1].table, "TMP_CO");
  // own and other run in parallel: PRIMARY_CO_NBR here matches CO_NBR in TMP_CO, and CL_NBR
  // matches CL_NBR. Changing the order on one side alone would pair the wrong columns.
  EXPECT_EQ(cons.parents[1].own, (std::vector<std::string>{"PRIMARY_CO_NBR", "CL_NBR"}));
  EXPECT_EQ(cons.parents[1].other, (std::vector<std::string>{"CO_NBR", "CL_NBR"}));
  const Table& tmp_co = *Db("TEMPORARY").FindTable("TMP_CO");
  // Must stop the test when the count is wrong, since places up to 17 are read below.
  ASSERT_EQ(tmp_co.children.size(), 20u);
  EXPECT_EQ(tmp_co.children[1].table, "TMP_CL_CO_CONSOLIDATION");
  // Children are listed once per reference, not once per table, so TMP_CO_MANUAL_ACH appears three
  // times and the list must not be reduced to distinct names.
  for (int i : {8, 16, 17}) EXPECT_EQ(tmp_co.children[i].table, "TMP_CO_MANUAL_ACH");

  // A table that refers to itself lists the reference on both sides.
  const Table& freq = *Db("SYSTEM").FindTable("SY_LOCAL_DEPOSIT_FREQ");
  // Each comparison adds 1 when the reference leads back to the table itself. Both sides must
  // count 2, as the mirror of such a reference lies in the same table.
  int self_parents = 0, self_children = 0;
  for (const Reference& r : freq.parents) self_parents += r.table == freq.name;
  for (const Reference& r : freq.children) self_children += r.table == freq.name;
  EXPECT_EQ(self_parents, 2);
  EXPECT_EQ(self_children, 2);
}

TEST(DictionaryData, ReaderNamesTheFileAndLineOfABadStatement) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"table T 1 B\n", "f.txt:1: the database statement must come first"},
      {"database D S C B\ncolumn A I\n", "f.txt:2: \"column\" outside a table"},
      {"database D S C B\ntable T 0 B\n", "f.txt:2: expected: table"},
      {"database D S C B\ntable T 1 B\n  column A X\n", "f.txt:3: expected: column"},
      {"database D S C B\ntable T 1 B\n  column A S0\n", "f.txt:3: expected: column"},
      {"database D S C B\ntable T 1 B\n  column A I Q\n", "f.txt:3: expected: column"},
      {"database D S C B\ntable T 1 B\n  column 1A I\n", "f.txt:3: expected: column"},
      {"database D S C B\ntable T 1 B\n  key A;;B\n", "f.txt:3: expected: key"},
      {"database D S C B\ntable T 1 B\n  parent P A->\n", "f.txt:3: expected: parent"},
      {"database D S C B\ntable T 1 B\n  sibling P A\n", "f.txt:3: unknown statement"},
      {"database D S C B\ndatabase D S C B\n", "f.txt:2: a second database statement"},
      {"# only a comment\n", "f.txt:2: no database statement"},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.text);
    try {
      ParseDatabase(e.text, "f.txt");
      // Records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const DataFileError& err) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the message
      // may go on after the expected part.
      EXPECT_EQ(std::string(err.what()).rfind(e.message, 0), 0u) << err.what();
    }
  }
  // A file that cannot be read gives the same exception type as a bad statement, so callers need
  // one handler.
  EXPECT_THROW(ReadDatabaseFile("/nonexistent/none.txt"), DataFileError);
}

TEST(DictionaryData, ChecksFindBrokenRules) {
  // The smallest pair that keeps the rules: the parent line in C and the child line in P mirror
  // each other, and the numbers follow on. It shows that the checker does not report breaches
  // where there are none.
  const char* good =
      "database D S TDM_D_ TddDatabase\n"
      "table P 1 TddSYTable\n  column P_NBR I R\n  child C P_NBR\n"
      "table C 2 TddSYTable\n  column C_NBR I R\n  column P_NBR I\n  parent P P_NBR\n";
  EXPECT_TRUE(CheckDatabases({ParseDatabase(good, "f.txt")}).empty());
  // These texts all pass the reader, which judges single statements; the rules need the whole
  // database. So a String without a size is read and reported here, while S0 is already refused by
  // the reader. A reference with one column name means the same name on both sides, which the
  // first message spells out as P_NBR->P_NBR.
  struct Case {
    const char* text;
    const char* breach;
  } cases[] = {
      {"table P 1 B\n  column P_NBR I R\ntable C 2 B\n  column P_NBR I\n  parent P P_NBR\n",
       "f.txt:4: C: parent P P_NBR->P_NBR has no mirror among P's children"},
      {"table P 1 B\n  column P_NBR I R\n  child C P_NBR\ntable C 2 B\n  column C_NBR I\n",
       "f.txt:2: P: child C has no mirror among C's parents"},
      {"table P 1 B\n  column P_NBR I R\n  parent Q P_NBR\n",
       "f.txt:2: P: parent Q is no table of this database"},
      {"table P 1 B\n  column P_NBR I R\n  parent P X->P_NBR\n  child P P_NBR->X\n",
       "f.txt:2: P: parent P: column X does not exist"},
      {"table P 1 B\n  column A S\n", "f.txt:2: P: String column A has no size"},
      {"table P 1 B\n  column A I(4)\n", "f.txt:2: P: column A of kind I is sized"},
      {"table P 1 B\n  column A I\n  column A F\n", "f.txt:2: P: column A declared twice"},
      {"table P 1 B\n  column A I\n  key A;B\n", "f.txt:2: P: key column B does not exist"},
      {"table P 1 B\n  column A I\ntable Q 3 B\n  column A I\n",
       "f.txt:4: Q: number 3 does not follow 1"},
      {"table P 1 B\n", "f.txt:2: P: no columns"},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.text);
    std::string text = std::string("database D S TDM_D_ TddDatabase\n") + e.text;
    std::vector<std::string> breaches = CheckDatabases({ParseDatabase(text, "f.txt")});
    // Looks for the expected breach anywhere in the list, as one text may break several rules;
    // further breaches do not fail the case.
    EXPECT_NE(std::find(breaches.begin(), breaches.end(), e.breach), breaches.end())
        << (breaches.empty() ? std::string("no breach") : breaches.front());
  }
  // Two databases may not declare the same table or number.
  Database a = ParseDatabase("database A S X B\ntable T 1 B\n  column A I\n", "a.txt");
  Database b = ParseDatabase("database B T Y B\ntable T 1 B\n  column A I\n", "b.txt");
  std::vector<std::string> breaches = CheckDatabases({a, b});
  // The whole list is compared, so nothing else may be reported. The second database passed gets
  // the blame, which makes the order of a and b matter.
  EXPECT_EQ(breaches, (std::vector<std::string>{"b.txt:2: T: table declared twice",
                                                "b.txt:2: T: number 1 used twice"}));
}

}  // namespace
}  // namespace qx::dictgen
