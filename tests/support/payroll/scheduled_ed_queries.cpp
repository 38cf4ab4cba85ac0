/*
 * Supplies the SQL for two date lookups behind scheduled E/Ds: when an employee last had an E/D,
 * and on which dates a company ran payrolls of a given frequency. Both read stored payrolls
 * without looking at their status.
 */
#include "support/payroll/scheduled_ed_queries.h"

namespace qx::test {

namespace {

// " AND <alias>.ACTIVE_RECORD = 'C'" for a table with row versions.
AnsiString ScheduledQueryCurrentRows(const FakeSchema& schema, const char* table,
                                     const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

// MAX without GROUP BY returns exactly one row, Null if nothing matches. With the E/D in payroll
// 10 of 3 January and payroll 11 of 10 January, PrNbr 11 gives 3 January.
AnsiString EmployeeLastEDCheckDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT MAX(P.\"CHECK_DATE\") AS CHECK_DATE FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C "
         "ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" "
         "WHERE C.\"EE_NBR\" = :EmployeeNbr AND L.\"CL_E_DS_NBR\" = :EDNbr AND P.\"PR_NBR\" <> "
         ":PrNbr" +
         ScheduledQueryCurrentRows(schema, "PR_CHECK_LINES", "L") +
         ScheduledQueryCurrentRows(schema, "PR_CHECK", "C") +
         ScheduledQueryCurrentRows(schema, "PR", "P");
}

// Despite the name, EndCheckDate is an inclusive upper bound. DISTINCT is needed because the join
// repeats a payroll for each matching batch.
AnsiString AllPayrollsAfterDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT DISTINCT P.\"CHECK_DATE\" AS CHECK_DATE FROM \"PR\" P JOIN \"PR_BATCH\" B ON "
         "B.\"PR_NBR\" = P.\"PR_NBR\" WHERE P.\"CO_NBR\" = :CoNbr AND P.\"CHECK_DATE\" <= "
         ":EndCheckDate AND B.\"FREQUENCY\" = :Frequency" +
         ScheduledQueryCurrentRows(schema, "PR", "P") +
         ScheduledQueryCurrentRows(schema, "PR_BATCH", "B") + " ORDER BY P.\"CHECK_DATE\"";
}

}  // namespace

void AddScheduledEDQueries(TFakeDBServer& server) {
  server.SetNamedQuery("EmployeeLastEDCheckDate", &EmployeeLastEDCheckDateSql);
  server.SetNamedQuery("SelectAllPayrollsAfterDate", &AllPayrollsAfterDateSql);
}

}  // namespace qx::test
