#pragma once
// The payroll calculation over the fake database server: the generated dictionary on the
// fake (DictionaryOnFakeDB, the hand-written tables widened to the dictionary's columns)
// with the "Payroll Calculations" module registered in the context. The thread flags of the
// calculation are cleared before and after each test.

#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_fixture.h"

namespace qx::test {

class PayrollOnFakeDB : public DictionaryOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;

  // The context's module as its class.
  TqxPayrollCalculation& Module();
  // How many named requests of that name the fake server received so far.
  size_t NamedCallCount(const char* name);
};

// Clears every thread flag of the check calculation on the calling thread.
void ResetPayrollThreadFlags();

}  // namespace qx::test
