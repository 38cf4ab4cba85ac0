#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): a process cannot go on after
// one, so the handler reports and then ends the process with the same signal.
//
// On a fatal signal the handler first writes one line to stderr with async-signal-safe calls
// only ("Fatal signal SIGSEGV in thread <ID>"), then calls the installed report routine on
// the crashing thread (which may do more: build texts, write a log), guarded by an alarm
// that ends the process if the routine hangs, and finally re-raises the signal with its
// default action. The main thread gets an alternate signal stack, so a stack overflow there
// is reported too.

namespace zb::platform {

// signalName: "SIGSEGV" and the like.
using FatalSignalReport = void (*)(int signo, const char* signalName);

// Installs the handlers (again: replaces the report routine).
void InstallFatalSignalHandlers(FatalSignalReport report);
// Restores the default actions.
void UninstallFatalSignalHandlers();
// "SIGSEGV" for SIGSEGV, ..., "signal" for others.
const char* FatalSignalName(int signo) noexcept;

}  // namespace zb::platform
