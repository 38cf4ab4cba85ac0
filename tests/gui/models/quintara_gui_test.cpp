/*
 * Drives the GUI module against an in-process task queue and checks what it did as lines of text.
 * The hooks of the module's environment write to a call log, and the print engine keeps a list of
 * its own, so the tests compare strings instead of looking at windows. Taking the log also empties
 * it, which is why some tests take it just to drop the lines of their own preparation. Security
 * grants and the dialog service are reached through global calls, so a test's changes to them have
 * to be undone.
 */
#include "gui/models/module/quintara_gui.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/callbacks/global_callbacks.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_element_component.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/gui/models/gui_module_fakes.h"
#include "support/mailroom/fake_mailroom_services.h"
#include "support/tasks/task_queue_fixture.h"
#include "support/tasks/test_task_types.h"

namespace qx::test {
namespace {

// A report-writer engine that notes which task's results it prints, under which context.
class TPrintingRWEngine : public TFakeRWLocalEngine {
 public:
  void PrintTaskResults(const AnsiString& taskID, const AnsiString& printer) override {
    Ref<IqxContext> context = Context();
    // Reads the context while the call is running, since the caller may switch it back right
    // afterwards. Without a context the last part stays empty, as in "id|printer|".
    printed.push_back(taskID + "|" + printer + "|" + (context ? context->GetID() : AnsiString()));
    // Throws after the note is written, so a failed attempt counts in printed as well.
    if (failing) throw zb::Exception("Printer is on fire");
  }
  std::vector<std::string> printed;
  bool failing = false;
};

class GuiModule : public InProcessTaskQueueFixture {
 protected:
  void RegisterDBAccess(IqxModuleRegister& reg) override {
    InProcessTaskQueueFixture::RegisterDBAccess(reg);
    Ref<TqxGlobalCallbacks> callbacks = zb::Construct<TqxGlobalCallbacks>();
    reg.RegisterModule(
        [callbacks](Ref<zb::IInterface>& out) { out = Ref<IqxGlobalCallbacks>(callbacks); },
        IqxGlobalCallbacks::IID, "Global Callbacks");
    // The lambda holds its own reference to the engine as it is now, so the engine field must be
    // set before this method runs; a later change of the field would not reach the register.
    Ref<TPrintingRWEngine> e = engine;
    reg.RegisterModule([e](Ref<zb::IInterface>& out) { out = Ref<IqxRWLocalEngine>(e); },
                       IqxRWLocalEngine::IID, "RW Local Module");
  }
  void SetUp() override {
    // Comes before the base SetUp so that RegisterDBAccess finds an engine to hand out.
    engine = zb::Construct<TPrintingRWEngine>();
    InProcessTaskQueueFixture::SetUp();
    RegisterTestTaskTypes();
    gui = TqxQuintaraGUI::Create(LoggingGuiEnvironment(log));
  }
  void TearDown() override {
    gui = nullptr;
    engine = nullptr;
    // The grants are static state and would otherwise carry over into the next test.
    FakeSecurity::SetGrantedFunctions({});
    FakeSecurity::SetFunctionStates({});
    InProcessTaskQueueFixture::TearDown();
  }
  std::vector<std::pair<AnsiString, std::vector<AnsiString>>> Subscriptions() {
    // The cast is to a reference, so a service of another class ends the test with std::bad_cast
    // instead of a null pointer.
    return dynamic_cast<TqxGlobalCallbacks&>(*MainboardHeldService<IqxGlobalCallbacks>())
        .Subscriptions();
  }

  TGuiCallLog log;
  Ref<TPrintingRWEngine> engine;
  Ref<TqxQuintaraGUI> gui;
};

using Log = std::vector<std::string>;

TEST_F(GuiModule, OneObjectServesBothModuleNames) {
  Ref<IqxModuleRegister> reg = TqxModuleRegister::Create(ProgramFolder());
  RegisterQuintaraGUIModules(*reg);
  Ref<zb::IInterface> a = reg->GetModuleByName("Quintara GUI", false);
  Ref<zb::IInterface> b = reg->GetModuleByName("Context Callbacks", false);
  EXPECT_NE(zb::As<IqxQuintaraGUI>(a), nullptr);
  EXPECT_NE(zb::As<IqxContextCallbacks>(b), nullptr);
  // Two interfaces of one object may have different addresses, so the comparison goes through
  // Identity and not through the references themselves.
  EXPECT_EQ(zb::Identity(a), zb::Identity(b));
  EXPECT_EQ(zb::Identity(a), zb::Identity(Ref<zb::IInterface>(QuintaraGUIInstance())));
  ReleaseQuintaraGUI();
}

TEST_F(GuiModule, MainFormOnceWithOneSubscription) {
  gui->OnConnectionState(4, 1);  // no window, no GUI context: nothing at all
  EXPECT_EQ(log.Take(), Log{});
  EXPECT_EQ(gui->GetGUIContext(), nullptr);
  gui->CreateMainForm();
  gui->CreateMainForm();
  EXPECT_EQ(log.Take(), Log{"window created"});
  EXPECT_EQ(gui->GetGUIContext(), context);
  using Subs = std::vector<std::pair<AnsiString, std::vector<AnsiString>>>;
  // Creating the form twice must leave a single entry, or the window would be told of things
  // twice.
  EXPECT_EQ(Subscriptions(), (Subs{{"2 alice@dom", {""}}}));
  gui->OnConnectionState(1, 4);
  gui->RefreshStatus();
  gui->ShowPopupMessage("Hi", "bob", "alice@dom");
  gui->NotifyPackageFrame(nullptr, 3);
  EXPECT_EQ(log.Take(),
            (Log{"post caption", "post status", "post popup Hi|bob|alice@dom", "post notice 3"}));
  gui->DestroyMainForm();
  EXPECT_EQ(log.Take(), Log{"window freed"});
  EXPECT_EQ(gui->GetGUIContext(), nullptr);
  gui->RefreshStatus();
  EXPECT_EQ(log.Take(), Log{});
}

TEST_F(GuiModule, WaitsOfOtherThreadsArePostedOnlyForTheGuiContext) {
  gui->CreateMainForm();
  log.Take();
  // On the main thread the wait calls go straight to the window hooks, without a "post" step.
  gui->StartWait("Main", 10);
  gui->UpdateWait("Main", 3, -1);
  gui->EndWait();
  EXPECT_EQ(log.Take(), (Log{"start Main 10", "update Main 3 -1", "end"}));

  Ref<IqxContext> foreign = manager->CreateContext("bob@dom", "pw", "", "other");
  // A posted line reads kind, text, position, maximum, with kind 0 for start, 1 for update and 2
  // for end. StartWait("Load", 5) thus gives "0 Load 0 5", and the end has an empty text, hence
  // its two blanks.
  struct Case {
    Ref<IqxContext> context;
    Log posted;
  } cases[] = {
      {context, {"post wait 0 Load 0 5", "post wait 1 Step 2 5", "post wait 2  0 0"}},
      {foreign, {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    std::thread worker([&] {
      // The context belongs to the thread, so the worker sets its own; the main thread's context
      // does not decide here.
      manager->SetThreadContext(c.context);
      gui->StartWait("Load", 5);
      gui->UpdateWait("Step", 2, 5);
      gui->EndWait();
      manager->SetThreadContext(nullptr);
    });
    // Joining first makes sure the worker's lines are all in the log before it is read.
    worker.join();
    EXPECT_EQ(log.Take(), c.posted);
  }
}

TEST_F(GuiModule, PostedWaitOperationsReachTheContextsCallbacks) {
  Ref<IqxContextCallbacks> callbacks = gui;
  context->SetCallbacks(callbacks);
  // Start ignores the position: {0, "Load", 0, 5} arrives as "start Load 5", while an update
  // passes both numbers on.
  gui->DispatchWaitOperation({0, "Load", 0, 5});
  gui->DispatchWaitOperation({1, "Step", 2, 5});
  gui->DispatchWaitOperation({2, "", 0, 0});
  EXPECT_EQ(log.Take(), (Log{"start Load 5", "update Step 2 5", "end"}));
  // The context would otherwise keep its reference to the module beyond this test.
  context->SetCallbacks(nullptr);
}

TEST_F(GuiModule, ApplySecuritySetsEveryTaggedElementOfTheTree) {
  FakeSecurity::SetGrantedFunctions({"RUN"});
  FakeSecurity::SetFunctionStates({{"BLANK", ' '}, {"LOOK", 'R'}});
  Ref<zb::TComponent> root = zb::TComponent::Create<zb::TComponent>(nullptr);
  // Elements begin at "R", so a change to "Y" or "N" shows, and a skipped one is known by its
  // unchanged "R".
  auto element = [](zb::TComponent* owner, const AnsiString& tag) {
    Ref<TqxSecElement> e = zb::TComponent::Create<TqxSecElement>(owner);
    e->SetElementType(TqxElementType::otFunction);
    e->SetElementTag(tag);
    e->SetElementState("R");
    return e;
  };
  Ref<TqxSecElement> granted = element(root.get(), "RUN");
  Ref<TqxSecElement> untagged = element(root.get(), "");
  Ref<TqxSecElement> nested = element(untagged.get(), "DELETE");
  Ref<TqxSecElement> nestedGranted = element(untagged.get(), "RUN");
  Ref<TqxSecElement> blank = element(root.get(), "BLANK");
  Ref<TqxSecElement> readOnly = element(untagged.get(), "LOOK");
  // These two begin at "Y" instead, because their expected answers are "N" and "R" and must differ
  // from the start value.
  blank->SetElementState("Y");
  readOnly->SetElementState("Y");
  gui->ApplySecurity(root.get());
  EXPECT_EQ(granted->GetElementState(), "Y");
  EXPECT_EQ(untagged->GetElementState(), "R");  // skipped, its owned ones visited
  EXPECT_EQ(nested->GetElementState(), "N");    // a tag the rights do not list
  EXPECT_EQ(nestedGranted->GetElementState(), "Y");
  EXPECT_EQ(blank->GetElementState(), "N");     // a blank answer
  EXPECT_EQ(readOnly->GetElementState(), "R");  // any other answer as it is
}

TEST_F(GuiModule, APrintableTaskIsPrintedOnceUnderAClonedContext) {
  gui->CreateMainForm();
  zb::test::ScopedScriptedDialogs dialogs;
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  Ref<IqxTask> printable = queue->CreateTask(kTestPrintableTaskType, false);
  Ref<IqxTask> plain = queue->CreateTask(kTestTaskType, false);
  gui->AddTaskToQueue(printable, true);
  gui->AddTaskToQueue(plain, false);
  // Two tasks were added but one message is shown: the second argument decides whether the user is
  // told.
  EXPECT_EQ(dialogs->shown, Log{"message: Your task has been added to the queue"});
  EXPECT_EQ(fake.Tasks().size(), 2u);

  gui->OnTaskFinished(plain->GetID());
  // Neither a task that is not printable nor an unknown ID may reach the engine.
  gui->OnTaskFinished("unknown");
  EXPECT_TRUE(engine->printed.empty());
  gui->OnTaskFinished(printable->GetID());
  // A repeated notice must not print again, because a successful print takes the task off the
  // list.
  gui->OnTaskFinished(printable->GetID());
  ASSERT_EQ(engine->printed.size(), 1u);
  // The printer part is empty, so the note is the task ID, two bars and then the ID of the context
  // used.
  AnsiString expectPrefix = printable->GetID() + "||";
  EXPECT_EQ(engine->printed[0].substr(0, expectPrefix.size()), expectPrefix);
  EXPECT_NE(engine->printed[0], expectPrefix + context->GetID());  // a clone, not the GUI's own
  // The clone is in force just for the print; afterwards the thread has its former context back.
  EXPECT_EQ(Context(), context);

  // A failing print puts the thread's context back, keeps the task to print and posts its
  // error once; the next notice prints it.
  Ref<IqxTask> second = queue->CreateTask(kTestPrintableTaskType, false);
  gui->AddTaskToQueue(second, false);
  engine->failing = true;
  log.Take();
  gui->OnTaskFinished(second->GetID());
  EXPECT_EQ(log.Take(), Log{"post error Printer is on fire"});
  EXPECT_EQ(Context(), context);
  EXPECT_TRUE(gui->IsPrintable(second->GetID()));
  engine->failing = false;
  gui->OnTaskFinished(second->GetID());
  EXPECT_EQ(log.Take(), Log{});
  EXPECT_FALSE(gui->IsPrintable(second->GetID()));
  EXPECT_EQ(engine->printed.size(), 3u);  // the first task, the failed try, the second print
}

TEST_F(GuiModule, ProcessWaitMessagesOnlyOnTheMainThread) {
  TGuiCallLog calls;
  TqxGuiEnvironment env = LoggingGuiEnvironment(calls);
  env.dispatchWaitMessages = [&calls] { calls.Add("waits"); };
  env.dispatchPaints = [&calls] {
    calls.Add("paints");
    // The exception must not leave ProcessWaitMessages; the call below would fail the test if it
    // did.
    throw zb::Exception("swallowed");
  };
  Ref<TqxQuintaraGUI> local = TqxQuintaraGUI::Create(env);
  std::thread worker([&] { local->ProcessWaitMessages(); });
  worker.join();
  EXPECT_EQ(calls.Take(), Log{});
  local->ProcessWaitMessages();
  // The "elapsed" line comes from a hook this test leaves as LoggingGuiEnvironment made it, and
  // its place shows the order: wait messages, elapsed time, paints.
  EXPECT_EQ(calls.Take(), (Log{"waits", "elapsed", "paints"}));
}

TEST_F(GuiModule, ModalDialogsSuspendTheWaitAndErrorsEndEveryWait) {
  gui = nullptr;  // the module takes the dialog service installed before it
  zb::test::ScopedScriptedDialogs dialogs;
  gui = TqxQuintaraGUI::Create(LoggingGuiEnvironment(log));
  dialogs->Answer(zb::mrYes);
  // The question goes through the global dialog service, which the module has wrapped, so suspend
  // and resume surround the scripted answer.
  EXPECT_TRUE(zb::DialogService()->Confirmation("Go?", false));
  EXPECT_EQ(log.Take(), (Log{"suspend", "resume"}));

  gui->StartWait("A", 0);
  gui->StartWait("B", 0);
  log.Take();
  size_t shownBefore = dialogs->shown.size();
  gui->HandleException(zb::Exception("Broken"));
  // Both open waits end in one step before the message is shown, and the message suspends the wait
  // like other dialogs.
  EXPECT_EQ(log.Take(), (Log{"end all", "suspend", "resume"}));
  ASSERT_EQ(dialogs->shown.size(), shownBefore + 1);
  EXPECT_EQ(dialogs->shown.back(), "message: Broken");
  EXPECT_EQ(dialogs->messages.back().Kind, zb::TMsgDlgType::mtError);
  // Releasing the module must give back the service it found, and this has to happen while the
  // scripted dialogs still exist.
  gui = nullptr;
  EXPECT_EQ(zb::DialogService(), Ref<zb::IzbDialogService>(dialogs.dialogs));
}

}  // namespace
}  // namespace qx::test
