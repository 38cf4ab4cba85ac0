/*
 * Registers the header's exception classes by type, which is what lets them travel by class name.
 * The single function holds no state of its own. A class left out of it still compiles and can be
 * thrown, but this function does not make it known to the registry.
 */
#include "classlib/runtime/qx_exceptions.h"

namespace qx {

void InitQxExceptions() {
  // The 70 classes come in eight batches of eight and a last one of six, in the order of the
  // header's declarations. EqxException leads, so the common base is registered ahead of its
  // descendants.
  zb::RegisterExceptionClasses<EqxException, EServerError, ECanNotClose, ELockedResource,
                               EPrinterNotDefined, EDeviceNotAvailable, EDeviceIOException,
                               EErrorMessageException>();
  // EAccrualException stands before ESilentAccrualException, which derives from it, so the
  // base-first order holds here too.
  zb::RegisterExceptionClasses<ETaxDepositException, ETaxSilentException, ECountMaxHitException,
                               ERASConnectionError, EAccrualException, ESilentAccrualException,
                               ENoRights, EInvalidHashTotal>();
  zb::RegisterExceptionClasses<EMergeException, ECanNotInsertBatch, ECanNotInsertMiscCheck,
                               ENoTargetActionSpecified, ENoCalcTypeForScheduledED, ENoPayrollDay,
                               ENoWeeklySDICap, EWrongALDPrecentages>();
  zb::RegisterExceptionClasses<ENoBirthDate, ENoOffsettingDeduction, EWrongMatchSetup,
                               ECanNotCopyVoidedPayroll, ECanNotCopyReversalPayroll,
                               ENoNextCheckDate, EInvalidLogin, EFailedConnect>();
  zb::RegisterExceptionClasses<EInvalidParameters, EDBAccessLibFunctionNotFound, EInconsistentData,
                               EServerNotAvailable, EACHNoMatchingData, ERBNotAvailable,
                               EOnlySingleRB, ENoRASInstalled>();
  zb::RegisterExceptionClasses<EMissingReport, EMissingPackage, EMaximumConnections, EMaintenance,
                               EClientCreate, ENotExistingClient, EMaritalStatusNotSetup,
                               EEmployeeStateNotSetup>();
  zb::RegisterExceptionClasses<ENegativeCheck, EEmptyEEHomeState, ENoDirDepAttached,
                               EDirDepIsNotAllowed, ESalaryNotSetup, EDuplicatedLiabilityAdjustment,
                               ELoadSecurityInfo, ECanNotPerformOperation>();
  zb::RegisterExceptionClasses<EChangePasswordException, EPayrollWarnings, EVersionCheck,
                               EUNIXServer, EGBAKProcess, EIncorrectInstallation,
                               EIncorrectDBVersion, ECheckPrintingException>();
  // A new class goes at the end here and in the header, and changes the counts given there.
  zb::RegisterExceptionClasses<EDataLostException, EEventAlerterInitFailed, EPeriodIsLocked,
                               ETaskCancelled, EFileIsLocked, ECorrectionRun>();
}

}  // namespace qx
