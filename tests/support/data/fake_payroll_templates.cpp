// The fake's stand-ins for the payroll-wide to-date templates, over its stored checks of
// the company's other payrolls (PR_NBR <> the payroll's) dated from BeginDate to EndDate
// with a STATUS among the Status macro (SQL by contract):
//   GlobalFedTemplate           CL_PERSON_NBR, TAX_WAGE = SUM(<F1>), TAX = SUM(<F2>) of the
//       checks of every employee record of the persons with a record in company CoNbr
//   GlobalDeductionTemplate     EE_NBR, CL_E_DS_NBR, TAX_WAGE = SUM(HOURS_OR_PIECES),
//       TAX = SUM(AMOUNT) of the check lines of company CoNbr
//   AllEmployeeLastEDCheckDates EE_NBR, CL_E_DS_NBR, CHECK_DATE = the latest check date of
//       an E/D of an employee in company CoNbr's payrolls other than PRNbr (any status)
#include "support/data/fake_named_queries.h"

namespace qx::test {

AnsiString FakeTemplateCurrentRows(const FakeSchema& schema, const char* table, const char* alias) {
  const FakeTable* known = schema.Find(table);
  return known && known->rowVersions ? AnsiString(" AND ") + alias + ".\"ACTIVE_RECORD\" = 'C'"
                                     : AnsiString();
}

namespace {

// The stored checks C of payrolls P (and their employees E when withEmployees).
AnsiString FakeTemplateChecks(const FakeSchema& schema, bool withEmployees = false) {
  return AnsiString(" FROM \"PR_CHECK\" C JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\"") +
         (withEmployees ? " JOIN \"EE\" E ON C.\"EE_NBR\" = E.\"EE_NBR\"" : "") + " WHERE 1 = 1" +
         (withEmployees ? FakeTemplateCurrentRows(schema, "EE", "E") : "") +
         FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P");
}

AnsiString FakeTemplatePeriod(const Ref<zb::IzbListOfValues>& macros) {
  return " AND P.\"PR_NBR\" <> :PayrollNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate "
         "AND P.\"STATUS\" IN (" +
         FakeMacro(macros, "Status") + ")";
}

AnsiString FakeFedTemplateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT E.\"CL_PERSON_NBR\" AS CL_PERSON_NBR, COALESCE(SUM(" + FakeMacro(macros, "F1") +
         "), 0) AS TAX_WAGE, COALESCE(SUM(" + FakeMacro(macros, "F2") + "), 0) AS TAX" +
         FakeTemplateChecks(schema, true) +
         " AND E.\"CL_PERSON_NBR\" IN (SELECT \"CL_PERSON_NBR\" FROM \"EE\" WHERE \"CO_NBR\" = "
         ":CoNbr)" +
         FakeTemplatePeriod(macros) + " GROUP BY E.\"CL_PERSON_NBR\"";
}

AnsiString FakeDeductionTemplateSql(const FakeSchema& schema,
                                    const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT C.\"EE_NBR\" AS EE_NBR, L.\"CL_E_DS_NBR\" AS CL_E_DS_NBR, "
         "COALESCE(SUM(L.\"HOURS_OR_PIECES\"), 0) AS TAX_WAGE, COALESCE(SUM(L.\"AMOUNT\"), 0) AS "
         "TAX FROM \"PR_CHECK_LINES\" L JOIN (SELECT C.*" +
         FakeTemplateChecks(schema) + " AND P.\"CO_NBR\" = :CoNbr" + FakeTemplatePeriod(macros) +
         ") C ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" GROUP BY C.\"EE_NBR\", L.\"CL_E_DS_NBR\"";
}

AnsiString FakeLastEDCheckDatesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT C.\"EE_NBR\" AS EE_NBR, L.\"CL_E_DS_NBR\" AS CL_E_DS_NBR, MAX(C.\"CHECK_DATE\") "
         "AS CHECK_DATE FROM \"PR_CHECK_LINES\" L JOIN (SELECT C.\"PR_CHECK_NBR\", C.\"EE_NBR\", "
         "P.\"CHECK_DATE\"" +
         FakeTemplateChecks(schema) +
         " AND P.\"CO_NBR\" = :CoNbr AND P.\"PR_NBR\" <> :PRNbr) C ON L.\"PR_CHECK_NBR\" = "
         "C.\"PR_CHECK_NBR\" GROUP BY C.\"EE_NBR\", L.\"CL_E_DS_NBR\"";
}

}  // namespace

void AddFakePayrollTemplateQueries(FakeNamedQueryRegistry& registry) {
  registry.AddSql("GlobalFedTemplate", &FakeFedTemplateSql);
  registry.AddSql("GlobalDeductionTemplate", &FakeDeductionTemplateSql);
  registry.AddSql("AllEmployeeLastEDCheckDates", &FakeLastEDCheckDatesSql);
  AddFakeToDateTemplateQueries(registry);
}

}  // namespace qx::test
