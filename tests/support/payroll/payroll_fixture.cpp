/*
 * Runs payroll calculations on the dictionary fixture's context; the thread flags outlive a test,
 * so they are set to false before the base set-up and again after the base tear-down.
 */
#include "support/payroll/payroll_fixture.h"

#include "data/access/thread_state.h"
#include "support/dictionary/fake_dictionary_tables.h"

namespace qx::test {

void ResetPayrollThreadFlags() {
  SetShortfallIdleFlag(false);
  SetInPayrollCalculation(false);
  SetCheckCalcNestingFlag(false);
  SetInCheckTypeChange(false);
  SetInCheckCalculation(false);
  SetMaxHoursCheckOn(false);
  SetSkipPayrollLockCheck(false);
}

void PayrollOnFakeDB::SetUp() {
  ResetPayrollThreadFlags();
  DictionaryOnFakeDB::SetUp();
  WidenHandWrittenTables(server);
}

void PayrollOnFakeDB::TearDown() {
  DictionaryOnFakeDB::TearDown();
  ResetPayrollThreadFlags();
}

void PayrollOnFakeDB::RegisterDBAccess(IqxModuleRegister& reg) {
  DictionaryOnFakeDB::RegisterDBAccess(reg);
  RegisterPayrollCalculationModule(reg);
}

// The reference owns nothing: the local Ref is released on return, so the module must stay held
// elsewhere, as by the context, while a test uses it.
TqxPayrollCalculation& PayrollOnFakeDB::Module() {
  zb::Ref<IqxPayrollCalculation> module = ContextPayrollCalculation();
  auto* object = dynamic_cast<TqxPayrollCalculation*>(module.get());
  if (!object) throw zb::Exception("The context has no payroll calculation module");
  return *object;
}

size_t PayrollOnFakeDB::NamedCallCount(const char* name) {
  size_t n = 0;
  for (const FakeNamedCall& call : server.NamedCalls()) n += call.name == name;
  return n;
}

}  // namespace qx::test
