#pragma once
// The client's main window: a column of tab buttons built from the screen packages' menus,
// the work panel the active package shows its screens on, and the status bar (the queue
// view button, the task queue's counts, the user, the connection icon). Other threads and
// modules reach it through posted events; every rule is TMainFormModel's.
//
// Threads: main (user-interface) thread only; the Post* calls may come from any thread.

#include <QtCore/QEvent>
#include <QtCore/QString>
#include <QtWidgets/QMainWindow>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/values/global_flag_info.h"
#include "gui/models/main_form/main_form_model.h"
#include "gui/models/module/quintara_gui.h"
#include "gui/units/tip_of_the_day.h"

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
inline constexpr QEvent::Type kTipOfTheDayEvent = QEvent::Type(QEvent::User + 0x402);
inline constexpr QEvent::Type kPackageNoticeEvent = QEvent::Type(QEvent::User + 0x403);
inline constexpr QEvent::Type kCaptionRefreshEvent = QEvent::Type(QEvent::User + 0x404);
inline constexpr QEvent::Type kPopupMessageEvent = QEvent::Type(QEvent::User + 0x405);
inline constexpr QEvent::Type kOpenCaptionPathEvent = QEvent::Type(QEvent::User + 0x4E0);
inline constexpr QEvent::Type kPostedErrorEvent = QEvent::Type(QEvent::User + 0x4E1);
inline constexpr QEvent::Type kWaitOperationEvent = QEvent::Type(QEvent::User + 0x7E8);

class TMainFormWaitEvent;

// The screen a package shows on the work panel is the panel's first child widget other than
// the logo. It receives a package notice as this event (sent, on the main thread), and after
// the window opened a screen for a caption path, that path as TOpenCaptionPathEvent (posted).
class TPackageNoticeEvent : public QEvent {
 public:
  TPackageNoticeEvent(Ref<IqxGlobalFlagInfo> info, int32_t operation)
      : QEvent(kPackageNoticeEvent), info(std::move(info)), operation(operation) {}
  Ref<IqxGlobalFlagInfo> info;
  int32_t operation;
};

class TOpenCaptionPathEvent : public QEvent {
 public:
  explicit TOpenCaptionPathEvent(AnsiString path)
      : QEvent(kOpenCaptionPathEvent), path(std::move(path)) {}
  AnsiString path;
};

// Where the window's creation reads the bureau's error-screen choice (the SB table's
// ERROR_SCREEN), the tips and the folder of the help files; an empty member means the
// program's own source (the program's folder for the help files).
struct TMainFormSources {
  std::function<AnsiString()> errorScreen;
  std::function<TTipSources()> tips;
  std::function<AnsiString()> helpFolder;
};
// For the windows made after the call (tests); empty sources restore the program's.
void SetMainFormSources(TMainFormSources sources);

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
  void PostPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                        const AnsiString& toUser);
  // Shows the text in the error box.
  void PostError(const AnsiString& text);
  // Opens the screen of a caption path "Tab - Item - ..." and then hands the path to that
  // screen.
  void PostOpenCaptionPath(const AnsiString& path);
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
  QLabel* ConnectionPanel() const { return connectionPanel_; }
  QPushButton* ViewButton() const { return viewButton_; }
  // The screen shown on the work panel, or null.
  QWidget* ShownScreen() const;
  // The queue view, modal (the status bar's first panel).
  void ShowQueueView();
  // The tip-of-the-day dialog, modal; made with the window.
  void ShowTipOfTheDay();
  TTipOfTheDay* TipOfTheDay() const { return tipOfTheDay_; }
  QToolButton* TipOfTheDayButton() const { return sbtnTipOfTheDay_; }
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
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  AnsiString CaptionBase();
  void RefreshStatus();
  // 800 x 600 at least, and as wide as the status bar's panels.
  void FitMinimumSize();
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
  QToolButton* sbtnTipOfTheDay_;
  TTipOfTheDay* tipOfTheDay_;
  QString helpFolder_;  // ends in '/'
  bool shown_ = false;
  int32_t currentTab_ = -1;
  AnsiString queueText_, lastPopupTitle_, title_;
  bool closing_ = false;
  // The posted wait update not yet dispatched, which later updates overwrite.
  std::mutex waitPostMutex_;
  TMainFormWaitEvent* pendingUpdate_ = nullptr;
};

}  // namespace qx
