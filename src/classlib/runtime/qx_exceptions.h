/*
 * Declares a nearly flat family of exception types under one common base, so a handler can pick a
 * single condition by type or take the whole family through EqxException. Below that base, one
 * class, ESilentAccrualException, has a parent other than EqxException. Each class needs both its
 * declaration here and its entry in InitQxExceptions; the compiler does not notice when the second
 * is missing.
 */
#pragma once
// The product's exception classes: EqxException and its 69 descendants. None adds fields;
// all travel by class name (registered by InitQxExceptions, in this order).

#include "classlib/runtime/zb_exceptions.h"

namespace qx {

using zb::EzbException;
// The common base: catching it by reference also catches the 69 classes below, so its handler has
// to come after handlers for single classes.
ZB_EXCEPTION(EqxException, EzbException);
ZB_EXCEPTION(EServerError, EqxException);
ZB_EXCEPTION(ECanNotClose, EqxException);
ZB_EXCEPTION(ELockedResource, EqxException);
ZB_EXCEPTION(EPrinterNotDefined, EqxException);
ZB_EXCEPTION(EDeviceNotAvailable, EqxException);
ZB_EXCEPTION(EDeviceIOException, EqxException);
ZB_EXCEPTION(EErrorMessageException, EqxException);
ZB_EXCEPTION(ETaxDepositException, EqxException);
// A direct child of EqxException, unlike ESilentAccrualException: a handler for
// ETaxDepositException does not see it.
ZB_EXCEPTION(ETaxSilentException, EqxException);
ZB_EXCEPTION(ECountMaxHitException, EqxException);
ZB_EXCEPTION(ERASConnectionError, EqxException);
ZB_EXCEPTION(EAccrualException, EqxException);
// A handler for EAccrualException catches this class too; to treat it differently, catch it first.
ZB_EXCEPTION(ESilentAccrualException, EAccrualException);
ZB_EXCEPTION(ENoRights, EqxException);
ZB_EXCEPTION(EInvalidHashTotal, EqxException);
ZB_EXCEPTION(EMergeException, EqxException);
ZB_EXCEPTION(ECanNotInsertBatch, EqxException);
ZB_EXCEPTION(ECanNotInsertMiscCheck, EqxException);
ZB_EXCEPTION(ENoTargetActionSpecified, EqxException);
ZB_EXCEPTION(ENoCalcTypeForScheduledED, EqxException);
ZB_EXCEPTION(ENoPayrollDay, EqxException);
ZB_EXCEPTION(ENoWeeklySDICap, EqxException);
// The class name travels letter for letter, so a changed spelling here is a different name to the
// receiver.
ZB_EXCEPTION(EWrongALDPrecentages, EqxException);
ZB_EXCEPTION(ENoBirthDate, EqxException);
ZB_EXCEPTION(ENoOffsettingDeduction, EqxException);
ZB_EXCEPTION(EWrongMatchSetup, EqxException);
ZB_EXCEPTION(ECanNotCopyVoidedPayroll, EqxException);
ZB_EXCEPTION(ECanNotCopyReversalPayroll, EqxException);
ZB_EXCEPTION(ENoNextCheckDate, EqxException);
ZB_EXCEPTION(EInvalidLogin, EqxException);
ZB_EXCEPTION(EFailedConnect, EqxException);
ZB_EXCEPTION(EInvalidParameters, EqxException);
ZB_EXCEPTION(EDBAccessLibFunctionNotFound, EqxException);
ZB_EXCEPTION(EInconsistentData, EqxException);
// A sibling of EServerError, not a child: a handler for one does not catch the other.
ZB_EXCEPTION(EServerNotAvailable, EqxException);
ZB_EXCEPTION(EACHNoMatchingData, EqxException);
ZB_EXCEPTION(ERBNotAvailable, EqxException);
ZB_EXCEPTION(EOnlySingleRB, EqxException);
ZB_EXCEPTION(ENoRASInstalled, EqxException);
ZB_EXCEPTION(EMissingReport, EqxException);
ZB_EXCEPTION(EMissingPackage, EqxException);
ZB_EXCEPTION(EMaximumConnections, EqxException);
ZB_EXCEPTION(EMaintenance, EqxException);
ZB_EXCEPTION(EClientCreate, EqxException);
ZB_EXCEPTION(ENotExistingClient, EqxException);
ZB_EXCEPTION(EMaritalStatusNotSetup, EqxException);
ZB_EXCEPTION(EEmployeeStateNotSetup, EqxException);
ZB_EXCEPTION(ENegativeCheck, EqxException);
ZB_EXCEPTION(EEmptyEEHomeState, EqxException);
ZB_EXCEPTION(ENoDirDepAttached, EqxException);
ZB_EXCEPTION(EDirDepIsNotAllowed, EqxException);
ZB_EXCEPTION(ESalaryNotSetup, EqxException);
ZB_EXCEPTION(EDuplicatedLiabilityAdjustment, EqxException);
ZB_EXCEPTION(ELoadSecurityInfo, EqxException);
ZB_EXCEPTION(ECanNotPerformOperation, EqxException);
ZB_EXCEPTION(EChangePasswordException, EqxException);
ZB_EXCEPTION(EPayrollWarnings, EqxException);
ZB_EXCEPTION(EVersionCheck, EqxException);
ZB_EXCEPTION(EUNIXServer, EqxException);
ZB_EXCEPTION(EGBAKProcess, EqxException);
ZB_EXCEPTION(EIncorrectInstallation, EqxException);
ZB_EXCEPTION(EIncorrectDBVersion, EqxException);
ZB_EXCEPTION(ECheckPrintingException, EqxException);
ZB_EXCEPTION(EDataLostException, EqxException);
ZB_EXCEPTION(EEventAlerterInitFailed, EqxException);
ZB_EXCEPTION(EPeriodIsLocked, EqxException);
ZB_EXCEPTION(ETaskCancelled, EqxException);
ZB_EXCEPTION(EFileIsLocked, EqxException);
// Last in the order that InitQxExceptions repeats; the base and its descendants make 70.
ZB_EXCEPTION(ECorrectionRun, EqxException);

// Registers the 70 classes with the exception registry (start-up, after InitExceptions).
void InitQxExceptions();

}  // namespace qx
