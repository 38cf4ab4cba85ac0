#pragma once
// Facts about the running program and the per-user folders it keeps its private files in.
// Plain functions without state; safe from any thread.

#include <string>
#include <string_view>

namespace zb::platform {

// Full path of the running executable (the target of /proc/self/exe); "" when unreadable.
std::string ExecutablePath();

// File name without folder and without its last extension ("QuintaraMonitor").
std::string ProgramBaseName(std::string_view path);

// "$TMPDIR" (else "/tmp") + "/Brantex-<uid>/": the root of the user's private folders.
std::string UserPrivateRoot();

// Creates `path` (with any missing parents, new folders mode 0700) and checks that it is a
// real directory owned by the current user. With `strict`, every folder at or below `root`
// (which must be a prefix of `path`) is also refused when it is a symbolic link and made
// mode 0700 when it allows others in. Returns "" on success, else a readable reason.
std::string EnsurePrivateFolder(const std::string& path, const std::string& root = {},
                                bool strict = false);

// The system's text for an errno value.
std::string SystemErrorText(int error);

}  // namespace zb::platform
