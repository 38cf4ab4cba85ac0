/*
 * Equips tests of the SDI, SUI and local tax steps: SQL for the to-date and shortfall requests, a
 * reset of the calculation flags, and data sets opened for one payroll. The fixture's SetUp
 * prepares the base fixture, clears the flags, registers the queries and fixes the clock; the test
 * then stores its rows and calls OpenTaxStepDataSets. The to-date queries leave out the payroll
 * being calculated, so its own stored amounts are not counted twice.
 */
#include "support/payroll/sdi_sui_local_queries.h"

#include <algorithm>
#include <cctype>

#include "classlib/util/date_utils.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "support/data/fake_named_queries.h"

namespace qx::test {

namespace {

// Stored checks C of payrolls P from :<begin> to :<end>, other than payroll :<payroll>.
AnsiString TaxStepStoredChecks(const FakeSchema& schema, const char* begin, const char* end,
                               const char* payroll) {
  // Yields the joins and the start of the WHERE clause in one piece, so the caller must alias its
  // tax table R and continue with " AND ". The three names are passed without the colon, because
  // the requests call the same things differently: StartDate and PrNbr in one, BeginDate and
  // PayrollNbr in another. Both dates are inclusive.
  return AnsiString(
             " JOIN \"PR_CHECK\" C ON R.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" "
             "P ON C.\"PR_NBR\" = P.\"PR_NBR\"") +
         " WHERE P.\"PR_NBR\" <> :" + payroll + " AND P.\"CHECK_DATE\" BETWEEN :" + begin +
         " AND :" + end + FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P");
}

// Returns one row per stored state row instead of a total, oldest first, with the check number
// deciding between checks of the same date.
AnsiString EmployeeSdiTaxesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT P.\"CHECK_DATE\" AS CHECK_DATE, R.\"EE_SDI_TAXABLE_WAGES\" AS "
         "EE_SDI_TAXABLE_WAGES, R.\"EE_SDI_TAX\" AS EE_SDI_TAX FROM \"PR_CHECK_STATES\" R" +
         TaxStepStoredChecks(schema, "StartDate", "EndDate", "PrNbr") +
         " AND R.\"EE_STATES_NBR\" = :EEStateNbr AND C.\"EE_NBR\" = :EENbr AND P.\"STATUS\" IN "
         "('P', 'V')" +
         FakeTemplateCurrentRows(schema, "PR_CHECK_STATES", "R") +
         " ORDER BY P.\"CHECK_DATE\", C.\"PR_CHECK_NBR\"";
}

// Sums the two columns named by F1 and F2 in a single row, which holds Null rather than 0 when
// nothing matches. The inner SELECT passes on only R's columns, so bare column names in F1 and F2
// stay unambiguous despite the many joined tables.
AnsiString PersonSdiTemplateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const AnsiString filter = FakeMacro(macros, "Filter");
  // An empty Filter limits the sum to one employee record. Otherwise the filter text is placed in
  // front of the person condition, so it has to end in a connector such as AND, and the sum covers
  // the person's records in all companies the filter admits.
  const AnsiString who = filter.empty() ? AnsiString("C.\"EE_NBR\" = :EENbr")
                                        : filter + " E.\"CL_PERSON_NBR\" = :CLPersonNbr";
  // RecordNbr is an EE_STATES key, which differs per employee record, so rows are matched by the
  // state code behind it. If EE_STATES 5 and 9 of one person both lead to the same STATE,
  // RecordNbr 5 finds the wages of both.
  return "SELECT SUM(" + FakeMacro(macros, "F1") + ") AS TAX_WAGE, SUM(" + FakeMacro(macros, "F2") +
         ") AS TAX FROM (SELECT R.* FROM \"PR_CHECK_STATES\" R" +
         " JOIN \"PR_CHECK\" C ON R.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON "
         "C.\"PR_NBR\" = P.\"PR_NBR\" JOIN \"EE\" E ON C.\"EE_NBR\" = E.\"EE_NBR\" JOIN \"CO\" CO "
         "ON P.\"CO_NBR\" = CO.\"CO_NBR\" JOIN \"EE_STATES\" S ON R.\"EE_STATES_NBR\" = "
         "S.\"EE_STATES_NBR\" JOIN \"CO_STATES\" CS ON S.\"CO_STATES_NBR\" = CS.\"CO_STATES_NBR\" "
         "WHERE " +
         who + " AND P.\"PR_NBR\" <> :PayrollNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND " +
         ":EndDate AND P.\"STATUS\" IN (" + FakeMacro(macros, "Status") +
         ") AND CS.\"STATE\" = (SELECT CS2.\"STATE\" FROM \"EE_STATES\" S2 JOIN \"CO_STATES\" CS2 "
         "ON S2.\"CO_STATES_NBR\" = CS2.\"CO_STATES_NBR\" WHERE S2.\"EE_STATES_NBR\" = "
         ":RecordNbr)" +
         FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P") + FakeTemplateCurrentRows(schema, "EE", "E") +
         FakeTemplateCurrentRows(schema, "CO", "CO") + ")";
}

// The macros are spliced in as SQL: Columns is the select list and may use the aliases S, C and P,
// Filter must be empty or end in AND, and a non-empty Order has to be a whole ORDER BY clause, as
// it replaces the default one.
AnsiString EmployeeSuiTaxesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const AnsiString order = FakeMacro(macros, "Order");
  return "SELECT " + FakeMacro(macros, "Columns") +
         " FROM \"PR_CHECK_SUI\" S JOIN \"PR_CHECK\" C ON S.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" "
         "JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE " +
         FakeMacro(macros, "Filter") +
         " C.\"EE_NBR\" = :EENbr AND P.\"PR_NBR\" <> :PrNbr AND P.\"CHECK_DATE\" BETWEEN "
         ":StartDate AND :EndDate AND P.\"STATUS\" IN ('P', 'V')" +
         FakeTemplateCurrentRows(schema, "PR_CHECK_SUI", "S") +
         FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P") + " " +
         (order.empty() ? AnsiString("ORDER BY P.\"CHECK_DATE\", S.\"PR_CHECK_SUI_NBR\"") : order);
}

// Covers the person's other employee records only: the record EENbr itself is excluded, unlike in
// the SDI template. RecordNbr is a CO_SUI key of one company, so the match runs over SY_SUI_NBR.
// CO_SUI rows 3 and 8 with the same SY_SUI_NBR count as one SUI.
AnsiString PersonSuiTemplateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  return "SELECT SUM(R.\"SUI_GROSS_WAGES\") AS GROSS_WAGE, SUM(R.\"SUI_TAXABLE_WAGES\") AS "
         "TAX_WAGE, SUM(R.\"SUI_TAX\") AS TAX FROM \"PR_CHECK_SUI\" R JOIN \"PR_CHECK\" C ON "
         "R.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" "
         "JOIN \"EE\" E ON C.\"EE_NBR\" = E.\"EE_NBR\" JOIN \"CO_SUI\" CS ON R.\"CO_SUI_NBR\" = "
         "CS.\"CO_SUI_NBR\" WHERE " +
         FakeMacro(macros, "Filter") +
         " E.\"CL_PERSON_NBR\" = :CLPersonNbr AND C.\"EE_NBR\" <> :EENbr AND P.\"PR_NBR\" <> "
         ":PayrollNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate AND P.\"STATUS\" IN (" +
         FakeMacro(macros, "Status") +
         ") AND CS.\"SY_SUI_NBR\" = (SELECT CS2.\"SY_SUI_NBR\" FROM \"CO_SUI\" CS2 WHERE "
         "CS2.\"CO_SUI_NBR\" = :RecordNbr" +
         FakeTemplateCurrentRows(schema, "CO_SUI", "CS2") + ")" +
         FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P") + FakeTemplateCurrentRows(schema, "EE", "E") +
         FakeTemplateCurrentRows(schema, "CO_SUI", "CS");
}

// Matches the EE_LOCALS key directly, so wages under another employee record are not included. The
// single result row holds Null sums when there are no earlier checks.
AnsiString EmployeeLocalWagesSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  return "SELECT SUM(R.\"LOCAL_TAXABLE_WAGE\") AS TAX_WAGE, SUM(R.\"LOCAL_TAX\") AS TAX FROM "
         "\"PR_CHECK_LOCALS\" R" +
         TaxStepStoredChecks(schema, "BeginDate", "EndDate", "PayrollNbr") +
         " AND C.\"EE_NBR\" = :EENbr AND R.\"EE_LOCALS_NBR\" = :RecordNbr AND P.\"STATUS\" IN "
         "('P', 'V')";
}

// Counts the company's payrolls in the period in which no check carried a non-zero tax for this
// local. COALESCE makes a Null tax count as none. Of three payrolls with a tax of 10, a tax of 0
// and no row for the local, the result is 2. LIMIT 1 keeps the company subquery to one value.
AnsiString MissedOccupationalPayrollsSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT COUNT(*) AS PAYROLL_COUNT FROM \"PR\" P WHERE P.\"STATUS\" IN ('P', 'V') AND "
         "P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate AND P.\"CO_NBR\" = (SELECT "
         "E.\"CO_NBR\" FROM \"EE\" E JOIN \"EE_LOCALS\" EL ON E.\"EE_NBR\" = EL.\"EE_NBR\" "
         "WHERE EL.\"EE_LOCALS_NBR\" = :EELocalNbr LIMIT 1) AND NOT EXISTS (SELECT 1 FROM "
         "\"PR_CHECK\" C JOIN \"PR_CHECK_LOCALS\" L ON C.\"PR_CHECK_NBR\" = L.\"PR_CHECK_NBR\" "
         "WHERE C.\"PR_NBR\" = P.\"PR_NBR\" AND L.\"EE_LOCALS_NBR\" = :EELocalNbr AND "
         "COALESCE(L.\"LOCAL_TAX\", 0) <> 0)";
}

// Returns a row per earlier check of the same type, oldest first, so the latest shortfall is in
// the last row. There is no date limit; only the check CheckNbr itself is left out.
AnsiString LocalShortfallSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT L.\"LOCAL_SHORTFALL\" AS LOCAL_SHORTFALL FROM \"PR_CHECK_LOCALS\" L JOIN "
         "\"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON "
         "C.\"PR_NBR\" = P.\"PR_NBR\" WHERE L.\"EE_LOCALS_NBR\" = :EELocalNbr AND "
         "C.\"CHECK_TYPE\" = :CheckType AND C.\"PR_CHECK_NBR\" <> :CheckNbr AND P.\"STATUS\" IN "
         "('P', 'V') ORDER BY P.\"CHECK_DATE\", C.\"PR_CHECK_NBR\"";
}

// The comparison is strict, so payrolls on CheckDate itself do not count. A company without an
// earlier payroll gets one row with Null. This date, PayrollOfDateSql and LocalsOfPayrollSql lead
// from a company to the locals of its previous payroll.
AnsiString PreviousCheckDateSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT MAX(\"CHECK_DATE\") AS MAX_CHECK_DATE FROM \"PR\" WHERE \"CO_NBR\" = :Co_Nbr "
         "AND \"CHECK_DATE\" < :CheckDate";
}

// Several runs on one date give several rows, lowest PR_NBR first; a caller reading only the first
// row sees only that payroll.
AnsiString PayrollOfDateSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT \"PR_NBR\" AS PR_NBR FROM \"PR\" WHERE \"CO_NBR\" = :Co_Nbr AND "
         "\"CHECK_DATE\" = :CheckDate ORDER BY \"PR_NBR\"";
}

// DISTINCT is needed because a local appears once for each check that carries it.
AnsiString LocalsOfPayrollSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT DISTINCT L.\"EE_LOCALS_NBR\" AS EE_LOCALS_NBR FROM \"PR_CHECK_LOCALS\" L JOIN "
         "\"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" WHERE C.\"PR_NBR\" = :Pr_Nbr";
}

}  // namespace

// The names are those the requests use and must match them exactly; several differ from the
// builder's name, such as LocalTemplate for EmployeeLocalWagesSql.
void AddSdiSuiLocalQueries(TFakeDBServer& server) {
  server.SetNamedQuery("EESDITaxes", &EmployeeSdiTaxesSql);
  server.SetNamedQuery("SdiTemplate", &PersonSdiTemplateSql);
  server.SetNamedQuery("EESUITaxes", &EmployeeSuiTaxesSql);
  server.SetNamedQuery("SuiTemplate", &PersonSuiTemplateSql);
  server.SetNamedQuery("LocalTemplate", &EmployeeLocalWagesSql);
  server.SetNamedQuery("CountMissedOPTPayrolls", &MissedOccupationalPayrollsSql);
  server.SetNamedQuery("LocalShortfall", &LocalShortfallSql);
  server.SetNamedQuery("MaxCheckDateForCo", &PreviousCheckDateSql);
  server.SetNamedQuery("PrNbrForMaxCheckDateForCo", &PayrollOfDateSql);
  server.SetNamedQuery("SelectDistinctLocalsForPR", &LocalsOfPayrollSql);
}

// These flags live outside the fixture, so a value set by one test would carry over into the next.
// A test that changes a further flag needs it added here.
void ResetTaxStepFlags() {
  SetAllowNegativeNet(false);
  SetIgnoreToDateAmounts(false);
  SetDisableShortfalls(false);
  SetWithholdingDataFromCheck(false);
  SetSkipNewMexicoFee(false);
}

// Call it after the payroll's rows are stored, since the data sets are loaded here. PR_BATCH is
// handed on without being opened.
TGrossToNetDataSets OpenTaxStepDataSets(int32_t prNbr) {
  auto& p = *DM_PAYROLL();
  for (TqxClientDataSet* table : {static_cast<TqxClientDataSet*>(p.GetPR_CHECK()),
                                  static_cast<TqxClientDataSet*>(p.GetPR_CHECK_LINES()),
                                  static_cast<TqxClientDataSet*>(p.GetPR_CHECK_STATES()),
                                  static_cast<TqxClientDataSet*>(p.GetPR_CHECK_SUI()),
                                  static_cast<TqxClientDataSet*>(p.GetPR_CHECK_LOCALS())}) {
    // Closing first makes the open below load afresh with this payroll's condition, even if an
    // earlier call left the table open for another payroll.
    table->Close();
    RemoteServerDataModule::OpenDataSet(*table, "PR_NBR=" + std::to_string(prNbr));
  }
  // The line locals are opened with "ALL" instead of the PR_NBR condition, so rows of other
  // payrolls may be present as well.
  p.GetPR_CHECK_LINE_LOCALS()->Close();
  RemoteServerDataModule::OpenDataSet(*p.GetPR_CHECK_LINE_LOCALS(), "ALL");
  // PR is only made sure to be open: if it already is, it is not closed and reopened like the
  // tables above, and no record is selected in it.
  EnsureDataSetOpen(*p.GetPR());
  // The entries are positional and must keep the order of the members of TGrossToNetDataSets.
  return {*p.GetPR(),
          *p.GetPR_BATCH(),
          *p.GetPR_CHECK(),
          *p.GetPR_CHECK_LINES(),
          *p.GetPR_CHECK_LINE_LOCALS(),
          *p.GetPR_CHECK_STATES(),
          *p.GetPR_CHECK_SUI(),
          *p.GetPR_CHECK_LOCALS()};
}

// Overrides by name like PayrollWorld::Complete, but without consulting a table, so required
// columns are not filled in. Existing entries keep their position and new ones go to the end.
PayrollWorld::Values MergeTaxStepValues(PayrollWorld::Values values,
                                        const PayrollWorld::Values& given) {
  for (const auto& entry : given) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const auto& v) { return v.first == entry.first; });
    if (it != values.end())
      it->second = entry.second;
    else
      values.push_back(entry);
  }
  return values;
}

// Keeps letters and digits only: "Cap 7,000 (SUI)" becomes "Cap7000SUI". Descriptions that differ
// only in blanks or punctuation end up with the same name. what must not be null.
std::string TaxStepCaseName(const char* what) {
  std::string name;
  for (const char* c = what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// The base fixture goes first, so that the queries and the clock are set on a prepared server. The
// fixed date keeps results independent of the day the tests run.
void TaxStepOnFakeDB::SetUp() {
  PayrollOnFakeDB::SetUp();
  ResetTaxStepFlags();
  AddSdiSuiLocalQueries(server);
  server.SetNow(zb::EncodeDate(2020, 1, 1));
}

// Clears the flags again for tests that do not use this fixture, before the base fixture is taken
// down.
void TaxStepOnFakeDB::TearDown() {
  ResetTaxStepFlags();
  PayrollOnFakeDB::TearDown();
}

}  // namespace qx::test
