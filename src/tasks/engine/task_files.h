#pragma once
// The task engine's files: the state file, the snapshot and the request files. They hold
// the task account's password, so every file is created owner-only (0600) and every
// folder made for them owner-only (0700); nothing follows a symbolic link at the last
// component. Every file is replaced whole (written aside, flushed, renamed into place).
// Any thread may call these; they share no state.

#include <string>

#include "classlib/base/ansi_text.h"

namespace qx {

using zb::AnsiString;

// Replaces the file at path whole: the bytes go to a new file (mode 0600) in the same
// folder, are flushed to disk and renamed over path, so a crash leaves the old content or
// the new, never a cut file. A link (ELOOP) or a folder (EISDIR) at path is refused, never
// followed. Raises EOSError with the system's text; nothing of the new file is left then.
void WriteOwnerOnlyFile(const AnsiString& path, const std::string& bytes);
// The whole content of the file, opened read-only without following a link. EOSError when
// it cannot be read.
std::string ReadOwnerOnlyFile(const AnsiString& path);
// Creates the folder with its missing parents, each made 0700. EOSError on failure.
void ForceOwnerOnlyFolders(const AnsiString& folder);
// Renames source over target (replacing it). EOSError on failure.
void ReplaceFile(const AnsiString& source, const AnsiString& target);
bool TaskFileExists(const AnsiString& path);
bool TaskFolderExists(const AnsiString& folder);

// The work folder of a state file: the name without its extension, plus "/".
AnsiString TaskWorkFolderOf(const AnsiString& stateFileName);
// Whether the work folder may be removed with its contents: it is not empty, not a root,
// and lies strictly inside the folder of the state file (one level down).
bool TaskWorkFolderRemovable(const AnsiString& stateFileName, const AnsiString& workFolder);

// The numeric index in a request file name ("request12.tmp" -> 12), -1 for another name.
long RequestFileIndex(const AnsiString& fileName);

}  // namespace qx
