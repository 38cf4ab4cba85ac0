#pragma once
// Helpers shared by the self-update's source files.

#include <cstdint>
#include <vector>

#include "classlib/base/ansi_text.h"
#include "platform/process.h"

namespace qx {

using zb::AnsiString;

// Adds an event of the class "Version Update" to the process log (when there is one).
void UpdateLog(uint8_t type, const AnsiString& text, const AnsiString& details);

// A wait level of the current context, closed on every path.
class UpdateWaitLevel {
 public:
  UpdateWaitLevel(const AnsiString& text, int32_t maximum);
  ~UpdateWaitLevel();
  UpdateWaitLevel(const UpdateWaitLevel&) = delete;
  UpdateWaitLevel& operator=(const UpdateWaitLevel&) = delete;
};

// Starts a program with an argument vector in workDir (no shell); raises the system error
// when it cannot be started.
void StartUpdateProcess(zb::platform::ChildProcess& child, const AnsiString& program,
                        const std::vector<AnsiString>& arguments, const AnsiString& workDir,
                        bool captureStderr);

// The last part of a path / the path up to and including its last "/".
AnsiString UpdateFileNameOnly(const AnsiString& path);
AnsiString UpdateFolderOnly(const AnsiString& path);
// A regular file (not a link) exists at path.
bool UpdateFileExists(const AnsiString& path);
// Creates the folder with its missing parents; raises when it is not a folder afterwards.
void MakeUpdateFolder(const AnsiString& folder);
// Raises a clear refusal when appFolder (if given) is not writable or runFolder (if given)
// lies on a file system that does not run programs.
void RefuseUnusableUpdateFolders(const AnsiString& appFolder, const AnsiString& runFolder);

}  // namespace qx
