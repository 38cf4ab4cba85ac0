/*
 * Carries a connecting command from its options to its output. The constructor makes the client, a
 * Choose method fixes host and port, and RunSession then connects, hands the session to the
 * command's body and logs out. The Choose call must come first and return true, since the
 * connection uses the host and port it leaves behind. Context and options are held by reference
 * and must outlive the frame.
 */
#include "monitor/command_frame.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "classlib/util/app_table.h"
#include "classlib/util/basic_utils.h"

namespace qx::monitor {

Ref<IqxDatagram> SendWithin(const Ref<IqxSession>& session, const Ref<IqxDatagram>& request,
                            int32_t timeout) {
  return timeout > 0 ? session->SendRequestTimeout(request, timeout)
                     : session->SendRequest(request, true);
}

uint32_t SystemMilliseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cut value wraps after about 49.7 days, but an unsigned difference survives one wrap: a
  // start of 4294967290 and an end of 4 give 10.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

CommandFrame::CommandFrame(const MonitorCommandContext& context, const MonitorOptions& options,
                           size_t appEntry, const AnsiString& defaultPort)
    : context_(context), options_(options) {
  zb::SetAppID(zb::AppInfoTable.at(appEntry).ID);
  clientObject_ = zb::Construct<TqxTCPClient>();
  clientObject_->SetHandshakeTimeout(options.handshakeTimeout);
  clientObject_->SetLogoutTimeout(options.logoutTimeout);
  // A negative setting reaches the client as 0, while Request passes the raw option to SendWithin,
  // which treats both alike.
  clientObject_->SetRequestTimeout(std::max(options.requestTimeout, 0));
  client_ = clientObject_;
  port_ = defaultPort;
  contextID_ = zb::GetUniqueID();
}

CommandFrame::~CommandFrame() {
  // The client's sockets, transmitter and dispatcher stop here, on the command's thread.
  client_ = nullptr;
  clientObject_ = nullptr;
}

bool CommandFrame::ChooseBrokerOrRelay() {
  // With both options present, rb wins and rr is not looked at.
  if (HasOption("rb")) {
    host_ = OptionOrEmpty("rb");
    port_ = options_.brokerPort;
    return true;
  }
  if (HasOption("rr")) {
    host_ = OptionOrEmpty("rr");
    port_ = options_.relayPort;
    clientObject_->SetEncryptionType(2);
    clientObject_->SetCertificateFile(options_.certificateFile);
    return true;
  }
  PrintLine("Error: Host not defined.");
  return false;
}

bool CommandFrame::ChooseBroker() {
  if (!HasOption("rb")) {
    PrintLine("Error: RB host not defined.");
    return false;
  }
  // The port stays the one given to the constructor.
  host_ = OptionOrEmpty("rb");
  return true;
}

void CommandFrame::RunSession(const AnsiString& user, const AnsiString& password,
                              const std::function<void(const Ref<IqxSession>&)>& body) {
  // A failure here leaves sessionID_ empty and skips the logout, as there is no session ID to
  // close. The ID is stored before body runs because the replay reads it through SessionID().
  sessionID_ = client_->CreateConnection(host_, port_, user, password, "", contextID_);
  try {
    body(client_->FindOrCreateSession(sessionID_));
  } catch (...) {
    Logout();
    throw;
  }
  Logout();
}

void CommandFrame::Logout() {
  if (sessionID_.empty()) return;
  clientObject_->CloseSession(sessionID_);
  // Clearing the ID makes a further call return at once.
  sessionID_.clear();
}

Ref<IqxDatagram> CommandFrame::Request(const Ref<IqxSession>& session,
                                       const Ref<IqxDatagram>& request) {
  return SendWithin(session, request, options_.requestTimeout);
}

AnsiString CommandFrame::OptionOrEmpty(const AnsiString& name) {
  return context_.params->GetValueDef(name, zb::Variant(AnsiString())).AsString();
}

bool CommandFrame::HasOption(const AnsiString& name) { return context_.params->ValueExists(name); }

uint32_t CommandFrame::Milliseconds() {
  return options_.milliseconds ? options_.milliseconds() : SystemMilliseconds();
}

void CommandFrame::PrintNumber(int32_t value) { PrintLine(std::to_string(value)); }

void CommandFrame::PrintLine(std::string_view text) { WriteOneLine(context_.out, text); }

void RunGuarded(CommandFrame& frame, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    frame.PrintLine(e.what());
  }
}

}  // namespace qx::monitor
