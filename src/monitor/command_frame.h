#pragma once
// The frame that every connecting command of the monitor shares: the application ID, the
// monitor's own TCP client, the choice of host and port, a fresh context ID, the session
// with its logout, and printing the one line of the result.

#include <cstdint>
#include <functional>

#include "monitor/command_dispatch.h"
#include "monitor/monitor_options.h"
#include "monitor/monitoring.h"

namespace qx::monitor {

// Sends the request and waits for its answer: at most timeout milliseconds from the
// request's start (EqxRequestTimeOut after that), or while the session lives when the
// timeout is 0 or less. An error answer raises with its own class.
Ref<IqxDatagram> SendWithin(const Ref<IqxSession>& session, const Ref<IqxDatagram>& request,
                            int32_t timeout);

// The steady clock in milliseconds, cut to 32 bits.
uint32_t SystemMilliseconds();

// One command's working values and its client. The client and its threads end with the
// frame (before the program's shut-down), so no transport thread outlives the command.
// Used by one command on the calling thread.
class CommandFrame {
 public:
  ZB_DISALLOW_COPY(CommandFrame);
  // Sets the application ID of the table entry, creates the client and a fresh context
  // ID; the port starts at defaultPort.
  CommandFrame(const MonitorCommandContext& context, const MonitorOptions& options, size_t appEntry,
               const AnsiString& defaultPort);
  ~CommandFrame();

  // -login and -runfile: "rb" with the broker port, else "rr" with the relay port and
  // encryption type 2. False (after printing "Error: Host not defined.") without either.
  bool ChooseBrokerOrRelay();
  // The counting commands: "rb" only. False after printing "Error: RB host not defined.".
  bool ChooseBroker();

  // Connects and logs in with a new session, runs body on it, and logs the session out,
  // also when body raises (a failed logout is ignored).
  void RunSession(const AnsiString& user, const AnsiString& password,
                  const std::function<void(const Ref<IqxSession>&)>& body);

  // Sends the request on the session and waits for its answer within the request
  // time-out; an error answer raises with its own class.
  Ref<IqxDatagram> Request(const Ref<IqxSession>& session, const Ref<IqxDatagram>& request);
  int32_t RequestTimeout() const noexcept { return options_.requestTimeout; }

  // The option's value, or "" when it is absent.
  AnsiString OptionOrEmpty(const AnsiString& name);
  bool HasOption(const AnsiString& name);

  uint32_t Milliseconds();
  // One line: a decimal integer, or a message (its line feeds printed as blanks).
  void PrintNumber(int32_t value);
  void PrintLine(std::string_view text);

  const AnsiString& ContextID() const noexcept { return contextID_; }
  const AnsiString& SessionID() const noexcept { return sessionID_; }

 private:
  void Logout();

  const MonitorCommandContext& context_;
  const MonitorOptions& options_;
  Ref<TqxTCPClient> clientObject_;
  Ref<IqxMonitorTCPClient> client_;
  AnsiString host_, port_, contextID_, sessionID_;
};

// Runs `body` and prints the message of any error it raises as the command's one line.
void RunGuarded(CommandFrame& frame, const std::function<void()>& body);

}  // namespace qx::monitor
