#pragma once
// The loopback data world of the payroll benchmarks: the payroll calculation module
// registered, the dictionary, client components and custom views started, the one client
// current, and the fake server holding the dictionary's tables (the hand-written ones
// widened). The destructor stops the client components and custom views again. A benchmark
// adds its own named queries and rows in its constructor.

#include <cstdint>

#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "loopback_data_world.h"
#include "payroll/module/payroll_calculation.h"
#include "support/dictionary/fake_dictionary_tables.h"

namespace qx::bench {

struct PayrollLoopbackWorld : LoopbackDataWorld {
  PayrollLoopbackWorld(const char* folder, const char* name, int32_t client)
      : LoopbackDataWorld(folder, name, {client}, [](qx::IqxModuleRegister& reg) {
          qx::RegisterPayrollCalculationModule(reg);
        }) {
    qx::InitDictionary();
    qx::InitClientComponents();
    qx::InitCustomViews();
    qx::ContextDBAccess()->SetCurrentClient(client);
    qx::test::RegisterDictionaryTables(server);
    qx::test::WidenHandWrittenTables(server);
  }
  ~PayrollLoopbackWorld() {
    qx::FiniCustomViews();
    qx::FiniClientComponents();
  }
};

}  // namespace qx::bench
