#pragma once
// Single field changes of the outside HR product: one audit row (company, employee, label,
// code, old and new value) becomes update records through the field-map engine, queued in
// a process-wide list that is applied once per employee. Only the synchronization thread
// uses the queue. Needs the calling thread's engine (MapInit).

#include "classlib/util/date_utils.h"
#include "integrations/hr/field_map_update.h"

namespace qx {

// Maps one audit row and queues its update records; false when the row is not mapped
// (both values empty, or no map record knows the label). The employee number arrives
// padded on the left with blanks to 9 characters.
bool ImportHRField(const AnsiString& companyNumber, const AnsiString& employeeNumber,
                   const AnsiString& extTable, const AnsiString& label, const AnsiString& code,
                   const AnsiString& oldValue, const AnsiString& newValue,
                   zb::TDateTime effectiveDate);

// Applies the queue with ImportMappedRecord and empties it, also when that raises (the
// error propagates).
void ApplyHRUpdates();

// Empties the queue without applying it (a run that failed before it was applied).
void DiscardHRUpdates();

// The update records waiting to be applied.
const TUpdateRecordArray& HRUpdateRecords();

// Appends a stamp line ("*****... " + local date and time + " *****...") and the text, each
// ended by CR LF, to the file (created when missing).
void LogImportError(const AnsiString& fileName, const AnsiString& text);

// An HR value in display case: letters lower-cased, the first character and every character
// after a blank upper-cased, then every "_" a blank.
AnsiString HRDisplayCase(std::string_view text);

}  // namespace qx
