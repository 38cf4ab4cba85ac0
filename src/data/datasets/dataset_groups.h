#pragma once
// Groups of client datasets opened and saved together.
//
// Opening a group sends one data request ("DBAccess.GetDataSets") for all of its closed
// datasets: the datasets their lookup columns use are added parent-first, a child whose
// parent-linked condition names a closed parent of the group is selected by the rows the
// server loads for that parent in the same request, and a child of an open parent by the
// parent's key values. Saving a group queues the changes of its datasets in one
// client-side transaction, after the payroll-in-process check.
//
// Request names (the wrapper name of one dataset's entry), in this order:
//   SELECT=                  condition "ALL" (any case)
//   SELECT="<condition>"     any other condition, double quotes inside doubled
//   ,UPFIELD=F,UPPROVIDER=P  a parent-linked child of a closed parent P, link column F
//   ,LOADVALS="A,B"          columns whose loaded values the children need
//   ,ASOF=<date>             AsOfDate when not 0: '.' and 15 significant digits always
//
// A parent-linked condition is "@" TABLE "@" NUMBER "@" PARENTCONDITION "@" OPENCOUNT "@"
// FIELD "@" OWNCONDITION; the own condition is everything after the sixth "@", so an own
// condition may itself hold "@".
//
// Link columns (F and the value lists) and the columns of LOADVALS must be columns of
// their tables in the dictionary; any other name is refused (EDatabaseError) before a
// request is sent. The conditions themselves are SQL by contract and go as given.
//
// Everything here runs on the calling context's thread with its services (database access,
// data access, user account).

#include "data/datasets/client_dataset.h"
#include "framework/services/common_interfaces.h"

namespace qx {

// Database kinds of a transaction by database letter: S system, B bureau, C client,
// T temporary; nothing for another letter.
TqxDBKinds DBKindsOfLetter(char letter);

// Opens every closed dataset of the group with one request. Without a user account in the
// calling context nothing happens, except that a group holding a server-routine request
// (a PendingRequest named ";...") fails, so a routine is never silently skipped. The array
// may grow by the datasets that lookups need.
void OpenDataSets(const TArrayDS& dataSets);
void OpenDataSetArray(TArrayDS& dataSets);

// Saves the changes of the group in one transaction after the payroll-in-process check:
// ELockedResource when a regular payroll of the current PR company is being processed.
void CommitDataSets(const TArrayDS& dataSets);
void ApplyDataSetChanges(const TArrayDS& dataSets);

// CancelChanges of every open dataset.
void CancelDataSetsChanges(const TArrayDS& dataSets);
// SaveState / RestoreState of each dataset in array order.
void SaveDataSetsState(const TArrayDS& dataSets, bool withData);
void RestoreDataSetsState(const TArrayDS& dataSets);

// The calling context's database-access transaction.
void StartDBTransaction(TqxDBKinds kinds);
void CommitDBTransaction();
void RollbackDBTransaction();
// Runs `work` inside such a transaction: committed when it returns, rolled back when it
// throws (a rollback that fails too gives way to the first failure, which propagates).
template <class Work>
void InDBTransaction(TqxDBKinds kinds, Work&& work) {
  StartDBTransaction(kinds);
  try {
    work();
    CommitDBTransaction();
  } catch (...) {
    try {
      RollbackDBTransaction();
    } catch (...) {
      // the failure that stopped the work is the one to report
    }
    throw;
  }
}

// Takes the thread's as-of date; closes the dataset when the condition ("ALL" is none)
// differs from the one it was loaded by; a closed dataset takes the condition and loses
// its filters, an open one loses them only with resetFilter.
void SetDataSetCondition(TqxClientDataSet& dataSet, const AnsiString& condition, bool resetFilter);
void SetClientAndCondition(TqxClientDataSet& dataSet, int32_t clientID, const AnsiString& condition,
                           bool resetFilter);
// The child follows the parent's rows by fieldName, with value as its own condition. The
// parent must be a dictionary table (assertion failure).
void SetConditionFromParent(TqxClientDataSet& child, int32_t clientID, const AnsiString& fieldName,
                            TqxClientDataSet& parent, const AnsiString& value);

bool HasParentCondition(const TqxClientDataSet& dataSet);
// The parent of a parent-linked condition: the context's dataset of the table number
// (an open one first, else the context's shared table object of that number); assertion
// failure when there is none.
Ref<TqxClientDataSet> GetConditionMaster(const TqxClientDataSet& dataSet);
AnsiString GetConditionLinkField(const TqxClientDataSet& dataSet);
AnsiString GetConditionOwnPart(const TqxClientDataSet& dataSet);

// The request name of the dataset without the date piece; empty for nullptr.
AnsiString BuildRetrieveCondition(TqxClientDataSet* dataSet);
// The rows whose fieldName holds one of the parent's values of that column (read from all
// its loaded rows): "(F in (...)  or F in (...) )" (each list ends with ") ", the lists are
// joined by " or ") in lists of 1399, then 1400 values; "1=0" without rows; "(F between
// MIN and MAX)" when the joined lists pass 20480 characters. parent must be given
// (assertion failure) and open; F must be a dictionary column of its table.
AnsiString BuildMasterValuesCondition(const AnsiString& fieldName, TqxClientDataSet* parent);

// Adds the dataset and, recursively, the datasets of its lookup columns and of its
// OnAddLookups to the group, parent-first; a lookup dataset whose client or date differs
// is closed and aligned. "You can't do cross references for lookup fields" on a cycle.
void AddLookupDataSets(TqxClientDataSet& dataSet, TArrayDS& dataSets);
// Puts the dataset into the group once: a dictionary table in front of the first table of
// the group that lists its class among its parents, anything else at the end.
void AddDataSetParentFirst(TqxClientDataSet& dataSet, TArrayDS& dataSets);

// Makes the client dataset open through OpenDataSets (process-wide hook). Idempotent.
void InitDataSetGroups();

}  // namespace qx
