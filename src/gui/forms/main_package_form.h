#pragma once
// The client's main window: a column of tab buttons built from the screen packages' menus,
// the work panel the active package shows its screens on, and the status bar (the queue
// view button, the task queue's counts, the user, the connection icon). Other threads and
// modules reach it through posted events; every rule is TMainFormModel's.
//
// Threads: main (user-interface) thread only; the Post* calls may come from any thread.

#include <QtCore/QEvent>
#include <QtWidgets/QMainWindow>

#include <memory>
#include <mutex>
#include <vector>

#include "framework/values/global_flag_info.h"
#include "gui/models/main_form/main_form_model.h"
#include "gui/models/module/quintara_gui.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zb {
class TZBPanel;
}

namespace qx {

// The window's posted events.
inline constexpr QEvent::Type kStatusRefreshEvent = QEvent::Type(QEvent::User + 0x401);
inline constexpr QEvent::Type kPackageNoticeEvent = QEvent::Type(QEvent::User + 0x403);
inline constexpr QEvent::Type kCaptionRefreshEvent = QEvent::Type(QEvent::User + 0x404);
inline constexpr QEvent::Type kPopupMessageEvent = QEvent::Type(QEvent::User + 0x405);
inline constexpr QEvent::Type kWaitOperationEvent = QEvent::Type(QEvent::User + 0x7E8);

class TMainFormWaitEvent;

class TMainPackageForm : public QMainWindow, public TMainFormView {
 public:
  explicit TMainPackageForm(QWidget* parent = nullptr);
  ~TMainPackageForm() override;

  TMainFormModel& Model() { return *model_; }
  // The root of the window's components (security elements, the work panel).
  zb::TComponent* Components() const { return components_.get(); }

  // Posted work, from any thread.
  void PostStatusRefresh();
  void PostCaptionRefresh();
  void PostPackageNotice(const Ref<IqxGlobalFlagInfo>& info, int32_t operation);
  void PostPopupMessage(const AnsiString& text, const AnsiString& fromUser, const AnsiString& toUser);
  // A wait update replaces the values of an update still waiting to be dispatched.
  void PostWaitOperation(const TqxWaitObjectOperInfo& info);

  // Loads the screen packages and builds the tab buttons.
  void LoadScreenPackages();
  // The tab buttons, in order.
  const std::vector<QToolButton*>& TabButtons() const { return tabButtons_; }
  // A click on a tab button: guarded change, then the tab's screen or menu.
  void TabClicked(int32_t tab);
  // The menu a tab shows (nil without one); built when first needed.
  QMenu* TabMenu(int32_t tab);
  QLabel* QueuePanel() const { return queuePanel_; }
  QLabel* UserPanel() const { return userPanel_; }
  QPushButton* ViewButton() const { return viewButton_; }
  // The queue view, modal (the status bar's first panel).
  void ShowQueueView();
  // The popup's title and text of the last pop-up message (tests).
  AnsiString LastPopupTitle() const { return lastPopupTitle_; }
  // The queue panel's text as set by the last status refresh.
  const AnsiString& QueuePanelText() const { return queueText_; }

  // TMainFormView
  zb::TComponent* WorkPanel() override;
  void ShowLogo() override;
  AnsiString Caption() override;
  void SetCaption(const AnsiString& caption) override;
  int32_t CurrentTab() override { return currentTab_; }
  void SelectTab(int32_t tab) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AnsiString CaptionBase();
  void RefreshStatus();
  void RefreshConnectionIcon();
  void ShowPopup(const AnsiString& text, const AnsiString& fromUser, const AnsiString& toUser);
  void FillMenu(QMenu& menu, const TPackageMenuNode& node);
  void ShowPackageMenu(int32_t tab, bool changed);
  void OpenHelp();

  std::unique_ptr<TMainFormModel> model_;
  Ref<zb::TComponent> components_;
  Ref<zb::TZBPanel> workPanel_;
  QWidget* functionKeyPanel_;
  QVBoxLayout* tabColumn_;
  std::vector<QToolButton*> tabButtons_;
  std::vector<std::unique_ptr<QMenu>> tabMenus_;
  QLabel* logo_;
  QPushButton* viewButton_;
  QLabel *queuePanel_, *userPanel_, *connectionPanel_, *sparePanel_;
  QPushButton *btnHelp_, *btnExit_;
  QToolButton* sbtnDumpTraffic_;
  int32_t currentTab_ = -1;
  AnsiString queueText_, lastPopupTitle_, title_;
  bool closing_ = false;
  // The posted wait update not yet dispatched, which later updates overwrite.
  std::mutex waitPostMutex_;
  TMainFormWaitEvent* pendingUpdate_ = nullptr;
};

}  // namespace qx
