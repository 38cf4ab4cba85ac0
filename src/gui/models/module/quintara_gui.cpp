/*
 * Connects the framework to the main window and the wait display through one process-wide object,
 * which QuintaraGUIInstance creates on first request and both registered modules return. Wait
 * calls on the main thread go straight to the wait display; those of another thread are posted to
 * the window when they come from the GUI's context and are dropped otherwise. A wrapper around the
 * dialog service suspends the wait display during modal dialogs. CreateMainForm stores the context
 * that posted waits and the printing of finished tasks depend on, so until it has run both do
 * nothing.
 */
#include "gui/models/module/quintara_gui.h"

#include <type_traits>
#include <vector>

#include "classlib/runtime/dialog_service.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/text_utils.h"
#include "data/utils/main_thread.h"
#include "data/utils/message_dialog.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_interfaces.h"
#include "tasks/task_model.h"
#include "transport/session.h"

namespace qx {

namespace {

// The plain wait display: levels on a stack, nothing shown.
class TqxPlainGuiWait : public IqxGuiWait {
 public:
  // A new level starts at progress 0 and hides the earlier ones from UpdateWait, which changes
  // only the innermost level, until EndWait removes it.
  void StartWait(const AnsiString& text, int32_t maximum) override {
    levels_.push_back({text, 0, maximum});
  }
  void UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum) override {
    if (levels_.empty()) return;
    levels_.back().text = text;
    levels_.back().progress = progress;
    // A maximum of -1 keeps the level's own: after StartWait("Load", 10), UpdateWait("Load", 3,
    // -1) leaves the level at 3 of 10.
    if (maximum != -1) levels_.back().maximum = maximum;
  }
  void EndWait() override {
    // EndAll may have emptied the stack before the matching EndWait arrives, so a surplus call is
    // ignored.
    if (!levels_.empty()) levels_.pop_back();
  }
  void Suspend() override {}
  void Resume() override {}
  void EndAll() override { levels_.clear(); }
  void UpdateElapsedTime() override {}

 private:
  struct Level {
    AnsiString text;
    int32_t progress, maximum;
  };
  std::vector<Level> levels_;
};

// Guards both the process-wide object and the environment it is created from.
std::mutex gQuintaraGUIMutex;
Ref<TqxQuintaraGUI> gQuintaraGUI;
TqxGuiEnvironment gQuintaraGUIEnvironment;

}  // namespace

std::unique_ptr<IqxGuiWait> MakePlainGuiWait() { return std::make_unique<TqxPlainGuiWait>(); }

// The installed dialog service, with every modal dialog bracketed by the wait display's
// Suspend and Resume (on the main thread).
class TqxQuintaraGUI::TDialogGuard : public zb::TInterfacedObject,
                                     public virtual zb::IzbDialogService {
  ZB_INTERFACES(zb::TInterfacedObject, zb::IzbDialogService)

 public:
  // Runs show between BeginModal and EndModal. The destructor of the local End object calls
  // EndModal after the result is computed and also when show throws, so a failing dialog does not
  // leave the wait display suspended.
  template <class F>
  std::invoke_result_t<F> Modal(F&& show) {
    BeginModal();
    struct End {
      TDialogGuard* self;
      ~End() { self->EndModal(); }
    } end{this};
    return show();
  }

  TDialogGuard() = default;  // for Construct only
  void Attach(TqxQuintaraGUI* gui, Ref<zb::IzbDialogService> inner) {
    gui_ = gui;
    inner_ = std::move(inner);
  }
  // Other holders may keep the guard alive after the GUI object is gone; with gui_ null it only
  // forwards to the inner service.
  void Detach() { gui_ = nullptr; }
  const Ref<zb::IzbDialogService>& Inner() const { return inner_; }

  int32_t MessageDialog(const zb::TzbMessageDialog& d) override {
    return Modal([&] { return inner_->MessageDialog(d); });
  }
  bool Confirmation(const AnsiString& text, bool defaultYes) override {
    return Modal([&] { return inner_->Confirmation(text, defaultYes); });
  }
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value,
                  bool masked) override {
    return Modal([&] { return inner_->InputQuery(caption, prompt, value, masked); });
  }
  bool OpenFile(zb::TzbFileDialog& d) override {
    return Modal([&] { return inner_->OpenFile(d); });
  }
  bool SaveFile(zb::TzbFileDialog& d) override {
    return Modal([&] { return inner_->SaveFile(d); });
  }
  bool SelectFolder(const AnsiString& caption, AnsiString& folder) override {
    return Modal([&] { return inner_->SelectFolder(caption, folder); });
  }
  bool PrintDialog(zb::TzbPrintDialog& d) override {
    return Modal([&] { return inner_->PrintDialog(d); });
  }
  void BeginModal() override {
    // Suspend runs before the inner BeginModal and Resume after the inner EndModal, so the two
    // pairs nest. Dialogs of other threads leave the wait display alone, as it belongs to the main
    // thread.
    if (gui_ && gui_->OnMainThread()) gui_->wait_->Suspend();
    inner_->BeginModal();
  }
  void EndModal() override {
    inner_->EndModal();
    if (gui_ && gui_->OnMainThread()) gui_->wait_->Resume();
  }

 private:
  TqxQuintaraGUI* gui_ = nullptr;
  Ref<zb::IzbDialogService> inner_;
};

Ref<TqxQuintaraGUI> TqxQuintaraGUI::Create(TqxGuiEnvironment environment) {
  Ref<TqxQuintaraGUI> gui = zb::Construct<TqxQuintaraGUI>();
  gui->env_ = std::move(environment);
  // The wait display must exist before the guard is installed, because from then on a modal dialog
  // on the main thread calls its Suspend and Resume.
  gui->wait_ = gui->env_.createWait ? gui->env_.createWait() : MakePlainGuiWait();
  gui->previousDialogs_ = zb::DialogService();
  Ref<TDialogGuard> guard = zb::Construct<TDialogGuard>();
  guard->Attach(gui.get(), gui->previousDialogs_);
  zb::SetDialogService(guard);
  return gui;
}

// Detaches the installed guard before wait_ goes, since the guard would otherwise call into a
// destroyed display. The earlier dialog service is put back only if the installed guard wraps that
// very service.
TqxQuintaraGUI::~TqxQuintaraGUI() {
  if (auto* guard = dynamic_cast<TDialogGuard*>(zb::DialogService().get())) {
    guard->Detach();
    if (guard->Inner() == previousDialogs_) zb::SetDialogService(previousDialogs_);
  }
  mainWindow_.reset();
  wait_.reset();
}

bool TqxQuintaraGUI::OnMainThread() const {
  return env_.isMainThread ? env_.isMainThread() : !NotMainThread();
}

// Does nothing, without an error, when the context has no account or the callback service is
// absent; callers are not told.
void TqxQuintaraGUI::SubscribeUser(const Ref<IqxContext>& context) {
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  Ref<IqxGlobalCallbacks> callbacks = MainboardHeldService<IqxGlobalCallbacks>();
  if (!account || !callbacks) return;
  callbacks->Subscribe("", 2, zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain()));
}

void TqxQuintaraGUI::CreateMainForm() {
  if (mainWindow_) return;
  Ref<IqxContextManager> manager = Mainboard()->ContextManager();
  {
    // The context is stored before the window is created, so code run by createMainWindow can
    // already get it from GetGUIContext. The lock ends before SubscribeUser calls other services.
    std::lock_guard<std::mutex> lock(guiContextMutex_);
    guiContext_ = manager->GetThreadContext();
  }
  SubscribeUser(guiContext_);
  if (env_.createMainWindow) mainWindow_ = env_.createMainWindow();
}

void TqxQuintaraGUI::DestroyMainForm() {
  // The window is destroyed while the context is still set and before the lock is taken:
  // GetGUIContext locks the same non-recursive mutex, so a call from the window's destruction
  // would otherwise block forever.
  mainWindow_.reset();
  std::lock_guard<std::mutex> lock(guiContextMutex_);
  guiContext_ = nullptr;
}

// Walks the component tree from the top down, setting the state of each security element that has
// a tag. Elements with an empty tag keep their state, but their children are still visited.
void TqxQuintaraGUI::ApplySecurity(zb::TComponent* component) {
  if (!component) return;
  Ref<ISecurityElement> element = zb::Supports<ISecurityElement>(component);
  if (element) {
    AnsiString tag = element->GetElementTag();
    if (!tag.empty()) {
      AnsiString type = element->GetElementTypeCode();
      Ref<IqxSecAccountRights> rights = ContextAccountRights();
      // A blank state stands for no answer and becomes "N": missing rights or an empty type code
      // give ' ' and so "N", while a state of 'Y' is passed on as "Y".
      char state = rights && !type.empty() ? rights->GetElementState(type[0], tag) : ' ';
      element->SetElementState(state == ' ' ? AnsiString("N") : AnsiString(1, state));
    }
  }
  for (int32_t i = 0; i < component->ComponentCount(); ++i) ApplySecurity(component->Components(i));
}

Ref<IqxContext> TqxQuintaraGUI::GetGUIContext() {
  // The reference is copied under the lock, so the caller's context stays alive even if
  // DestroyMainForm clears the member right afterwards.
  std::lock_guard<std::mutex> lock(guiContextMutex_);
  return guiContext_;
}

void TqxQuintaraGUI::AddTaskToQueue(const Ref<IqxTask>& task, bool showMessage) {
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  // Thrown before anything is recorded, so a failed call leaves no ID in the printable list.
  if (!queue) throw zb::Exception("The task queue is not available");
  queue->AddTask(task);
  if (zb::Supports<IqxPrintableTask>(task)) {
    std::lock_guard<std::mutex> lock(printableMutex_);
    // IDs are stored in lower case, and IsPrintable and OnTaskFinished convert theirs too, so the
    // case used in a notice does not matter.
    printable_.insert(zb::LowerCase(task->GetID()));
  }
  if (showMessage) QxShowMessage("Your task has been added to the queue");
}

void TqxQuintaraGUI::OnConnectionState(int32_t newState, int32_t /*oldState*/) {
  if (mainWindow_) mainWindow_->PostCaptionRefresh();
  Ref<IqxContext> context = GetGUIContext();
  // The caption is refreshed on every state change, but the user is subscribed again only when the
  // session becomes active and a GUI context exists.
  if (newState != SessionStateValue(TqxSessionState::Active) || !context) return;
  context->RunParallelTask(
      [this](const TqxParallelParams&) {
        // The pause runs in a parallel task so that the sender of the notice is not held up; if
        // Snooze returns false, the subscription is skipped.
        if (zb::Snooze(500)) SubscribeUser(Context());
      },
      {}, "Subscribe for events", zb::ThreadPriority::Normal, nullptr);
}

void TqxQuintaraGUI::RefreshStatus() {
  if (mainWindow_) mainWindow_->PostStatusRefresh();
}

bool TqxQuintaraGUI::IsPrintable(const AnsiString& taskID) {
  std::lock_guard<std::mutex> lock(printableMutex_);
  return printable_.count(zb::LowerCase(taskID)) != 0;
}

void TqxQuintaraGUI::OnTaskFinished(const AnsiString& taskID) {
  // Held until the method returns: it keeps the iterator valid while printing runs and stops two
  // notices for one task from both printing it.
  std::lock_guard<std::mutex> lock(printableMutex_);
  auto it = printable_.find(zb::LowerCase(taskID));
  if (it == printable_.end()) return;
  try {
    Ref<IqxContextManager> manager = Mainboard()->ContextManager();
    // Printing runs under a clone of the GUI's context on the notice's thread. The pop in the
    // destructor restores the thread's own context on each way out of the try block, before the
    // catch handler runs.
    manager->PushThreadContext();
    struct TPopContext {
      IqxContextManager* manager;
      ~TPopContext() { manager->PopThreadContext(); }
    } pop{manager.get()};
    Ref<IqxContext> gui = GetGUIContext();
    // Without a GUI context the ID stays in the list, so a later notice can still print the task.
    if (!gui) return;
    manager->SetThreadContext(manager->CloneContext(gui));
    Ref<IqxRWLocalEngine> engine = ContextService<IqxRWLocalEngine>();
    if (!engine) throw zb::Exception("No report writer to print the task's results");
    engine->PrintTaskResults(taskID, "");
  } catch (const std::exception& e) {
    // The task stays to be printed; the error reaches the user once, through the window
    // (the caller is a dispatcher thread), or the caller when there is none.
    if (!mainWindow_) throw;
    mainWindow_->PostError(e.what());
    return;
  }
  // Reached only after PrintTaskResults has returned normally.
  printable_.erase(it);
}

void TqxQuintaraGUI::NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) {
  if (mainWindow_) mainWindow_->PostPackageNotice(flagInfo, operation);
}

void TqxQuintaraGUI::ProcessWaitMessages() {
  if (!OnMainThread()) return;
  // Errors are swallowed so that refreshing the display cannot break the work that is waiting. An
  // exception in one step also skips the later steps of this call.
  try {
    if (env_.dispatchWaitMessages) env_.dispatchWaitMessages();
    wait_->UpdateElapsedTime();
    if (env_.dispatchPaints) env_.dispatchPaints();
  } catch (...) {
  }
}

void TqxQuintaraGUI::ShowPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                      const AnsiString& toUser) {
  if (mainWindow_) mainWindow_->PostPopupMessage(text, fromUser, toUser);
}

bool TqxQuintaraGUI::ForeignWait() {
  Ref<IqxContext> gui = GetGUIContext();
  Ref<IqxContext> current = Context();
  // Compares IDs rather than objects, so two context objects with the same ID count as one. A
  // missing context on either side counts as foreign.
  return !gui || !current || current->GetID() != gui->GetID();
}

void TqxQuintaraGUI::StartWait(const AnsiString& text, int32_t maxProgress) {
  if (OnMainThread()) {
    wait_->StartWait(text, maxProgress);
  } else if (!ForeignWait() && mainWindow_) {
    // The fields follow TqxWaitObjectOperInfo: a start carries its maximum in Second and leaves
    // First at 0.
    mainWindow_->PostWaitOperation({0, text, 0, maxProgress});
  }
}

void TqxQuintaraGUI::UpdateWait(const AnsiString& text, int32_t currentProgress,
                                int32_t maxProgress) {
  if (OnMainThread()) {
    wait_->UpdateWait(text, currentProgress, maxProgress);
  } else if (!ForeignWait() && mainWindow_) {
    mainWindow_->PostWaitOperation({1, text, currentProgress, maxProgress});
  }
}

void TqxQuintaraGUI::EndWait() {
  if (OnMainThread()) {
    wait_->EndWait();
  } else if (!ForeignWait() && mainWindow_) {
    mainWindow_->PostWaitOperation({2, "", 0, 0});
  }
}

// Turns a posted operation back into a call on the current context's callbacks: {1, "Load", 3, 10}
// becomes UpdateWait("Load", 3, 10). Unknown operation codes are ignored.
void TqxQuintaraGUI::DispatchWaitOperation(const TqxWaitObjectOperInfo& info) {
  Ref<IqxContext> context = Context();
  Ref<IqxContextCallbacks> callbacks = context ? context->GetCallbacks() : nullptr;
  if (!callbacks) return;
  switch (info.Operation) {
    case 0:
      callbacks->StartWait(info.Text, info.Second);
      break;
    case 1:
      callbacks->UpdateWait(info.Text, info.First, info.Second);
      break;
    case 2:
      callbacks->EndWait();
      break;
    default:
      break;
  }
}

void TqxQuintaraGUI::HandleException(const std::exception& error) {
  // The exception may have skipped the EndWait calls of open levels, so all are closed before the
  // error box appears.
  wait_->EndAll();
  auto* e = dynamic_cast<const zb::Exception*>(&error);
  QxShowError(error.what(), e ? e->HelpContext() : 0);
}

Ref<TqxQuintaraGUI> QuintaraGUIInstance() {
  std::lock_guard<std::mutex> lock(gQuintaraGUIMutex);
  // The mutex is held during Create and is not recursive, so the environment's createWait must not
  // call QuintaraGUIInstance. The environment is copied, so an object created after a release
  // starts from the same one.
  if (!gQuintaraGUI) gQuintaraGUI = TqxQuintaraGUI::Create(gQuintaraGUIEnvironment);
  return gQuintaraGUI;
}

void SetQuintaraGUIEnvironment(TqxGuiEnvironment environment) {
  std::lock_guard<std::mutex> lock(gQuintaraGUIMutex);
  // Affects only an object created later; an existing one keeps the copy it was given.
  gQuintaraGUIEnvironment = std::move(environment);
}

void ReleaseQuintaraGUI() {
  Ref<TqxQuintaraGUI> gui;
  {
    std::lock_guard<std::mutex> lock(gQuintaraGUIMutex);
    // The reference is taken out under the lock but the window is destroyed after it, so code run
    // by that destruction can lock the mutex again. DestroyMainForm is called explicitly because
    // other references may keep the object alive.
    gui = std::move(gQuintaraGUI);
    gQuintaraGUI = nullptr;
  }
  if (gui) gui->DestroyMainForm();
}

void RegisterQuintaraGUIModules(IqxModuleRegister& reg) {
  // The factories call QuintaraGUIInstance when asked for the module, so registering alone does
  // not create the object.
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = Ref<IqxQuintaraGUI>(QuintaraGUIInstance()); },
      IqxQuintaraGUI::IID, "Quintara GUI");
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = Ref<IqxContextCallbacks>(QuintaraGUIInstance()); },
      IqxContextCallbacks::IID, "Context Callbacks");
}

}  // namespace qx
