/*
 * Keeps the main window's state apart from its widgets and decides what each user action does.
 * LoadScreenPackages fills entries_ and builds menus_ from it; OpenItem, OpenByCaptionPath and
 * OpenByScreenClass look items up there and open them through OpenPackageScreen. The field active_
 * ties the screen changes together: it holds the GUID of the activated package, is set only after
 * Activate succeeded, and is emptied whenever that package is left. The static functions keep no
 * state and only compose texts or choose an icon or session from their arguments.
 */
#include "gui/models/main_form/main_form_model.h"

#include <cstdio>

#include "classlib/base/defer.h"
#include "classlib/component/class_registry.h"
#include "classlib/runtime/dialog_service.h"
#include "data/utils/message_dialog.h"
#include "data/utils/resource_locks.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_element_component.h"
#include "gui/models/units/menu_atoms.h"
#include "transport/session.h"

namespace qx {

namespace {

// Without a rights object the tab is allowed; with one, both 'N' and a blank state refuse it.
bool MainFormTabAllowedByRights(const AnsiString& menuName) {
  Ref<IqxSecAccountRights> rights = ContextAccountRights();
  if (!rights) return true;
  char state = rights->GetElementState('M', menuName);
  return state != 'N' && state != ' ';
}

// The result can be null, so callers test it before use.
Ref<IqxScreenPackage> MainFormPackage(const AnsiString& guid) {
  return zb::As<IqxScreenPackage>(
      Mainboard()->ModuleRegister()->GetModule(zb::Guid::Parse(guid), false));
}

constexpr zb::TMsgDlgButtons kMainFormOkCancel =
    zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel});

// The second question comes only after OK to the first; a result other than mrOk at either one
// means no.
bool MainFormAskTwice(const AnsiString& warning, const AnsiString& confirmation) {
  if (QxMessageDlg(warning, zb::TMsgDlgType::mtWarning, kMainFormOkCancel,
                   zb::TMsgDlgBtn::mbCancel) != zb::mrOk)
    return false;
  return QxMessageDlg(confirmation, zb::TMsgDlgType::mtConfirmation, kMainFormOkCancel,
                      zb::TMsgDlgBtn::mbCancel) == zb::mrOk;
}

}  // namespace

TMainFormModel::TMainFormModel(TMainFormView& view) : view_(view) {
  // securityOwner is read at each call, not here, so the window can set it after constructing the
  // model.
  tabAllowed = [this](const AnsiString& menuName) {
    return securityOwner ? MenuElementAllows(menuName) : MainFormTabAllowedByRights(menuName);
  };
  classRegistered = [](const AnsiString& name) { return zb::GetClass(name) != nullptr; };
}

TMainFormModel::~TMainFormModel() {
  // The elements' handlers point here; the atoms may outlive the model.
  for (const Ref<zb::TComponent>& element : screenElements_)
    if (zb::TComponent* owner = element->Owner()) owner->RemoveComponent(*element);
}

// The order matters. Security runs between reading and building, because a refused screen element
// empties the ScreenClass of its entry, and Build must see the emptied entries to leave those
// items out.
void TMainFormModel::LoadScreenPackages() {
  menus_.Clear();
  entries_ = ReadScreenPackageEntries(*Mainboard()->ModuleRegister());
  // The elements must exist before applySecurity runs, or there would be nothing for it to set to
  // "N".
  if (securityOwner) AddSecurityElements();
  if (applySecurity) applySecurity();
  menus_.Build(entries_, tabAllowed);
}

void TMainFormModel::AddSecurityElements() {
  // Elements of the previous reading go first: their tags index the old entries_, and a late state
  // change would empty the class of an unrelated new entry.
  for (const Ref<zb::TComponent>& old : screenElements_)
    if (zb::TComponent* owner = old->Owner()) owner->RemoveComponent(*old);
  screenElements_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The atom is made even for an entry that gets no screen element, so its top-level menu can
    // still carry rights.
    zb::TComponent* atom = FindOrCreateMenuAtom(PackageTopLevelName(entries_[i]), *securityOwner);
    const AnsiString& screenClass = entries_[i].ScreenClass;
    if (screenClass.empty() || !(classRegistered && classRegistered(screenClass))) continue;
    Ref<TqxSecElement> element = zb::TComponent::Create<TqxSecElement>(atom);
    element->SetAtomComponent(atom);
    element->SetElementType(TqxElementType::otScreen);
    element->SetElementTag(screenClass);
    // The tag is the entry's index in entries_, which ties the element to its entry until the next
    // reading.
    element->SetTag(int32_t(i));
    element->SetOnSetState([this](zb::TComponent& sender) {
      auto& e = static_cast<TqxSecElement&>(sender);
      // A negative tag turns into a huge size_t and fails the bounds check, as does an index past
      // the end.
      if (e.GetElementState() == "N" && size_t(e.Tag()) < entries_.size())
        entries_[size_t(e.Tag())].ScreenClass.clear();
    });
    screenElements_.push_back(element);
  }
}

// The first otMenu element of the atom decides, and an atom without one allows the menu. Unlike
// the check by account rights, only "N" refuses here.
bool TMainFormModel::MenuElementAllows(const AnsiString& menuName) {
  zb::TComponent* atom = FindOrCreateMenuAtom(menuName, *securityOwner);
  for (int32_t i = 0; i < atom->ComponentCount(); ++i) {
    auto* element = dynamic_cast<TqxSecElement*>(atom->Components(i));
    if (element && element->ElementType() == TqxElementType::otMenu)
      return element->GetElementState() != "N";
  }
  return true;
}

// Pending changes are settled before the package is asked. A package that can no longer be found
// does not hold the user back. The method only asks; the caller empties active_.
bool TMainFormModel::CanLeaveScreen() {
  if (!AskCommitPendingChanges()) return false;
  if (active_.empty()) return true;
  Ref<IqxScreenPackage> package = MainFormPackage(active_);
  return !package || package->CanDeactivate();
}

bool TMainFormModel::TabChanging(int32_t tab) {
  int32_t current = view_.CurrentTab();
  // With no tab selected yet, or the same tab chosen again, nothing is left and nobody is asked.
  if (current < 0 || current == tab) return true;
  if (!CanLeaveScreen()) return false;
  // With active_ empty, the next OpenPackageScreen activates its package afresh, even if it is the
  // same one.
  active_.clear();
  if (captionBase) view_.SetCaption(captionBase());
  return true;
}

// Switches the package only when the GUID differs from active_, then opens the screen in the
// active one. An empty GUID leaves the current package and shows the logo; if no package was
// active, it returns false and the view stays as it is.
bool TMainFormModel::OpenPackageScreen(const AnsiString& packageGUID, const AnsiString& screenClass,
                                       const AnsiString& captionPath) {
  if (!zb::SameText(packageGUID, active_)) {
    if (!active_.empty()) {
      Ref<IqxScreenPackage> current = MainFormPackage(active_);
      if (current && !current->CanDeactivate()) return false;
    }
    // Emptied before the new package is tried, so that a failed Activate leaves no package active
    // and the caption at its bare base.
    active_.clear();
    if (captionBase) view_.SetCaption(captionBase());
    if (packageGUID.empty()) {
      view_.ShowLogo();
      return true;
    }
    Ref<IqxScreenPackage> package = MainFormPackage(packageGUID);
    if (package && package->Activate(view_.WorkPanel())) active_ = packageGUID;
  }
  AnsiString path = CaptionPathText(captionPath);
  if (active_.empty()) return false;
  Ref<IqxScreenPackage> package = MainFormPackage(active_);
  // When the screen does not open, the package stays active and the caption is not given the new
  // path.
  if (!package || !package->OpenScreen(screenClass, path)) return false;
  view_.SetCaption((captionBase ? captionBase() : AnsiString()) + " - " + path);
  return true;
}

bool TMainFormModel::OpenItem(int32_t item) {
  if (item < 0 || item >= int32_t(menus_.Items().size())) return false;
  // A copy, so that the strings passed on stay valid even if the menus are rebuilt during the
  // call.
  TControlItem it = menus_.Items()[size_t(item)];
  if (it.ScreenClass.empty()) return false;
  // Only a menu item can stand for a document. Its unregistered class text goes to openDocument,
  // and the result is false because no screen was opened.
  if (it.Menu && !(classRegistered && classRegistered(it.ScreenClass))) {
    if (openDocument) openDocument(it.ScreenClass);
    return false;
  }
  return OpenPackageScreen(it.PackageGUID, it.ScreenClass, it.CaptionPath);
}

// For "Staff - List - All" the tab is "Staff", and the whole text must equal an item's path text
// exactly. With an unknown tab the selection stays, but the items are still searched.
int32_t TMainFormModel::OpenByCaptionPath(const AnsiString& text) {
  size_t dash = text.find(" - ");
  AnsiString tabName = dash == AnsiString::npos ? text : text.substr(0, dash);
  int32_t tab = menus_.FindTab(tabName);
  if (tab >= 0 && tab != view_.CurrentTab()) {
    if (!CanLeaveScreen()) return 0;
    // The package has already agreed in CanLeaveScreen; with active_ empty, OpenPackageScreen does
    // not ask it again.
    active_.clear();
    view_.SelectTab(tab);
  }
  // Copied because the loop goes on after a failed opening, and a rebuild of the menus in between
  // would invalidate references into the list.
  std::vector<TControlItem> items = menus_.Items();
  for (const TControlItem& item : items)
    if (CaptionPathText(item.CaptionPath) == text &&
        OpenPackageScreen(item.PackageGUID, item.ScreenClass, item.CaptionPath))
      return 1;
  return 0;
}

// Only the first item that matches both class and package is tried. It is opened by its caption
// path so that its tab gets selected too. A package value of 7 matches an item whose PackageGUID
// is the text "7".
int32_t TMainFormModel::OpenByScreenClass(int64_t package, const AnsiString& screenClass) {
  for (const TControlItem& item : menus_.Items()) {
    if (!zb::SameText(item.ScreenClass, screenClass)) continue;
    bool packageMatches = package == -2 ||
                          (package == -1 && zb::SameText(item.PackageGUID, active_)) ||
                          (package >= 0 && item.PackageGUID == std::to_string(package));
    if (packageMatches) return OpenByCaptionPath(CaptionPathText(item.CaptionPath));
  }
  return 0;
}

AnsiString TMainFormModel::MakeMainCaption(const AnsiString& title, const AnsiString& version,
                                           const AnsiString& lastGoodHost) {
  AnsiString caption = title + " " + version;
  if (!lastGoodHost.empty()) caption += " [" + lastGoodHost + "]";
  return caption;
}

// Cuts at the first " - ", so the path keeps its own separators: "Q 1 - Staff - List" with base "Q
// 2" gives "Q 2 - Staff - List". This relies on a base that holds no " - " itself.
AnsiString TMainFormModel::RebuildCaption(const AnsiString& current, const AnsiString& base) {
  size_t dash = current.find(" - ");
  if (dash == AnsiString::npos) return base;
  return base + " - " + current.substr(dash + 3);
}

// With 3 active, 2 finished and 1 not seen the text is "* New Finished: 1  Total: 5  Finished: 2".
AnsiString TMainFormModel::QueuePanelText(int32_t active, int32_t finished, int32_t notSeen) {
  AnsiString text =
      "Total: " + std::to_string(active + finished) + "  Finished: " + std::to_string(finished);
  if (notSeen > 0) text = "* New Finished: " + std::to_string(notSeen) + "  " + text;
  return text;
}

// "* New Finished: 1" is drawn bold as "Task Queue: New Finished: 1". A lone "*" leaves an empty
// rest, which the size test allows for.
AnsiString TMainFormModel::QueuePanelDrawText(const AnsiString& text, bool& bold) {
  bold = !text.empty() && text[0] == '*';
  // The "*" goes with the blank after it, so that one blank follows the colon.
  AnsiString shown = bold ? text.substr(text.size() > 1 && text[1] == ' ' ? 2 : 1) : text;
  return "Task Queue: " + shown;
}

AnsiString TMainFormModel::UserPanelText(const AnsiString& user, bool demoDomain) {
  return " UserID: " + user + (demoDomain ? "/demo" : "");
}

TConnectionIcon TMainFormModel::ConnectionIcon(bool activeSession, uint8_t encryptionType) {
  if (!activeSession) return TConnectionIcon::Disconnected;
  return encryptionType != 0 ? TConnectionIcon::Lock : TConnectionIcon::Connected;
}

Ref<IqxSession> TMainFormModel::ShownSession(IqxTCPClient& client) {
  if (Ref<IqxSession> current = client.GetSession()) return current;
  Ref<IqxDatagramDispatcher> dispatcher = client.GetDispatcher();
  if (!dispatcher) return nullptr;
  Ref<zb::IzbList> sessions = dispatcher->GetSessionList();
  // The first session found connecting is taken; list members that are not sessions are passed
  // over.
  for (int32_t i = 0; i < sessions->GetCount(); ++i)
    if (Ref<IqxSession> session = zb::Supports<IqxSession>(sessions->Get(i)))
      if (SessionLink(session->GetState()) == TqxSessionLink::Connecting) return session;
  return nullptr;
}

AnsiString TMainFormModel::ConnectionHint(bool hasSession, TqxSessionState sessionState,
                                          const AnsiString& host) {
  if (!hasSession) return "Not connected: not logged in";
  switch (SessionLink(sessionState)) {
    case TqxSessionLink::Connected:
      return "Connected to " + host;
    case TqxSessionLink::Connecting:
      return sessionState == TqxSessionState::Login ? AnsiString("Not connected: logging in")
                                                    : "Not connected: connecting to " + host;
    // Leaves the switch for the return below, which tells a lost connection (Idle) from an ended
    // session.
    case TqxSessionLink::Lost:
      break;
  }
  return sessionState == TqxSessionState::Idle
             ? "Not connected: the connection to " + host + " was lost"
             : AnsiString("Not connected: the session has ended");
}

AnsiString TMainFormModel::PopupTitle(const AnsiString& fromUser, const AnsiString& toUser,
                                      const AnsiString& currentUserAtDomain) {
  // Both names are compared with their domain part; a message to any other addressee counts as a
  // broadcast.
  if (zb::SameText(toUser, currentUserAtDomain)) return "Message from " + fromUser;
  return "Broadcast message from " + fromUser;
}

bool TMainFormModel::CloseQuery() {
  if (!AskCommitPendingChanges()) return false;
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  if (!queue) return true;
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  AnsiString user = account ? account->GetUserName() : AnsiString();
  // A proxy means the queue runs elsewhere and its tasks outlive this window, so only print jobs
  // are at stake. Otherwise the tasks run in this process and end with it.
  if (Mainboard()->ModuleRegister()->CheckProxyModule(queue)) {
    bool printJobs = false;
    try {
      Ref<zb::IzbListOfValues> list = queue->GetUserTaskInfoList();
      for (int32_t i = 0; list && i < list->GetCount() && !printJobs; ++i) {
        Ref<IqxTaskInfo> info = zb::As<IqxTaskInfo>(list->GetItem(i)->GetValue().AsInterface());
        // Tasks in state 3 and tasks of other users do not count.
        if (!info || info->GetState() == 3 || !zb::SameText(info->GetUser(), user)) continue;
        AnsiString type = info->GetTaskType();
        printJobs = type == "Task Run Report" || type == "Task Process Payrolls";
      }
    } catch (const std::exception& e) {
      QxShowError(e.what());
      // A queue that cannot be read must not keep the window open: the error is shown and closing
      // goes on.
      return true;
    }
    if (!printJobs) return true;
    return MainFormAskTwice(
        "You have tasks in a queue which may be required to print through your workstation. If "
        "you close Quintara, you will have to reprint them manually. Do you still want to exit?",
        "Are you sure you want to exit and lose your print jobs?");
  }
  int32_t running = 0;
  try {
    Ref<zb::IzbListOfValues> status = queue->GetUserTaskStatus();
    // Other users' tasks count too, since closing ends them as well.
    running = status->GetValue("UserActiveTasks").AsInteger() +
              status->GetValue("OtherActiveTasks").AsInteger();
  } catch (const std::exception& e) {
    QxShowError(e.what());
    return true;
  }
  if (running == 0) return true;
  return MainFormAskTwice(
      "You have tasks in a queue running on this local machine.If you close Quintara, you will "
      "terminate execution of all these tasks. Do you still want to exit?",
      "Are you sure you want to terminate all running tasks?");
}

void TMainFormModel::Close() {
  StartWait("", 0);
  // Ends the wait level even when leaving the package raises. The empty GUID below means no
  // package; one that refuses stays active.
  zb::Defer end([] { EndWait(); });
  OpenPackageScreen("", "", "");
}

AnsiString TMainFormModel::RecorderHint(bool recording, const AnsiString& recordFile) {
  if (!recording) return "Client requests recorder";
  return "STOP recording (" + recordFile + ")";
}

void TMainFormModel::ToggleRecorder(IqxTrafficRecorder& recorder) {
  Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  if (recorder.GetRecording()) {
    if (!dialogs->Confirmation("Do you want to STOP client requests recording?", false)) return;
    recorder.StopRecording();
    QxShowMessage("Client requests recording has stopped.\rRecord file: " +
                  recorder.GetRecordFile());
    return;
  }
  if (!dialogs->Confirmation("Do you want to START client requests recording?", false)) return;
  zb::TzbFileDialog d;
  d.Title = "New Client Requests file";
  d.Filter = "DAT files (*.dat)|*.dat";
  // Proposes the recorder's last file, or a default name when it has none.
  d.FileName = recorder.GetRecordFile().empty() ? AnsiString("QxClientRequests.dat")
                                                : recorder.GetRecordFile();
  // Cancelling the file dialog leaves the recorder untouched.
  if (!dialogs->SaveFile(d)) return;
  recorder.StartRecording(d.FileName);
  QxShowMessage("Client requests recording has started!");
}

}  // namespace qx
