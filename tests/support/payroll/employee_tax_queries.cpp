/*
 * Builds the SQL text of two shortfall queries and hands the builders to the fake server by
 * address, each under its query name. A builder joins checks to their payrolls, because the date
 * to compare stands on the payroll, and takes its list of check types from the macros passed in.
 * Both share the helpers for the current rows and for the date limit.
 */
#include "support/payroll/employee_tax_queries.h"

namespace qx::test {

namespace {

// " AND <alias>.ACTIVE_RECORD = 'C'" for a table with row versions.
AnsiString EmployeeTaxCurrentRows(const FakeSchema& schema, const char* table, const char* alias) {
  // The text starts with AND, so it must follow a condition already in the WHERE or ON; a table
  // the schema does not know adds nothing.
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

// The check date of the check being calculated.
AnsiString EmployeeTaxCheckDateSql(const FakeSchema& schema) {
  // A check number without a row makes this NULL; the date comparison is then not true and the
  // query returns no rows.
  return "(SELECT P2.\"CHECK_DATE\" FROM \"PR_CHECK\" C2 JOIN \"PR\" P2 ON C2.\"PR_NBR\" = "
         "P2.\"PR_NBR\" WHERE C2.\"PR_CHECK_NBR\" = :CheckNbr" +
         EmployeeTaxCurrentRows(schema, "PR_CHECK", "C2") +
         EmployeeTaxCurrentRows(schema, "PR", "P2") + ")";
}

// Other checks of the same day count, since the limit is <=; the check itself is left out by its
// number.
AnsiString FederalShortfallSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT C.\"FEDERAL_SHORTFALL\" AS FEDERAL_SHORTFALL FROM \"PR_CHECK\" C JOIN \"PR\" P "
         "ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE C.\"EE_NBR\" = :EENbr AND C.\"PR_CHECK_NBR\" <> "
         ":CheckNbr AND C.\"CHECK_TYPE\" IN (" +
         FakeMacro(macros, "CheckType") +
         ") AND C.\"FEDERAL_SHORTFALL\" IS NOT NULL AND P.\"CHECK_DATE\" <= " +
         EmployeeTaxCheckDateSql(schema) + EmployeeTaxCurrentRows(schema, "PR_CHECK", "C") +
         EmployeeTaxCurrentRows(schema, "PR", "P") +
         " ORDER BY P.\"CHECK_DATE\" DESC, C.\"PR_CHECK_NBR\" DESC";
}

// Unlike the federal query, this one keeps rows whose shortfall is Null, so its reader must expect
// them.
AnsiString StateShortfallSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT S.\"STATE_SHORTFALL\" AS STATE_SHORTFALL FROM \"PR_CHECK_STATES\" S JOIN "
         "\"PR_CHECK\" C ON S.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" "
         "= P.\"PR_NBR\" WHERE S.\"EE_STATES_NBR\" = :EEStateNbr AND C.\"PR_CHECK_NBR\" <> "
         ":CheckNbr AND C.\"CHECK_TYPE\" IN (" +
         FakeMacro(macros, "CheckType") +
         ") AND P.\"CHECK_DATE\" <= " + EmployeeTaxCheckDateSql(schema) +
         EmployeeTaxCurrentRows(schema, "PR_CHECK_STATES", "S") +
         EmployeeTaxCurrentRows(schema, "PR_CHECK", "C") +
         EmployeeTaxCurrentRows(schema, "PR", "P") +
         " ORDER BY P.\"CHECK_DATE\", C.\"PR_CHECK_NBR\"";
}

}  // namespace

void AddEmployeeTaxQueries(TFakeDBServer& server) {
  server.SetNamedQuery("FederalShortFall", &FederalShortfallSql);
  server.SetNamedQuery("StateShortfall", &StateShortfallSql);
}

}  // namespace qx::test
