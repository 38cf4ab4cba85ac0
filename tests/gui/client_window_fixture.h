#pragma once
// The client windows' tests and screenshots: the test application, a client whose task
// queue is the fake queue (in process), the sample screen packages, and tasks added in a
// state of choice.

#include "framework/core/mainboard.h"
#include "gui/models/module/quintara_gui.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"
#include "support/widgets/qt_test_app.h"

namespace qx::test {

class ClientWindowFixture : public InProcessTaskQueueFixture {
 protected:
  void SetUp() override {
    zb::test::TestApplication();
    InProcessTaskQueueFixture::SetUp();
    RegisterTestTaskTypes();
    packages = RegisterSampleScreenPackages(*board->ModuleRegister());
  }
  void TearDown() override {
    ReleaseQuintaraGUI();
    zb::test::ProcessPendingEvents();
    packages = {};
    InProcessTaskQueueFixture::TearDown();
  }
  // A "Task Test" of the test's user, queued and then put in that state; its ID.
  AnsiString AddTask(const AnsiString& caption, uint8_t state, const AnsiString& status) {
    Ref<IqxTaskQueue> queue = MainboardTaskQueue();
    Ref<IqxTask> task = queue->CreateTask(kTestTaskType, false);
    task->SetCaption(caption);
    queue->AddTask(task);
    if (state != 0) fake.SetTaskState(task->GetID(), state, status);
    return task->GetID();
  }

  SampleScreenPackages packages;
};

}  // namespace qx::test
