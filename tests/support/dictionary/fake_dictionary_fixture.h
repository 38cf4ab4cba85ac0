#pragma once
// The generated dictionary over the fake database server (DataOnFakeDB with the dictionary
// started). The table base's process-wide hooks (additional properties,
// code values) and the client dataset's hooks are put back after each test, and so are the thread's
// effective and fallback dates.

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
};

}  // namespace qx::test
