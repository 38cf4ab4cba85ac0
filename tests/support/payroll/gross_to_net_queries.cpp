/*
 * Builds the SQL of two queries over an employee's other checks and registers the builders on the
 * fake server by name. One finds a single earlier check, the other totals the carried-over
 * deductions per E/D. Both leave out one check by its number and add the row version condition for
 * each table they read.
 */
#include "support/payroll/gross_to_net_queries.h"

namespace qx::test {

namespace {

// " AND <alias>.ACTIVE_RECORD = 'C'" for a table with row versions.
AnsiString GrossToNetCurrentRows(const FakeSchema& schema, const char* table, const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

// The date limit is strict, so another check of the same day does not count. LIMIT 1 applies after
// the descending order: of checks 5 and 8 on the latest earlier date, 8 is returned.
AnsiString PriorPayrollForEmployeeSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT P.\"CHECK_DATE\" AS CHECK_DATE, P.\"PR_NBR\" AS PR_NBR, C.\"PR_CHECK_NBR\" AS "
         "PR_CHECK_NBR FROM \"PR_CHECK\" C JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE "
         "C.\"EE_NBR\" = :EENbr AND C.\"CHECK_TYPE\" = :CheckType AND C.\"PR_CHECK_NBR\" <> "
         ":CheckNbr AND P.\"CHECK_DATE\" < (SELECT P2.\"CHECK_DATE\" FROM \"PR_CHECK\" C2 JOIN "
         "\"PR\" P2 ON C2.\"PR_NBR\" = P2.\"PR_NBR\" WHERE C2.\"PR_CHECK_NBR\" = :CheckNbr" +
         GrossToNetCurrentRows(schema, "PR_CHECK", "C2") +
         GrossToNetCurrentRows(schema, "PR", "P2") + ")" +
         GrossToNetCurrentRows(schema, "PR_CHECK", "C") + GrossToNetCurrentRows(schema, "PR", "P") +
         " ORDER BY P.\"CHECK_DATE\" DESC, C.\"PR_CHECK_NBR\" DESC LIMIT 1";
}

// PrNbr is compared with PR_CHECK_NBR, so it must carry a check number. There is no date limit, so
// later checks count too. Carryovers of 10 and 15 on two lines of one E/D give one row with 25 in
// both SHORTFALL and SUM_AMOUNT; an E/D without a carryover gives no row.
AnsiString PriorDeductionShortfallsSql(const FakeSchema& schema,
                                       const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT COALESCE(SUM(L.\"DEDUCTION_SHORTFALL_CARRYOVER\"), 0) AS SHORTFALL, "
         "L.\"CL_E_DS_NBR\" AS CL_E_DS_NBR, COALESCE(SUM(L.\"DEDUCTION_SHORTFALL_CARRYOVER\"), 0) "
         "AS SUM_AMOUNT, MAX(L.\"CL_AGENCY_NBR\") AS MAX_NBR, MAX(L.\"EE_SCHEDULED_E_DS_NBR\") AS "
         "EE_SCHEDULED_E_DS_NBR FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C ON "
         "L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" WHERE C.\"EE_NBR\" = :EeNbr AND "
         "C.\"PR_CHECK_NBR\" <> :PrNbr AND C.\"CHECK_TYPE\" IN (" +
         FakeMacro(macros, "CheckType") + ") AND L.\"DEDUCTION_SHORTFALL_CARRYOVER\" IS NOT NULL" +
         GrossToNetCurrentRows(schema, "PR_CHECK_LINES", "L") +
         GrossToNetCurrentRows(schema, "PR_CHECK", "C") + " GROUP BY L.\"CL_E_DS_NBR\"";
}

}  // namespace

void AddGrossToNetQueries(TFakeDBServer& server) {
  server.SetNamedQuery("GetPriorPRForEE", &PriorPayrollForEmployeeSql);
  server.SetNamedQuery("PriorCheckDeductionsShortfalls", &PriorDeductionShortfallsSql);
}

}  // namespace qx::test
