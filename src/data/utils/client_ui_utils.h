#pragma once
// The client's user-interface utilities that need no toolkit: the one-line input box, the
// picture mask of "Capitalize first letter", and the two process flags, debug mode and
// developer workstation, computed once at start-up (InitClientUiUtilities) and handed to
// the framework as its sources.
//
// Threads: dialogs on the main thread only; the flags are written once during start-up and
// only read afterwards.

#include <functional>

#include "classlib/base/ansi_text.h"

namespace qx {

// The one-line input box with OK and Cancel; `value` in and out; true when confirmed.
// With passwordChars the input is masked.
bool QxInputQuery(const zb::AnsiString& caption, const zb::AnsiString& prompt,
                  zb::AnsiString& value, bool passwordChars = false);

// The picture mask that the data-aware edit sets, compares and clears for its
// "Capitalize first letter" command.
inline constexpr char kCapitalizeFirstLetterMask[] = "*{&*?[{ ,*'*~}],@}";
inline const char* CapitalizeFirstLetterMask() noexcept { return kCapitalizeFirstLetterMask; }

// The workgroup a developer workstation belongs to (compared case-sensitively).
inline constexpr char kDeveloperWorkgroup[] = "QXDEVLAB";

// The workstation's workgroup: by default the "workgroup" entry of the [global] section of
// /etc/samba/smb.conf; empty when there is none or it cannot be read. Tests replace it
// (null restores the default).
void SetWorkstationWorkgroupSource(std::function<zb::AnsiString()> source);
zb::AnsiString WorkstationWorkgroup();

// True when the workstation's workgroup equals the developer workgroup exactly. Raises
// nothing: an unreadable workgroup answers false.
bool CheckDeveloperWorkstation() noexcept;
// True only when the per-user setting "DebugMode" (the mainboard's per-user settings)
// equals "Y" and CheckDeveloperWorkstation answers true.
bool CheckDebugMode() noexcept;

// The debug-mode flag as computed at start-up (false before). The workstation flag is
// read through DeveloperWorkstation() (client/request_recorder.h), whose source this
// unit's start-up sets.
bool DebugModeOn() noexcept;

// Start-up of the unit, in this order: the debug-mode flag := CheckDebugMode, the
// workstation flag := CheckDeveloperWorkstation; both become the framework's sources.
// Again: computes them again. Fini removes the sources.
void InitClientUiUtilities();
void FiniClientUiUtilities();

}  // namespace qx
