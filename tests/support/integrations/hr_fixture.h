#pragma once
// The HR link's tests over the fake database server: the generated dictionary on the fake
// (the hand-written tables widened), the generic selects of the mail room's test support,
// and a PayrollWorld to write rows with.

#include <memory>

#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

class HROnFakeDB : public DictionaryOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<PayrollWorld> world;
};

}  // namespace qx::test
