#pragma once
// The four databases of the dictionary as the program uses them: the database classes
// derived from the generated ones (TDM_SYSTEM, TDM_BUREAU, TDM_TEMPORARY, TDM_CLIENT and
// the empty component types that forms name), the four process-wide database objects and
// the ten accessor functions named after the areas of the payroll data, and the
// dictionary's start-up and shut-down.
//
// The process-wide objects are created by InitDictionary before other threads run and
// freed by FiniDictionary after they stopped; in between any thread may call the accessors.
// The table objects the databases hand out belong to the calling thread's context.

#include "dictionary/generated/added_tables.h"
#include "dictionary/generated/bureau_tables.h"
#include "dictionary/generated/client_tables.h"
#include "dictionary/generated/system_tables.h"
#include "dictionary/generated/temporary_tables.h"

namespace qx {

// Each derived class publishes the added tables of its database besides the generated ones.
class TDM_SYSTEM : public TDM_SYSTEM_ {
  DD_DATABASE(TDM_SYSTEM, TDM_SYSTEM_)

 public:
  TSY_CHANGE_LOG* GetSY_CHANGE_LOG() const;
};
class TDM_BUREAU : public TDM_BUREAU_ {
  DD_DATABASE(TDM_BUREAU, TDM_BUREAU_)

 public:
  TSB_CHANGE_LOG* GetSB_CHANGE_LOG() const;
};
class TDM_TEMPORARY : public TDM_TEMPORARY_ {
  DD_DATABASE(TDM_TEMPORARY, TDM_TEMPORARY_)
};
class TDM_CLIENT : public TDM_CLIENT_ {
  DD_DATABASE(TDM_CLIENT, TDM_CLIENT_)

 public:
  TPR_CHECK_LINES_DISTRIBUTED* GetPR_CHECK_LINES_DISTRIBUTED() const;
  TCL_CHANGE_LOG* GetCL_CHANGE_LOG() const;
};
// Component types for forms; no code creates them.
class TDM_SERVICE_BUREAU : public TDM_BUREAU {
  DD_DATABASE(TDM_SERVICE_BUREAU, TDM_BUREAU)
};
class TDM_SYSTEM_STATE : public TDM_SYSTEM {
  DD_DATABASE(TDM_SYSTEM_STATE, TDM_SYSTEM)
};
class TDM_SYSTEM_MISC : public TDM_SYSTEM {
  DD_DATABASE(TDM_SYSTEM_MISC, TDM_SYSTEM)
};
class TDM_COMPANY : public TDM_CLIENT {
  DD_DATABASE(TDM_COMPANY, TDM_CLIENT)
};

// The process-wide database objects (nullptr outside InitDictionary .. FiniDictionary).
TDM_BUREAU* DM_SERVICE_BUREAU();
TDM_SYSTEM* DM_SYSTEM_LOCAL();
TDM_SYSTEM* DM_SYSTEM_STATE();
TDM_SYSTEM* DM_SYSTEM_MISC();
TDM_SYSTEM* DM_SYSTEM_FEDERAL();
TDM_TEMPORARY* DM_TEMPORARY();
TDM_CLIENT* DM_COMPANY();
TDM_CLIENT* DM_CLIENT();
TDM_CLIENT* DM_EMPLOYEE();
TDM_CLIENT* DM_PAYROLL();

// Start-up, in this order: registers the temporary, bureau and system table classes with
// the class registry (each database's in declaration order), creates the system,
// temporary, client and bureau objects, registers the client table classes, names the
// four databases for the look-ups by table name, registers the added table classes,
// installs the additional properties and checks them (CheckAddProps), builds the field
// code values and checks their columns, and creates the exception log's holder. A failed
// check raises its EAssertionFailed and leaves nothing started. Shut-down undoes it all in
// reverse: the holder, the code values, the additional properties, the added classes, then
// frees the objects (bureau, system, temporary, client) and unregisters every table class.
// Both are idempotent; the class library starts first.
void InitDictionary();
void FiniDictionary();

}  // namespace qx
