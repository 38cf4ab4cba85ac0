/*
 * Installs one handler for the fatal signals that writes a line, runs the report routine under a
 * time limit and lets the signal end the process. Installing stores the routine before the
 * handlers go in, and the handler reads it through an atomic.
 */
#include "platform/fatal_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/thread_name.h"

namespace zb::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kReportSeconds = 5;

std::atomic<FatalSignalReport> g_report{nullptr};
std::atomic<bool> g_inHandler{false};
alignas(16) char g_altStack[64 * 1024];

void WriteText(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    // write() may take only part of the text, so the rest is sent in further rounds; an error
    // gives up silently.
    ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Decimal text of v into buf (async-signal-safe).
const char* Decimal(unsigned long v, char (&buf)[24]) {
  char* p = buf + sizeof(buf) - 1;
  *p = '\0';
  // Digits are written from the end backwards: 407 stores 7, 0, 4. The loop body runs at least
  // once, so 0 gives "0".
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v != 0 && p > buf);
  return p;
}

// Does not return. If raising the signal does not end the process, _exit does, with 128 + signo,
// so 139 for signal 11.
void EndWith(int signo) {
  ::signal(signo, SIG_DFL);
  // The signal is blocked while its handler runs: unblock it so that it ends the process now.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);
}

void OnFatalSignal(int signo, siginfo_t*, void*) {
  // A second fatal signal (in the report, or on another thread meanwhile) ends at once.
  if (g_inHandler.exchange(true)) EndWith(signo);
  char buf[24];
  WriteText("Fatal signal ");
  WriteText(FatalSignalName(signo));
  WriteText(" in thread ");
  WriteText(Decimal(CurrentThreadId(), buf));
  WriteText("\n");
  if (FatalSignalReport report = g_report.load()) {
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(kReportSeconds);
    report(signo, FatalSignalName(signo));
    ::alarm(0);
  }
  EndWith(signo);
}

}  // namespace

const char* FatalSignalName(int signo) noexcept {
  switch (signo) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

void InstallFatalSignalHandlers(FatalSignalReport report) {
  g_report.store(report);
  stack_t alt{};
  alt.ss_sp = g_altStack;
  alt.ss_size = sizeof(g_altStack);
  // An alternate stack belongs to the thread that sets it, and there is only one buffer, so it is
  // set up for the main thread alone.
  if (IsMainThread()) ::sigaltstack(&alt, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int signo : kSignals) ::sigaction(signo, &sa, nullptr);
}

void UninstallFatalSignalHandlers() {
  // The default actions come back before the routine is cleared.
  for (int signo : kSignals) ::signal(signo, SIG_DFL);
  g_report.store(nullptr);
}

}  // namespace zb::platform
