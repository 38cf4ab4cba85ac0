#include "support/data/fake_named_queries.h"

namespace qx::test {

namespace {

AnsiString Macro(const Ref<zb::IzbListOfValues>& macros, const char* name) {
  Ref<zb::IzbNamedValue> value = macros ? macros->FindValue(name) : nullptr;
  if (!value) Refuse(AnsiString("The named query lacks the macro ") + name);
  return value->GetValue().AsString();
}

const FakeTable& TableMacro(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros,
                            const char* name) {
  const AnsiString table = Macro(macros, name);
  const FakeTable* known = schema.Find(table);
  if (!known) Refuse("The fake database has no table \"" + table + "\" (macro " + name + ")");
  return *known;
}

// The quoted number column "<macro>_NBR", which the table must have.
AnsiString NbrColumn(const FakeTable& table, const AnsiString& prefix) {
  const AnsiString column = prefix + "_NBR";
  if (!table.FindColumn(column))
    Refuse("The fake database has no column " + column + " in " + table.name);
  return "\"" + column + "\"";
}

bool BeginsWithSelect(const AnsiString& text) {
  return text.size() > 7 && zb::SameText(text.substr(0, 7), "SELECT ");
}

}  // namespace

std::optional<AnsiString> FakeNamedQuerySql(const FakeSchema& schema, const AnsiString& name,
                                            const Ref<zb::IzbListOfValues>& macros) {
  if (BeginsWithSelect(name)) return FakeReportWriterHistSql(name);
  if (name == "LocalTemplate")
    return AnsiString(
        "SELECT SUM(L.\"LOCAL_TAXABLE_WAGE\") AS TAX_WAGE, SUM(L.\"LOCAL_TAX\") AS TAX "
        "FROM \"PR_CHECK_LOCALS\" L JOIN \"PR_CHECK\" C ON L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" "
        "JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" WHERE C.\"EE_NBR\" = :EENbr AND "
        "L.\"EE_LOCALS_NBR\" = :RecordNbr AND P.\"CHECK_DATE\" BETWEEN :BeginDate AND :EndDate "
        "AND (:PayrollNbr = 0 OR P.\"PR_NBR\" = :PayrollNbr)");
  if (name == "SelectHist") {
    // Every row in force at StatusDate: effective by then and not deleted.
    const FakeTable& table = TableMacro(schema, macros, "TableName");
    AnsiString sql = "SELECT " + Macro(macros, "Columns") + "\n FROM \"" + table.name + "\"";
    if (!table.versioned) return sql;
    sql += " WHERE \"EFFECTIVE_DATE\" <= :StatusDate";
    if (table.rowVersions) sql += " AND \"ACTIVE_RECORD\" <> 'N'";
    return sql;
  }
  if (name == "GenericSelectCurrentWithCondition") {
    const FakeTable& table = TableMacro(schema, macros, "TABLENAME");
    return "SELECT " + Macro(macros, "COLUMNS") + "\n FROM \"" + table.name +
           "\" WHERE \"ACTIVE_RECORD\" = 'C' AND (" + Macro(macros, "CONDITION") + "\n)";
  }
  const bool byNumber =
      name == "GenericSelect2CurrentNbr" || name == "GenericSelect2CurrentNbrWithCondition";
  if (!byNumber && name != "GenericSelect2CurrentWithCondition") return std::nullopt;
  const FakeTable& t1 = TableMacro(schema, macros, "TABLE1");
  const FakeTable& t2 = TableMacro(schema, macros, "TABLE2");
  const AnsiString join = Macro(macros, "JOINFIELD");
  // A line break ends a trailing "--" comment of a macro before the fake's own text goes on.
  AnsiString sql = "SELECT " + Macro(macros, byNumber ? "Columns" : "COLUMNS") + "\n FROM \"" +
                   t1.name + "\" T1 JOIN \"" + t2.name + "\" T2 ON T1." + NbrColumn(t1, join) +
                   " = T2." + NbrColumn(t2, join) + " WHERE ";
  // Current reads see the version in force only, where the fake keeps row versions.
  if (t1.rowVersions) sql += "T1.\"ACTIVE_RECORD\" = 'C' AND ";
  if (t2.rowVersions) sql += "T2.\"ACTIVE_RECORD\" = 'C' AND ";
  if (!byNumber) return sql + "(" + Macro(macros, "CONDITION") + "\n)";
  sql += "T2." + NbrColumn(t2, Macro(macros, "NBRFIELD")) + " = :RecordNbr";
  const AnsiString condition =
      name == "GenericSelect2CurrentNbrWithCondition" ? Macro(macros, "CONDITION") : "";
  if (condition.find_first_not_of(' ') != AnsiString::npos) sql += " AND (" + condition + "\n)";
  return sql;
}

Ref<zb::IzbListOfValues> FakeStoredProc(TFakeDBConnection& connection, const AnsiString& name,
                                        const Ref<zb::IzbListOfValues>& params) {
  if (name != "EE_YTD") Refuse("The fake database does not know the procedure \"" + name + "\"");
  if (!params) Refuse("EE_YTD needs its parameters");
  const AnsiString type = params->GetValue("YTD_TYPE").AsString();
  if (type != "ED") Refuse("The fake database's EE_YTD knows the YTD type ED only, not " + type);
  Ref<zb::TZBKbmMemDataSet> rows = connection.Query(
      "SELECT SUM(L.\"AMOUNT\") AS YTD FROM \"PR_CHECK_LINES\" L JOIN \"PR_CHECK\" C ON "
      "L.\"PR_CHECK_NBR\" = C.\"PR_CHECK_NBR\" JOIN \"PR\" P ON C.\"PR_NBR\" = P.\"PR_NBR\" "
      "WHERE C.\"EE_NBR\" = :EE_NUMBER AND L.\"CL_E_DS_NBR\" = :RECORD_NUMBER AND "
      "P.\"CHECK_DATE\" BETWEEN :START_DATE AND :END_DATE",
      {}, params);
  Ref<zb::IzbListOfValues> result = zb::Construct<zb::TzbListOfValues>();
  result->AddValue("YTD", rows->FieldByName("YTD")->Value());
  return result;
}

}  // namespace qx::test
