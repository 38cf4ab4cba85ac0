/*
 * Builds the main window and turns posted events, tab clicks and Alt+letter keys into calls on the
 * model. The Post* methods queue events that event() takes up on the main thread, where they
 * refresh the status bar, show messages, open screens or pass notices on to the shown screen. A
 * tab choice passes the model's guard first and then opens a screen or pops up a menu. The tab
 * buttons, the cached menus and the model's tabs share one index, so LoadScreenPackages rebuilds
 * them together.
 */
#include "gui/forms/main_package_form.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "classlib/util/basic_utils.h"
#include "classlib/util/text_utils.h"
#include "client/tcp_client.h"
#include "data/tables/dd_database.h"
#include "data/utils/message_dialog.h"
#include "data/views/custom_views.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "gui/forms/queue_view_form.h"
#include "gui/utils/edit_actions.h"
#include "platform/process.h"
#include "transport/transport_exceptions.h"
#include "widgets/minimum_size.h"
#include "widgets/qt_text.h"
#include "widgets/zb_controls.h"

namespace qx {

// Stands outside the unnamed namespace because the header declares it for pendingUpdate_. Its info
// stays writable: a later update may overwrite it while the event is still queued.
class TMainFormWaitEvent : public QEvent {
 public:
  explicit TMainFormWaitEvent(TqxWaitObjectOperInfo info)
      : QEvent(kWaitOperationEvent), info(std::move(info)) {}
  TqxWaitObjectOperInfo info;
};

namespace {

// The task-queue panel's design width, in pixels; a longer text widens it.
constexpr int kQueuePanelWidth = 350;

class TMainFormPopupEvent : public QEvent {
 public:
  TMainFormPopupEvent(AnsiString text, AnsiString from, AnsiString to)
      : QEvent(kPopupMessageEvent),
        text(std::move(text)),
        from(std::move(from)),
        to(std::move(to)) {}
  AnsiString text, from, to;
};

class TMainFormErrorEvent : public QEvent {
 public:
  explicit TMainFormErrorEvent(AnsiString text)
      : QEvent(kPostedErrorEvent), text(std::move(text)) {}
  AnsiString text;
};

// The static is built on first use, so sources can be set before a window exists and do not depend
// on the order in which static objects are initialised.
TMainFormSources& MainFormSourcesSlot() {
  static TMainFormSources sources;
  return sources;
}

// The bureau's ERROR_SCREEN ("" without a row).
AnsiString ReadBureauErrorScreen() {
  Ref<TddTable> table = GetTableClassByName("SB").Create(nullptr);
  RemoteServerDataModule::OpenDataSet(static_cast<TqxClientDataSet&>(*table), "ALL");
  AnsiString value = table->Eof() ? AnsiString() : table->FieldByName("ERROR_SCREEN")->AsString();
  table->Close();
  return value;
}

// Hands a document or address to the desktop's opener: an argument vector, no shell.
void OpenWithDesktop(const AnsiString& target) {
  zb::platform::ChildProcess child;
  zb::platform::SpawnRequest request;
  request.file = "xdg-open";
  request.args = {target};
  request.searchPath = true;
  // A nonzero result is treated as an errno value. The exception covers the start alone; what the
  // opener does afterwards is not looked at here.
  if (int error = child.Start(request))
    throw zb::Exception("Cannot open \"" + target + "\": " + std::strerror(error));
}

}  // namespace

void SetMainFormSources(TMainFormSources sources) { MainFormSourcesSlot() = std::move(sources); }

TMainPackageForm::TMainPackageForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainPackageForm");
  setWindowTitle("Quintara");
  components_ = zb::TComponent::Create<zb::TComponent>(nullptr);
  components_->SetName("MainPackageForm");
  model_ = std::make_unique<TMainFormModel>(*this);
  model_->captionBase = [this] { return CaptionBase(); };
  model_->openDocument = OpenWithDesktop;
  // The model gets a bare pointer, so components_, which holds the reference, has to be created
  // before this.
  model_->securityOwner = components_.get();
  model_->applySecurity = [this] {
    // The GUI object is looked up at each call instead of being kept; when there is none, the call
    // does nothing.
    if (Ref<IqxQuintaraGUI> gui = ContextQuintaraGUI()) gui->ApplySecurity(components_.get());
  };

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  functionKeyPanel_ = new QWidget(central);
  functionKeyPanel_->setObjectName("FunctionKeyPanel");
  functionKeyPanel_->setFixedWidth(89);
  // A plain child widget does not paint its palette's Window colour by itself; without this the
  // gray set below would not show.
  functionKeyPanel_->setAutoFillBackground(true);
  QPalette gray = functionKeyPanel_->palette();
  gray.setColor(QPalette::Window, Qt::gray);
  functionKeyPanel_->setPalette(gray);
  auto* left = new QVBoxLayout(functionKeyPanel_);
  left->setContentsMargins(2, 2, 2, 2);
  tabColumn_ = new QVBoxLayout;
  tabColumn_->setSpacing(2);
  left->addLayout(tabColumn_);
  left->addStretch();
  sbtnDumpTraffic_ = new QToolButton(functionKeyPanel_);
  sbtnDumpTraffic_->setObjectName("sbtnDumpTraffic");
  sbtnDumpTraffic_->setText("Rec");
  sbtnDumpTraffic_->setCheckable(true);
  sbtnDumpTraffic_->setToolTip("Client requests recorder");
  sbtnDumpTraffic_->setVisible(FrameworkDebugModeOn());
  sbtnTipOfTheDay_ = new QToolButton(functionKeyPanel_);
  sbtnTipOfTheDay_->setObjectName("sbtnTipOfTheDay");
  sbtnTipOfTheDay_->setText("Tip");
  sbtnTipOfTheDay_->setToolTip("Show Tip of the Day");
  left->addWidget(sbtnTipOfTheDay_);
  btnHelp_ = new QPushButton("&Help", functionKeyPanel_);
  btnHelp_->setObjectName("btnHelp");
  btnExit_ = new QPushButton("E&xit", functionKeyPanel_);
  btnExit_->setObjectName("btnExit");
  left->addWidget(sbtnDumpTraffic_);
  left->addWidget(btnHelp_);
  left->addWidget(btnExit_);
  row->addWidget(functionKeyPanel_);
  workPanel_ = zb::TZBPanel::Make<zb::TZBPanel>(components_.get(), "MainWorkPanel", central);
  QWidget* work = workPanel_->Widget();
  auto* workLayout = new QVBoxLayout(work);
  // The logo is a child of the work panel's own widget, the same place where packages put their
  // screens, which is why ShownScreen has to pass over it.
  logo_ = new QLabel("Quintara", work);
  logo_->setObjectName("Logo");
  logo_->setAlignment(Qt::AlignCenter);
  QFont logoFont = logo_->font();
  logoFont.setPointSize(28);
  logoFont.setBold(true);
  logo_->setFont(logoFont);
  workLayout->addWidget(logo_);
  row->addWidget(work, 1);
  setCentralWidget(central);

  QStatusBar* bar = statusBar();
  viewButton_ = new QPushButton("View", bar);
  viewButton_->setObjectName("StatusBarView");
  viewButton_->setFixedWidth(50);
  queuePanel_ = new QLabel(bar);
  queuePanel_->setFixedWidth(kQueuePanelWidth);
  queuePanel_->setTextFormat(Qt::PlainText);
  userPanel_ = new QLabel(bar);
  userPanel_->setFixedWidth(150);
  userPanel_->setTextFormat(Qt::PlainText);
  connectionPanel_ = new QLabel(bar);
  connectionPanel_->setFixedWidth(22);
  sparePanel_ = new QLabel(bar);
  sparePanel_->setFixedWidth(200);
  // The casts give the braced list a single element type, which the loop needs to deduce it. The
  // order of the list is the order of the panels from left to right.
  for (QWidget* w : {static_cast<QWidget*>(viewButton_), static_cast<QWidget*>(queuePanel_),
                     static_cast<QWidget*>(userPanel_), static_cast<QWidget*>(connectionPanel_),
                     static_cast<QWidget*>(sparePanel_)})
    bar->addWidget(w);
  FitMinimumSize();

  connect(viewButton_, &QPushButton::clicked, this, [this] { ShowQueueView(); });
  connect(sbtnTipOfTheDay_, &QToolButton::clicked, this, [this] { ShowTipOfTheDay(); });
  connect(btnExit_, &QPushButton::clicked, this, [this] { close(); });
  connect(btnHelp_, &QPushButton::clicked, this, [this] { OpenHelp(); });
  // The click has already flipped the checkable button. Whatever happens to the toggle, the button
  // and its hint are then set again from the recorder's real state, so a failed toggle or a
  // missing recorder does not leave a false check mark. setChecked does not emit clicked, so the
  // handler is not entered again.
  connect(sbtnDumpTraffic_, &QToolButton::clicked, this, [this] {
    Ref<IqxTrafficRecorder> recorder =
        zb::Supports<IqxTrafficRecorder>(MainboardHeldService<IqxTCPClient>());
    if (recorder) {
      try {
        TMainFormModel::ToggleRecorder(*recorder);
      } catch (const std::exception& e) {
        QxShowError(e.what());
      }
    }
    sbtnDumpTraffic_->setChecked(recorder && recorder->GetRecording());
    sbtnDumpTraffic_->setToolTip(zb::ToQString(
        TMainFormModel::RecorderHint(recorder && recorder->GetRecording(),
                                     recorder ? recorder->GetRecordFile() : AnsiString())));
  });

  // The bureau's choice whether error dialogs offer a screenshot, kept per user. Without the
  // table (no bureau database yet) the last choice stays.
  const TMainFormSources& sources = MainFormSourcesSlot();
  if (Ref<zb::IzbSettings> settings = MainboardAppSettings()) {
    try {
      AnsiString errorScreen =
          sources.errorScreen ? sources.errorScreen() : ReadBureauErrorScreen();
      // Exactly "Y" turns the setting on; another text, or the empty one from a table without
      // rows, turns it off. An exception while reading skips this line.
      settings->SetBoolean("Settings\\SendErrorScreen", errorScreen == "Y");
    } catch (const std::exception&) {
    }
  }
  tipOfTheDay_ = new TTipOfTheDay(sources.tips ? sources.tips() : DefaultTipSources(), this);
  helpFolder_ = (sources.helpFolder ? zb::ToQString(sources.helpFolder())
                                    : QCoreApplication::applicationDirPath()) +
                "/";
  AddScreenShotHotKey(this);

  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  bool demo = false;
  // The demo check is decoration for the user panel: if it fails, demo stays false and the window
  // still opens.
  try {
    Ref<IqxDomainInfo> domain = context ? context->GetDomainInfo() : nullptr;
    demo = domain && domain->CheckDemoDomain();
  } catch (...) {
  }
  userPanel_->setText(zb::ToQString(
      TMainFormModel::UserPanelText(account ? account->GetUserName() : AnsiString(), demo)));
  resize(1024, 700);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window in the area left free by the desktop's bars. With a 1920 x 1040 area at
    // 0,0 the position is (1920 - 1024) / 2 = 448 and (1040 - 700) / 2 = 170. On an area 1000 wide
    // the result would be -12, which becomes 0 so that the left edge stays reachable.
    QRect area = screen->availableGeometry();
    move(std::max(area.left() + (area.width() - width()) / 2, 0),
         std::max(area.top() + (area.height() - height()) / 2, 0));
  }
  // CaptionBase reads title_, so the title must be settled before the caption is built from it.
  title_ = zb::FromQString(QApplication::applicationDisplayName());
  if (title_.empty()) title_ = "Quintara";
  setWindowTitle(zb::ToQString(CaptionBase()));
  // Posted and not called: the first refresh runs from the event loop after construction, so an
  // error in it reaches the handler in event() instead of ending the constructor.
  PostStatusRefresh();
}

// Lets the work panel go before the component root it was made under, while the Qt widgets still
// exist; the base class deletes the child widgets only after this body. The menus have no Qt
// parent, so tabMenus_ is what frees them.
TMainPackageForm::~TMainPackageForm() {
  tabMenus_.clear();
  workPanel_ = nullptr;
  components_ = nullptr;
}

// Without a client the host stays empty and the caption is made from the title and version.
AnsiString TMainPackageForm::CaptionBase() {
  AnsiString host;
  if (Ref<IqxTCPClient> client = MainboardHeldService<IqxTCPClient>())
    host = client->LastGoodHost();
  return TMainFormModel::MakeMainCaption(title_, zb::AppVersion(), host);
}

// postEvent may be called from any thread and takes ownership of the event: Qt deletes it after
// delivery, or together with the window if it was never delivered. The other Post* methods rely on
// the same rule.
void TMainPackageForm::PostStatusRefresh() {
  QCoreApplication::postEvent(this, new QEvent(kStatusRefreshEvent));
}
void TMainPackageForm::PostCaptionRefresh() {
  QCoreApplication::postEvent(this, new QEvent(kCaptionRefreshEvent));
}
// The event holds its own reference, so the notice outlives the caller until the main thread has
// handled it.
void TMainPackageForm::PostPackageNotice(const Ref<IqxGlobalFlagInfo>& info, int32_t operation) {
  QCoreApplication::postEvent(this, new TPackageNoticeEvent(info, operation));
}
void TMainPackageForm::PostPopupMessage(const AnsiString& text, const AnsiString& fromUser,
                                        const AnsiString& toUser) {
  QCoreApplication::postEvent(this, new TMainFormPopupEvent(text, fromUser, toUser));
}
void TMainPackageForm::PostError(const AnsiString& text) {
  QCoreApplication::postEvent(this, new TMainFormErrorEvent(text));
}
void TMainPackageForm::PostOpenCaptionPath(const AnsiString& path) {
  QCoreApplication::postEvent(this, new TOpenCaptionPathEvent(path));
}

QWidget* TMainPackageForm::ShownScreen() const {
  if (!workPanel_) return nullptr;
  // The children also include the panel's layout, which is no widget; the cast filters it out.
  // Visibility is not tested, so a hidden screen counts as well.
  for (QObject* child : workPanel_->Widget()->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w != logo_) return w;
  return nullptr;
}

void TMainPackageForm::PostWaitOperation(const TqxWaitObjectOperInfo& info) {
  std::lock_guard<std::mutex> lock(waitPostMutex_);
  // An update while the previous update still waits in the queue replaces its values: the
  // main thread shows only the latest progress of a level, and a fast worker cannot flood
  // the queue. Starts and ends are always posted, so the order of levels is kept.
  if (info.Operation == 1 && pendingUpdate_) {
    pendingUpdate_->info = info;
    return;
  }
  auto* event = new TMainFormWaitEvent(info);
  // After a start or an end the pointer is null, so the next update becomes a new event behind it.
  // Were the old pointer kept, that update would be written into an event queued before the start
  // or end. Three updates in a row with nothing dispatched between them leave one event with the
  // third one's values.
  pendingUpdate_ = info.Operation == 1 ? event : nullptr;
  // Posting while the lock is held keeps the queue in the same order as the changes to
  // pendingUpdate_. It cannot block on itself, since postEvent only queues and does not run the
  // handler.
  QCoreApplication::postEvent(this, event);
}

// Exceptions must not travel through Qt's event loop, so standard ones end here in the error box
// and the event counts as handled. Event types not listed go on to the base class.
bool TMainPackageForm::event(QEvent* e) {
  try {
    switch (int(e->type())) {
      case kStatusRefreshEvent:
        RefreshStatus();
        return true;
      case kTipOfTheDayEvent:
        ShowTipOfTheDay();
        return true;
      case kCaptionRefreshEvent:
        SetCaption(TMainFormModel::RebuildCaption(Caption(), CaptionBase()));
        RefreshConnectionIcon();
        return true;
      case kPackageNoticeEvent: {
        // The event (and with it the notice's reference) goes when this returns.
        auto* notice = static_cast<TPackageNoticeEvent*>(e);
        if (QWidget* screen = ShownScreen()) {
          // sendEvent delivers before it returns and does not take ownership, so this copy can
          // live on the stack. Without a shown screen the notice is dropped.
          TPackageNoticeEvent forwarded(notice->info, notice->operation);
          QCoreApplication::sendEvent(screen, &forwarded);
        }
        return true;
      }
      case kOpenCaptionPathEvent: {
        const AnsiString path = static_cast<TOpenCaptionPathEvent*>(e)->path;
        // The screen is looked up after the opening, because the opening may have changed which
        // one is shown. The path is posted to it, so it arrives once this handler has returned. A
        // result other than 1 ends the request here.
        if (model_->OpenByCaptionPath(path) == 1)
          if (QWidget* screen = ShownScreen())
            QCoreApplication::postEvent(screen, new TOpenCaptionPathEvent(path));
        return true;
      }
      case kPostedErrorEvent:
        QxShowError(static_cast<TMainFormErrorEvent*>(e)->text);
        return true;
      case kPopupMessageEvent: {
        auto* p = static_cast<TMainFormPopupEvent*>(e);
        ShowPopup(p->text, p->from, p->to);
        return true;
      }
      case kWaitOperationEvent: {
        TqxWaitObjectOperInfo info;
        {
          std::lock_guard<std::mutex> lock(waitPostMutex_);
          auto* wait = static_cast<TMainFormWaitEvent*>(e);
          // Qt deletes the event after this handler, so the pointer must be cleared first or a
          // later update would write into freed memory. The comparison matters: with update A, an
          // end and update B queued, delivering A must leave the pointer on B.
          if (wait == pendingUpdate_) pendingUpdate_ = nullptr;
          info = wait->info;
        }
        // Dispatched after the inner block has released the lock. The mutex is not recursive, so a
        // dispatch that posts another wait operation on this thread would otherwise lock up.
        if (Ref<TqxQuintaraGUI> gui = QuintaraGUIInstance()) gui->DispatchWaitOperation(info);
        return true;
      }
      default:
        break;
    }
  } catch (const std::exception& error) {
    QxShowError(error.what());
    return true;
  }
  return QMainWindow::event(e);
}

// Without a task queue the panels keep what they showed. A failing status request throws out of
// here, and the caller decides whether it is shown: event() shows it, ShowQueueView holds back
// connection errors.
void TMainPackageForm::RefreshStatus() {
  Ref<IqxTaskQueue> queue = MainboardTaskQueue();
  if (!queue) return;
  Ref<zb::IzbListOfValues> status = queue->GetUserTaskStatus();
  queueText_ = TMainFormModel::QueuePanelText(status->GetValue("UserActiveTasks").AsInteger(),
                                              status->GetValue("UserFinishedTasks").AsInteger(),
                                              status->GetValue("UserNotSeenTasks").AsInteger());
  bool bold = false;
  // Also sets bold through its reference parameter, so it has to run before the font is chosen.
  // The width below is then measured with that same font, as bold text takes more room.
  AnsiString drawn = TMainFormModel::QueuePanelDrawText(queueText_, bold);
  QFont font = queuePanel_->font();
  font.setBold(bold);
  queuePanel_->setFont(font);
  queuePanel_->setText(zb::ToQString(drawn));
  // The panel keeps its design width and grows with its text, so no count is cut off.
  const int textWidth = QFontMetrics(font).horizontalAdvance(queuePanel_->text()) +
                        2 * queuePanel_->margin() + 2 * queuePanel_->frameWidth() + 6;
  // With no margin or frame, a text 380 pixels wide gives 380 + 6 = 386 and the panel grows to
  // that; one of 200 gives 206 and the panel stays at 350. Starting from the constant each time
  // lets the panel shrink again after a long text.
  queuePanel_->setFixedWidth(std::max(kQueuePanelWidth, textWidth));
  FitMinimumSize();
  RefreshConnectionIcon();
}

void TMainPackageForm::FitMinimumSize() {
  // Never narrower than the status bar's panels side by side, so that no text is drawn
  // over another.
  if (QLayout* panels = statusBar()->layout()) panels->activate();
  // expandedTo takes the larger value per dimension: a status bar needing 900 gives 900 x 600, one
  // needing 780 gives 800 x 600. The height of 0 leaves the 600 untouched.
  setMinimumSize(QSize(800, 600).expandedTo(QSize(statusBar()->minimumSizeHint().width(), 0)));
}

// A missing client or session is drawn like a lost connection. This reads local objects and does
// not ask the task queue, so ShowQueueView can call it after a failed refresh.
void TMainPackageForm::RefreshConnectionIcon() {
  Ref<IqxTCPClient> client = MainboardHeldService<IqxTCPClient>();
  Ref<IqxSession> session = client ? TMainFormModel::ShownSession(*client) : nullptr;
  TConnectionIcon icon = TMainFormModel::ConnectionIcon(
      session && SessionLink(session->GetState()) == TqxSessionLink::Connected,
      session ? session->GetEncryptionType() : 0);
  QStyle::StandardPixmap pixmap = icon == TConnectionIcon::Lock ? QStyle::SP_DialogApplyButton
                                  : icon == TConnectionIcon::Connected ? QStyle::SP_DialogYesButton
                                                                       : QStyle::SP_DialogNoButton;
  connectionPanel_->setPixmap(style()->standardIcon(pixmap).pixmap(16, 16));
  AnsiString host = client ? client->LastGoodHost() : AnsiString();
  // As long as no host is recorded as good, the hint names the host the client is set to.
  if (host.empty() && client) host = client->GetHost();
  connectionPanel_->setToolTip(zb::ToQString(TMainFormModel::ConnectionHint(
      session != nullptr, session ? session->GetState() : TqxSessionState::Idle, host)));
}

void TMainPackageForm::ShowPopup(const AnsiString& text, const AnsiString& fromUser,
                                 const AnsiString& toUser) {
  AnsiString me;
  if (Ref<IqxContext> context = Context())
    if (Ref<IqxUserAccount> account = context->GetUserAccount())
      me = zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain());
  lastPopupTitle_ = TMainFormModel::PopupTitle(fromUser, toUser, me);
  QMessageBox box(this);
  // The text comes from the message's sender; as plain text, tags in it are shown literally and
  // not interpreted as formatting.
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(zb::ToQString(lastPopupTitle_));
  box.setText(zb::ToQString(text));
  box.setStandardButtons(QMessageBox::Ok);
  // BeginModal and EndModal must stay paired around exec. The box runs an event loop of its own,
  // so posted events are still handled by this window while it is open.
  Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  dialogs->BeginModal();
  box.exec();
  dialogs->EndModal();
}

void TMainPackageForm::LoadScreenPackages() {
  // deleteLater keeps a button alive until control is back in the event loop, so a reload started
  // from a button's own click does not destroy the button under its handler.
  for (QToolButton* b : tabButtons_) b->deleteLater();
  tabButtons_.clear();
  // The cached menus' actions hold item numbers of the old load and must go before the model loads
  // new ones. With currentTab_ at -1, the first click on a tab then counts as a change.
  tabMenus_.clear();
  currentTab_ = -1;
  model_->LoadScreenPackages();
  const std::vector<TPackageTab>& tabs = model_->Menus().Tabs();
  // The entries start out null; TabMenu fills one when it is first asked for.
  tabMenus_.resize(tabs.size());
  for (size_t i = 0; i < tabs.size(); ++i) {
    auto* b = new QToolButton(functionKeyPanel_);
    b->setObjectName("Tab" + QString::number(i));
    b->setText(zb::ToQString(tabs[i].Caption));
    b->setCheckable(true);
    b->setFixedSize(85, 22);
    b->setAutoRaise(false);
    connect(b, &QToolButton::clicked, this, [this, i] { TabClicked(int32_t(i)); });
    tabColumn_->addWidget(b);
    tabButtons_.push_back(b);
  }
}

void TMainPackageForm::SelectTab(int32_t tab) {
  currentTab_ = tab;
  // setChecked does not emit clicked, so this cannot lead back into TabClicked. A tab of -1
  // unchecks the whole column.
  for (size_t i = 0; i < tabButtons_.size(); ++i) tabButtons_[i]->setChecked(int32_t(i) == tab);
}

void TMainPackageForm::TabClicked(int32_t tab) {
  bool changed = tab != currentTab_;
  // The click has already changed the button's check mark. When the model refuses the change,
  // selecting the old tab again undoes that. A click on the current tab skips the guard, and
  // SelectTab below restores the mark that the click removed.
  if (changed && !model_->TabChanging(tab)) {
    SelectTab(currentTab_);
    return;
  }
  SelectTab(tab);
  ShowPackageMenu(tab, changed);
}

// Walks the node tree recursively. An invisible node is left out with everything below it; a
// visible node with children becomes a submenu, even if its own children are all invisible, and
// one without children becomes an action.
void TMainPackageForm::FillMenu(QMenu& menu, const TPackageMenuNode& node) {
  for (const auto& child : node.Children) {
    if (!child->Visible) continue;
    QString caption = zb::ToQString(child->Caption);
    if (!child->Children.empty()) {
      FillMenu(*menu.addMenu(caption), *child);
      continue;
    }
    QAction* action = menu.addAction(caption);
    // The action outlives this call, so the handler captures the item number by value and not the
    // node.
    int32_t item = child->Item;
    if (child->Default) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
    connect(action, &QAction::triggered, this, [this, item] {
      update();
      try {
        model_->OpenItem(item);
      } catch (const std::exception& e) {
        QxShowError(e.what());
      }
    });
  }
}

// Builds the menu once and keeps it until the next LoadScreenPackages, so captions and visibility
// are those read at the first request. An index out of range or a tab without a menu gives null.
QMenu* TMainPackageForm::TabMenu(int32_t tab) {
  if (tab < 0 || size_t(tab) >= tabMenus_.size()) return nullptr;
  const TPackageTab& t = model_->Menus().Tabs()[size_t(tab)];
  if (!t.Menu) return nullptr;
  if (!tabMenus_[size_t(tab)]) {
    tabMenus_[size_t(tab)] = std::make_unique<QMenu>();
    FillMenu(*tabMenus_[size_t(tab)], *t.Menu);
  }
  return tabMenus_[size_t(tab)].get();
}

// Tries three outcomes in order: a tab whose item names a screen class opens it directly; a newly
// chosen tab opens its menu's default item; otherwise the menu pops up. So the first click on a
// tab may open its default screen, and a second click shows the menu.
void TMainPackageForm::ShowPackageMenu(int32_t tab, bool changed) {
  if (tab < 0 || size_t(tab) >= model_->Menus().Tabs().size()) return;
  const TPackageTab& t = model_->Menus().Tabs()[size_t(tab)];
  const TControlItem& item = model_->Menus().Items()[size_t(t.Item)];
  if (!item.ScreenClass.empty()) {
    model_->OpenItem(t.Item);
    return;
  }
  QMenu* menu = TabMenu(tab);
  if (!menu) return;
  if (changed && t.Menu) {
    for (const auto& child : t.Menu->Children)
      if (child->Default && child->Item >= 0) {
        model_->OpenItem(child->Item);
        return;
      }
  }
  QToolButton* b = tabButtons_[size_t(tab)];
  // The point (width, 0) is the button's top right corner, so the menu opens beside the column.
  // popup returns at once, which is why the menu must live on in tabMenus_.
  menu->popup(b->mapToGlobal(QPoint(b->width(), 0)));
}

void TMainPackageForm::ShowQueueView() {
  TTQueueViewForm view(this);
  view.setWindowState(Qt::WindowMaximized);
  Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  dialogs->BeginModal();
  view.exec();
  dialogs->EndModal();
  // The counts follow what the view changed. The refresh is the window's own, not the
  // user's: without the server the counts stay as they were (the connection icon shows
  // why), so closing the view raises no connection error. Any other error is shown.
  try {
    // Called directly and not posted, since an error from a posted refresh would surface in
    // event() and be shown there.
    RefreshStatus();
  } catch (const EqxTransport&) {
    RefreshConnectionIcon();
  } catch (const EzbSocketError&) {
    RefreshConnectionIcon();
  }
}

void TMainPackageForm::ShowTipOfTheDay() {
  // Without tips the dialog would show its heading alone: it stays closed, and the button
  // says why.
  if (!tipOfTheDay_->HasTips()) {
    sbtnTipOfTheDay_->setToolTip("No tips of the day");
    sbtnTipOfTheDay_->setEnabled(false);
    return;
  }
  Ref<zb::IzbDialogService> dialogs = zb::DialogService();
  dialogs->BeginModal();
  tipOfTheDay_->exec();
  dialogs->EndModal();
}

void TMainPackageForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Qt sends a show event again when the window reappears after being hidden; the flag limits the
  // startup tip to the first one. The tip is posted so that its modal loop does not run inside
  // this handler.
  if (shown_) return;
  shown_ = true;
  if (tipOfTheDay_->ShowTipsAtStartup())
    QCoreApplication::postEvent(this, new QEvent(kTipOfTheDayEvent));
}

void TMainPackageForm::OpenHelp() {
  const QString& folder = helpFolder_;
  // Remotehelp.chm wins when it exists; otherwise the fallback name is taken unchecked, and the
  // test below decides whether it can be opened.
  QString file = QFileInfo::exists(folder + "Remotehelp.chm") ? folder + "Remotehelp.chm"
                                                              : folder + "Quilhelp.chm";
  const AnsiString failed = "The help file \"" + zb::FromQString(QDir::toNativeSeparators(file)) +
                            "\" could not be opened.";
  if (!QFileInfo::exists(file)) {
    QxShowMessage(failed);
    return;
  }
  // Shared with the timer's handler below, which keeps the process object alive after this method
  // returns and releases it when the timer is deleted.
  auto opener = std::make_shared<zb::platform::ChildProcess>();
  zb::platform::SpawnRequest request;
  request.file = "xdg-open";
  request.args = {zb::FromQString(file)};
  request.searchPath = true;
  if (opener->Start(request) != 0) {
    QxShowMessage(failed);
    return;
  }
  // The opener may run as long as the viewer it starts: its end is looked for from the event
  // loop, and an exit code other than 0 (2: no such file, 3: no viewer, ...) is reported.
  auto* watch = new QTimer(this);
  watch->setObjectName("helpOpenerWatch");
  watch->setInterval(100);
  connect(watch, &QTimer::timeout, this, [watch, opener, failed] {
    // A wait of 0 only asks whether the opener has ended, so the window stays responsive between
    // checks.
    if (!opener->Wait(0)) return;
    // Stopped before the message: if that runs an event loop of its own, the timer could otherwise
    // fire again and report the same failure twice. Being a child of the window, the timer also
    // ends with it.
    watch->stop();
    watch->deleteLater();
    if (opener->ExitCode() != 0) QxShowMessage(failed);
  });
  watch->start();
}

// Borrowed: the form keeps the reference. It is null until the constructor has made the panel and
// again once the destructor has let it go.
zb::TComponent* TMainPackageForm::WorkPanel() { return workPanel_.get(); }

void TMainPackageForm::ShowLogo() { logo_->show(); }

AnsiString TMainPackageForm::Caption() { return zb::FromQString(windowTitle()); }

void TMainPackageForm::SetCaption(const AnsiString& caption) {
  setWindowTitle(zb::ToQString(caption));
}

void TMainPackageForm::keyPressEvent(QKeyEvent* e) {
  if ((e->modifiers() & Qt::AltModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
    // The key codes from A to Z are consecutive, so Alt+C gives 'A' + 2 = 'C'. A letter without a
    // tab goes on to the base class; a match takes the same guarded path as a mouse click.
    int32_t tab = model_->Menus().TabForAltLetter(char('A' + (e->key() - Qt::Key_A)));
    if (tab >= 0) {
      TabClicked(tab);
      return;
    }
  }
  QMainWindow::keyPressEvent(e);
}

void TMainPackageForm::closeEvent(QCloseEvent* e) {
  if (!closing_ && !model_->CloseQuery()) {
    e->ignore();
    return;
  }
  // Set once the model has agreed, so a further close event does not ask the user again.
  closing_ = true;
  try {
    model_->Close();
    if (Ref<zb::IzbSettings> settings = MainboardAppSettings())
      settings->SetString("RunMaximized", isMaximized() ? "Y" : "N");
  } catch (const std::exception& error) {
    QxShowError(error.what());
  }
  e->accept();
}

void TMainPackageForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  zb::HoldToMinimumSize(*this);
}

}  // namespace qx
