/*
 * Adds the current user to event details and switches an event notifier on and off, leaving
 * storage to the wrapped event log. AddUserEvent builds its text and passes it to log_, while
 * SetAlertsEnabled creates a notifier through the installed hooks and registers it with the same
 * log_. A non-null notifier_ is the on state itself, so no separate flag has to be kept in step.
 */
#include "framework/core/program_log.h"

#include "classlib/runtime/error_text.h"
#include "classlib/util/text_utils.h"
#include "framework/core/context.h"

namespace qx {

using zb::Ref;

namespace {

std::mutex g_hooksMutex;
EventNotifierHooks g_hooks;

// Returns a copy so that the hooks run without g_hooksMutex held.
EventNotifierHooks Hooks() {
  std::lock_guard<std::mutex> guard(g_hooksMutex);
  return g_hooks;
}

AnsiString UserLine() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  if (!account) return "User: Undefined";
  return "User: " + zb::MakeUserAtDomain(account->GetUserName(), account->GetDomain());
}

}  // namespace

void SetEventNotifierHooks(EventNotifierHooks hooks) {
  std::lock_guard<std::mutex> guard(g_hooksMutex);
  g_hooks = std::move(hooks);
}

Ref<TqxLogFile> TqxLogFile::Create(const AnsiString& fileName) {
  Ref<TqxLogFile> log = zb::Construct<TqxLogFile>();
  log->log_ = zb::CreateLogFile(fileName);
  return log;
}

TqxLogFile::~TqxLogFile() {
  try {
    // An exception leaving a destructor would end the program. If Create failed early, notifier_
    // is null and the call returns before it uses log_.
    SetAlertsEnabled(false);
  } catch (...) {
  }
}

void TqxLogFile::AddUserEvent(uint8_t eventType, const AnsiString& eventClass,
                              const AnsiString& text, const AnsiString& details) {
  AnsiString eventText = text;
  AnsiString eventDetails = details;
  if (eventType == 3 || eventType == 4) {
    zb::TExtendedErrorMessageRecord parts =
        zb::ParseExtendedErrorMessage(zb::MakeFullErrorMessage(text));
    eventText = parts.Message;
    eventDetails = parts.Details;
  }
  log_->AddEvent(eventType, eventClass, eventText, UserLine() + "\r" + eventDetails);
}

bool TqxLogFile::GetAlertsEnabled() {
  std::lock_guard<std::mutex> guard(alertsMutex_);
  return bool(notifier_);
}

void TqxLogFile::SetAlertsEnabled(bool enabled) {
  // The hooks run under this lock, which is not recursive, so they must not ask this log for its
  // alert state.
  std::lock_guard<std::mutex> guard(alertsMutex_);
  if (enabled == bool(notifier_)) return;
  EventNotifierHooks hooks = Hooks();
  if (enabled) {
    zb::CheckCondition(bool(hooks.create), "Event notifier is not available");
    Ref<zb::ILogFileCallback> notifier = hooks.create();
    zb::CheckCondition(bool(notifier), "Event notifier is not available");
    log_->RegisterCallback(notifier);
    if (hooks.setActive) hooks.setActive(notifier, true);
    notifier_ = notifier;
  } else {
    if (hooks.setActive) hooks.setActive(notifier_, false);
    log_->UnregisterCallback(notifier_);
    notifier_ = nullptr;
  }
}

}  // namespace qx
