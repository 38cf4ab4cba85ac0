#pragma once
// The client windows' tests and screenshots: the test application, a client whose task
// queue is the fake queue (in process), the sample screen packages, and tasks added in a
// state of choice.

#include "classlib/ui/grid_layout_store.h"
#include "framework/core/mainboard.h"
#include "gui/app/qt_quintara_gui.h"
#include "gui/forms/main_package_form.h"
#include "gui/forms/queue_view_form.h"
#include "gui/models/module/quintara_gui.h"
#include "platform/registry_store.h"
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
    // No bureau database here: the window reads no SB table, and its tips stay hidden at
    // start-up unless a test asks for them.
    MainboardAppSettings()->SetString("HideTipOfTheDay", "Y");
    TMainFormSources sources;
    sources.errorScreen = [] { return AnsiString("N"); };
    sources.tips = [] {
      return TTipSources{MainboardAppSettings(), [] { return AnsiString("A tip"); }, 0};
    };
    SetMainFormSources(std::move(sources));
    TTQueueViewForm::SetLayoutStore(std::make_shared<zb::TGridLayoutStore>(
        std::make_shared<zb::platform::RegistryStore>(PathOf("grids.reg"))));
  }
  void TearDown() override {
    if (gui_) context->SetCallbacks(nullptr);
    gui_ = nullptr;
    SetMainFormSources({});
    TTQueueViewForm::SetLayoutStore(nullptr);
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

  // The Qt GUI module, the context's callbacks while the test runs (its main window is made
  // by CreateMainForm).
  Ref<TqxQuintaraGUI> InstallGui() {
    InstallQtQuintaraGUI();
    gui_ = QuintaraGUIInstance();
    context->SetCallbacks(Ref<IqxContextCallbacks>(gui_));
    return gui_;
  }

  SampleScreenPackages packages;

 private:
  Ref<TqxQuintaraGUI> gui_;
};

}  // namespace qx::test
