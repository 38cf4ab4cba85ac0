#pragma once
// The fake database server's stand-ins for the server's named queries and stored
// procedures. The server's own query texts are its own; these are the fake's guesses at
// what the client relies on, written as SQL for the fake's SQLite store, registered as the
// built-in stand-ins of FakeNamedQueryRegistry:
//
//   GenericSelectCurrentNBR  SELECT <Columns> FROM <TableName> WHERE <NbrField>_NBR =
//       :RecordNbr (of a table with row versions, only its ACTIVE_RECORD 'C' row)
//   SelectHist     see FakeSelectHist below
//   SelectLastDDCheckDate  one row CHECK_DATE: the earliest CHECK_DATE of a payroll with a
//       check line of scheduled E/D DirDepNbr on or after the day of CheckDate; Null for none
//   GenericSelect2CurrentNbr[WithCondition]  SELECT <Columns> FROM <TABLE1> T1 JOIN <TABLE2>
//       T2 ON T1.<JOINFIELD>_NBR = T2.<JOINFIELD>_NBR WHERE T2.<NBRFIELD>_NBR = :RecordNbr
//       [AND (<CONDITION>) unless it is blank]  (StatusDate is ignored: current rows only)
//   GenericSelect2CurrentWithCondition       SELECT <COLUMNS> FROM <TABLE1> T1 JOIN <TABLE2>
//       T2 ON T1.<JOINFIELD>_NBR = T2.<JOINFIELD>_NBR WHERE (<CONDITION>)
//       (both: of a table with row versions, only its ACTIVE_RECORD 'C' rows)
//   GenericSelectCurrentWithCondition      SELECT <COLUMNS> FROM <TABLENAME> WHERE
//       ACTIVE_RECORD = 'C' AND (<CONDITION>)  (the table must have ACTIVE_RECORD)
//   LocalTemplate  one row TAX_WAGE, TAX: the sums of LOCAL_TAXABLE_WAGE and LOCAL_TAX of the
//       PR_CHECK_LOCALS rows of local RecordNbr on checks of employee EENbr in payrolls whose
//       CHECK_DATE lies from BeginDate to EndDate (and of payroll PayrollNbr unless it is 0);
//       Null when there are none
//   SELECT ...     any name that is itself an SQL text, ":NAME" parameters from the params
//   EE_YTD (stored procedure)  "YTD": the sum of AMOUNT of the PR_CHECK_LINES of E/D code
//       RECORD_NUMBER on checks of employee EE_NUMBER in payrolls whose CHECK_DATE lies from
//       START_DATE to END_DATE (YTD_TYPE "ED"); the HOURS_OR_PIECES of all the employee's
//       lines there ("H"); the LOCAL_TAXABLE_WAGE of the PR_CHECK_LOCALS rows of employee
//       local RECORD_NUMBER on those checks ("LW"); Null when there are none
//
// Table and column macros must name known tables and columns; Columns, COLUMNS and
// CONDITION are SQL by contract and, like every query text, run under the store's
// authorizer.

#include <optional>

#include "classlib/object/list_of_values.h"
#include "classlib/util/date_utils.h"
#include "support/data/fake_db_store.h"
#include "support/data/fake_named_query_registry.h"

namespace qx::test {

// The payroll-wide to-date template stand-ins (fake_payroll_templates.cpp).
void AddFakePayrollTemplateQueries(FakeNamedQueryRegistry& registry);
// " AND <alias>.ACTIVE_RECORD = 'C'" when the table keeps row versions, else empty.
AnsiString FakeTemplateCurrentRows(const FakeSchema& schema, const char* table, const char* alias);
// The to-date templates of one employee (fake_to_date_templates.cpp).
void AddFakeToDateTemplateQueries(FakeNamedQueryRegistry& registry);

// A received SQL text with every "<SY|SB|CL>_report_writer_reports_hist(:dat)" call made
// a sub-select of that report table's rows in force at :dat (fake_report_writer_data.cpp).
AnsiString FakeReportWriterHistSql(const AnsiString& sql);

// The SQL text of a built-in stand-in of the named query (or of a name that is itself an
// SQL text), or nullopt for a name without one. Raises
// EFakeDatabaseError for a macro that names a table or column schema does not know.
std::optional<AnsiString> FakeNamedQuerySql(const FakeSchema& schema, const AnsiString& name,
                                            const Ref<zb::IzbListOfValues>& macros);

// Row versions by effective date (fake_db_versions.cpp). A record with versions keeps them in
// the fake's own table "FAKE_V_<TABLE>" beside its table (no received SQL can read it); the
// table itself holds the version in force at the fake's clock, or no row when none is.
// The qualified name of the version table; whether it exists.
AnsiString FakeVersionTable(const FakeTable& table);
bool FakeHasVersions(TFakeDBConnection& connection, const FakeTable& table);
// Creates the version table when missing; the record's row (if any) becomes its first
// version the first time the record gets one.
void FakeStartVersions(TFakeDBConnection& connection, const FakeTable& table, int64_t key);
// Puts the version of the record in force at now into the table (none: the row goes), with
// ACTIVE_RECORD 'C' where the table has it.
void FakeMaterializeVersion(TFakeDBConnection& connection, const FakeTable& table, int64_t key,
                            zb::TDateTime now);
// A commit's change of a record with versions becomes its newest version (the changed
// row, created at now), so that the clock moving on keeps it; a deletion drops them all.
void FakeKeepCommittedVersion(TFakeDBConnection& connection, const FakeTable& table, int64_t key,
                              zb::TDateTime now);
void FakeDropVersions(TFakeDBConnection& connection, const FakeTable& table, int64_t key);
// "SelectHist": with Columns "*" only; every record of TableName in the version in force at
// StatusDate (the latest EFFECTIVE_DATE not after it, then the latest CREATION_DATE), less
// the deleted ones ('N'); a table without versions answers all its rows.
Ref<zb::TZBKbmMemDataSet> FakeSelectHist(TFakeDBConnection& connection, const FakeSchema& schema,
                                         const FakeNamedCall& call);
// "SelectLastChangeNBR" (Columns "*", TableName; params EffectiveDate, RecordNbr): the
// record's latest version whose EFFECTIVE_DATE is before EffectiveDate (then the latest
// CREATION_DATE), none when there is none.
Ref<zb::TZBKbmMemDataSet> FakeSelectLastChange(TFakeDBConnection& connection,
                                               const FakeSchema& schema, const FakeNamedCall& call);
// Change logging (TFakeDBServer::SetChangeLogging): the row of the record as it stands
// becomes its newest version (the record's versions started first when it has none), and
// a row of the change log of the table's database records it; then the table shows the
// version in force at now.
void FakeLogWrittenVersion(TFakeDBConnection& connection, const FakeSchema& schema,
                           const FakeTable& table, int64_t key, zb::TDateTime now,
                           int32_t transaction);
// One row of the change log of the table's database with the values given.
void FakeAppendChangeLog(TFakeDBConnection& connection, const FakeSchema& schema,
                         const FakeTable& table, int64_t key, zb::TDateTime effective,
                         zb::TDateTime creation, int32_t transaction);
// The history view of one record ("AUDIT=<TABLE>_PROV,NO=<n>"): every stored version,
// ordered by EFFECTIVE_DATE, then CREATION_DATE; the row itself when it has no versions.
Ref<zb::TZBKbmMemDataSet> FakeHistoryOfRecord(TFakeDBConnection& connection, const FakeTable& table,
                                              int64_t key);

// Runs a stored procedure of the fake ("DBAccess.ExecStoredProc") and returns its output
// values. EFakeDatabaseError for a procedure or YTD type it does not know.
Ref<zb::IzbListOfValues> FakeStoredProc(TFakeDBConnection& connection, const AnsiString& name,
                                        const Ref<zb::IzbListOfValues>& params);

}  // namespace qx::test
