/*
 * Holds the SQL for payroll requests that look beyond a single check: run numbers, tax
 * liabilities, processed returns, workers' comp, year-to-date wages and the division of taxes over
 * departments. AddPayrollWideQueries registers one builder per request name; a builder takes the
 * table schema and the request's macros and returns a SELECT. Macros are pasted into the text,
 * while names after a colon are parameters. The four ACH builders share one join, which weighs
 * each tax by earnings.
 */
#include "support/payroll/payroll_wide_queries.h"

#include "support/data/fake_named_queries.h"

namespace qx::test {

namespace {

// The result is a further condition with its own AND, so it must follow a WHERE and come before
// any GROUP BY or ORDER BY. The alias has to be the one the table has in the query. A joined table
// left without it would also bring in rows that are not current.
AnsiString WideCurrent(const FakeSchema& schema, const char* table, const char* alias) {
  return FakeTemplateCurrentRows(schema, table, alias);
}

AnsiString NextRunNumberSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // Gives the highest run number in use, not the next one. With no payroll on that day MAX still
  // returns one row, holding null.
  return "SELECT MAX(P.\"RUN_NUMBER\") AS RUN_NUMBER FROM \"PR\" P WHERE P.\"CO_NBR\" = :Co_Nbr "
         "AND "
         "P.\"CHECK_DATE\" = :CheckDate" +
         WideCurrent(schema, "PR", "P");
}

AnsiString SumTaxLiabilitiesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  // The level picks the table, and anything but FED or STATE stops with an error instead of
  // returning a sum.
  const AnsiString level = FakeMacro(macros, "Level");
  const char* table = level == "FED"     ? "CO_FED_TAX_LIABILITIES"
                      : level == "STATE" ? "CO_STATE_TAX_LIABILITIES"
                                         : nullptr;
  if (!table) throw EFakeDatabaseError("SumTaxLiabilities: unknown level " + level);
  // The join to CO widens the sum from one company to those sharing the FEIN. When nothing is due
  // that day the result is one row with a null sum.
  return AnsiString("SELECT SUM(L.\"AMOUNT\") AS AMOUNT FROM \"") + table +
         "\" L JOIN \"CO\" C ON L.\"CO_NBR\" = C.\"CO_NBR\" WHERE C.\"FEIN\" = :Fein AND "
         "L.\"DUE_DATE\" = "
         ":DueDate" +
         WideCurrent(schema, table, "L") + WideCurrent(schema, "CO", "C");
}

AnsiString ProcessedReturnsSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  // Dates goes into the IN list as it stands, so it has to be SQL text already: one date, or
  // several with commas between.
  return "SELECT Q.\"CO_TAX_RETURN_QUEUE_NBR\" AS CO_TAX_RETURN_QUEUE_NBR FROM "
         "\"CO_TAX_RETURN_QUEUE\" Q "
         "WHERE Q.\"CO_NBR\" = :CoNbr AND Q.\"STATUS\" = 'P' AND Q.\"PERIOD_END_DATE\" IN (" +
         FakeMacro(macros, "Dates") + ")" + WideCurrent(schema, "CO_TAX_RETURN_QUEUE", "Q");
}

// The payroll's check lines L with their checks C and E/Ds E (and the joins given).
AnsiString WideLinesOfPayroll(const FakeSchema& schema, const char* joins = "") {
  // The text ends inside its WHERE clause, so a caller can add an AND, a GROUP BY or an ORDER BY.
  // Tables brought in through joins are not limited to current rows here; the caller adds that.
  return AnsiString(
             " FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = "
             "C.\"PR_CHECK_NBR\" "
             "JOIN \"CL_E_DS\" E ON L.\"CL_E_DS_NBR\" = E.\"CL_E_DS_NBR\"") +
         joins + " WHERE C.\"PR_NBR\" = :PrNbr" + WideCurrent(schema, "PR_CHECK_LINES", "L") +
         WideCurrent(schema, "PR_CHECK", "C") + WideCurrent(schema, "CL_E_DS", "E");
}

AnsiString WorkersCompLinesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // EE is joined for the wage limit and the company, hence the extra current-rows condition on W.
  return "SELECT C.\"EE_NBR\" AS ee_nbr, L.\"PR_CHECK_NBR\" AS PR_CHECK_NBR, "
         "L.\"CO_WORKERS_COMP_NBR\" AS "
         "CO_WORKERS_COMP_NBR, L.\"RATE_NUMBER\" AS rate_number, L.\"CL_E_DS_NBR\" AS cl_e_ds_nbr, "
         "E.\"E_D_CODE_TYPE\" AS E_D_CODE_TYPE, L.\"AMOUNT\" AS Amount, L.\"HOURS_OR_PIECES\" AS "
         "HOURS_OR_PIECES, L.\"RATE_OF_PAY\" AS rate_of_pay, E.\"REGULAR_OT_RATE\" AS "
         "regular_ot_rate, "
         "L.\"REDUCED_HOURS\" AS REDUCE, W.\"WORKERS_COMP_WAGE_LIMIT\" AS WORKERS_COMP_WAGE_LIMIT, "
         "W.\"CO_NBR\" "
         "AS CO_NBR, L.\"CO_TEAM_NBR\" AS CO_TEAM_NBR, L.\"CO_DEPARTMENT_NBR\" AS "
         "CO_DEPARTMENT_NBR, "
         "L.\"CO_BRANCH_NBR\" AS CO_BRANCH_NBR, L.\"CO_DIVISION_NBR\" AS CO_DIVISION_NBR" +
         WideLinesOfPayroll(schema, " JOIN \"EE\" W ON W.\"EE_NBR\" = C.\"EE_NBR\"") +
         WideCurrent(schema, "EE", "W") + " ORDER BY L.\"PR_CHECK_NBR\", L.\"PR_CHECK_LINES_NBR\"";
}

AnsiString FluctuatingChecksSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // A comparison counts as 1 or 0, so each SUM is the number of lines of that type. Lines EA, EA,
  // EI give 2 and 1 and keep the check; EA, EA give 2 and 0 and drop it.
  return "SELECT C.\"PR_CHECK_NBR\" AS pr_check_nbr" + WideLinesOfPayroll(schema) +
         " GROUP BY C.\"PR_CHECK_NBR\" HAVING SUM(E.\"E_D_CODE_TYPE\" = 'EA') > 0 AND "
         "SUM(E.\"E_D_CODE_TYPE\" = 'EI') > 0";
}

AnsiString WorkersCompRatesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // No condition links R to E: each rate with a workers' comp code is paired with each current
  // E/D, so 2 rates and 3 E/Ds give 6 rows.
  return "SELECT R.\"EE_NBR\" AS ee_nbr, R.\"RATE_NUMBER\" AS rate_number, R.\"PRIMARY_RATE\" AS "
         "primary_rate, "
         "E.\"CL_E_DS_NBR\" AS cl_e_ds_nbr, R.\"CO_WORKERS_COMP_NBR\" AS CO_WORKERS_COMP_NBR FROM "
         "\"EE_RATES\" R, "
         "\"CL_E_DS\" E WHERE R.\"CO_WORKERS_COMP_NBR\" IS NOT NULL" +
         WideCurrent(schema, "EE_RATES", "R") + WideCurrent(schema, "CL_E_DS", "E");
}

AnsiString GrossWagesYtdSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // Runs on the check day count up to and including :RunNumber: for run 2, runs 1 and 2 are in and
  // run 3 is out. Earlier days count whatever their run, from :BeginDate on.
  return "SELECT C.\"EE_NBR\" AS EE_NBR, SUM(C.\"GROSS_WAGES\") AS GROSS_WAGES FROM \"PR_CHECK\" C "
         "JOIN \"PR\" P "
         "ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE P.\"CHECK_DATE\" >= :BeginDate AND "
         "(P.\"CHECK_DATE\" < :CheckDate "
         "OR (P.\"CHECK_DATE\" = :CheckDate AND P.\"RUN_NUMBER\" <= :RunNumber))" +
         WideCurrent(schema, "PR_CHECK", "C") + WideCurrent(schema, "PR", "P") +
         " GROUP BY C.\"EE_NBR\"";
}

// Each check's earnings per DBDT level (lv: ck, d, b, dp, t, amt) and in total (tot: ck, total).
AnsiString AchLevelShares(const FakeSchema& schema) {
  // The factor 1.0 keeps the later division from being done in whole numbers. GROUP BY 1 to 5
  // means the first five columns; lines without a department or team fall into a null group and so
  // keep their part.
  const AnsiString levels =
      "SELECT L.\"PR_CHECK_NBR\" AS ck, L.\"CO_DIVISION_NBR\" AS d, L.\"CO_BRANCH_NBR\" AS b, "
      "L.\"CO_DEPARTMENT_NBR\" AS dp, L.\"CO_TEAM_NBR\" AS t, 1.0 * SUM(L.\"AMOUNT\") AS amt" +
      WideLinesOfPayroll(schema) +
      " AND SUBSTR(E.\"E_D_CODE_TYPE\", 1, 1) = 'E' GROUP BY 1, 2, 3, 4, 5";
  // The same subquery is used twice, for the parts and for their total, so the parts of a check
  // add up to it. Both joins are inner: a check without lines of an E code type yields no rows.
  return " JOIN (" + levels +
         ") lv ON lv.ck = C.\"PR_CHECK_NBR\" JOIN (SELECT ck, SUM(amt) AS total FROM (" + levels +
         ") GROUP BY ck) tot ON tot.ck = C.\"PR_CHECK_NBR\"";
}

AnsiString AchShare(const char* alias, const char* column) {
  // A tax of 100.00 on a check with 600.00 in one department and 400.00 in another becomes 60.00
  // and 40.00, with no rounding. The text ends with a comma, so another column must follow.
  return AnsiString(alias) + ".\"" + column + "\" * lv.amt / tot.total AS " + column + ", ";
}

const char* const kAchLevelTail =
    "C.\"PR_CHECK_NBR\" AS pr_check_nbr, lv.d AS co_division_nbr, lv.b AS co_branch_nbr, lv.dp AS "
    "co_department_nbr, lv.t AS co_team_nbr";

AnsiString AchFederalSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // These amounts are on the check row itself, so a check gives one row per level.
  AnsiString sql = "SELECT ";
  for (const char* column :
       {"FEDERAL_TAX", "EE_OASDI_TAX", "EE_MEDICARE_TAX", "EE_EIC_TAX",
        "OR_CHECK_BACK_UP_WITHHOLDING", "ER_OASDI_TAX", "ER_MEDICARE_TAX", "ER_FUI_TAX"})
    sql += AchShare("C", column);
  return sql + kAchLevelTail + " FROM \"PR_CHECK\" C" + AchLevelShares(schema) +
         " WHERE C.\"PR_NBR\" = :PrNbr" + WideCurrent(schema, "PR_CHECK", "C") +
         " ORDER BY C.\"PR_CHECK_NBR\", lv.d, lv.b, lv.dp, lv.t";
}

AnsiString AchStateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // A check with 2 states and 3 levels gives 6 rows. Each state's tax is divided by all the
  // check's earnings, as lines are not matched to states.
  return "SELECT " + AchShare("S", "STATE_TAX") + AchShare("S", "EE_SDI_TAX") +
         AchShare("S", "ER_SDI_TAX") + kAchLevelTail +
         " FROM \"PR_CHECK_STATES\" S JOIN \"PR_CHECK\" C ON S.\"PR_CHECK_NBR\" = "
         "C.\"PR_CHECK_NBR\"" +
         AchLevelShares(schema) + " WHERE C.\"PR_NBR\" = :PrNbr" +
         WideCurrent(schema, "PR_CHECK", "C") + WideCurrent(schema, "PR_CHECK_STATES", "S") +
         " ORDER BY C.\"PR_CHECK_NBR\", S.\"PR_CHECK_STATES_NBR\", lv.d, lv.b, lv.dp, lv.t";
}

AnsiString AchLocalSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // The system number of the local is reached through EE_LOCALS and CO_LOCAL_TAX, each limited to
  // current rows.
  return "SELECT " + AchShare("R", "LOCAL_TAX") + kAchLevelTail +
         ", T.\"SY_LOCALS_NBR\" AS sy_locals_nbr FROM \"PR_CHECK_LOCALS\" R JOIN \"PR_CHECK\" C ON "
         "R.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"EE_LOCALS\" EL ON R.\"EE_LOCALS_NBR\" = "
         "EL.\"EE_LOCALS_NBR\" "
         "JOIN \"CO_LOCAL_TAX\" T ON EL.\"CO_LOCAL_TAX_NBR\" = T.\"CO_LOCAL_TAX_NBR\"" +
         AchLevelShares(schema) + " WHERE C.\"PR_NBR\" = :PrNbr" +
         WideCurrent(schema, "PR_CHECK", "C") + WideCurrent(schema, "PR_CHECK_LOCALS", "R") +
         WideCurrent(schema, "EE_LOCALS", "EL") + WideCurrent(schema, "CO_LOCAL_TAX", "T") +
         " ORDER BY C.\"PR_CHECK_NBR\", R.\"PR_CHECK_LOCALS_NBR\", lv.d, lv.b, lv.dp, lv.t";
}

AnsiString AchSuiSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // One join is enough for the system number, since PR_CHECK_SUI holds the CO_SUI key itself.
  return "SELECT " + AchShare("R", "SUI_TAX") + kAchLevelTail +
         ", T.\"SY_SUI_NBR\" AS sy_sui_nbr FROM \"PR_CHECK_SUI\" R JOIN \"PR_CHECK\" C ON "
         "R.\"PR_CHECK_NBR\" = "
         "C.\"PR_CHECK_NBR\" JOIN \"CO_SUI\" T ON R.\"CO_SUI_NBR\" = T.\"CO_SUI_NBR\"" +
         AchLevelShares(schema) + " WHERE C.\"PR_NBR\" = :PrNbr" +
         WideCurrent(schema, "PR_CHECK", "C") + WideCurrent(schema, "PR_CHECK_SUI", "R") +
         WideCurrent(schema, "CO_SUI", "T") +
         " ORDER BY C.\"PR_CHECK_NBR\", R.\"PR_CHECK_SUI_NBR\", lv.d, lv.b, lv.dp, lv.t";
}

}  // namespace

void AddPayrollWideQueries(TFakeDBServer& server) {
  // The functions are registered, not finished text, because the SQL depends on the schema and
  // macros handed to them.
  server.SetNamedQuery("NextRunNumberForCheckDate", &NextRunNumberSql);
  server.SetNamedQuery("SumTaxLiabilities", &SumTaxLiabilitiesSql);
  server.SetNamedQuery("CheckReturnQueueForProcessedReturns", &ProcessedReturnsSql);
  server.SetNamedQuery("EEListWC", &WorkersCompLinesSql);
  server.SetNamedQuery("FluctuatingListWC", &FluctuatingChecksSql);
  server.SetNamedQuery("RatesWC", &WorkersCompRatesSql);
  server.SetNamedQuery("GrossWagesYTD", &GrossWagesYtdSql);
  server.SetNamedQuery("DistrFederalTaxesForACH", &AchFederalSql);
  server.SetNamedQuery("DistrStateTaxesForACH", &AchStateSql);
  server.SetNamedQuery("DistrLocalTaxesForACH", &AchLocalSql);
  server.SetNamedQuery("DistrSUITaxesForACH", &AchSuiSql);
}

}  // namespace qx::test
