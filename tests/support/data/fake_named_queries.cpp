/*
 * Turns a named query and its macros into SQL text for the fake's store, and runs the one stored
 * procedure it knows. Table and number-column names taken from macros are checked against the
 * schema before they are quoted into the text, while column lists and conditions are pasted in as
 * received. Values stay as ":NAME" parameters, bound when the text is run. The registry of
 * defaults is built once from these builders and from handlers that fetch rows themselves, and
 * FakeNamedQuerySql reads it unless the name is already SQL. FakeStoredProc bypasses the registry
 * and queries the connection directly.
 */
#include "support/data/fake_named_queries.h"

#include <cctype>

#include "support/data/fake_named_query_registry.h"

namespace qx::test {

namespace {

// The quoted number column "<macro>_NBR", which the table must have.
AnsiString NbrColumn(const FakeTable& table, const AnsiString& prefix) {
  // A prefix "ee" gives EE_NBR; the lookup comes before the quoting, so only a column of the table
  // gets into the SQL.
  const AnsiString column = zb::UpperCase(prefix) + "_NBR";
  if (!table.FindColumn(column))
    Refuse("The fake database has no column " + column + " in " + table.name);
  return "\"" + column + "\"";
}

// Needs a space right after the keyword and at least one character beyond it, so "SELECT " alone
// or a line break after SELECT is treated as a query name.
bool BeginsWithSelect(const AnsiString& text) {
  return text.size() > 7 && zb::SameText(text.substr(0, 7), "SELECT ");
}

AnsiString LocalTemplateSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT SUM(L.\"LOCAL_TAXABLE_WAGE\") AS TAX_WAGE, SUM(L.\"LOCAL_TAX\") AS TAX "
         "FROM \"PR_CHECK_LOCALS\" L JOIN \"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = "
         "C.\"PR_CHECK_NBR\" "
         "JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE C.\"EE_NBR\" = :EENbr AND "
         "L.\"EE_LOCALS_NBR\" = :RecordNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate "
         "AND (:PayrollNbr = 0 OR P.\"PR_NBR\" = :PayrollNbr)";
}

// The brackets keep an OR inside the condition from escaping the ACTIVE_RECORD test: without them
// "A = 1 OR B = 2" would also return non-current rows with B = 2.
AnsiString SelectCurrentWithConditionSql(const FakeSchema& schema,
                                         const Ref<zb::IzbListOfValues>& macros) {
  const FakeTable& table = FakeTableMacro(schema, macros, "TABLENAME");
  // Current rows by ACTIVE_RECORD where the table has it; the others keep one row each.
  return "SELECT " + FakeMacro(macros, "COLUMNS") + "\n FROM \"" + table.name + "\" WHERE " +
         (table.FindColumn("ACTIVE_RECORD") ? "\"ACTIVE_RECORD\" = 'C' AND (" : "(") +
         FakeMacro(macros, "CONDITION") + "\n)";
}

AnsiString SelectCurrentNbrSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const FakeTable& table = FakeTableMacro(schema, macros, "TableName");
  AnsiString sql = "SELECT " + FakeMacro(macros, "Columns") + "\n FROM \"" + table.name +
                   "\" WHERE " + NbrColumn(table, FakeMacro(macros, "NbrField")) + " = :RecordNbr";
  if (table.rowVersions) sql += " AND \"ACTIVE_RECORD\" = 'C'";
  return sql;
}

// "GenericSelect2CurrentNbr", "...NbrWithCondition" (byNumber) and
// "GenericSelect2CurrentWithCondition".
AnsiString Select2CurrentSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros,
                             bool byNumber, bool withCondition) {
  const FakeTable& t1 = FakeTableMacro(schema, macros, "TABLE1");
  const FakeTable& t2 = FakeTableMacro(schema, macros, "TABLE2");
  // One macro serves both sides of the join: "CO" gives T1."CO_NBR" = T2."CO_NBR", and the request
  // is refused if either table lacks that column.
  const AnsiString join = FakeMacro(macros, "JOINFIELD");
  // A line break ends a trailing "--" comment of a macro before the fake's own text goes on.
  AnsiString sql = "SELECT " + FakeMacro(macros, byNumber ? "Columns" : "COLUMNS") + "\n FROM \"" +
                   t1.name + "\" T1 JOIN \"" + t2.name + "\" T2 ON T1." + NbrColumn(t1, join) +
                   " = T2." + NbrColumn(t2, join) + " WHERE ";
  // Current reads see the version in force only, where the fake keeps row versions.
  if (t1.rowVersions) sql += "T1.\"ACTIVE_RECORD\" = 'C' AND ";
  if (t2.rowVersions) sql += "T2.\"ACTIVE_RECORD\" = 'C' AND ";
  // This branch returns early: the condition is required here whatever withCondition says, and
  // NBRFIELD is not read.
  if (!byNumber) {
    // A condition may end with its own "order by": it goes after the bracketed filter.
    AnsiString condition = FakeMacro(macros, "CONDITION"), order;
    AnsiString lower = condition;
    // Lowering byte by byte keeps the length, so a position found in the copy is also valid in the
    // original, whose literals keep their case.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.rfind(" order by ");
    if (at != AnsiString::npos) {
      // Skips the 10 characters of " order by ". For "A = 1 order by B" the match is at 5, so the
      // order is "B" from position 15 and the filter is cut to "A = 1". The order must be copied
      // before the cut.
      order = " ORDER BY " + condition.substr(at + 10);
      condition.resize(at);
    }
    return sql + "(" + condition + "\n)" + order;
  }
  sql += "T2." + NbrColumn(t2, FakeMacro(macros, "NBRFIELD")) + " = :RecordNbr";
  const AnsiString condition = withCondition ? FakeMacro(macros, "CONDITION") : "";
  // A blank condition is left out altogether, because an empty pair of brackets would not be valid
  // SQL.
  if (condition.find_first_not_of(' ') != AnsiString::npos) sql += " AND (" + condition + "\n)";
  return sql;
}

// MIN without GROUP BY yields one row even when nothing matches. The cast drops the time of day of
// a numeric date, so 45000.75 becomes 45000 and a payroll dated on that day still counts.
AnsiString LastDDCheckDateSql(const FakeSchema&, const Ref<zb::IzbListOfValues>&) {
  return "SELECT MIN(P.\"CHECK_DATE\") AS CHECK_DATE FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C "
         "ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" "
         "WHERE L.\"EE_SCHEDULED_E_DS_NBR\" = :DirDepNbr AND "
         "P.\"CHECK_DATE\" >= CAST(:CheckDate AS INTEGER)";
}

// A company's past pay periods of a frequency letter, by the begin or end date ("Edge").
AnsiString NextPeriodDateSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const AnsiString edge = FakeMacro(macros, "Edge");
  // Edge becomes part of a column name in the ORDER BY below, so just these two exact spellings
  // are let through.
  if (edge != "BEGIN" && edge != "END")
    throw EFakeDatabaseError("GetNextPeriodDate: Edge must be BEGIN or END, not \"" + edge + "\"");
  AnsiString sql =
      "SELECT B.\"PERIOD_BEGIN_DATE\", B.\"PERIOD_BEGIN_DATE_STATUS\", B.\"PERIOD_END_DATE\", "
      "B.\"PERIOD_END_DATE_STATUS\" FROM \"PR_BATCH\" B JOIN \"PR\" P ON B.\"PR_NBR\" = "
      "P.\"PR_NBR\" "
      "WHERE P.\"CO_NBR\" = :Co_Nbr AND SUBSTR(B.\"FREQUENCY\", 1, 1) = :BatchFrequency";
  // Find is tested for null before rowVersions is read; a table missing from the schema simply
  // adds no filter here.
  if (schema.Find("PR_BATCH") && schema.Find("PR_BATCH")->rowVersions)
    sql += " AND B.\"ACTIVE_RECORD\" = 'C'";
  if (schema.Find("PR") && schema.Find("PR")->rowVersions) sql += " AND P.\"ACTIVE_RECORD\" = 'C'";
  // "END" sorts by PERIOD_END_DATE; the batch number settles ties, so equal dates come back in a
  // stable order.
  return sql + " ORDER BY B.\"PERIOD_" + edge + "_DATE\", B.\"PR_BATCH_NBR\"";
}

}  // namespace

const FakeNamedQueryRegistry& FakeNamedQueryRegistry::Defaults() {
  // Built on the first call and shared from then on; it is const, so callers cannot change the
  // defaults through it.
  static const FakeNamedQueryRegistry kDefaults = [] {
    FakeNamedQueryRegistry r;
    r.AddSql("GenericSelectCurrentNBR", &SelectCurrentNbrSql);
    r.AddSql("GenericSelectCurrentWithCondition", &SelectCurrentWithConditionSql);
    r.AddSql("GenericSelect2CurrentNbr", [](const FakeSchema& s, const auto& m) {
      return Select2CurrentSql(s, m, true, false);
    });
    r.AddSql("GenericSelect2CurrentNbrWithCondition", [](const FakeSchema& s, const auto& m) {
      return Select2CurrentSql(s, m, true, true);
    });
    r.AddSql("GenericSelect2CurrentWithCondition", [](const FakeSchema& s, const auto& m) {
      return Select2CurrentSql(s, m, false, true);
    });
    r.AddSql("LocalTemplate", &LocalTemplateSql);
    r.AddSql("SelectLastDDCheckDate", &LastDDCheckDateSql);
    r.AddSql("GetNextPeriodDate", &NextPeriodDateSql);
    r.AddHandler("SelectHist", &FakeSelectHist);
    r.AddHandler("SelectLastChangeNBR", &FakeSelectLastChange);
    AddFakePayrollTemplateQueries(r);
    return r;
  }();
  return kDefaults;
}

std::optional<AnsiString> FakeNamedQuerySql(const FakeSchema& schema, const AnsiString& name,
                                            const Ref<zb::IzbListOfValues>& macros) {
  if (BeginsWithSelect(name)) return FakeReportWriterHistSql(name);
  const FakeNamedQueryRegistry::StandIn* standIn = FakeNamedQueryRegistry::Defaults().Find(name);
  if (!standIn || !standIn->sql) return std::nullopt;
  return standIn->sql(schema, macros);
}

Ref<zb::IzbListOfValues> FakeStoredProc(TFakeDBConnection& connection, const AnsiString& name,
                                        const Ref<zb::IzbListOfValues>& params) {
  if (name != "EE_YTD") Refuse("The fake database does not know the procedure \"" + name + "\"");
  if (!params) Refuse("EE_YTD needs its parameters");
  const AnsiString type = params->GetValue("YTD_TYPE").AsString();
  // Stays null unless a type matches, so the query below relies on Refuse not returning. The "H"
  // text names RECORD_NUMBER only in a null test: its value does not narrow the hours, but a null
  // one leaves no rows to sum.
  const char* sum = nullptr;
  if (type == "ED")
    sum =
        "SELECT SUM(L.\"AMOUNT\") AS YTD FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C ON "
        "L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" "
        "WHERE C.\"EE_NBR\" = :EE_NUMBER AND L.\"CL_E_DS_NBR\" = :RECORD_NUMBER AND "
        "P.\"CHECK_DATE\" BETWEEN :START_DATE AND :END_DATE";
  else if (type == "H")
    sum =
        "SELECT SUM(L.\"HOURS_OR_PIECES\") AS YTD FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C "
        "ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = "
        "P.\"PR_NBR\" WHERE C.\"EE_NBR\" = :EE_NUMBER AND :RECORD_NUMBER IS NOT NULL AND "
        "P.\"CHECK_DATE\" BETWEEN :START_DATE AND :END_DATE";
  else if (type == "LW")
    sum =
        "SELECT SUM(L.\"LOCAL_TAXABLE_WAGE\") AS YTD FROM \"PR_CHECK_LOCALS\" L JOIN "
        "\"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON "
        "C.\"PR_NBR\" = P.\"PR_NBR\" WHERE C.\"EE_NBR\" = :EE_NUMBER AND L.\"EE_LOCALS_NBR\" = "
        ":RECORD_NUMBER AND P.\"CHECK_DATE\" BETWEEN :START_DATE AND :END_DATE";
  else
    Refuse("The fake database's EE_YTD knows the YTD types ED, H and LW, not " + type);
  // A SUM without GROUP BY gives exactly one row, so YTD can be read without an emptiness check;
  // it is Null when no line matched.
  Ref<zb::TZBKbmMemDataSet> rows = connection.Query(sum, {}, params);
  Ref<zb::IzbListOfValues> result = zb::Construct<zb::TzbListOfValues>();
  result->AddValue("YTD", rows->FieldByName("YTD")->Value());
  return result;
}

}  // namespace qx::test
