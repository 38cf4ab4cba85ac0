#pragma once
// The main window without its widgets: the screen packages' tabs and menus, the active
// package and every change of screen, the caption, the status bar's texts, the pop-up
// title, the close questions and the requests recorder's texts.
//
// The window implements TMainFormView; questions go through the dialog service.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>

#include "client/tcp_client.h"
#include "gui/models/main_form/package_menus.h"

namespace qx {

class TMainFormView {
 public:
  virtual ~TMainFormView() = default;
  // The panel packages show their screens on.
  virtual zb::TComponent* WorkPanel() = 0;
  virtual void ShowLogo() = 0;
  virtual AnsiString Caption() = 0;
  virtual void SetCaption(const AnsiString& caption) = 0;
  virtual int32_t CurrentTab() = 0;
  virtual void SelectTab(int32_t tab) = 0;
};

enum class TConnectionIcon : uint8_t { Lock, Connected, Disconnected };

class TMainFormModel {
 public:
  explicit TMainFormModel(TMainFormView& view);
  ~TMainFormModel();
  TMainFormModel(const TMainFormModel&) = delete;
  TMainFormModel& operator=(const TMainFormModel&) = delete;

  // --- Packages ---
  // Empties and reads the entries again, applies security (the hook, when set), builds.
  void LoadScreenPackages();
  const TPackageMenus& Menus() const { return menus_; }
  const std::vector<TStrItem>& Entries() const { return entries_; }
  const AnsiString& ActivePackage() const { return active_; }
  // Applies the account's rights to the window's components (the GUI module's).
  std::function<void()> applySecurity;
  // Whether a tab's menu may be shown; default: the state of the menu atom's element is not
  // "N" (with a security owner), else the account's Menus right is not "N".
  TPackageMenus::TTabAllowed tabAllowed;
  // The window's component that owns one security atom per top-level menu; each atom owns
  // the menu's element and a screen element per entry with a registered screen class (a
  // screen element set to "N" empties its entry's screen class). Null: no elements.
  zb::TComponent* securityOwner = nullptr;

  // --- Changes of screen ---
  // Pending changes resolved and, with a package active, its consent.
  bool CanLeaveScreen();
  // Before a tab change to `tab`: allowed (the active package is then left) or not.
  bool TabChanging(int32_t tab);
  bool OpenPackageScreen(const AnsiString& packageGUID, const AnsiString& screenClass,
                         const AnsiString& captionPath);
  // Opens the control item (tab or menu item): its screen, or the text as a document.
  bool OpenItem(int32_t item);
  // Message $4DE: opens the screen of a caption path "Tab - Item - ..."; 1 when opened.
  int32_t OpenByCaptionPath(const AnsiString& text);
  // Message $4DF: -2 any package, -1 the active one, else the package field as decimal text.
  int32_t OpenByScreenClass(int64_t package, const AnsiString& screenClass);
  // Whether a screen class is a registered class (default: the class registry knows it).
  std::function<bool(const AnsiString&)> classRegistered;
  // Hands a document or address to the desktop's opener (argument vector, no shell).
  std::function<void(const AnsiString&)> openDocument;

  // --- Caption and status bar ---
  // Title, blank, version, and " [host]" with a last good host.
  static AnsiString MakeMainCaption(const AnsiString& title, const AnsiString& version,
                                    const AnsiString& lastGoodHost);
  // The caption's base part changed ($404): the screen part after " - " is kept.
  static AnsiString RebuildCaption(const AnsiString& current, const AnsiString& base);
  // The caption base the model uses (set by the window).
  std::function<AnsiString()> captionBase;
  // Panel 1's text from the user status ("UserActiveTasks", "UserFinishedTasks",
  // "UserNotSeenTasks"); "*" first means bold.
  static AnsiString QueuePanelText(int32_t active, int32_t finished, int32_t notSeen);
  // What panel 1 draws: "Task Queue: " + the text without its "*" and the blank after it;
  // bold with one.
  static AnsiString QueuePanelDrawText(const AnsiString& text, bool& bold);
  // " UserID: <user>", "/demo" appended for a demo domain.
  static AnsiString UserPanelText(const AnsiString& user, bool demoDomain);
  static TConnectionIcon ConnectionIcon(bool activeSession, uint8_t encryptionType);
  // The session the connection icon tells of: the client's current one; while the client has
  // none (its first connection is not logged in yet), the one its dispatcher is connecting;
  // else nil.
  static Ref<IqxSession> ShownSession(IqxTCPClient& client);
  // The connection icon's tooltip: "Connected to <host>" while the session is active, else
  // "Not connected: " and why, read from the session's state (no session: not logged in).
  static AnsiString ConnectionHint(bool hasSession, TqxSessionState sessionState,
                                   const AnsiString& host);
  // The pop-up's title for a message to `toUser`.
  static AnsiString PopupTitle(const AnsiString& fromUser, const AnsiString& toUser,
                               const AnsiString& currentUserAtDomain);

  // --- Closing ---
  // The close questions; true when the window may close.
  bool CloseQuery();
  // Leaves the active package (under a wait level).
  void Close();

  // --- Requests recorder ---
  static AnsiString RecorderHint(bool recording, const AnsiString& recordFile);
  // The recorder button: asks, then stops or starts recording (a file chosen to start).
  static void ToggleRecorder(IqxTrafficRecorder& recorder);

 private:
  void AddSecurityElements();
  bool MenuElementAllows(const AnsiString& menuName);

  TMainFormView& view_;
  std::vector<TStrItem> entries_;
  // The screen elements made for the entries read last (freed on the next reading).
  std::vector<Ref<zb::TComponent>> screenElements_;
  TPackageMenus menus_;
  AnsiString active_;
};

}  // namespace qx
