#include "gui/app/qt_quintara_gui.h"

#include <QtCore/QPointer>

#include "data/utils/message_dialog.h"
#include "framework/core/mainboard.h"
#include "gui/app/client_classes.h"
#include "gui/forms/main_package_form.h"
#include "gui/models/module/quintara_gui.h"
#include "gui/utils/enter_keys.h"
#include "gui/waits/waiting_form.h"

namespace qx {

namespace {

QPointer<TMainPackageForm> gQtMainPackageForm;

// The module's handle on the main window: freeing it frees the window.
class TQtMainWindowHandle : public IqxGuiMainWindow {
 public:
  explicit TQtMainWindowHandle(TMainPackageForm* form) : form_(form) {}
  ~TQtMainWindowHandle() override { delete form_.data(); }
  void PostStatusRefresh() override {
    if (form_) form_->PostStatusRefresh();
  }
  void PostCaptionRefresh() override {
    if (form_) form_->PostCaptionRefresh();
  }
  void PostPackageNotice(const Ref<IqxGlobalFlagInfo>& info, int32_t operation) override {
    if (form_) form_->PostPackageNotice(info, operation);
  }
  void PostPopupMessage(const AnsiString& text, const AnsiString& from,
                        const AnsiString& to) override {
    if (form_) form_->PostPopupMessage(text, from, to);
  }
  void PostWaitOperation(const TqxWaitObjectOperInfo& info) override {
    if (form_) form_->PostWaitOperation(info);
  }
  void PostError(const AnsiString& text) override {
    if (form_) form_->PostError(text);
  }

 private:
  QPointer<TMainPackageForm> form_;
};

// The GUI module's wait display on Qt: the hourglass and the "Current status" window.
class TQtAdvancedGuiWait : public IqxGuiWait {
 public:
  void StartWait(const AnsiString& text, int32_t maximum) override {
    wait_->StartWait(text, maximum);
  }
  void UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum) override {
    wait_->UpdateWait(text, progress, maximum);
  }
  void EndWait() override { wait_->EndWait(); }
  void Suspend() override { wait_->Suspend(); }
  void Resume() override { wait_->Resume(); }
  void EndAll() override { wait_->EndAll(); }
  void UpdateElapsedTime() override { wait_->UpdateElapsedTime(); }

 private:
  TQtWaitScreen screen_;  // before the wait, which uses it
  std::unique_ptr<TAdvancedWait> wait_ = MakeAdvancedWait(screen_);
};

}  // namespace

TMainPackageForm* QtMainPackageForm() { return gQtMainPackageForm.data(); }

void InstallQtQuintaraGUI(std::function<std::unique_ptr<IqxGuiWait>()> createWait) {
  // The product's name is the application's title (the host's Title()). It is the
  // application name, never a display name: Qt appends a display name to every window
  // title that does not end with it, and the titles begin with the name already.
  QCoreApplication::setApplicationName("Quintara");
  RegisterQuintaraClientClasses();
  InstallEnterKeys();
  TqxGuiEnvironment env;
  env.createWait = createWait ? std::move(createWait) : [] {
    return std::unique_ptr<IqxGuiWait>(std::make_unique<TQtAdvancedGuiWait>());
  };
  env.createMainWindow = [] {
    QApplication::setQuitOnLastWindowClosed(true);
    auto* form = new TMainPackageForm;
    gQtMainPackageForm = form;
    form->show();
    form->LoadScreenPackages();
    Ref<zb::IzbSettings> settings = MainboardAppSettings();
    if (settings && settings->GetString("RunMaximized") == "Y") form->showMaximized();
    return std::unique_ptr<IqxGuiMainWindow>(std::make_unique<TQtMainWindowHandle>(form));
  };
  env.dispatchWaitMessages = [] {
    if (gQtMainPackageForm)
      QCoreApplication::sendPostedEvents(gQtMainPackageForm.data(), kWaitOperationEvent);
  };
  env.dispatchPaints = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); };
  SetQuintaraGUIEnvironment(std::move(env));
}

TQuintaraApplication::TQuintaraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuintaraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QuintaraGUIInstance()->HandleException(error);
  } catch (...) {
    QuintaraGUIInstance()->HandleException(zb::Exception("Unknown error"));
  }
  return false;
}

}  // namespace qx
