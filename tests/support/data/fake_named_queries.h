#pragma once
// The fake database server's stand-ins for the server's named queries and stored
// procedures. The server's own query texts are its own; these are the fake's guesses at
// what the client relies on, written as SQL for the fake's SQLite store:
//
//   GenericSelect2CurrentNbr[WithCondition]  SELECT <Columns> FROM <TABLE1> T1 JOIN <TABLE2>
//       T2 ON T1.<JOINFIELD>_NBR = T2.<JOINFIELD>_NBR WHERE T2.<NBRFIELD>_NBR = :RecordNbr
//       [AND (<CONDITION>) unless it is blank]  (StatusDate is ignored: the fake keeps no
//       versions)
//   GenericSelect2CurrentWithCondition       SELECT <COLUMNS> FROM <TABLE1> T1 JOIN <TABLE2>
//       T2 ON T1.<JOINFIELD>_NBR = T2.<JOINFIELD>_NBR WHERE (<CONDITION>)
//       (both: of a table with row versions, only its ACTIVE_RECORD 'C' rows)
//   GenericSelectCurrentWithCondition      SELECT <COLUMNS> FROM <TABLENAME> WHERE
//       ACTIVE_RECORD = 'C' AND (<CONDITION>)  (the table must have ACTIVE_RECORD)
//   SelectHist     SELECT <Columns> FROM <TableName> [WHERE EFFECTIVE_DATE <= :StatusDate
//       [AND ACTIVE_RECORD <> 'N']] (a versioned table: its rows in force at StatusDate;
//       the fake keeps one version per row)
//   LocalTemplate  one row TAX_WAGE, TAX: the sums of LOCAL_TAXABLE_WAGE and LOCAL_TAX of the
//       PR_CHECK_LOCALS rows of local RecordNbr on checks of employee EENbr in payrolls whose
//       CHECK_DATE lies from BeginDate to EndDate (and of payroll PayrollNbr unless it is 0);
//       Null when there are none
//   SELECT ...     any name that is itself an SQL text, ":NAME" parameters from the params
//   EE_YTD (stored procedure)  "YTD": the sum of AMOUNT of the PR_CHECK_LINES of E/D code
//       RECORD_NUMBER on checks of employee EE_NUMBER in payrolls whose CHECK_DATE lies from
//       START_DATE to END_DATE; YTD_TYPE "ED" only; Null when there are none
//
// Table and column macros must name known tables and columns; Columns, COLUMNS and
// CONDITION are SQL by contract and, like every query text, run under the store's
// authorizer.

#include <optional>

#include "classlib/object/list_of_values.h"
#include "support/data/fake_db_store.h"

namespace qx::test {

// A received SQL text with every "<SY|SB|CL>_report_writer_reports_hist(:dat)" call made
// a sub-select of that report table's rows in force at :dat (fake_report_writer_data.cpp).
AnsiString FakeReportWriterHistSql(const AnsiString& sql);

// The SQL text of the named query, or nullopt for a name the fake does not know. Raises
// EFakeDatabaseError for a macro that names a table or column schema does not know.
std::optional<AnsiString> FakeNamedQuerySql(const FakeSchema& schema, const AnsiString& name,
                                            const Ref<zb::IzbListOfValues>& macros);

// Runs a stored procedure of the fake ("DBAccess.ExecStoredProc") and returns its output
// values. EFakeDatabaseError for a procedure or YTD type it does not know.
Ref<zb::IzbListOfValues> FakeStoredProc(TFakeDBConnection& connection, const AnsiString& name,
                                        const Ref<zb::IzbListOfValues>& params);

}  // namespace qx::test
