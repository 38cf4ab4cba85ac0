#include "support/integrations/hr_fixture.h"

#include "support/dictionary/fake_dictionary_tables.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {

void HROnFakeDB::SetUp() {
  DictionaryOnFakeDB::SetUp();
  WidenHandWrittenTables(server);
  RegisterMailroomNamedQueries(server);
  world = std::make_unique<PayrollWorld>(server);
}

void HROnFakeDB::TearDown() {
  world.reset();
  DictionaryOnFakeDB::TearDown();
}

}  // namespace qx::test
