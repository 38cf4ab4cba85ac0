/*
 * Answers the pension match's request with one SQL text over the fake server's tables. The builder
 * splices the EDCodeType macro in twice, once to find the pension's match E/D and once to keep
 * such E/Ds out of the deductions, and adds a current-row condition per versioned table.
 * AddPensionMatchQueries must run before the code under test sends the request.
 */
#include "support/payroll/pension_match_queries.h"

namespace qx::test {

namespace {

// The text starts with " AND ", so it can only follow an existing condition. A table unknown to
// the schema or without row versions adds nothing.
AnsiString PensionQueryCurrentRows(const FakeSchema& schema, const char* table, const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

// The match E/D is a LEFT JOIN with its type and current-row conditions in the ON clause: a
// pension without one still returns its deductions, with Null tiers. In the WHERE clause those
// conditions would drop the rows. Both dates are inclusive and a Null end date is open.
AnsiString PensionDeductionsSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const AnsiString types = FakeMacro(macros, "EDCodeType");
  return "SELECT S.\"EE_SCHEDULED_E_DS_NBR\", S.\"CL_E_DS_NBR\", D.\"E_D_CODE_TYPE\", "
         "S.\"CALCULATION_TYPE\", S.\"AMOUNT\", S.\"PERCENTAGE\", D.\"FLAT_MATCH_AMOUNT\", "
         "S.\"CL_E_D_GROUPS_NBR\", S.\"MINIMUM_PAY_PERIOD_AMOUNT\", "
         "S.\"MINIMUM_PAY_PERIOD_PERCENTAGE\", S.\"MIN_PPP_CL_E_D_GROUPS_NBR\", "
         "S.\"MAXIMUM_PAY_PERIOD_AMOUNT\", S.\"MAXIMUM_PAY_PERIOD_PERCENTAGE\", "
         "S.\"MAX_PPP_CL_E_D_GROUPS_NBR\", S.\"ANNUAL_MAXIMUM_AMOUNT\", M.\"MATCH_FIRST_AMOUNT\", "
         "M.\"MATCH_FIRST_PERCENTAGE\", M.\"MATCH_SECOND_AMOUNT\", M.\"MATCH_SECOND_PERCENTAGE\" "
         "FROM \"EE_SCHEDULED_E_DS\" S JOIN \"CL_E_DS\" D ON D.\"CL_E_DS_NBR\" = S.\"CL_E_DS_NBR\" "
         "LEFT JOIN \"CL_E_DS\" M ON M.\"CL_PENSION_NBR\" = D.\"CL_PENSION_NBR\" AND "
         "M.\"E_D_CODE_TYPE\" IN (" +
         types + ")" + PensionQueryCurrentRows(schema, "CL_E_DS", "M") +
         " WHERE S.\"EE_NBR\" = :EmployeeNbr AND D.\"CL_PENSION_NBR\" = :PensionNbr AND "
         "D.\"E_D_CODE_TYPE\" NOT IN (" +
         types +
         ") AND S.\"EFFECTIVE_START_DATE\" <= :CheckDate "
         "AND (S.\"EFFECTIVE_END_DATE\" IS NULL OR S.\"EFFECTIVE_END_DATE\" >= :CheckDate)" +
         PensionQueryCurrentRows(schema, "EE_SCHEDULED_E_DS", "S") +
         PensionQueryCurrentRows(schema, "CL_E_DS", "D") + " ORDER BY S.\"EE_SCHEDULED_E_DS_NBR\"";
}

}  // namespace

void AddPensionMatchQueries(TFakeDBServer& server) {
  server.SetNamedQuery("PensionDeductions", &PensionDeductionsSql);
}

}  // namespace qx::test
