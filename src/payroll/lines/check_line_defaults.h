#pragma once
// The batch default E/D tables that a new check of a batch takes its default lines from,
// one per level; the first level with rows for the employee gives the lines.

namespace qx {

class TqxClientDataSet;

struct TBatchDefaultTables {
  TqxClientDataSet* Team = nullptr;        // CO_TEAM_PR_BATCH_DEFLT_ED
  TqxClientDataSet* Department = nullptr;  // CO_DEPT_PR_BATCH_DEFLT_ED
  TqxClientDataSet* Branch = nullptr;      // CO_BRCH_PR_BATCH_DEFLT_ED
  TqxClientDataSet* Division = nullptr;    // CO_DIV_PR_BATCH_DEFLT_ED
  TqxClientDataSet* Company = nullptr;     // CO_PR_BATCH_DEFLT_ED
};

// The client database's five default tables of the calling context.
TBatchDefaultTables ClientBatchDefaultTables();

}  // namespace qx
