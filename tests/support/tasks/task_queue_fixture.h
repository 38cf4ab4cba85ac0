#pragma once
// A client whose mainboard carries the task queue proxy, its requests answered in process
// by the fake task queue.

#include "support/client/fake_client.h"
#include "support/tasks/fake_task_queue.h"
#include "tasks/task_queue_proxy.h"

namespace qx::test {

class InProcessTaskQueueFixture : public ProxyFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    ProxyFixture::RegisterDBAccess(reg);
    RegisterTaskQueueModule(reg);
  }
  void SetUp() override {
    ProxyFixture::SetUp();
    fake.ServeInProcess(*client);
  }

  TFakeTaskQueue fake;
};

}  // namespace qx::test
