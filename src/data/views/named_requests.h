#pragma once
// Named requests of the payroll screens and calculations, sent through the custom views:
// an employee-level table loaded for every employee of a company, an employee's
// year-to-date amount and local tax wages. The server substitutes the macros into its own
// query texts; the client fixes only the names, macros and parameters:
//
//   request                                  macros                       parameters
//   "GenericSelect2CurrentNbr"               Columns "T1.*", TABLE1 the   RecordNbr company
//   "GenericSelect2CurrentNbrWithCondition"  table, TABLE2 "EE", NBRFIELD  (integer), StatusDate
//                                            "CO", JOINFIELD "EE",        ThreadAsOfDate
//                                            CONDITION the caller's       (date)
//   "LocalTemplate"                          none                         EENbr, RecordNbr,
//                                                                         PayrollNbr (integers),
//                                                                         BeginDate, EndDate
//   stored procedure "EE_YTD"                EE_NUMBER (integer), START_DATE, END_DATE
//                                            (dates), YTD_TYPE (wide string), RECORD_NUMBER
//                                            (integer); result value "YTD"
//
// Used on the thread of the calling context (the custom views are the context's).

#include "data/tables/dd_table.h"

namespace qx {

// Loads table with the rows of every employee of company coNbr that match condition (empty:
// all). Nothing is sent when the table is open for the current client with the same loaded
// condition ("CO_NBR = n", with " AND (condition)" when the condition is not blank).
void OpenCompanyEmployeeTable(TddTable& table, int32_t coNbr, const AnsiString& condition);

// The employee's year-to-date amount of the type, 0 when the server answers Null; 0 and
// nothing sent unless the caller's account rights allow "FIELDS_WAGES" among its functions.
double GetEmployeeYTD(int32_t eeNumber, const zb::WideString& ytdType, int32_t recordNumber,
                      zb::TDateTime startDate, zb::TDateTime endDate);

// The taxable wage and tax of an employee's local in a payroll through the client view
// (closed afterwards); Null reads as 0.
void GetLocalTaxWages(int32_t eeNbr, int32_t recordNbr, int32_t payrollNbr, zb::TDateTime beginDate,
                      zb::TDateTime endDate, double& taxWage, double& tax);

}  // namespace qx
