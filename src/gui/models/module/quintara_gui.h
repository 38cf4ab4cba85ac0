#pragma once
// The GUI module: the one object of the process that serves both "Quintara GUI" and
// "Context Callbacks". It owns the main window and the wait display, applies account rights
// to security elements, queues tasks for screens and prints the results of the printable
// tasks it queued, and passes connection, task-queue and pop-up notices to the window.
//
// The windows themselves are Qt; this module reaches them through TqxGuiEnvironment, so
// that its rules run and are tested without a toolkit. The Qt side installs the real
// environment (main window, wait display, message dispatch) before the first request.
//
// Threads: wait callbacks and notices may come from any thread; off the main thread they
// are posted to the window (waits only for the GUI's own context). The printable-task list
// has its own lock; everything else runs on the main thread. A finished task whose
// automatic printing fails stays in that list (a later notice prints it) and its error is
// posted to the window once.

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "classlib/runtime/dialog_service.h"
#include "framework/core/context.h"
#include "framework/core/module_register.h"

namespace qx {

// A wait operation posted to the main window: 0 start (second = maximum), 1 update
// (first = progress, second = maximum), 2 end.
struct TqxWaitObjectOperInfo {
  uint8_t Operation = 0;
  AnsiString Text;
  int32_t First = 0, Second = 0;
};

// The wait display of the main thread (a stack of wait levels).
class IqxGuiWait {
 public:
  virtual ~IqxGuiWait() = default;
  virtual void StartWait(const AnsiString& text, int32_t maximum) = 0;
  virtual void UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum) = 0;
  virtual void EndWait() = 0;
  // A modal dialog opens / closes: the display gives way and comes back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Closes every open level.
  virtual void EndAll() = 0;
  virtual void UpdateElapsedTime() = 0;
};

// The main window as the module reaches it; Post* queue the work for the main thread.
class IqxGuiMainWindow {
 public:
  virtual ~IqxGuiMainWindow() = default;
  virtual void PostStatusRefresh() = 0;
  virtual void PostCaptionRefresh() = 0;
  virtual void PostPackageNotice(const Ref<IqxGlobalFlagInfo>& info, int32_t operation) = 0;
  virtual void PostPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                const AnsiString& toUser) = 0;
  virtual void PostWaitOperation(const TqxWaitObjectOperInfo& info) = 0;
  // An error for the error box (the automatic printing of a finished task failed).
  virtual void PostError(const AnsiString& text) = 0;
};

struct TqxGuiEnvironment {
  // Creates the main window and shows it.
  std::function<std::unique_ptr<IqxGuiMainWindow>()> createMainWindow;
  // The wait display (a plain stack of levels when not set).
  std::function<std::unique_ptr<IqxGuiWait>()> createWait;
  // Whether the calling thread is the main thread (the class library's test when not set).
  std::function<bool()> isMainThread;
  // Dispatches the posted wait operations, then the pending repaints (no user input).
  std::function<void()> dispatchWaitMessages;
  std::function<void()> dispatchPaints;
};

class TqxQuintaraGUI : public zb::TzbInterfacedObject,
                       public virtual IqxQuintaraGUI,
                       public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TzbInterfacedObject, IqxQuintaraGUI, IqxContextCallbacks)

 public:
  // A module object on that environment; it wraps the installed dialog service so that
  // modal dialogs suspend and resume the wait display, until it goes.
  static Ref<TqxQuintaraGUI> Create(TqxGuiEnvironment environment = {});
  ~TqxQuintaraGUI() override;
  TqxQuintaraGUI() = default;  // for Construct only

  // IqxQuintaraGUI
  void CreateMainForm() override;
  void DestroyMainForm() override;
  void ApplySecurity(zb::TComponent* component) override;
  Ref<IqxContext> GetGUIContext() override;
  void AddTaskToQueue(const Ref<IqxTask>& task, bool showMessage) override;
  void OnConnectionState(int32_t newState, int32_t oldState) override;
  void RefreshStatus() override;
  void OnTaskFinished(const AnsiString& taskID) override;
  void NotifyPackageFrame(const Ref<IqxGlobalFlagInfo>& flagInfo, int32_t operation) override;
  void ProcessWaitMessages() override;
  void ShowPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                        const AnsiString& toUser) override;

  // IqxContextCallbacks
  void StartWait(const AnsiString& text, int32_t maxProgress) override;
  void UpdateWait(const AnsiString& text, int32_t currentProgress, int32_t maxProgress) override;
  void EndWait() override;
  void AsyncCallReturn(const AnsiString&, const Ref<zb::IzbListOfValues>&) override {}

  // An exception nobody handled on the main thread: every wait level ends, then the error.
  void HandleException(const std::exception& error);
  // A posted wait operation reaches the main thread.
  void DispatchWaitOperation(const TqxWaitObjectOperInfo& info);
  // The wait display (main thread).
  IqxGuiWait& Wait() { return *wait_; }
  IqxGuiMainWindow* MainWindow() { return mainWindow_.get(); }
  bool IsPrintable(const AnsiString& taskID);

 private:
  class TDialogGuard;
  bool OnMainThread() const;
  // Whether a wait call of another thread belongs to the GUI's context.
  bool ForeignWait();
  void SubscribeUser(const Ref<IqxContext>& context);

  TqxGuiEnvironment env_;
  std::unique_ptr<IqxGuiWait> wait_;
  std::unique_ptr<IqxGuiMainWindow> mainWindow_;
  Ref<IqxContext> guiContext_;
  std::mutex guiContextMutex_;
  std::mutex printableMutex_;
  std::set<AnsiString> printable_;  // lower-cased task IDs
  Ref<zb::IzbDialogService> previousDialogs_;
};

// The process-wide module object, created on first use.
Ref<TqxQuintaraGUI> QuintaraGUIInstance();
// The environment the process-wide object is created with (before its first use).
void SetQuintaraGUIEnvironment(TqxGuiEnvironment environment);
// Releases the process-wide object (program end).
void ReleaseQuintaraGUI();
// Registers "Quintara GUI" and "Context Callbacks", both served by the one object.
void RegisterQuintaraGUIModules(IqxModuleRegister& reg);

// The plain wait display: a stack of levels and nothing shown (TDummyWait's rules).
std::unique_ptr<IqxGuiWait> MakePlainGuiWait();

}  // namespace qx
