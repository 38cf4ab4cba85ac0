// The fake's stand-ins for the to-date templates of one employee: one row TAX_WAGE, TAX
// (Null when no row counts) over the stored checks of payrolls other than PayrollNbr dated
// from BeginDate to EndDate with a STATUS among the Status macro (SQL by contract). With Act
// 2 only the checks of employee EENbr count, with Act 3 those of every employee record of
// person ClPersonNbr. The macro F3 (and for SDI and SUI Filter and CONbrForPM) must be
// present; their texts and CoNbr are not used.
//   FedTemplate        SUM(<F1>), SUM(<F2>) of PR_CHECK (COMBINETAX present)
//   SdiTemplate        SUM(<F1>), SUM(<F2>) of PR_CHECK_STATES of employee state RecordNbr
//       (Act 3: of the person's employee states in the same state as RecordNbr's)
//   SuiTemplate        SUI_TAXABLE_WAGES, SUI_TAX of PR_CHECK_SUI of company SUI RecordNbr
//   DeductionTemplate  HOURS_OR_PIECES, AMOUNT of PR_CHECK_LINES of E/D RecordNbr
#include "support/data/fake_named_queries.h"

namespace qx::test {

namespace {

// Joins the counted stored checks C (with their payroll P and employee E) to the
// template's own rows R.
AnsiString ToDateCheckFilter(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  FakeMacro(macros, "F3");
  return " JOIN \"PR_CHECK\" C ON R.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON "
         "C.\"PR_NBR\" = P.\"PR_NBR\" JOIN \"EE\" E ON C.\"EE_NBR\" = E.\"EE_NBR\" WHERE "
         "P.\"PR_NBR\" <> :PayrollNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate AND "
         "P.\"STATUS\" IN (" +
         FakeMacro(macros, "Status") +
         ") AND ((:Act = 2 AND C.\"EE_NBR\" = :EENbr) OR (:Act = 3 AND E.\"CL_PERSON_NBR\" = "
         ":ClPersonNbr))"
         // The same employees again, in a form that lets the checks be found by employee
         // instead of by reading every stored check.
         " AND C.\"EE_NBR\" IN (SELECT \"EE_NBR\" FROM \"EE\" WHERE :Act = 2 AND \"EE_NBR\" = "
         ":EENbr UNION ALL SELECT \"EE_NBR\" FROM \"EE\" WHERE :Act = 3 AND \"CL_PERSON_NBR\" = "
         ":ClPersonNbr)" +
         FakeTemplateCurrentRows(schema, "PR_CHECK", "C") +
         FakeTemplateCurrentRows(schema, "PR", "P") + FakeTemplateCurrentRows(schema, "EE", "E");
}

// The sums over the template's rows R of the counted checks (R.* in a sub-select, so that
// the field macros name its columns without a qualifier).
AnsiString ToDateSums(const AnsiString& wages, const AnsiString& tax, const char* table,
                      const AnsiString& filter) {
  return "SELECT SUM(" + wages + ") AS TAX_WAGE, SUM(" + tax + ") AS TAX FROM (SELECT R.* FROM \"" +
         table + "\" R" + filter + ")";
}

AnsiString FakeFedToDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  FakeMacro(macros, "COMBINETAX");
  return ToDateSums(FakeMacro(macros, "F1"), FakeMacro(macros, "F2"), "PR_CHECK",
                    ToDateCheckFilter(schema, macros));
}

// The SDI and SUI templates' macros for a common paymaster, which the fake does not use.
void ToDatePaymasterMacros(const Ref<zb::IzbListOfValues>& macros) {
  FakeMacro(macros, "Filter");
  FakeMacro(macros, "CONbrForPM");
}

AnsiString FakeSdiToDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  ToDatePaymasterMacros(macros);
  return ToDateSums(
      FakeMacro(macros, "F1"), FakeMacro(macros, "F2"), "PR_CHECK_STATES",
      ToDateCheckFilter(schema, macros) +
          " AND (R.\"EE_STATES_NBR\" = :RecordNbr OR (:Act = 3 AND R.\"EE_STATES_NBR\" IN "
          "(SELECT S.\"EE_STATES_NBR\" FROM \"EE_STATES\" S JOIN \"CO_STATES\" CS ON "
          "S.\"CO_STATES_NBR\" = CS.\"CO_STATES_NBR\" WHERE CS.\"STATE\" = (SELECT CS2.\"STATE\" "
          "FROM \"EE_STATES\" S2 JOIN \"CO_STATES\" CS2 ON S2.\"CO_STATES_NBR\" = "
          "CS2.\"CO_STATES_NBR\" WHERE S2.\"EE_STATES_NBR\" = :RecordNbr))))");
}

AnsiString FakeSuiToDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  ToDatePaymasterMacros(macros);
  return ToDateSums("SUI_TAXABLE_WAGES", "SUI_TAX", "PR_CHECK_SUI",
                    ToDateCheckFilter(schema, macros) + " AND R.\"CO_SUI_NBR\" = :RecordNbr");
}

AnsiString FakeDeductionToDateSql(const FakeSchema& schema,
                                  const Ref<zb::IzbListOfValues>& macros) {
  return ToDateSums("HOURS_OR_PIECES", "AMOUNT", "PR_CHECK_LINES",
                    ToDateCheckFilter(schema, macros) + " AND R.\"CL_E_DS_NBR\" = :RecordNbr");
}

}  // namespace

void AddFakeToDateTemplateQueries(FakeNamedQueryRegistry& registry) {
  registry.AddSql("FedTemplate", &FakeFedToDateSql);
  registry.AddSql("SdiTemplate", &FakeSdiToDateSql);
  registry.AddSql("SuiTemplate", &FakeSuiToDateSql);
  registry.AddSql("DeductionTemplate", &FakeDeductionToDateSql);
}

}  // namespace qx::test
