/*
 * Runs dial-up connections through a replaceable backend and reports the steps as text. Dial
 * offers to drop an existing connection, merges the stored dial parameters with the given ones,
 * starts the backend and then polls dialState_, which DialNotification sets from the backend's
 * thread. connectionHandle_, set by Dial, HangUp and SelectConnection, is what CheckConnected
 * queries. Texts go to the attached user interface; without one, the progress of a dial goes to
 * the wait level that Dial opens, and the other messages are dropped.
 */
#include "integrations/dialup/ras_access.h"

#include <cstring>

#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/checked_str_copy.h"
#include "framework/core/context.h"

namespace qx {

namespace {

using zb::platform::DialConnection;
using zb::platform::DialHandle;
using zb::platform::DialParams;
using zb::platform::DialStatus;

constexpr int32_t kRASHelpContext = 1000023;

struct RasStateName {
  uint32_t state;
  const char* text;
};
constexpr RasStateName kRasStateNames[] = {
    {0, "Opening port"},
    {1, "Port opened"},
    {2, "Connecting device"},
    {3, "Device connected"},
    {4, "All devices connected"},
    {5, "Start authenticating"},
    {6, "Authentication: notify"},
    {7, "Authentication: retry"},
    {8, "Authentication: callback"},
    {9, "Authentication: change password"},
    {10, "Authentication: projecting"},
    {11, "Authentication: link speed"},
    {12, "Authentication: acknowledge"},
    {13, "Authentication: reauthenticate"},
    {14, "Authenticated"},
    {15, "Preparing for callback"},
    {16, "Waiting for modem reset"},
    {17, "Waiting for callback"},
    {18, "Projected"},
    {19, "Start authentication"},
    {20, "Callback complete"},
    {21, "Logging on network"},
    {4096, "Interactive"},
    {4097, "Retry Authentication"},
    {4098, "Callback set by caller"},
    {4099, "Password expired"},
    {8192, "Connected"},
    {8193, "Disconnected"},
};

// The system's dial parameters record in its 1052-byte form.
struct RasDialRecord {
  uint32_t size;
  char entryName[257];
  char phoneNumber[129];
  char callbackNumber[129];
  char userName[257];
  char password[257];
  char domain[16];
};
// The fields add up to 4 + 257 + 129 + 129 + 257 + 257 + 16 = 1049 bytes; alignment to the 4-byte
// size field pads this to 1052. A changed array length breaks the build here.
static_assert(sizeof(RasDialRecord) == 1052);

// N is deduced from the array, so the limit passed on is the size of the field itself, terminator
// included.
template <size_t N>
void RasCopy(char (&field)[N], const std::string& text) {
  zb::CheckedStrPCopy(field, text, N);
}

// Closes the wait level it opened.
class RasWaitLevel {
 public:
  // Tying the level to a scope closes it on each way out of Dial, also when wait_ or a failed dial
  // throws.
  RasWaitLevel() { StartWait("", 0); }
  ~RasWaitLevel() { EndWait(); }
  RasWaitLevel(const RasWaitLevel&) = delete;
  RasWaitLevel& operator=(const RasWaitLevel&) = delete;
};

}  // namespace

// Searches the table in order; 8192 gives "Connected", while 22, which lies in a gap, gives an
// empty text.
AnsiString RasStateText(uint32_t state) {
  for (const RasStateName& n : kRasStateNames)
    if (n.state == state) return n.text;
  return AnsiString();
}

TqxRASAccess::TqxRASAccess()
    : backend_(zb::platform::NullDialUpBackend()),
      wait_([](uint32_t milliseconds) { zb::Snooze(milliseconds); }) {}

// Needs a non-null backend, as the methods call it unchecked. Set it before dialing:
// DialNotification reads backend_ on the backend's thread without a lock.
void TqxRASAccess::SetBackend(std::shared_ptr<zb::platform::IDialUpBackend> backend) {
  backend_ = std::move(backend);
}

void TqxRASAccess::SetWait(std::function<void(uint32_t)> wait) { wait_ = std::move(wait); }

void TqxRASAccess::SetGUI(const zb::Ref<IqxRASAccessGUI>& gui) {
  std::lock_guard<std::mutex> guard(guiLock_);
  gui_ = gui;
}

// Returns a counted reference taken under the lock. Callers then talk to the interface with the
// lock released, and it stays alive for them even if SetGUI replaces it meanwhile.
zb::Ref<IqxRASAccessGUI> TqxRASAccess::Gui() {
  std::lock_guard<std::mutex> guard(guiLock_);
  return gui_;
}

AnsiString TqxRASAccess::ErrorText(uint32_t error) {
  return backend_->ErrorText(error).substr(0, 100);
}

AnsiString TqxRASAccess::GetEntryNames() {
  std::vector<std::string> names;
  if (!backend_->EnumEntries(names)) return AnsiString();
  AnsiString text;
  for (const std::string& n : names) text += n + "\r\n";
  return text;
}

void TqxRASAccess::SetIdle() {
  if (zb::Ref<IqxRASAccessGUI> gui = Gui()) gui->ShowStatusText("Idle...");
}

// On failure the list is emptied, so callers may ignore the result and simply find no connections.
bool TqxRASAccess::ActiveConnections(std::vector<DialConnection>& connections) {
  if (backend_->EnumConnections(connections)) return true;
  connections.clear();
  if (zb::Ref<IqxRASAccessGUI> gui = Gui())
    gui->ShowErrorText("Getting Dial-Up Connections failed!");
  return false;
}

// Returns the first connection with exactly this entry name; 0 stands for none and also for a
// failed listing.
DialHandle TqxRASAccess::ActiveConnectionOf(const AnsiString& entryName) {
  std::vector<DialConnection> connections;
  ActiveConnections(connections);
  for (const DialConnection& c : connections)
    if (c.entryName == entryName) return c.handle;
  return 0;
}

void TqxRASAccess::SelectConnection(const AnsiString& entryName) {
  connectionHandle_ = ActiveConnectionOf(entryName);
}

AnsiString TqxRASAccess::GetActiveConnectionName() {
  std::vector<DialConnection> connections;
  ActiveConnections(connections);
  for (const DialConnection& c : connections) {
    DialStatus status;
    // Being listed is not enough: a connection still being set up, or one whose status query
    // fails, is passed over.
    if (backend_->GetConnectStatus(c.handle, status) == 0 &&
        status.state == zb::platform::kDialStateConnected)
      return c.entryName;
  }
  return AnsiString();
}

void TqxRASAccess::Dial(const AnsiString& entryName, const AnsiString& userName,
                        const AnsiString& password) {
  std::vector<DialConnection> connections;
  ActiveConnections(connections);
  // With no interface there is nobody to ask, so existing connections stay and dialing goes on.
  // Otherwise only the first one listed is offered, and a refusal ends Dial through RaiseAbort.
  if (zb::Ref<IqxRASAccessGUI> gui = Gui(); gui && !connections.empty()) {
    bool drop = false;
    gui->AskDropConnection(connections[0].entryName, drop);
    if (!drop) zb::RaiseAbort();
    HangUp(connections[0].entryName);
    gui->ShowStatusText("Waiting");
    // Comes on top of the 2000 ms that HangUp has already waited, so about 5 seconds pass between
    // hanging up and going on.
    wait_(3000);
  }
  AnsiString entry = entryName, user = userName, secret = password;
  // While connected_ is set, the values of the last successful dial replace the arguments. HangUp
  // clears it, so after a drop above the arguments count.
  if (connected_) {
    entry = lastEntry_;
    user = lastUser_;
    secret = lastPassword_;
  }
  RasDialRecord record;
  std::memset(&record, 0, sizeof record);
  record.size = sizeof record;
  RasCopy(record.entryName, entry);
  char scratch[257];
  zb::CheckedStrPCopy(scratch, user, sizeof scratch);
  zb::CheckedStrPCopy(scratch, secret, sizeof scratch);

  DialParams params;
  params.entryName = record.entryName;
  // This failure raises nothing: Dial returns normally with connected_ unchanged, and only an
  // attached interface hears of it.
  if (const uint32_t error = backend_->GetEntryDialParams(params)) {
    if (zb::Ref<IqxRASAccessGUI> gui = Gui())
      gui->ShowErrorText("RasGetEntryDialParams failed: " + ErrorText(error));
    return;
  }
  RasCopy(record.phoneNumber, params.phoneNumber);
  RasCopy(record.callbackNumber, params.callbackNumber);
  RasCopy(record.userName, params.userName);
  RasCopy(record.password, params.password);
  RasCopy(record.domain, params.domain);
  // The given name and password replace the stored ones only as a pair; a name with an empty
  // password leaves both stored values in use.
  if (!user.empty() && !secret.empty()) {
    RasCopy(record.userName, user);
    RasCopy(record.password, secret);
  }
  params = {record.entryName, record.phoneNumber, record.callbackNumber,
            record.userName,  record.password,    record.domain};
  std::memset(record.password, 0, sizeof record.password);

  RasWaitLevel waitLevel;
  // Must be reset before the backend starts, since a notification may arrive before Dial of the
  // backend returns and its result would be overwritten.
  dialState_ = 0;
  const DialHandle previous = connectionHandle_.exchange(0);
  DialHandle handle = 0;
  const uint32_t error = backend_->Dial(
      params, [this](DialHandle h, uint32_t state, uint32_t e) { DialNotification(h, state, e); },
      handle);
  connectionHandle_ = handle;
  if (error != 0) {
    const AnsiString text = ErrorText(error);
    if (previous != 0) backend_->HangUp(previous);
    wait_(1000);
    SetIdle();
    throw ERASConnectionError("Dial-Up failed: " + text, kRASHelpContext);
  }
  // A zero error only means that dialing has started; the outcome comes through DialNotification,
  // which moves dialState_ to 1 or 2. An exception from wait_ also leaves the loop, with
  // connected_ not set.
  while (dialState_ == 0) {
    wait_(100);
    if (zb::Ref<IqxRASAccessGUI> gui = Gui()) gui->ShowStatusText("Connecting");
  }
  if (dialState_ == 2)
    throw ERASConnectionError("An error occured while dialing-up.", kRASHelpContext);
  // Reached only after state 1, so the remembered values are ones that have connected.
  connected_ = true;
  lastEntry_ = entry;
  lastUser_ = user;
  lastPassword_ = secret;
}

// Called by the backend for each step. Intermediate states only update the text and leave
// dialState_ at 0, so the dialing thread keeps polling.
void TqxRASAccess::DialNotification(DialHandle handle, uint32_t state, uint32_t error) {
  zb::Ref<IqxRASAccessGUI> gui = Gui();
  if (error != 0) {
    dialState_ = 2;
    SetIdle();
    return;
  }
  const bool connected = state == zb::platform::kDialStateConnected;
  if (connected) {
    std::string address;
    // A failed query may have left something in the string; clearing it makes the interface show
    // an empty address.
    if (!backend_->GetProjectedAddress(handle, address)) address.clear();
    if (gui)
      gui->ShowConnectedText(address);
    else
      UpdateWait(address, 0, -1);
  }
  if (gui)
    gui->ShowStatusText(RasStateText(state));
  else
    UpdateWait(RasStateText(state), 0, -1);
  if (connected) dialState_ = 1;  // last: the dialing thread goes on from here
}

void TqxRASAccess::HangUp(const AnsiString& entryName) {
  const DialHandle handle = ActiveConnectionOf(entryName);
  connectionHandle_ = handle;
  zb::Ref<IqxRASAccessGUI> gui = Gui();
  // An unknown entry and a refused hang-up end the same way: an error text, then RaiseAbort, with
  // connected_ left as it was.
  if (handle == 0 || backend_->HangUp(handle) != 0) {
    if (gui) gui->ShowErrorText("Hangup failed.");
    zb::RaiseAbort();
  }
  if (gui) {
    gui->ShowStatusText("Disconnecting");
    gui->ShowConnectedText("");
  }
  wait_(2000);
  SetIdle();
  // Called for its texts, not its result: it replaces "Idle..." with the state the backend now
  // reports, or "Disconnected" when the handle can no longer be queried.
  CheckConnected();
  connected_ = false;
}

// Asks the backend about connectionHandle_ and leaves connected_ alone, so IsConnected still
// reports the last Dial or HangUp.
bool TqxRASAccess::CheckConnected() {
  const DialHandle handle = connectionHandle_;
  DialStatus status;
  const bool queried = handle != 0 && backend_->GetConnectStatus(handle, status) == 0;
  zb::Ref<IqxRASAccessGUI> gui = Gui();
  if (gui) gui->ShowStatusText("");
  // The order matters: status holds an answer only when the query succeeded, so queried is tested
  // first.
  if (!queried || status.error != 0) {
    if (gui) gui->ShowStatusText("Disconnected");
    return false;
  }
  const bool connected = status.state == zb::platform::kDialStateConnected;
  if (gui) {
    gui->ShowStatusText(RasStateText(status.state));
    if (connected) {
      std::string address;
      if (!backend_->GetProjectedAddress(handle, address)) address.clear();
      gui->ShowConnectedText(address);
    }
  }
  return connected;
}

void RegisterRASAccessModule(IqxModuleRegister& moduleRegister) {
  moduleRegister.RegisterModule(
      [](zb::Ref<zb::IInterface>& out) {
        // Each call makes a new object, with its own dial state and remembered entry.
        out = zb::Ref<IqxRASAccess>(zb::Construct<TqxRASAccess>());
      },
      IqxRASAccess::IID, "RAS Access");
}

void AddRASAccessStartup(TqxProgramStartup& startup) {
  startup.PlaceModule(TqxModulePlace::RASAccess, &RegisterRASAccessModule);
}

}  // namespace qx
