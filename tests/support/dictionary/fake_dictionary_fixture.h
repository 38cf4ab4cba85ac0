#pragma once
// The generated dictionary over the fake database server: a FakeDBFixture whose context
// also has the data access service (the shared table objects), the time source and the
// global flags manager, with the dictionary, the client components (group opening, server
// time) and the custom views started. The table base's process-wide hooks (additional properties,
// code values) and the client dataset's hooks are put back after each test, and so are the thread's
// effective and fallback dates.

#include "data/tables/dd_table.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test {

class DictionaryOnFakeDB : public FakeDBFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;
  // Replaces the server time the table rules compare with (the client datasets' hook).
  void SetServerTime(zb::TDateTime time);

 private:
  TddAddPropsHooks savedProps_;
  TqxClientDataSetHooks savedHooks_;
};

}  // namespace qx::test
