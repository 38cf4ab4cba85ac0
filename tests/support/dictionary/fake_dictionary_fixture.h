#pragma once
// The generated dictionary over the fake database server: DataOnFakeDB with the dictionary
// started and its tables registered with the fake (RegisterDictionaryTables). The table base's
// process-wide hooks (additional properties, code values), the client dataset's hooks and the
// thread's effective and fallback dates are put back after each test.

#include "data/tables/dd_table.h"
#include "support/data/fake_db_fixture.h"

namespace qx::test {

class DictionaryOnFakeDB : public DataOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the server time the table rules compare with (the client datasets' hook).
  void SetServerTime(zb::TDateTime time);

 private:
  TddAddPropsHooks savedProps_;
  TqxClientDataSetHooks savedHooks_;
  TddFieldCodeValuesHook savedCodes_;
};

}  // namespace qx::test
