/*
 * Saves the hooks that tests may replace, starts the dictionary over the fake server, and puts
 * everything back in TearDown.
 */
#include "support/dictionary/fake_dictionary_fixture.h"

#include "data/access/thread_state.h"
#include "dictionary/databases.h"
#include "support/dictionary/fake_dictionary_tables.h"

namespace qx::test {

void DictionaryOnFakeDB::SetUp() {
  savedProps_ = GetAddPropsHooks();
  savedHooks_ = ClientDataSetHooks();
  DataOnFakeDB::SetUp();
  InitDictionary();
  RegisterDictionaryTables(server);
  // Read only after InitDictionary, so TearDown restores the hook as it stood once the dictionary
  // had started.
  savedCodes_ = GetFieldCodeValuesHook();
}

void DictionaryOnFakeDB::TearDown() {
  DataOnFakeDB::TearDown();
  SetFieldCodeValuesHook(savedCodes_);
  SetAddPropsHooks(savedProps_);
  SetClientDataSetHooks(savedHooks_);
  SetThreadEffectiveDate(0);
  SetThreadFallbackDate(0);
}

void DictionaryOnFakeDB::SetServerTime(zb::TDateTime time) {
  // Starting from the current hooks keeps the others unchanged.
  TqxClientDataSetHooks hooks = ClientDataSetHooks();
  hooks.ServerTime = [time] { return time; };
  SetClientDataSetHooks(hooks);
}

}  // namespace qx::test
