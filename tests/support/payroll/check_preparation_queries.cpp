/*
 * Registers the SQL that check preparation asks for by name. Four shortfall queries share one
 * builder and differ in detail table, columns and condition; the other four are small selects on a
 * check, a company's payrolls or a payroll's lines. Each text is built from the schema passed in,
 * so row-version filters match the tables the fake knows. Values stay as named parameters, and
 * macros are ignored.
 */
#include "support/payroll/check_preparation_queries.h"

namespace qx::test {

namespace {

// " AND <alias>.ACTIVE_RECORD = 'C'" for a table with row versions.
AnsiString PreparationCurrentRows(const FakeSchema& schema, const char* table, const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

// The columns of the detail table's rows (alias D) of checks up to the voided one, joined
// to their check (C) and payroll (P), selected by the condition, in check order.
AnsiString ShortfallRowsSql(const FakeSchema& schema, const char* table, const char* columns,
                            const char* condition) {
  // When the detail table is PR_CHECK itself, D already is the check. The join to C is then left
  // out, and the payroll join, the limit and the ordering use D instead.
  const bool check = AnsiString(table) == "PR_CHECK";
  AnsiString sql = AnsiString("SELECT ") + columns + " FROM \"" + table + "\" D ";
  if (!check) sql += "JOIN \"PR_CHECK\" C ON D.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" ";
  const char* c = check ? "D" : "C";
  // The limit compares check numbers, not dates, and includes the voided check: with CheckToVoid
  // 12, checks 10 and 12 stay and 13 is left out. Ordering by date and then number puts the latest
  // check last. Rows with a null shortfall are not filtered out.
  sql += AnsiString("JOIN \"PR\" P ON ") + c + ".\"PR_NBR\" = P.\"PR_NBR\" WHERE " + condition +
         " AND " + c + ".\"PR_CHECK_NBR\" <= :CheckToVoid" +
         PreparationCurrentRows(schema, table, "D") +
         (check ? AnsiString() : PreparationCurrentRows(schema, "PR_CHECK", "C")) +
         PreparationCurrentRows(schema, "PR", "P") + " ORDER BY P.\"CHECK_DATE\", " + c +
         ".\"PR_CHECK_NBR\"";
  return sql;
}

AnsiString VoidedCheckSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT * FROM \"PR_CHECK\" D WHERE D.\"PR_CHECK_NBR\" = :RecordNbr" +
         PreparationCurrentRows(schema, "PR_CHECK", "D");
}

// The comparison is strict, so payrolls on the given date do not count. With no earlier payroll
// the aggregate still returns one row, holding null.
AnsiString MaxCheckDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT MAX(P.\"CHECK_DATE\") AS MAX_CHECK_DATE FROM \"PR\" P WHERE P.\"CO_NBR\" = "
         ":Co_Nbr AND P.\"CHECK_DATE\" < :CheckDate" +
         PreparationCurrentRows(schema, "PR", "P");
}

// Complements the query above by turning a check date into a payroll. If payrolls 3 and 5 share
// the date, MAX picks 5; if none has it, the single row holds null.
AnsiString PrNbrForDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT MAX(P.\"PR_NBR\") AS PR_NBR FROM \"PR\" P WHERE P.\"CO_NBR\" = :Co_Nbr AND "
         "P.\"CHECK_DATE\" = :CheckDate" +
         PreparationCurrentRows(schema, "PR", "P");
}

// Several lines from the same scheduled E/D give one row, and lines without a scheduled E/D are
// left out.
AnsiString DistinctEDForPRSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT DISTINCT L.\"EE_SCHEDULED_E_DS_NBR\" FROM \"PR_CHECK_LINES\" L WHERE "
         "L.\"PR_NBR\" = :Pr_Nbr AND L.\"EE_SCHEDULED_E_DS_NBR\" IS NOT NULL" +
         PreparationCurrentRows(schema, "PR_CHECK_LINES", "L");
}

}  // namespace

void AddCheckPreparationQueries(TFakeDBServer& server) {
  server.SetNamedQuery("CheckFederalShortfalls", [](const FakeSchema& s, const auto&) {
    return ShortfallRowsSql(s, "PR_CHECK", "D.\"FEDERAL_SHORTFALL\"", "D.\"EE_NBR\" = :EENbr");
  });
  server.SetNamedQuery("CheckStatesShortfalls", [](const FakeSchema& s, const auto&) {
    return ShortfallRowsSql(s, "PR_CHECK_STATES", "D.\"STATE_SHORTFALL\", D.\"EE_SDI_SHORTFALL\"",
                            "D.\"EE_STATES_NBR\" = :EEStatesNbr");
  });
  server.SetNamedQuery("CheckLocalsShortfalls", [](const FakeSchema& s, const auto&) {
    return ShortfallRowsSql(s, "PR_CHECK_LOCALS", "D.\"LOCAL_SHORTFALL\"",
                            "D.\"EE_LOCALS_NBR\" = :EELocalsNbr");
  });
  server.SetNamedQuery("CheckDeductionShortfalls", [](const FakeSchema& s, const auto&) {
    // The employee is tested on the joined check C and the E/D code on the line D. The federal
    // query tests D for the employee, because there D is the check.
    return ShortfallRowsSql(s, "PR_CHECK_LINES", "D.\"DEDUCTION_SHORTFALL_CARRYOVER\"",
                            "C.\"EE_NBR\" = :EENbr AND D.\"CL_E_DS_NBR\" = :EDNbr");
  });
  server.SetNamedQuery("pr_check;GenericSelectCurrentNBR", &VoidedCheckSql);
  server.SetNamedQuery("MaxCheckDateForCo", &MaxCheckDateSql);
  server.SetNamedQuery("PrNbrForMaxCheckDateForCo", &PrNbrForDateSql);
  server.SetNamedQuery("SelectDistinctEDForPR", &DistinctEDForPRSql);
}

}  // namespace qx::test
