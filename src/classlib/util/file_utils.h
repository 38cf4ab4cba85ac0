#pragma once
// The class library's small services over files and processes: checked copy and move,
// listing files by a mask, clearing a folder, starting a process (optionally waiting for it
// and collecting its error output), opening a file through the desktop, and terminating
// processes by name.
//
// Failures of copy, move, RunProcess and ShellOpen raise EOSError with the system's text;
// ClearDirectory and TerminateProcessesByName report failure through their result. All
// routines may be called from any thread; RunProcess with kRunWait honours a stop request
// of the pool task that calls it.

#include <cstdint>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"
#include "classlib/object/string_list.h"

namespace zb {

// Copies the file (its permission bits too). With failIfExists an existing destination is
// an error; otherwise it is replaced. A partly written new destination is removed again.
void CopyFileChecked(const AnsiString& source, const AnsiString& destination, bool failIfExists);
// Moves (renames) a file or folder; an existing destination is an error. Across file
// systems a file is copied and the source removed.
void MoveFileChecked(const AnsiString& source, const AnsiString& destination);

// The full paths of the files (not folders) in the folder of `pathWithMask` whose names
// match its last part ("*" any run of characters, "?" one character, letter case ignored;
// "*.*" matches every name), in the order the system lists them.
Ref<IzbStringList> GetFilesByMask(const AnsiString& pathWithMask);

// Deletes everything in the folder except entries whose names begin with "."; subfolders
// are cleared and removed recursively. Symbolic links are never followed: a link is removed
// itself. When removeFolder is set and everything succeeded, the folder is removed too,
// except a drive ("C:"), the root folder and the user's home folder. False when the folder
// does not exist or anything could not be deleted.
bool ClearDirectory(const AnsiString& folder, bool removeFolder);

// Option bits of RunProcess and ShellOpen.
constexpr uint32_t kRunHidden = 1;  // bit 0: no window (nothing to do on this system)
constexpr uint32_t kRunWait = 2;    // bit 1: wait for the end and collect the error output

// Starts `file` with `parameters` (split into arguments by the Windows command-line rules;
// no shell is involved); standard input and output are not connected. Without kRunWait it
// returns once the process has started. With kRunWait it waits for the end, reading the
// error output meanwhile; a non-zero exit code raises Exception with that output as the
// message; when the calling pool task is asked to stop, the process is ended and the call
// returns normally. A process that cannot be started raises EOSError.
void RunProcess(const AnsiString& file, const AnsiString& parameters, uint32_t options);

// Opens the file as the desktop would: an executable file is started with the parameters,
// any other file is handed to "xdg-open" (found in PATH); in the file's folder. xdg-open's
// failure raises EOSError. kRunWait is not supported and raises Exception "Not implemented".
void ShellOpen(const AnsiString& file, const AnsiString& parameters, uint32_t options);

// Terminates the calling user's processes whose program file's base name is in `names`
// (compared without case): each is asked to end and, after a short grace, made to. Returns
// false when any of them could not be terminated; `failed` then holds their names (a list
// that ignores duplicates and compares without case, created on the first failure).
bool TerminateProcessesByName(const Ref<IzbStringList>& names,
                              Ref<IzbStringList>* failed = nullptr);

// Raises EOSError for the errno value, with the system's text and what failed.
[[noreturn]] void RaiseOSError(int errorCode, const AnsiString& what);

}  // namespace zb
