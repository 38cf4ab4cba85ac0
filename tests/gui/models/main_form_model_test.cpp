/*
 * Exercises the logic behind the main window without a real window: its texts, the tabs and menus
 * built from two sample packages, the rights that hide them, the opening of screens and the
 * questions asked on closing. The MainForm fixture joins a TMainFormModel to a logging view and
 * sets the model's hooks before LoadScreenPackages builds the menus. Tests then open items by
 * caption path, screen class or index and compare the view's log and caption with the calls the
 * packages recorded. The closing test puts its own task queue on the board and answers the dialogs
 * from a script.
 */
#include "gui/models/main_form/main_form_model.h"

#include <gtest/gtest.h>

#include <map>

#include "classlib/base/defer.h"
#include "client/client_dispatcher.h"
#include "framework/core/mainboard.h"
#include "framework/security/security_element_component.h"
#include "gui/models/units/menu_atoms.h"
#include "support/classlib/scripted_dialogs.h"
#include "support/framework/framework_fixture.h"
#include "support/gui/models/sample_screen_package.h"
#include "support/gui/models/stub_task_info.h"

namespace qx::test {
namespace {

using MainFormLines = std::vector<std::string>;

// Stands in for the window. Tab selections and the logo go into one log, to which the fixture also
// adds opened documents, so their order can be compared; a caption change is only stored and is
// checked through the field.
class TLoggingMainFormView : public TMainFormView {
 public:
  zb::TComponent* WorkPanel() override { return panel.get(); }
  void ShowLogo() override { log.push_back("logo"); }
  AnsiString Caption() override { return caption; }
  void SetCaption(const AnsiString& c) override { caption = c; }
  int32_t CurrentTab() override { return tab; }
  void SelectTab(int32_t t) override {
    log.push_back("select " + std::to_string(t));
    // The new tab is stored at once, so CurrentTab answers with it as soon as SelectTab returns.
    tab = t;
  }
  Ref<zb::TComponent> panel = zb::TComponent::Create<zb::TComponent>(nullptr);
  // Equal to the fixture's captionBase, so a caption without an open screen reads the same before
  // the first screen and after the last.
  AnsiString caption = "Quintara 1.0.0.0";
  // No tab is current at the start, which is why the first screen opened in a test also logs a
  // selection.
  int32_t tab = -1;
  MainFormLines log;
};

// The menu below a node, one line per item: indented by depth, "-" before a hidden one.
void RenderMainFormMenu(const TPackageMenuNode& node, int depth, MainFormLines& out) {
  for (const auto& child : node.Children) {
    out.push_back(std::string(size_t(depth) * 2, ' ') + (child->Visible ? "" : "-") +
                  child->Caption);
    // The walk goes below hidden nodes too, so a hidden submenu still lists its children, as
    // "-Checks" followed by "  -&Manual check".
    RenderMainFormMenu(*child, depth + 1, out);
  }
}

class MainForm : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    packages = RegisterSampleScreenPackages(*board->ModuleRegister());
    context = manager->CreateThreadContext("alice@dom", "pw1", "", "main form test");
    model = std::make_unique<TMainFormModel>(view);
    // The hook reads refusedTab each time it is called, so a test can set the name and load again
    // without building a new model.
    model->tabAllowed = [this](const AnsiString& name) { return name != refusedTab; };
    model->classRegistered = SampleScreenClass;
    model->captionBase = [] { return AnsiString("Quintara 1.0.0.0"); };
    model->openDocument = [this](const AnsiString& doc) { view.log.push_back("document " + doc); };
    // Loading comes after the hooks because it applies the tab rule while building the menus; a
    // rule changed later shows only after another load.
    model->LoadScreenPackages();
  }
  // Releases in the reverse order of SetUp: the model before the context and the packages it works
  // with, and all of them before the base fixture takes the framework down.
  void TearDown() override {
    model.reset();
    context = nullptr;
    manager->SetThreadContext(nullptr);
    packages = {};
    ContextFixture::TearDown();
  }
  // The tab is named without its ampersand: "Payroll" finds "&Payroll". An unknown tab and a tab
  // without a menu both give an empty list, so an empty result alone does not tell the two apart.
  MainFormLines Menu(const AnsiString& tab) {
    MainFormLines out;
    int32_t t = model->Menus().FindTab(tab);
    if (t >= 0 && model->Menus().Tabs()[size_t(t)].Menu)
      RenderMainFormMenu(*model->Menus().Tabs()[size_t(t)].Menu, 0, out);
    return out;
  }
  // Each line is the caption and the image index, as in "&Employees 0"; the tabs that open a menu
  // in the sample packages carry -1.
  MainFormLines TabCaptions() {
    MainFormLines out;
    for (const TPackageTab& t : model->Menus().Tabs())
      out.push_back(t.Caption + " " + std::to_string(t.ImageIndex));
    return out;
  }

  SampleScreenPackages packages;
  Ref<IqxContext> context;
  TLoggingMainFormView view;
  std::unique_ptr<TMainFormModel> model;
  AnsiString refusedTab;
};

TEST(MainFormTexts, EntryTextsOfEachLevel) {
  // The path has three levels. Levels 1 and 2 are only steps on the way, so their text has the
  // path cut at that level, \xFF in place of the order key, and zeros or nothing for the rest.
  // Level 3 is the entry itself and keeps its own key, GUID, class and numbers; level 4 lies
  // beyond the path and gives no text. The literals are split before a digit because a hex escape
  // would otherwise take that digit in as part of its own value.
  TStrItem e{"\\&Payroll\\Checks\\Manual", "10", "{G}", "TManual", 1, 5};
  struct Case {
    int32_t level;
    std::string text;
  } cases[] = {
      {1,
       "\xFF\x01&Payroll\x01"
       "0\x01\x01"
       "0\x01"
       "0"},
      {2,
       "\xFF\x01&Payroll\\Checks\x01"
       "0\x01\x01"
       "0\x01"
       "0"},
      {3,
       "10\x01&Payroll\\Checks\\Manual\x01{G}\x01TManual\x01"
       "1\x01"
       "5"},
      {4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PackageEntryText(e, c.level), c.text) << c.level;
  EXPECT_EQ(PackageTopLevelName(e), "Payroll");
  // A bar ends the name, so the class written after it does not become part of the top-level name.
  EXPECT_EQ(PackageTopLevelName({"\\&Tools|TToolScreen", "", "", "", 0, 0}), "Tools");
  EXPECT_EQ(CaptionPathText("&Payroll\\Checks\\&Manual"), "Payroll - Checks - Manual");
}

TEST(MainFormTexts, StatusBarCaptionAndPopupTexts) {
  // Total is active plus finished: 3 and 4 give 7. The part about new finished tasks, with its
  // leading star, appears when notSeen is not zero. The star is a mark for drawing: the drawn text
  // drops it and turns bold on instead.
  struct PanelCase {
    int32_t active, finished, notSeen;
    const char* text;
    const char* drawn;
    bool bold;
  } panels[] = {
      {0, 0, 0, "Total: 0  Finished: 0", "Task Queue: Total: 0  Finished: 0", false},
      {3, 4, 2, "* New Finished: 2  Total: 7  Finished: 4",
       "Task Queue: New Finished: 2  Total: 7  Finished: 4", true},
  };
  for (const PanelCase& c : panels) {
    AnsiString text = TMainFormModel::QueuePanelText(c.active, c.finished, c.notSeen);
    EXPECT_EQ(text, c.text);
    // Starts as the opposite of the expected value, so the check fails unless QueuePanelDrawText
    // sets the flag both for bold and for plain text.
    bool bold = !c.bold;
    EXPECT_EQ(TMainFormModel::QueuePanelDrawText(text, bold), c.drawn);
    EXPECT_EQ(bold, c.bold);
  }
  EXPECT_EQ(TMainFormModel::MakeMainCaption("Quintara", "2.1.0.7", ""), "Quintara 2.1.0.7");
  EXPECT_EQ(TMainFormModel::MakeMainCaption("Quintara", "2.1.0.7", "srv:9000"),
            "Quintara 2.1.0.7 [srv:9000]");
  // The old base ends at the first " - "; what follows, further separators included, is kept
  // behind the new base.
  EXPECT_EQ(TMainFormModel::RebuildCaption("Old 1 - Payroll - Checks", "New 2"),
            "New 2 - Payroll - Checks");
  EXPECT_EQ(TMainFormModel::RebuildCaption("Old 1", "New 2"), "New 2");
  EXPECT_EQ(TMainFormModel::UserPanelText("alice", false), " UserID: alice");
  EXPECT_EQ(TMainFormModel::UserPanelText("alice", true), " UserID: alice/demo");
  // The recipient is compared with the account without regard to case, so "ALICE@dom" still counts
  // as a message to alice@dom.
  EXPECT_EQ(TMainFormModel::PopupTitle("bob", "ALICE@dom", "alice@dom"), "Message from bob");
  EXPECT_EQ(TMainFormModel::PopupTitle("bob", "", "alice@dom"), "Broadcast message from bob");
  EXPECT_EQ(TMainFormModel::ConnectionIcon(true, 1), TConnectionIcon::Lock);
  EXPECT_EQ(TMainFormModel::ConnectionIcon(true, 0), TConnectionIcon::Connected);
  // The encryption type matters only while connected; without a connection the icon is the
  // disconnected one whatever the type.
  EXPECT_EQ(TMainFormModel::ConnectionIcon(false, 1), TConnectionIcon::Disconnected);
  // The missing session outranks the state: the first row passes Active and still reads "not
  // logged in".
  struct {
    bool hasSession;
    TqxSessionState state;
    const char* hint;
  } hints[] = {
      {false, TqxSessionState::Active, "Not connected: not logged in"},
      {true, TqxSessionState::Active, "Connected to 10.0.0.7"},
      {true, TqxSessionState::Idle, "Not connected: the connection to 10.0.0.7 was lost"},
      {true, TqxSessionState::Handshake, "Not connected: connecting to 10.0.0.7"},
      {true, TqxSessionState::HandshakeAnswered, "Not connected: connecting to 10.0.0.7"},
      {true, TqxSessionState::Login, "Not connected: logging in"},
      {true, TqxSessionState::Merging, "Not connected: connecting to 10.0.0.7"},
      {true, TqxSessionState::Invalid, "Not connected: the session has ended"},
  };
  for (const auto& h : hints)
    EXPECT_EQ(TMainFormModel::ConnectionHint(h.hasSession, h.state, "10.0.0.7"), h.hint)
        << h.hasSession << " " << int(h.state);
  EXPECT_EQ(TMainFormModel::RecorderHint(false, "x.dat"), "Client requests recorder");
  EXPECT_EQ(TMainFormModel::RecorderHint(true, "x.dat"), "STOP recording (x.dat)");
}

// Every state of a session read once: what the connection icon says of it, and whether the
// requests waiting on it are let go when its only connection goes (a restorable session:
// the lost active one keeps them for its restore). Connecting and letting go go together.
TEST(SessionStates, TheTooltipAndTheWakingOfWaitersReadEachStateAlike) {
  struct Case {
    TqxSessionState state;
    TqxSessionLink link;
    const char* hint;
    bool released;  // its waiters are woken with no answer
  } cases[] = {
      {TqxSessionState::Idle, TqxSessionLink::Lost, "Not connected: the connection to h was lost",
       false},
      {TqxSessionState::Handshake, TqxSessionLink::Connecting, "Not connected: connecting to h",
       true},
      {TqxSessionState::HandshakeAnswered, TqxSessionLink::Connecting,
       "Not connected: connecting to h", true},
      {TqxSessionState::Login, TqxSessionLink::Connecting, "Not connected: logging in", true},
      {TqxSessionState::Active, TqxSessionLink::Connected, "Connected to h", false},
      {TqxSessionState::Merging, TqxSessionLink::Connecting, "Not connected: connecting to h",
       true},
      {TqxSessionState::Invalid, TqxSessionLink::Lost, "Not connected: the session has ended",
       false},
  };
  Ref<TqxClientDatagramDispatcher> dispatcher = zb::Construct<TqxClientDatagramDispatcher>();
  // Closes the dispatcher however the test is left, and before the reference above is released,
  // since locals go in reverse order.
  zb::Defer close([&] { dispatcher->Close(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    EXPECT_EQ(SessionLink(c.state), c.link);
    EXPECT_EQ(TMainFormModel::ConnectionHint(true, c.state, "h"), c.hint);

    // Each state gets its own id, so ConnectionLost can find only the session made in this round.
    const AnsiString id = "S" + std::to_string(int(c.state));
    Ref<IqxSession> session = dispatcher->CreateSession(id);
    TqxSession& impl = SessionImpl(session);
    impl.SetRestorable(true);
    session->SetEncryptionType(1);
    session->SetState(c.state);
    Ref<TqxDatagramResponseHandler> waiter = TqxDatagramResponseHandler::Create(7);
    impl.AddChild(waiter);
    dispatcher->ConnectionLost(id);  // it has no connection left
    // A released waiter has left the session's list of children, so a negative index is the sign
    // of release and the test need not block on the handler.
    const bool released = impl.GetChildrenList()->IndexOf(waiter) < 0;
    EXPECT_EQ(released, c.released);
    // Idle and Invalid both read as Lost and keep the waiter here, as Active does, so release
    // follows Connecting and not merely the absence of a connection.
    EXPECT_EQ(released, c.link == TqxSessionLink::Connecting);
    dispatcher->RemoveSession(session);
  }
}

TEST_F(MainForm, TabsAndNestedMenusLevelByLevel) {
  // These calls come from the load in SetUp: reading the entries is bracketed by begin and end,
  // and nothing is activated or opened yet.
  EXPECT_EQ(packages.a->calls, (MainFormLines{"begin", "end"}));
  ASSERT_EQ(model->Entries().size(), 8u);
  EXPECT_EQ(model->Entries()[0].Path, "\\&Payroll\\Checks\\&Manual check");
  EXPECT_EQ(model->Entries()[0].ScreenClass, "TManualCheckScreen");
  EXPECT_EQ(model->Entries()[7].OrderKey, "\xFF");
  EXPECT_EQ(TabCaptions(), (MainFormLines{"&Employees 0", "&Payroll -1", "&Reports -1"}));
  // Two packages share "&Payroll"; the empty entry is hidden; a deep item shows its way.
  EXPECT_EQ(Menu("Payroll"),
            (MainFormLines{"&Imports", "&Batches", "Checks", "  &Manual check", "  &Void check"}));
  EXPECT_EQ(Menu("Reports"),
            (MainFormLines{"Read me", "-Unfinished", "Quarterly", "  Forms", "    &941"}));
  const std::vector<TControlItem>& items = model->Menus().Items();
  ASSERT_EQ(items.size(), 9u);
  // Caption paths in the items keep their ampersands. Neighbours in one menu may belong to
  // different packages: Imports comes from package B and Batches from package A, so the package
  // has to be looked up for each item and not for each tab.
  EXPECT_EQ(items[3].CaptionPath, "&Payroll\\&Imports");
  EXPECT_EQ(items[3].PackageGUID, kSamplePackageB.ToString());
  EXPECT_EQ(items[4].PackageGUID, kSamplePackageA.ToString());
  // The letter after the ampersand is matched without regard to case: 'r' finds "&Reports" at
  // index 2. A letter no tab uses gives -1.
  EXPECT_EQ(model->Menus().TabForAltLetter('r'), 2);
  EXPECT_EQ(model->Menus().TabForAltLetter('x'), -1);

  // A tab whose menu element is "N" is not created.
  refusedTab = "Reports";
  model->LoadScreenPackages();
  EXPECT_EQ(TabCaptions(), (MainFormLines{"&Employees 0", "&Payroll -1"}));
  // The items of a refused tab go with it: nine become six.
  EXPECT_EQ(model->Menus().Items().size(), 6u);
}

// Menu atoms and screen elements: a state table stands for the account's rights and is
// applied the way the GUI module applies them (a blank or a missing tag is "N").
TEST_F(MainForm, MenuAtomsAndScreenElementsGateTabsAndEntries) {
  Ref<zb::TComponent> window = zb::TComponent::Create<zb::TComponent>(nullptr);
  std::map<std::string, std::string> states;
  // A lambda cannot call itself by name, so it receives itself as the first argument and uses that
  // to walk the whole component tree.
  auto apply = [&](auto&& self, zb::TComponent* c) -> void {
    if (auto* e = dynamic_cast<TqxSecElement*>(c)) {
      auto it = states.find(e->GetElementTypeCode() + ":" + e->ElementTag());
      e->SetElementState(it == states.end() || it->second == " " ? "N" : it->second);
    }
    for (int32_t i = 0; i < c->ComponentCount(); ++i) self(self, c->Components(i));
  };
  // This model has no tabAllowed hook, unlike the fixture's, so the security elements kept under
  // window decide what shows.
  auto secured = std::make_unique<TMainFormModel>(view);
  secured->securityOwner = window.get();
  secured->classRegistered = SampleScreenClass;
  secured->applySecurity = [&] { apply(apply, window.get()); };
  // The lookup creates a missing atom, so it must not run before the atoms under window have been
  // counted.
  auto elementsOf = [&](const char* menu) {
    MainFormLines out;
    zb::TComponent* atom = FindOrCreateMenuAtom(menu, *window);
    for (int32_t i = 0; i < atom->ComponentCount(); ++i) {
      auto* e = dynamic_cast<TqxSecElement*>(atom->Components(i));
      out.push_back(e->GetElementTypeCode() + ":" + e->ElementTag() + " " +
                    std::to_string(e->Tag()));
    }
    return out;
  };
  struct Case {
    std::map<std::string, std::string> states;
    MainFormLines tabs;
    MainFormLines payrollMenu;
  } cases[] = {
      // Every menu and screen allowed.
      {{{"M:Payroll", "Y"},
        {"M:Reports", "Y"},
        {"M:Employees", "Y"},
        {"S:TManualCheckScreen", "Y"},
        {"S:TVoidCheckScreen", "Y"},
        {"S:TBatchScreen", "Y"},
        {"S:TImportScreen", "Y"},
        {"S:TEmployeeScreen", "Y"},
        {"S:TForm941Screen", "Y"}},
       {"&Employees 0", "&Payroll -1", "&Reports -1"},
       {"&Imports", "&Batches", "Checks", "  &Manual check", "  &Void check"}},
      // A blank menu right hides the tab; a screen set "N" hides its entry, and a submenu
      // left without visible items is hidden with it.
      {{{"M:Payroll", "Y"},
        {"M:Reports", " "},
        {"M:Employees", "Y"},
        {"S:TManualCheckScreen", "N"},
        {"S:TVoidCheckScreen", "N"},
        {"S:TBatchScreen", "Y"},
        {"S:TImportScreen", "Y"},
        {"S:TEmployeeScreen", "Y"}},
       {"&Employees 0", "&Payroll -1"},
       {"&Imports", "&Batches", "-Checks", "  -&Manual check", "  -&Void check"}},
  };
  for (const Case& c : cases) {
    states = c.states;
    secured->LoadScreenPackages();
    secured->LoadScreenPackages();  // reading again makes no second set of elements
    // TabCaptions and Menu read the fixture's model, so the secured one takes its place for the
    // checks and is swapped back afterwards. It is the same object in each case, so the second
    // case also shows that states applied earlier are replaced.
    model.swap(secured);
    EXPECT_EQ(TabCaptions(), c.tabs);
    EXPECT_EQ(Menu("Payroll"), c.payrollMenu);
    model.swap(secured);
  }
  // One atom per top-level menu, owning the menu element and the screen elements (tag: the
  // entry's index); the document and the empty entry get none.
  EXPECT_EQ(window->ComponentCount(), 3);
  EXPECT_EQ(elementsOf("Reports"), (MainFormLines{"M:Reports 0", "S:TForm941Screen 3"}));
  // The lower-case name finds the atom of "Payroll". The tags jump from 2 to 6 because they index
  // the list of all entries and not this menu; 3, for one, belongs to the Reports screen above.
  EXPECT_EQ(elementsOf("payroll"),
            (MainFormLines{"M:Payroll 0", "S:TManualCheckScreen 0", "S:TVoidCheckScreen 1",
                           "S:TBatchScreen 2", "S:TImportScreen 6"}));
  // Destroying the model removes its screen elements, while the atom and its menu element stay
  // with window.
  secured.reset();
  EXPECT_EQ(elementsOf("Reports"), (MainFormLines{"M:Reports 0"}));
}

// Without a security owner the account's menu rights decide: a blank right hides the tab
// as "N" does.
TEST_F(MainForm, WithoutASecurityOwnerTheMenuRightsGateTheTabs) {
  const MainFormLines all = {"&Employees 0", "&Payroll -1", "&Reports -1"};
  const MainFormLines noReports = {"&Employees 0", "&Payroll -1"};
  const struct {
    char reports;
    MainFormLines tabs;
  } cases[] = {{'Y', all}, {'N', noReports}, {' ', noReports}};
  // The menu states belong to FakeSecurity and not to this fixture, so they are cleared on leaving
  // to keep them out of later tests.
  zb::Defer reset([] { FakeSecurity::SetMenuStates({}); });
  model = std::make_unique<TMainFormModel>(view);  // the rights' own tab rule
  model->classRegistered = SampleScreenClass;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Reports state '") + c.reports + "'");
    FakeSecurity::SetMenuStates({{"Employees", 'Y'}, {"Payroll", 'Y'}, {"Reports", c.reports}});
    model->LoadScreenPackages();
    EXPECT_EQ(TabCaptions(), c.tabs);
  }
}

TEST_F(MainForm, OpeningScreensAndGuardedChanges) {
  // Drops the begin and end recorded while loading, so the lists below hold only what opening
  // causes.
  packages.a->calls.clear();
  packages.b->calls.clear();
  // The tab is not current and no package is active: selected without asking anybody.
  EXPECT_EQ(model->OpenByCaptionPath("Payroll - Checks - Manual check"), 1);
  EXPECT_EQ(view.log, (MainFormLines{"select 1"}));
  // The package is activated before it is asked for the screen, and it receives the plain path
  // without ampersands.
  EXPECT_EQ(packages.a->calls,
            (MainFormLines{"activate", "open TManualCheckScreen Payroll - Checks - Manual check"}));
  EXPECT_EQ(packages.a->panel, view.panel.get());
  EXPECT_EQ(model->ActivePackage(), kSamplePackageA.ToString());
  EXPECT_EQ(view.caption, "Quintara 1.0.0.0 - Payroll - Checks - Manual check");

  // A dirty screen keeps its package: the other package's item does not open.
  packages.a->dirty = true;
  packages.a->calls.clear();
  EXPECT_EQ(model->OpenByCaptionPath("Payroll - Imports"), 0);
  EXPECT_EQ(model->ActivePackage(), kSamplePackageA.ToString());
  EXPECT_EQ(view.caption, "Quintara 1.0.0.0 - Payroll - Checks - Manual check");
  EXPECT_FALSE(model->TabChanging(2));
  // One refusal for each attempt: first the item of the other package, then the change to tab 2.
  // Neither changes the active package.
  EXPECT_EQ(packages.a->calls, (MainFormLines{"leave no", "leave no"}));
  EXPECT_EQ(model->ActivePackage(), kSamplePackageA.ToString());

  packages.a->dirty = false;
  // With -2 the search is not held to the active package: A is active here, yet the screen of B
  // opens and B becomes active.
  EXPECT_EQ(model->OpenByScreenClass(-2, "TImportScreen"), 1);
  EXPECT_EQ(model->ActivePackage(), kSamplePackageB.ToString());
  EXPECT_EQ(packages.b->openScreen, "TImportScreen");
  // -1: only the active package's items; another number matches no GUID.
  EXPECT_EQ(model->OpenByScreenClass(-1, "TBatchScreen"), 0);
  EXPECT_EQ(model->OpenByScreenClass(12, "TImportScreen"), 0);
  EXPECT_EQ(model->OpenByScreenClass(-1, "TImportScreen"), 1);

  // A menu item naming no registered class is a document for the desktop.
  view.log.clear();
  // The result is false although the document was opened, because it reports only whether a screen
  // was.
  EXPECT_FALSE(model->OpenItem(5));
  EXPECT_EQ(view.log, (MainFormLines{"document /usr/share/doc/quintara/readme.txt"}));

  // Leaving the tab clears the active package; closing shows the logo.
  view.tab = 1;
  // Package B has nothing unsaved, so the change is allowed and both the active package and the
  // caption's screen part are cleared.
  EXPECT_TRUE(model->TabChanging(2));
  EXPECT_EQ(model->ActivePackage(), "");
  EXPECT_EQ(view.caption, "Quintara 1.0.0.0");
  EXPECT_EQ(model->OpenByCaptionPath("Employees"), 1);
  view.log.clear();
  model->Close();
  EXPECT_EQ(view.log, (MainFormLines{"logo"}));
  EXPECT_EQ(model->ActivePackage(), "");
}

// A package that refuses to activate ends the attempt: the result is 0, no package becomes active
// and the caption keeps its base text.
TEST_F(MainForm, APackageThatCannotActivateOpensNothing) {
  packages.b->activates = false;
  EXPECT_EQ(model->OpenByCaptionPath("Payroll - Imports"), 0);
  EXPECT_EQ(model->ActivePackage(), "");
  EXPECT_EQ(view.caption, "Quintara 1.0.0.0");
}

}  // namespace
}  // namespace qx::test

namespace qx::test {
namespace {

// The queue a closing window asks: the user's list and status, or a failure.
class TCloseQueryQueue : public zb::TInterfacedObject, public virtual IqxTaskQueue {
  ZB_INTERFACES(zb::TInterfacedObject, IqxTaskQueue)
 public:
  std::vector<Ref<TStubTaskInfo>> tasks;
  int32_t activeTasks = 0;
  // Makes both queries below throw, each with its own text, so the message shown tells which of
  // them the closing model asked.
  bool failing = false;
  Ref<IqxTask> CreateTask(const AnsiString&, bool) override { return nullptr; }
  void AddTask(const Ref<IqxTask>&) override {}
  void RemoveTask(const AnsiString&) override {}
  Ref<IqxTaskInfo> GetTaskInfo(const AnsiString&) override { return nullptr; }
  Ref<IqxTask> GetTask(const AnsiString&) override { return nullptr; }
  Ref<zb::IzbListOfValues> GetTaskRequests(const AnsiString&) override { return nullptr; }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  void TaskStateChanged() override {}
  Ref<zb::IzbListOfValues> GetUserTaskStatus() override {
    if (failing) throw zb::Exception("Queue status failed");
    Ref<zb::IzbListOfValues> status = zb::Construct<zb::TzbListOfValues>();
    status->AddValue("UserActiveTasks", zb::Variant(activeTasks));
    // Stays zero, so in the local cases the user's own count alone can bring up a question.
    status->AddValue("OtherActiveTasks", zb::Variant(int32_t(0)));
    return status;
  }
  Ref<zb::IzbListOfValues> GetUserTaskInfoList() override {
    if (failing) throw zb::Exception("Queue list failed");
    Ref<zb::IzbListOfValues> list = zb::Construct<zb::TzbListOfValues>();
    for (const Ref<TStubTaskInfo>& t : tasks)
      list->AddValue(t->GetID(), zb::Variant(Ref<IqxTaskInfo>(t)));
    return list;
  }
  void ModifyTaskProperty(const AnsiString&, const AnsiString&, const zb::Variant&) override {}
};

// The server's queue, as its proxy is: a proxy module.
class TCloseQueryRemoteQueue : public TCloseQueryQueue, public virtual IqxProxyModule {
  ZB_INTERFACES(TCloseQueryQueue, IqxProxyModule)
 public:
  // The body is empty because the interface itself is the mark: it is the only difference from the
  // base class, and so what tells a remote queue from a local one.
  void ProxyModule() override {}
};

TEST_F(MainForm, CloseQuestionsForTheRemoteAndTheLocalQueue) {
  Ref<TCloseQueryQueue> current;
  // The factory captures current by reference and hands out whatever it holds when called, so each
  // case can supply another queue under a single registration.
  board->ModuleRegister()->RegisterModule(
      [&current](Ref<zb::IInterface>& out) { out = Ref<IqxTaskQueue>(current); }, IqxTaskQueue::IID,
      "Task Queue");
  const std::string printQuestion =
      "message: You have tasks in a queue which may be required to print through your "
      "workstation. If you close Quintara, you will have to reprint them manually. Do you still "
      "want to exit?";
  const std::string printSure = "message: Are you sure you want to exit and lose your print jobs?";
  const std::string localQuestion =
      "message: You have tasks in a queue running on this local machine.If you close Quintara, you "
      "will terminate execution of all these tasks. Do you still want to exit?";
  const std::string localSure = "message: Are you sure you want to terminate all running tasks?";
  // For a remote queue the task's owner, type and state decide. "ALICE" counts as alice; bob's
  // task, the type "Task Test" and state 3 raise no question. For a local queue the active count
  // decides: zero closes quietly although a task is in the list, two asks. Both questions must be
  // answered with OK to close, and a cancel at the first one leaves the second unasked. A queue
  // that fails is reported, and the window still closes.
  struct Case {
    bool remote;
    const char* user;
    const char* type;
    uint8_t state;
    int32_t active;
    bool failing;
    std::vector<int32_t> answers;
    bool closes;
    MainFormLines shown;
  } cases[] = {
      {true, "alice", "Task Run Report", 3, 0, false, {}, true, {}},
      {true, "bob", "Task Run Report", 0, 0, false, {}, true, {}},
      {true, "alice", "Task Test", 2, 0, false, {}, true, {}},
      {true,
       "ALICE",
       "Task Run Report",
       1,
       0,
       false,
       {zb::mrOk, zb::mrOk},
       true,
       {printQuestion, printSure}},
      {true,
       "alice",
       "Task Process Payrolls",
       0,
       0,
       false,
       {zb::mrOk, zb::mrCancel},
       false,
       {printQuestion, printSure}},
      {true, "alice", "Task Run Report", 0, 0, false, {zb::mrCancel}, false, {printQuestion}},
      {true, "alice", "", 0, 0, true, {}, true, {"message: Queue list failed"}},
      {false, "alice", "", 0, 0, false, {}, true, {}},
      {false,
       "alice",
       "",
       0,
       2,
       false,
       {zb::mrOk, zb::mrCancel},
       false,
       {localQuestion, localSure}},
  };
  for (const Case& c : cases) {
    current = c.remote ? Ref<TCloseQueryQueue>(zb::Construct<TCloseQueryRemoteQueue>())
                       : zb::Construct<TCloseQueryQueue>();
    Ref<TStubTaskInfo> task = zb::Construct<TStubTaskInfo>();
    task->id = "T1";
    task->user = c.user;
    task->taskType = c.type;
    task->state = c.state;
    current->tasks.push_back(task);
    current->activeTasks = c.active;
    current->failing = c.failing;
    // Run after current is filled, so that the board takes up the queue of this case in place of
    // the previous one.
    board->InitializeModules();
    // A new script for each case keeps unused answers and recorded messages from reaching the next
    // one.
    zb::test::ScopedScriptedDialogs dialogs;
    for (int32_t a : c.answers) dialogs->Answer(a);
    EXPECT_EQ(model->CloseQuery(), c.closes) << c.type << " " << c.state;
    EXPECT_EQ(dialogs->shown, c.shown) << c.type << " " << c.state;
    for (const zb::TzbMessageDialog& m : dialogs->messages) {
      // The questions default to Cancel, so pressing Enter by reflex does not lose jobs. The error
      // message asks nothing and is left out of this check.
      if (m.Kind != zb::TMsgDlgType::mtError) {
        EXPECT_EQ(m.DefaultButton, zb::TMsgDlgBtn::mbCancel);
      }
    }
  }
  // The board lets go of the last queue while current is still alive, since the registered factory
  // refers to this local variable.
  current = nullptr;
  board->InitializeModules();
}

}  // namespace
}  // namespace qx::test
