/*
 * Holds a constant table of code and text pairs, and manages the lifetime of a single process-wide
 * holder object. Access goes through one function-local pointer that is empty until initialised
 * and empty again after shut-down.
 */
#include "dictionary/codes/exception_codes.h"

#include <memory>

namespace qx {
namespace {

// Being local, the pointer is constructed on first use, so it doesn't depend on the initialisation
// order of other source files.
std::unique_ptr<TLogException>& LogExceptionInstance() {
  static std::unique_ptr<TLogException> instance;
  return instance;
}

}  // namespace

const std::array<TableException, 15> ExceptionCodes = {{
    {"ST", "State threshold should be changed"},
    {"FT", "$100,000 Federal threshold has been met"},
    {"SE", "State threshold has been exceeded"},
    {"BL", "At least one of the calculated due dates is backdated"},
    {"CL", "Late liabilities found. Special check(s) has been cut"},
    {"NH", "New hire was not billed"},
    {"AS", "As Of Date of a record was changed"},
    {"CR", "Creation Date of a record was changed"},
    {"PR", "Payroll was processed with warnings or exceptions"},
    {"CF", "Federal tax due date for this backdated payroll may be set late"},
    {"CS", "Threshold driven state tax due date for this backdated payroll may be set late"},
    {"LT", "Local threshold should be changed"},
    {"LE", "Local threshold has been exceeded"},
    {"SR", "State threshold should be rolled back"},
    {"FR", "$100,000 Federal threshold should be rolled back"},
}};

TLogException* LogException() { return LogExceptionInstance().get(); }

void InitLogException() {
  // A second call keeps the existing holder and the object in it.
  if (!LogExceptionInstance()) LogExceptionInstance() = std::make_unique<TLogException>();
}

// Destroying the holder also releases its object; pointers obtained earlier from LogException
// dangle afterwards.
void FiniLogException() { LogExceptionInstance().reset(); }

}  // namespace qx
